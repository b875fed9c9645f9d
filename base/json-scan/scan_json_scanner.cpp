/*
 * Reads one JSON value from bytes into foundation objects by recursive descent. setData first
 * turns the bytes into UTF-8. Data under four bytes is the exception: it stays as is with
 * m_checked_utf8 false, so string runs are validated while scanning. The public scanJSON methods
 * start at depth 0, and scanValue picks a scanner from the first non-blank character. Dictionaries
 * and arrays call back into scanValue one level deeper. Every failure goes through fail, which
 * fills the caller's error and moves m_current back.
 */
#include "base/json-scan/scan_json_scanner.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"

namespace base::jsonscan {

namespace {

// The encoding the zero bytes among the first four show; UTF-8 when they show none.
ns::StringEncoding detectEncoding(const uint8_t* b)
{
    // Only setData calls this, after checking for four bytes. Zeros mark the high bytes of ASCII
    // code units: "[1" in UTF-16LE is 5B 00 31 00, with zeros at 1 and 3.
    const bool z0 = !b[0], z1 = !b[1], z2 = !b[2], z3 = !b[3];
    if (z0 && z1 && z2 && !z3)
        return ns::StringEncoding::UTF32BE;
    if (z0 && !z1 && z2 && !z3)
        return ns::StringEncoding::UTF16BE;
    if (!z0 && z1 && z2 && z3)
        return ns::StringEncoding::UTF32LE;
    if (!z0 && z1 && !z2 && z3)
        return ns::StringEncoding::UTF16LE;
    return ns::StringEncoding::UTF8;
}

// The UTF-8 form of bytes in an encoding, or nullopt when they do not decode.
std::shared_ptr<ns::Data> asUTF8(const std::shared_ptr<ns::Data>& data, ns::StringEncoding encoding)
{
    // UTF-8 input is only validated, and the same Data object is answered.
    if (encoding == ns::StringEncoding::UTF8)
        return jsontext::isValidUTF8(data->view()) ? data : nullptr;
    // Other encodings are decoded to a string and re-encoded as UTF-8; when no string comes back
    // the answer is nullptr.
    auto text = ns::String::withBytes(data->bytes(), data->length(), encoding);
    return text ? ns::Data::withString(text->utf8()) : nullptr;
}

} // namespace

// null literals give this shared Null object unless setNullObject replaces it.
ScanJSONScanner::ScanJSONScanner()
    : m_null_object(ns::Null::null())
{
}

bool ScanJSONScanner::setData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Error>* error)
{
    m_checked_utf8 = true;
    // Too short to detect from, so the bytes are scanned unconverted and each string run gets
    // validated instead; nil data takes this path too.
    if (!data || data->length() < 4) {
        m_checked_utf8 = false;
        ScanDataScanner::setData(std::move(data));
        return true;
    }
    auto utf8 = asUTF8(data, detectEncoding(data->bytes()));
    // The allowed encoding, if one is set, is tried only when the detected encoding fails to
    // decode.
    if (!utf8 && m_allowed_encoding)
        utf8 = asUTF8(data, *m_allowed_encoding);
    if (!utf8) {
        // Clearing the data keeps later scans off the undecodable bytes.
        ScanDataScanner::setData(nullptr);
        if (error)
            *error = this->error(ScanJSONScannerErrorCouldNotDecodeData, "Could not scan data. Data wasn't encoded properly?");
        return false;
    }
    ScanDataScanner::setData(std::move(utf8));
    return true;
}

std::shared_ptr<ns::Error> ScanJSONScanner::error(long code, const char* description) const
{
    auto userInfo = ns::MutableDictionary::create();
    userInfo->setObject(ns::str(description), ns::NSLocalizedDescriptionKey);
    // The position entries are added after the description, and the error keeps an immutable copy.
    userInfo->addEntriesFromDictionary(*userInfoForScanLocation());
    return ns::Error::create(kJSONScannerErrorDomain, code, ns::as<ns::Dictionary>(userInfo->copy()));
}

