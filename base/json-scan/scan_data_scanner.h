// A scanner over bytes: a read position in a Data object and the small scans a text reader
// needs (bytes of a set, literal text, a number run, comments). It never reads past the end:
// the current character at the end is 0 and the position stays within the data.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ns {
class CharacterSet;
class Data;
class DecimalNumber;
class Dictionary;
class Number;
class String;
}

namespace base::jsonscan {

// U+000A, U+000C, U+000D, U+0085, U+2028 and U+2029.
std::shared_ptr<ns::CharacterSet> linebreaksCharacterSet();

class ScanDataScanner {
public:
    ScanDataScanner() = default;
    explicit ScanDataScanner(std::shared_ptr<ns::Data> data) { setData(std::move(data)); }
    virtual ~ScanDataScanner() = default;

    const std::shared_ptr<ns::Data>& data() const { return m_data; }
    // Starts over at the first byte; nil empties the scanner.
    void setData(std::shared_ptr<ns::Data> data);

    size_t scanLocation() const { return m_current; }
    // Kept within the data.
    void setScanLocation(size_t location);
    size_t bytesRemaining() const { return m_length - m_current; }
    bool isAtEnd() const { return m_current >= m_length; }

    uint8_t currentCharacter() const { return m_current < m_length ? m_bytes[m_current] : 0; }
    uint8_t scanCharacter();
    bool scanCharacter(uint8_t character);
    bool scanUTF8String(std::string_view literal, std::shared_ptr<ns::String>* into = nullptr);
    bool scanString(const std::shared_ptr<ns::String>& text, std::shared_ptr<ns::String>* into = nullptr);
    // Bytes whose value is (is not) in the set; false when none are taken or the run is not UTF-8.
    bool scanCharactersFromSet(const ns::CharacterSet& set, std::shared_ptr<ns::String>* into = nullptr);
    bool scanUpToCharactersFromSet(const ns::CharacterSet& set, std::shared_ptr<ns::String>* into = nullptr);
    // False, without moving, when the text does not occur in the rest.
    bool scanUpToString(std::string_view text, std::shared_ptr<ns::String>* into = nullptr);
    // The run of number characters (digits, "e", "E", "-", "+", "."), which must be one JSON
    // number: integers as 64-bit numbers (unsigned, or signed with a minus), fractions,
    // exponents and integers too large for 64 bits as decimals. False, without moving, otherwise.
    bool scanNumber(std::shared_ptr<ns::Number>* into);
    bool scanDecimalNumber(std::shared_ptr<ns::DecimalNumber>* into);
    bool scanDataOfLength(size_t length, const uint8_t** into);
    bool scanDataOfLength(size_t length, std::shared_ptr<ns::Data>* into);
    void skipWhitespace();
    std::shared_ptr<ns::String> remainingString() const;
    std::shared_ptr<ns::Data> remainingData() const;
    // After "/*", up to "*/"; NSGenericException for a nested or unterminated comment.
    bool scanCStyleComment(std::shared_ptr<ns::String>* into = nullptr);
    // After "//", up to the first line break; the line breaks after it are consumed.
    bool scanCPlusPlusStyleComment(std::shared_ptr<ns::String>* into = nullptr);
    // CR and LF bytes before the position.
    size_t lineOfScanLocation() const;
    // "line", "character", "location" and "snippet" of the position.
    std::shared_ptr<ns::Dictionary> userInfoForScanLocation() const;

protected:
    std::string_view bytes(size_t from, size_t to) const { return { reinterpret_cast<const char*>(m_bytes) + from, to - from }; }
    // The number run at the position and its length, without moving.
    size_t numberRunLength() const;

    std::shared_ptr<ns::Data> m_data;
    const uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
    size_t m_current = 0;

private:
    // The run of characters in the set (`members`) or of those not in it.
    bool scanSetRun(const ns::CharacterSet& set, bool members, std::shared_ptr<ns::String>* into);
};

} // namespace base::jsonscan
