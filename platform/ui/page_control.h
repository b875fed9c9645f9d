// ui::PageControl: a row of dots telling which page of several shows (the platform's
// UIPageControl).
//
// For: the number of pages, the current page, hiding for a single page, and a tap on either
// side of the current dot moving one page that way (ValueChanged). Not for: scrolling (the
// screen that owns the pages listens and scrolls).
// Rules: main thread only. The current page is clamped into [0, pages - 1]. Dots are 6 points
// wide, 10 apart, centred; the current one white, the others white at 30 %.
#pragma once

#include "platform/ui/control.h"

namespace ui {

class PageControl : public Control {
public:
    static std::shared_ptr<PageControl> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UIPageControl"; }

    long numberOfPages() const { return m_pages; }
    // Negative counts are taken as 0.
    void setNumberOfPages(long pages);
    long currentPage() const { return m_current; }
    void setCurrentPage(long page);
    bool hidesForSinglePage() const { return m_hides_for_single_page; }
    void setHidesForSinglePage(bool hides);

    cg::Size sizeForNumberOfPages(long pages) const;

    cg::Size sizeThatFits(cg::Size size) const override;
    void endTrackingWithTouch(const Touch* touch, Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit PageControl(const cg::Rect& frame);

private:
    long m_pages = 0;
    long m_current = 0;
    bool m_hides_for_single_page = false;
};

} // namespace ui
