// StripMenuBar and StripMenuBarView: a horizontal menu of text items drawn as one strip, with
// the selected item underlined, scrolling sideways when the items are wider than the bar.
//
// For: the courier catalogue tab's choice of courier kind (domestic, forwarding, foreign), and
// any screen that wants a short row of mutually exclusive items under its title bar.
// Not for: items with pictures or badges (TabBar), or many items that need paging.
// Rules:
//  - Main thread only. The bar owns its scroll view, which owns the item strip; the strip's
//    `menuBar` is a plain back pointer to the bar. Neither holds the delegate: it is weak.
//  - The delegate's three required answers come from its virtual methods; every optional look
//    is a std::function slot, and an empty slot keeps the strip's default.
//  - No item is selected (NoSelection) until one is set. Style 0 keeps a tapped item selected;
//    style 1 flashes it and then clears the selection.
//  - A tap outside every item, or on an item the delegate calls unselectable, does nothing.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cg {
class Context;
}

namespace ui {
class GestureRecognizer;
}

namespace app {

class StripMenuBar;
class StripMenuBarView;

class StripMenuBarDelegate {
public:
    virtual ~StripMenuBarDelegate() = default;

    virtual unsigned itemCountInMenuBar(StripMenuBar& menuBar) = 0;
    virtual std::string itemTitleAtIndex(unsigned index, StripMenuBar& menuBar) = 0;
    virtual void itemSelectedAtIndex(unsigned index, StripMenuBar& menuBar) = 0;

    // Optional looks; each answer replaces the strip's default.
    std::function<double(unsigned index, StripMenuBar&)> itemWidthAtIndex;
    std::function<bool(unsigned index, StripMenuBar&)> itemSelectableAtIndex;
    std::function<double(StripMenuBar&)> verticalPaddingInMenuBar;
    std::function<double(StripMenuBar&)> horizontalPaddingInMenuBar;
    std::function<double(StripMenuBar&)> cornerRadiusOfBackgroundInMenuBar;
    std::function<cg::Color(StripMenuBar&)> colorOfBackgroundInMenuBar;
    std::function<double(StripMenuBar&)> cornerRadiusOfButtonInMenuBar;
    std::function<cg::Color(StripMenuBar&)> colorOfButtonHighlightInMenuBar;
    std::function<cg::Color(StripMenuBar&)> colorOfTitleHighlightInMenuBar;
    std::function<cg::Color(StripMenuBar&)> colorOfTitleNormalInMenuBar;
    std::function<cg::Font(StripMenuBar&)> fontOfTitleInMenuBar;
    std::function<bool()> itemViewShouldClipToTitle;
    std::function<double(StripMenuBar&)> seperatorWidthInMenuBar;
    std::function<double(StripMenuBar&)> seperatorHeightRateInMenuBar;
    std::function<cg::Color(StripMenuBar&)> seperatorColorInMenuBar;
};

// The drawn strip of items inside the bar's scroll view.
class StripMenuBarView final : public ui::View {
public:
    static constexpr unsigned NoSelection = 0x7FFFFFFF;

    static std::shared_ptr<StripMenuBarView> create(const cg::Rect& frame);
    ~StripMenuBarView() override;
    std::string_view className() const override { return "StripMenuBarView"; }

    std::shared_ptr<StripMenuBarDelegate> delegate() const { return m_delegate.lock(); }
    // Reads the delegate's answers at once.
    void setDelegate(std::weak_ptr<StripMenuBarDelegate> delegate);
    StripMenuBar* menuBar() const { return m_menu_bar; }
    void setMenuBar(StripMenuBar* menuBar) { m_menu_bar = menuBar; }
    unsigned selectedItemIndex() const { return m_selected_item_index; }
    void setSelectedItemIndex(unsigned index) { m_selected_item_index = index; }
    bool clip() const { return m_clip; }
    void setClip(bool clip) { m_clip = clip; }
    // Turns every gesture recogniser of the strip on or off.
    void setEnable(bool enable);

