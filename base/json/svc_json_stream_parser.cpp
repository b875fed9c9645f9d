#include "base/json/svc_json_stream_parser.h"

#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace base {

namespace {

// The states carry no data: one instance of each serves every parser on every thread.
template <class T>
const T& shared()
{
    static const T instance;
    return instance;
}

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

struct StateStart final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenArrayStart || t == TokenObjectStart; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const override;
    const char* name() const override { return "before outer-most array or object"; }
};

struct StateComplete final : SvcJsonStreamParserState {
    int parserShouldReturn(const SvcJsonStreamParser&) const override { return 0; }
    const char* name() const override { return "after outer-most array or object"; }
};

struct StateError final : SvcJsonStreamParserState {
    int parserShouldReturn(const SvcJsonStreamParser&) const override { return 2; }
    const char* name() const override { return "in error"; }
    bool isError() const override { return true; }
};

struct StateObjectStart : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenObjectEnd || t == TokenString || t == TokenEncodedString; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    bool needKey() const override { return true; }
    const char* name() const override { return "at beginning of object"; }
};

struct StateObjectGotKey final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenKeyValueSeparator; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    const char* name() const override { return "after object key"; }
};

struct StateObjectSeparator final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override
    {
        return t == TokenArrayStart || t == TokenObjectStart || (t >= TokenBool && t <= TokenEncodedString);
    }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    const char* name() const override { return "as object value"; }
};

struct StateObjectGotValue final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenValueSeparator || t == TokenObjectEnd; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    const char* name() const override { return "after object value"; }
};

struct StateObjectNeedKey final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenString || t == TokenEncodedString; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    bool needKey() const override { return true; }
    const char* name() const override { return "in place of object key"; }
};

struct StateArrayStart final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override
    {
        return t != TokenValueSeparator && t != TokenObjectEnd && t != TokenKeyValueSeparator;
    }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    const char* name() const override { return "at array start"; }
};

struct StateArrayGotValue final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override { return t == TokenArrayEnd || t == TokenValueSeparator; }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const override;
    const char* name() const override { return "after array value"; }
};

struct StateArrayNeedValue final : SvcJsonStreamParserState {
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const override
    {
        return t != TokenArrayEnd && t != TokenValueSeparator && t != TokenObjectEnd && t != TokenKeyValueSeparator;
    }
    void shouldTransitionTo(SvcJsonStreamParser& parser, Token) const override;
    const char* name() const override { return "as array value"; }
};

void StateStart::shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const
{
    if ((t == TokenArrayEnd || t == TokenObjectEnd) && !parser.supportMultipleDocuments())
        parser.setState(&shared<StateComplete>());
}
void StateObjectStart::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateObjectGotKey>()); }
void StateObjectGotKey::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateObjectSeparator>()); }
void StateObjectSeparator::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateObjectGotValue>()); }
void StateObjectGotValue::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateObjectNeedKey>()); }
void StateObjectNeedKey::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateObjectGotKey>()); }
void StateArrayStart::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateArrayGotValue>()); }
void StateArrayGotValue::shouldTransitionTo(SvcJsonStreamParser& parser, Token t) const
{
    if (t == TokenValueSeparator)
        parser.setState(&shared<StateArrayNeedValue>());
}
void StateArrayNeedValue::shouldTransitionTo(SvcJsonStreamParser& parser, Token) const { parser.setState(&shared<StateArrayGotValue>()); }

int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

char32_t hexQuad(const uint8_t* p)
{
    return static_cast<char32_t>((hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]));
}

// The tokeniser has already checked every escape of the token.
void decodeStringToken(const uint8_t* bytes, size_t length, std::string& out)
{
    out.clear();
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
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
            ns::appendUTF8(out, unit);
            break;
        }
        default: out.push_back(static_cast<char>(e)); break;
        }
    }
}

// Offset of the first byte that does not start a valid UTF-8 sequence.
size_t firstInvalidByte(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        auto lead = static_cast<unsigned char>(text[pos]);
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (pos + n > text.size() || !ns::isValidUTF8(text.substr(pos, n)))
            return pos;
        pos += n;
    }
    return pos;
}

} // namespace

SvcJsonStreamParser::SvcJsonStreamParser()
    : m_state(&shared<StateStart>())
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
    m_state = &shared<StateError>();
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
        m_state = &shared<StateArrayStart>();
    else
        m_state = &shared<StateObjectStart>();
    return true;
}

void SvcJsonStreamParser::handleContainerEnd(Token token)
{
    m_state = m_state_stack.back();
    m_state_stack.pop_back();
    m_state->shouldTransitionTo(*this, token);
    if (token == TokenArrayEnd)
        m_delegate->parserFoundArrayEnd(*this);
    else
        m_delegate->parserFoundObjectEnd(*this);
}

bool SvcJsonStreamParser::handleString(Token token, const uint8_t* bytes, size_t length)
{
    std::string_view text;
    if (token == TokenString) {
        text = { reinterpret_cast<const char*>(bytes), length };
    } else {
        decodeStringToken(bytes, length, m_scratch);
        text = m_scratch;
    }
    const bool key = m_state->needKey();
    // Replies repeat the same few keys in every object: one String serves them all.
    CachedKey* cached = key && token == TokenString && length <= maxCachedKeyLength ? &m_keys[keySlot(text)] : nullptr;
    if (cached && cached->string && cached->text == text) {
        m_delegate->parserFoundObjectKey(*this, cached->string);
        return true;
    }
    auto string = ns::String::create(text);
    // Escapes decode to valid UTF-8, so ASCII bytes need no check. Otherwise the String
    // replaces invalid bytes with U+FFFD, so it holds the same bytes exactly when they were valid.
    // A string that is not UTF-8 has no value to place: the document is refused, with where.
    if (!m_tokeniser.stringIsAscii() && string->utf8() != text) {
        size_t index = m_tokeniser.absoluteIndexOf(bytes);
        if (token == TokenString)
            index += firstInvalidByte(text);
        fail(ns::format("Invalid UTF-8 in string at index %lu", static_cast<unsigned long>(index)));
        return false;
    }
    if (!key) {
        m_delegate->parserFoundString(*this, std::move(string));
        return true;
    }
    if (cached) {
        cached->text = text;
        cached->string = string;
    }
    m_delegate->parserFoundObjectKey(*this, std::move(string));
    return true;
}

size_t SvcJsonStreamParser::keySlot(std::string_view text)
{
    uint32_t hash = 2166136261u; // FNV-1a: keys are short
    for (char c : text)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash % cachedKeySlots;
}

SvcJsonStreamParser::Status SvcJsonStreamParser::parse(const uint8_t* bytes, size_t length)
{
    if (m_state->isError())
        return Error;
    m_tokeniser.appendData(bytes, length);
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
            auto number = ns::DecimalNumber::decimalNumberWithString({ reinterpret_cast<const char*>(token), tokenLength });
            // A number beyond the decimal range is refused rather than read as a wrong value.
            if (!number)
                return fail(ns::format("Number out of range at index %lu", static_cast<unsigned long>(m_tokeniser.absoluteIndexOf(token))));
            m_delegate->parserFoundNumber(*this, std::move(number));
            break;
        }
        case TokenString:
        case TokenEncodedString:
            if (!handleString(t, token, tokenLength))
                return Error;
            break;
        default:
            break;
        }
        m_state->shouldTransitionTo(*this, t);
    }
}

} // namespace base
