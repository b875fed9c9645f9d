// BAPageControl: a self-drawn page indicator showing pages as dots or squares, or as a
// progress bar when the marks do not fit the width; a tap left or right of the current mark
// moves one page back or forward.
//
// For: pagers that want their own colours, a bar for many pages, and deferred display updates
// while the owner scrolls. Not for: scrolling the pages (the owner listens for ValueChanged).
// Rules:
//  - Main thread only. The page count is never negative; the current page stays within
//    [0, pages - 1] (0 without pages).
//  - Setters that get the value already stored change nothing and do not redraw.
//  - With no pages, or one page while single pages are hidden, nothing is drawn and taps are
//    ignored altogether (not even passed on).
#pragma once

#include "platform/ui/control.h"

#include <optional>

namespace toolkit {

enum BAPageControlMode : int {
    BAPageControlModeDots = 0,
    BAPageControlModeSquares = 1,
    BAPageControlModePillBar = 2,
    BAPageControlModeRectangleBar = 3,
    BAPageControlModeOutlinedPillBar = 4,
};

enum BAPageControlAlignment : int {
    BAPageControlAlignmentCenter = 0,
    BAPageControlAlignmentLeft = 1,
    BAPageControlAlignmentRight = 2,
};

class BAPageControl : public ui::Control {
public:
    static std::shared_ptr<BAPageControl> initWithFrame(const cg::Rect& frame);
    std::string_view className() const override { return "BAPageControl"; }

    // Marks are 6 points with 16 between their starts: (n x 16 - 10, 6) for two pages or more,
    // or one page shown; zero otherwise.
    cg::Size sizeForNumberOfPages(int pages) const;
    // The primary mode, unless it is dots or squares that do not fit (20 points to spare).
    int displayMode() const;
    // Shows the current page when a tap's display update was deferred.
    void updateCurrentPageDisplay();

    int numberOfPages() const { return m_number_of_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current_page; }
    void setCurrentPage(int page);
    // The page drawn as current.
    int displayedPage() const { return m_displayed_page; }
    bool hidesForSinglePage() const { return m_hides_for_single_page; }
    void setHidesForSinglePage(bool hides);
    int primaryMode() const { return m_primary_mode; }
    void setPrimaryMode(int mode);
    int fitMode() const { return m_fit_mode; }
    void setFitMode(int mode);
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    float inset() const { return m_inset; }
    void setInset(float inset);
    bool defersCurrentPageDisplay() const { return m_defers_current_page_display; }
    void setDefersCurrentPageDisplay(bool defers) { m_defers_current_page_display = defers; }
    // Nil: white.
    const std::optional<cg::Color>& activeColor() const { return m_active_color; }
    void setActiveColor(std::optional<cg::Color> color) { m_active_color = std::move(color); }
    // Nil: the active colour at 30 %.
    const std::optional<cg::Color>& inactiveColor() const { return m_inactive_color; }
    void setInactiveColor(std::optional<cg::Color> color) { m_inactive_color = std::move(color); }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

protected:
    explicit BAPageControl(const cg::Rect& frame);

private:
    void setupView();
    bool showsNothing() const;
    int clampedPage(int page) const;
    // Where the row of marks starts (dot and square modes).
    double rowX() const;
    // The bar (bar modes) and how far along it the displayed page is.
    cg::Rect barRect() const;
    double barFraction() const;
    static void addPillPathAroundRect(const cg::Rect& rect, cg::Context& context);

    int m_number_of_pages = 0;
    int m_current_page = 0;
    int m_displayed_page = 0;
    bool m_hides_for_single_page = false;
    int m_primary_mode = BAPageControlModeDots;
    int m_fit_mode = BAPageControlModePillBar;
    int m_alignment = BAPageControlAlignmentCenter;
    float m_inset = 6;
    bool m_defers_current_page_display = false;
    std::optional<cg::Color> m_active_color;
    std::optional<cg::Color> m_inactive_color;
};

} // namespace toolkit
