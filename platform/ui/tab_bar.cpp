/*
 * Draws and drives a row of tab buttons. TabBarItem holds a tab's title, images, badge and enabled
 * flag, and calls back through its bar pointer into TabBar::itemChanged whenever one changes, so
 * only that item's button redraws. TabBar keeps the items and builds one private Button per item
 * in rebuild(). It lays the buttons out side by side in equal shares and routes each button's tap
 * through itemTapped to on_select or to setSelectedItem. Drawing the bar itself goes through one
 * process-wide hook that, when set, replaces drawDefault for every bar.
 */
#include "platform/ui/tab_bar.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/text.h"
#include "platform/ui/bar_button_item.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A function-local static, so every bar shares one hook and the hook exists from its first use,
// whatever the order of static initialisation.
TabBar::DrawHook& drawHook()
{
    static TabBar::DrawHook hook;
    return hook;
}

const cg::Color unselectedColor(0.6, 0.6, 0.6);

// Draws a pill-shaped badge whose top right corner sits at topRight. It is 20 points tall and at
// least as wide as it is tall, growing with the text plus 6 points on each side. Text measuring 14
// points gives w = 26; a single narrow digit stays a 20 by 20 circle.
void drawBadge(cg::Context& context, const std::string& text, cg::Point topRight)
{
    const auto font = cg::Font::boldSystemFontOfSize(13);
    double textWidth = std::ceil(cg::sizeWithFont(text, font).width);
    double h = 20;
    double w = std::max(h, textWidth + 12);
    cg::Rect r = cg::RectMake(topRight.x - w, topRight.y, w, h);
    // A white ring round a red oval, as the platform's badges look.
    context.setFillColor(cg::Color::whiteColor());
    context.beginPath();
    // Two half circles joined by closePath make the pill; this white fill becomes the outer ring.
    context.addArc(r.origin.x + h / 2, r.origin.y + h / 2, h / 2, M_PI / 2, 3 * M_PI / 2, false);
    context.addArc(r.origin.x + w - h / 2, r.origin.y + h / 2, h / 2, 3 * M_PI / 2, M_PI / 2, false);
    context.closePath();
    context.fillPath();
    // Inset by 2, so 2 points of white stay visible round the red.
    cg::Rect inner = cg::RectInset(r, 2, 2);
    double ih = inner.size.height;
    context.saveGState();
    context.beginPath();
    context.addArc(inner.origin.x + ih / 2, inner.origin.y + ih / 2, ih / 2, M_PI / 2, 3 * M_PI / 2, false);
    context.addArc(inner.origin.x + inner.size.width - ih / 2, inner.origin.y + ih / 2, ih / 2, 3 * M_PI / 2, M_PI / 2, false);
    context.closePath();
    // Clipping to the inner pill lets the linear gradient run from top to bottom, light red to
    // dark red, without spilling outside it.
    context.clip();
    auto gradient = cg::Gradient::create({ cg::Color(1, 0.45, 0.45), cg::Color(0.86, 0, 0) });
    context.drawLinearGradient(*gradient, inner.origin, { inner.origin.x, inner.origin.y + ih }, 0);
    context.restoreGState();
    context.setFillColor(cg::Color::whiteColor());
    // The line box is centred vertically and rounded to a whole point; Clip keeps long text inside
    // the pill instead of adding an ellipsis.
    cg::drawInRect(text, cg::RectMake(r.origin.x, std::round(r.origin.y + (h - font.lineHeight()) / 2), w, font.lineHeight()), font,
        cg::LineBreakMode::Clip, cg::TextAlignment::Center);
}

} // namespace

// TabBarItem

std::shared_ptr<TabBarItem> TabBarItem::create(std::string title, std::shared_ptr<cg::Image> image, long tag)
{
    auto item = std::shared_ptr<TabBarItem>(new TabBarItem);
    item->m_title = std::move(title);
    item->m_image = std::move(image);
    item->m_tag = tag;
    return item;
}

