/*
 * Builds HTTP requests to the share service and runs them, turning each reply into a JSON value or
 * an error. Every call adds client_type=ios to the parameters. Text parameters go into the query,
 * and a POST body is form-encoded, or multipart when any value is an image object or data. Each
 * asynchronous call is a Call that keeps its VVSocialShareRequest alive, through the request's
 * m_calls list, until end() removes it. A Call caps the reply's size and classifies it with
 * classifyReply before telling its weakly held delegate. VVSocialShareCalls pairs each call with a
 * one-shot completion, and VVSocialShareAPIBase turns completions into ShareResultHandler results.
 */
#include "share/share_request.h"

#include "share/share_utility.h"

#include "base/endpoints/endpoints.h"
#include "base/json/svc_json_parser.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/net/multipart_parts.h"
#include "platform/net/url_error.h"
#include "platform/net/url_response.h"

#include <algorithm>

namespace share {

namespace {

// Zero or less means the "share.openapi" endpoint's timeout is used.
double s_timeout_for_testing = 0;

std::string textOf(const ns::Id& value)
{
    // Strings give their UTF-8 text, other objects their description, and nil gives an empty
    // string.
    if (auto text = ns::as<ns::String>(value))
        return text->utf8();
    return value ? value->description() : std::string();
}

bool isFile(const ns::Id& value) { return ns::as<media::ImageObject>(value) || ns::as<ns::Data>(value); }

// Every character but A-Z a-z 0-9 - . _ ~ escaped: the URL-legal set less "!*'();:@&=+$,/?%#[]".
const ns::CharacterSet& queryValueCharacters()
{
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return *set;
}

std::shared_ptr<ns::MutableDictionary> withClientType(const std::shared_ptr<ns::Dictionary>& params)
{
    // Works on a copy, so the caller's dictionary is never changed; client_type is set last and so
    // replaces any client_type the caller passed.
    auto all = ns::MutableDictionary::create();
    if (params)
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) { all->setObject(value, key); });
    all->setObject(ns::str("ios"), "client_type");
    return all;
}

void append(ns::MutableData& body, std::string_view text) { body.appendBytes(text.data(), text.size()); }

// All of this file's own failures carry code 2, with the cause as text.
std::shared_ptr<ns::Error> failure(const std::string& cause) { return VVSocialShareError::errorWithCode(2, cause); }

} // namespace

// One call: its own connection, bytes, status and delegate. While it runs it holds the
// request, which the connection would not.
class VVSocialShareRequest::Call final : public net::URLConnectionDelegate, public std::enable_shared_from_this<Call> {
public:
    // Holds the owning request strongly, so it outlives the caller's reference until end(), and
    // the delegate weakly, so a gone delegate is simply not told.
    Call(std::shared_ptr<VVSocialShareRequest> owner, std::weak_ptr<VVSocialShareRequestDelegate> delegate)
        : m_owner(std::move(owner))
        , m_delegate(std::move(delegate))
    {
    }
    void start(const std::shared_ptr<net::URLRequest>& request) { m_connection = net::URLConnection::connectionWithRequest(request, shared_from_this()); }
    void cancel()
    {
        if (m_connection)
            m_connection->cancel();
        // Cancelling through this path never notifies the delegate; only the oversized-reply path
        // below reports an error itself.
        end();
    }

    void didReceiveResponse(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<net::URLResponse>& response) override
    {
        // Each new response starts the buffer over, so only the last response's bytes are
        // classified. The status stays 0 when the response is not HTTP.
        m_data = ns::MutableData::create();
        if (auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response))
            m_status = http->statusCode();
    }
    void didReceiveData(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<ns::Data>& data) override
    {
        if (!m_data)
            m_data = ns::MutableData::create();
        // Subtracting the length already held from the cap, clamped at zero, keeps the unsigned
        // sum from overflowing. With a cap of 100 and 90 bytes held, a chunk of 10 is kept and a
        // chunk of 11 fails the call.
        if (data->length() > MaximumReplyLength - std::min(m_data->length(), MaximumReplyLength)) {
            // A peer that sends without end fails the call instead of filling the memory.
            auto keep = shared_from_this();
            auto url = connection->originalRequest()->URL();
            cancel();
            if (auto delegate = m_delegate.lock())
                delegate->apiRequestDidFailLoadWithError(net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, url ? url->absoluteString() : std::string()));
            return;
        }
        m_data->appendData(*data);
    }
    void didFinishLoading(const std::shared_ptr<net::URLConnection>&) override
    {
        auto keep = shared_from_this();
        // Classified before end(), because end() discards the buffered bytes.
        auto outcome = classifyReply(m_data.get(), m_status);
        end();
        auto delegate = m_delegate.lock();
        if (!delegate)
            return;
        if (outcome.error)
            delegate->apiRequestDidFailLoadWithError(outcome.error);
        else
            delegate->apiRequestDidFinishLoadWithResult(outcome.result);
    }
    void didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>& error) override
    {
        auto keep = shared_from_this();
        end();
        if (auto delegate = m_delegate.lock())
            delegate->apiRequestDidFailLoadWithError(error);
    }

