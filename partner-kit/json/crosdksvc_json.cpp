/*
 * Parses JSON text into mutable arrays, dictionaries, strings, decimal numbers, booleans and null
 * by recursive descent over a pair of read pointers, and writes such values back out as JSON text.
 * The parser and the writer each inherit the base's depth counter and error trace. Every recorded
 * error wraps the one recorded just before it, so a failure deep inside nested values leaves one
 * error per level, from innermost to outermost. Each top-level call clears the trace and resets
 * the depth first. The facade forwards each call to its own parser or writer and, only after a
 * failure, copies that component's trace as its own.
 */
#include "partner-kit/json/crosdksvc_json.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvo {

namespace jsontext = base::jsontext;

namespace {

// The POSIX locale's space class, whatever the process locale says.
bool isPosixSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// ASCII digits only, whatever the locale; the grammar checks below depend on nothing else counting
// as a digit.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Lowercase hex with a "0x" prefix and no padding: byte 10 gives "0xa" and byte 0 gives "0x0".
// Eight bytes hold the longest result, "0xff", with its terminator.
std::string hexByte(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", c);
    return text;
}

// Never returns, so callers need no value after calling it. The message names the collection's
// class and its address.
[[noreturn]] void raiseMutated(const ns::Object& collection)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&collection));
    ns::Exception::raise(ns::NSGenericException,
        "*** Collection <" + std::string(collection.className()) + ": " + address + "> was mutated while being enumerated.");
}

} // namespace

// ---- base

void CROSDKSVCJSONBase::addErrorWithCode(long code, const std::string& description)
{
    // The new error carries the description under the localized-description key and the previous
    // newest error under the underlying-error key. That is how each error in the trace wraps the
    // one before it.
    auto userInfo = ns::MutableDictionary::create();
    userInfo->setObject(ns::str(description), ns::str(ns::NSLocalizedDescriptionKey));
    if (!m_error_trace.empty())
        userInfo->setObject(m_error_trace.back(), ns::str(ns::NSUnderlyingErrorKey));
    auto error = ns::Error::create(CROSDKSVCJSONErrorDomain, code, userInfo);
    // The observer is told just before and just after the push, so it sees the trace both as it
    // was and as it is.
    announce(true);
    m_error_trace.push_back(std::move(error));
    announce(false);
}

void CROSDKSVCJSONBase::clearErrorTrace()
{
    announce(true);
    m_error_trace.clear();
    announce(false);
}

void CROSDKSVCJSONBase::replaceErrorTrace(const std::vector<std::shared_ptr<ns::Error>>& trace)
{
    announce(true);
    m_error_trace = trace;
    announce(false);
}

bool CROSDKSVCJSONBase::enter()
{
    // A limit of zero, or one above the hard limit, falls back to the hard limit of 2048. With the
    // default of 512, the 512th nested container is accepted and the 513th fails.
    const unsigned limit = (m_max_depth == 0 || m_max_depth > hardDepthLimit) ? hardDepthLimit : m_max_depth;
    // The counter is raised even when the check fails. Failing paths never call leave(), so every
    // top-level call starts by setting the depth back to zero.
    if (++m_depth > limit) {
        addErrorWithCode(CROSDKSVCJSONErrorDepth, "Nested too deep");
        return false;
    }
    return true;
}

// ---- parser

ns::Id CROSDKSVCJSONParser::fragmentWithString(const std::shared_ptr<ns::String>& text)
{
    // Clearing first means the trace afterwards holds only this call's errors. A nil input records
    // error 12 and parses nothing.
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(CROSDKSVCJSONErrorInputNil, "Input was 'nil'");
        return nullptr;
    }
    return parse(text->text());
}

ns::Id CROSDKSVCJSONParser::fragmentWithString(std::string_view text)
{
    clearErrorTrace();
    // With no nil case, an empty view reaches scanValue and fails there with error 11, "Unexpected
    // end of string".
    return parse(text);
}

// The whole text is read: a zero byte is a character like any other, not its end.
ns::Id CROSDKSVCJSONParser::parse(std::string_view text)
{
    // The read pointers refer into the caller's text and are used only until this call returns.
    m_depth = 0;
    m_c = text.data();
    m_end = text.data() + text.size();
    ns::Id value = scanValue();
    if (value) {
        // After a complete value, only white space may follow. For example, "1 2" parses the 1 and
        // then fails with error 10. So does "nullx", because literals are not checked for what
        // follows them.
        skipWhitespace();
        if (!atEnd()) {
            addErrorWithCode(CROSDKSVCJSONErrorGarbage, "Garbage after JSON");
            value = nullptr;
        }
    }
    // The pointers are cleared so that none is left pointing into text the caller may free.
    m_c = m_end = nullptr;
    return value;
}

