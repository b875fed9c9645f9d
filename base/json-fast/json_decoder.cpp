/*
 * Decodes JSON text into foundation objects: arrays, dictionaries, strings, numbers, booleans and
 * null. JSONDecoder owns one JFParseState. Its parse method resets the cursor and reads a
 * top-level array or object. nextToken then feeds parseArray and parseObject, which recurse
 * through parseValue and gather children on shared stacks above a base index, building a JFArray
 * or JFDictionary when the container closes. Strings and numbers go through a per-decoder cache
 * keyed by hash, type and bytes, so repeated keys and values reuse one object across parses. fail
 * keeps only the first error of a parse, and the public parse hands it to the caller and then
 * clears it.
 */
#include "base/json-fast/json_decoder.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::jsonfast {

namespace {

// The kinds of token nextToken can produce. TokenNone is set before each read and stays only when
// the read fails.
enum TokenType : uint8_t {
    TokenNone = 0,
    TokenNumber = 1,
    TokenString = 2,
    TokenObjectBegin = 3,
    TokenObjectEnd = 4,
    TokenArrayBegin = 5,
    TokenArrayEnd = 6,
    TokenSeparator = 7,
    TokenComma = 8,
    TokenTrue = 9,
    TokenFalse = 10,
    TokenNull = 11,
};

// These values are mixed into each number's hash, into the high half of a cache tag and into the
// cache probe stride. Values of different types therefore get different tags even when their eight
// bytes are the same. Every value is nonzero, so no tag is ever 0.
enum ValueType : uint8_t {
    ValueString = 5,
    ValueSigned = 7,
    ValueUnsigned = 11,
    ValueDouble = 13,
};

// The start of every value hash. Both the fast and slow string paths and all three number kinds
// begin from it.
constexpr uint32_t hashSeed = 1402737925u;

#if defined(__SSE2__)
// The string hash takes sixteen bytes at a time as hash * 33^16 + the sum of byte k times
// 33^(15-k), modulo 2^32. The sum is made of 16-bit multiplies: each power split into a low and
// a high half, each half read as a signed 16-bit number (a low half read as negative lends one
// to its high half, and a high half counts only modulo 2^16: it is shifted up 16 bits).
struct HashPowerHalves {
    alignas(16) int16_t low[16];
    alignas(16) int16_t high[16];
};

// k runs from 15 down to 0, so slot 15 gets 33^0 and slot 0 gets 33^15, matching the first byte of
// a block carrying the highest power. Example: the power 1 gives low 1 and high 0.
constexpr HashPowerHalves hashPowerHalves()
{
    HashPowerHalves halves {};
    uint32_t power = 1;
    for (int k = 15; k >= 0; --k) {
        const uint32_t low = power & 0xFFFF;
        // The borrow: a low half of 0x9000 is stored as -0x7000, and high goes up by one, so (high
        // + 1) * 65536 - 0x7000 still equals high * 65536 + 0x9000.
        const uint32_t high = ((power >> 16) + (low >= 0x8000 ? 1 : 0)) & 0xFFFF;
        halves.low[k] = static_cast<int16_t>(low >= 0x8000 ? static_cast<int32_t>(low) - 0x10000 : static_cast<int32_t>(low));
        halves.high[k] = static_cast<int16_t>(high >= 0x8000 ? static_cast<int32_t>(high) - 0x10000 : static_cast<int32_t>(high));
        power *= 33;
    }
    return halves;
}

constexpr HashPowerHalves powerHalves = hashPowerHalves();
// The factor that carries the running hash past one 16-byte block, the same as sixteen steps of
// hash * 33.
constexpr uint32_t power33To16 = [] {
    uint32_t power = 1;
    for (int i = 0; i < 16; ++i)
        power *= 33;
    return power;
}();
#endif

// Must stay a power of two: cachedObject and ageCache pick slots by masking with cacheSize - 1.
constexpr size_t cacheSize = 1024;

// The tokens that can start a value. parseArray and parseObject use it to tell values from
// punctuation.
inline bool isValueToken(TokenType type)
{
    return type == TokenNumber || type == TokenString || type == TokenObjectBegin || type == TokenArrayBegin || type == TokenTrue || type == TokenFalse
        || type == TokenNull;
}

// One shared empty string. cachedObject returns it for every empty string token, so empty strings
// never take a cache slot.
const std::shared_ptr<ns::String>& emptyString()
{
    static const auto empty = ns::String::create();
    return empty;
}

} // namespace

// A value the cache keeps, one cache line each. Whether a slot is taken and the hash and type
// of its value are kept apart, in the slot's tag, so that the probes of a value the cache does
// not have read only the small array of tags.
struct alignas(64) JFCacheItem {
    // The cached object. For values longer than the head, holdsTokenValue reads it as an
    // ns::String to compare the remaining text.
    ns::Id object;
    // The value's length in bytes: the decoded string length, or 8 for a number.
    size_t size = 0;
    // The object's own hash, filled by parseObject the first time this slot serves as a key.
    // platformHashKnown says whether it is filled, and both are reset when the slot gets a new
    // object.
    size_t platformHash = 0;
    bool platformHashKnown = false;
    // The value's first bytes (a number's eight): most keys are compared without reaching
    // for the string's own text, which is read only past them.
    uint8_t head[16] {};
};

// Everything one decoder needs between and during parses. The stacks and the token buffer are
// kept between parses so that a warm decoder allocates only the values it makes.
struct JFParseState {
    // Supplies the error domain and keys, the hash variant (foldedHash, hashStep), the literal
    // rule, the cache policy (agedCache), and the dialect handed to the containers it builds.
    const JFDialect* dialect = &jsonFastDialect();
    // JFParse* flags. The constructor rejects values above JFParseOptionValidFlags.
    unsigned options = 0;
    // The input of the parse in progress, reset to null and 0 when a parse ends.
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // index is the cursor. line counts from 1, and lineStart is the index of the first byte of the
    // current line.
    size_t index = 0, line = 1, lineStart = 0;
    // Where the current token began. stringToken uses tokenIndex to work out the token's full
    // length, quotes included.
    size_t tokenIndex = 0, tokenLine = 1, tokenLineStart = 0;