private:
    void end()
    {
        m_data.reset();
        m_connection.reset();
        // The exchange lets finished run only once, even when cancel and a connection callback
        // both reach end().
        if (auto owner = std::exchange(m_owner, nullptr))
            owner->finished(shared_from_this());
    }

    std::shared_ptr<VVSocialShareRequest> m_owner;
    std::weak_ptr<VVSocialShareRequestDelegate> m_delegate;
    std::shared_ptr<net::URLConnection> m_connection;
    std::shared_ptr<ns::MutableData> m_data;
    int m_status = 0;
};

VVSocialShareRequest::~VVSocialShareRequest() = default;

double VVSocialShareRequest::timeoutInterval()
{
    if (s_timeout_for_testing > 0)
        return s_timeout_for_testing;
    return base::endpoints::find("share.openapi")->timeout;
}

void VVSocialShareRequest::setTimeoutIntervalForTesting(double seconds) { s_timeout_for_testing = seconds; }

void VVSocialShareRequest::asynchronousRequestWithUrl(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params,
    const std::weak_ptr<VVSocialShareRequestDelegate>& delegate)
{
    // A string that does not parse as a URL fails at once, on the caller's stack, with error
    // -1000, and no Call is made.
    auto request = getAlreadyRequestWithUrl(url, httpMethod, params);
    if (!request) {
        if (auto receiver = delegate.lock())
            receiver->apiRequestDidFailLoadWithError(ns::Error::withDescription(ns::NSURLErrorDomain, -1000, "bad URL: " + url));
        return;
    }
    // shared_from_this requires the request itself to be owned by a shared_ptr, as create() gives.
    auto call = std::make_shared<Call>(shared_from_this(), delegate);
    m_calls.push_back(call);
    call->start(request);
}

void VVSocialShareRequest::cancelAsynchronousRequest()
{
    // A copy is walked, because each cancel erases its Call from m_calls through finished.
    auto calls = m_calls;
    for (auto& call : calls)
        call->cancel();
}

void VVSocialShareRequest::finished(const std::shared_ptr<Call>& call) { std::erase(m_calls, call); }

ns::Id VVSocialShareRequest::synchronousRequestWithUrl(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params,
    std::shared_ptr<ns::Error>* error)
{
    auto request = getAlreadyRequestWithUrl(url, httpMethod, params);
    if (!request) {
        if (error)
            *error = ns::Error::withDescription(ns::NSURLErrorDomain, -1000, "bad URL: " + url);
        return nullptr;
    }
    // The bytes go straight to the parser, without classifyReply or a length cap, so a reply with
    // "error_code" comes back as a value; error is set only by the connection or a bad URL.
    auto data = net::URLConnection::sendSynchronousRequest(request, nullptr, error);
    if (!data)
        return nullptr;
    base::SvcJsonParser parser;
    return parser.objectWithData(data.get());
}

std::shared_ptr<net::MutableURLRequest> VVSocialShareRequest::getAlreadyRequestWithUrl(const std::string& url, const std::string& httpMethod,
    const std::shared_ptr<ns::Dictionary>& params)
{
    auto all = withClientType(params);
    auto parsed = ns::URL::URLWithString(serializeURL(url, all, httpMethod));
    if (!parsed)
        return nullptr;
    // The local cache is always bypassed, so each share call reaches the service.
    auto request = net::MutableURLRequest::requestWithURL(parsed, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeoutInterval());
    request->setHTTPMethod(httpMethod);
    if (httpMethod == "POST") {
        // A single image or data value switches the whole body to multipart, with the boundary
        // that generateFilePostBody chose.
        if (isKindOfUploadFile(all)) {
            std::string boundary;
            request->setHTTPBody(generateFilePostBody(all, &boundary));
            request->setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
        } else {
            request->setHTTPBody(generateNoFilePostBody(all));
        }
    }
    return request;
}

