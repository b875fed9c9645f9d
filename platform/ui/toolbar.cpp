/*
 * Lays out bar button items in one row across a toolbar and draws its gradient background. rebuild
 * discards and recreates one view per item whenever the items, style or tint change, or when an
 * item reports a change. layoutSubviews relies on m_items and m_item_views being index-aligned. It
 * gives fixed and measured widths first, then splits what is left among the flexible spaces.
 */
#include "platform/ui/toolbar.h"

#include "platform/graphics/context.h"

#include <cmath>

namespace ui {

namespace {
constexpr double edge = 6;
constexpr double gap = 10;
}

std::shared_ptr<Toolbar> Toolbar::create(const cg::Rect& frame)
{
    return std::shared_ptr<Toolbar>(new Toolbar(frame));
}

Toolbar::Toolbar(const cg::Rect& frame)
    : View(frame)
{
    setOpaque(false);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    // Null items are dropped so that every index in m_items has a view.
    m_items.clear();
    for (auto& item : items) {
        if (item)
            m_items.push_back(std::move(item));
    }
    rebuild();
}

void Toolbar::setBarStyle(BarStyle style)
{
    m_bar_style = style;
    rebuild();
}

void Toolbar::setTintColor(std::optional<cg::Color> color)
{
    m_tint = color;
    rebuild();
}

cg::Color Toolbar::effectiveTint() const
{
    // An explicit tint wins; otherwise any non-default style gets the other default tint.
    return m_tint ? *m_tint : bars::defaultTint(m_bar_style != BarStyle::Default);
}

void Toolbar::rebuild()
{
    for (auto& view : m_item_views) {
        // Views already moved to another superview are left where they are.
        if (view->superview() == this)
            view->removeFromSuperview();
    }
    m_item_views.clear();
    std::weak_ptr<View> weakSelf = shared();
    for (auto& item : m_items) {
        auto view = BarItemButton::viewForItem(item, "UIToolbarButton", effectiveTint(), false);
        // The observer captures a weak reference so an item never keeps the toolbar alive. Each
        // rebuild replaces the observer that the previous one set.
        item->setChangeObserver([weakSelf] {
            if (auto self = std::static_pointer_cast<Toolbar>(weakSelf.lock()))
                self->rebuild();
        });
        addSubview(view);
        m_item_views.push_back(std::move(view));
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void Toolbar::layoutSubviews()
{
    auto b = bounds();
    std::vector<double> widths(m_items.size());
    // Both outer edges are counted here, and one gap is added before every item but the first.
    double used = 2 * edge;
    int flexible = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        auto& item = *m_items[i];
        if (item.systemItem() == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            widths[i] = 0;
        } else if (item.systemItem() == BarButtonSystemItem::FixedSpace || item.width() > 0) {
            widths[i] = item.width();
        } else if (item.customView()) {
            widths[i] = item.customView()->frame().size.width;
        } else {
            widths[i] = m_item_views[i]->sizeThatFits(b.size).width;
        }
        used += widths[i];
        if (i > 0)
            used += gap;
    }
    // For example, a width of 320 with a 50-point button, a flexible space and another 50-point
    // button gives used = 12 + 100 + 20 = 132, so the share is 188. The buttons then land at x = 6
    // and x = 264. If the items overflow, the share is 0.
    double share = flexible > 0 ? std::max(0.0, (b.size.width - used) / flexible) : 0;
    double x = edge;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->systemItem() == BarButtonSystemItem::FlexibleSpace)
            widths[i] = share;
        auto& view = m_item_views[i];
        // Custom views keep their own height and other items are measured. Spaces get zero height
        // but are still centred.
        double h = m_items[i]->customView() ? view->frame().size.height : view->sizeThatFits(b.size).height;
        if (m_items[i]->isSpace())
            h = 0;
        // Only the origin is rounded; widths keep their fractions.
        view->setFrame(cg::RectMake(std::round(x), std::round((b.size.height - h) / 2), widths[i], h));
        x += widths[i] + gap;
    }
}

void Toolbar::drawRect(cg::Context& context, const cg::Rect&)
{
    bars::drawBarGradient(context, bounds(), effectiveTint());
}

} // namespace ui
