// ui::Label: a view that shows a piece of read-only text (the platform's UILabel).
//
// For: text in a font and colour, a highlighted colour, a shadow, alignment, a number of lines
// (0: as many as the height allows), the line-break mode, shrinking one line of text to fit
// the width down to a minimum font size, and the size that fits its text.
// Not for: editing (TextField, TextView) or touches (a label takes none by default).
// Rules: main thread only. The text sits vertically centred in the bounds, as on the platform.
// Defaults as the platform's: system font 17, black text, white background, one line, tail
// truncation, left aligned, shadow offset (0, -1) when a shadow colour is set.
#pragma once

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/view.h"

#include <optional>
#include <string>

namespace ui {

class Label : public View {
public:
    static std::shared_ptr<Label> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UILabel"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    const cg::Color& textColor() const { return m_text_color; }
    void setTextColor(const cg::Color& color);
    // Used while highlighted; nil draws the text colour.
    const std::optional<cg::Color>& highlightedTextColor() const { return m_highlighted_text_color; }
    void setHighlightedTextColor(std::optional<cg::Color> color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return m_enabled; }
    // A disabled label draws its text greyed.
    void setEnabled(bool enabled);
    // Nil draws no shadow.
    const std::optional<cg::Color>& shadowColor() const { return m_shadow_color; }
    void setShadowColor(std::optional<cg::Color> color);
    cg::Size shadowOffset() const { return m_shadow_offset; }
    void setShadowOffset(cg::Size offset);
    cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    // 0 means no limit; negative counts are taken as 0.
    int numberOfLines() const { return m_number_of_lines; }
    void setNumberOfLines(int lines);
    cg::LineBreakMode lineBreakMode() const { return m_line_break_mode; }
    void setLineBreakMode(cg::LineBreakMode mode);
    // For one-line labels only, as on the platform.
    bool adjustsFontSizeToFitWidth() const { return m_adjusts_font_size; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    cg::CGFloat minimumFontSize() const { return m_minimum_font_size; }
    void setMinimumFontSize(cg::CGFloat size);

    // Where the text is drawn within `bounds` for at most `lines` lines (0: no limit).
    cg::Rect textRectForBounds(const cg::Rect& bounds, int lines) const;
    // The font the text is drawn in within this width (shrunk when adjusting).
    cg::Font fontForWidth(cg::CGFloat width) const;

    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return m_text; }

protected:
    explicit Label(const cg::Rect& frame);

private:
    void changed();

    std::string m_text;
    cg::Font m_font = cg::Font::systemFontOfSize(17);
    cg::Color m_text_color = cg::Color::blackColor();
    std::optional<cg::Color> m_highlighted_text_color;
    std::optional<cg::Color> m_shadow_color;
    cg::Size m_shadow_offset { 0, -1 };
    cg::TextAlignment m_alignment = cg::TextAlignment::Left;
    cg::LineBreakMode m_line_break_mode = cg::LineBreakMode::TailTruncation;
    int m_number_of_lines = 1;
    cg::CGFloat m_minimum_font_size = 0;
    bool m_adjusts_font_size = false;
    bool m_highlighted = false;
    bool m_enabled = true;
};

} // namespace ui