ns::Id CROSDKSVCJSONParser::objectWithString(const std::shared_ptr<ns::String>& text)
{
    ns::Id value = fragmentWithString(text);
    // A scalar such as "true" parses cleanly. Error 4 is then the only error in the trace, since
    // fragmentWithString cleared it.
    if (value && !ns::isKind<ns::Dictionary>(value) && !ns::isKind<ns::Array>(value)) {
        addErrorWithCode(CROSDKSVCJSONErrorFragment, "Valid fragment, but not JSON");
        return nullptr;
    }
    return value;
}

ns::Id CROSDKSVCJSONParser::objectWithString(std::string_view text)
{
    ns::Id value = fragmentWithString(text);
    if (value && !ns::isKind<ns::Dictionary>(value) && !ns::isKind<ns::Array>(value)) {
        addErrorWithCode(CROSDKSVCJSONErrorFragment, "Valid fragment, but not JSON");
        return nullptr;
    }
    return value;
}

void CROSDKSVCJSONParser::skipWhitespace()
{
    while (m_c < m_end && isPosixSpace(static_cast<unsigned char>(*m_c)))
        ++m_c;
}

ns::Id CROSDKSVCJSONParser::scanValue()
{
    // Each scanRestOf function expects its opening quote, bracket or brace to be consumed already,
    // which the read below does.
    skipWhitespace();
    if (atEnd()) {
        addErrorWithCode(CROSDKSVCJSONErrorEndOfInput, "Unexpected end of string");
        return nullptr;
    }
    const unsigned char c = static_cast<unsigned char>(*m_c++);
    // Compares the bytes that follow the first letter. With "tru" at the end of the input, only
    // two bytes remain, so the check fails with error 3 rather than reading past the end.
    auto literal = [this](std::string_view rest, ns::Id value, const char* error) -> ns::Id {
        if (static_cast<size_t>(m_end - m_c) >= rest.size() && std::string_view(m_c, rest.size()) == rest) {
            m_c += rest.size();
            return value;
        }
        addErrorWithCode(CROSDKSVCJSONErrorBadToken, error);
        return nullptr;
    };
    switch (c) {
    case '"':
        return scanRestOfString();
    case '+':
        // A leading plus is caught here with its own error code. Otherwise it would fall through
        // as an unrecognised character.
        addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "Leading + disallowed in number");
        return nullptr;
    case '[':
        return scanRestOfArray();
    case '{':
        return scanRestOfDictionary();
    case 't':
        return literal("rue", ns::Number::yes(), "Expected 'true'");
    case 'f':
        return literal("alse", ns::Number::no(), "Expected 'false'");
    case 'n':
        return literal("ull", ns::Null::null(), "Expected 'null'");
    default:
        if (c == '-' || isDigit(c)) {
            // Steps back so that scanNumber sees the sign or the first digit itself.
            --m_c;
            return scanNumber();
        }
        addErrorWithCode(CROSDKSVCJSONErrorBadToken, "Unrecognised leading character");
        return nullptr;
    }
}

ns::Id CROSDKSVCJSONParser::scanRestOfArray()
{
    if (!enter())
        return nullptr;
    // "[]" gives an empty array. Running out of input before ']' leaves the loop and records error
    // 11.
    auto array = ns::MutableArray::create();
    while (!atEnd()) {
        skipWhitespace();
        // At the end of input, current() is zero and so never matches the bracket.
        if (current() == ']') {
            ++m_c;
            leave();
            return array;
        }
        ns::Id value = scanValue();
        // The failing scanValue has already recorded its own error, and this one wraps it. "[,1]"
        // therefore leaves "Unrecognised leading character" wrapped by this error.
        if (!value) {
            addErrorWithCode(CROSDKSVCJSONErrorBadToken, "Expected value while parsing array");
            return nullptr;
        }
        array->addObject(value);
        skipWhitespace();
        // After a comma, a ']' is rejected. "[1,]" fails with error 9, while "[1 2]" passes with
        // no comma at all.
        if (current() == ',') {
            ++m_c;
            skipWhitespace();
            if (current() == ']') {
                addErrorWithCode(CROSDKSVCJSONErrorTrailingComma, "Trailing comma disallowed in array");
                return nullptr;
            }
        }
    }
    addErrorWithCode(CROSDKSVCJSONErrorEndOfInput, "End of input while parsing array");
    return nullptr;
}

