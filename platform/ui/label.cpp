/*
 * Draws read-only text, vertically centred in the bounds, in a font that can shrink to fit one
 * line. Each setter stores its value and calls changed, which only marks the label for redisplay.
 * textRectForBounds and sizeThatFits measure with cg::sizeWithFont. drawRect draws an optional
 * shadow copy first and then the text in the current colour.
 */
#include "platform/ui/label.h"

#include "platform/graphics/context.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Heights past this are not laid out: pango would measure every line of a huge text for
// nothing that fits on a screen.
constexpr cg::CGFloat maximumLayoutHeight = 100000;

} // namespace

std::shared_ptr<Label> Label::create(const cg::Rect& frame)
{
    return std::shared_ptr<Label>(new Label(frame));
}

Label::Label(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
    setUserInteractionEnabled(false);
}

// Only the drawing is invalidated; no size or layout is recomputed here.
void Label::changed()
{
    setNeedsDisplay();
}

void Label::setText(std::string text) { m_text = std::move(text); changed(); }
void Label::setFont(const cg::Font& font) { m_font = font; changed(); }
void Label::setTextColor(const cg::Color& color) { m_text_color = color; changed(); }
void Label::setHighlightedTextColor(std::optional<cg::Color> color) { m_highlighted_text_color = color; changed(); }
void Label::setHighlighted(bool highlighted) { m_highlighted = highlighted; changed(); }
void Label::setEnabled(bool enabled) { m_enabled = enabled; changed(); }
void Label::setShadowColor(std::optional<cg::Color> color) { m_shadow_color = color; changed(); }
void Label::setShadowOffset(cg::Size offset) { m_shadow_offset = offset; changed(); }
void Label::setTextAlignment(cg::TextAlignment alignment) { m_alignment = alignment; changed(); }
// A negative count is stored as 0, which means no line limit.
void Label::setNumberOfLines(int lines) { m_number_of_lines = std::max(lines, 0); changed(); }
void Label::setLineBreakMode(cg::LineBreakMode mode) { m_line_break_mode = mode; changed(); }
void Label::setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjusts_font_size = adjusts; changed(); }

void Label::setMinimumFontSize(cg::CGFloat size)
{
    // NaN or infinite sizes, and negative ones, become 0.
    m_minimum_font_size = std::isfinite(size) ? std::max<cg::CGFloat>(size, 0) : 0;
    changed();
}

// Shrinks only for a single-line, adjusting, non-empty label. For example, 17-point text that is
// too wide with a minimum of 14 tries 16, then 15, then 14, and stops at 14 even if the text still
// does not fit. A minimum of 0 still stops at 1 point.
cg::Font Label::fontForWidth(cg::CGFloat width) const
{
    if (!m_adjusts_font_size || m_number_of_lines != 1 || m_text.empty())
        return m_font;
    // A point at a time, as the platform shrinks, never below the minimum or 1 point.
    cg::Font font = m_font;
    cg::CGFloat floor = std::max<cg::CGFloat>(m_minimum_font_size, 1);
    while (font.pointSize() > floor && cg::sizeWithFont(m_text, font).width > width)
        font = font.fontWithSize(std::max(font.pointSize() - 1, floor));
    return font;
}

cg::Rect Label::textRectForBounds(const cg::Rect& bounds, int lines) const
{
    // Empty text or empty bounds give a zero-size rect at the bounds' origin, and drawRect then
    // draws nothing.
    if (m_text.empty() || bounds.size.width <= 0 || bounds.size.height <= 0)
        return { bounds.origin, { 0, 0 } };
    cg::Font font = fontForWidth(bounds.size.width);
    // The height is limited by the bounds, by maximumLayoutHeight and, when `lines` > 0, by that
    // many lines of the chosen font.
    cg::CGFloat height = std::min(bounds.size.height, maximumLayoutHeight);
    if (lines > 0)
        height = std::min(height, lines * font.lineHeight());
    // At least one line shows even when the bounds are shorter.
    height = std::max(height, font.lineHeight());
    // A single line is measured against the width alone; more lines are measured in a width ×
    // height box.
    cg::Size size = lines == 1 ? cg::sizeWithFont(m_text, font, bounds.size.width, m_line_break_mode)
                               : cg::sizeWithFont(m_text, font, cg::Size { bounds.size.width, height }, m_line_break_mode);
    size.width = std::min(size.width, bounds.size.width);
    // The vertical offset is floored and goes negative when one line is taller than the bounds, so
    // the text overflows equally above and below.
    return { { bounds.origin.x, bounds.origin.y + std::floor((bounds.size.height - size.height) / 2) }, size };
}

// A one-line label ignores `size` and measures in m_font, not in any shrunk font. Multi-line
// labels use `size.width` only when it is positive and finite. Both round up to whole points.
cg::Size Label::sizeThatFits(cg::Size size) const
{
    if (m_text.empty())
        return { 0, 0 };
    if (m_number_of_lines == 1) {
        cg::Size one = cg::sizeWithFont(m_text, m_font);
        return { std::ceil(one.width), std::ceil(one.height) };
    }
    cg::CGFloat width = size.width > 0 && std::isfinite(size.width) ? size.width : maximumLayoutHeight;
    cg::CGFloat height = maximumLayoutHeight;
    if (m_number_of_lines > 0)
        height = m_number_of_lines * m_font.lineHeight();
    cg::Size fit = cg::sizeWithFont(m_text, m_font, cg::Size { width, height }, m_line_break_mode);
    return { std::ceil(fit.width), std::ceil(fit.height) };
}

void Label::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect textRect = textRectForBounds(bounds(), m_number_of_lines);
    if (textRect.size.width <= 0)
        return;
    // The text rect spans the whole width so that alignment places each line.
    textRect.origin.x = bounds().origin.x;
    textRect.size.width = bounds().size.width;
    cg::Font font = fontForWidth(bounds().size.width);
    cg::Color color = m_highlighted && m_highlighted_text_color ? *m_highlighted_text_color : m_text_color;
    // Disabled text is grey 0.56 but keeps its colour's alpha.
    if (!m_enabled)
        color = cg::Color::colorWithWhite(0.56, color.alpha);
    auto draw = [&](const cg::Rect& rect) {
        // Single lines are placed by hand: centring floors half the spare width, and right
        // alignment takes all of it.
        if (m_number_of_lines == 1) {
            cg::Size size = cg::sizeWithFont(m_text, font, rect.size.width, m_line_break_mode);
            cg::CGFloat x = rect.origin.x;
            if (m_alignment == cg::TextAlignment::Center)
                x += std::floor((rect.size.width - size.width) / 2);
            else if (m_alignment == cg::TextAlignment::Right)
                x += rect.size.width - size.width;
            cg::drawAtPoint(m_text, { x, rect.origin.y }, rect.size.width, font, m_line_break_mode);
        } else {
            cg::drawInRect(m_text, rect, font, m_line_break_mode, m_alignment);
        }
    };
    // The shadow is drawn before the text, so the text lies on top of it.
    if (m_shadow_color) {
        context.setFillColor(*m_shadow_color);
        draw(cg::RectOffset(textRect, m_shadow_offset.width, m_shadow_offset.height));
    }
    context.setFillColor(color);
    draw(textRect);
}

} // namespace ui
