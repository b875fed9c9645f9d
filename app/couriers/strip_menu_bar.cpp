/*
 * Draws a horizontal, scrollable menu strip. StripMenuBar is an image view holding a scroll view
 * whose content is a StripMenuBarView. The inner view keeps a pointer back to the bar and a weak
 * delegate, and draws the background, separators, highlight and titles itself in drawRect(). Its
 * layout figures come from fillParams(), which resets defaults and then takes whatever the
 * delegate's optional callbacks supply. fillParams() runs again before drawing, on taps and on
 * auto-scrolling, so delegate changes show without extra calls. A tap is mapped to an item index,
 * checked with the delegate, applied according to the bar's style and reported through
 * itemSelectedAtIndex(). The bar's layoutSubviews() sizes the inner view to the items' total
 * length and centres it with insets when it is shorter than the scroll view.
 */
#include "app/couriers/strip_menu_bar.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/image_named.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// An image stretched from its middle pixel, as the bar's artwork is made.
std::shared_ptr<cg::Image> stretchedStripImage(std::string_view name)
{
    // Missing artwork yields null, and callers then skip it. A 20 × 30 image gets caps of 10 and
    // 15.
    auto image = ui::imageNamed(name);
    if (!image)
        return nullptr;
    cg::Size size = image->size();
    return image->stretchableImageWithLeftCapWidth(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
}

} // namespace

// MARK: StripMenuBarView

std::shared_ptr<StripMenuBarView> StripMenuBarView::create(const cg::Rect& frame)
{
    auto view = std::shared_ptr<StripMenuBarView>(new StripMenuBarView(frame));
    // setup() needs shared() for the tap handler's weak reference, so it can run only once the
    // shared_ptr exists.
    view->setup();
    return view;
}

StripMenuBarView::StripMenuBarView(const cg::Rect& frame)
    : ui::View(frame)
{
}

StripMenuBarView::~StripMenuBarView() = default;

void StripMenuBarView::setup()
{
    setBackgroundColor(cg::Color::clearColor());
    setOpaque(false);
    // The underline lives on its own layer, so it can be moved and hidden without redrawing the
    // view's content.
    m_selected_layer = ui::Layer::layer();
    m_selected_layer->setContents(std::shared_ptr<const cg::Image>(ui::imageNamed("tab_xian_on.png")));
    layer()->addSublayer(m_selected_layer);

    // The recognizer holds the view weakly, so the view does not own itself through it, and a tap
    // that arrives after the view is gone does nothing.
    std::weak_ptr<ui::View> weak = shared();
    auto tap = ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<StripMenuBarView>(weak.lock()))
            self->tapGesRecoDetected(recognizer);
    });
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    addGestureRecognizer(tap);
}

void StripMenuBarView::setDelegate(std::weak_ptr<StripMenuBarDelegate> delegate)
{
    m_delegate = std::move(delegate);
    // Parameters are recomputed at once, so the item count and widths match the new delegate.
    fillParams();
}

void StripMenuBarView::setEnable(bool enable)
{
    // Disabling the recognizers stops taps from selecting items.
    for (const auto& recognizer : gestureRecognizers())
        recognizer->setEnabled(enable);
}

cg::Color StripMenuBarView::colorFromCode(uint32_t code, double alpha)
{
    // The code is read as 0xRRGGBB, and bits above the low 24 are ignored. For example, 0xFF8000
    // gives red 1, green 128/255 and blue 0.
    return { ((code >> 16) & 0xFF) / 255.0, ((code >> 8) & 0xFF) / 255.0, (code & 0xFF) / 255.0, alpha };
}

void StripMenuBarView::addRoundCornerRect(const cg::Rect& rect, double radius, cg::Context& context)
{
    double minX = cg::RectGetMinX(rect), midX = cg::RectGetMidX(rect), maxX = cg::RectGetMaxX(rect);
    double minY = cg::RectGetMinY(rect), midY = cg::RectGetMidY(rect), maxY = cg::RectGetMaxY(rect);
    // The path starts at the left middle and runs clockwise through four arcs, each tangent to the
    // two sides meeting at a corner. The path is only added here; the caller fills it.
    context.moveToPoint(minX, midY);
    context.addArcToPoint(minX, minY, midX, minY, radius);
    context.addArcToPoint(maxX, minY, maxX, midY, radius);
    context.addArcToPoint(maxX, maxY, midX, maxY, radius);
    context.addArcToPoint(minX, maxY, minX, midY, radius);
    context.closePath();
}

