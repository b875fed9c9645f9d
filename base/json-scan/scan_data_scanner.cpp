/*
 * Implements the byte scanner: setData caches the Data object's byte pointer and length, and every
 * scan reads raw bytes at m_current and, when asked, hands back what it matched through an `into`
 * pointer. Each scan that returns false leaves m_current where it was, so callers can try one scan
 * after another at the same place. Set runs decode one UTF-8 sequence at a time through
 * jsontext::decodeUTF8, and numbers are checked with jsontext::scanNumber before they are
 * converted. The comment scans are built from the literal and set scans, and the error info is
 * worked out from the bytes before the position.
 */
#include "base/json-scan/scan_data_scanner.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace base::jsonscan {

namespace {

// Only gathers the candidate run: signs and dots are taken anywhere, so "1-2" is a run of three
// bytes, and scanNumber checks the shape afterwards.
bool isNumberCharacter(uint8_t c)
{
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '+' || c == '.';
}

std::shared_ptr<ns::String> utf8String(std::string_view bytes)
{
    return ns::String::withBytes(bytes.data(), bytes.size());
}

} // namespace

// A function-local static, so the set is built once, on the first call, and the same object is
// returned to every later caller.
std::shared_ptr<ns::CharacterSet> linebreaksCharacterSet()
{
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString("\n\f\r\u0085\u2028\u2029");
    return set;
}

// m_data keeps the bytes alive while m_bytes points at them; null data gives a length of 0, so
// every scan then sees empty input.
void ScanDataScanner::setData(std::shared_ptr<ns::Data> data)
{
    m_data = std::move(data);
    m_bytes = m_data ? m_data->bytes() : nullptr;
    m_length = m_data ? m_data->length() : 0;
    m_current = 0;
}

// A location past the end becomes the end: 50 on 10 bytes gives 10, after which isAtEnd is true
// and currentCharacter gives 0.
void ScanDataScanner::setScanLocation(size_t location)
{
    m_current = std::min(location, m_length);
}

// At the end this gives 0 and does not move, so repeated calls never take the position past
// m_length.
uint8_t ScanDataScanner::scanCharacter()
{
    uint8_t c = currentCharacter();
    if (m_current < m_length)
        ++m_current;
    return c;
}

bool ScanDataScanner::scanCharacter(uint8_t character)
{
    if (m_current >= m_length || m_bytes[m_current] != character)
        return false;
    ++m_current;
    return true;
}

// An empty literal fails instead of matching trivially, and the length check comes before memcmp,
// so no byte past the end is read.
bool ScanDataScanner::scanUTF8String(std::string_view literal, std::shared_ptr<ns::String>* into)
{
    if (literal.empty() || bytesRemaining() < literal.size() || std::memcmp(m_bytes + m_current, literal.data(), literal.size()) != 0)
        return false;
    m_current += literal.size();
    if (into)
        *into = ns::String::create(literal);
    return true;
}

// Matches the UTF-8 bytes of `text` and, on success, hands back that same String object rather
// than a new one.
bool ScanDataScanner::scanString(const std::shared_ptr<ns::String>& text, std::shared_ptr<ns::String>* into)
{
    if (!text || !scanUTF8String(text->utf8()))
        return false;
    if (into)
        *into = text;
    return true;
}

bool ScanDataScanner::scanCharactersFromSet(const ns::CharacterSet& set, std::shared_ptr<ns::String>* into)
{
    return scanSetRun(set, true, into);
}

bool ScanDataScanner::scanUpToCharactersFromSet(const ns::CharacterSet& set, std::shared_ptr<ns::String>* into)
{
    return scanSetRun(set, false, into);
}

// A bad UTF-8 sequence ends a run of members and keeps what was taken so far, but fails a scan up
// to the set outright. For example, scanning "ab\n" up to the line breaks takes 2 bytes and stops
// on "\n"; taking nothing fails.
bool ScanDataScanner::scanSetRun(const ns::CharacterSet& set, bool members, std::shared_ptr<ns::String>* into)
{
    size_t at = m_current;
    while (at < m_length) {
        auto sequence = jsontext::decodeUTF8(m_bytes + at, m_length - at);
        if (sequence.status != jsontext::UTF8Status::Ok) {
            if (members)
                break;
            return false; // the run up to the set would not be text
        }
        if (set.characterIsMember(sequence.codePoint) != members)
            break;
        at += sequence.length;
    }
    if (at == m_current)
        return false;
    if (into)
        *into = utf8String(bytes(m_current, at));
    m_current = at;
    return true;
}

bool ScanDataScanner::scanUpToString(std::string_view text, std::shared_ptr<ns::String>* into)
{
    std::string_view rest = bytes(m_current, m_length);
    size_t found = text.empty() ? std::string_view::npos : rest.find(text);
    if (found == std::string_view::npos)
        return false;
    if (into)
        *into = utf8String(rest.substr(0, found));
    m_current += found;
    return true;
}

size_t ScanDataScanner::numberRunLength() const
{
    size_t at = m_current;
    while (at < m_length && isNumberCharacter(m_bytes[at]))
        ++at;
    return at - m_current;
}

