// FontTextMeasure: the model's row heights measured with the drawing layer's own fonts, so
// that a row is as tall as the text the screen draws in it.
// For: the application's start-up, which installs it as core::TextMeasure.
// Rules: safe from any thread (the text layout is).
#pragma once

#include "core/model/text_measure.h"

namespace app {

class FontTextMeasure final : public core::TextMeasure {
public:
    core::TextSize sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, core::LineBreakMode mode) const override;
    double lineHeight(double fontSize) const override;
};

} // namespace app