std::string VVSocialShareRequest::serializeURL(const std::string& url, const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod)
{
    auto parsed = ns::URL::URLWithString(url);
    std::string separator = parsed && parsed->query() ? "&" : "?";
    std::string pairs;
    if (params) {
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            // Files never go into the URL; for GET they are dropped, with a log line.
            if (isFile(value)) {
                if (httpMethod == "GET")
                    ns::log("can not use GET to upload a file");
                return;
            }
            if (!pairs.empty())
                pairs += "&";
            // Only values are escaped; keys are used as they are.
            pairs += textOf(key) + "=" + ns::percentEscape(textOf(value), queryValueCharacters());
        });
    }
    return url + separator + pairs;
}

bool VVSocialShareRequest::isKindOfUploadFile(const std::shared_ptr<ns::Dictionary>& params)
{
    bool found = false;
    if (params)
        params->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id& value, bool& stop) { found = stop = isFile(value); });
    return found;
}

std::shared_ptr<ns::Data> VVSocialShareRequest::generateFilePostBody(const std::shared_ptr<ns::Dictionary>& params, std::string* boundaryUsed)
{
    // Each part's head and content, gathered first: the boundary is chosen against all of them.
    struct Part {
        std::string head;
        std::shared_ptr<ns::Data> content;
        bool file = false;
    };
    std::vector<Part> texts, files;
    if (params) {
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            const std::string name = "Content-Disposition: form-data; name=\"" + net::escapedForPartHead(textOf(key)) + "\"";
            if (auto image = ns::as<media::ImageObject>(value)) {
                auto jpeg = cg::ImageJPEGRepresentation(image->image(), 1.0);
                // Text parts end with a delimiter that opens the next part; file parts end with
                // the closing delimiter. Texts are written before files.
                files.push_back({ name + ";filename=\"file.png\"\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                    jpeg ? jpeg : ns::Data::create(), true });
            } else if (auto data = ns::as<ns::Data>(value)) {
                files.push_back({ name + "\r\nContent-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n", data, true });
            } else {
                texts.push_back({ name + "\r\n\r\n", ns::Data::withString(textOf(value)), false });
            }
        });
    }
    // The usual boundary, which the service may look for, unless a part holds it and would end
    // early: a shared text holding the boundary line would add fields to the user's post.
    auto holds = [&](const std::string& boundary) {
        auto in = [&](std::string_view bytes) { return bytes.find(boundary) != std::string_view::npos; };
        for (const auto* list : { &texts, &files })
            for (const auto& part : *list)
                if (in(part.head) || in(part.content->view()))
                    return true;
        return false;
    };
    std::string boundary = VVSocialShareMultipartBoundary;
    while (holds(boundary))
        boundary = net::randomBoundaryAfter(VVSocialShareMultipartBoundary);

    auto body = ns::MutableData::create();
    append(*body, "--" + boundary + "\r\n");
    for (const auto* list : { &texts, &files }) {
        for (const auto& part : *list) {
            append(*body, part.head);
            body->appendData(*part.content);
            append(*body, part.file ? "\r\n--" + boundary + "--" : "\r\n--" + boundary + "\r\n");
        }
    }
    if (boundaryUsed)
        *boundaryUsed = boundary;
    return body;
}

std::shared_ptr<ns::Data> VVSocialShareRequest::generateNoFilePostBody(const std::shared_ptr<ns::Dictionary>& params)
{
    std::string text;
    if (params) {
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            if (!text.empty())
                text += "&";
            // Pairs are joined with "&" in the dictionary's enumeration order; keys go in
            // unencoded.
            text += textOf(key) + "=" + VVSocialShareUtility::encodeString(textOf(value));
        });
    }
    return ns::Data::withString(text);
}

