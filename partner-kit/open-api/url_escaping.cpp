/*
 * Builds two percent-escaping character sets and escapes through the platform helper.
 * GetURLWithParam appends a dictionary's pairs to a base URL, escaping only the values.
 */
#include "partner-kit/open-api/url_escaping.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/url.h"

namespace corvo {

namespace {

constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

const ns::CharacterSet& requestAllowed()
{
    // A function-local static, so the set is built once, on first call, and shared afterwards.
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString(kUnreserved);
    return *set;
}

const ns::CharacterSet& urlToolsAllowed()
{
    // The unreserved characters plus ' and @, so those two pass through unescaped.
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString(std::string(kUnreserved) + "'@");
    return *set;
}

} // namespace

std::string escapeRequestValue(std::string_view text) { return ns::percentEscape(text, requestAllowed()); }

std::string escapeURLToolsValue(std::string_view text) { return ns::percentEscape(text, urlToolsAllowed()); }

std::shared_ptr<ns::String> URLTools::GetURLWithParam(const std::shared_ptr<ns::String>& base, const std::shared_ptr<ns::Dictionary>& params)
{
    if (!base)
        return nullptr;
    std::string url = base->utf8();
    bool first = true;
    if (params) {
        // Keys go in as their description without escaping, and a nil value leaves "key=" with
        // nothing after it. An empty or nil dictionary returns the base unchanged.
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            url += first ? "?" : "&";
            first = false;
            url += key ? key->description() : std::string();
            url += '=';
            if (value)
                url += escapeURLToolsValue(value->description());
        });
    }
    return ns::str(url);
}

} // namespace corvo