// An item not on a bar only stores the new value; an item on a bar asks the bar to refresh that
// item's button.
void TabBarItem::changed()
{
    if (m_bar)
        m_bar->itemChanged(*this);
}

void TabBarItem::setTitle(std::string title)
{
    m_title = std::move(title);
    changed();
}

void TabBarItem::setImage(std::shared_ptr<cg::Image> image)
{
    m_image = std::move(image);
    changed();
}

void TabBarItem::setSelectedImage(std::shared_ptr<cg::Image> image)
{
    m_selected_image = std::move(image);
    changed();
}

void TabBarItem::setBadgeValue(std::optional<std::string> badge)
{
    m_badge = std::move(badge);
    changed();
}

void TabBarItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

// The button of one item.
class TabBar::Button final : public Control {
public:
    static std::shared_ptr<Button> create(TabBar& bar, std::shared_ptr<TabBarItem> item)
    {
        auto button = std::shared_ptr<Button>(new Button(bar, std::move(item)));
        return button;
    }
    std::string_view className() const override { return "UITabBarButton"; }
    const std::shared_ptr<TabBarItem>& item() const { return m_item; }
    std::string accessibilityText() const override { return m_item->title(); }

    // Draws one tab: an optional rounded highlight, the icon ending at y 33, the title below it
    // and a badge near the icon's top right. Colours drop to 40% alpha for a disabled item.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        auto b = bounds();
        bool selected = isSelected();
        cg::Color tint = m_bar->selectedTint();
        double alpha = m_item->isEnabled() ? 1 : 0.4;
        if (selected) {
            // A soft lighter panel behind the selected tab.
            cg::Rect panel = cg::RectInset(b, 2, 2);
            context.setFillColor(cg::Color(1, 1, 1, 0.12));
            context.beginPath();
            double r = 3;
            context.moveToPoint(panel.origin.x + r, panel.origin.y);
            context.addArcToPoint(cg::RectGetMaxX(panel), panel.origin.y, cg::RectGetMaxX(panel), cg::RectGetMaxY(panel), r);
            context.addArcToPoint(cg::RectGetMaxX(panel), cg::RectGetMaxY(panel), panel.origin.x, cg::RectGetMaxY(panel), r);
            context.addArcToPoint(panel.origin.x, cg::RectGetMaxY(panel), panel.origin.x, panel.origin.y, r);
            context.addArcToPoint(panel.origin.x, panel.origin.y, cg::RectGetMaxX(panel), panel.origin.y, r);
            context.closePath();
            context.fillPath();
        }
        double iconBottom = 33;
        // The selected image replaces the image only while the tab is selected; without one, the
        // normal image is tinted instead.
        auto image = selected && m_item->selectedImage() ? m_item->selectedImage() : m_item->image();
        // With no image, this zero-size rect at the centre still anchors the badge.
        cg::Rect iconRect = cg::RectMake(b.size.width / 2, 4, 0, 0);
        if (image) {
            auto size = image->size();
            // Images larger than 30 points in either direction are drawn into a 30-point box.
            // Smaller ones keep their size, centred and bottom-aligned one point above iconBottom.
            size.width = std::min(size.width, 30.0);
            size.height = std::min(size.height, 30.0);
            iconRect = cg::RectMake(std::round((b.size.width - size.width) / 2), std::round(iconBottom - size.height - 1), size.width,
                size.height);
            // A selected image is drawn in its own colours, so it gets neither the tint nor the
            // disabled alpha.
            if (selected && m_item->selectedImage())
                image->drawInRect(iconRect);
            else
                bars::drawTinted(context, *image, iconRect, (selected ? tint : unselectedColor).colorWithAlphaComponent(alpha));
        }
        if (!m_item->title().empty()) {
            const auto font = cg::Font::boldSystemFontOfSize(10);
            context.setFillColor((selected ? tint : unselectedColor).colorWithAlphaComponent(alpha));
            cg::drawInRect(m_item->title(), cg::RectMake(1, iconBottom, b.size.width - 2, font.lineHeight()), font,
                cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
        }
        if (m_item->badgeValue()) {
            // The badge's right edge sits 14 points past the icon's right edge (26 with no icon),
            // but never closer than 2 points to the button's edge. In a 64-point button with a
            // 30-point icon, the icon spans 17 to 47, so right = min(62, 61) = 61.
            double right = std::min(b.size.width - 2, cg::RectGetMaxX(iconRect) + 14 + (image ? 0 : 12));
            drawBadge(context, *m_item->badgeValue(), { right, 1 });
        }
    }

private:
    Button(TabBar& bar, std::shared_ptr<TabBarItem> item)
        : Control(cg::RectZero)
        , m_bar(&bar)
        , m_item(std::move(item))
    {
        setOpaque(false);
    }

