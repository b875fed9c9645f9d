// The share kit's URL parameter handling on arbitrary text: the redirect parameters, a value
// looked up by name, the form encoding and the query building. Beyond "no crash": every key
// read stands in the text; form encoding leaves no character that would end a pair or a value,
// and decodes back to the text; a built query carries its values escaped.
#include "share/share_request.h"
#include "share/share_utility.h"

#include "fuzz/fuzz_check.h"

#include "platform/foundation/url.h"

#include <cstdint>
#include <string>

using fuzz_support::check;

namespace {

// Form decoding: "+" is a blank, then percent escapes.
std::optional<std::string> formDecoded(const std::string& text)
{
    std::string plus = text;
    for (auto& c : plus)
        if (c == '+')
            c = ' ';
    return ns::percentUnescape(plus);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    auto params = share::VVSocialShareUtility::parseURLParams(text);
    if (auto value = share::VVSocialShareUtility::getValueStringFromUrl(text, "access_token"))
        check(text.find("access_token=") != std::string::npos);
    // The kit's texts are strings, so always UTF-8: the promises below hold for those.
    auto valid = ns::String::withData(*ns::Data::withString(text), ns::StringEncoding::UTF8);
    if (!valid)
        return 0;
    params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        auto name = ns::as<ns::String>(key);
        check(name && text.find(name->utf8() + "=") != std::string::npos);
        check(static_cast<bool>(ns::as<ns::String>(value)));
    });
    auto encoded = share::VVSocialShareUtility::encodeString(text);
    for (char c : encoded)
        check(c != '&' && c != '=' && c != ' ' && c != '#' && c != '?' && c != '\n' && c != '/');
    check(formDecoded(encoded) == text);

    auto query = share::VVSocialShareRequest::serializeURL("https://h.test/p", ns::Dictionary::create({ { "v", ns::str(text) } }), "GET");
    auto value = query.substr(std::string("https://h.test/p?v=").size());
    check(value.find_first_of("&=?#/ ") == std::string::npos);
    check(ns::percentUnescape(value) == text);
    return 0;
}
