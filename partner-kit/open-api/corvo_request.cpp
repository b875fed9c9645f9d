/*
 * Performs one HTTP call for the open API. CorvoRequest builds a URL or body from its copied
 * parameters, opens a URL connection with itself as the connection's delegate, gathers the reply,
 * parses it as JSON and reports to a weakly held delegate. GET puts the escaped parameters in the
 * query; POST sends a form body, or a multipart body when any value is data or a picture, and
 * polls upload progress every quarter second. While loading, the request holds itself until
 * finish, which runs after success, failure and an oversized reply, and drops the buffer,
 * connection, timer and that self reference.
 */
#include "partner-kit/open-api/corvo_request.h"

#include "partner-kit/open-api/url_escaping.h"

#include "partner-kit/json/crosdksvc_json.h"

#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/url.h"
#include "platform/foundation/whole_number.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/net/multipart_parts.h"
#include "platform/net/url_error.h"
#include "platform/net/url_header_fields.h"
#include "platform/net/url_request.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvo {

namespace {

// Uses the object's description, so numbers and strings both become text; null becomes empty.
std::string textOf(const ns::Id& value) { return value ? value->description() : std::string(); }

// Query and form pairs: key=value with the value escaped; pictures and data left out.
std::vector<std::string> escapedPairs(const std::shared_ptr<ns::Dictionary>& params)
{
    std::vector<std::string> pairs;
    if (!params)
        return pairs;
    params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        // Binary values can only travel in a multipart body, so query strings and form bodies
        // leave them out.
        if (CorvoRequest::isBinaryValue(value))
            return;
        pairs.push_back(textOf(key) + "=" + escapeRequestValue(textOf(value)));
    });
    return pairs;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// A null data gives null, as do bytes that decode in neither encoding.
std::shared_ptr<ns::String> replyText(const std::shared_ptr<ns::Data>& data)
{
    if (!data)
        return nullptr;
    if (auto text = ns::String::withData(*data, ns::StringEncoding::UTF8))
        return text;
    return ns::String::withData(*data, ns::StringEncoding::GB18030);
}

} // namespace

std::shared_ptr<CorvoRequest> CorvoRequest::getRequestWithParams(const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod,
    const std::shared_ptr<CorvoRequestDelegate>& delegate, const std::string& requestURL)
{
    // The parameters are copied so later edits by the caller do not change the request; the
    // delegate is held weakly.
    auto request = std::make_shared<CorvoRequest>(Token {});
    request->m_delegate = delegate;
    request->m_url = requestURL;
    request->m_http_method = httpMethod;
    request->m_params = params ? ns::as<ns::MutableDictionary>(params->mutableCopy()) : ns::MutableDictionary::create();
    return request;
}

CorvoRequest::~CorvoRequest()
{
    if (m_status_timer)
        m_status_timer->invalidate();
}

bool CorvoRequest::isBinaryValue(const ns::Id& value)
{
    return ns::as<ns::Data>(value) || ns::as<media::ImageObject>(value);
}

std::string CorvoRequest::serializeURL(const std::string& url, const std::shared_ptr<ns::Dictionary>& params, const std::string&)
{
    std::string separator = url.find('?') != std::string::npos ? "&" : "?";
    return url + separator + joined(escapedPairs(params), "&");
}

void CorvoRequest::utfAppendBody(ns::MutableData& body, std::string_view text) { body.appendBytes(text.data(), text.size()); }

// The form body uses the same pairs and escaping as a GET query.
std::shared_ptr<ns::Data> CorvoRequest::generateOtherPostBody() const { return ns::Data::withString(joined(escapedPairs(m_params), "&")); }

