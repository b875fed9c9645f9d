/*
 * Holds the platform's immutable String as UTF-8 bytes stored right after the object. Those bytes
 * are always valid, because create runs checkUTF8 and, when it fails, sanitized, which swaps each
 * bad byte for U+FFFD. An ascii flag lets index, length and UTF-16 work use bytes directly;
 * otherwise indexes are UTF-16 units found by decoding from the start. Validation moves through
 * long runs quickly (asciiPrefix, then plainUTF8Prefix with SSE2 or 64-bit words) and leaves other
 * sequences to validSequenceAt. MutableString keeps its bytes in m_storage, points the base fields
 * at them through adopt, and rebuilds and rechecks the whole text on each edit through setString.
 */
#include "platform/foundation/string.h"

#include "platform/foundation/collections.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ns {

namespace {

static_assert(std::endian::native == std::endian::little, "the word scans take a word's first byte as its lowest");

// The top bit of each of eight bytes: a word ANDed with it is nonzero exactly when some byte is
// 0x80 or above.
constexpr uint64_t byteTops = 0x8080808080808080ULL;

inline uint64_t loadWord(const uint8_t* at)
{
    uint64_t word;
    // memcpy reads eight bytes at any alignment without breaking aliasing rules.
    std::memcpy(&word, at, 8);
    return word;
}

// The index of the first byte of 0x80 or above, `length` when there is none.
size_t asciiPrefix(const uint8_t* text, size_t length)
{
    size_t i = 0;
#if defined(__SSE2__)
    // _mm_movemask_epi8 gathers the top bit of each of the sixteen bytes, byte 0 in bit 0, so the
    // lowest set bit marks the first non-ASCII byte.
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (const unsigned tops = static_cast<unsigned>(_mm_movemask_epi8(bytes)))
            return i + static_cast<size_t>(std::countr_zero(tops));
    }
#endif
    // On little-endian the first byte is the lowest: if only byte 3 is 0xC3, tops has bit 31 set,
    // and 31 / 8 = 3.
    for (; i + 8 <= length; i += 8)
        if (const uint64_t tops = loadWord(text + i) & byteTops)
            return i + static_cast<size_t>(std::countr_zero(tops)) / 8;
    while (i < length && text[i] < 0x80)
        ++i;
    return i;
}

bool allAscii(std::string_view text)
{
    return asciiPrefix(reinterpret_cast<const uint8_t*>(text.data()), text.size()) == text.size();
}

