// VerticalButton: one custom tab of the application's tab bar — a background picture while
// selected, an icon over a title, and an optional badge picture at the top right.
//
// For: RotableTabBarController, which places four of them over its bar.
// Not for: buttons outside the tab bar (ui::Button).
// Rules: main thread only. Setting a property does not redraw by itself; selecting does, and
// the controller redraws after changing the badge. The title is drawn in titleColor whether or
// not the button is selected.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

#include <memory>
#include <string>

namespace toolkit {

class VerticalButton : public ui::Control {
public:
    // Transparent, white selected title colour, system font 12.
    static std::shared_ptr<VerticalButton> initWithFrame(const cg::Rect& frame);
    std::string_view className() const override { return "VerticalButton"; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void setSelected(bool selected) override;
    // Where drawRect puts the parts when asked to draw `rect`: the icon centred and lifted
    // 5 points, the title's line just under it, the badge 5 points in from the top right.
    cg::Rect iconRect() const;
    cg::Rect titleRect(const cg::Rect& rect) const;
    cg::Rect badgeRect(const cg::Rect& rect) const;

    // The icon.
    const std::shared_ptr<cg::Image>& normalImage() const { return m_normal_image; }
    void setNormalImage(std::shared_ptr<cg::Image> image) { m_normal_image = std::move(image); }
    // Drawn over the whole button while selected.
    const std::shared_ptr<cg::Image>& selectedImage() const { return m_selected_image; }
    void setSelectedImage(std::shared_ptr<cg::Image> image) { m_selected_image = std::move(image); }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const cg::Color& titleColor() const { return m_title_color; }
    void setTitleColor(const cg::Color& color) { m_title_color = color; }
    const cg::Color& selectTitleColor() const { return m_select_title_color; }
    void setSelectTitleColor(const cg::Color& color) { m_select_title_color = color; }
    const cg::Font& titleFont() const { return m_title_font; }
    void setTitleFont(const cg::Font& font) { m_title_font = font; }
    // Nil: no badge.
    const std::shared_ptr<cg::Image>& badgeImage() const { return m_badge_image; }
    void setBadgeImage(std::shared_ptr<cg::Image> image) { m_badge_image = std::move(image); }

protected:
    explicit VerticalButton(const cg::Rect& frame);

private:
    std::shared_ptr<cg::Image> m_normal_image;
    std::shared_ptr<cg::Image> m_selected_image;
    std::string m_title;
    cg::Color m_title_color = cg::Color::blackColor();
    cg::Color m_select_title_color = cg::Color::whiteColor();
    cg::Font m_title_font = cg::Font::systemFontOfSize(12);
    std::shared_ptr<cg::Image> m_badge_image;
};

} // namespace toolkit