std::shared_ptr<ns::MutableData> CorvoRequest::generatePostBody(std::string* boundaryUsed) const
{
    // Each part's head and content, gathered first: the boundary is chosen against all of them.
    struct Part {
        std::string head;
        std::shared_ptr<ns::Data> content;
    };
    std::vector<Part> parts;
    std::vector<std::pair<std::string, ns::Id>> files;
    std::string fileName;
    // Text parts keep the dictionary's enumeration order; every file part comes after all of them.
    m_params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        std::string name = textOf(key);
        if (isBinaryValue(value)) {
            files.emplace_back(name, value);
            return;
        }
        // A text "filename" parameter is not sent as a field but names every file part; without
        // one the name is "picture".
        if (name == "filename" && ns::as<ns::String>(value)) {
            fileName = ns::as<ns::String>(value)->utf8();
            return;
        }
        parts.push_back({ "Content-Disposition: form-data; name=\"" + net::escapedForPartHead(name) + "\"\r\n\r\n", ns::Data::withString(textOf(value)) });
    });
    if (fileName.empty())
        fileName = "picture";
    for (const auto& [name, value] : files) {
        std::shared_ptr<ns::Data> content;
        // Pictures are encoded as JPEG at quality 0.4; data values are sent as they are.
        if (auto image = ns::as<media::ImageObject>(value))
            content = cg::ImageJPEGRepresentation(image->image(), 0.4);
        else
            content = ns::as<ns::Data>(value);
        // Every file part is labelled image/jpeg whatever its bytes, and a null content becomes an
        // empty part.
        parts.push_back({ "Content-Disposition: form-data; name=\"" + net::escapedForPartHead(name) + "\"; filename=\"" + net::escapedForPartHead(fileName)
                + "\"\r\nContent-Type: image/jpeg\r\n\r\n",
            content ? content : ns::Data::create() });
    }

    // The usual boundary, which the platform may look for, unless a part holds it and would end
    // early: a caller's text holding the boundary line would add fields to the signed call.
    auto holds = [&](const std::string& boundary) {
        return std::any_of(parts.begin(), parts.end(), [&](const Part& part) {
            return part.head.find(boundary) != std::string::npos || part.content->view().find(boundary) != std::string_view::npos;
        });
    };
    std::string boundary = CorvoMultipartBoundary;
    // The loop ends once a boundary occurring in no head and no content has been drawn.
    while (holds(boundary))
        boundary = net::randomBoundaryAfter(CorvoMultipartBoundary);

    auto body = ns::MutableData::create();
    // The layout is an opening delimiter, parts separated by CRLF plus delimiter, and a closing
    // delimiter ending in "--"; with no parts the body is just the opening and closing lines.
    utfAppendBody(*body, "--" + boundary + "\r\n");
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            utfAppendBody(*body, "\r\n--" + boundary + "\r\n");
        utfAppendBody(*body, parts[i].head);
        body->appendData(*parts[i].content);
    }
    utfAppendBody(*body, "\r\n--" + boundary + "--\r\n");
    // The caller must put this exact boundary in the Content-Type header, as connect does.
    if (boundaryUsed)
        *boundaryUsed = boundary;
    return body;
}