    // 0xRRGGBB, each byte over 255.
    static cg::Color colorFromCode(uint32_t code, double alpha = 1);
    // The path the strip fills for its background and highlight; the caller fills it.
    static void addRoundCornerRect(const cg::Rect& rect, double radius, cg::Context& context);

    // The delegate's answers over the defaults.
    void fillParams();
    // The length the strip needs: the bar's width when items share it evenly.
    double barLength();
    // The item under x in the strip's space; NoSelection when none.
    unsigned selectedIndexFromTouchPoint(double x);
    unsigned selectedIndexFromTouch(const ui::GestureRecognizer& recognizer);
    double getCenterOfItemAtIndex(unsigned index);
    cg::Rect highlightRect() const { return m_highlight_rect; }
    // The underline of the selected item.
    const std::shared_ptr<ui::Layer>& selectedLayer() const { return m_selected_layer; }

    // Redraws through a fade ("render"); blink fades and then clears the selection.
    void render();
    void blink();

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

private:
    explicit StripMenuBarView(const cg::Rect& frame);
    void setup();
    void tapGesRecoDetected(ui::GestureRecognizer& recognizer);
    void animationDidStop(bool finished);
    double itemWidth(unsigned index);
    double itemStart(unsigned index);
    void placeSelectedLayer(const cg::Rect& frame);

    std::weak_ptr<StripMenuBarDelegate> m_delegate;
    unsigned m_selected_item_index = NoSelection;
    StripMenuBar* m_menu_bar = nullptr;
    unsigned m_item_count = 0;
    double m_v_padding = 5;
    double m_h_padding = 5;
    double m_background_rad = 5;
    double m_button_rad = 5;
    double m_sep_width = 1;
    double m_sep_height_rate = 0.7;
    cg::Color m_backgound_color = cg::Color::clearColor();
    cg::Color m_button_highlight_color = cg::Color::clearColor();
    cg::Color m_title_highlight_color = colorFromCode(0x68778B);
    cg::Color m_title_normal_color = colorFromCode(0x68778B);
    cg::Color m_sep_color = cg::Color::clearColor();
    cg::Font m_title_font = cg::Font::systemFontOfSize(14);
    bool m_auto_width = true;
    double m_aver_width = 0;
    cg::Rect m_bkgrd_rect;
    cg::Rect m_highlight_rect;
    std::shared_ptr<ui::Layer> m_selected_layer;
    bool m_clip = false;
};

class StripMenuBar final : public ui::ImageView {
public:
    // Style 0 keeps the tapped item selected; style 1 flashes it.
    static std::shared_ptr<StripMenuBar> create(const cg::Rect& frame, int style = 0);
    std::string_view className() const override { return "StripMenuBar"; }

    unsigned selectedItemIndex() const { return m_menu_bar_view->selectedItemIndex(); }
    // Animated, and tells the delegate.
    void setSelectedItemIndex(unsigned index) { setSelectedItemIndex(index, true, true); }
    void setSelectedItemIndex(unsigned index, bool animated, bool notifyDelegate);
    // Brings the selected item towards the middle when the strip is longer than the bar.
    void handleAutoScrolling(bool animated);
    bool bounces() const { return m_scroll_view->bounces(); }
    void setBounces(bool bounces) { m_scroll_view->setBounces(bounces); }
    std::shared_ptr<StripMenuBarDelegate> delegate() const { return m_menu_bar_view->delegate(); }
    void setDelegate(std::weak_ptr<StripMenuBarDelegate> delegate);
    const std::shared_ptr<StripMenuBarView>& menuBarView() const { return m_menu_bar_view; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scroll_view; }
    int barStyle() const { return m_style; }

    void layoutSubviews() override;

private:
    StripMenuBar(const cg::Rect& frame, int style);
    void setup();

    std::shared_ptr<StripMenuBarView> m_menu_bar_view;
    std::shared_ptr<ui::ScrollView> m_scroll_view;
    int m_style;
};

} // namespace app
