#include "platform/foundation/string.h"

#include "platform/foundation/collections.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace ns {

namespace {

bool allAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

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
    if (remaining < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if (out)
        *out = cp;
    return length;
}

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

// Code point and byte length at `pos` of text already known to be valid.
inline size_t decodeAt(std::string_view s, size_t pos, char32_t& cp)
{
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
        return c >= 0x2000 && c <= 0x200A;
    }
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

size_t findBytes(std::string_view hay, std::string_view needle, bool caseless, bool backwards, bool anchored)
{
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
        size_t at = backwards ? last : 0;
        return matchAt(at) ? at : std::string_view::npos;
    }
    if (!caseless)
        return backwards ? hay.rfind(needle) : hay.find(needle);
    if (backwards) {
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

bool isValidUTF8(std::string_view bytes)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        size_t n = validSequenceAt(bytes, pos);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

void appendUTF8(std::string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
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
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        pos += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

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
    // One pass: ASCII runs are skipped eight bytes at a time, other bytes checked as UTF-8.
    bool ascii = true;
    size_t pos = 0;
    const size_t size = text.size();
    while (pos < size) {
        if (pos + 8 <= size) {
            uint64_t block;
            std::memcpy(&block, text.data() + pos, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        ascii = false;
        size_t n = validSequenceAt(text, pos);
        if (n == 0)
            return makeObject<String>(Token {}, sanitized(text), false);
        pos += n;
    }
    return makeObject<String>(Token {}, std::string(text), ascii);
}

std::shared_ptr<String> String::createValidated(std::string_view text, bool ascii)
{
    assert(isValidUTF8(text) && ascii == allAscii(text));
    return makeObject<String>(Token {}, std::string(text), ascii);
}

std::shared_ptr<String> String::withUTF16(std::u16string_view units)
{
    auto utf8 = fromUTF16(units);
    if (!utf8)
        return nullptr;
    return create(*utf8);
}

bool String::isEqual(const Object& other) const
{
    auto* text = other.asString();
    return text && text->m_utf8 == m_utf8;
}

size_t String::hash() const
{
    return std::hash<std::string_view> {}(m_utf8);
}

std::string String::descriptionWithIndent(int) const
{
    return quotedForDescription(m_utf8);
}

Id String::copy() const
{
    return self();
}

Id String::mutableCopy() const
{
    return makeObject<MutableString>(Token {}, m_utf8, m_ascii);
}

std::u16string String::utf16() const
{
    if (m_ascii)
        return std::u16string(m_utf8.begin(), m_utf8.end());
    return toUTF16(m_utf8);
}

size_t String::length() const
{
    if (m_ascii)
        return m_utf8.size();
    size_t units = 0;
    for (unsigned char c : m_utf8) {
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
        if (index > m_utf8.size())
            Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
        return index;
    }
    size_t units = 0;
    size_t pos = 0;
    while (pos < m_utf8.size() && units < index) {
        char32_t cp = 0;
        size_t n = decodeAt(m_utf8, pos, cp);
        size_t width = cp >= 0x10000 ? 2 : 1;
        if (units + width > index)
            return pos; // inside a surrogate pair: keep the pair whole
        units += width;
        pos += n;
    }
    if (units < index)
        Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
    return pos;
}

char16_t String::characterAtIndex(size_t index) const
{
    if (m_ascii) {
        if (index >= m_utf8.size())
            Exception::raise(NSRangeException, "-[NSString characterAtIndex:]: Range or index out of bounds");
        return static_cast<char16_t>(m_utf8[index]);
    }
    auto units = toUTF16(m_utf8);
    if (index >= units.size())
        Exception::raise(NSRangeException, "-[NSString characterAtIndex:]: Range or index out of bounds");
    return units[index];
}

std::shared_ptr<String> String::substringToIndex(size_t index) const
{
    return create(std::string_view(m_utf8).substr(0, byteOffsetOfIndex(index)));
}

std::shared_ptr<String> String::substringFromIndex(size_t index) const
{
    return create(std::string_view(m_utf8).substr(byteOffsetOfIndex(index)));
}

std::shared_ptr<String> String::substringWithRange(Range range) const
{
    if (range.location + range.length < range.location)
        Exception::raise(NSRangeException, "-[NSString substringWithRange:]: Range or index out of bounds");
    size_t start = byteOffsetOfIndex(range.location);
    size_t end = byteOffsetOfIndex(range.max());
    return create(std::string_view(m_utf8).substr(start, end - start));
}

Range String::rangeOfComposedCharacterSequenceAtIndex(size_t index) const
{
    if (index >= length())
        Exception::raise(NSRangeException, "-[NSString rangeOfComposedCharacterSequenceAtIndex:]: Range or index out of bounds");
    if (m_ascii)
        return { index, 1 };
    auto units = toUTF16(m_utf8);
    if (units[index] >= 0xDC00 && units[index] <= 0xDFFF && index > 0 && units[index - 1] >= 0xD800 && units[index - 1] <= 0xDBFF)
        return { index - 1, 2 };
    if (units[index] >= 0xD800 && units[index] <= 0xDBFF && index + 1 < units.size())
        return { index, 2 };
    return { index, 1 };
}

bool String::hasPrefix(std::string_view prefix) const
{
    return !prefix.empty() && m_utf8.starts_with(prefix);
}

bool String::hasSuffix(std::string_view suffix) const
{
    return !suffix.empty() && m_utf8.ends_with(suffix);
}

Range String::rangeOfString(std::string_view needle, CompareOptions options) const
{
    if (needle.empty())
        return { NotFound, 0 };
    size_t at = findBytes(m_utf8, needle, options.caseInsensitive, options.backwards, options.anchored);
    if (at == std::string_view::npos)
        return { NotFound, 0 };
    size_t location = m_ascii ? at : toUTF16(std::string_view(m_utf8).substr(0, at)).size();
    size_t length = allAscii(needle) ? needle.size() : toUTF16(needle).size();
    return { location, length };
}

ComparisonResult String::compare(const String& other, CompareOptions options) const
{
    auto a = utf16();
    auto b = other.utf16();
    auto fold = [&](char16_t c) -> char16_t { return options.caseInsensitive && c < 0x80 ? static_cast<char16_t>(asciiLower(static_cast<char>(c))) : c; };
    auto isDigit = [](char16_t c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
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
    if (i < a.size())
        return ComparisonResult::Descending;
    if (j < b.size())
        return ComparisonResult::Ascending;
    return ComparisonResult::Same;
}

std::shared_ptr<String> String::stringByAppendingString(std::string_view tail) const
{
    return create(m_utf8 + std::string(tail));
}

std::shared_ptr<String> String::stringByReplacingOccurrencesOfString(std::string_view target, std::string_view replacement) const
{
    if (target.empty())
        return create(m_utf8);
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t at = m_utf8.find(target, pos);
        if (at == std::string::npos)
            break;
        out.append(m_utf8, pos, at - pos);
        out.append(replacement);
        pos = at + target.size();
    }
    out.append(m_utf8, pos);
    return create(out);
}

std::shared_ptr<String> String::stringByTrimmingWhitespace() const
{
    size_t start = 0;
    size_t end = m_utf8.size();
    while (start < end) {
        char32_t cp;
        size_t n = decodeAt(m_utf8, start, cp);
        if (!isWhitespace(cp))
            break;
        start += n;
    }
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(m_utf8[begin]) & 0xC0) == 0x80)
            --begin;
        char32_t cp;
        decodeAt(m_utf8, begin, cp);
        if (!isWhitespace(cp))
            break;
        end = begin;
    }
    return create(std::string_view(m_utf8).substr(start, end - start));
}

// Case mapping covers ASCII: the system's texts are Chinese and Latin letters of ASCII.
std::shared_ptr<String> String::lowercaseString() const
{
    std::string out = m_utf8;
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return create(out);
}

std::shared_ptr<String> String::uppercaseString() const
{
    std::string out = m_utf8;
    std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
    return create(out);
}

std::shared_ptr<Array> String::componentsSeparatedByString(std::string_view separator) const
{
    std::vector<Id> parts;
    if (separator.empty()) {
        parts.push_back(create(m_utf8));
        return Array::create(std::move(parts));
    }
    size_t pos = 0;
    for (;;) {
        size_t at = m_utf8.find(separator, pos);
        if (at == std::string::npos)
            break;
        parts.push_back(create(std::string_view(m_utf8).substr(pos, at - pos)));
        pos = at + separator.size();
    }
    parts.push_back(create(std::string_view(m_utf8).substr(pos)));
    return Array::create(std::move(parts));
}

std::shared_ptr<MutableString> MutableString::create(std::string_view text)
{
    auto immutable = String::create(text);
    return makeObject<MutableString>(Token {}, immutable->utf8(), immutable->isAscii());
}

std::shared_ptr<MutableString> MutableString::createValidated(std::string text, bool ascii)
{
    assert(isValidUTF8(text) && ascii == allAscii(text));
    return makeObject<MutableString>(Token {}, std::move(text), ascii);
}

Id MutableString::copy() const
{
    return makeObject<String>(Token {}, m_utf8, m_ascii);
}

void MutableString::setString(std::string_view text)
{
    auto clean = String::create(text);
    m_utf8 = clean->utf8();
    m_ascii = clean->isAscii();
}

void MutableString::appendString(std::string_view text)
{
    setString(m_utf8 + std::string(text));
}

void MutableString::insertString(std::string_view text, size_t index)
{
    size_t at = byteOffsetOfIndex(index);
    setString(m_utf8.substr(0, at) + std::string(text) + m_utf8.substr(at));
}

void MutableString::deleteCharactersInRange(Range range)
{
    replaceCharactersInRange(range, {});
}

void MutableString::replaceCharactersInRange(Range range, std::string_view text)
{
    size_t start = byteOffsetOfIndex(range.location);
    size_t end = byteOffsetOfIndex(range.max());
    setString(m_utf8.substr(0, start) + std::string(text) + m_utf8.substr(end));
}

} // namespace ns