    // The last token read, overwritten by the next call to nextToken.
    struct Token {
        TokenType type = TokenNone;
        const uint8_t* ptr = nullptr;   // the token's text
        size_t length = 0;
        // Points into the input (a string with no escapes), into tokenBuffer (a decoded string) or
        // at numberBytes. It is valid only until the next token.
        const uint8_t* valuePtr = nullptr; // the decoded value's bytes
        size_t valueLength = 0;
        ValueType valueType = ValueString;
        uint32_t hash = 0;
        // Whether the string value has no byte above 0x7F. It is passed to createValidated.
        bool ascii = true;
        int64_t signedValue = 0;
        uint64_t unsignedValue = 0;
        double doubleValue = 0;
        uint8_t numberBytes[8] {};
        // The cache slot that holds this token's object. It is null when the value was not stored
        // or is the empty string.
        JFCacheItem* item = nullptr;
    } token;
    // Holds decoded text of strings that needed the slow path. It is cleared for each such string,
    // so a pointer into it lasts only until the next one.
    std::string tokenBuffer;

    // Elements of every open array, each array owning the part above its base. A nested array
    // pushes above its parent's part and trims back to its own base before the parent continues.
    std::vector<ns::Id> arrayStack;
    // Keys, key hashes and values of open objects. They are pushed and trimmed together, so the
    // three always have the same length.
    std::vector<ns::Id> keyStack;
    std::vector<size_t> hashStack;
    std::vector<ns::Id> valueStack;

    // Cache slots, each with a tag and an age in the parallel arrays below. An index means the
    // same slot in all three arrays.
    std::array<JFCacheItem, cacheSize> cache;
    // A slot's value's hash in the low half, its type in the high half; 0 for a free slot.
    std::array<uint64_t, cacheSize> tags {};
    // A slot's age grows on each hit (doubled plus one, at most 255) and halves when the slot is
    // passed over or picked by ageCache. Only the aged cache policy evicts by age 0.
    std::array<uint8_t, cacheSize> ages {};
    // Galois LFSR state, stepped by ageCache. Its low bits choose which slot to age.
    uint32_t lfsr = 1;

    // The first failure of the current parse. Later calls to fail leave it as it is.
    std::shared_ptr<ns::Error> error;
    bool mutableCollections = false;

    // Room reserved up front, so most documents never grow these buffers.
    JFParseState()
    {
        tokenBuffer.reserve(2048);
        arrayStack.reserve(1024);
        keyStack.reserve(1024);
        hashStack.reserve(1024);
        valueStack.reserve(1024);
    }

    // ---- errors

    bool fail(std::string message)
    {
        // Records the current index and line, so callers move index to the fault before calling.
        // It always returns false, so a caller can write return fail(...).
        if (!error) {
            error = ns::Error::create(dialect->errorDomain, -1,
                ns::Dictionary::create({
                    { ns::NSLocalizedDescriptionKey, ns::str(message) },
                    { dialect->atIndexKey, ns::Number::numberWithUnsignedLong(index) },
                    { dialect->lineNumberKey, ns::Number::numberWithUnsignedLong(line) },
                }));
        }
        return false;
    }

    bool failUnexpectedToken()
    {
        return fail("Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.");
    }

    std::string tokenText() const { return std::string(reinterpret_cast<const char*>(token.ptr), token.length); }

    // Example: failExpected("a comma", "a ']'") at a '}' token records "Expected a comma or a ']',
    // not '}'".
    bool failExpected(const char* first, const char* second = nullptr)
    {
        std::string message = std::string("Expected ") + first;
        if (second)
            message += std::string(" or ") + second;
        return fail(message + ", not '" + tokenText() + "'");
    }

    // ---- white space

    void newLine()
    {
        // Called after index has moved past the break, so lineStart is the first byte of the new
        // line.
        ++line;
        lineStart = index;
    }

    // The length of a line break at `at`, 0 when there is none.
    size_t lineBreakAt(size_t at) const
    {
        // Callers keep at < length. CR LF counts as one break of two bytes, so line goes up once.
        // With Unicode line breaks on, U+2028 and U+2029 (E2 80 A8/A9) and U+0085 (C2 85) also
        // count.
        const uint8_t c = bytes[at];
        if (c == '\n')
            return 1;
        if (c == '\r')
            return at + 1 < length && bytes[at + 1] == '\n' ? 2 : 1;
        if (options & JFParseUnicodeLineBreaks) {
            if (c == 0xE2 && at + 2 < length && bytes[at + 1] == 0x80 && (bytes[at + 2] == 0xA8 || bytes[at + 2] == 0xA9))
                return 3;
            if (c == 0xC2 && at + 1 < length && bytes[at + 1] == 0x85)
                return 2;
        }
        return 0;
    }

    // Compact text: a printable ASCII byte other than '/' starts no white space, line break or
    // comment, whatever the options.
    bool atPlainByte() const { return index < length && bytes[index] > ' ' && bytes[index] < 0x80 && bytes[index] != '/'; }

    // Stops at the first byte that is not a space, tab, line break or, when comments are allowed,
    // the start of a comment. A lone '/' is left for nextToken to reject. An unclosed block
    // comment runs to the end of the input.
    void skipWhitespace()
    {
        if (atPlainByte())
            return;
        while (index < length) {
            const uint8_t c = bytes[index];
            if (c == ' ' || c == '\t') {
                ++index;
                continue;
            }
            if (size_t n = lineBreakAt(index)) {
                index += n;
                newLine();
                continue;
            }
            if ((options & JFParseAllowComments) && c == '/' && index + 1 < length) {
                if (bytes[index + 1] == '*') {
                    index += 2;
                    while (index < length) {
                        if (bytes[index] == '*' && index + 1 < length && bytes[index + 1] == '/') {
                            index += 2;
                            break;
                        }
                        if (size_t n = lineBreakAt(index)) {
                            index += n;
                            newLine();
                        } else {
                            ++index;
                        }
                    }
                    continue;
                }
                if (bytes[index + 1] == '/') {
                    index += 2;
                    while (index < length) {
                        if (size_t n = lineBreakAt(index)) {
                            index += n;
                            newLine();
                            break;
                        }
                        ++index;
                    }
                    continue;
                }
            }
            return;
        }
    }

