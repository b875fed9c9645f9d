/*
 * Lays out UTF-8 text with Pango for measuring and drawing. Every public call goes through
 * layoutText, which repairs the UTF-8, builds a layout at the given width and keeps at most the
 * lines the height allows. For truncating and clipping modes it replaces the last kept line with a
 * one-line layout of all the remaining text. Each Line holds a shared owner of the layout its line
 * pointer belongs to, so lines stay valid after layoutText returns; drawLayout then places them
 * one line height apart on the current context, and linesOfText reads back what each one shows.
 */
#include "platform/graphics/text.h"

#include "platform/graphics/context_internal.h"
#include "platform/graphics/pango_bridge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cg {

namespace {

// Passed as the width for one-line calls; layoutText sets no Pango width for it, so nothing wraps.
constexpr CGFloat unlimited = std::numeric_limits<CGFloat>::infinity();

// Keeps the layout and the exact bytes handed to Pango together, because Pango's item offsets are
// byte offsets into this string and linesOfText copies text from it.
struct LayoutHandle {
    PangoLayout* layout;
    std::string text; // what the layout's byte indices point into
    explicit LayoutHandle(PangoLayout* l) : layout(l) { }
    ~LayoutHandle() { g_object_unref(layout); }
    LayoutHandle(const LayoutHandle&) = delete;
    LayoutHandle& operator=(const LayoutHandle&) = delete;
};

// Replaces invalid UTF-8 sequences so Pango only ever receives valid text; the GLib result is
// copied and then freed.
std::string validUtf8(std::string_view text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// Turns every newline and carriage return into a space, byte for byte, so a one-line call cannot
// start a new paragraph and byte offsets keep their meaning.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

std::shared_ptr<LayoutHandle> makeLayout(const std::string& text, const Font& font)
{
    // Each layout comes from the calling thread's Pango context.
    auto handle = std::make_shared<LayoutHandle>(pango_layout_new(threadPangoContext()));
    FontDescription description(font);
    pango_layout_set_font_description(handle->layout, description.description);
    handle->text = text;
    pango_layout_set_text(handle->layout, text.data(), static_cast<int>(text.size()));
    // A word broken between characters shows no hyphen, as on the platform.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(handle->layout, attributes);
    pango_attr_list_unref(attributes);
    return handle;
}

int pangoUnits(CGFloat points)
{
    // Converts points to Pango units, so 100 points becomes 102400. Negative values become zero,
    // and very large values, infinity included, are capped at half of INT_MAX.
    return static_cast<int>(std::clamp(points * PANGO_SCALE, 0.0, double(std::numeric_limits<int>::max() / 2)));
}

// One laid-out line: the layout that owns it, where its text starts, and how wide it shows.
struct Line {
    std::shared_ptr<LayoutHandle> owner;
    PangoLayoutLine* line;
    CGFloat offset; // from the pen position to the line's logical left edge
    CGFloat width;  // trailing white space left out
    bool clipped;
};

struct TextLayout {
    std::vector<Line> lines;
    Size size;
};

Line describeLine(std::shared_ptr<LayoutHandle> owner, PangoLayoutLine* line, const std::string& text)
{
    PangoRectangle logical;
    // The width comes from the logical extents, unless the line ends in spaces, tabs or line
    // breaks. In that case it runs from the logical left edge to the x position of the first
    // trailing white-space byte, so "ab  " measures as "ab" and centred or right-aligned text
    // ignores the trailing blanks.
    pango_layout_line_get_extents(line, nullptr, &logical);
    int start = line->start_index, end = line->start_index + line->length;
    int trimmed = end;
    while (trimmed > start && (text[trimmed - 1] == ' ' || text[trimmed - 1] == '\t' || text[trimmed - 1] == '\n' || text[trimmed - 1] == '\r'))
        --trimmed;
    CGFloat width = logical.width / CGFloat(PANGO_SCALE);
    if (trimmed < end) {
        int x = 0;
        pango_layout_line_index_to_x(line, trimmed, FALSE, &x);
        width = (x - logical.x) / CGFloat(PANGO_SCALE);
    }
    // The width is clamped at zero, and clipped starts false; only lastLine sets it.
    return { std::move(owner), line, logical.x / CGFloat(PANGO_SCALE), std::max(CGFloat(0), width), false };
}

// The last line when the text runs past the lines allowed: the rest of the text on one line.
Line lastLine(const std::string& rest, const Font& font, CGFloat width, LineBreakMode mode)
{
    std::string text = oneLine(rest);
    auto layout = makeLayout(text, font);
    PangoEllipsizeMode ellipsize = mode == LineBreakMode::HeadTruncation ? PANGO_ELLIPSIZE_START
        : mode == LineBreakMode::MiddleTruncation                      ? PANGO_ELLIPSIZE_MIDDLE
        : mode == LineBreakMode::TailTruncation                        ? PANGO_ELLIPSIZE_END
                                                                       : PANGO_ELLIPSIZE_NONE;
    // Ellipsizing needs a finite Pango width; with unlimited width, or in Clip and the wrap modes,
    // the line keeps its natural width.
    if (ellipsize != PANGO_ELLIPSIZE_NONE && std::isfinite(width)) {
        pango_layout_set_width(layout->layout, pangoUnits(width));
        pango_layout_set_ellipsize(layout->layout, ellipsize);
    }
    pango_layout_set_single_paragraph_mode(layout->layout, TRUE);
    Line line = describeLine(layout, pango_layout_get_line_readonly(layout->layout, 0), text);
    // Clip keeps the full glyph run but reports the allowed width and marks the line, so
    // drawLayout clips to that width and the measured size never exceeds it.
    if (mode == LineBreakMode::Clip && line.width > width) {
        line.width = width;
        line.clipped = true;
    }
    return line;
}

// `maximumLines` 0 allows any number.
TextLayout layoutText(std::string_view input, const Font& font, CGFloat width, int maximumLines, LineBreakMode mode)
{
    std::string text = validUtf8(input);
    // Negative and NaN widths become zero; infinity passes through and means no wrapping.
    if (!(width >= 0))
        width = 0;
    auto layout = makeLayout(text, font);
    if (std::isfinite(width)) {
        pango_layout_set_width(layout->layout, pangoUnits(width));
        // WORD_CHAR breaks inside a word only when that word alone is wider than the line.
        pango_layout_set_wrap(layout->layout, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    TextLayout result;
    int count = pango_layout_get_line_count(layout->layout);
    // For example, text needing 5 lines with maximumLines 2 keeps 2 and sets overflow.
    int kept = maximumLines > 0 ? std::min(count, maximumLines) : count;
    bool overflow = kept < count;
    for (int i = 0; i < kept; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout->layout, i);
        // Only truncating and clipping modes pull the remaining text into the last kept line,
        // starting at that line's byte offset. WordWrap and CharacterWrap simply drop the lines
        // after it.
        bool restGoesHere = overflow && i == kept - 1 && mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharacterWrap;
        if (restGoesHere)
            result.lines.push_back(lastLine(text.substr(static_cast<size_t>(line->start_index)), font, width, mode));
        else
            result.lines.push_back(describeLine(layout, line, text));
    }
    CGFloat widest = 0;
    for (const Line& line : result.lines)
        widest = std::max(widest, line.width);
    // The width rounds up to whole points after subtracting 1e-4, so a float result such as
    // 40.00002 stays 40 rather than 41. The height is a whole number of line heights.
    result.size = { std::ceil(widest - 1e-4), result.lines.size() * font.lineHeight() };
    return result;
}

int linesThatFit(CGFloat height, const Font& font)
{
    // Heights of 1e9 or more, infinity and NaN return 0, which layoutText reads as no line limit.
    if (!(height < 1e9))
        return 0;
    // The epsilon keeps an exact multiple from losing a line: 34 at a line height of 17 gives 2. A
    // height of 10 gives 0, which is raised to 1 so at least one line always shows.
    int lines = static_cast<int>(std::floor(height / font.lineHeight() + 1e-6));
    return std::max(1, lines);
}

void drawLayout(const TextLayout& layout, Point origin, CGFloat width, const Font& font, TextAlignment alignment)
{
    Context* context = GraphicsGetCurrentContext();
    // Nothing is drawn without a current context that can draw, or at a non-finite origin.
    if (!context || !ContextAccess::canDraw(*context) || !std::isfinite(origin.x) || !std::isfinite(origin.y))
        return;
    CGFloat lineHeight = font.lineHeight(), ascender = font.ascender();
    ContextAccess::perform(*context, [&](cairo_t* cr) {
        ContextAccess::setFillSource(*context, cr);
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const Line& line = layout.lines[i];
            CGFloat x = origin.x;
            // Alignment needs a finite width; with unlimited width every line starts at origin.x.
            if (std::isfinite(width) && alignment == TextAlignment::Center)
                x += (width - line.width) / 2;
            else if (std::isfinite(width) && alignment == TextAlignment::Right)
                x += width - line.width;
            CGFloat top = origin.y + i * lineHeight;
            // The save and restore keep each clipped line's clip from affecting the lines after
            // it.
            cairo_save(cr);
            if (line.clipped) {
                cairo_rectangle(cr, x, top, line.width, lineHeight);
                cairo_clip(cr);
            }
            // Puts the pen on the baseline, one ascender below the line's top, and shifts it back
            // by the logical left offset so the line's left edge lands on x.
            cairo_move_to(cr, x - line.offset, top + ascender);
            pango_cairo_show_layout_line(cr, line.line);
            cairo_restore(cr);
        }
    });
}

} // namespace

Size sizeWithFont(std::string_view text, const Font& font)
{
    // One line at unlimited width, so the size is the natural width of the whole text.
    return layoutText(oneLine(std::string(text)), font, unlimited, 1, LineBreakMode::Clip).size;
}

Size sizeWithFont(std::string_view text, const Font& font, CGFloat width, LineBreakMode mode)
{
    return layoutText(oneLine(std::string(text)), font, width, 1, mode).size;
}

Size sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode)
{
    // Wraps to the width; the height decides how many lines are kept, and a huge height keeps them
    // all.
    return layoutText(text, font, constrainedSize.width, linesThatFit(constrainedSize.height, font), mode).size;
}