bool ScanJSONScanner::fail(std::shared_ptr<ns::Error>* error, long code, const char* description, size_t restoreTo)
{
    if (error)
        *error = this->error(code, description);
    // The error above is built while m_current still stands where scanning stopped, before it
    // moves back.
    m_current = restoreTo;
    return false;
}

bool ScanJSONScanner::scanJSONObject(ns::Id* into, std::shared_ptr<ns::Error>* error)
{
    return scanValue(into, error, 0);
}

bool ScanJSONScanner::scanJSONDictionary(ns::Id* into, std::shared_ptr<ns::Error>* error)
{
    return scanDictionary(into, error, 0);
}

bool ScanJSONScanner::scanJSONArray(ns::Id* into, std::shared_ptr<ns::Error>* error)
{
    return scanArray(into, error, 0);
}

// Strings and numbers take no depth, since only containers nest.
bool ScanJSONScanner::scanValue(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth)
{
    skipWhitespace();
    const uint8_t c = currentCharacter();
    switch (c) {
    case '{':
        return scanDictionary(into, error, depth);
    case '[':
        return scanArray(into, error, depth);
    case '"':
    case '\'':
        return scanJSONStringConstant(into, error);
    case 't':
    case 'f':
    case 'n':
        // Only a whole literal is a value: "tru" is an error, not a value of nil.
        if (scanUTF8String("true")) {
            *into = ns::Number::yes();
            return true;
        }
        if (scanUTF8String("false")) {
            *into = ns::Number::no();
            return true;
        }
        if (scanUTF8String("null")) {
            *into = m_null_object;
            return true;
        }
        // A t, f or n that spells none of the three literals ends at the shared error below.
        break;
    default:
        // Only '-' or a digit starts a number; '+' or '.' fails here.
        if (c == '-' || (c >= '0' && c <= '9'))
            return scanJSONNumberConstant(into, error);
    }
    return fail(error, ScanJSONScannerErrorCouldNotScanObject, "Could not scan object. Character not a valid JSON character.", m_current);
}

namespace {

template <class Container>
ns::Id finishedContainer(const std::shared_ptr<Container>& container, bool keepMutable)
{
    // With the mutable-containers option the container built while scanning is answered itself;
    // otherwise its copy() is.
    if (keepMutable)
        return container;
    return container->copy();
}

} // namespace

bool ScanJSONScanner::scanContainerOpen(uint8_t open, unsigned depth, std::shared_ptr<ns::Error>* error, long code, const char* description, size_t start)
{
    skipWhitespace();
    if (!scanCharacter(open))
        return fail(error, code, description, start);
    // The open character is consumed first, but both failures restore start. Top-level containers
    // have depth 0, so 512 nested brackets scan and the 513th fails.
    if (depth >= ScanJSONScannerMaxDepth)
        return fail(error, ScanJSONScannerErrorNestedTooDeep, "Could not scan object. Nesting too deep.", start);
    return true;
}

bool ScanJSONScanner::failContainerValue(std::shared_ptr<ns::Error>* error, const std::shared_ptr<ns::Error>& inner, long code, const char* description, size_t start)
{
    // Running out of depth is the reason worth keeping.
    if (inner && inner->code() == ScanJSONScannerErrorNestedTooDeep) {
        // The inner error is passed up unchanged, so every enclosing level reports code -16 rather
        // than its own value error; each level still resets to its own start.
        if (error)
            *error = inner;
        m_current = start;
        return false;
    }
    return fail(error, code, description, start);
}

// After a value: a comma (a trailing one before the close is let through) or the close itself.
bool ScanJSONScanner::scanContainerSeparator(uint8_t close)
{
    skipWhitespace();
    // A comma answers true even when the close follows, which lets "[1,]" through: the caller's
    // loop then sees ']' and stops.
    if (scanCharacter(',')) {
        skipWhitespace();
        return true;
    }
    // The close is left for the caller to consume; anything else, as after the 1 in "[1 2]",
    // answers false.
    return currentCharacter() == close;
}

