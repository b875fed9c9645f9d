/*
 * Each setter stores its value and then calls changed(), which asks the bar currently showing the
 * item to redraw it. The item knows that bar only through a plain pointer the bar sets and clears,
 * so an item on no bar just keeps the new value.
 */
#include "platform/ui/navigation_item.h"

#include "platform/ui/navigation_bar.h"

namespace ui {

// Built with new because the constructor is protected; the title may be empty.
std::shared_ptr<NavigationItem> NavigationItem::create(std::string title)
{
    auto item = std::shared_ptr<NavigationItem>(new NavigationItem);
    item->m_title = std::move(title);
    return item;
}

void NavigationItem::changed()
{
    // Null when no bar shows the item.
    if (m_bar)
        m_bar->itemChanged(*this);
}

void NavigationItem::setTitle(std::string title)
{
    m_title = std::move(title);
    changed();
}

void NavigationItem::setPrompt(std::string prompt)
{
    m_prompt = std::move(prompt);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    m_title_view = std::move(view);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    m_back_item = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    m_hides_back_button = hides;
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    m_left_item = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    m_right_item = std::move(item);
    changed();
}

} // namespace ui