    // ---- tokens

    bool literal(const char* text, size_t n, TokenType type)
    {
        // The foundation's decoder takes a literal only with a byte after it, as inside a
        // container there always is.
        const size_t needed = dialect->literalNeedsFollowingByte ? n + 1 : n;
        // index never passes length, so the subtraction cannot wrap. Only the n literal bytes are
        // compared: in "truex" the literal matches and the 'x' fails as the next token. With the
        // following-byte rule, a "true" that ends the input fails.
        if (length - index < needed || std::memcmp(bytes + index, text, n) != 0)
            return failUnexpectedToken();
        token.type = type;
        token.length = n;
        index += n;
        return true;
    }

    // Saves the token's start position before reading, then dispatches on its first byte. Reaching
    // the end of input is a failure, because every caller wants a token.
    bool nextToken()
    {
        if (!atPlainByte())
            skipWhitespace();
        tokenIndex = index;
        tokenLine = line;
        tokenLineStart = lineStart;
        token.type = TokenNone;
        token.item = nullptr;
        token.ptr = bytes + index;
        token.length = 0;
        if (index >= length)
            return failUnexpectedToken();
        const uint8_t c = bytes[index];
        switch (c) {
        case '"': return stringToken();
        case '{': return single(TokenObjectBegin);
        case '}': return single(TokenObjectEnd);
        case '[': return single(TokenArrayBegin);
        case ']': return single(TokenArrayEnd);
        case ':': return single(TokenSeparator);
        case ',': return single(TokenComma);
        case 't': return literal("true", 4, TokenTrue);
        case 'f': return literal("false", 5, TokenFalse);
        case 'n': return literal("null", 4, TokenNull);
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return numberToken();
            return failUnexpectedToken();
        }
    }

    bool single(TokenType type)
    {
        token.type = type;
        token.length = 1;
        ++index;
        return true;
    }

    // ---- strings

    void appendDecoded(const char* text, size_t n, uint32_t& hash)
    {
        // The hash grows in step with the buffer, so it covers the decoded bytes in order.
        hash = hashText(reinterpret_cast<const uint8_t*>(text), n, hash);
        tokenBuffer.append(text, n);
    }

    void appendCodePoint(char32_t cp, uint32_t& hash)
    {
        char utf8[4];
        // encodeUTF8 writes one to four bytes, and this writes them into the buffer and hash
        // together.
        const size_t n = jsontext::encodeUTF8(cp, utf8);
        // A few bytes: the block-wise hash would not pay.
        for (size_t i = 0; i < n; ++i)
            hash = dialect->hashStep(hash, static_cast<uint8_t>(utf8[i]));
        tokenBuffer.append(utf8, n);
        if (cp >= 0x80)
            token.ascii = false;
    }

    // With JFParseReplaceBadUnicode, a bad sequence becomes U+FFFD and decoding goes on. Otherwise
    // the message is recorded at the current index.
    bool replaceOrFail(const char* message, uint32_t& hash)
    {
        if (!(options & JFParseReplaceBadUnicode))
            return fail(message);
        appendCodePoint(0xFFFD, hash);
        return true;
    }

    // The four hexadecimal digits at `at`, or -1 after recording why not.
    int hexQuadAt(size_t at)
    {
        for (size_t i = 0; i < 4; ++i) {
            if (at + i >= length) {
                index = length;
                fail("Invalid string.");
                return -1;
            }
            if (jsontext::hexDigit(bytes[at + i]) < 0) {
                index = at + i;
                fail(ns::format("Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].", bytes[at + i]));
                return -1;
            }
        }
        return jsontext::decodeHexQuad(bytes + at);
    }

    // The string hash of plain bytes, going on from `hash`: the same as hash * 33 + byte for
    // each byte (the kit's folded step for the kit), sixteen and then eight bytes at a time.
    uint32_t hashText(const uint8_t* text, size_t n, uint32_t hash = hashSeed) const
    {
        // The folded dialect hashes byte by byte; the rest takes whole blocks.
        if (dialect->foldedHash)
            return foldedHashText(text, n, hash);
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16)
            hash = plainHashBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), hash);
#endif
        // 33^7 ... 33^0 modulo 2^32: the eight products are independent of each other.
        constexpr uint32_t powers[8] = { 3963737313u, 1291467969u, 39135393u, 1185921u, 35937u, 1089u, 33u, 1u };
        // Example: for bytes b0..b7, sum is b0*33^7 + ... + b7*33^0, and hash * 33^8 + sum equals
        // eight single steps of hash * 33 + byte.
        for (; i + 8 <= n; i += 8) {
            uint32_t sum = 0;
            for (size_t k = 0; k < 8; ++k)
                sum += text[i + k] * powers[k];
            hash = hash * 1954312449u + sum; // 33^8 modulo 2^32
        }
        for (; i < n; ++i)
            hash = hash * 33 + text[i];
        return hash;
    }

#if defined(__SSE2__)
    // The plain hash of sixteen bytes, going on from `hash`.
    static uint32_t plainHashBlock(__m128i block, uint32_t hash)
    {
        // The 16 bytes are zero-extended to 16-bit lanes, so the signed 16-bit multiplies see
        // 0..255. madd multiplies each byte by its low and high power halves and adds neighbouring
        // pairs into 32-bit lanes.
        const __m128i zero = _mm_setzero_si128();
        const auto* low = reinterpret_cast<const __m128i*>(powerHalves.low);
        const auto* high = reinterpret_cast<const __m128i*>(powerHalves.high);
        const __m128i first = _mm_unpacklo_epi8(block, zero), second = _mm_unpackhi_epi8(block, zero);
        const __m128i lows = _mm_add_epi32(_mm_madd_epi16(first, _mm_load_si128(low)), _mm_madd_epi16(second, _mm_load_si128(low + 1)));
        const __m128i highs = _mm_add_epi32(_mm_madd_epi16(first, _mm_load_si128(high)), _mm_madd_epi16(second, _mm_load_si128(high + 1)));
        // The high products are shifted up 16 bits and added to the low ones. Shuffles 0x4E (swap
        // 64-bit halves) and 0xB1 (swap neighbouring lanes) then fold the four lanes into one
        // total, all modulo 2^32 like the scalar loop.
        __m128i sum = _mm_add_epi32(lows, _mm_slli_epi32(highs, 16));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        return hash * power33To16 + static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    }