bool ScanJSONScanner::scanDictionary(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth)
{
    // Taken before leading blanks, so failures restore to before them.
    const size_t start = m_current;
    if (!scanContainerOpen('{', depth, error, ScanJSONScannerErrorDictionaryStart, "Could not scan dictionary. Dictionary that does not start with '{' character.", start))
        return false;
    auto dictionary = ns::MutableDictionary::create();
    while (currentCharacter() != '}') {
        skipWhitespace();
        // Catches the close after blanks, as in "{ }" or after a trailing comma.
        if (currentCharacter() == '}')
            break;
        ns::Id key;
        // A key failure, including a single-quoted key, is reported only as
        // ScanJSONScannerErrorDictionaryKey.
        if (!scanJSONStringConstant(&key, nullptr))
            return fail(error, ScanJSONScannerErrorDictionaryKey, "Could not scan dictionary. Failed to scan a key.", start);
        skipWhitespace();
        if (!scanCharacter(':'))
            return fail(error, ScanJSONScannerErrorDictionaryColon, "Could not scan dictionary. Key was not terminated with a ':' character.", start);
        ns::Id value;
        // inner is kept only so failContainerValue can tell a depth failure apart.
        std::shared_ptr<ns::Error> inner;
        if (!scanValue(&value, &inner, depth + 1))
            return failContainerValue(error, inner, ScanJSONScannerErrorDictionaryValue, "Could not scan dictionary. Failed to scan a value.", start);
        // A nil value, which null gives when nullObject is nil, leaves the key out.
        if (value)
            dictionary->setObject(value, key);
        if (!scanContainerSeparator('}'))
            return fail(error, ScanJSONScannerErrorDictionaryClose, "Could not scan dictionary close delimiter.", start);
    }
    scanCharacter('}');
    *into = finishedContainer(dictionary, m_options & ScanJSONScannerOptionsMutableContainers);
    return true;
}

bool ScanJSONScanner::scanArray(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth)
{
    const size_t start = m_current;
    if (!scanContainerOpen('[', depth, error, ScanJSONScannerErrorArrayStart, "Could not scan array. Array not started by a '[' character.", start))
        return false;
    auto array = ns::MutableArray::create();
    while (currentCharacter() != ']') {
        skipWhitespace();
        if (currentCharacter() == ']')
            break;
        ns::Id value;
        std::shared_ptr<ns::Error> inner;
        if (!scanValue(&value, &inner, depth + 1))
            return failContainerValue(error, inner, ScanJSONScannerErrorArrayValue, "Could not scan array. Could not scan a value.", start);
        // With a nil nullObject, "[1,null]" gives an array of one element.
        if (value)
            array->addObject(value);
        else if (m_null_object)
            return fail(error, ScanJSONScannerErrorArrayNullValue, "Could not scan array. Value is NULL.", start);
        if (!scanContainerSeparator(']'))
            return fail(error, ScanJSONScannerErrorArrayClose, "Could not scan array. Array not terminated by a ']' character.", start);
    }
    scanCharacter(']');
    *into = finishedContainer(array, m_options & ScanJSONScannerOptionsMutableContainers);
    return true;
}

bool ScanJSONScanner::scanNotQuoteCharactersIntoString(std::shared_ptr<ns::String>* into)
{
    size_t at = m_current;
    while (at < m_length && m_bytes[at] != '"' && m_bytes[at] != '\\')
        ++at;
    // An empty run answers false; m_current moves only when a run is taken.
    if (at == m_current)
        return false;
    std::string_view run = bytes(m_current, at);
    if (!m_checked_utf8 && !jsontext::isValidUTF8(run))
        return false;
    // With a nil into, the run is still consumed.
    if (into)
        *into = ns::String::createValidated(run, jsontext::isAscii(run));
    m_current = at;
    return true;
}

