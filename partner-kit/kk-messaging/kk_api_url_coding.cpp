/*
 * Builds KK URLs from a scheme, host, path and query dictionary, and splits a URL back into those
 * parts with the query in a mutable dictionary. The encoder and decoder share no state and either
 * can be used alone. Neither side escapes or unescapes anything, so a value written by the encoder
 * comes back through the decoder only if it holds no "&" and its key holds no "=".
 */
#include "partner-kit/kk-messaging/kk_api_url_coding.h"

#include "platform/foundation/string.h"

namespace kk {

std::shared_ptr<ns::URL> KKApiURLEncoder::urlWithScheme(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
    const std::optional<std::string>& path, const std::shared_ptr<ns::Dictionary>& queryItem)
{
    // With no scheme there is nothing to build, so the host, path and query are not used.
    if (!scheme)
        return nullptr;
    std::string text = *scheme + "://" + host.value_or("") + path.value_or("");
    // A null or empty dictionary adds no "?", so the text ends right after the path.
    if (queryItem && queryItem->count()) {
        text += "?";
        bool first = true;
        queryItem->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            if (!first)
                text += "&";
            first = false;
            // Keys and values are written through description() with no escaping, in the order the
            // dictionary enumerates them.
            text += key->description() + "=" + value->description();
        });
    }
    return ns::URL::URLWithString(text);
}

std::shared_ptr<KKApiURLDecoder> KKApiURLDecoder::decoderWithUrl(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return nullptr;
    auto decoder = std::make_shared<KKApiURLDecoder>();
    decoder->scheme = url->scheme();
    decoder->host = url->host();
    std::string path = url->path();
    // An empty path stays absent rather than becoming an empty string.
    if (!path.empty())
        decoder->path = path;
    decoder->queryItem = ns::MutableDictionary::create();
    std::string_view query = url->query() ? std::string_view(*url->query()) : std::string_view();
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string_view part = query.substr(0, end);
        // Without a further "&" the last part is consumed and the loop ends; a trailing "&" leaves
        // an empty remainder and also ends it.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        size_t equals = part.find('=');
        if (equals == std::string_view::npos)
            continue;
        // The value is everything after the first "=", so "a=b=c" stores key "a" with value "b=c".
        decoder->queryItem->setObject(ns::str(part.substr(equals + 1)), part.substr(0, equals));
    }
    return decoder;
}

} // namespace kk