#endif

    // Where the plain text of a string starting at `start` ends (the first '"', '\\' or control
    // byte), whether a byte above 0x7F comes before that, and the text's hash: one pass, each
    // block hashed as it is scanned, so that the kit's byte-by-byte hash has the scan beside it.
    template <bool folded>
    size_t scanString(size_t start, bool& high, uint32_t& hash) const
    {
        // Blocks are read only while 16 whole bytes remain. findStringEnd then scans the tail from
        // wherever the block loop stopped.
        size_t at = start;
        high = false;
        hash = hashSeed;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(0x1F);
        unsigned tops = 0;
        while (at + 16 <= length) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            // max(byte, 0x1F) equals 0x1F only for bytes up to 0x1F, so this marks control bytes
            // without a signed compare. movemask of the raw block marks bytes of 0x80 and above.
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl);
            const __m128i special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
            const auto specials = static_cast<unsigned>(_mm_movemask_epi8(special));
            const auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
            if (specials) {
                // Example: specials 0b10000000 gives before = 7. Only the seven bytes before the
                // special are hashed, and only their high bits, selected by the mask 0x7F, join
                // the earlier blocks' tops.
                const unsigned before = static_cast<unsigned>(std::countr_zero(specials));
                high = tops || (highs & ((1u << before) - 1));
                hash = hashText(bytes + at, before, hash);
                return at + before;
            }
            tops |= highs;
            hash = folded ? foldedHashText(bytes + at, 16, hash) : plainHashBlock(block, hash);
            at += 16;
        }
        high = tops != 0;
