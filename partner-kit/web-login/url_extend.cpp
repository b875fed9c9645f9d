/*
 * Parses and builds query text. split and keyAndValue turn the input into views, and only the
 * unescaped results are copied into dictionaries. The two parsers share these helpers and differ
 * only in where parsing starts and whether keys are unescaped. generateUrlString goes the other
 * way, escaping each value with the open API's request escaping.
 */
#include "partner-kit/web-login/url_extend.h"

#include "partner-kit/open-api/url_escaping.h"
#include "platform/foundation/url.h"

#include <optional>
#include <utility>
#include <vector>

namespace corvo {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Empty pieces are kept: "a=1&&b=2" yields "a=1", "" and "b=2", and empty text yields one
        // empty piece; keyAndValue then skips every piece without "=".
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// A piece's key and value, split at its first "=": a token or Base64 text keeps its own "=".
// Nothing for a piece without "=".
std::optional<std::pair<std::string_view, std::string_view>> keyAndValue(std::string_view piece)
{
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return std::pair { piece.substr(0, equals), piece.substr(equals + 1) };
}

// Unescaped when the escapes decode to UTF-8, else as it stands.
std::string unescaped(std::string_view text)
{
    auto decoded = ns::percentUnescape(text);
    // A failed decode falls back to the raw text, so a malformed escape never drops a pair.
    return decoded ? *decoded : std::string(text);
}

} // namespace

std::shared_ptr<ns::String> trim(const ns::String& text)
{
    return text.stringByTrimmingWhitespace();
}

std::string stringByEncodeUrl(std::string_view text)
{
    // Unescaping first stops an already escaped value from being escaped twice: "a%20b" and "a b"
    // come out the same.
    return escapeRequestValue(unescaped(text));
}

std::shared_ptr<ns::Dictionary> dictionaryByParseUrlFromSeparator(std::string_view text, std::string_view separator)
{
    auto result = ns::MutableDictionary::create();
    // An empty separator counts as absent, since find would match it at 0.
    const size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    if (at != std::string_view::npos) {
        // Only the first separator counts: for "x?a=1#b=2" with "?" the one piece is "a=1#b=2", so
        // key a gets the value "1#b=2".
        for (auto piece : split(text.substr(at + separator.size()), '&')) {
            auto pair = keyAndValue(piece);
            if (pair && !pair->first.empty())
                result->setObject(ns::str(unescaped(pair->second)), unescaped(pair->first));
        }
    }
    return std::static_pointer_cast<ns::Dictionary>(result->copy());
}

std::shared_ptr<ns::MutableDictionary> parseURLParams(std::string_view text)
{
    auto result = ns::MutableDictionary::create();
    for (auto piece : split(text, '&')) {
        if (auto pair = keyAndValue(piece))
            result->setObject(ns::str(unescaped(pair->second)), pair->first);
    }
    return result;
}

std::shared_ptr<ns::String> generateUrlString(std::string_view base, const std::shared_ptr<ns::Dictionary>& params)
{
    // A null dictionary gives the base without "?"; an empty one gives the base followed by "?".
    if (!params)
        return ns::str(base);
    std::string pairs;
    params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        if (!pairs.empty())
            pairs += '&';
        // Only values go through stringByEncodeUrl; keys are written as their description.
        pairs += (key ? key->description() : std::string()) + "=" + stringByEncodeUrl(value ? value->description() : std::string());
    });
    return ns::str(std::string(base) + "?" + pairs);
}

} // namespace corvo
