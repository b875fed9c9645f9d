// The web login's callback URLs on arbitrary text: both query parsers, value escaping and URL
// building, and the script text made from a reply. Nothing may crash; escaped values hold only
// unreserved characters and escapes, and a value goes through building and parsing unchanged.
#include "fuzz/fuzz_check.h"
#include "partner-kit/web-login/script_text.h"
#include "partner-kit/web-login/url_extend.h"

#include "platform/foundation/url.h"

#include <cstdint>
#include <string>

using fuzz_support::check;

namespace {

bool unreservedOrEscape(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only UTF-8 text reaches the kit as a URL string.
    if (!ns::percentUnescape(ns::stringByAddingPercentEscapes(text)))
        return 0;

    for (const char* separator : { "#", "?" }) {
        auto parsed = corvo::dictionaryByParseUrlFromSeparator(text, separator);
        check(parsed != nullptr);
        parsed->enumerateKeysAndObjects([](const ns::Id& key, const ns::Id&, bool&) { check(!key->description().empty()); });
    }
    check(corvo::parseURLParams(text) != nullptr);

    const std::string escaped = corvo::stringByEncodeUrl(text);
    for (char c : escaped)
        check(unreservedOrEscape(c));
    // Built and parsed back: the value once unescaped, as the page would read it.
    auto built = corvo::generateUrlString("auth://www.corvo.test", ns::Dictionary::create({ { "v", ns::str(text) } }));
    auto back = corvo::dictionaryByParseUrlFromSeparator(built->utf8(), "?");
    const auto once = ns::percentUnescape(text);
    check(back->objectForKey("v") && back->objectForKey("v")->description() == (once ? *once : text));

    // Script text: a literal never ends early or breaks a line.
    const std::string literal = corvo::javaScriptStringLiteral(text);
    check(literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'');
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        const char c = literal[i];
        check(c != '\n' && c != '\r' && c != '<');
        if (c == '\\')
            ++i;
        else
            check(c != '\'' && c != '"');
        check(literal.compare(i, 3, "\xE2\x80\xA8") != 0 && literal.compare(i, 3, "\xE2\x80\xA9") != 0);
    }
    if (corvo::isPlainDottedIdentifier(text)) {
        for (char c : text)
            check(c == '.' || c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    return 0;
}
