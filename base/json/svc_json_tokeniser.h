// The byte tokeniser under the service JSON reader. It scans raw bytes in place and hands
// tokens out as pointers into its buffer; a token that is not complete yet answers "end of
// input" and is scanned again, whole, once more bytes have been appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace base {

enum Token : int {
    TokenError = -1,
    TokenEOF = 0,
    TokenArrayStart = 1,
    TokenArrayEnd = 2,
    TokenValueSeparator = 3,
    TokenObjectStart = 4,
    TokenObjectEnd = 5,
    TokenKeyValueSeparator = 6,
    TokenBool = 7,
    TokenNull = 8,
    TokenInteger = 9,
    TokenReal = 10,
    TokenString = 11,
    TokenEncodedString = 12,
};

class SvcJsonStreamTokeniser {
public:
    // Reads the caller's bytes in place while nothing is held back from earlier input;
    // `keepUnreadBytes` must run before those bytes go away.
    void appendData(const uint8_t* bytes, size_t length);
    // Copies what is not read yet (an incomplete token) into the tokeniser's own buffer.
    void keepUnreadBytes();

    // The next token; `token`/`length` point into the buffer (strings without their quotes).
    Token getToken(const uint8_t*& token, size_t& length)
    {
        // In compact replies every other token is one punctuation byte right here, and most of
        // the others strings: those take the short way.
        if (m_index < m_size) {
            uint8_t c = m_bytes[m_index];
            if (Token punctuation = punctuationTokens[c]) {
                ++m_index;
                return punctuation;
            }
            if (c == '"')
                return getStringToken(token, length);
        }
        return getOtherToken(token, length);
    }
    // Whether the last string token held only ASCII bytes (which need no UTF-8 check).
    bool stringIsAscii() const { return m_string_ascii; }

    // "<message> at index <n>" after a TokenError.
    const std::string& error() const { return m_error; }
    // The position in the whole input of a byte inside the current buffer.
    size_t absoluteIndexOf(const uint8_t* byte) const { return m_offset + static_cast<size_t>(byte - m_bytes); }

private:
    // The token of each byte that is a whole token by itself; TokenEOF for the others.
    static constexpr std::array<Token, 256> punctuationTokens = [] {
        std::array<Token, 256> tokens {};
        tokens['['] = TokenArrayStart;
        tokens[']'] = TokenArrayEnd;
        tokens[','] = TokenValueSeparator;
        tokens['{'] = TokenObjectStart;
        tokens['}'] = TokenObjectEnd;
        tokens[':'] = TokenKeyValueSeparator;
        return tokens;
    }();

    Token getOtherToken(const uint8_t*& token, size_t& length);
    void setError(const std::string& message);
    void skipWhitespace();
    Token match(const char* literal, size_t literalLength, Token token, const uint8_t*& out, size_t& length);
    // At the opening quote; an incomplete string leaves m_index there.
    Token getStringToken(const uint8_t*& token, size_t& length);
    // Goes on from m_index, inside the string that starts at `start`, with the top bits seen so far.
    Token scanStringToken(size_t start, unsigned high, const uint8_t*& token, size_t& length);
    Token getNumberToken(const uint8_t*& token, size_t& length);
    // The value of the four hex digits at `at`, or one of these.
    enum { HexQuadInvalid = -1, HexQuadIncomplete = -2 };
    int decodeHexQuad(size_t at) const;

    const uint8_t* m_bytes = nullptr; // the bytes being read: the caller's, or m_data's
    size_t m_size = 0;
    size_t m_index = 0;               // next unread byte of m_bytes
    size_t m_offset = 0;              // input bytes before m_bytes[0]
    std::vector<uint8_t> m_data;      // unread bytes kept from earlier input
    bool m_string_ascii = true;
    std::string m_error;
};

} // namespace base
