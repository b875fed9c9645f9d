// How the model's row heights measure text: the size a string takes in the system font of a
// size, wrapped within a width and cut off at a height. The drawing layer installs the real
// measurer (pango with the project's CJK font) at start-up; tests install fixed metrics.
// Measuring with none installed raises NSInternalInconsistencyException: a height made up
// without a font would only hide the missing set-up.
#pragma once

#include <memory>
#include <string_view>

namespace core {

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextSize {
    double width = 0;
    double height = 0;
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;

    // The laid-out size of `text` in the system font of `fontSize`, wrapped at `width` and
    // holding no more lines than fit in `maxHeight`.
    virtual TextSize sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, LineBreakMode mode) const = 0;
    // The height of one line of the system font of `fontSize`.
    virtual double lineHeight(double fontSize) const = 0;

    // The installed measurer; nil clears it. Safe from any thread.
    static void install(std::shared_ptr<const TextMeasure> measure);
    // The installed measurer; raises when there is none.
    static std::shared_ptr<const TextMeasure> shared();
};

} // namespace core
