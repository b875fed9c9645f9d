/*
 * Answers the model's text-measuring questions by handing each one to the drawing layer, using the
 * system font at the requested size and translating the model's line-break mode into the drawing
 * layer's own.
 */
#include "app/shell/font_text_measure.h"

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"

namespace app {

namespace {

cg::LineBreakMode drawingMode(core::LineBreakMode mode)
{
    switch (mode) {
    case core::LineBreakMode::WordWrap:
        return cg::LineBreakMode::WordWrap;
    case core::LineBreakMode::CharacterWrap:
        return cg::LineBreakMode::CharacterWrap;
    case core::LineBreakMode::Clip:
        return cg::LineBreakMode::Clip;
    case core::LineBreakMode::TruncateHead:
        return cg::LineBreakMode::HeadTruncation;
    case core::LineBreakMode::TruncateTail:
        return cg::LineBreakMode::TailTruncation;
    case core::LineBreakMode::TruncateMiddle:
        return cg::LineBreakMode::MiddleTruncation;
    }
    // Reached only by a value outside the listed enumerators; such a mode is measured as word
    // wrap.
    return cg::LineBreakMode::WordWrap;
}

} // namespace

core::TextSize FontTextMeasure::sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, core::LineBreakMode mode) const
{
    // The width and maxHeight form the bounding box handed to the layout.
    cg::Size size = cg::sizeWithFont(text, cg::Font::systemFontOfSize(fontSize), cg::Size { width, maxHeight }, drawingMode(mode));
    return { size.width, size.height };
}

double FontTextMeasure::lineHeight(double fontSize) const
{
    return cg::Font::systemFontOfSize(fontSize).lineHeight();
}

} // namespace app
