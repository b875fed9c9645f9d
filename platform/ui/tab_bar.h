// ui::TabBar and ui::TabBarItem: the bar of tabs at the bottom of a tab bar controller (the
// platform's UITabBar and UITabBarItem).
//
// For: items with a title, an image, a selected image and a badge (a red oval with white text
// at the icon's top right), the selected item in the tint, a delegate told of taps, a
// background image, and one hook a library may install for every tab bar: what the bar does
// when it is drawn (it takes the place of the default drawing).
// Not for: switching screens (TabBarController).
// Rules: main thread only. Each item shows as a "UITabBarButton" subview; the buttons share
// the width equally. Tapping a button tells `on_select`; the bar does not select by itself
// when `on_select` is set (its owner decides), and selects the item when nobody listens.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TabBar;

class TabBarItem : public ns::Object {
public:
    static std::shared_ptr<TabBarItem> create(std::string title = {}, std::shared_ptr<cg::Image> image = nullptr, long tag = 0);
    std::string_view className() const override { return "UITabBarItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::shared_ptr<cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<cg::Image> image);
    // Shown while selected instead of the image tinted; nil tints the image.
    const std::shared_ptr<cg::Image>& selectedImage() const { return m_selected_image; }
    void setSelectedImage(std::shared_ptr<cg::Image> image);
    // Nothing: no badge.
    const std::optional<std::string>& badgeValue() const { return m_badge; }
    void setBadgeValue(std::optional<std::string> badge);
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The bar showing the item (set by the bar).
    TabBar* tabBar() const { return m_bar; }
    void setTabBar(TabBar* bar) { m_bar = bar; }

protected:
    TabBarItem() = default;

private:
    void changed();

    std::string m_title;
    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<cg::Image> m_selected_image;
    std::optional<std::string> m_badge;
    TabBar* m_bar = nullptr;
    long m_tag = 0;
    bool m_enabled = true;
};

class TabBar : public View {
public:
    static constexpr double height = 49;

    static std::shared_ptr<TabBar> create(const cg::Rect& frame = cg::RectMake(0, 0, 320, height));
    ~TabBar() override;
    std::string_view className() const override { return "UITabBar"; }

    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    std::shared_ptr<TabBarItem> selectedItem() const { return m_selected.lock(); }
    // An item not on the bar (or nil) selects none.
    void setSelectedItem(const std::shared_ptr<TabBarItem>& item);

    // The selected item's colour; nil: the default bright blue.
    const std::optional<cg::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<cg::Color> color);
    cg::Color selectedTint() const;
    // Drawn stretched over the bar instead of the default dark gradient.
    const std::shared_ptr<cg::Image>& backgroundImage() const { return m_background_image; }
    void setBackgroundImage(std::shared_ptr<cg::Image> image);

    // A button was tapped (its item enabled).
    std::function<void(TabBar&, const std::shared_ptr<TabBarItem>&)> on_select;
    // What a tap on the button of `item` does: tells on_select, or selects when nobody listens.
    void itemTapped(const std::shared_ptr<TabBarItem>& item);
    // The button showing the item; nil when it is not on the bar (or the button was removed).
    std::shared_ptr<Control> buttonForItem(const TabBarItem& item) const;

    // The hook for every tab bar: called where the bar would draw itself, with the rectangle
    // asked for; it replaces the default drawing. The context is nil when a library runs its
    // hook by itself outside drawing. An empty function restores the default.
    using DrawHook = std::function<void(TabBar& bar, cg::Context* context, const cg::Rect& rect)>;
    static void setDrawHook(DrawHook hook);
    static void drawDefault(TabBar& bar, cg::Context& context, const cg::Rect& rect);

    // Called by TabBarItem when one of its values changes.
    void itemChanged(TabBarItem& item);

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    cg::Size sizeThatFits(cg::Size size) const override { return { size.width, height }; }

protected:
    explicit TabBar(const cg::Rect& frame);

private:
    class Button;
    void rebuild();

    std::vector<std::shared_ptr<TabBarItem>> m_items;
    std::vector<std::weak_ptr<Button>> m_buttons;
    std::weak_ptr<TabBarItem> m_selected;
    std::optional<cg::Color> m_tint;
    std::shared_ptr<cg::Image> m_background_image;
};

} // namespace ui