    TabBar* m_bar; // the bar owns its buttons
    std::shared_ptr<TabBarItem> m_item;
};

// TabBar

void TabBar::setDrawHook(DrawHook hook) { drawHook() = std::move(hook); }

std::shared_ptr<TabBar> TabBar::create(const cg::Rect& frame)
{
    return std::shared_ptr<TabBar>(new TabBar(frame));
}

TabBar::TabBar(const cg::Rect& frame)
    : View(frame)
{
    setOpaque(false);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
}

// Items can outlive the bar; clearing their back pointer stops a later change from calling into a
// destroyed bar. The check leaves alone any item that has since been given to another bar.
TabBar::~TabBar()
{
    for (auto& item : m_items) {
        if (item->tabBar() == this)
            item->setTabBar(nullptr);
    }
}

// Replaces all items and rebuilds every button; the animated flag is ignored. Null entries are
// dropped, and the selection is cleared when its item is not among the new ones.
void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool)
{
    // Old items are detached first, so an item present in both lists is attached again by the loop
    // below.
    for (auto& item : m_items) {
        if (item->tabBar() == this)
            item->setTabBar(nullptr);
    }
    m_items.clear();
    for (auto& item : items) {
        if (!item)
            continue;
        item->setTabBar(this);
        m_items.push_back(std::move(item));
    }
    auto selected = m_selected.lock();
    if (selected && std::find(m_items.begin(), m_items.end(), selected) == m_items.end())
        m_selected.reset();
    rebuild();
}

// A null item, or an item not on this bar, clears the selection. Each live button is then marked
// by comparing its item with the argument, so a foreign item leaves every button unselected.
void TabBar::setSelectedItem(const std::shared_ptr<TabBarItem>& item)
{
    if (item && std::find(m_items.begin(), m_items.end(), item) == m_items.end())
        m_selected.reset();
    else
        m_selected = item;
    for (auto& weak : m_buttons) {
        if (auto button = weak.lock())
            button->setSelected(button->item() == item);
    }
    setNeedsDisplay();
}

// Only the buttons need redrawing, because they read the tint when they draw.
void TabBar::setTintColor(std::optional<cg::Color> color)
{
    m_tint = color;
    for (auto& weak : m_buttons) {
        if (auto button = weak.lock())
            button->setNeedsDisplay();
    }
}

// The colour used when no tint is set.
cg::Color TabBar::selectedTint() const { return m_tint.value_or(cg::Color(0.24, 0.6, 1.0)); }

void TabBar::setBackgroundImage(std::shared_ptr<cg::Image> image)
{
    m_background_image = std::move(image);
    setNeedsDisplay();
}

// A null or disabled item is ignored, so on_select never hears of a disabled tab.
void TabBar::itemTapped(const std::shared_ptr<TabBarItem>& item)
{
    if (!item || !item->isEnabled())
        return;
    if (on_select) {
        // Copied before the call, so a callback that replaces or clears on_select does not destroy
        // the function while it is still running.
        auto select = on_select;
        select(*this, item);
    } else {
        setSelectedItem(item);
    }
}