void StripMenuBarView::fillParams()
{
    // Most values go back to their defaults on every call, so settings from a delegate that no
    // longer supplies a callback, or is gone, do not linger.
    m_v_padding = 5;
    m_h_padding = 5;
    m_background_rad = 5;
    m_button_rad = 5;
    m_sep_width = 1;
    m_sep_height_rate = 0.7;
    m_backgound_color = cg::Color::clearColor();
    m_button_highlight_color = cg::Color::clearColor();
    m_title_highlight_color = colorFromCode(0x68778B);
    m_title_normal_color = colorFromCode(0x68778B);
    m_sep_color = cg::Color::clearColor();
    m_title_font = cg::Font::systemFontOfSize(14);
    m_auto_width = true;
    // Without a live delegate and a bar, the count stays zero and no items are laid out or drawn.
    m_item_count = 0;

    auto delegate = m_delegate.lock();
    if (delegate && m_menu_bar) {
        StripMenuBar& bar = *m_menu_bar;
        m_item_count = delegate->itemCountInMenuBar(bar);
        if (delegate->verticalPaddingInMenuBar)
            m_v_padding = delegate->verticalPaddingInMenuBar(bar);
        if (delegate->horizontalPaddingInMenuBar)
            m_h_padding = delegate->horizontalPaddingInMenuBar(bar);
        if (delegate->cornerRadiusOfBackgroundInMenuBar)
            m_background_rad = delegate->cornerRadiusOfBackgroundInMenuBar(bar);
        if (delegate->colorOfBackgroundInMenuBar)
            m_backgound_color = delegate->colorOfBackgroundInMenuBar(bar);
        if (delegate->cornerRadiusOfButtonInMenuBar)
            m_button_rad = delegate->cornerRadiusOfButtonInMenuBar(bar);
        if (delegate->colorOfButtonHighlightInMenuBar)
            m_button_highlight_color = delegate->colorOfButtonHighlightInMenuBar(bar);
        if (delegate->colorOfTitleHighlightInMenuBar)
            m_title_highlight_color = delegate->colorOfTitleHighlightInMenuBar(bar);
        if (delegate->colorOfTitleNormalInMenuBar)
            m_title_normal_color = delegate->colorOfTitleNormalInMenuBar(bar);
        if (delegate->fontOfTitleInMenuBar)
            m_title_font = delegate->fontOfTitleInMenuBar(bar);
        if (delegate->itemViewShouldClipToTitle)
            m_clip = delegate->itemViewShouldClipToTitle();
        if (delegate->seperatorWidthInMenuBar)
            m_sep_width = delegate->seperatorWidthInMenuBar(bar);
        if (delegate->seperatorHeightRateInMenuBar)
            m_sep_height_rate = delegate->seperatorHeightRateInMenuBar(bar);
        if (delegate->seperatorColorInMenuBar)
            m_sep_color = delegate->seperatorColorInMenuBar(bar);
        // Supplying itemWidthAtIndex at all switches to per-item widths; otherwise the items share
        // the background evenly.
        m_auto_width = !delegate->itemWidthAtIndex;
    }

    cg::Size size = frame().size;
    // The background is the frame inset by the paddings. A 320 × 40 frame with the default
    // paddings of 5 gives a 310 × 30 rectangle at (5, 5).
    m_bkgrd_rect = cg::RectMake(m_h_padding, m_v_padding, size.width - 2 * m_h_padding, size.height - 2 * m_v_padding);
    // Zero items give width 0 instead of a division by zero. With the example above and three
    // items, each is (310 − 2 × 5) / 3 = 100 wide.
    m_aver_width = m_item_count ? (m_bkgrd_rect.size.width - 2 * m_background_rad) / m_item_count : 0;
}

double StripMenuBarView::itemWidth(unsigned index)
{
    if (m_auto_width)
        return m_aver_width;
    auto delegate = m_delegate.lock();
    // Without a delegate, the width callback or a bar, an item has no width.
    if (!delegate || !delegate->itemWidthAtIndex || !m_menu_bar)
        return 0;
    return delegate->itemWidthAtIndex(index, *m_menu_bar);
}

double StripMenuBarView::itemStart(unsigned index)
{
    // Items begin one background radius inside the background's left edge. With the defaults,
    // items 0, 1 and 2 start at 10, 110 and 210.
    double x = cg::RectGetMinX(m_bkgrd_rect) + m_background_rad;
    // The loop stops at m_item_count, so an index past the end gives the end of the last item.
    for (unsigned i = 0; i < index && i < m_item_count; ++i)
        x += itemWidth(i);
    return x;
}

