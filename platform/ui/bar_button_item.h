// ui::BarButtonItem: a button placed on a navigation bar or a toolbar (the platform's
// UIBarButtonItem), and ui::BarItemButton, the view a bar makes to show it.
//
// For: what an item shows (a title, an image, a system item, or a custom view), its style
// (plain, bordered, done; images and pictured system items show as white glyphs), its width, whether it is enabled, and the action a tap sends.
// Not for: where the item goes (NavigationBar, Toolbar lay their items out).
// Rules: main thread only. An item is not a view: the bar that shows it makes a BarItemButton
// (or places the custom view) and the item remembers that view, weakly, as `view()`. The
// target is an identity only, never kept alive. Flexible and fixed spaces draw nothing and
// take no touches; a flexible space shares out the room the other items leave.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

enum class BarButtonItemStyle { Plain, Bordered, Done };

enum class BarButtonSystemItem {
    Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

class BarButtonItem : public ns::Object {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> createWithTitle(std::string title, BarButtonItemStyle style,
        const void* target = nullptr, Action action = {});
    static std::shared_ptr<BarButtonItem> createWithImage(std::shared_ptr<cg::Image> image, BarButtonItemStyle style,
        const void* target = nullptr, Action action = {});
    static std::shared_ptr<BarButtonItem> createWithBarButtonSystemItem(BarButtonSystemItem item,
        const void* target = nullptr, Action action = {});
    static std::shared_ptr<BarButtonItem> createWithCustomView(std::shared_ptr<View> view);
    std::string_view className() const override { return "UIBarButtonItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::shared_ptr<cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<cg::Image> image);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    // Nothing for items made from a title, an image or a custom view.
    std::optional<BarButtonSystemItem> systemItem() const { return m_system_item; }
    bool isSpace() const;
    // 0: as wide as the content needs (a fixed space of width 0 is 0 wide).
    double width() const { return m_width; }
    void setWidth(double width);
    const std::shared_ptr<View>& customView() const { return m_custom_view; }
    void setCustomView(std::shared_ptr<View> view);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    // Nil keeps the bar's tint.
    const std::optional<cg::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<cg::Color> color);

    const void* target() const { return m_target; }
    void setTarget(const void* target) { m_target = target; }
    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    // Runs the action, as a tap does; nothing while disabled.
    void sendAction();

    // The view that shows the item on its bar now (the custom view, or the button the bar
    // made); nil while the item is on no bar.
    std::shared_ptr<View> view() const { return m_view.lock(); }
    void setView(const std::shared_ptr<View>& view) { m_view = view; }
    // Called by the bar that shows the item when the item changes; not owned.
    void setChangeObserver(std::function<void()> observer) { m_on_change = std::move(observer); }

    // The title a system item shows ("Done", "Cancel", ...); empty for pictured ones.
    static std::string systemItemTitle(BarButtonSystemItem item);
    // Whether the system item shows a glyph (Add, Refresh, Stop, Action, ...), not a title or a space.
    static bool isPicturedSystemItem(BarButtonSystemItem item);

protected:
    BarButtonItem() = default;

private:
    void changed();

    std::string m_title;
    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<View> m_custom_view;
    std::weak_ptr<View> m_view;
    std::optional<BarButtonSystemItem> m_system_item;
    std::optional<cg::Color> m_tint;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    const void* m_target = nullptr;
    Action m_action;
    std::function<void()> m_on_change;
    double m_width = 0;
    long m_tag = 0;
    bool m_enabled = true;
};

// The button a bar draws for an item: bordered ones as a rounded, shaded capsule in the bar's
// tint, the back button as the same with an arrow-shaped left end, plain ones as the bare
// title, image or system glyph (white, glowing when touched).
class BarItemButton : public Control {
public:
    enum class Shape { Plain, Bordered, Done, Back };

    // `className` is the name the platform gives the button where it stands
    // ("UINavigationButton", "UIToolbarButton", "UINavigationItemButtonView").
    static std::shared_ptr<BarItemButton> create(std::string className, Shape shape);
    std::string_view className() const override { return m_class_name; }

    Shape shape() const { return m_shape; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    void setImage(std::shared_ptr<cg::Image> image);
    // A pictured system item's glyph, shown when there is no image; nothing for other items.
    void setSystemItem(std::optional<BarButtonSystemItem> item);
    void setTintColor(const cg::Color& color);
    // A shorter, smaller look for toolbars in landscape is not needed; one height serves.
    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return m_title; }

    // Makes the view for an item (its custom view when it has one) and ties the two together.
    // Navigation bars show plain items bordered (`plainAsBordered`); toolbars show them bare.
    static std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item, std::string className,
        const cg::Color& tint, bool plainAsBordered);

protected:
    BarItemButton(std::string className, Shape shape);

private:
    std::string m_class_name;
    std::string m_title;
    std::shared_ptr<cg::Image> m_image;
    std::optional<BarButtonSystemItem> m_glyph;
    // The glyph drawn at the scale it was last shown at.
    std::shared_ptr<cg::Image> m_glyph_image;
    cg::Color m_tint { 0.43, 0.52, 0.64 };
    Shape m_shape;
};

// Shared drawing of the bars.
namespace bars {
// The bar's tint by style: the default blue-grey, or black.
cg::Color defaultTint(bool black);
// A vertical gradient of the tint: lighter at the top, a highlight line above, a dark line below.
void drawBarGradient(cg::Context& context, const cg::Rect& rect, const cg::Color& tint);
cg::Color lighter(const cg::Color& color, double amount);
// Fills the image's shape (its alpha) with the colour, upright in a view's y-down space.
void drawTinted(cg::Context& context, const cg::Image& image, const cg::Rect& rect, const cg::Color& color);
cg::Color darker(const cg::Color& color, double amount);
}

} // namespace ui
