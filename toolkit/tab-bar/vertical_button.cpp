/*
 * Lays out and draws one tab button. iconRect, titleRect and badgeRect each work out a rectangle
 * from the button's bounds or the rectangle being drawn and the current images and font. drawRect
 * paints the selected picture, icon, title and badge in that order, so each later part lands on
 * top of the earlier ones.
 */
#include "toolkit/tab-bar/vertical_button.h"

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"

namespace toolkit {

namespace {

// The icon and title sit this much above the button's middle.
constexpr double iconLift = 5;
constexpr double badgeMargin = 5;

} // namespace

std::shared_ptr<VerticalButton> VerticalButton::initWithFrame(const cg::Rect& frame)
{
    // The constructor is protected, so the factory must use new; std::make_shared could not reach
    // it.
    return std::shared_ptr<VerticalButton>(new VerticalButton(frame));
}

VerticalButton::VerticalButton(const cg::Rect& frame)
    : ui::Control(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    setOpaque(false);
}

void VerticalButton::setSelected(bool selected)
{
    ui::Control::setSelected(selected);
    setNeedsDisplay();
}

cg::Rect VerticalButton::iconRect() const
{
    cg::Rect b = bounds();
    cg::Size icon = m_normal_image ? m_normal_image->size() : cg::Size { 0, 0 };
    // Example: bounds 80 by 60 and a 30 by 30 icon give x 25 and y 15 - 5 = 10. With no icon the
    // size is 0 by 0, which leaves a point 5 above the middle.
    return cg::RectMake((b.size.width - icon.width) / 2, (b.size.height - icon.height) / 2 - iconLift, icon.width, icon.height);
}

cg::Rect VerticalButton::titleRect(const cg::Rect& rect) const
{
    cg::Rect icon = iconRect();
    return cg::RectMake(0, icon.origin.y + icon.size.height, rect.size.width, m_title_font.lineHeight());
}

cg::Rect VerticalButton::badgeRect(const cg::Rect& rect) const
{
    cg::Size badge = m_badge_image ? m_badge_image->size() : cg::Size { 0, 0 };
    // Example: a 16 by 16 badge in a rectangle 80 wide sits at x 80 - 16 - 5 = 59, y 5.
    return cg::RectMake(rect.size.width - badge.width - badgeMargin, badgeMargin, badge.width, badge.height);
}

void VerticalButton::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // The selected picture is drawn first and fills the whole rectangle, so it stays behind the
    // icon, title and badge.
    if (isSelected() && m_selected_image)
        m_selected_image->drawInRect(rect);
    if (m_normal_image)
        m_normal_image->drawInRect(iconRect());
    context.setFillColor(m_title_color);
    cg::drawInRect(m_title, titleRect(rect), m_title_font, cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    if (m_badge_image)
        m_badge_image->drawInRect(badgeRect(rect));
}

} // namespace toolkit
