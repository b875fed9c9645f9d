#include "base/color/hex_color.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/scanner.h"
#include "platform/foundation/string.h"

namespace base {

namespace {

// One colour component: the pair read as hex from its start for as many digits as it holds.
// A pair that starts with no hex digit at all (such as "ZZ") gives 0.
float component(const ns::String& text, size_t location)
{
    unsigned value = 0;
    auto scanner = ns::Scanner::scannerWithString(text.substringWithRange({ location, 2 })->utf8());
    scanner->scanHexInt(&value);
    return static_cast<float>(value) / 255.0f;
}

} // namespace

std::optional<cg::Color> Utility::colorWithHexString(const ns::Id& value)
{
    auto string = ns::as<ns::String>(value);
    if (!string)
        return std::nullopt;
    auto text = ns::trimming(*string, *ns::CharacterSet::whitespaceAndNewlineCharacterSet())->uppercaseString();
    if (text->length() < 6)
        return std::nullopt;
    if (text->hasPrefix("0X"))
        text = text->substringFromIndex(2);
    if (text->hasPrefix("#"))
        text = text->substringFromIndex(1);
    if (text->length() != 6)
        return std::nullopt;
    return cg::Color::colorWithRed(component(*text, 0), component(*text, 2), component(*text, 4), 1.0);
}

} // namespace base
