#include "base/json/svc_json_stream_parser.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/text_hash.h"
#include "platform/foundation/hex_digit.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace base {

namespace {

struct StateStart;
struct StateComplete;
struct StateError;
struct StateObjectStart;
struct StateObjectGotKey;
struct StateObjectSeparator;
struct StateObjectGotValue;
struct StateObjectNeedKey;
struct StateArrayStart;
struct StateArrayGotValue;
struct StateArrayNeedValue;

constexpr uint32_t bits(std::initializer_list<Token> tokens)
{
    uint32_t mask = 0;
    for (Token t : tokens)
        mask |= 1u << t;
    return mask;
}

// The states that every accepted token leaves for one fixed state, by that state.
enum FixedTransition : uint8_t {
    ToObjectGotKey = 1,
    ToObjectSeparator,
    ToObjectGotValue,
    ToObjectNeedKey,
    ToArrayGotValue,
};

// A state that every accepted token leaves for one fixed state.
struct FixedState : SvcJsonStreamParserState {
    constexpr FixedState(uint32_t accepted, bool needKey, FixedTransition next) : SvcJsonStreamParserState(accepted, needKey, next) { }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const final;
};

// A value of any kind: what may come where a value goes.
constexpr uint32_t anyValue = bits({ TokenArrayStart, TokenObjectStart, TokenBool, TokenNull, TokenInteger, TokenReal, TokenString, TokenEncodedString });

struct StateStart final : SvcJsonStreamParserState {
    constexpr StateStart() : SvcJsonStreamParserState(bits({ TokenArrayStart, TokenObjectStart })) { }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const override;
    const char* name() const override { return "before outer-most array or object"; }
};

struct StateComplete final : SvcJsonStreamParserState {
    constexpr StateComplete() : SvcJsonStreamParserState(0) { }
    int parserShouldReturn(const SvcJsonStreamParser&) const override { return 0; }
    const char* name() const override { return "after outer-most array or object"; }
};

struct StateError final : SvcJsonStreamParserState {
    constexpr StateError() : SvcJsonStreamParserState(0) { }
    int parserShouldReturn(const SvcJsonStreamParser&) const override { return 2; }
    const char* name() const override { return "in error"; }
    bool isError() const override { return true; }
};

struct StateObjectStart final : FixedState {
    constexpr StateObjectStart() : FixedState(bits({ TokenObjectEnd, TokenString, TokenEncodedString }), true, ToObjectGotKey) { }
    const char* name() const override { return "at beginning of object"; }
};

struct StateObjectGotKey final : FixedState {
    constexpr StateObjectGotKey() : FixedState(bits({ TokenKeyValueSeparator }), false, ToObjectSeparator) { }
    const char* name() const override { return "after object key"; }
};

struct StateObjectSeparator final : FixedState {
    constexpr StateObjectSeparator() : FixedState(anyValue, false, ToObjectGotValue) { }
    const char* name() const override { return "as object value"; }
};

struct StateObjectGotValue final : FixedState {
    constexpr StateObjectGotValue() : FixedState(bits({ TokenValueSeparator, TokenObjectEnd }), false, ToObjectNeedKey) { }
    const char* name() const override { return "after object value"; }
};

struct StateObjectNeedKey final : FixedState {
    constexpr StateObjectNeedKey() : FixedState(bits({ TokenString, TokenEncodedString }), true, ToObjectGotKey) { }
    const char* name() const override { return "in place of object key"; }
};

struct StateArrayStart final : FixedState {
    constexpr StateArrayStart() : FixedState(anyValue | bits({ TokenArrayEnd }), false, ToArrayGotValue) { }
    const char* name() const override { return "at array start"; }
};

struct StateArrayGotValue final : SvcJsonStreamParserState {
    constexpr StateArrayGotValue() : SvcJsonStreamParserState(bits({ TokenArrayEnd, TokenValueSeparator })) { }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const override;
    const char* name() const override { return "after array value"; }
};

struct StateArrayNeedValue final : FixedState {
    constexpr StateArrayNeedValue() : FixedState(anyValue, false, ToArrayGotValue) { }
    const char* name() const override { return "as array value"; }
};

// The states hold only constants: one instance of each, built before any code runs, serves
// every parser on every thread.
template <class T>
constinit const T shared {};

// Moves on from `state` after token `t`: the fixed transitions without a call.
inline void transition(SvcJsonStreamParser& parser, const SvcJsonStreamParserState* state, Token t)
{
    static constexpr const SvcJsonStreamParserState* fixed[] = {
        nullptr,
        &shared<StateObjectGotKey>,
        &shared<StateObjectSeparator>,
        &shared<StateObjectGotValue>,
        &shared<StateObjectNeedKey>,
        &shared<StateArrayGotValue>,
    };
    if (const SvcJsonStreamParserState* next = fixed[state->fixedTransition()])
        parser.setState(next);
    else
        state->shouldTransitionTo(parser, t);
}

void FixedState::shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const { transition(parser, this, t); }

void StateStart::shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const
{
    if ((t == TokenArrayEnd || t == TokenObjectEnd) && !parser.supportMultipleDocuments())
        parser.setState(&shared<StateComplete>);
}
void StateArrayGotValue::shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const
{
    if (t == TokenValueSeparator)
        parser.setState(&shared<StateArrayNeedValue>);
}

char32_t hexQuad(const uint8_t* p)
{
    return static_cast<char32_t>((ns::hexDigitValue(p[0]) << 12) | (ns::hexDigitValue(p[1]) << 8) | (ns::hexDigitValue(p[2]) << 4) | ns::hexDigitValue(p[3]));
}

// The tokeniser has already checked every escape of the token. Answers whether the escapes
// decoded to ASCII only.
bool decodeStringToken(const uint8_t* bytes, size_t length, std::string& out)
{
    bool ascii = true;
    out.clear();
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // The text between escapes goes over in one piece.
        auto plain = static_cast<const uint8_t*>(std::memchr(bytes + i, '\\', length - i));
        size_t run = (plain ? static_cast<size_t>(plain - bytes) : length) - i;
        out.append(reinterpret_cast<const char*>(bytes + i), run);
        i += run;
        if (i == length)
            break;
        uint8_t e = bytes[++i];
        switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            char32_t unit = hexQuad(bytes + i + 1);
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low = hexQuad(bytes + i + 3);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            ascii = ascii && unit < 0x80;
            ns::appendUTF8(out, unit);
            break;
        }
        default: out.push_back(static_cast<char>(e)); break;
        }
    }
    return ascii;
}