double StripMenuBarView::barLength()
{
    // With even widths the strip is exactly as wide as the bar, or as its own frame while no bar
    // is set.
    if (m_auto_width)
        return m_menu_bar ? m_menu_bar->frame().size.width : frame().size.width;
    // Per-item widths may be asked for before fillParams() has counted the items, so the count is
    // fetched here.
    if (m_item_count == 0) {
        if (auto delegate = m_delegate.lock(); delegate && m_menu_bar)
            m_item_count = delegate->itemCountInMenuBar(*m_menu_bar);
    }
    double length = 0;
    for (unsigned i = 0; i < m_item_count; ++i)
        length += itemWidth(i);
    // The radius and padding are added on both sides. Widths 80, 90 and 100 with the defaults give
    // 270 + 2 × 10 = 290.
    return length + 2 * (m_background_rad + m_h_padding);
}

unsigned StripMenuBarView::selectedIndexFromTouchPoint(double x)
{
    double start = itemStart(0);
    for (unsigned i = 0; i < m_item_count; ++i) {
        double width = itemWidth(i);
        // Both edges are inclusive, so a point on a boundary goes to the left item: x 110 with the
        // defaults picks item 0. Points in the padding, or past the last item, give NoSelection.
        if (x >= start && x <= start + width)
            return i;
        start += width;
    }
    return NoSelection;
}

unsigned StripMenuBarView::selectedIndexFromTouch(const ui::GestureRecognizer& recognizer)
{
    // The location is taken in this view's own coordinates, which move with the scrolled content,
    // so no scroll offset needs adding.
    return selectedIndexFromTouchPoint(recognizer.locationInView(this).x);
}

double StripMenuBarView::getCenterOfItemAtIndex(unsigned index)
{
    // The centre is floored to a whole point. Item 1 with the defaults centres at floor(110 + 50)
    // = 160.
    return std::floor(itemStart(index) + itemWidth(index) / 2);
}

void StripMenuBarView::tapGesRecoDetected(ui::GestureRecognizer& recognizer)
{
    // Only completed taps count.
    if (recognizer.state() != ui::GestureRecognizerState::Recognized)
        return;
    // Parameters are refreshed so the hit test uses the delegate's current count and widths.
    fillParams();
    unsigned index = selectedIndexFromTouch(recognizer);
    if (index == NoSelection || !m_menu_bar)
        return;
    auto delegate = m_delegate.lock();
    // The delegate may veto an item. A vetoed tap changes nothing and sends no notification.
    if (delegate && delegate->itemSelectableAtIndex && !delegate->itemSelectableAtIndex(index, *m_menu_bar))
        return;

    // The bar may go away while the delegate reacts; keep it for this call.
    auto bar = std::static_pointer_cast<StripMenuBar>(m_menu_bar->shared());
    // Style 1 flashes the tapped item and clears the selection when the fade ends. Style 0 keeps
    // the item selected, scrolls it toward the middle and redraws. Any other style changes nothing
    // on screen, but the delegate is still told.
    switch (bar->barStyle()) {
    case 1:
        m_selected_item_index = index;
        blink();
        break;
    case 0:
        m_selected_item_index = index;
        bar->handleAutoScrolling(true);
        render();
        break;
    default:
        break;
    }
    // The delegate hears of the tap after the selection is stored, so reading the bar's selected
    // index from the callback gives the tapped item in styles 0 and 1.
    if (delegate)
        delegate->itemSelectedAtIndex(index, *bar);
}

void StripMenuBarView::render()
{
    auto fade = ui::TransitionAnimation::animation();
    fade->setType(ui::TransitionAnimation::Type::Fade);
    // The fade transition goes on the layer before the redraw is requested, so the old content
    // fades into the new.
    layer()->addAnimation(fade, "render");
    setNeedsDisplay();
}

void StripMenuBarView::blink()
{
    auto fade = ui::TransitionAnimation::animation();
    fade->setType(ui::TransitionAnimation::Type::Fade);
    std::weak_ptr<ui::View> weak = shared();
    // The handler holds the view weakly, so a fade that ends after the view is gone does nothing.
    fade->on_stop = [weak](bool finished) {
        if (auto self = std::static_pointer_cast<StripMenuBarView>(weak.lock()))
            self->animationDidStop(finished);
    };
    layer()->addAnimation(fade, "render");
    setNeedsDisplay();
}