ns::Id CROSDKSVCJSONParser::scanRestOfDictionary()
{
    if (!enter())
        return nullptr;
    auto dictionary = ns::MutableDictionary::create();
    while (!atEnd()) {
        skipWhitespace();
        if (current() == '}') {
            ++m_c;
            leave();
            return dictionary;
        }
        std::shared_ptr<ns::MutableString> key;
        // Only a quoted key is scanned. Any other byte leaves the key null and takes the error
        // below.
        if (current() == '"') {
            ++m_c;
            key = scanRestOfString();
        }
        if (!key) {
            addErrorWithCode(CROSDKSVCJSONErrorBadToken, "Object key string expected");
            return nullptr;
        }
        skipWhitespace();
        if (current() != ':' || atEnd()) {
            addErrorWithCode(CROSDKSVCJSONErrorBadToken, "Expected ':' separating key and value");
            return nullptr;
        }
        ++m_c;
        ns::Id value = scanValue();
        if (!value) {
            addErrorWithCode(CROSDKSVCJSONErrorBadToken, ns::format("Object value expected for key: %@", key));
            return nullptr;
        }
        // The dictionary stores an immutable copy of the scanned key rather than the mutable
        // string.
        dictionary->setObject(value, key->copy());
        skipWhitespace();
        if (current() == ',' && !atEnd()) {
            ++m_c;
            skipWhitespace();
            if (current() == '}' && !atEnd()) {
                addErrorWithCode(CROSDKSVCJSONErrorTrailingComma, "Trailing comma disallowed in object");
                return nullptr;
            }
        }
    }
    addErrorWithCode(CROSDKSVCJSONErrorEndOfInput, "End of input while parsing object");
    return nullptr;
}

// Copies runs of plain bytes, then deals with one escape, the closing quote or a bad byte, and
// loops. A run stops only at an ASCII byte or at the end of the input, so no multi-byte UTF-8
// sequence is ever split between two runs' checks.
std::shared_ptr<ns::MutableString> CROSDKSVCJSONParser::scanRestOfString()
{
    std::string text;
    for (;;) {
        const char* run = m_c;
        while (m_c < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_c);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_c;
        }
        if (m_c > run) {
            const std::string_view bytes(run, static_cast<size_t>(m_c - run));
            if (!jsontext::isValidUTF8(bytes)) {
                addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Broken unicode character");
                return nullptr;
            }
            text.append(bytes);
        }
        // The end of the text reads as the zero byte that ended it, an unescaped control character.
        const unsigned char c = current();
        if (c == '"' && !atEnd()) {
            ++m_c;
            return ns::MutableString::create(text);
        }
        // Both the backslash and the escape letter are consumed. At the end of input the letter
        // reads as zero, which the default case reports as "Illegal escape sequence '0x0'".
        if (c == '\\' && !atEnd()) {
            ++m_c;
            const unsigned char escape = current();
            if (!atEnd())
                ++m_c;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += static_cast<char>(escape);
                break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                char32_t cp;
                if (!scanUnicodeChar(cp)) {
                    addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Broken unicode character");
                    return nullptr;
                }
                char utf8[4];
                text.append(utf8, jsontext::encodeUTF8(cp, utf8));
                break;
            }
            default:
                addErrorWithCode(CROSDKSVCJSONErrorEscape, "Illegal escape sequence '" + hexByte(escape) + "'");
                return nullptr;
            }
            // The closing quote must still follow an escape. Text ending right after one, such as
            // a quote followed by ab and an escaped n, fails here with error 11.
            if (atEnd()) {
                addErrorWithCode(CROSDKSVCJSONErrorEndOfInput, "Unexpected EOF while parsing string");
                return nullptr;
            }
            continue;
        }
        // Reached for bytes below 0x20, and also at the end of input, because current() reads that
        // as zero. An unterminated "abc therefore fails as "Unescaped control character '0x0'".
        addErrorWithCode(CROSDKSVCJSONErrorControlCharacter, "Unescaped control character '" + hexByte(c) + "'");
        return nullptr;
    }
}

// Reads exactly four hex digits, most significant first, so "00e9" gives 0xE9. It fails as soon as
// a byte is not a hex digit or the input runs out, and the pointer stays where that happened.
bool CROSDKSVCJSONParser::scanHexQuad(uint32_t& out)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = atEnd() ? -1 : jsontext::hexDigit(static_cast<uint8_t>(*m_c));
        if (digit < 0) {
            addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        ++m_c;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    out = value;
    return true;
}