// A lead of a three-byte sequence that puts no limit on the bytes after it: not E0 (overlong
// forms), ED (surrogates) or EF (noncharacters).
inline bool plainThreeByteLead(uint8_t lead) { return lead >= 0xE1 && lead <= 0xEE && lead != 0xED; }
// True for 10xxxxxx, the only form a byte after a lead may take.
inline bool continuationByte(uint8_t c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `pos`, 0 when it is not one.
size_t validSequenceAt(std::string_view s, size_t pos, char32_t* out = nullptr)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    size_t remaining = s.size() - pos;
    if (c < 0x80) {
        if (out)
            *out = c;
        return 1;
    }
    size_t length;
    char32_t cp;
    // C0 and C1 could only encode overlong two-byte forms; 80 to BF as a first byte, and F5 to FF,
    // are never leads. All of these fail here.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (remaining < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong three- and four-byte forms (E0 80 80 would give 0) and values past U+10FFFF
    // (F4 90 80 80 gives 0x110000). Two-byte overlongs were already excluded by the lead range. EF
    // sequences, noncharacters included, pass.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    // ED A0 80 to ED BF BF would decode to UTF-16 surrogates, which UTF-8 may not carry.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if (out)
        *out = cp;
    return length;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and reading goes on at the next
// byte: "a" E4 B8 gives "a" and two U+FFFD. Valid sequences are copied unchanged.
std::string sanitized(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = validSequenceAt(text, pos);
        if (n == 0) {
            appendUTF8(out, 0xFFFD);
            ++pos;
            continue;
        }
        out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

// The text a string made from `text` keeps (what is not UTF-8 becomes U+FFFD), for a mutable
// string that has no use for an immutable one made first.
struct CleanText {
    std::string utf8;
    bool ascii;
};
CleanText cleaned(std::string_view text)
{
    const UTF8Check check = checkUTF8(text);
    if (!check.valid)
        return { sanitized(text), false };
    return { std::string(text), check.ascii };
}

// Code point and byte length at `pos` of text already known to be valid.
inline size_t decodeAt(std::string_view s, size_t pos, char32_t& cp)
{
    // On an invalid byte it steps one byte so that loops advance; cp is then left as the caller
    // had it.
    size_t n = validSequenceAt(s, pos, &cp);
    return n ? n : 1;
}

bool isWhitespace(char32_t c)
{
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // U+2000 to U+200A are the spacing characters; the zero-width space U+200B is not white
        // space here.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Bytes of 0x80 and above pass unchanged, so multi-byte UTF-8 sequences come through case mapping
// intact.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

size_t findBytes(std::string_view hay, std::string_view needle, bool caseless, bool backwards, bool anchored)
{
    // Answers a byte offset, or npos. Anchored searches check a single place: offset 0 going
    // forward, or the last place the needle fits going backwards.
    if (needle.size() > hay.size())
        return std::string_view::npos;
    auto matchAt = [&](size_t at) {
        for (size_t i = 0; i < needle.size(); ++i) {
            char a = hay[at + i], b = needle[i];
            if (caseless ? asciiLower(a) != asciiLower(b) : a != b)
                return false;
        }
        return true;
    };
    size_t last = hay.size() - needle.size();
    if (anchored) {
        // Example: hay "abcab", needle "ab", backwards and anchored: last is 3 and the bytes there
        // match, so the answer is 3.
        size_t at = backwards ? last : 0;
        return matchAt(at) ? at : std::string_view::npos;
    }
    // The case-sensitive search uses the library's find and rfind; the caseless one compares byte
    // by byte, folding ASCII only.
    if (!caseless)
        return backwards ? hay.rfind(needle) : hay.find(needle);
    if (backwards) {
        // Starts at last + 1 and decrements before use, visiting last down to 0 without wrapping
        // below zero.
        for (size_t at = last + 1; at-- > 0;)
            if (matchAt(at))
                return at;
    } else {
        for (size_t at = 0; at <= last; ++at)
            if (matchAt(at))
                return at;
    }
    return std::string_view::npos;
}

} // namespace

// Answers the length of the leading run made of ASCII bytes and of three-byte sequences led by E1
// to EC or EE, which need only their continuation pattern checked. It stops at anything else
// without judging it: two- and four-byte sequences, E0, ED and EF leads, and invalid bytes.
// checkUTF8 then passes that byte to validSequenceAt.
size_t plainUTF8Prefix(const uint8_t* text, size_t length)
{
    size_t i = 0;
    while (i < length) {
#if defined(__SSE2__)
        if (i + 16 <= length) {
            // Sixteen bytes at a time while they are ASCII and whole plain sequences in any mix
            // (replies interleave Chinese with digits and punctuation); a sequence that the
            // window cuts is left for the next one.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            if (!nonAscii) {
                i += 16;
                continue;
            }
            // SSE2 compares bytes as signed; flipping the top bit makes signed order match
            // unsigned order.
            const __m128i flipped = _mm_xor_si128(bytes, _mm_set1_epi8(char(0x80))); // unsigned order as signed
            // Marks bytes strictly between E0 and EF, that is E1 to EE; the next step drops ED.
            const __m128i inLeadRange = _mm_and_si128(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(char(0xE0 ^ 0x80))),
                _mm_cmplt_epi8(flipped, _mm_set1_epi8(char(0xEF ^ 0x80))));
            const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED))), inLeadRange)));
            // Marks bytes of the form 10xxxxxx.
            const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
            // A lead in the last two bytes starts a sequence that goes past the window.
            const unsigned cut = leads & 0xC000 ? static_cast<unsigned>(std::countr_zero(leads & 0xC000)) : 16;
            const unsigned inside = (1u << cut) - 1;
            // Each lead at bit k needs continuations at bits k + 1 and k + 2. Example: E4 B8 AD 41
            // gives a lead at bit 0 and expected bits 1 and 2.
            const unsigned expected = ((leads & inside) << 1) | ((leads & inside) << 2);
            // Passes only when the continuations inside are exactly the expected ones, none
            // missing and none stray, and every non-ASCII byte inside is a plain lead or a
            // continuation. When the test fails, the slower paths below look at the same bytes.
            if ((continuations & inside) == expected && !(nonAscii & inside & ~(leads | continuations))) {
                i += cut;
                continue;
            }
        }
