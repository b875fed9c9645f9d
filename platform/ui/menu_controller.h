// ui::MenuController: the edit menu, a dark rounded bubble of commands over or under what the
// user pressed (the platform's UIMenuController and UIMenuItem).
//
// For: the one shared menu: its items (the standard "复制" first, then the custom items), where
// it points (a target rect in a view), showing and hiding it with the platform's will/did
// show/hide notifications, and sending the chosen item's action along the responder chain.
// Not for: deciding when to show it (the screen does, on a long press) or what copying puts on
// the pasteboard (the responder that performs "copy:" does).
// Rules:
//  - Main thread only. An item shows only while some responder from the first responder along
//    the chain can perform its action (Responder::canPerformAction); with a first responder
//    that takes none of the items, or none at all, setMenuVisible(true) shows nothing.
//  - The standard item is titled in the device language ("复制" for Chinese, "Copy" otherwise)
//    and sends "copy:".
//  - The target rect is read when the menu shows (and on update): it is kept in its view's
//    space, so a view that moved in between is followed. The bubble lies above the target with
//    its arrow pointing down at it when there is room under the status bar, otherwise below
//    it pointing up, unless an arrow direction is set; it stays within the screen.
//  - The menu lies in its own window above screens, the status bar and the keyboard, below
//    alerts. While it shows, that window takes every touch: tapping an item hides the menu and
//    then sends the item's action to the first responder along the chain that can perform it;
//    tapping anywhere else only hides it.
//  - "Will" notifications are posted at once; "did" ones at once when not animated, else when
//    the 0.15 s fade ends on the clock. A hide that a newer show overtakes posts its did-hide
//    and leaves the new menu alone.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class View;
class Window;

inline constexpr std::string_view MenuControllerWillShowMenuNotification = "UIMenuControllerWillShowMenuNotification";
inline constexpr std::string_view MenuControllerDidShowMenuNotification = "UIMenuControllerDidShowMenuNotification";
inline constexpr std::string_view MenuControllerWillHideMenuNotification = "UIMenuControllerWillHideMenuNotification";
inline constexpr std::string_view MenuControllerDidHideMenuNotification = "UIMenuControllerDidHideMenuNotification";

// The action the standard copy item sends.
inline constexpr std::string_view CopyAction = "copy:";

enum class MenuControllerArrowDirection { Default, Up, Down };

class MenuItem final : public ns::Object {
public:
    static std::shared_ptr<MenuItem> create(std::string title, std::string action);
    std::string_view className() const override { return "UIMenuItem"; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }

    struct Token { };
    MenuItem(Token, std::string title, std::string action) : m_title(std::move(title)), m_action(std::move(action)) { }

private:
    std::string m_title;
    std::string m_action;
};

class MenuController final : public ns::Object {
public:
    static MenuController& sharedMenuController();
    std::string_view className() const override { return "UIMenuController"; }

    static constexpr double fadeDuration = 0.15;

    bool isMenuVisible() const;
    void setMenuVisible(bool visible, bool animated = false);
    // The rect, in the view's bounds space, the arrow points at.
    void setTargetRect(const cg::Rect& rect, const std::shared_ptr<View>& view);
    const std::vector<std::shared_ptr<MenuItem>>& menuItems() const { return m_items; }
    void setMenuItems(std::vector<std::shared_ptr<MenuItem>> items) { m_items = std::move(items); }
    MenuControllerArrowDirection arrowDirection() const { return m_arrow_direction; }
    void setArrowDirection(MenuControllerArrowDirection direction) { m_arrow_direction = direction; }
    // Lays a shown menu out again: its items as the chain now answers, its place as the target
    // now lies. Hides it when no item is left.
    void update();
    // The bubble with its arrow, in screen points, while the menu shows; the zero rect otherwise.
    cg::Rect menuFrame() const;
    // The titles the menu shows now, left to right.
    std::vector<std::string> visibleItemTitles() const;

    // For tests: no items, no target, default arrow, the menu taken away without notifications.
    void reset();

    MenuController(const MenuController&) = delete;
    MenuController& operator=(const MenuController&) = delete;

private:
    MenuController() = default;
    struct Entry {
        std::string title;
        std::string action;
    };
    std::vector<Entry> availableEntries() const;
    bool layOut();
    void choose(const Entry& entry);

    std::vector<std::shared_ptr<MenuItem>> m_items;
    cg::Rect m_target_rect = cg::RectZero;
    std::weak_ptr<View> m_target_view;
    MenuControllerArrowDirection m_arrow_direction = MenuControllerArrowDirection::Default;
    std::shared_ptr<Window> m_window;
    unsigned long m_generation = 0;
};

} // namespace ui