bool CROSDKSVCJSONParser::scanUnicodeChar(char32_t& out)
{
    uint32_t high;
    if (!scanHexQuad(high)) {
        addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Missing hex quad");
        return false;
    }
    if (jsontext::isLowSurrogate(high)) {
        addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    if (!jsontext::isHighSurrogate(high)) {
        // Any code point outside the surrogate ranges is returned exactly as read.
        out = high;
        return true;
    }
    if (m_end - m_c < 2 || m_c[0] != '\\' || m_c[1] != 'u') {
        addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Missing low character in surrogate pair");
        return false;
    }
    m_c += 2;
    uint32_t low;
    if (!scanHexQuad(low)) {
        addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Missing hex quad");
        return false;
    }
    if (!jsontext::isLowSurrogate(low)) {
        addErrorWithCode(CROSDKSVCJSONErrorUnicode, "Invalid low surrogate char");
        return false;
    }
    out = jsontext::combineSurrogates(high, low);
    return true;
}

// Checks the JSON number grammar only by moving the pointer, then builds a decimal number from
// exactly the bytes it passed over. "-0.5e+3" is consumed whole. "01", a lone "-", "1." and "1e"
// each fail with error 2.
ns::Id CROSDKSVCJSONParser::scanNumber()
{
    const char* start = m_c;
    if (current() == '-' && !atEnd())
        ++m_c;
    // A zero may only stand alone before any fraction or exponent. After "0", a further digit is
    // an error, while "0.5" continues below.
    if (current() == '0' && !atEnd()) {
        ++m_c;
        if (isDigit(current()) && !atEnd()) {
            addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "Leading 0 disallowed in number");
            return nullptr;
        }
    } else {
        if (atEnd() || !isDigit(current())) {
            addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "No digits after initial minus");
            return nullptr;
        }
        while (!atEnd() && isDigit(current()))
            ++m_c;
    }
    if (!atEnd() && current() == '.') {
        ++m_c;
        if (atEnd() || !isDigit(current())) {
            addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "No digits after decimal point");
            return nullptr;
        }
        while (!atEnd() && isDigit(current()))
            ++m_c;
    }
    if (!atEnd() && (current() == 'e' || current() == 'E')) {
        ++m_c;
        if (!atEnd() && (current() == '+' || current() == '-'))
            ++m_c;
        if (atEnd() || !isDigit(current())) {
            addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "No digits after exponent");
            return nullptr;
        }
        while (!atEnd() && isDigit(current()))
            ++m_c;
    }
    // Built from the literal text, so 0.1 keeps its decimal digits instead of becoming the nearest
    // double.
    auto number = ns::DecimalNumber::decimalNumberWithString(std::string_view(start, static_cast<size_t>(m_c - start)));
    if (!number) {
        addErrorWithCode(CROSDKSVCJSONErrorBadNumber, "Failed creating decimal instance");
        return nullptr;
    }
    return number;
}

// ---- writer

std::shared_ptr<ns::String> CROSDKSVCJSONWriter::stringWithFragment(const ns::Id& value)
{
    // Each call resets the trace and the depth. m_ascii starts true and is cleared by the first
    // non-ASCII string or key.
    clearErrorTrace();
    m_depth = 0;
    std::string out;
    out.reserve(128);
    m_ascii = true;
    if (!appendValue(value, out))
        return nullptr;
    // Valid UTF-8 as it stands: punctuation, number texts and the escaped text of strings.
    return ns::MutableString::createValidated(std::move(out), m_ascii);
}

std::shared_ptr<ns::String> CROSDKSVCJSONWriter::stringWithObject(const ns::Id& value)
{
    if (ns::isKind<ns::Dictionary>(value) || ns::isKind<ns::Array>(value))
        return stringWithFragment(value);
    if (auto proxy = dynamic_cast<const CROSDKSVCJSONProxy*>(value.get())) {
        if (auto text = stringWithObject(proxy->proxyForJson()))
            return text;
    }
    clearErrorTrace();
    addErrorWithCode(CROSDKSVCJSONErrorFragment, "Not valid type for JSON");
    return nullptr;
}

std::string CROSDKSVCJSONWriter::indent() const
{
    // A newline followed by two spaces per level of the current depth; at depth 2 that is "\n"
    // followed by four spaces.
    return "\n" + std::string(2 * static_cast<size_t>(m_depth), ' ');
}

