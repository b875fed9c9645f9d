// Text. A String keeps UTF-8 but answers lengths, indices and ranges in UTF-16 code units,
// as the platform counts characters. Strings are immutable; MutableString appends and replaces.
// Text built from C++ literals is trusted; bytes from outside go through `withBytes`,
// which answers nil for anything that does not decode.
#pragma once

#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class Array;
class Data;

struct Range {
    size_t location = 0;
    size_t length = 0;
    size_t max() const { return location + length; }
    bool operator==(const Range&) const = default;
};
inline constexpr size_t NotFound = static_cast<size_t>(-1);

enum class StringEncoding {
    ASCII,
    UTF8,
    UTF16,          // with a byte-order mark when encoding; honours one when decoding (big-endian without)
    UTF16BE,
    UTF16LE,
    UTF32,
    UTF32BE,
    UTF32LE,
    Latin1,
    GB18030,
};

struct CompareOptions {
    bool caseInsensitive = false;
    bool literal = true;
    bool numeric = false;
    bool backwards = false;
    bool anchored = false;
};

class String : public Object {
public:
    // Invalid UTF-8 in `text` is replaced by U+FFFD: trusted text never makes an unusable string.
    static std::shared_ptr<String> create(std::string_view text = {});
    // For a reader that has already checked `text` as UTF-8 and knows whether it is all ASCII:
    // the check is not repeated. Text that is not valid UTF-8 here is the caller's bug.
    // Inline: a reader makes thousands of these per document.
    static std::shared_ptr<String> createValidated(std::string_view text, bool ascii);
    // nil when the bytes do not decode in `encoding` (U+0000 is accepted).
    static std::shared_ptr<String> withBytes(const void* bytes, size_t length, StringEncoding encoding = StringEncoding::UTF8);
    static std::shared_ptr<String> withData(const Data& data, StringEncoding encoding = StringEncoding::UTF8);
    static std::shared_ptr<String> withUTF16(std::u16string_view units);
    static std::shared_ptr<String> withCharacters(const char16_t* units, size_t count) { return withUTF16({ units, count }); }

    std::string_view className() const override { return "NSString"; }
    const String* asString() const override { return this; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    std::string description() const override { return std::string(text()); }
    std::string descriptionWithIndent(int indent) const override;
    Id copy() const override;
    Id mutableCopy() const override;

    // The text without a copy: what readers that only look should use.
    std::string_view text() const { return { m_text, m_length }; }
    // The text as a std::string: an immutable string makes it on first use and keeps it.
    const std::string& utf8() const
    {
        if (const std::string* copy = m_utf8.load(std::memory_order_acquire))
            return *copy;
        return makeUTF8();
    }
    const char* UTF8String() const { return m_text; } // NUL-terminated
    std::u16string utf16() const;
    bool isAscii() const { return m_ascii; }

    // UTF-16 code units.
    size_t length() const;
    char16_t characterAtIndex(size_t index) const; // NSRangeException beyond the end
    // Never split a surrogate pair: an index inside a pair moves to the pair's start.
    std::shared_ptr<String> substringToIndex(size_t index) const;
    std::shared_ptr<String> substringFromIndex(size_t index) const;
    std::shared_ptr<String> substringWithRange(Range range) const;
    Range rangeOfComposedCharacterSequenceAtIndex(size_t index) const;

    bool isEqualToString(std::string_view other) const { return text() == other; }
    bool hasPrefix(std::string_view prefix) const;
    bool hasSuffix(std::string_view suffix) const;
    Range rangeOfString(std::string_view needle, CompareOptions options = {}) const;
    bool containsString(std::string_view needle) const { return rangeOfString(needle).location != NotFound; }
    ComparisonResult compare(const String& other, CompareOptions options = {}) const;
    ComparisonResult caseInsensitiveCompare(const String& other) const { return compare(other, { .caseInsensitive = true }); }

    std::shared_ptr<String> stringByAppendingString(std::string_view tail) const;
    std::shared_ptr<String> stringByReplacingOccurrencesOfString(std::string_view target, std::string_view replacement) const;
    std::shared_ptr<String> stringByTrimmingWhitespace() const;          // spaces, tabs, newlines
    std::shared_ptr<String> lowercaseString() const;
    std::shared_ptr<String> uppercaseString() const;
    std::shared_ptr<Array> componentsSeparatedByString(std::string_view separator) const;

    std::shared_ptr<Data> dataUsingEncoding(StringEncoding encoding) const; // nil when not representable
    size_t lengthOfBytesUsingEncoding(StringEncoding encoding) const;      // 0 when not representable

    // Numeric readings as the platform reads them: leading white space, then the longest
    // prefix that parses; 0 (or NO) when there is none. intValue clamps to the int range.
    int intValue() const;
    long long integerValue() const { return longLongValue(); }
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    double doubleValue() const;
    float floatValue() const;
    bool boolValue() const;

    ~String() override;

protected:
    struct Token {};
    // For MutableString, which keeps its text in a std::string of its own and points at it.
    String(const char* text, size_t length, bool ascii) : m_text(text), m_length(length), m_ascii(ascii) { }

public:
    // An immutable string keeps its text (NUL-terminated) right after itself, in the block that
    // holds it: one allocation per string. Only `make` allocates that room, hence the token.
    String(Token, std::string_view text, bool ascii);

protected:
    // The one way to make an immutable string.
    static std::shared_ptr<String> make(std::string_view text, bool ascii);
    // Asserts what createValidated takes on trust.
    static void checkValidated(std::string_view text, bool ascii);
    // Byte offset of a UTF-16 index; NSRangeException beyond the end.
    size_t byteOffsetOfIndex(size_t index) const;
    const std::string& makeUTF8() const;

    const char* m_text;
    size_t m_length;
    // utf8()'s copy of the text once made (a MutableString's own storage from the start).
    // Shared strings are read on several threads at once: the first copy stored wins.
    mutable std::atomic<std::string*> m_utf8 { nullptr };
    bool m_ascii = true;
};

class MutableString final : public String {
public:
    static std::shared_ptr<MutableString> create(std::string_view text = {});
    // As String::createValidated, taking over the text: for writers that produce valid UTF-8.
    static std::shared_ptr<MutableString> createValidated(std::string text, bool ascii);
    std::string_view className() const override { return "NSMutableString"; }
    Id copy() const override;

