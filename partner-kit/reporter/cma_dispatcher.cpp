/*
 * Builds and carries out the HTTP exchange with the collection server. send joins the event texts
 * into one JSON array and queues the exchange on the serial queue. nsRequest encodes the body with
 * encodeBody, posts it synchronously, requires status 200, deciphers the reply when its
 * Content-Encoding names rc4, and returns the bytes. send then reports success to the callback and
 * passes a dictionary reply to the configuration holder, when one exists.
 */
#include "partner-kit/reporter/cma_dispatcher.h"

#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_helper.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/data.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <algorithm>
#include <cctype>

namespace corvo {

namespace {

// Lower-cases a copy of the text, so "RC4" or "Rc4,gzip" also match.
bool containsRC4(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("rc4") != std::string::npos;
}

} // namespace

std::shared_ptr<CMADispatcher> CMADispatcher::getInstance()
{
    // A function-local static, made on first use.
    static std::shared_ptr<CMADispatcher> instance = std::make_shared<CMADispatcher>();
    return instance;
}

CMADispatcher::CMADispatcher()
    : m_queue(ns::dispatch::Queue::createSerial("HttpDispatcher"))
{
}

std::optional<CMADispatcher::Body> CMADispatcher::encodeBody(const std::string& jsonArrayText)
{
    Body body;
    std::vector<uint8_t> text(jsonArrayText.begin(), jsonArrayText.end());
    // Under 256 bytes the text is only enciphered. From 256 bytes on it gets a length prefix and
    // gzip first.
    if (text.size() < 256) {
        body.bytes = std::move(text);
        body.contentEncoding = "rc4";
    } else {
        std::vector<uint8_t> compressed;
        if (CMAHelper::GZip(text, &compressed) != 0) {
            ns::log("Failed to gzip data.");
            return std::nullopt;
        }
        const uint32_t length = static_cast<uint32_t>(text.size());
        // The prefix is the uncompressed length, most significant byte first. A 300-byte text
        // gives 00 00 01 2C before the gzip bytes.
        body.bytes = { static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length) };
        body.bytes.insert(body.bytes.end(), compressed.begin(), compressed.end());
        body.contentEncoding = "rc4,gzip";
    }
    // Ciphering comes last, so it covers the length prefix and the compressed bytes too.
    CMAHelper::ChiperRC4(body.bytes);
    return body;
}

bool CMADispatcher::nsRequest(const std::string& jsonArrayText, std::optional<std::vector<uint8_t>>* reply)
{
    CMAConfig& settings = CMAConfig::getInstance();
    if (settings.debugEnable)
        ns::log("Send stat events to access server.");
    auto body = encodeBody(jsonArrayText);
    if (!body)
        return false;
    const auto endpoint = base::endpoints::find("corvo.analysis");
    auto url = ns::URL::URLWithString("http://" + std::string(endpoint->host) + "/kkconnectutil/sdk");
    // The request uses the protocol's cache policy and a timeout interval of 10.
    auto request = net::MutableURLRequest::requestWithURL(url, net::URLRequestCachePolicy::UseProtocolCachePolicy, 10);
    request->setHTTPMethod("POST");
    request->setValue("keep-alive", "Connection");
    request->setValue("json", "Content-Type");
    request->setValue(body->contentEncoding, "Content-Encoding");
    request->setHTTPBody(ns::Data::create(std::move(body->bytes)));
    std::shared_ptr<net::URLResponse> response;
    std::shared_ptr<ns::Error> error;
    // Blocks until the server answers or the request fails; send runs this on m_queue, so
    // exchanges never overlap.
    auto data = net::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (error) {
        ns::log(ns::format("Failed to send request for reason:%@", error));
        return false;
    }
    auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
    // A response that is not HTTP gives status 0 and is treated as a failure.
    const long status = http ? http->statusCode() : 0;
    if (status != 200) {
        ns::log(ns::format("Receive invalid response:%d", status));
        if (data && data->length())
            ns::log(ns::format("[ERROR]%@", ns::str(std::string_view(reinterpret_cast<const char*>(data->bytes()), data->length()))));
        return false;
    }
    if (!data || data->length() == 0) {
        *reply = std::nullopt;
        return true;
    }
    std::vector<uint8_t> bytes(data->bytes(), data->bytes() + data->length());
    // http is not null here, because status 200 was required above. The reply is deciphered only
    // when its Content-Encoding names rc4.
    if (containsRC4(http->valueForHTTPHeaderField("Content-Encoding").value_or("")))
        CMAHelper::ChiperRC4(bytes);
    if (settings.debugEnable)
        ns::log(ns::format("Report response content is %@ with length:%d", ns::str(std::string(bytes.begin(), bytes.end())), static_cast<int>(bytes.size())));
    *reply = std::move(bytes);
    return true;
}

void CMADispatcher::send(const std::vector<std::string>& texts, std::function<void(bool)> callback)
{
    if (texts.empty())
        return;
    // Each text is expected to be one JSON value already; {"a":1} and {"b":2} become
    // [{"a":1},{"b":2}].
    std::string joined = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i)
            joined += ',';
        joined += texts[i];
    }
    joined += ']';
    ns::dispatch::async(m_queue, [this, joined = std::move(joined), callback = std::move(callback)] {
        std::optional<std::vector<uint8_t>> reply;
        if (!nsRequest(joined, &reply)) {
            if (callback)
                callback(false);
            return;
        }
        // Success is reported once the exchange succeeds, before the reply is decoded, so a reply
        // that cannot be decoded does not turn the batch into a failure.
        if (callback)
            callback(true);
        if (!reply)
            return;
        try {
            std::shared_ptr<ns::Error> error;
            ns::Id decoded = CRJSONDecoder::decoderWithParseOptions(0)->objectWithData(ns::Data::create(std::move(*reply)), &error);
            if (error)
                ns::log(ns::format("Decode JSON error :%@", error));
            // A decode error is only logged; the kind check that follows rejects a null or
            // non-dictionary result.
            if (!ns::isKind<ns::Dictionary>(decoded)) {
                ns::log(ns::format("Not NSDictionary for decoded object:%@", ns::str(decoded ? decoded->className() : std::string_view("(null)"))));
                return;
            }
            if (CMAConfig::getInstance().debugEnable)
                ns::log("Success decode JSON");
            // Until initSingleton has made the holder, reply configurations are dropped.
            if (auto holder = CMADataConfigHolder::getInstance())
                holder->updateOnlineConfig(decoded);
        } catch (const ns::Exception& e) {
            ns::log(ns::format("Caught %@%@", ns::str(e.name()), ns::str(e.reason())));
        }
    });
}

} // namespace corvo