bool CROSDKSVCJSONWriter::appendValue(const ns::Id& value, std::string& out)
{
    // A nil value counts as Other. It then falls past the proxy check to error 1, which names it
    // "nil".
    switch (value ? m_kinds.of(*value) : jsontext::ValueKind::Other) {
    case jsontext::ValueKind::Dictionary: return appendDictionary(static_cast<const ns::Dictionary&>(*value), out);
    case jsontext::ValueKind::Array: return appendArray(static_cast<const ns::Array&>(*value), out);
    case jsontext::ValueKind::String: {
        auto& string = static_cast<const ns::String&>(*value);
        m_ascii = m_ascii && string.isAscii();
        return appendString(string.text(), out);
    }
    case jsontext::ValueKind::Number: return appendNumber(static_cast<const ns::Number&>(*value), out);
    case jsontext::ValueKind::Null: out += "null"; return true;
    case jsontext::ValueKind::Other: break;
    }
    if (auto proxy = dynamic_cast<const CROSDKSVCJSONProxy*>(value.get()))
        return appendValue(proxy->proxyForJson(), out);
    addErrorWithCode(CROSDKSVCJSONErrorUnsupportedType,
        ns::format("JSON serialisation not supported for %@", ns::str(value ? value->className() : std::string_view("nil"))));
    return false;
}

bool CROSDKSVCJSONWriter::appendNumber(const ns::Number& number, std::string& out)
{
    // A number whose type encoding is "c" is written as true or false, never as digits.
    if (std::string_view(number.objCType()) == "c") {
        out += number.boolValue() ? "true" : "false";
        return true;
    }
    // Text such as "nan" or "inf" is no JSON a reader would take back.
    auto* decimal = number.kind() == ns::Number::Kind::Decimal ? static_cast<const ns::DecimalNumber*>(&number) : nullptr;
    // Decimal NaN and non-finite floating values fail with error 1. Integer values are never
    // tested, since they cannot be non-finite.
    if ((decimal && decimal->isNaN()) || (!decimal && number.isFloating() && !std::isfinite(number.doubleValue()))) {
        addErrorWithCode(CROSDKSVCJSONErrorUnsupportedType, ns::format("JSON serialisation not supported for %@", ns::str(number.className())));
        return false;
    }
    // A decimal writes its own text, so a value parsed from "0.10" is written back without passing
    // through a double.
    if (decimal)
        decimal->appendStringValue(out);
    else
        out += number.stringValue();
    return true;
}

bool CROSDKSVCJSONWriter::appendArray(const ns::Array& array, std::string& out)
{
    if (!enter())
        return false;
    // In human-readable mode each element starts its own line at the inner depth. The closing
    // bracket goes after leave(), so it is indented at the outer depth. At the top, [1] gives "[\n
    // 1\n]", and an empty array stays "[]".
    out += '[';
    bool first = true;
    for (const ns::Id& element : array) {
        if (!first)
            out += ',';
        first = false;
        if (m_human_readable)
            out += indent();
        if (!appendValue(element, out))
            return false;
    }
    leave();
    if (m_human_readable && array.count())
        out += indent();
    out += ']';
    return true;
}