void CorvoRequest::connect()
{
    // Keeps the request alive through delegate calls that may drop every other reference to it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->requestLoading(*this);

    // Only GET carries the parameters in the URL; other methods use the bare URL, and only POST
    // gets a body built below.
    std::string url = m_http_method == "GET" ? serializeURL(m_url, m_params, m_http_method) : m_url;
    auto parsed = ns::URL::URLWithString(url);
    if (!parsed) {
        // Text that is not a URL fails like any load that cannot start.
        failWithError(net::URLErrorWithCode(-1000, url));
        return;
    }
    // The local cache is ignored and the request times out after 60 seconds.
    auto request = net::MutableURLRequest::requestWithURL(parsed, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 60);
    request->setValue("CorvoConnect", "User-Agent");
    request->setHTTPMethod(m_http_method);

    auto skey = m_params->objectForKeyAs<ns::String>("skey");
    auto uin = m_params->objectForKeyAs<ns::String>("uin");
    // The cookie is sent only when both skey and uin are non-empty strings; otherwise the call
    // goes out without it, with the values still among the parameters.
    if (skey && uin && skey->length() && uin->length()) {
        const std::string cookie = "_uin=" + uin->utf8() + ";_oskey=" + skey->utf8();
        // A line break would end the header line and let the value forge others: the call
        // fails as one that cannot start, rather than raising out of here.
        if (!net::HTTPHeaderFields::isValidValue(cookie)) {
            failWithError(formError(10000, ns::Dictionary::create({ { "error_msg", ns::str("skey or uin holds a line break") } })));
            return;
        }
        request->setValue(cookie, "Cookie");
    }

    if (m_http_method == "POST") {
        bool multipart = false;
        // A single binary value switches the whole body to multipart, so enumeration stops at the
        // first one.
        m_params->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id& value, bool& stop) {
            if (isBinaryValue(value))
                multipart = stop = true;
        });
        if (multipart) {
            std::string boundary;
            request->setHTTPBody(generatePostBody(&boundary));
            request->setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
        } else {
            request->setHTTPBody(generateOtherPostBody());
        }
        // An older timer is stopped first, so repeated connect calls never leave two timers
        // ticking; the new timer holds the request weakly and never keeps it alive.
        stopStatusTimer();
        std::weak_ptr<CorvoRequest> weak = self;
        m_status_timer = ns::Timer::scheduledTimerWithTimeInterval(0.25, true, [weak](ns::Timer&) {
            if (auto request = weak.lock())
                request->updateStatus();
        });
    }
    m_last_request = request;
    // This self reference lasts until finish or cancel, keeping the request alive while only the
    // connection refers to it.
    m_self_while_loading = self;
    // A connection left from an earlier connect is cancelled so that only one reply feeds the
    // buffer.
    if (m_connection)
        m_connection->cancel();
    m_connection = net::URLConnection::connectionWithRequest(request, self);
}

void CorvoRequest::cancel()
{
    stopStatusTimer();
    if (m_connection)
        m_connection->cancel();
    m_connection = nullptr;
    // With the delegate cleared, nothing more is reported after a cancel.
    m_delegate.reset();
    m_self_while_loading = nullptr;
}

void CorvoRequest::stopStatusTimer()
{
    if (m_status_timer)
        m_status_timer->invalidate();
    m_status_timer = nullptr;
}

void CorvoRequest::updateStatus()
{
    // Nothing is reported until the connection has given both totals. The first argument is the
    // bytes since the last report: totals of 4096 then 10240 report 4096 then 6144.
    if (m_up_total_bytes_written == 0 || m_up_total_bytes_expected_to_write == 0)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->requestDidSendBodyData(*this, m_up_total_bytes_written - m_up_last_total_bytes_written, m_up_total_bytes_written,
            m_up_total_bytes_expected_to_write);
    m_up_last_total_bytes_written = m_up_total_bytes_written;
}

std::shared_ptr<ns::Error> CorvoRequest::formError(long code, const std::shared_ptr<ns::Dictionary>& userInfo)
{
    return ns::Error::create(CorvoErrorDomain, code, userInfo);
}

// Undecodable text gives null without an error; the bare reply "true" becomes a result dictionary
// and "false" an error; JSON that is not a dictionary is returned as it is; a dictionary holding
// "error" or "error_code" gives null plus an error.
ns::Id CorvoRequest::parseJsonResponse(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    auto text = replyText(data);
    if (!text)
        return nullptr;
    if (text->utf8() == "true")
        return ns::Dictionary::create({ { "result", ns::str("true") } });
    if (text->utf8() == "false") {
        if (error)
            *error = formError(10000, ns::Dictionary::create({ { "error_msg", ns::str("This operation can not be completed") } }));
        return nullptr;
    }
    CROSDKSVCJSON json;
    ns::Id value = json.objectWithString(text);
    auto dict = ns::as<ns::Dictionary>(value);
    if (!dict)
        return value;
    if (dict->objectForKey("error")) {
        if (error)
            *error = formError(10000, dict);
        return nullptr;
    }
    // The value becomes the error's code: both 42 and "42" give 42.
    if (auto code = dict->objectForKey("error_code")) {
        if (error) {
            long number = 0;
            // A number that is not a whole one in range gets the generic code, never a cut one.
            if (auto n = ns::as<ns::Number>(code))
                number = ns::wholeNumber<long>(*n).value_or(10000);
            else if (auto s = ns::as<ns::String>(code))
                number = s->intValue();
            *error = formError(number, dict);
        }
        return nullptr;
    }
    // Here an error is set but the dictionary is still returned; handleResponseData sees the error
    // and reports only the failure.
    if (dict->objectForKey("error_msg") || dict->objectForKey("error_reason")) {
        if (error)
            *error = formError(10000, dict);
    }
    return dict;
}