#endif
        if (i + 8 <= length) {
            const uint64_t word = loadWord(text + i);
            if (!(word & byteTops)) {
                i += 8;
                continue;
            }
            // Two three-byte sequences.
            if ((word & 0xC0C0F0C0C0F0ULL) == 0x8080E08080E0ULL && plainThreeByteLead(uint8_t(word)) && plainThreeByteLead(uint8_t(word >> 24))) {
                i += 6;
                continue;
            }
        }
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        // One plain three-byte sequence; the lead check leaves out E0, ED and EF, whose second
        // byte has a narrower range.
        if (i + 3 <= length && plainThreeByteLead(text[i]) && continuationByte(text[i + 1]) && continuationByte(text[i + 2])) {
            i += 3;
            continue;
        }
        break;
    }
    return i;
}

// Answers in one pass whether the text is valid and whether every byte is ASCII.
UTF8Check checkUTF8(std::string_view bytes)
{
    auto p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    // Only a text that is ASCII to its end is marked ascii; past the first non-ASCII byte the flag
    // is false whatever follows.
    size_t i = asciiPrefix(p, n);
    if (i == n)
        return { true, true };
    // Runs of ASCII and of common CJK go many bytes at a time; each other sequence is checked alone.
    while (i < n) {
        // Alternates a fast run with one fully checked sequence. A two- or four-byte sequence, or
        // an E0, ED or EF lead, costs one validSequenceAt call, and the fast scan then resumes.
        i += plainUTF8Prefix(p + i, n - i);
        if (i == n)
            break;
        size_t length = validSequenceAt(bytes, i);
        if (length == 0)
            return { false, false };
        i += length;
    }
    return { true, false };
}

bool isValidUTF8(std::string_view bytes)
{
    return checkUTF8(bytes).valid;
}

void appendUTF8(std::string& out, char32_t cp)
{
    // Surrogates and values beyond U+10FFFF are written as U+FFFD, so the output is always valid
    // UTF-8.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Example: U+4E2D gives E4, then 0x80 | 0x38 = B8, then 0x80 | 0x2D = AD.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string toUTF16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        size_t n = validSequenceAt(utf8, pos, &cp);
        // Each bad byte becomes one U+FFFD unit, as sanitized does, so UTF-16 lengths agree with
        // the stored string.
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        pos += n;
        if (cp >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200
            // = DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Unlike toUTF16, it refuses what it cannot encode: a high surrogate without a low one after it,
// or a lone low surrogate, gives nullopt rather than U+FFFD.
std::optional<std::string> fromUTF16(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, u);
    }
    return out;
}

std::string quotedForDescription(std::string_view text)
{
    // Text is written bare only when it is non-empty and every byte passes the test below, so the
    // empty string comes out as two quotes.
    bool plain = !text.empty();
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':'))
            plain = false;
    if (plain)
        return std::string(text);
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        pos += decodeAt(text, pos, cp);
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else {
                // Outside ASCII the platform writes UTF-16 units as \Uxxxx.
                char buffer[16];
                // %04x writes lowercase hex of at least four digits: é (U+00E9) comes out as
                // \U00e9, and U+1F600 as \Ud83d\Ude00.
                auto unit = [&](char32_t u) { std::snprintf(buffer, sizeof buffer, "\\U%04x", static_cast<unsigned>(u)); out += buffer; };
                if (cp >= 0x10000) {
                    unit(0xD800 + ((cp - 0x10000) >> 10));
                    unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    unit(cp);
                }
            }
        }
    }
    out += "\"";
    return out;
}

std::shared_ptr<String> String::create(std::string_view text)
{
    const UTF8Check check = checkUTF8(text);
    // Invalid input is stored sanitized and is never ascii; valid input is stored as given, with
    // the flag checkUTF8 found.
    if (!check.valid)
        return make(sanitized(text), false);
    return make(text, check.ascii);
}

