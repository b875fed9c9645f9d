// Reads numbers and words from text, left to right, as the platform's scanner does.
//
// Every scan first passes over `charactersToBeSkipped` (white space and newlines unless set
// otherwise; nil skips nothing), then reads. A scan answers whether it read anything; only then
// does it write its out value and move `scanLocation` (counted in UTF-16 units), so a failed scan
// leaves the scanner where it was. Numbers are read in ASCII digits with '.' as the decimal point;
// integers that overflow clamp to their type's limit and still consume every digit.
// Matching is case-insensitive unless `setCaseSensitive(true)`.
// Not for: locale-aware numbers, or sharing one scanner between threads.
#pragma once

#include "platform/foundation/character_set.h"
#include "platform/foundation/object.h"
#include "platform/foundation/string.h"

#include <memory>
#include <string>
#include <string_view>

namespace ns {

class Scanner final : public Object {
public:
    static std::shared_ptr<Scanner> scannerWithString(std::string_view text);

    std::string_view className() const override { return "NSScanner"; }

    const std::shared_ptr<String>& string() const { return m_string; }
    size_t scanLocation() const { return m_location; }
    void setScanLocation(size_t location); // NSRangeException beyond the end
    // True when nothing but skipped characters remains.
    bool isAtEnd() const;
    const std::shared_ptr<CharacterSet>& charactersToBeSkipped() const { return m_skipped; }
    void setCharactersToBeSkipped(std::shared_ptr<CharacterSet> set) { m_skipped = std::move(set); }
    bool caseSensitive() const { return m_case_sensitive; }
    void setCaseSensitive(bool caseSensitive) { m_case_sensitive = caseSensitive; }

    // Optional '+' or '-', then decimal digits.
    bool scanInt(int* value = nullptr);
    bool scanInteger(long* value = nullptr);
    bool scanLongLong(long long* value = nullptr);
    // Optional "0x" or "0X", then hex digits; overflow gives the type's maximum.
    bool scanHexInt(unsigned* value = nullptr);
    bool scanHexLongLong(unsigned long long* value = nullptr);
    // Optional sign, digits with an optional '.', optional exponent ("1.5e-3", ".5", "2.").
    bool scanDouble(double* value = nullptr);
    bool scanFloat(float* value = nullptr);

    // The text read goes to `into` as UTF-8.
    bool scanString(std::string_view text, std::string* into = nullptr);
    bool scanCharactersFromSet(const CharacterSet& set, std::string* into = nullptr);
    // Reads up to `text` or the end; fails when that reads nothing.
    bool scanUpToString(std::string_view text, std::string* into = nullptr);
    bool scanUpToCharactersFromSet(const CharacterSet& set, std::string* into = nullptr);

    struct Token {};
    Scanner(Token, std::shared_ptr<String> string);

private:
    // The code point at `position` (a lone surrogate stands for itself) and its length in units.
    char32_t characterAt(size_t position, size_t& length) const;
    // Where reading starts: past the skipped characters from the current location.
    size_t afterSkipped() const;
    size_t pastCharactersInSet(size_t position, const CharacterSet& set) const;
    size_t pastDigits(size_t position, bool hex) const;
    bool matchesAt(size_t position, std::u16string_view text) const;
    bool scanSigned(long long minimum, long long maximum, long long& value);
    bool scanUnsignedHex(unsigned long long maximum, unsigned long long& value);
    bool scanFloatingPoint(double& value);
    // Sets the location and, when asked, the text read.
    void finish(size_t start, size_t end, std::string* into);

    std::shared_ptr<String> m_string;
    std::u16string m_units;
    size_t m_location = 0;
    std::shared_ptr<CharacterSet> m_skipped;
    bool m_case_sensitive = false;
};

} // namespace ns
