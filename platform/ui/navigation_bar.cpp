/*
 * Keeps the bar's stack of navigation items and, after any change to the stack, the style, the
 * tint or a shown item, throws the item views away and builds them again from the top item: the
 * title label or the item's own title view, the prompt, the back button or the left item, and the
 * right item. layoutSubviews then places them, with the prompt on top and the buttons at the
 * sides. The back-button action and bar-button-item change observers hold the bar only weakly, so
 * they do nothing once it is gone. Two process-wide hooks, kept in function-local statics and
 * shared by every bar, can replace how the background is drawn and how subviews are inserted.
 * Every insertion the bar makes goes through insertSubviewAtIndex, so an installed inserter sees
 * them all.
 */
#include "platform/ui/navigation_bar.h"
#include "platform/ui/system_text.h"

#include "platform/graphics/context.h"
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Created on first use and shared by every bar; while it holds an empty function, drawRect falls
// back to drawDefaultBackground.
NavigationBar::BackgroundDrawer& backgroundDrawer()
{
    static NavigationBar::BackgroundDrawer drawer;
    return drawer;
}

NavigationBar::SubviewInserter& subviewInserter()
{
    static NavigationBar::SubviewInserter inserter;
    return inserter;
}

// The gap at each bar edge and on each side of a button; place counts it twice in the room a
// button takes.
constexpr double sideMargin = 5;

} // namespace

// Only stores the hook; bars already on screen use the new drawer at their next drawRect, since
// nothing here marks them for display.
void NavigationBar::setBackgroundDrawer(BackgroundDrawer drawer) { backgroundDrawer() = std::move(drawer); }
void NavigationBar::setSubviewInserter(SubviewInserter inserter) { subviewInserter() = std::move(inserter); }

std::shared_ptr<NavigationBar> NavigationBar::create(const cg::Rect& frame)
{
    return std::shared_ptr<NavigationBar>(new NavigationBar(frame));
}

// The parts are made here rather than in create, so that subclasses (a library's bar with a
// fixed background) get them too.
NavigationBar::NavigationBar(const cg::Rect& frame)
    : View(frame)
{
    // In the constructor this call resolves to NavigationBar's own insertSubviewAtIndex, so the
    // installed inserter sees the background view, but a subclass override does not.
    setOpaque(false);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    m_background_view = View::createWithClassName("UINavigationBarBackground", bounds());
    m_background_view->setOpaque(false);
    m_background_view->setUserInteractionEnabled(false);
    m_background_view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    insertSubviewAtIndex(m_background_view, 0);
    // Both labels are made once and reused; whether one is a subview of this bar is the only
    // record of whether it shows now.
    m_title_label = Label::create();
    m_title_label->setBackgroundColor(std::nullopt);
    m_title_label->setOpaque(false);
    m_title_label->setFont(cg::Font::boldSystemFontOfSize(20));
    m_title_label->setTextColor(cg::Color::whiteColor());
    m_title_label->setShadowColor(cg::Color(0, 0, 0, 0.5));
    m_title_label->setTextAlignment(cg::TextAlignment::Center);
    m_title_label->setLineBreakMode(cg::LineBreakMode::TailTruncation);
    m_prompt_label = Label::create();
    m_prompt_label->setBackgroundColor(std::nullopt);
    m_prompt_label->setOpaque(false);
    m_prompt_label->setFont(cg::Font::systemFontOfSize(13));
    m_prompt_label->setTextColor(cg::Color::whiteColor());
    m_prompt_label->setShadowColor(cg::Color(0, 0, 0, 0.5));
    m_prompt_label->setTextAlignment(cg::TextAlignment::Center);
    m_prompt_label->setLineBreakMode(cg::LineBreakMode::TailTruncation);
}

cg::Size NavigationBar::sizeThatFits(cg::Size size) const
{
    auto top = topItem();
    // For example, a top item with a prompt gives 44 + 30 = 74 points of height; otherwise 44. The
    // width passes through unchanged.
    return { size.width, top && !top->prompt().empty() ? height + promptHeight : height };
}

std::shared_ptr<Label> NavigationBar::promptLabel() const
{
    return m_prompt_label->superview() == this ? m_prompt_label : nullptr;
}

NavigationBar::~NavigationBar()
{
    // Clears only the back-pointers that still name this bar, so an item that has since moved to
    // another bar keeps its link.
    for (auto& item : m_items) {
        if (item->navigationBar() == this)
            item->setNavigationBar(nullptr);
    }
    removeItemViews();
}