// m_text points just past the object, where the bytes are stored with a NUL after them, so m_text
// also serves as a C string.
String::String(Token, std::string_view text, bool ascii)
    : m_text(reinterpret_cast<const char*>(this + 1))
    , m_length(text.size())
    , m_ascii(ascii)
{
    // `make` allocated text.size() + 1 bytes past the block that holds this string.
    char* out = reinterpret_cast<char*>(this + 1);
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

String::~String()
{
    // Deletes the UTF-8 copy makeUTF8 may have stored; the pointer is null when none was made.
    delete m_utf8.load(std::memory_order_relaxed);
}

// Builds a std::string copy and publishes it with compare-exchange, so concurrent callers all end
// up with the one copy stored. acq_rel makes the stored string, fully built, visible to the
// threads that load it.
const std::string& String::makeUTF8() const
{
    auto* made = new std::string(m_text, m_length);
    std::string* expected = nullptr;
    if (m_utf8.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    delete made; // another thread stored its copy first
    return *expected;
}

void String::checkValidated([[maybe_unused]] std::string_view text, [[maybe_unused]] bool ascii)
{
    // Checked only in builds with assertions; with NDEBUG nothing is verified.
    assert(isValidUTF8(text) && ascii == allAscii(text));
}

std::shared_ptr<String> String::withUTF16(std::u16string_view units)
{
    auto utf8 = fromUTF16(units);
    // Lone surrogates make no String: the caller gets nullptr, not U+FFFD.
    if (!utf8)
        return nullptr;
    return create(*utf8);
}

bool String::isEqual(const Object& other) const
{
    auto* string = other.asString();
    // Compares bytes, so two texts are equal only when their UTF-8 is identical: the precomposed
    // and decomposed forms of one letter differ.
    return string && string->text() == text();
}

size_t String::hash() const
{
    // Hashes the same bytes isEqual compares, so equal strings always have equal hashes.
    return std::hash<std::string_view> {}(text());
}

std::string String::descriptionWithIndent(int) const
{
    return quotedForDescription(text());
}

Id String::copy() const
{
    return self();
}

Id String::mutableCopy() const
{
    // Hands over the text and flag already known, without checking them again.
    return makeObject<MutableString>(Token {}, std::string(text()), m_ascii);
}

std::u16string String::utf16() const
{
    // Each ASCII byte widens to one unit.
    if (m_ascii)
        return std::u16string(m_text, m_text + m_length);
    return toUTF16(text());
}

size_t String::length() const
{
    // Counts UTF-16 units without decoding. Each byte that is not a continuation starts one
    // character, and a four-byte lead (F0 and up) adds a second unit for the surrogate pair.
    // Example: "a€😀" is 61, E2 82 AC, F0 9F 98 80, so 1 + 1 + 2 = 4.
    if (m_ascii)
        return m_length;
    size_t units = 0;
    for (unsigned char c : text()) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

size_t String::byteOffsetOfIndex(size_t index) const
{
    if (m_ascii) {
        // index may equal the length, which names the end.
        if (index > m_length)
            Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
        return index;
    }
    // Decodes from the start, so for non-ASCII text the cost grows with index.
    size_t units = 0;
    size_t pos = 0;
    while (pos < m_length && units < index) {
        char32_t cp = 0;
        size_t n = decodeAt(text(), pos, cp);
        size_t width = cp >= 0x10000 ? 2 : 1;
        // Example: for "😀b", index 1 falls on the pair at units 0 and 1, so byte 0 comes back and
        // substringToIndex(1) is empty.
        if (units + width > index)
            return pos; // inside a surrogate pair: keep the pair whole
        units += width;
        pos += n;
    }
    // Past the end of the text the loop stops short of index, and that raises.
    if (units < index)
        Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
    return pos;
}

char16_t String::characterAtIndex(size_t index) const
{
    if (m_ascii) {
        if (index >= m_length)
            Exception::raise(NSRangeException, "-[NSString characterAtIndex:]: Range or index out of bounds");
        return static_cast<char16_t>(m_text[index]);
    }
    // Converts the whole text on each call, then indexes the units; an index inside a pair answers
    // that half of it.
    auto units = toUTF16(text());
    if (index >= units.size())
        Exception::raise(NSRangeException, "-[NSString characterAtIndex:]: Range or index out of bounds");
    return units[index];
}

std::shared_ptr<String> String::substringToIndex(size_t index) const
{
    return create(text().substr(0, byteOffsetOfIndex(index)));
}

std::shared_ptr<String> String::substringFromIndex(size_t index) const
{
    return create(text().substr(byteOffsetOfIndex(index)));
}

std::shared_ptr<String> String::substringWithRange(Range range) const
{
    // If location + length wraps past the top of size_t, this raises instead of producing a small
    // end.
    if (range.location + range.length < range.location)
        Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
    size_t start = byteOffsetOfIndex(range.location);
    // Both ends go through byteOffsetOfIndex, so an end inside a pair moves back to the pair's
    // start, and a range past the length raises.
    size_t end = byteOffsetOfIndex(range.max());
    return create(text().substr(start, end - start));
}

Range String::rangeOfComposedCharacterSequenceAtIndex(size_t index) const
{
    if (index >= length())
        Exception::raise(NSRangeException, "-[NSString rangeOfComposedCharacterSequenceAtIndex:]: Range or index out of bounds");
    if (m_ascii)
        return { index, 1 };
    auto units = toUTF16(text());
    // A low half after its high half belongs to the pair that starts one unit earlier. Only a
    // surrogate pair makes a range of 2; every other unit is a range of 1.
    if (units[index] >= 0xDC00 && units[index] <= 0xDFFF && index > 0 && units[index - 1] >= 0xD800 && units[index - 1] <= 0xDBFF)
        return { index - 1, 2 };
    if (units[index] >= 0xD800 && units[index] <= 0xDBFF && index + 1 < units.size())
        return { index, 2 };
    return { index, 1 };
}

bool String::hasPrefix(std::string_view prefix) const
{
    // An empty prefix never matches, and likewise an empty suffix below.
    return !prefix.empty() && text().starts_with(prefix);
}

bool String::hasSuffix(std::string_view suffix) const
{
    return !suffix.empty() && text().ends_with(suffix);
}

Range String::rangeOfString(std::string_view needle, CompareOptions options) const
{
    if (needle.empty())
        return { NotFound, 0 };
    size_t at = findBytes(text(), needle, options.caseInsensitive, options.backwards, options.anchored);
    if (at == std::string_view::npos)
        return { NotFound, 0 };
    // findBytes answers a byte offset; for non-ASCII text, the UTF-16 length of the bytes before
    // it is the location. Caseless matching folds ASCII only, so the matched text has the needle's
    // bytes, and its UTF-16 length is the needle's.
    size_t location = m_ascii ? at : toUTF16(text().substr(0, at)).size();
    size_t length = allAscii(needle) ? needle.size() : toUTF16(needle).size();
    return { location, length };
}

ComparisonResult String::compare(const String& other, CompareOptions options) const
{
    auto a = utf16();
    auto b = other.utf16();
    // Case folding covers ASCII only; other units compare by value.
    auto fold = [&](char16_t c) -> char16_t { return options.caseInsensitive && c < 0x80 ? static_cast<char16_t>(asciiLower(static_cast<char>(c))) : c; };
    auto isDigit = [](char16_t c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // With numeric set, runs of digits compare by value. Leading zeros are skipped, then the
        // longer run is larger, then the first differing digit decides. Example: "a9" against
        // "a10" gives runs of 1 and 2 digits, so Ascending; "007" against "7" gives Same.
        if (options.numeric && isDigit(a[i]) && isDigit(b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? ComparisonResult::Ascending : ComparisonResult::Descending;
            for (size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? ComparisonResult::Ascending : ComparisonResult::Descending;
            i = ei;
            j = ej;
            continue;
        }
        char16_t x = fold(a[i]), y = fold(b[j]);
        if (x != y)
            return x < y ? ComparisonResult::Ascending : ComparisonResult::Descending;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    if (i < a.size())
        return ComparisonResult::Descending;
    if (j < b.size())
        return ComparisonResult::Ascending;
    return ComparisonResult::Same;
}

std::shared_ptr<String> String::stringByAppendingString(std::string_view tail) const
{
    return create(std::string(text()).append(tail));
}

std::shared_ptr<String> String::stringByReplacingOccurrencesOfString(std::string_view target, std::string_view replacement) const
{
    if (target.empty())
        return create(text());
    std::string out;
    size_t pos = 0;
    for (;;) {
        // Searches left to right, starting each search after the last replacement, so matches
        // never overlap and replaced text is not searched again: in "aaa", replacing "aa" with "b"
        // gives "ba".
        size_t at = text().find(target, pos);
        if (at == std::string::npos)
            break;
        out.append(text(), pos, at - pos);
        out.append(replacement);
        pos = at + target.size();
    }
    out.append(text(), pos);
    // The result goes through create, so bytes in `replacement` that are not UTF-8 become U+FFFD.
    return create(out);
}

std::shared_ptr<String> String::stringByTrimmingWhitespace() const
{
    size_t start = 0;
    size_t end = m_length;
    // From the front, decodes whole characters and stops at the first that isWhitespace rejects.
    while (start < end) {
        char32_t cp;
        size_t n = decodeAt(text(), start, cp);
        if (!isWhitespace(cp))
            break;
        start += n;
    }
    while (end > start) {
        size_t begin = end - 1;
        // From the back, steps to the lead byte of the last character, never before `start`, and
        // decodes that character whole.
        while (begin > start && (static_cast<unsigned char>(m_text[begin]) & 0xC0) == 0x80)
            --begin;
        char32_t cp;
        decodeAt(text(), begin, cp);
        if (!isWhitespace(cp))
            break;
        end = begin;
    }
    return create(text().substr(start, end - start));
}

// Case mapping covers ASCII: the system's texts are Chinese and Latin letters of ASCII.
std::shared_ptr<String> String::lowercaseString() const
{
    std::string out(text());
    // Only ASCII letters change; UTF-8 sequences keep every byte, so the result stays valid.
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return create(out);
}

std::shared_ptr<String> String::uppercaseString() const
{
    std::string out(text());
    std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
    return create(out);
}

std::shared_ptr<Array> String::componentsSeparatedByString(std::string_view separator) const
{
    std::vector<Id> parts;
    // An empty separator gives a one-element array holding the whole text.
    if (separator.empty()) {
        parts.push_back(create(text()));
        return Array::create(std::move(parts));
    }
    size_t pos = 0;
    for (;;) {
        size_t at = text().find(separator, pos);
        if (at == std::string::npos)
            break;
        // Every separator makes a cut, so adjacent separators, or one at either edge, give empty
        // parts: "a,,b" split by "," gives "a", "", "b", and ",a" starts with "".
        parts.push_back(create(text().substr(pos, at - pos)));
        pos = at + separator.size();
    }
    parts.push_back(create(text().substr(pos)));
    return Array::create(std::move(parts));
}

std::shared_ptr<MutableString> MutableString::create(std::string_view text)
{
    // Bytes that are not UTF-8 become U+FFFD, as in String::create.
    CleanText clean = cleaned(text);
    return makeObject<MutableString>(Token {}, std::move(clean.utf8), clean.ascii);
}

std::shared_ptr<MutableString> MutableString::createValidated(std::string text, bool ascii)
{
    // Checked only in builds with assertions; with NDEBUG the bytes and flag are taken as given.
    assert(isValidUTF8(text) && ascii == allAscii(text));
    return makeObject<MutableString>(Token {}, std::move(text), ascii);
}

MutableString::MutableString(Token, std::string utf8, bool ascii)
    : String(nullptr, 0, ascii)
{
    // The UTF-8 slot is pointed at m_storage itself, so it holds the live storage rather than a
    // separate copy.
    m_utf8.store(&m_storage, std::memory_order_relaxed);
    adopt(std::move(utf8), ascii);
}

MutableString::~MutableString()
{
    // Clearing it before the base destructor runs keeps that destructor from deleting m_storage, a
    // member it does not own.
    m_utf8.store(nullptr, std::memory_order_relaxed); // its own storage, not a copy to delete
}

void MutableString::adopt(std::string utf8, bool ascii)
{
    // Every change of m_storage must come through here: moving in a new string can move its bytes,
    // and m_text and m_length must follow them.
    m_storage = std::move(utf8);
    m_text = m_storage.c_str();
    m_length = m_storage.size();
    m_ascii = ascii;
}

Id MutableString::copy() const
{
    // Makes an immutable snapshot of the current bytes, so later edits to this string do not show
    // in it.
    return make(text(), m_ascii);
}

void MutableString::setString(std::string_view text)
{
    // Every edit ends here, so the whole new text is checked again and bytes that are not UTF-8
    // become U+FFFD.
    CleanText clean = cleaned(text);
    adopt(std::move(clean.utf8), clean.ascii);
}

void MutableString::appendString(std::string_view text)
{
    // Builds the full new text before adopting it.
    setString(m_storage + std::string(text));
}

void MutableString::insertString(std::string_view text, size_t index)
{
    // index counts UTF-16 units. Inside a surrogate pair the text goes in before the pair, and an
    // index past the length raises NSRangeException.
    size_t at = byteOffsetOfIndex(index);
    setString(m_storage.substr(0, at) + std::string(text) + m_storage.substr(at));
}

void MutableString::deleteCharactersInRange(Range range)
{
    replaceCharactersInRange(range, {});
}

void MutableString::replaceCharactersInRange(Range range, std::string_view text)
{
    size_t start = byteOffsetOfIndex(range.location);
    size_t end = byteOffsetOfIndex(range.max());
    // Both offsets are taken from the old text before anything changes. Example: in "héllo",
    // replacing range {1, 1} with "e" replaces é, which spans bytes 1 to 3, giving "hello".
    setString(m_storage.substr(0, start) + std::string(text) + m_storage.substr(end));
}

} // namespace ns