bool ScanDataScanner::scanNumber(std::shared_ptr<ns::Number>* into)
{
    const size_t run = numberRunLength();
    auto shape = jsontext::scanNumber(m_bytes + m_current, m_bytes + m_current + run);
    // The whole run must be one number: "01", "1-2", "-" and "1." are not read as a part of them.
    if (run == 0 || shape.status != jsontext::NumberStatus::Complete || shape.length != run)
        return false;
    const char* text = reinterpret_cast<const char*>(m_bytes + m_current);
    std::shared_ptr<ns::Number> number;
    // A minus sign picks the signed path, so "-5" becomes a long long and "5" an unsigned long
    // long; a value out of range for its type makes from_chars fail and leaves `number` null.
    if (!shape.floating() && shape.negative) {
        long long value;
        if (std::from_chars(text, text + run, value).ec == std::errc())
            number = ns::Number::numberWithLongLong(value);
    } else if (!shape.floating()) {
        unsigned long long value;
        if (std::from_chars(text, text + run, value).ec == std::errc())
            number = ns::Number::numberWithUnsignedLongLong(value);
    }
    // Fractions, exponents and integers beyond 64 bits keep their digits as a decimal.
    if (!number)
        number = ns::DecimalNumber::decimalNumberWithString({ text, run });
    // The decimal can also fail to be made, and then the position stays put.
    if (!number)
        return false;
    m_current += run;
    if (into)
        *into = std::move(number);
    return true;
}

// Same shape checks as scanNumber, but every number, integers too, becomes a decimal built from
// its own digits.
bool ScanDataScanner::scanDecimalNumber(std::shared_ptr<ns::DecimalNumber>* into)
{
    const size_t run = numberRunLength();
    auto shape = jsontext::scanNumber(m_bytes + m_current, m_bytes + m_current + run);
    if (run == 0 || shape.status != jsontext::NumberStatus::Complete || shape.length != run)
        return false;
    auto number = ns::DecimalNumber::decimalNumberWithString(bytes(m_current, m_current + run));
    if (!number)
        return false;
    m_current += run;
    if (into)
        *into = std::move(number);
    return true;
}

// The pointer handed back points into the Data object's own bytes; a length of 0 succeeds without
// moving.
bool ScanDataScanner::scanDataOfLength(size_t length, const uint8_t** into)
{
    if (bytesRemaining() < length)
        return false;
    if (into)
        *into = m_bytes + m_current;
    m_current += length;
    return true;
}

bool ScanDataScanner::scanDataOfLength(size_t length, std::shared_ptr<ns::Data>* into)
{
    const uint8_t* start;
    if (!scanDataOfLength(length, &start))
        return false;
    if (into)
        *into = ns::Data::withBytes(start, length);
    return true;
}

// Skips space and bytes 0x09 to 0x0D (tab, LF, VT, FF, CR); U+0085, U+2028 and U+2029 are not
// skipped here.
void ScanDataScanner::skipWhitespace()
{
    while (m_current < m_length) {
        uint8_t c = m_bytes[m_current];
        if (c != ' ' && (c < 0x09 || c > 0x0D))
            break;
        ++m_current;
    }
}

std::shared_ptr<ns::String> ScanDataScanner::remainingString() const
{
    return utf8String(bytes(m_current, m_length));
}

std::shared_ptr<ns::Data> ScanDataScanner::remainingData() const
{
    return ns::Data::withBytes(m_bytes + m_current, m_length - m_current);
}

bool ScanDataScanner::scanCStyleComment(std::shared_ptr<ns::String>* into)
{
    if (!scanUTF8String("/*"))
        return false;
    std::string_view rest = bytes(m_current, m_length);
    size_t end = rest.find("*/");
    if (end == std::string_view::npos)
        ns::Exception::raise(ns::NSGenericException, "Started to scan a C style comment but it wasn't terminated.");
    std::string_view body = rest.substr(0, end);
    if (body.find("/*") != std::string_view::npos)
        ns::Exception::raise(ns::NSGenericException, "C style comments should not be nested.");
    m_current += end;
    if (!scanUTF8String("*/"))
        ns::Exception::raise(ns::NSGenericException, "C style comment did not end correctly.");
    if (into)
        *into = utf8String(body);
    return true;
}

// A comment that ends at a line break or at the end of the data gives an empty body. The whole run
// of breaks after it is taken, so "// a\r\n\nx" stops on "x".
bool ScanDataScanner::scanCPlusPlusStyleComment(std::shared_ptr<ns::String>* into)
{
    if (!scanUTF8String("//"))
        return false;
    const auto& breaks = *linebreaksCharacterSet();
    std::shared_ptr<ns::String> body;
    if (!scanUpToCharactersFromSet(breaks, &body))
        body = ns::String::create();
    scanCharactersFromSet(breaks);
    if (into)
        *into = body;
    return true;
}

// Each CR and each LF is counted, so a CRLF pair adds two.
size_t ScanDataScanner::lineOfScanLocation() const
{
    return static_cast<size_t>(std::count_if(m_bytes, m_bytes + m_current, [](uint8_t c) { return c == '\n' || c == '\r'; }));
}

// `character` counts from the nearest break before the position: at 7, with "\n" at byte 4, it is
// 7 - 4 + 1 = 4; with no break before the position it is the position itself. The snippet puts up
// to 20 bytes on each side of the "!HERE>!" marker.
std::shared_ptr<ns::Dictionary> ScanDataScanner::userInfoForScanLocation() const
{
    size_t character = m_current;
    for (size_t at = m_current; at > 0; --at) {
        if (m_bytes[at - 1] == '\n' || m_bytes[at - 1] == '\r') {
            // Counted from the byte before the line break.
            character = m_current - (at - 1) + 1;
            break;
        }
    }
    const size_t before = m_current >= 20 ? m_current - 20 : 0;
    const size_t after = std::min(m_length, m_current + 20);
    std::string snippet = ns::String::create(bytes(before, m_current))->utf8() + "!HERE>!" + ns::String::create(bytes(m_current, after))->utf8();
    return ns::Dictionary::create({
        { "line", ns::Number::numberWithUnsignedLong(lineOfScanLocation()) },
        { "character", ns::Number::numberWithUnsignedLong(character) },
        { "location", ns::Number::numberWithUnsignedLong(m_current) },
        { "snippet", ns::str(snippet) },
    });
}

} // namespace base::jsonscan