#endif
        const size_t end = jsontext::findStringEnd(bytes, at, length, high);
        hash = hashText(bytes + at, end - at, hash);
        return end;
    }

    // The folded hash, byte by byte (each step needs the last): hash * 33 + byte is split so that
    // the byte is added beside the shift rather than after it, three steps on the chain from one
    // byte to the next instead of four. The empty asm keeps the compiler from folding it back.
    static uint32_t foldedHashText(const uint8_t* text, size_t n, uint32_t hash)
    {
        // Gives different hashes from the plain form, so a dialect's tags are only ever compared
        // with tags built by the same dialect.
        for (size_t i = 0; i < n; ++i) {
            uint32_t withByte = hash + (text[i] - 29u);
            asm("" : "+r"(withByte));
            hash = ((hash << 5) + withByte) ^ (hash >> 19);
        }
        return hash;
    }

    // Well-formed UTF-8 without noncharacters.
    static bool wellFormedText(const uint8_t* text, size_t n)
    {
        // Skips the leading plain run with plainUTF8Prefix and decodes each remaining sequence.
        // One bad sequence or noncharacter rejects the whole text, and stringToken then takes its
        // slow path.
        size_t i = 0;
        while (i < n) {
            i += jsontext::plainUTF8Prefix(text + i, n - i);
            if (i == n)
                break;
            auto sequence = jsontext::decodeUTF8(text + i, n - i);
            if (sequence.status != jsontext::UTF8Status::Ok || jsontext::isNoncharacter(sequence.codePoint))
                return false;
            i += sequence.length;
        }
        return true;
    }

    bool stringToken()
    {
        // index is at the opening quote, and start is the first byte of the content.
        const size_t start = index + 1;
        size_t i = start;
        uint32_t hash = hashSeed;
        token.ascii = true;
        token.type = TokenString;
        token.valueType = ValueString;
        // Fast path: no escapes, well-formed UTF-8; the value is the input between the quotes,
        // found and hashed many bytes at a time.
        bool high = false;
        uint32_t plainHash = 0;
        const size_t end = dialect->foldedHash ? scanString<true>(start, high, plainHash) : scanString<false>(start, high, plainHash);
        // The fast path needs the scan to stop at the closing quote, not at a backslash, control
        // byte or the end, and, when there are high bytes, the whole text to be well formed. Its
        // value then points into the input.
        if (end < length && bytes[end] == '"' && (!high || wellFormedText(bytes + start, end - start))) {
            token.ascii = !high;
            token.valuePtr = bytes + start;
            token.valueLength = end - start;
            token.hash = plainHash;
            index = end + 1;
            token.length = index - tokenIndex;
            return true;
        }
        // Slow path: decode into the token buffer, byte by byte from the start, so that the first
        // fault in the string is the one reported.
        tokenBuffer.clear();
        // Text between escapes goes over a run at a time; a run that is not well formed is read
        // byte by byte up to `readByByteUntil`, so that its first fault is the one reported.
        size_t readByByteUntil = i;
        // The slow path starts again from the first content byte, keeping none of the scan's
        // results. Well-formed runs between escapes are copied whole. A bad run sets
        // readByByteUntil, so its bytes go through the per-byte branches below and the exact bad
        // sequence is reported or replaced.
        while (i < length) {
            if (i >= readByByteUntil) {
                bool runHigh = false;
                const size_t runEnd = jsontext::findStringEnd(bytes, i, length, runHigh);
                if (!runHigh || wellFormedText(bytes + i, runEnd - i)) {
                    appendDecoded(reinterpret_cast<const char*>(bytes + i), runEnd - i, hash);
                    token.ascii = token.ascii && !runHigh;
                    i = runEnd;
                    // A run that reaches the end with no closing quote breaks out to the "Invalid
                    // string." failure.
                    if (i >= length)
                        break;
                } else {
                    readByByteUntil = runEnd;
                }
            }
            const uint8_t c = bytes[i];
            if (c == '"') {
                token.valuePtr = reinterpret_cast<const uint8_t*>(tokenBuffer.data());
                token.valueLength = tokenBuffer.size();
                token.hash = hash;
                index = i + 1;
                token.length = index - tokenIndex;
                return true;
            }
            // Raw control bytes, such as an unescaped newline, are rejected with index on the
            // byte.
            if (c < 0x20) {
                index = i;
                return fail(ns::format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
            }
            if (c >= 0x80) {
                auto sequence = jsontext::decodeUTF8(bytes + i, length - i);
                // A sequence cut short by the end of the input fails even when replacement is on.
                if (sequence.status == jsontext::UTF8Status::Truncated) {
                    index = i;
                    return fail("End of buffer reached while parsing UTF8 in \"\" string.");
                }
                if (sequence.status == jsontext::UTF8Status::IllFormed || jsontext::isNoncharacter(sequence.codePoint)) {
                    index = i;
                    if (!replaceOrFail("Illegal UTF8 sequence found in \"\" string.", hash))
                        return false;
                    i += sequence.length;
                    continue;
                }
                token.ascii = false;
                appendDecoded(reinterpret_cast<const char*>(bytes + i), sequence.length, hash);
                i += sequence.length;
                continue;
            }
            // An ASCII byte inside a stretch read byte by byte.
            if (c != '\\') {
                appendDecoded(reinterpret_cast<const char*>(bytes + i), 1, hash);
                ++i;
                continue;
            }
            // A backslash as the last byte ends the loop and fails as an invalid string.
            if (i + 1 >= length)
                break;
            const uint8_t escape = bytes[i + 1];
            char plain;
            switch (escape) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                // i + 2 is the first hex digit, and i += 6 moves past the backslash, the 'u' and
                // the four digits.
                int unit = hexQuadAt(i + 2);
                if (unit < 0)
                    return false;
                i += 6;
                char32_t cp = static_cast<char32_t>(unit);
                bool bad = false;
                if (jsontext::isHighSurrogate(cp)) {
                    if (i + 1 < length && bytes[i] == '\\' && bytes[i + 1] == 'u') {
                        int low = hexQuadAt(i + 2);
                        if (low < 0)
                            return false;
                        i += 6;
                        if (jsontext::isLowSurrogate(static_cast<uint32_t>(low)))
                            cp = jsontext::combineSurrogates(cp, static_cast<uint32_t>(low));
                        else
                            bad = true;
                    } else {
                        // The byte that broke the pair is read again as ordinary input.
                        index = i;
                        if (!replaceOrFail("Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", hash))
                            return false;
                        continue;
                    }
                } else if (cp == 0 || jsontext::isSurrogate(cp)) {
                    bad = true;
                }
                if (bad || jsontext::isNoncharacter(cp)) {
                    // index now points just past the offending escape or escapes.
                    index = i;
                    if (!replaceOrFail("Illegal \\u Unicode escape sequence.", hash))
                        return false;
                    continue;
                }
                appendCodePoint(cp, hash);
                continue;
            }
            default:
                // index points at the unknown escape letter.
                index = i + 1;
                return fail("Invalid escape sequence found in \"\" string.");
            }
            // Each single-letter escape takes two input bytes.
            appendDecoded(&plain, 1, hash);
            i += 2;
        }
        index = length;
        return fail("Invalid string.");
    }

    // ---- numbers

    bool numberToken()
    {
        // scanNumber gives the number's length, completeness, sign and whether it has a fraction
        // or exponent. A number must be followed by at least one byte, so a number at the very end
        // of the input fails.
        auto shape = jsontext::scanNumber(bytes + index, bytes + length);
        // The byte that ends a number is not part of it; running out of input first is no number.
        if (shape.status != jsontext::NumberStatus::Complete || index + shape.length >= length) {
            index += shape.length;
            return fail("Invalid number.");
        }
        const char* text = reinterpret_cast<const char*>(bytes + index);
        const size_t n = shape.length;
        const std::string_view numberText(text, n);
        token.type = TokenNumber;
        token.length = n;
        uint64_t bits;
        // "-0" takes the double path, so its sign survives; as an int64 it would be plain 0.
        // from_chars is tried first. strtod is used when from_chars fails, stops early, or gives
        // zero or infinity, so that real underflow and overflow show up as ERANGE.
        if (shape.floating() || (n == 2 && text[0] == '-' && text[1] == '0')) {
            // Both give the nearest double; a zero or an infinity, or a number past its range, is
            // left to strtod, whose range errors are the ones reported.
            double value = 0;
            const auto converted = std::from_chars(text, text + n, value);
            if (converted.ec != std::errc() || converted.ptr != text + n || value == 0 || std::isinf(value)) {
                errno = 0;
                char* end = nullptr;
                const std::string terminated(numberText); // strtod reads up to a NUL
                value = std::strtod(terminated.c_str(), &end);
                // An ERANGE with a nonzero finite result, such as a subnormal, is accepted.
                if (errno == ERANGE && (value == 0 || std::isinf(value))) {
                    // fail keeps the first message, so the specific range message is recorded and
                    // the second call only returns false.
                    fail(ns::format("The value '%s' could not be represented as a 'double' due to %s.", numberText, value == 0 ? "underflow" : "overflow"));
                    return fail("Invalid number.");
                }
                if (end != terminated.c_str() + n) {
                    fail("The conversion function did not consume all of the number tokens characters.");
                    return fail("Invalid number.");
                }
            }
            token.valueType = ValueDouble;
            token.doubleValue = value;
            std::memcpy(&bits, &value, 8);
            // A double's hash starts at the seed plus its type. A signed or unsigned value's hash
            // also adds the low 32 bits of its value. All three then hash the eight value bytes.
            token.hash = hashSeed + ValueDouble;
        } else if (shape.negative) {
            int64_t value;
            // from_chars fails for values below INT64_MIN, such as "-9223372036854775809".
            if (std::from_chars(text, text + n, value).ec != std::errc()) {
                fail(ns::format("The value '%s' exceeded the minimum value that could be represented: %lld.", numberText, INT64_MIN));
                return fail("Invalid number.");
            }
            token.valueType = ValueSigned;
            token.signedValue = value;
            std::memcpy(&bits, &value, 8);
            token.hash = hashSeed + ValueSigned + static_cast<uint32_t>(bits);
        } else {
            uint64_t value;
            // from_chars fails for values above UINT64_MAX, such as "18446744073709551616".
            if (std::from_chars(text, text + n, value).ec != std::errc()) {
                fail(ns::format("The value '%s' exceeded the maximum value that could be represented: %llu.", numberText, UINT64_MAX));
                return fail("Invalid number.");
            }
            token.valueType = ValueUnsigned;
            token.unsignedValue = value;
            bits = value;
            token.hash = hashSeed + ValueUnsigned + static_cast<uint32_t>(bits);
        }
        // The eight bytes become the value the cache compares. Signed -1 and unsigned
        // 18446744073709551615 share them but not a type, so their tags never match.
        std::memcpy(token.numberBytes, &bits, 8);
        token.hash = hashText(token.numberBytes, 8, token.hash);
        token.valuePtr = token.numberBytes;
        token.valueLength = 8;
        index += n;
        return true;
    }

    // ---- the cache

    void ageCache()
    {
        // One Galois LFSR step. The low bits of the new state pick the slot whose age is halved.
        lfsr = (lfsr >> 1) ^ ((lfsr & 1) ? 0x80200003u : 0u);
        ages[lfsr & (cacheSize - 1)] >>= 1;
    }

    // A fresh object of the current number token.
    ns::Id makeNumber() const
    {
        // Unsigned values up to INT64_MAX become signed numbers, and only larger ones stay
        // unsigned. Example: 5 gives numberWithLongLong(5).
        switch (token.valueType) {
        case ValueSigned:
            return ns::Number::numberWithLongLong(token.signedValue);
        case ValueUnsigned:
            if (token.unsignedValue <= static_cast<uint64_t>(INT64_MAX))
                return ns::Number::numberWithLongLong(static_cast<long long>(token.unsignedValue));
            return ns::Number::numberWithUnsignedLongLong(token.unsignedValue);
        case ValueDouble:
            return ns::Number::numberWithDouble(token.doubleValue);
        case ValueString:
            break;
        }
        return nullptr;
    }

    static constexpr size_t headSize = sizeof(JFCacheItem::head);

    // Whether the first `n` bytes, at most 16, of `a` and `b` are the same: two loads each that
    // may overlap, never reading past the `n` bytes, instead of a call.
    static bool sameHead(const uint8_t* a, const uint8_t* b, size_t n)
    {
        // Example: with n = 11, loads at offsets 0 and 3 cover bytes 0 to 10, overlapping by five,
        // and never read beyond them.
        auto load8 = [](const uint8_t* p) { uint64_t word; std::memcpy(&word, p, 8); return word; };
        auto load4 = [](const uint8_t* p) { uint32_t word; std::memcpy(&word, p, 4); return word; };
        if (n >= 8)
            return ((load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
        if (n >= 4)
            return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    bool holdsTokenValue(const JFCacheItem& item) const
    {
        const size_t size = token.valueLength;
        // Size first, then up to 16 head bytes. Numbers are 8 bytes, so only strings longer than
        // the head reach the text comparison below.
        if (item.size != size || !sameHead(item.head, token.valuePtr, std::min(size, headSize)))
            return false;
        if (size <= headSize)
            return true;
        const char* text = static_cast<const ns::String&>(*item.object).text().data();
        return std::memcmp(text + headSize, token.valuePtr + headSize, size - headSize) == 0;
    }

    // The object of the current string or number token, from the cache when it is there.
    ns::Id cachedObject()
    {
        // token.item stays null here, so empty keys get their platform hash without a cache slot.
        if (token.valueType == ValueString && token.valueLength == 0)
            return emptyString();
        const uint32_t hash = token.hash;
        const size_t size = token.valueLength;
        const uint8_t type = token.valueType;
        // The hash in the low half and the type in the high half. Every type is nonzero, so an
        // occupied tag is never 0 and 0 can mean a free slot.
        const uint64_t wanted = hash | static_cast<uint64_t>(type) << 32;
        size_t place = cacheSize;
        for (size_t i = 0; i < 4; ++i) {
            // Up to four probes, with a stride that depends on size and type. Example: hash
            // 0x12345 and a 5-byte string give stride 13 and slots 0x345, 0x352, 0x35F and 0x36C.
            const size_t at = (hash + i * (size + type + 3)) & (cacheSize - 1);
            const uint64_t tag = tags[at];
            // A free slot ends the search. Without the aged policy, it replaces any earlier
            // choice. With it, an earlier slot of age 0 is kept.
            if (tag == 0) {
                if (place == cacheSize || !dialect->agedCache)
                    place = at;
                break;
            }
            if (tag == wanted && holdsTokenValue(cache[at])) {
                // A hit makes the age older: 0 becomes 1, 1 becomes 3, and so on, capped at 255.
                ages[at] = static_cast<uint8_t>(std::min(255, ages[at] * 2 + 1));
                token.item = &cache[at];
                return cache[at].object;
            }
            // Without the aged policy, the first occupied slot probed is the victim unless a free
            // slot turns up. With it, only a slot of age 0 can be the victim. Each busier slot
            // passed over is halved and two random slots are aged, so if all four probes are busy,
            // the object is made but not stored.
            if (!dialect->agedCache) {
                if (place == cacheSize)
                    place = at;
            } else if (ages[at] == 0) {
                if (place == cacheSize)
                    place = at;
            } else {
                ages[at] >>= 1;
                ageCache();
                ageCache();
            }
        }
        // The slot's head is copied from the input: the fresh string's own text is read only to
        // tell a longer value apart.
        ns::Id object = type == ValueString ? ns::String::createValidated({ reinterpret_cast<const char*>(token.valuePtr), size }, token.ascii) : makeNumber();
        if (place != cacheSize) {
            JFCacheItem& item = cache[place];
            item.object = object;
            item.size = size;
            std::memcpy(item.head, token.valuePtr, std::min(size, headSize));
            // The slot holds a new object, so any platform hash kept for the old one no longer
            // applies.
            item.platformHash = 0;
            item.platformHashKnown = false;
            tags[place] = wanted;
            ages[place] = 0;
            token.item = &item;
        }
        return object;
    }

    void clearCache()
    {
        // Releases every cached object and frees every slot.
        for (auto& item : cache)
            item = JFCacheItem {};
        tags.fill(0);
        ages.fill(0);
    }

    // ---- containers

    bool parseValue(ns::Id& out, unsigned depth)
    {
        // The caller has already read the token. Containers are opened one level deeper.
        switch (token.type) {
        case TokenNumber:
        case TokenString: out = cachedObject(); return true;
        case TokenTrue: out = ns::Number::yes(); return true;
        case TokenFalse: out = ns::Number::no(); return true;
        case TokenNull: out = ns::Null::null(); return true;
        case TokenArrayBegin: return parseArray(out, depth + 1);
        case TokenObjectBegin: return parseObject(out, depth + 1);
        default: return fail("Internal error: Unknown token type. json_decoder.cpp line #" + std::to_string(__LINE__));
        }
    }

    bool checkDepth(unsigned depth)
    {
        // The top-level container is depth 1, so JFMaxNestingDepth levels of nesting are allowed.
        if (depth <= JFMaxNestingDepth)
            return true;
        return fail(ns::format("Nesting deeper than %u levels is not supported.", JFMaxNestingDepth));
    }

    bool parseArray(ns::Id& out, unsigned depth)
    {
        // Called just after '['. Start means after '[', AfterValue after an element, and
        // AfterComma after a comma. "[1,]" fails with "Unexpected ']'" and "[,]" with "Unexpected
        // ','".
        if (!checkDepth(depth))
            return false;
        const size_t base = arrayStack.size();
        enum { Start, AfterValue, AfterComma } state = Start;
        for (;;) {
            // Compact text: the comma right after a value needs no token of its own.
            if (state == AfterValue && index < length && bytes[index] == ',') {
                ++index;
                state = AfterComma;
                continue;
            }
            if (!nextToken())
                break;
            if (isValueToken(token.type)) {
                if (state == AfterValue) {
                    fail("Unexpected value.");
                    break;
                }
                ns::Id value;
                if (!parseValue(value, depth))
                    break;
                arrayStack.push_back(std::move(value));
                state = AfterValue;
            } else if (token.type == TokenArrayEnd) {
                if (state == AfterComma) {
                    fail("Unexpected ']'.");
                    break;
                }
                const size_t n = arrayStack.size() - base;
                // The elements are the range above base, and the range is trimmed right after the
                // call.
                out = ns::makeObject<JFArray>(JFArray::Key {}, *dialect, arrayStack.data() + base, n, mutableCollections);
                arrayStack.resize(base);
                return true;
            } else if (token.type == TokenComma) {
                if (state != AfterValue) {
                    fail("Unexpected ','.");
                    break;
                }
                state = AfterComma;
            } else {
                if (state == Start)
                    failExpected("a value", "a ']'");
                else if (state == AfterValue)
                    failExpected("a comma", "a ']'");
                else
                    failExpected("a value");
                break;
            }
        }
        // A failure anywhere inside, including in a nested container, trims this array's elements
        // so the stack is as the caller left it.
        arrayStack.resize(base);
        return false;
    }

    bool parseObject(ns::Id& out, unsigned depth)
    {
        // Called just after '{'. A key's object hash comes from its cache slot when there is one,
        // so a key repeated across objects and parses is hashed once per slot.
        if (!checkDepth(depth))
            return false;
        const size_t base = keyStack.size();
        enum { Start, AfterValue, AfterComma } state = Start;
        for (;;) {
            if (state == AfterValue && index < length && bytes[index] == ',') {
                ++index;
                state = AfterComma;
                continue;
            }
            if (!nextToken())
                break;
            // A string where a key may stand: right after '{' or after a comma.
            if (token.type == TokenString && state != AfterValue) {
                ns::Id key = cachedObject();
                size_t keyHash;
                if (token.item) {
                    if (!token.item->platformHashKnown) {
                        token.item->platformHash = key->hash();
                        token.item->platformHashKnown = true;
                    }
                    keyHash = token.item->platformHash;
                } else {
                    keyHash = key->hash();
                }
                // A colon directly after the key is taken without a token. Otherwise nextToken
                // must find one.
                if (index < length && bytes[index] == ':') {
                    ++index;
                } else {
                    if (!nextToken())
                        break;
                    if (token.type != TokenSeparator) {
                        fail("Expected ':'.");
                        break;
                    }
                }
                if (!nextToken())
                    break;
                if (!isValueToken(token.type)) {
                    failExpected("a value");
                    break;
                }
                ns::Id value;
                if (!parseValue(value, depth))
                    break;
                // The key, its hash and its value are pushed only once the value has parsed,
                // keeping the three stacks in step. Repeated keys are pushed as found.
                keyStack.push_back(std::move(key));
                hashStack.push_back(keyHash);
                valueStack.push_back(std::move(value));
                state = AfterValue;
            } else if (token.type == TokenObjectEnd) {
                if (state == AfterComma) {
                    fail("Unexpected '}'.");
                    break;
                }
                const size_t n = keyStack.size() - base;
                out = ns::makeObject<JFDictionary>(JFDictionary::Key {}, *dialect, keyStack.data() + base, hashStack.data() + base, valueStack.data() + base, n,
                    mutableCollections);
                keyStack.resize(base);
                hashStack.resize(base);
                valueStack.resize(base);
                return true;
            } else if (token.type == TokenComma) {
                if (state != AfterValue) {
                    fail("Unexpected ','.");
                    break;
                }
                state = AfterComma;
            } else if (state == AfterValue) {
                if (token.type == TokenString)
                    fail("Unexpected string.");
                else if (isValueToken(token.type))
                    fail("Unexpected value.");
                else
                    failExpected("a comma", "a '}'");
                break;
            } else if (state == Start) {
                failExpected("a \"STRING\"", "a '}'");
                break;
            } else {
                failExpected("a \"STRING\"");
                break;
            }
        }
        keyStack.resize(base);
        hashStack.resize(base);
        valueStack.resize(base);
        return false;
    }

    ns::Id parse(const uint8_t* input, size_t inputLength, bool mutableResult)
    {
        // Resets everything for one parse except the options, dialect and cache, which carry over
        // between parses.
        bytes = input;
        length = inputLength;
        index = 0;
        line = 1;
        lineStart = 0;
        tokenIndex = 0;
        tokenLine = 1;
        tokenLineStart = 0;
        error = nullptr;
        mutableCollections = mutableResult;
        ns::Id result;
        bool parsed = false;
        // Empty input reads no token. It then fails below with "Reached the end of the buffer.",
        // because index 0 is not below length 0.
        if (length > 0 && nextToken()) {
            if (token.type == TokenArrayBegin)
                parsed = parseArray(result, 1);
            else if (token.type == TokenObjectBegin)
                parsed = parseObject(result, 1);
            else
                fail("Expected either '[' or '{'.");
        }
        if (parsed) {
            // White space, and comments when allowed, may follow the top-level value. Any other
            // byte fails unless JFParseAllowTrailingText is set.
            skipWhitespace();
            if (index < length && !(options & JFParseAllowTrailingText))
                parsed = fail("A valid JSON object was parsed but there were additional non-white-space characters remaining.");
        }
        if (!parsed) {
            // fail keeps the first error, so these messages are recorded only when nothing more
            // specific was recorded, such as for empty input.
            if (index >= length)
                fail("Reached the end of the buffer.");
            fail("Unable to parse JSON.");
            result = nullptr;
        }
        // The stacks are emptied but keep their capacity. The decoder holds no pointer to the
        // input after it returns.
        arrayStack.clear();
        keyStack.clear();
        hashStack.clear();
        valueStack.clear();
        bytes = nullptr;
        length = 0;
        return result;
    }
};

std::shared_ptr<JSONDecoder> JSONDecoder::decoderWithParseOptions(unsigned options)
{
    return std::make_shared<JSONDecoder>(options);
}

JSONDecoder::JSONDecoder(unsigned options)
    : JSONDecoder(options, jsonFastDialect())
{
}

JSONDecoder::JSONDecoder(unsigned options, const JFDialect& dialect)
{
    // Option values above JFParseOptionValidFlags raise an exception instead of returning an
    // error.
    if (options > JFParseOptionValidFlags)
        ns::Exception::raise(ns::NSInvalidArgumentException, "Invalid parse options.");
    m_parse_state = std::make_unique<JFParseState>();
    m_parse_state->options = options;
    m_parse_state->dialect = &dialect;
}

JSONDecoder::~JSONDecoder() = default;

void JSONDecoder::clearCache()
{
    m_parse_state->clearCache();
}

ns::Id JSONDecoder::parse(const char* bytes, size_t length, bool mutableCollections, std::shared_ptr<ns::Error>* error)
{
    // Raises for a null byte pointer. A length of 0 is allowed and fails as a parse error.
    if (!m_parse_state)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "parseState is NULL.");
    if (!bytes)
        ns::Exception::raise(ns::NSInvalidArgumentException, "The string argument is NULL.");
    ns::Id result = m_parse_state->parse(reinterpret_cast<const uint8_t*>(bytes), length, mutableCollections);
    // The caller's error is set to null after a successful parse. The state's error is cleared so
    // the decoder keeps no error between parses.
    if (error)
        *error = m_parse_state->error;
    m_parse_state->error = nullptr;
    return result;
}

ns::Id JSONDecoder::objectWithUTF8String(const char* bytes, size_t length, std::shared_ptr<ns::Error>* error)
{
    return parse(bytes, length, false, error);
}

ns::Id JSONDecoder::mutableObjectWithUTF8String(const char* bytes, size_t length, std::shared_ptr<ns::Error>* error)
{
    return parse(bytes, length, true, error);
}

ns::Id JSONDecoder::objectWithData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    if (!data)
        ns::Exception::raise(ns::NSInvalidArgumentException, "The jsonData argument is NULL.");
    // An empty Data may have no bytes. "" stands in so the null check passes, and the length of 0
    // then fails as a parse error.
    return parse(reinterpret_cast<const char*>(data->bytes()) ? reinterpret_cast<const char*>(data->bytes()) : "", data->length(), false, error);
}