void NavigationBar::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index)
{
    if (auto& inserter = subviewInserter())
        inserter(*this, std::move(view), index);
    else
        standardInsertSubviewAtIndex(std::move(view), index);
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool)
{
    // Old items are detached before the new ones are attached, so an item in both lists still
    // points at this bar afterwards. Null entries are dropped.
    for (auto& item : m_items) {
        if (item->navigationBar() == this)
            item->setNavigationBar(nullptr);
    }
    m_items.clear();
    for (auto& item : items) {
        if (item)
            m_items.push_back(std::move(item));
    }
    for (auto& item : m_items)
        item->setNavigationBar(this);
    rebuildItemViews();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool)
{
    if (!item)
        return;
    item->setNavigationBar(this);
    m_items.push_back(std::move(item));
    rebuildItemViews();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool)
{
    if (m_items.empty())
        return nullptr;
    auto item = m_items.back();
    m_items.pop_back();
    // The popped item is returned so the caller can keep it; it loses its link only if that link
    // still names this bar.
    if (item->navigationBar() == this)
        item->setNavigationBar(nullptr);
    rebuildItemViews();
    return item;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const { return m_items.empty() ? nullptr : m_items.back(); }

std::shared_ptr<NavigationItem> NavigationBar::backItem() const
{
    // With items [A, B, C], this returns B.
    return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_bar_style = style;
    // Rebuilt as well as redrawn, because the buttons take their tint from effectiveTint when they
    // are made.
    rebuildItemViews();
    setNeedsDisplay();
}

void NavigationBar::setTintColor(std::optional<cg::Color> color)
{
    m_tint = color;
    rebuildItemViews();
    setNeedsDisplay();
}

cg::Color NavigationBar::effectiveTint() const
{
    if (m_tint)
        return *m_tint;
    // The dark default tint is used for both Black and BlackTranslucent.
    return bars::defaultTint(m_bar_style != BarStyle::Default);
}

std::shared_ptr<cg::Image> NavigationBar::backgroundImageForBarMetrics(BarMetrics metrics) const
{
    // Slot 0 holds the Default metrics image, slot 1 the LandscapePhone one.
    return m_background_images[metrics == BarMetrics::Default ? 0 : 1];
}

void NavigationBar::setBackgroundImage(std::shared_ptr<cg::Image> image, BarMetrics metrics)
{
    m_background_images[metrics == BarMetrics::Default ? 0 : 1] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<View> NavigationBar::titleView() const
{
    if (m_custom_title_view)
        return m_custom_title_view;
    return m_title_label->superview() == this ? m_title_label : nullptr;
}

std::string NavigationBar::backButtonTitle() const
{
    auto button = std::dynamic_pointer_cast<BarItemButton>(m_back_button);
    // Empty as well when the back view is not a BarItemButton.
    return button ? button->title() : std::string();
}

void NavigationBar::backButtonTapped()
{
    auto top = topItem();
    // Needs an item below the top to go back to; with one item or none, the tap does nothing.
    if (!top || !backItem())
        return;
    // The delegate may pop through its own controller; keep the item alive meanwhile.
    if (!m_delegate || m_delegate->navigationBarShouldPopItem(*this, *top))
        popNavigationItemAnimated(true);
}

void NavigationBar::itemChanged(NavigationItem& item)
{
    // The top item shows everything; the one below shows only through the back button.
    if (&item == topItem().get() || &item == backItem().get())
        rebuildItemViews();
}

void NavigationBar::watch(const std::shared_ptr<BarButtonItem>& item)
{
    if (!item)
        return;
    // Held weakly so that a bar button item, which may outlive the bar, neither keeps it alive nor
    // rebuilds a dead one.
    std::weak_ptr<View> weakSelf = shared();
    item->setChangeObserver([weakSelf] {
        if (auto self = std::static_pointer_cast<NavigationBar>(weakSelf.lock()))
            self->rebuildItemViews();
    });
}

void NavigationBar::removeItemViews()
{
    // The custom title view belongs to the item, so it is only detached here; the labels are kept
    // for reuse and only taken out of the bar.
    for (auto* view : { &m_back_button, &m_left_view, &m_right_view, &m_custom_title_view }) {
        if (*view && (*view)->superview() == this)
            (*view)->removeFromSuperview();
        view->reset();
    }
    if (m_title_label && m_title_label->superview() == this)
        m_title_label->removeFromSuperview();
    if (m_prompt_label && m_prompt_label->superview() == this)
        m_prompt_label->removeFromSuperview();
}

void NavigationBar::rebuildItemViews()
{
    // Everything is taken out first, so a view the new top item no longer wants never lingers.
    removeItemViews();
    auto top = topItem();
    if (!top)
        return;
    cg::Color tint = effectiveTint();
    watch(top->leftBarButtonItem());
    watch(top->rightBarButtonItem());
    // A left item takes the back button's place; the back button shows only when there is an item
    // below and the top item does not hide it.
    if (auto& left = top->leftBarButtonItem())
        m_left_view = BarItemButton::viewForItem(left, "UINavigationButton", tint, true);
    else if (auto back = backItem(); back && !top->hidesBackButton()) {
        // The title is chosen in order: the back item's backBarButtonItem title, then the back
        // item's own title, then the localized "Back".
        std::string title = back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()
            ? back->backBarButtonItem()->title()
            : back->title();
        if (title.empty())
            title = systemText("Back");
        auto button = BarItemButton::create("UINavigationItemButtonView", BarItemButton::Shape::Back);
        button->setTitle(title);
        button->setTintColor(back->backBarButtonItem() && back->backBarButtonItem()->tintColor()
                ? *back->backBarButtonItem()->tintColor()
                : tint);
        std::weak_ptr<View> weakSelf = shared();
        // The action holds the bar weakly, so the button never keeps its bar alive.
        button->addTarget(button.get(), [weakSelf](Control&, Event*) {
            if (auto self = std::static_pointer_cast<NavigationBar>(weakSelf.lock()))
                self->backButtonTapped();
        }, ControlEventTouchUpInside);
        m_back_button = button;
    }
    if (auto& right = top->rightBarButtonItem())
        m_right_view = BarItemButton::viewForItem(right, "UINavigationButton", tint, true);
    // Each view is appended at the end, giving back to front: background (index 0), title, prompt,
    // then the buttons in front.
    if (top->titleView()) {
        m_custom_title_view = top->titleView();
        insertSubviewAtIndex(m_custom_title_view, subviews().size());
    } else {
        m_title_label->setText(top->title());
        insertSubviewAtIndex(m_title_label, subviews().size());
    }
    if (!top->prompt().empty()) {
        m_prompt_label->setText(top->prompt());
        insertSubviewAtIndex(m_prompt_label, subviews().size());
    }
    for (auto* view : { &m_back_button, &m_left_view, &m_right_view }) {
        if (*view)
            insertSubviewAtIndex(*view, subviews().size());
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews()
{
    auto b = bounds();
    // A prompt takes the top of the bar; the items keep the usual height below it.
    if (m_prompt_label->superview() == this) {
        // With a 74-point bounds height, promptRoom is 30 and the items get the 44 points below
        // it; at 44 points it is 0.
        double promptRoom = std::max(0.0, b.size.height - height);
        m_prompt_label->setFrame(cg::RectMake(sideMargin, 0, std::max(0.0, b.size.width - 2 * sideMargin), promptRoom));
        b.origin.y += promptRoom;
        b.size.height -= promptRoom;
    }
    // Returns the room a side takes. A missing view leaves just sideMargin. A BarItemButton is
    // sized to fit, with its width capped at half the bar minus 40 (120 on a 320-point bar).
    auto place = [&](const std::shared_ptr<View>& view, bool left) -> double {
        if (!view)
            return sideMargin;
        cg::Size size = view->frame().size;
        if (std::dynamic_pointer_cast<BarItemButton>(view)) {
            size = view->sizeThatFits(b.size);
            size.width = std::min(size.width, b.size.width / 2 - 40);
        }
        double x = left ? sideMargin : b.size.width - sideMargin - size.width;
        view->setFrame(cg::RectMake(x, b.origin.y + std::round((b.size.height - size.height) / 2), size.width, size.height));
        return size.width + sideMargin * 2;
    };
    double leftWidth = place(m_left_view ? m_left_view : m_back_button, true);
    double rightWidth = place(m_right_view, false);
    // Centred in the bar when it fits between the buttons, else in the room they leave.
    double side = std::max(leftWidth, rightWidth);
    if (m_custom_title_view) {
        cg::Size size = m_custom_title_view->frame().size;
        // The custom view is shrunk to the room between the buttons. It is then centred and
        // clamped so it never starts left of leftWidth, or past the right button when there is
        // room.
        size.width = std::min(size.width, b.size.width - leftWidth - rightWidth);
        size.height = std::min(size.height, b.size.height);
        double x = std::round((b.size.width - size.width) / 2);
        x = std::clamp(x, leftWidth, std::max(leftWidth, b.size.width - rightWidth - size.width));
        m_custom_title_view->setFrame(cg::RectMake(x, b.origin.y + std::round((b.size.height - size.height) / 2), size.width, size.height));
    } else if (m_title_label->superview() == this) {
        // Example: a 320-point bar with left 70 and right 50 gives x 70 and width 180. A 200-point
        // title does not fit, so it moves to x 70 with width 320 − 70 − 50 = 200.
        double width = b.size.width - 2 * side;
        double textWidth = std::ceil(cg::sizeWithFont(m_title_label->text(), m_title_label->font()).width);
        double x = side;
        if (textWidth > width) {
            x = leftWidth;
            width = b.size.width - leftWidth - rightWidth;
        }
        m_title_label->setFrame(cg::RectMake(x, b.origin.y, std::max(0.0, width), b.size.height));
    }
}

void NavigationBar::drawDefaultBackground(NavigationBar& bar, cg::Context& context, const cg::Rect&)
{
    if (auto image = bar.backgroundImageForBarMetrics(BarMetrics::Default)) {
        // Stretched over the whole bounds; the landscape image is never consulted here.
        image->drawInRect(bar.bounds());
        return;
    }
    cg::Color tint = bar.effectiveTint();
    if (bar.isTranslucent())
        tint = tint.colorWithAlphaComponent(0.75);
    bars::drawBarGradient(context, bar.bounds(), tint);
}

void NavigationBar::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // A drawer replaces the default completely; it can still call the public drawDefaultBackground
    // itself.
    if (auto& drawer = backgroundDrawer())
        drawer(*this, context, rect);
    else
        drawDefaultBackground(*this, context, rect);
}

} // namespace ui