Size drawAtPoint(std::string_view text, Point point, const Font& font)
{
    TextLayout layout = layoutText(oneLine(std::string(text)), font, unlimited, 1, LineBreakMode::Clip);
    drawLayout(layout, point, unlimited, font, TextAlignment::Left);
    return layout.size;
}

Size drawAtPoint(std::string_view text, Point point, CGFloat width, const Font& font, LineBreakMode mode)
{
    TextLayout layout = layoutText(oneLine(std::string(text)), font, width, 1, mode);
    drawLayout(layout, point, width, font, TextAlignment::Left);
    return layout.size;
}

Size drawAtPoint(std::string_view text, Point point, CGFloat width, const Font& font, CGFloat minimumFontSize,
    CGFloat* actualFontSize, LineBreakMode mode, BaselineAdjustment adjustment)
{
    std::string line = oneLine(std::string(text));
    Font fitted = font;
    // Shrinks only when the minimum is finite and the width is not negative, and never below 1
    // point. For example, a 17-point font with minimum 12 tries 16, 15 and so on, stopping at the
    // first size that fits or at 12.
    if (std::isfinite(minimumFontSize) && width >= 0) {
        CGFloat minimum = std::max(CGFloat(1), minimumFontSize);
        while (fitted.pointSize() - 1 >= minimum && sizeWithFont(line, fitted).width > width)
            fitted = fitted.fontWithSize(fitted.pointSize() - 1);
    }
    if (actualFontSize)
        *actualFontSize = fitted.pointSize();
    // Moves the smaller text so its baseline (AlignBaselines) or line centre (AlignCenters) sits
    // where the original font would have put it; None keeps the same top.
    Point at = point;
    if (adjustment == BaselineAdjustment::AlignBaselines)
        at.y += font.ascender() - fitted.ascender();
    else if (adjustment == BaselineAdjustment::AlignCenters)
        at.y += (font.lineHeight() - fitted.lineHeight()) / 2;
    TextLayout layout = layoutText(line, fitted, width, 1, mode);
    drawLayout(layout, at, width, fitted, TextAlignment::Left);
    return layout.size;
}

std::vector<std::string> linesOfText(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode)
{
    TextLayout layout = layoutText(text, font, constrainedSize.width, linesThatFit(constrainedSize.height, font), mode);
    std::vector<std::string> lines;
    for (const Line& line : layout.lines) {
        std::string shown;
        // Rebuilds each line from its glyph runs: an ellipsis run becomes "…", and any other run
        // copies its bytes from the owning layout's text. For a truncated last line, that text is
        // the one-line copy with line breaks as spaces.
        for (GSList* run = line.line->runs; run; run = run->next) {
            const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
            if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
                shown += "…";
            else
                shown += line.owner->text.substr(static_cast<size_t>(item->offset), static_cast<size_t>(item->length));
        }
        lines.push_back(std::move(shown));
    }
    return lines;
}

Size drawInRect(std::string_view text, const Rect& rect, const Font& font, LineBreakMode mode, TextAlignment alignment)
{
    // Standardized so a rectangle with negative width or height gives positive sizes before
    // layout.
    Rect r = RectStandardize(rect);
    TextLayout layout = layoutText(text, font, r.size.width, linesThatFit(r.size.height, font), mode);
    drawLayout(layout, r.origin, r.size.width, font, alignment);
    return layout.size;
}

} // namespace cg