void StripMenuBarView::animationDidStop(bool finished)
{
    // A fade cut short leaves the item selected.
    if (!finished)
        return;
    m_selected_item_index = NoSelection;
    render();
}

void StripMenuBarView::placeSelectedLayer(const cg::Rect& frame)
{
    // Drawing places the underline; it jumps with the redraw rather than sliding on its own.
    ui::Transaction::begin();
    // Turning actions off stops the layer from animating its frame and hidden changes on its own.
    ui::Transaction::setDisableActions(true);
    m_selected_layer->setFrame(frame);
    m_selected_layer->setHidden(false);
    ui::Transaction::commit();
}

void StripMenuBarView::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // Parameters are recomputed on every draw, so delegate-supplied sizes and colours are current.
    fillParams();
    // The superview's colour, when it has one, is the base under the rounded background and the
    // artwork.
    if (auto* super = superview(); super && super->backgroundColor()) {
        context.setFillColor(*super->backgroundColor());
        context.fillRect(rect);
    }

    context.beginPath();
    addRoundCornerRect(m_bkgrd_rect, m_background_rad, context);
    context.setFillColor(m_backgound_color);
    context.fillPath();
    // The stretched artwork covers the whole rect being drawn, over the filled rounded background.
    if (auto background = stretchedStripImage("express_tab_bg.png"))
        background->drawInRect(rect);

    double height = m_bkgrd_rect.size.height;
    double top = cg::RectGetMinY(m_bkgrd_rect);
    context.saveGState();
    context.setStrokeColor(m_sep_color);
    context.setLineWidth(m_sep_width);
    // There is one separator between each pair of neighbours, at each item's right edge and
    // centred on the line width. Its height is the rate times the background height, centred
    // vertically: with a height of 30 and a rate of 0.7, it runs from y 9.5 to 30.5.
    for (unsigned i = 0; i + 1 < m_item_count; ++i) {
        double x = itemStart(i) + itemWidth(i) - m_sep_width / 2;
        context.beginPath();
        context.moveToPoint(x, m_v_padding + (height - height * m_sep_height_rate) / 2);
        context.addLineToPoint(x, m_v_padding + (height + height * m_sep_height_rate) / 2);
        context.strokePath();
    }
    context.restoreGState();

    // Any index not below the item count draws no highlight and hides the underline.
    bool selected = m_selected_item_index < m_item_count;
    if (selected) {
        double x = itemStart(m_selected_item_index);
        double width = itemWidth(m_selected_item_index);
        // The highlight is inset by half the button radius on every side. Item 1 with the defaults
        // gives (112.5, 7.5, 95, 25).
        m_highlight_rect = cg::RectMake(x + m_button_rad / 2, top + m_button_rad / 2, width - m_button_rad, height - m_button_rad);
        context.beginPath();
        addRoundCornerRect(m_highlight_rect, m_button_rad, context);
        context.setFillColor(m_button_highlight_color);
        context.fillPath();
        // Without clipping, the underline is the highlight less 20 points at each end, 2 tall and
        // 1 above the view's bottom. For the example above, it is 55 wide at x 132.5.
        if (!m_clip)
            placeSelectedLayer(cg::RectMake(m_highlight_rect.origin.x + 20, bounds().size.height - 3, m_highlight_rect.size.width - 40, 2));
    } else {
        m_selected_layer->setHidden(true);
    }

    auto delegate = m_delegate.lock();
    // Titles need both a delegate and a bar; without them the strip shows only the background and
    // separators.
    for (unsigned i = 0; delegate && m_menu_bar && i < m_item_count; ++i) {
        std::string title = delegate->itemTitleAtIndex(i, *m_menu_bar);
        double x = itemStart(i);
        double width = itemWidth(i);
        // The measured text size centres the title vertically and, with clipping on, sets the
        // underline's width.
        cg::Size text = cg::sizeWithFont(title, m_title_font, width, cg::LineBreakMode::TailTruncation);
        if (i == m_selected_item_index) {
            context.setFillColor(m_title_highlight_color);
            if (m_clip)
                placeSelectedLayer(cg::RectMake(x + (width - text.width) / 2, top + height - 3, text.width, 2));
        } else {
            context.setFillColor(m_title_normal_color);
        }
        cg::Rect item = cg::RectMake(x, top + (height - text.height) / 2, width, text.height);
        cg::drawInRect(title, item, m_title_font, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
    }
}

