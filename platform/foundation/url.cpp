/*
 * Splits URL text into scheme, authority, path, query and fragment, checks each part's characters
 * against the RFC 3986 grammar, and resolves relative references against a base. A URL keeps its
 * parts and the text recomposed from them; equality and hashing use that text, while the accessors
 * split the authority again on each call and percent-decode what they return. percentEscape and
 * percentUnescape convert between UTF-8 text and %XX form, with a character set deciding what
 * stays unescaped.
 */
#include "platform/foundation/url.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/string.h"
#include "platform/foundation/hex_digit.h"

#include <arpa/inet.h>
#include <charconv>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace ns {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// The sub-delims and gen-delims of RFC 3986, which together make up the reserved characters.
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isGenDelim(char c) { return std::string_view(":/?#[]@").find(c) != std::string_view::npos; }

// Every character is legal in some part of a URL and every '%' starts an escape.
bool hasOnlyURLCharacters(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A '%' needs two hex digits after it: "%4" or "%4G" fail, while "%41" at the very end
            // passes since i + 2 is 2 and the size is 3.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !isGenDelim(c)) {
            return false;
        }
    }
    return true;
}

// Escapes were checked already; what remains is which characters a part may hold.
bool allOf(std::string_view text, const std::function<bool(char)>& allowed)
{
    // A '%' is skipped because its escape was checked whole, and its hex digits are unreserved
    // characters.
    for (char c : text)
        if (c != '%' && !allowed(c))
            return false;
    return true;
}