// Offset of the first byte that does not start a valid UTF-8 sequence (the size when all
// are valid). Replies are mostly Chinese: plain runs of it pass many bytes at a time.
size_t firstInvalidByte(std::string_view text)
{
    auto s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        i += jsontext::plainUTF8Prefix(s + i, n - i);
        if (i == n)
            break;
        const uint8_t c = s[i]; // not ASCII: the prefix took that
        auto continuation = [&](size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
        if (c >= 0xE0 && c <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return i;
            uint8_t second = s[i + 1];
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0)) // overlong; surrogate
                return i;
            i += 3;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1))
                return i;
            i += 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return i;
            uint8_t second = s[i + 1];
            if ((c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90)) // overlong; beyond U+10FFFF
                return i;
            i += 4;
        } else {
            return i;
        }
    }
    return n;
}

// An integer token of up to 18 digits (nearly every one) fits a uint64 as it stands and needs
// no general number reading; nil for longer ones.
std::shared_ptr<ns::DecimalNumber> plainInteger(const uint8_t* token, size_t length)
{
    const bool negative = token[0] == '-';
    if (length - negative > 18)
        return nullptr;
    uint64_t value = 0;
    for (size_t i = negative; i < length; ++i)
        value = value * 10 + static_cast<unsigned>(token[i] - '0');
    return ns::DecimalNumber::fromMantissa(value, 0, negative);
}