bool CROSDKSVCJSONWriter::appendDictionary(const ns::Dictionary& dictionary, std::string& out)
{
    if (!enter())
        return false;
    out += '{';
    // The count taken here is checked before each entry and once after all of them. Any change to
    // the dictionary while it is being written raises an exception instead of returning an error.
    const uint64_t mutations = dictionary.mutationCount();
    bool first = true;
    auto appendEntry = [&](const ns::Id& key, const ns::Id& value) {
        if (dictionary.mutationCount() != mutations)
            raiseMutated(dictionary);
        if (!first)
            out += ',';
        first = false;
        if (m_human_readable)
            out += indent();
        const ns::String* keyText = key ? key->asString() : nullptr;
        // Only string keys can be written. Any other key fails with error 1.
        if (!keyText) {
            addErrorWithCode(CROSDKSVCJSONErrorUnsupportedType, "JSON object key must be string");
            return false;
        }
        m_ascii = m_ascii && keyText->isAscii();
        appendString(keyText->text(), out);
        out += m_human_readable ? " : " : ":";
        // The value's own error is wrapped by one that names the key, so the trace shows where the
        // failure happened.
        if (!appendValue(value, out)) {
            addErrorWithCode(CROSDKSVCJSONErrorUnsupportedType, ns::format("Unsupported value for key %@ in object", key));
            return false;
        }
        return true;
    };
    if (m_sort_keys) {
        auto keys = dictionary.allKeys();
        std::vector<ns::Id> ordered;
        ordered.reserve(keys->count());
        for (const ns::Id& key : *keys)
            ordered.push_back(key);
        // Orders string keys ascending by the string's compare and puts all non-string keys after
        // them. The sort is stable, so those keep their relative order; every string key is
        // written before the first non-string key fails.
        std::stable_sort(ordered.begin(), ordered.end(), [](const ns::Id& a, const ns::Id& b) {
            const ns::String* sa = a ? a->asString() : nullptr;
            const ns::String* sb = b ? b->asString() : nullptr;
            if (sa && sb)
                return sa->compare(*sb) == ns::ComparisonResult::Ascending;
            return sa != nullptr && sb == nullptr;
        });
        for (const ns::Id& key : ordered)
            if (!appendEntry(key, dictionary.objectForKey(key)))
                return false;
    } else {
        // In the dictionary's own order, each value as it is met rather than looked up again by its key.
        bool written = true;
        dictionary.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool& stop) {
            written = appendEntry(key, value);
            stop = !written;
        });
        if (!written)
            return false;
    }
    // This check catches a change made while the last entry's value was being written, which no
    // later per-entry check would see.
    if (dictionary.mutationCount() != mutations)
        raiseMutated(dictionary);
    leave();
    // first is still true only if no entry was written, so an empty dictionary stays "{}" even in
    // human-readable mode.
    if (m_human_readable && !first)
        out += indent();
    out += '}';
    return true;
}

bool CROSDKSVCJSONWriter::appendString(std::string_view text, std::string& out)
{
    // Quoting and escaping are left to the text library, and this never reports failure.
    jsontext::appendQuoted(out, text);
    return true;
}

// ---- facade

CROSDKSVCJSON::CROSDKSVCJSON()
{
    // Goes through the override so the facade, its parser and its writer all hold the same limit
    // from the start.
    setMaxDepth(defaultMaxDepth);
}

void CROSDKSVCJSON::setMaxDepth(unsigned depth)
{
    CROSDKSVCJSONBase::setMaxDepth(depth);
    // Changing the limit on the facade changes it on both components.
    m_parser.setMaxDepth(depth);
    m_writer.setMaxDepth(depth);
}

void CROSDKSVCJSON::takeTrace(const CROSDKSVCJSONBase& component, std::shared_ptr<ns::Error>* error)
{
    // The facade's trace becomes a copy of the component's trace. The error it hands out is the
    // last one, which is the outermost.
    replaceErrorTrace(component.errorTrace());
    if (error && !component.errorTrace().empty())
        *error = component.errorTrace().back();
}

ns::Id CROSDKSVCJSON::objectWithString(const std::shared_ptr<ns::String>& text)
{
    ns::Id value = m_parser.objectWithString(text);
    // These overloads accept only objects and arrays, and they return no error to the caller; the
    // trace is the only record.
    if (!value)
        takeTrace(m_parser, nullptr);
    return value;
}

ns::Id CROSDKSVCJSON::objectWithString(std::string_view text)
{
    ns::Id value = m_parser.objectWithString(text);
    if (!value)
        takeTrace(m_parser, nullptr);
    return value;
}

std::shared_ptr<ns::String> CROSDKSVCJSON::stringWithObject(const ns::Id& value)
{
    auto text = m_writer.stringWithObject(value);
    if (!text)
        takeTrace(m_writer, nullptr);
    return text;
}

ns::Id CROSDKSVCJSON::objectWithString(const std::shared_ptr<ns::String>& text, bool allowScalar, std::shared_ptr<ns::Error>* error)
{
    // allowScalar chooses the fragment parse, which accepts any value, over the object parse,
    // which accepts only an object or an array.
    ns::Id value = allowScalar ? m_parser.fragmentWithString(text) : m_parser.objectWithString(text);
    if (!value)
        takeTrace(m_parser, error);
    return value;
}

std::shared_ptr<ns::String> CROSDKSVCJSON::stringWithObject(const ns::Id& value, bool allowScalar, std::shared_ptr<ns::Error>* error)
{
    // As with parsing, allowScalar lets a lone string, number or null be written instead of
    // failing with error 4.
    auto text = allowScalar ? m_writer.stringWithFragment(value) : m_writer.stringWithObject(value);
    if (!text)
        takeTrace(m_writer, error);
    return text;
}

} // namespace corvo