// MARK: StripMenuBar

std::shared_ptr<StripMenuBar> StripMenuBar::create(const cg::Rect& frame, int style)
{
    auto bar = std::shared_ptr<StripMenuBar>(new StripMenuBar(frame, style));
    // setup() needs the finished view for bounds() and addSubview(). With no delegate yet, the
    // inner strip has no items.
    bar->setup();
    return bar;
}

StripMenuBar::StripMenuBar(const cg::Rect& frame, int style)
    : ui::ImageView(frame)
    , m_style(style)
{
}

void StripMenuBar::setup()
{
    // The scroll view and the strip both start at the bar's bounds; layoutSubviews() later widens
    // the strip to the items' length.
    cg::Rect inside = bounds();
    m_scroll_view = ui::ScrollView::create(inside);
    m_menu_bar_view = StripMenuBarView::create(inside);
    // The strip uses the bar to pass it to delegate callbacks, to read its width and style, and to
    // trigger auto-scrolling.
    m_menu_bar_view->setMenuBar(this);
    m_scroll_view->setShowsHorizontalScrollIndicator(false);
    m_scroll_view->setShowsVerticalScrollIndicator(false);
    m_scroll_view->setBounces(false);
    m_scroll_view->setContentSize(frame().size);
    addSubview(m_scroll_view);
    m_scroll_view->addSubview(m_menu_bar_view);

    setImage(stretchedStripImage("tab_bg.png"));
    // Image views ignore touches by default, so without this the strip's tap recognizer would
    // receive nothing.
    setUserInteractionEnabled(true);
}

void StripMenuBar::setDelegate(std::weak_ptr<StripMenuBarDelegate> delegate)
{
    m_menu_bar_view->setDelegate(std::move(delegate));
    // Layout runs again so the strip is sized for the new delegate's items.
    setNeedsLayout();
}

void StripMenuBar::setSelectedItemIndex(unsigned index, bool animated, bool notifyDelegate)
{
    m_menu_bar_view->setSelectedItemIndex(index);
    handleAutoScrolling(animated);
    auto delegate = m_menu_bar_view->delegate();
    // notifyDelegate decides whether a selection made from code is reported the way a tap is.
    if (delegate && notifyDelegate)
        delegate->itemSelectedAtIndex(index, *this);
}

void StripMenuBar::handleAutoScrolling(bool animated)
{
    // The redraw is queued and the parameters refreshed even when nothing is selected.
    m_menu_bar_view->setNeedsDisplay();
    m_menu_bar_view->fillParams();
    if (m_menu_bar_view->selectedItemIndex() == StripMenuBarView::NoSelection)
        return;
    double length = m_menu_bar_view->barLength();
    double width = m_scroll_view->bounds().size.width;
    double centre = m_menu_bar_view->getCenterOfItemAtIndex(m_menu_bar_view->selectedItemIndex());
    // The offset puts the selected item's centre in the middle of the view, clamped to 0 at the
    // start and to length − width at the end. With a 320-wide view, a 500-long strip and a centre
    // at 450, the raw offset of 290 is clamped to 180.
    double offset = std::max(0.0, centre - width / 2);
    if (offset > length - width)
        offset = length - width;
    // A strip no longer than the view is not scrolled; layoutSubviews() centres it with insets
    // instead.
    if (width <= length)
        m_scroll_view->setContentOffset({ offset, 0 }, animated);
}

void StripMenuBar::layoutSubviews()
{
    ui::ImageView::layoutSubviews();
    double length = m_menu_bar_view->barLength();
    cg::Rect strip = m_menu_bar_view->frame();
    // Only the width changes; the strip keeps its origin and height.
    m_menu_bar_view->setFrame(cg::RectMake(strip.origin.x, strip.origin.y, length, strip.size.height));
    double width = m_scroll_view->frame().size.width;
    m_scroll_view->setContentSize({ length, m_scroll_view->frame().size.height });
    if (length < width) {
        // Equal insets centre a short strip: a 290-long strip in a 320-wide view gets 15 on each
        // side.
        double side = (width - length) / 2;
        m_scroll_view->setContentInset({ 0, side, 0, side });
    } else {
        m_scroll_view->setContentInset({ 0, 0, 0, 0 });
    }
    // The strip is redrawn at its new size.
    m_menu_bar_view->setNeedsDisplay();
}

} // namespace app