bool ScanJSONScanner::scanJSONStringConstant(ns::Id* into, std::shared_ptr<ns::Error>* error)
{
    // Failures restore here, except the unterminated cases, which leave m_current at the end of
    // the data.
    const size_t start = m_current;
    skipWhitespace();
    if (!scanCharacter('"'))
        return fail(error, ScanJSONScannerErrorStringStart, "Could not scan string constant. String not started by a '\"' character.", start);
    std::string text;
    uint32_t pendingHigh = 0; // a high surrogate waiting for its low half
    auto flushPending = [&] {
        if (pendingHigh)
            text += jsontext::replacementCharacter;
        pendingHigh = 0;
    };
    for (;;) {
        if (m_current >= m_length)
            return fail(error, ScanJSONScannerErrorStringEnd, "Could not scan string constant. No terminating double quote character.", m_current);
        const uint8_t c = m_bytes[m_current];
        if (c == '"') {
            ++m_current;
            break;
        }
        if (c != '\\') {
            size_t at = m_current;
            // Every byte up to the next quote or backslash is copied, raw control bytes included.
            while (at < m_length && m_bytes[at] != '"' && m_bytes[at] != '\\')
                ++at;
            std::string_view run = bytes(m_current, at);
            // Short data is not converted, so its bytes are checked here.
            if (!m_checked_utf8 && !jsontext::isValidUTF8(run))
                return fail(error, ScanJSONScannerErrorStringUnicode, "Could not scan string constant. Unicode character could not be decoded.", start);
            flushPending();
            text.append(run);
            m_current = at;
            continue;
        }
        ++m_current;
        if (m_current >= m_length)
            return fail(error, ScanJSONScannerErrorStringEnd, "Could not scan string constant. No terminating double quote character.", m_current);
        const uint8_t escape = m_bytes[m_current++];
        if (escape == 'u') {
            // Fewer than four bytes left, or a negative decodeHexQuad result, fails.
            int unit = bytesRemaining() >= 4 ? jsontext::decodeHexQuad(m_bytes + m_current) : -1;
            if (unit < 0)
                return fail(error, ScanJSONScannerErrorStringUnicode, "Could not scan string constant. Unicode character could not be decoded.", start);
            m_current += 4;
            char utf8[4];
            if (jsontext::isLowSurrogate(unit) && pendingHigh) {
                text.append(utf8, jsontext::encodeUTF8(jsontext::combineSurrogates(pendingHigh, static_cast<uint32_t>(unit)), utf8));
                pendingHigh = 0;
                continue;
            }
            flushPending();
            // A second high half in a row flushes the first as the replacement character before
            // waiting itself.
            if (jsontext::isHighSurrogate(unit))
                pendingHigh = static_cast<uint32_t>(unit);
            else if (jsontext::isLowSurrogate(unit))
                text += jsontext::replacementCharacter; // a lone half is no character
            else
                text.append(utf8, jsontext::encodeUTF8(static_cast<char32_t>(unit), utf8));
            continue;
        }
        flushPending();
        switch (escape) {
        case '"': case '/': case '\\': text += static_cast<char>(escape); break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: {
            if (m_strict_escape_codes)
                return fail(error, ScanJSONScannerErrorStringEscape, "Could not scan string constant. Unknown escape code.", start);
            // The character stands for itself, all of its bytes.
            auto sequence = jsontext::decodeUTF8(m_bytes + m_current - 1, m_length - m_current + 1);
            if (sequence.status != jsontext::UTF8Status::Ok)
                return fail(error, ScanJSONScannerErrorStringUnicode, "Could not scan string constant. Unicode character could not be decoded.", start);
            text.append(bytes(m_current - 1, m_current - 1 + sequence.length));
            m_current += sequence.length - 1;
        }
        }
    }
    // A high half just before the closing quote becomes the replacement character.
    flushPending();
    if (m_options & ScanJSONScannerOptionsMutableStrings)
        *into = ns::MutableString::create(text);
    else
        *into = ns::String::createValidated(text, jsontext::isAscii(text));
    return true;
}

bool ScanJSONScanner::scanJSONNumberConstant(ns::Id* into, std::shared_ptr<ns::Error>* error)
{
    skipWhitespace();
    std::shared_ptr<ns::Number> number;
    if (!scanNumber(&number))
        return fail(error, ScanJSONScannerErrorNumber, "Could not scan number constant.", m_current);
    *into = number;
    return true;
}

} // namespace base::jsonscan
