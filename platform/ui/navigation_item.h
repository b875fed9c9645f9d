// ui::NavigationItem: what a navigation bar shows for one screen (the platform's
// UINavigationItem): a title or title view, left and right items, and the back item the next
// screen's bar shows to come back here.
//
// For: holding what the bar shows for one controller while the controller is on the stack.
// Not for: drawing (NavigationBar does) or the stack of screens (NavigationController).
// Rules: main thread only. The bar showing the item is told of every change (a plain back
// pointer the bar sets and clears).
#pragma once

#include "platform/foundation/object.h"
#include "platform/ui/bar_button_item.h"

#include <memory>
#include <string>

namespace ui {

class NavigationBar;

class NavigationItem : public ns::Object {
public:
    static std::shared_ptr<NavigationItem> create(std::string title = {});
    std::string_view className() const override { return "UINavigationItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    // Shown in place of the title when set.
    const std::shared_ptr<View>& titleView() const { return m_title_view; }
    void setTitleView(std::shared_ptr<View> view);
    // Shown on the next item's bar as its back button; nil: a button with this item's title.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back_item; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // A line of text above the title; the bar showing it grows by promptHeight.
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt);
    bool hidesBackButton() const { return m_hides_back_button; }
    void setHidesBackButton(bool hides, bool animated = false);
    // A left item takes the back button's place.
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return m_left_item; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return m_right_item; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);

    // The bar showing the item (set by the bar).
    NavigationBar* navigationBar() const { return m_bar; }
    void setNavigationBar(NavigationBar* bar) { m_bar = bar; }

protected:
    NavigationItem() = default;

private:
    void changed();

    std::string m_title;
    std::string m_prompt;
    std::shared_ptr<View> m_title_view;
    std::shared_ptr<BarButtonItem> m_back_item;
    std::shared_ptr<BarButtonItem> m_left_item;
    std::shared_ptr<BarButtonItem> m_right_item;
    NavigationBar* m_bar = nullptr;
    bool m_hides_back_button = false;
};

} // namespace ui