void CorvoRequest::handleResponseData(const std::shared_ptr<ns::Data>& data)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    delegate->requestDidLoadRawResponse(*this, data);
    // A delegate that handles neither load nor failure gets only the raw reply, and the JSON is
    // never parsed.
    if (!delegate->implementsDidLoad() && !delegate->implementsDidFailWithError())
        return;
    std::shared_ptr<ns::Error> error;
    ns::Id result = parseJsonResponse(data, &error);
    if (error) {
        failWithError(error);
        return;
    }
    // When parsing yields nothing, as for undecodable bytes, the raw data is passed as the result.
    delegate->requestDidLoad(*this, result ? result : ns::Id(data), data);
}

void CorvoRequest::failWithError(const std::shared_ptr<ns::Error>& error)
{
    if (auto delegate = m_delegate.lock())
        delegate->requestDidFailWithError(*this, error);
}

void CorvoRequest::didReceiveResponse(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<net::URLResponse>& response)
{
    // A new response discards any bytes gathered for an earlier one.
    m_response_text = ns::MutableData::create();
    if (auto delegate = m_delegate.lock())
        delegate->requestDidReceiveResponse(*this, response);
}

void CorvoRequest::didSendBodyData(const std::shared_ptr<net::URLConnection>&, int64_t, int64_t totalWritten, int64_t totalExpected)
{
    // The totals are clamped to the int32 range the delegate interface uses, so a larger upload
    // reports INT32_MAX.
    m_up_total_bytes_written = static_cast<int32_t>(std::min<int64_t>(totalWritten, INT32_MAX));
    m_up_total_bytes_expected_to_write = static_cast<int32_t>(std::min<int64_t>(totalExpected, INT32_MAX));
}

void CorvoRequest::didReceiveData(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<ns::Data>& data)
{
    if (!m_response_text)
        m_response_text = ns::MutableData::create();
    // The limit minus the bytes held is compared, so the check cannot overflow; min keeps that
    // difference at zero or more. With 10 bytes of room left, an 11-byte chunk fails the load.
    if (data->length() > MaximumReplyLength - std::min(m_response_text->length(), MaximumReplyLength)) {
        // A peer that sends without end fails the load instead of filling the memory.
        auto keep = shared_from_this();
        auto url = connection->originalRequest()->URL();
        if (m_connection)
            m_connection->cancel();
        failWithError(net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, url ? url->absoluteString() : m_url));
        finish();
        return;
    }
    m_response_text->appendData(*data);
}

void CorvoRequest::didFinishLoading(const std::shared_ptr<net::URLConnection>&)
{
    auto keep = shared_from_this();
    // A body sent between two ticks of the progress timer (or in less than one) is still
    // reported whole before the reply.
    if (m_status_timer && m_up_total_bytes_written != m_up_last_total_bytes_written)
        updateStatus();
    // When no bytes were gathered, the reply is handled as empty data.
    auto data = m_response_text ? std::shared_ptr<ns::Data>(m_response_text) : ns::Data::create();
    handleResponseData(data);
    finish();
}

void CorvoRequest::didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>& error)
{
    auto keep = shared_from_this();
    failWithError(error);
    finish();
}

void CorvoRequest::finish()
{
    // Every caller holds a local reference, so dropping the self reference here cannot free the
    // object while the call is still running.
    m_response_text = nullptr;
    m_connection = nullptr;
    stopStatusTimer();
    m_self_while_loading = nullptr;
}

} // namespace corvo
