// A font (the platform's UIFont): a face and a size in points, with the metrics that layout
// code asks for. A plain value.
//
// Every face is drawn with the CJK sans face the machine has (Noto Sans CJK SC), regular or
// bold, so Chinese and Latin text share one look. The platform's names map onto it:
// the system fonts answer "Helvetica" and "Helvetica-Bold"; `fontWithName` knows the families
// the screens name (Helvetica, Helvetica Neue, Arial, Heiti) and answers nil for others.
// Metrics are in points and do not depend on the scale text is later drawn at. Safe to use from
// any thread.
#pragma once

#include "platform/graphics/geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace cg {

class Font {
public:
    // Sizes that are not positive or not finite become the platform's default of 12 points;
    // sizes are limited to 1000 points.
    static Font systemFontOfSize(CGFloat size);
    static Font boldSystemFontOfSize(CGFloat size);
    static std::optional<Font> fontWithName(std::string_view name, CGFloat size);
    static CGFloat systemFontSize() { return 12; }

    Font fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return m_name; }
    std::string familyName() const;
    CGFloat pointSize() const { return m_size; }
    bool isBold() const { return m_bold; }

    // Above the baseline, positive.
    CGFloat ascender() const;
    // Below the baseline, negative.
    CGFloat descender() const;
    // From one baseline to the next.
    CGFloat lineHeight() const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, CGFloat size, bool bold);

    std::string m_name;
    CGFloat m_size;
    bool m_bold;
};

} // namespace cg
