// Measuring and drawing text (the platform's NSString drawing additions) with pango.
//
// Text is UTF-8 (invalid sequences show as U+FFFD). It is laid out in points, so a size measured
// here is the size drawn at any scale; glyphs are rendered at the target's pixels. Lines are one
// font line height apart, the first baseline one ascender below the top.
// Multi-line layout wraps at word boundaries (a word wider than the line breaks between
// characters) or, with CharacterWrap, between any characters. When the height allows fewer
// lines than the text needs, the last line that fits takes the rest of the text: cut where it
// ends (WordWrap, CharacterWrap), clipped at the width (Clip), or shortened with "…" at its
// head, middle or tail. At least one line is always laid out.
// Measuring is safe from any thread (each thread has its own font map); drawing goes to the
// current context (GraphicsGetCurrentContext) in its fill colour, upright in a y-down space,
// and does nothing without one.
#pragma once

#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

#include <string>
#include <string_view>
#include <vector>

namespace cg {

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, HeadTruncation, TailTruncation, MiddleTruncation };
enum class TextAlignment { Left, Center, Right };
// Where shrunk text sits against the line it was meant for.
enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

// One line, line breaks read as spaces.
Size sizeWithFont(std::string_view text, const Font& font);
// One line at most `width` wide, shortened by the mode.
Size sizeWithFont(std::string_view text, const Font& font, CGFloat width, LineBreakMode mode);
// Wrapped within the size; the width answered is that of the widest line, rounded up to a
// whole point, and the height a whole number of lines.
Size sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode = LineBreakMode::WordWrap);

// Draws and answers the size drawn.
Size drawAtPoint(std::string_view text, Point point, const Font& font);
Size drawAtPoint(std::string_view text, Point point, CGFloat width, const Font& font, LineBreakMode mode);
// Shrinks the font a point at a time, down to `minimumFontSize`, until the text fits the width
// on one line, then draws it shortened by the mode if it still does not fit. The size used goes
// to `actualFontSize` when given.
Size drawAtPoint(std::string_view text, Point point, CGFloat width, const Font& font, CGFloat minimumFontSize,
    CGFloat* actualFontSize, LineBreakMode mode, BaselineAdjustment adjustment);
Size drawInRect(std::string_view text, const Rect& rect, const Font& font,
    LineBreakMode mode = LineBreakMode::WordWrap, TextAlignment alignment = TextAlignment::Left);

// What each line of that layout shows, "…" included where text was cut out; for tests and for
// reading a screen's text back.
std::vector<std::string> linesOfText(std::string_view text, const Font& font, Size constrainedSize,
    LineBreakMode mode = LineBreakMode::WordWrap);

} // namespace cg
