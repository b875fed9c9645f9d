// A set of Unicode code points, for trimming strings and for the scanner.
//
// The predefined sets follow the platform's where the C library lets us be exact:
// whitespace is Unicode Zs plus tab; whitespace-and-newline adds U+000A-U+000D, U+0085,
// U+2028 and U+2029; decimal digits are every Unicode Nd digit. Letters and upper- and
// lower-case letters come from the C library's Unicode tables (the C.UTF-8 locale), which follow
// the categories L, Lu and Ll closely but not exactly; alphanumerics are letters and digits
// (combining marks are not in them). Sets are immutable and safe to share between threads.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/string.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ns {

class CharacterSet final : public Object {
public:
    static std::shared_ptr<CharacterSet> whitespaceCharacterSet();
    static std::shared_ptr<CharacterSet> whitespaceAndNewlineCharacterSet();
    static std::shared_ptr<CharacterSet> decimalDigitCharacterSet();
    static std::shared_ptr<CharacterSet> alphanumericCharacterSet();
    static std::shared_ptr<CharacterSet> letterCharacterSet();
    static std::shared_ptr<CharacterSet> uppercaseLetterCharacterSet();
    static std::shared_ptr<CharacterSet> lowercaseLetterCharacterSet();
    // The code points of UTF-8 text.
    static std::shared_ptr<CharacterSet> characterSetWithCharactersInString(std::string_view text);
    // Code points location ..< location + length.
    static std::shared_ptr<CharacterSet> characterSetWithRange(Range range);

    std::string_view className() const override { return "NSCharacterSet"; }
    Id copy() const override { return self(); }

    std::shared_ptr<CharacterSet> invertedSet() const;
    bool characterIsMember(char32_t character) const { return m_contains(character); }

    using Predicate = std::function<bool(char32_t)>;
    struct Token {};
    CharacterSet(Token, Predicate contains) : m_contains(std::move(contains)) { }

private:
    Predicate m_contains;
};

// The text without the set's characters at either end (stringByTrimmingCharactersInSet).
std::shared_ptr<String> trimming(const String& text, const CharacterSet& set);

} // namespace ns