// Whether a cached key's text is `text` (at most maxCachedKeyLength bytes): a few word compares
// instead of a library call per key.
bool sameShortText(std::string_view cached, std::string_view text)
{
    const size_t n = text.size();
    if (cached.size() != n)
        return false;
    auto word = [](const char* p, size_t size) {
        uint64_t value = 0;
        std::memcpy(&value, p, size);
        return value;
    };
    if (n < 8)
        return n < 4 ? std::equal(text.begin(), text.end(), cached.begin())
                     : word(cached.data(), 4) == word(text.data(), 4) && word(cached.data() + n - 4, 4) == word(text.data() + n - 4, 4);
    for (size_t i = 0; i + 8 < n; i += 8)
        if (word(cached.data() + i, 8) != word(text.data() + i, 8))
            return false;
    return word(cached.data() + n - 8, 8) == word(text.data() + n - 8, 8);
}

} // namespace

SvcJsonStreamParser::SvcJsonStreamParser()
    : m_state(&shared<StateStart>)
{
    m_state_stack.reserve(m_max_depth);
}

const char* SvcJsonStreamParser::tokenName(Token token)
{
    switch (token) {
    case TokenArrayStart: return "start of array";
    case TokenArrayEnd: return "end of array";
    case TokenValueSeparator: return "value separator";
    case TokenObjectStart: return "start of object";
    case TokenObjectEnd: return "end of object";
    case TokenKeyValueSeparator: return "key-value separator";
    case TokenBool: return "boolean";
    case TokenNull: return "null";
    case TokenInteger:
    case TokenReal: return "number";
    case TokenString:
    case TokenEncodedString: return "string";
    default: return "<aaiiie!>";
    }
}

SvcJsonStreamParser::Status SvcJsonStreamParser::fail(std::string message)
{
    m_error = std::move(message);
    m_state = &shared<StateError>;
    return Error;
}

SvcJsonStreamParser::Status SvcJsonStreamParser::handleTokenNotExpectedHere(Token token)
{
    return fail(ns::format("Token '%s' not expected %s", tokenName(token), m_state->name()));
}

bool SvcJsonStreamParser::handleContainerStart(Token token)
{
    if (m_state_stack.size() >= m_max_depth) {
        fail(ns::format("Input depth exceeds max depth of %lu", static_cast<unsigned long>(m_max_depth)));
        return false;
    }
    if (token == TokenArrayStart)
        m_delegate->parserFoundArrayStart(*this);
    else
        m_delegate->parserFoundObjectStart(*this);
    m_state_stack.push_back(m_state);
    if (token == TokenArrayStart)
        m_state = &shared<StateArrayStart>;
    else
        m_state = &shared<StateObjectStart>;
    return true;
}

void SvcJsonStreamParser::handleContainerEnd(Token token)
{
    m_state = m_state_stack.back();
    m_state_stack.pop_back();
    transition(*this, m_state, token);
    if (token == TokenArrayEnd)
        m_delegate->parserFoundArrayEnd(*this);
    else
        m_delegate->parserFoundObjectEnd(*this);
}

inline size_t SvcJsonStreamParser::keySlot(size_t keyHash)
{
    // The dictionaries' hash of the key, mixed once more: a collision only costs a String.
    uint64_t hash = keyHash;
    hash = (hash ^ (hash >> 29)) * 0xC2B2AE3D27D4EB4FULL;
    static_assert(cachedKeySlots == 256);
    return static_cast<size_t>(hash >> 56);
}

inline bool SvcJsonStreamParser::foundCachedKey(const uint8_t* bytes, size_t length)
{
    if (length > maxCachedKeyLength)
        return false;
    const std::string_view text { reinterpret_cast<const char*>(bytes), length };
    const size_t hash = ns::hashKeyText(text);
    const std::shared_ptr<ns::String>& cached = (*m_keys)[keySlot(hash)];
    if (!cached || !sameShortText(cached->text(), text))
        return false;
    m_key_hash = hash;
    m_delegate->parserFoundObjectKey(*this, cached);
    return true;
}