    void appendString(std::string_view text);
    void setString(std::string_view text);
    void insertString(std::string_view text, size_t index);
    void deleteCharactersInRange(Range range);
    void replaceCharactersInRange(Range range, std::string_view text);

    MutableString(Token, std::string utf8, bool ascii);
    ~MutableString() override;

private:
    // Points the string's text at the storage after each change.
    void adopt(std::string utf8, bool ascii);

    std::string m_storage;
};

inline std::shared_ptr<String> String::createValidated(std::string_view text, bool ascii)
{
#ifndef NDEBUG
    checkValidated(text, ascii);
#endif
    return make(text, ascii);
}

inline std::shared_ptr<String> String::make(std::string_view text, bool ascii)
{
    return std::allocate_shared<String>(detail::TrailingBytesAllocator<String>(text.size() + 1), Token {}, text, ascii);
}

// Shorthand for building values: ns::str("uid").
inline std::shared_ptr<String> str(std::string_view text) { return String::create(text); }

// UTF-8 helpers shared by the readers of the platform and of the system.
bool isValidUTF8(std::string_view bytes);
// One pass over `bytes`: whether every sequence is well formed, and whether every byte is ASCII.
struct UTF8Check {
    bool valid;
    bool ascii;
};
UTF8Check checkUTF8(std::string_view bytes);
// The length of the longest start of `text` made of ASCII and of three-byte sequences led by
// E1-EC or EE (most CJK text): well formed as it stands, with no overlong form, surrogate or
// noncharacter among it, found many bytes at a time. A reader checks only what follows it.
size_t plainUTF8Prefix(const uint8_t* text, size_t length);
// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values above U+10FFFF).
void appendUTF8(std::string& out, char32_t codePoint);
// Converts UTF-8 text to UTF-16; invalid sequences become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
// nullopt when the units hold a lone surrogate.
std::optional<std::string> fromUTF16(std::u16string_view units);
// Bytes in a charset the C library's converter knows by name ("GBK", "BIG5", ...), as UTF-8;
// nullopt when the name is unknown to it or the bytes do not decode.
std::optional<std::string> decodeCharset(std::string_view bytes, const char* charset);

// Trimmed, quoted where the platform quotes inside collection descriptions.
std::string quotedForDescription(std::string_view text);

} // namespace ns
