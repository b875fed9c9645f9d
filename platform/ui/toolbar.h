// ui::Toolbar: a bar of button items, usually at the bottom of a navigation controller's
// screens (the platform's UIToolbar).
//
// For: placing bar button items in a row, spaces included, over a gradient in the bar's tint.
// Not for: what the items do (their actions) or which items show (the navigation controller
// shows its top controller's toolbarItems).
// Rules: main thread only. Items are laid out left to right, 6 points from each side and
// 10 apart; flexible spaces share the width left over equally, fixed spaces take their width.
// Plain items show bare (white glyphs), bordered and done ones as capsules in the tint.
#pragma once

#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_bar.h"

#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Toolbar : public View {
public:
    static constexpr double height = 44;

    static std::shared_ptr<Toolbar> create(const cg::Rect& frame = cg::RectMake(0, 0, 320, height));
    std::string_view className() const override { return "UIToolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    BarStyle barStyle() const { return m_bar_style; }
    void setBarStyle(BarStyle style);
    const std::optional<cg::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<cg::Color> color);
    cg::Color effectiveTint() const;

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    cg::Size sizeThatFits(cg::Size size) const override { return { size.width, height }; }

protected:
    explicit Toolbar(const cg::Rect& frame);

private:
    void rebuild();

    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    std::vector<std::shared_ptr<View>> m_item_views;
    std::optional<cg::Color> m_tint;
    BarStyle m_bar_style = BarStyle::Default;
};

} // namespace ui