// A linear search over the buttons; a button taken off this bar is not returned, even while it is
// still alive.
std::shared_ptr<Control> TabBar::buttonForItem(const TabBarItem& item) const
{
    for (auto& weak : m_buttons) {
        auto button = weak.lock();
        if (button && button->item().get() == &item && button->superview() == this)
            return button;
    }
    return nullptr;
}

// Keeps the button's enabled state in step with the item and redraws it. An item without a live
// button on this bar changes nothing visible.
void TabBar::itemChanged(TabBarItem& item)
{
    if (auto button = buttonForItem(item)) {
        button->setEnabled(item.isEnabled());
        button->setNeedsDisplay();
    }
}

// Removes every current button still on this bar, then makes one per item, marking the selected
// one and wiring its tap.
void TabBar::rebuild()
{
    for (auto& weak : m_buttons) {
        auto button = weak.lock();
        if (button && button->superview() == this)
            button->removeFromSuperview();
    }
    m_buttons.clear();
    auto selected = m_selected.lock();
    for (auto& item : m_items) {
        auto button = Button::create(*this, item);
        button->setSelected(item == selected);
        button->setEnabled(item->isEnabled());
        // Both the item and the bar are captured weakly, so a button's action keeps neither alive;
        // a tap after either is gone does nothing.
        std::weak_ptr<TabBarItem> weakItem = item;
        std::weak_ptr<View> weakSelf = shared();
        button->addTarget(button.get(), [weakSelf, weakItem](Control&, Event*) {
            auto self = std::static_pointer_cast<TabBar>(weakSelf.lock());
            if (auto strong = weakItem.lock(); self && strong)
                self->itemTapped(strong);
        }, ControlEventTouchUpInside);
        addSubview(button);
        m_buttons.push_back(button);
    }
    // Frames are assigned later, in layoutSubviews.
    setNeedsLayout();
}

void TabBar::layoutSubviews()
{
    auto b = bounds();
    if (m_buttons.empty())
        return;
    // Each button's edges are rounded rather than its width, so neighbours meet without gaps and
    // the last edge lands on the bar's full width. For 320 points and 3 buttons (106.67 each), the
    // edges are 0, 107, 213 and 320, giving widths of 107, 106 and 107.
    double width = b.size.width / static_cast<double>(m_buttons.size());
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (auto button = m_buttons[i].lock())
            button->setFrame(cg::RectMake(std::round(width * i), 0, std::round(width * (i + 1)) - std::round(width * i), b.size.height));
    }
}

// A background image, when set, is stretched over the bounds and nothing else is drawn.
void TabBar::drawDefault(TabBar& bar, cg::Context& context, const cg::Rect&)
{
    auto b = bar.bounds();
    if (bar.backgroundImage()) {
        bar.backgroundImage()->drawInRect(b);
        return;
    }
    // Dark, with a glossy upper half.
    context.setFillColor(cg::Color(0.1, 0.1, 0.1));
    context.fillRect(b);
    auto gloss = cg::Gradient::create({ cg::Color(0.36, 0.36, 0.36), cg::Color(0.16, 0.16, 0.16) });
    context.saveGState();
    // The gloss is clipped to the top half (rounded to a whole point), leaving the lower half in
    // the flat dark fill.
    context.clipToRect(cg::RectMake(0, 0, b.size.width, std::round(b.size.height / 2)));
    context.drawLinearGradient(*gloss, { 0, 0 }, { 0, std::round(b.size.height / 2) }, 0);
    context.restoreGState();
    context.setFillColor(cg::Color(0.05, 0.05, 0.05));
    // A one-point darker line along the top edge.
    context.fillRect(cg::RectMake(0, 0, b.size.width, 1));
}

// The hook receives a pointer to the context and is called instead of drawDefault, not in addition
// to it.
void TabBar::drawRect(cg::Context& context, const cg::Rect& rect)
{
    if (auto& hook = drawHook())
        hook(*this, &context, rect);
    else
        drawDefault(*this, context, rect);
}

} // namespace ui