bool isValidScheme(std::string_view scheme)
{
    // A letter, then letters, digits, '+', '-' or '.': "svn+ssh" passes, "1ab" fails.
    if (scheme.empty() || !isAlpha(scheme[0]))
        return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool isValidIPLiteral(std::string_view literal)
{
    if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        auto dot = literal.find('.');
        // dot < 2 requires at least one hex digit after the 'v', and something must follow the
        // dot: "v.x" and "v1." both fail.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size())
            return false;
        for (char c : literal.substr(1, dot - 1))
            if (!isHexDigit(c))
                return false;
        for (char c : literal.substr(dot + 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':')
                return false;
        return true;
    }
    in6_addr address {};
    // inet_pton needs a nul-terminated string, hence the copy; it returns 1 only for a well-formed
    // IPv6 address.
    return ::inet_pton(AF_INET6, std::string(literal).c_str(), &address) == 1;
}

bool isValidAuthority(std::string_view authority)
{
    // The first '@' ends the user info, which may also hold ':'.
    auto at = authority.find('@');
    std::string_view hostPort = authority;
    if (at != std::string_view::npos) {
        if (!allOf(authority.substr(0, at), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
            return false;
        hostPort = authority.substr(at + 1);
    }
    std::string_view port;
    bool hasPort = false;
    // For "[::1]:8080" the literal is "::1", after is ":8080" and the port "8080"; "[::1]x" fails.
    if (hostPort.starts_with('[')) {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos || !isValidIPLiteral(hostPort.substr(1, close - 1)))
            return false;
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return false;
        hasPort = !after.empty();
        if (hasPort)
            port = after.substr(1);
    } else {
        auto colon = hostPort.find(':');
        // With no colon, substr(0, npos) checks the whole text as the host; an empty host passes.
        if (!allOf(hostPort.substr(0, colon), [](char c) { return isUnreserved(c) || isSubDelim(c); }))
            return false;
        hasPort = colon != std::string_view::npos;
        if (hasPort)
            port = hostPort.substr(colon + 1);
    }
    // The port may be empty ("host:") but holds digits only.
    for (char c : port)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

bool isPathOrQueryCharacter(char c)
{
    // The characters of a path segment plus '/' and '?'; '?' can no longer appear in a path, which
    // is cut before the first '?'.
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

std::optional<URL::Parts> parseReference(std::string_view text)
{
    if (!hasOnlyURLCharacters(text))
        return std::nullopt;
    URL::Parts parts;
    std::string_view rest = text;
    // The fragment is cut at the first '#' before the query is looked for, so "a?b#c?d" gives
    // fragment "c?d" and query "b".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!allOf(fragment, isPathOrQueryCharacter))
            return std::nullopt;
        parts.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!allOf(query, isPathOrQueryCharacter))
            return std::nullopt;
        parts.query = std::string(query);
        rest = rest.substr(0, question);
    }
    // A colon before the first slash ends a scheme; a relative reference may not have one there.
    auto colon = rest.find(':');
    // find returns npos when there is no slash, so then any colon counts: "mailto:x" has scheme
    // "mailto", "a/b:c" is a path, and "1a:b" is rejected.
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        if (!isValidScheme(rest.substr(0, colon)))
            return std::nullopt;
        parts.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        // The authority runs to the next '/' or the end: "//host:80/a" gives "host:80" and path
        // "/a"; "//host" leaves an empty path.
        auto end = rest.find('/', 2);
        std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        if (!isValidAuthority(authority))
            return std::nullopt;
        parts.authority = std::string(authority);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (!allOf(rest, isPathOrQueryCharacter))
        return std::nullopt;
    parts.path = std::string(rest);
    return parts;
}

std::string recompose(const URL::Parts& parts)
{
    std::string text;
    // An absent part drops its delimiter, while a present empty one keeps it, so "a?" keeps its
    // trailing '?'.
    if (parts.scheme)
        text += *parts.scheme + ":";
    if (parts.authority)
        text += "//" + *parts.authority;
    text += parts.path;
    if (parts.query)
        text += "?" + *parts.query;
    if (parts.fragment)
        text += "#" + *parts.fragment;
    return text;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    // Each step removes the leading segment of input and either drops it or appends it to output:
    // "/a/b/../c" yields "/a", then "/a/b", then "/../c" drops "/b" and "/c" follows, giving
    // "/a/c".
    std::string output;
    auto dropLastSegment = [&output] {
        // Erases from the last '/'; with none, output is cleared.
        auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 keeps the segment's own leading slash with it.
            auto next = input.find('/', 1);
            if (next == std::string_view::npos)
                next = input.size();
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string merge(const URL::Parts& base, const std::string& path)
{
    if (base.authority && base.path.empty())
        return "/" + path;
    auto slash = base.path.rfind('/');
    // The base path through its last slash: base "/a/b" and "c" give "/a/c"; with no slash the
    // reference path is used as it stands.
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// RFC 3986 section 5.2.2, strict: a reference with a scheme is never relative.
URL::Parts resolve(const URL::Parts& base, const URL::Parts& reference)
{
    URL::Parts target;
    // A reference with its own scheme is taken whole, with only its dot segments removed.
    if (reference.scheme) {
        target = reference;
        target.path = removeDotSegments(reference.path);
        return target;
    }
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = removeDotSegments(reference.path);
        target.query = reference.query;
    } else {
        if (reference.path.empty()) {
            target.path = base.path;
            target.query = reference.query ? reference.query : base.query;
        } else {
            target.path = removeDotSegments(reference.path.starts_with('/') ? reference.path : merge(base, reference.path));
            target.query = reference.query;
        }
        target.authority = base.authority;
    }
    target.scheme = base.scheme;
    // The fragment always comes from the reference, so the base's fragment never carries over.
    target.fragment = reference.fragment;
    return target;
}

const std::shared_ptr<CharacterSet>& pathAllowedCharacterSet()
{
    // The unreserved characters, sub-delims, ':', '@' and '/', built once on first use.
    static const auto set = CharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/");
    return set;
}

std::string decodedOrRaw(const std::string& text)
{
    // Text with a bad escape, or that decodes to bytes that are not UTF-8, is returned undecoded.
    return percentUnescape(text).value_or(text);
}

} // namespace

URL::URL(Token, Parts parts)
    : m_scheme(std::move(parts.scheme))
    , m_authority(std::move(parts.authority))
    , m_path(std::move(parts.path))
    , m_query(std::move(parts.query))
    , m_fragment(std::move(parts.fragment))
{
    // The members were moved into, so the parts are rebuilt from them; equal parts always give
    // equal text.
    m_text = recompose({ m_scheme, m_authority, m_path, m_query, m_fragment });
}

std::shared_ptr<URL> URL::URLWithString(std::string_view text)
{
    if (text.empty())
        return nullptr;
    auto parts = parseReference(text);
    if (!parts)
        return nullptr;
    return std::make_shared<URL>(Token {}, std::move(*parts));
}

std::shared_ptr<URL> URL::URLWithString(std::string_view text, const std::shared_ptr<URL>& base)
{
    if (!base)
        return URLWithString(text);
    // An empty reference is accepted here and resolves to the base without its fragment.
    auto reference = parseReference(text);
    if (!reference)
        return nullptr;
    // The base is rebuilt from its stored parts, not parsed again.
    Parts baseParts { base->m_scheme, base->m_authority, base->m_path, base->m_query, base->m_fragment };
    return std::make_shared<URL>(Token {}, resolve(baseParts, *reference));
}

std::shared_ptr<URL> URL::fileURLWithPath(const std::string& path)
{
    std::string absolute = path;
    if (!path.starts_with('/')) {
        char buffer[4096];
        // If the working directory cannot be read, for example when it is longer than the buffer,
        // the path is joined to "/".
        std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        absolute = path::appendingPathComponent(cwd, path);
    }
    struct stat st {};
    // An existing directory gets a trailing slash, so that merge resolves relative references
    // inside it rather than beside it.
    if (!absolute.ends_with('/') && ::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        absolute += '/';
    return std::make_shared<URL>(Token {}, Parts { "file", "", percentEscape(absolute, *pathAllowedCharacterSet()), {}, {} });
}

bool URL::isEqual(const Object& other) const
{
    auto* url = dynamic_cast<const URL*>(&other);
    return url && url->m_text == m_text;
}

size_t URL::hash() const
{
    // Hashes the same text isEqual compares, so equal URLs hash equally.
    return std::hash<std::string> {}(m_text);
}

URL::Authority URL::splitAuthority() const
{
    Authority parts;
    if (!m_authority)
        return parts;
    std::string_view hostPort = *m_authority;
    if (auto at = hostPort.find('@'); at != std::string_view::npos) {
        parts.userInfo = std::string(hostPort.substr(0, at));
        hostPort.remove_prefix(at + 1);
    }
    // The port's colon is the first one after an IPv6 literal's closing bracket.
    auto colon = hostPort.find(':', hostPort.starts_with('[') ? hostPort.find(']') : 0);
    // The host keeps its brackets; host() strips them.
    parts.host = std::string(hostPort.substr(0, colon));
    if (colon != std::string_view::npos)
        parts.port = std::string(hostPort.substr(colon + 1));
    return parts;
}

std::optional<std::string> URL::host() const
{
    auto parts = splitAuthority();
    if (parts.host.empty())
        return std::nullopt;
    // A bracketed host loses its brackets without being decoded: "[::1]" gives "::1".
    if (parts.host.starts_with('['))
        return parts.host.substr(1, parts.host.size() - 2);
    return decodedOrRaw(parts.host);
}

std::optional<int> URL::port() const
{
    auto text = splitAuthority().port;
    int value = 0;
    // "h:" has an empty port text and gives nullopt.
    if (!text || text->empty())
        return std::nullopt;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // A value beyond int range makes from_chars report an error, so "99999999999" gives nullopt.
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

std::optional<std::string> URL::user() const
{
    auto userInfo = splitAuthority().userInfo;
    if (!userInfo)
        return std::nullopt;
    // The part before the first ':', or all of the user info without one.
    return decodedOrRaw(userInfo->substr(0, userInfo->find(':')));
}

std::optional<std::string> URL::password() const
{
    auto userInfo = splitAuthority().userInfo;
    if (!userInfo)
        return std::nullopt;
    auto colon = userInfo->find(':');
    // "u@h" has no password; "u:@h" has an empty one.
    if (colon == std::string::npos)
        return std::nullopt;
    return userInfo->substr(colon + 1);
}

std::string URL::path() const
{
    // Bad escapes or bytes that are not UTF-8 give an empty path.
    std::string decoded = percentUnescape(m_path).value_or("");
    // A trailing slash is dropped except on the root: "/a/b/" gives "/a/b", "/" stays.
    if (decoded.size() > 1 && decoded.ends_with('/'))
        decoded.pop_back();
    return decoded;
}

std::vector<std::string> URL::pathComponents() const
{
    std::vector<std::string> components;
    // A leading slash becomes its own "/" component; the empty segments of "//" or a trailing
    // slash are skipped, so "/a//b/" gives "/", "a", "b".
    if (m_path.starts_with('/'))
        components.emplace_back("/");
    size_t start = 0;
    while (start < m_path.size()) {
        auto slash = m_path.find('/', start);
        if (slash == std::string::npos)
            slash = m_path.size();
        if (slash > start)
            components.push_back(decodedOrRaw(m_path.substr(start, slash - start)));
        start = slash + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const
{
    auto components = pathComponents();
    // For a root path this is "/".
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const
{
    return path::pathExtension(lastPathComponent());
}

std::string URL::resourceSpecifier() const
{
    return m_scheme ? m_text.substr(m_scheme->size() + 1) : m_text;
}

bool URL::isFileURL() const
{
    // Checked before folding, since OR-ing 0x20 lowercases only ASCII letters and could map other
    // characters onto letters.
    if (!m_scheme || m_scheme->size() != 4)
        return false;
    std::string lower;
    for (char c : *m_scheme)
        lower.push_back(static_cast<char>(c | 0x20));
    return lower == "file";
}

std::shared_ptr<URL> URL::URLByAppendingPathComponent(std::string_view component) const
{
    // '/' is in the allowed set, so a component "a/b" appends two segments.
    std::string escaped = percentEscape(component, *pathAllowedCharacterSet());
    std::string newPath = m_path;
    if (newPath.empty())
        newPath = m_authority ? "/" : "";
    else if (!newPath.ends_with('/'))
        newPath += '/';
    newPath += escaped;
    return std::make_shared<URL>(Token {}, Parts { m_scheme, m_authority, newPath, m_query, m_fragment });
}

std::shared_ptr<CharacterSet> URLLegalCharacterSet()
{
    // The unreserved and reserved characters; '%' is not among them, so an existing '%' becomes
    // "%25".
    static const auto set = CharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:/?#[]@");
    return set;
}

std::string percentEscape(std::string_view text, const CharacterSet& allowed)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    };
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[pos]);
        // The sequence length is read from the lead byte; isValidUTF8 then checks the whole
        // sequence.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::string_view sequence = text.substr(pos, length);
        // Bytes that are not UTF-8 are escaped one by one.
        if (lead >= 0x80 && (sequence.size() != length || !isValidUTF8(sequence))) {
            escape(lead);
            ++pos;
            continue;
        }
        // The lead byte keeps 7 - length bits: for "é" (C3 A9), 0xC3 & 0x1F is 0x03, and (0x03 <<
        // 6) | 0x29 gives U+00E9.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t i = 1; i < length; ++i)
            c = (c << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
        // A character is copied or escaped as a whole sequence, so an "é" outside the set becomes
        // "%C3%A9".
        if (allowed.characterIsMember(c))
            out.append(sequence);
        else
            for (char byte : sequence)
                escape(static_cast<unsigned char>(byte));
        pos += length;
    }
    return out;
}

std::string stringByAddingPercentEscapes(std::string_view text)
{
    return percentEscape(text, *URLLegalCharacterSet());
}

std::optional<std::string> percentUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A lone '%' or non-hex digits fail the whole decode instead of passing through.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return std::nullopt;
        // "%2F" gives '/'.
        out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
        i += 2;
    }
    // The decoded bytes must form UTF-8: "%FF" alone gives nullopt.
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

} // namespace ns