VVSocialShareRequest::Outcome VVSocialShareRequest::classifyReply(const ns::Data* body, int statusCode)
{
    // A status of 0, as for a non-HTTP reply, adds no suffix; a 503 gives " (HTTP 503)".
    std::string status = statusCode ? " (HTTP " + std::to_string(statusCode) + ")" : std::string();
    if (!body || body->length() == 0)
        return { nullptr, failure("Empty reply" + status) };
    base::SvcJsonParser parser;
    ns::Id value = parser.objectWithData(body);
    if (!value)
        return { nullptr, failure("Reply is not JSON" + status + ": " + parser.error()) };
    // The service's own error is checked before the status, so a 503 carrying "error_code" reports
    // that error rather than "Server error". It also wins over a 200 status.
    if (auto object = ns::as<ns::Dictionary>(value); object && object->objectForKey("error_code"))
        return { nullptr, VVSocialShareError::errorWithResponseInfo(object) };
    if (statusCode >= 500)
        return { nullptr, failure("Server error" + status) };
    // Only arrays and dictionaries count as results; a bare JSON string or number fails.
    if (ns::as<ns::Array>(value) || ns::as<ns::Dictionary>(value))
        return { value, nullptr };
    return { nullptr, failure("Reply is not JSON" + status) };
}

// ---- calls with their own completions

class VVSocialShareCalls::Pending final : public VVSocialShareRequestDelegate, public std::enable_shared_from_this<Pending> {
public:
    // Holds its owner by reference, so it relies on the owner's destructor cancelling every
    // pending call first.
    Pending(VVSocialShareCalls& owner, Completion completion)
        : m_owner(owner)
        , m_completion(std::move(completion))
        , request(VVSocialShareRequest::create())
    {
    }
    void apiRequestDidFinishLoadWithResult(const ns::Id& result) override { finish(result, nullptr); }
    void apiRequestDidFailLoadWithError(const std::shared_ptr<ns::Error>& error) override { finish(nullptr, error); }

private:
    void finish(const ns::Id& result, const std::shared_ptr<ns::Error>& error)
    {
        auto keep = shared_from_this();
        // The exchange makes the completion run at most once. The call leaves m_pending before the
        // completion runs, while keep stops it being destroyed mid-call.
        auto completion = std::exchange(m_completion, nullptr);
        std::erase(m_owner.m_pending, keep);
        if (completion)
            completion(result, error);
    }
    VVSocialShareCalls& m_owner;
    Completion m_completion;

public:
    std::shared_ptr<VVSocialShareRequest> request;
};

// Cancelled calls never run their completions, because Call::cancel tells no delegate.
VVSocialShareCalls::~VVSocialShareCalls() { cancelAll(); }

void VVSocialShareCalls::start(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params, Completion completion)
{
    auto pending = std::make_shared<Pending>(*this, std::move(completion));
    m_pending.push_back(pending);
    pending->request->asynchronousRequestWithUrl(url, httpMethod, params, pending);
}

void VVSocialShareCalls::cancelAll()
{
    // The list is emptied before cancelling, so a finish reached meanwhile finds nothing left to
    // erase.
    auto pending = std::exchange(m_pending, {});
    for (auto& call : pending)
        call->request->cancelAsynchronousRequest();
}

// The most recently started call still pending, or nil when none is.
std::shared_ptr<VVSocialShareRequest> VVSocialShareCalls::request() const { return m_pending.empty() ? nullptr : m_pending.back()->request; }

// ---- the base of the reporting calls

bool VVSocialShareAPIBase::checkNetwork()
{
    if (VVSocialShareUtility::isExistenceNetwork())
        return true;
    // Reports local error 1001 to the stored handler under mediaType.
    reportFailure(m_callback, mediaType, VVSocialShareError::errorWithErrorCode(1001, VVSocialShareErrorTypeLocal));
    return false;
}

void VVSocialShareAPIBase::cancelRequest()
{
    m_calls.cancelAll();
    // Dropping the handler after cancelling means no answer is given for the cancelled calls.
    m_callback = nullptr;
}

void VVSocialShareAPIBase::send(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params,
    ShareResultHandler handler, Text shareType)
{
    // The handler and type are captured by value, so later changes to m_callback or mediaType do
    // not reach this call.
    m_calls.start(url, httpMethod, params, [handler = std::move(handler), shareType = std::move(shareType)](const ns::Id& result, const std::shared_ptr<ns::Error>& error) {
        if (error)
            reportFailure(handler, shareType, error);
        else if (handler)
            handler(VVSocialShareResultSuccess, shareType, result, nullptr);
    });
}

std::string openApiURL(bool https, std::string_view path)
{
    auto endpoint = base::endpoints::find(https ? "share.openapi" : "share.openapi.http");
    return std::string(https ? "https://" : "http://") + std::string(endpoint->host) + std::string(path);
}

} // namespace share