bool SvcJsonStreamParser::handleString(Token token, const uint8_t* bytes, size_t length)
{
    std::string_view text;
    bool ascii = m_tokeniser.stringIsAscii();
    if (token == TokenString) {
        text = { reinterpret_cast<const char*>(bytes), length };
    } else {
        ascii = decodeStringToken(bytes, length, m_scratch) && ascii;
        text = m_scratch;
    }
    const bool key = m_state->needKey();
    // Replies repeat the same few keys in every object: one String serves them all. A key that
    // the cache holds has taken the short way in foundCachedKey; this one takes its slot.
    if (key)
        m_key_hash = ns::hashKeyText(text);
    std::shared_ptr<ns::String>* cached = key && token == TokenString && length <= maxCachedKeyLength ? &(*m_keys)[keySlot(m_key_hash)] : nullptr;
    // Escapes decode to valid UTF-8, so ASCII text needs no check.
    // A string that is not UTF-8 has no value to place: the document is refused, with where.
    if (!ascii) {
        size_t invalid = firstInvalidByte(text);
        if (invalid != text.size())
            return refuseInvalidUTF8(token == TokenString ? bytes + invalid : bytes);
    }
    auto string = ns::String::createValidated(text, ascii);
    if (!key) {
        m_delegate->parserFoundString(*this, std::move(string));
        return true;
    }
    if (cached)
        *cached = string;
    m_delegate->parserFoundObjectKey(*this, std::move(string));
    return true;
}

bool SvcJsonStreamParser::refuseInvalidUTF8(const uint8_t* at)
{
    fail(ns::format("Invalid UTF-8 in string at index %lu", static_cast<unsigned long>(m_tokeniser.absoluteIndexOf(at))));
    return false;
}

SvcJsonStreamParser::Status SvcJsonStreamParser::parse(const uint8_t* bytes, size_t length)
{
    if (m_state->isError())
        return Error;
    m_tokeniser.appendData(bytes, length);
    // A parser may be handed from thread to thread between pieces; each piece uses its own thread's keys.
    thread_local KeyCache keys;
    m_keys = &keys;
    Status status = parseTokens();
    // The tokeniser reads the caller's bytes in place; what it has not read yet must outlive them.
    m_tokeniser.keepUnreadBytes();
    return status;
}

SvcJsonStreamParser::Status SvcJsonStreamParser::parseTokens()
{
    for (;;) {
        const uint8_t* token = nullptr;
        size_t tokenLength = 0;
        Token t = m_tokeniser.getToken(token, tokenLength);
        if (t == TokenError)
            return fail(m_tokeniser.error());
        if (t == TokenEOF)
            return static_cast<Status>(m_state->parserShouldReturn(*this));
        if (!m_state->shouldAcceptToken(*this, t))
            return handleTokenNotExpectedHere(t);
        switch (t) {
        case TokenArrayStart:
        case TokenObjectStart:
            if (!handleContainerStart(t))
                return Error;
            continue;
        case TokenArrayEnd:
        case TokenObjectEnd:
            handleContainerEnd(t);
            continue;
        case TokenBool:
            m_delegate->parserFoundBoolean(*this, token[0] == 't');
            break;
        case TokenNull:
            m_delegate->parserFoundNull(*this);
            break;
        case TokenInteger:
        case TokenReal: {
            auto number = t == TokenInteger ? plainInteger(token, tokenLength) : nullptr;
            if (!number)
                number = ns::DecimalNumber::decimalNumberWithString({ reinterpret_cast<const char*>(token), tokenLength });
            // A number beyond the decimal range is refused rather than read as a wrong value.
            if (!number)
                return fail(ns::format("Number out of range at index %lu", static_cast<unsigned long>(m_tokeniser.absoluteIndexOf(token))));
            m_delegate->parserFoundNumber(*this, std::move(number));
            break;
        }
        case TokenString:
            if (m_state->needKey() && foundCachedKey(token, tokenLength))
                break;
            [[fallthrough]];
        case TokenEncodedString:
            if (!handleString(t, token, tokenLength))
                return Error;
            break;
        default:
            break;
        }
        transition(*this, m_state, t);
    }
}

} // namespace base