ns::Id JSONDecoder::mutableObjectWithData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    if (!data)
        ns::Exception::raise(ns::NSInvalidArgumentException, "The jsonData argument is NULL.");
    return parse(reinterpret_cast<const char*>(data->bytes()) ? reinterpret_cast<const char*>(data->bytes()) : "", data->length(), true, error);
}

ns::Id objectFromJSONData(const ns::Data& data, unsigned options, std::shared_ptr<ns::Error>* error)
{
    // Each call makes a new decoder, so its cache starts empty and is gone when the call returns.
    JSONDecoder decoder(options);
    const char* bytes = reinterpret_cast<const char*>(data.bytes());
    return decoder.objectWithUTF8String(bytes ? bytes : "", data.length(), error);
}

ns::Id mutableObjectFromJSONData(const ns::Data& data, unsigned options, std::shared_ptr<ns::Error>* error)
{
    JSONDecoder decoder(options);
    const char* bytes = reinterpret_cast<const char*>(data.bytes());
    return decoder.mutableObjectWithUTF8String(bytes ? bytes : "", data.length(), error);
}

ns::Id objectFromJSONString(const ns::String& string, unsigned options, std::shared_ptr<ns::Error>* error)
{
    JSONDecoder decoder(options);
    // The string's UTF-8 text is parsed without a copy, and only for the length of this call.
    return decoder.objectWithUTF8String(string.text().data(), string.text().size(), error);
}

ns::Id mutableObjectFromJSONString(const ns::String& string, unsigned options, std::shared_ptr<ns::Error>* error)
{
    JSONDecoder decoder(options);
    return decoder.mutableObjectWithUTF8String(string.text().data(), string.text().size(), error);
}

} // namespace base::jsonfast
