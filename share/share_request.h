// The kit's own small HTTP client for the share service's open API, on the platform's delegate
// connections and the main run loop: a URL, a method and parameters become a query, a
// URL-encoded body or a multipart upload; the reply is parsed as JSON and classified.
//
// Rules:
//  - Every call is sent, on a connection of its own, and answers the delegate it was started
//    with, once; cancelling stops every running call and tells nobody.
//  - The connection does not own its delegate, so a running request keeps itself alive until
//    its last call ends. Delegates are not owned either.
//  - "client_type" = "ios" goes with every request; a POST repeats its non-file values in the
//    query. Query values escape every reserved character; body values use the form encoding.
//  - A multipart body keeps the usual boundary unless a part holds it, and then takes another;
//    field names have their quotes and line breaks escaped.
//  - A reply past MaximumReplyLength fails its call with NSURLErrorDomain -1103; its bytes
//    are dropped and its connection closed.
//  - A reply is a success when it parses to an array, or to an object without "error_code";
//    an object with "error_code" is the service's error. An empty body, text that is not JSON,
//    and a 5xx reply that is not an error object fail with an error naming the cause.
#pragma once

#include "share/share_objects.h"

#include "platform/foundation/data.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"

#include <memory>
#include <string>
#include <vector>

namespace share {

class VVSocialShareRequestDelegate {
public:
    virtual ~VVSocialShareRequestDelegate() = default;
    virtual void apiRequestDidFinishLoadWithResult(const ns::Id& result) = 0;
    virtual void apiRequestDidFailLoadWithError(const std::shared_ptr<ns::Error>& error) = 0;
};

// The usual multipart boundary; a body whose parts hold it gets this with a random suffix.
inline constexpr const char* VVSocialShareMultipartBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3";

class VVSocialShareRequest : public std::enable_shared_from_this<VVSocialShareRequest> {
public:
    // The longest reply a call takes, as the toolkit's loaders bound what they hold in memory;
    // the open API's replies are a few kilobytes of JSON.
    static constexpr size_t MaximumReplyLength = size_t(16) << 20;

    static std::shared_ptr<VVSocialShareRequest> create() { return std::make_shared<VVSocialShareRequest>(); }
    ~VVSocialShareRequest();

    void asynchronousRequestWithUrl(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params,
        const std::weak_ptr<VVSocialShareRequestDelegate>& delegate);
    void cancelAsynchronousRequest();
    ns::Id synchronousRequestWithUrl(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params,
        std::shared_ptr<ns::Error>* error);
    bool isLoading() const { return !m_calls.empty(); }

    // Nil when the URL text does not parse.
    static std::shared_ptr<net::MutableURLRequest> getAlreadyRequestWithUrl(const std::string& url, const std::string& httpMethod,
        const std::shared_ptr<ns::Dictionary>& params);
    static std::string serializeURL(const std::string& url, const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod);
    static bool isKindOfUploadFile(const std::shared_ptr<ns::Dictionary>& params);
    // The multipart body, with the usual boundary unless a part holds it; `boundaryUsed` (when
    // given) receives the one written, for the Content-Type header.
    static std::shared_ptr<ns::Data> generateFilePostBody(const std::shared_ptr<ns::Dictionary>& params, std::string* boundaryUsed = nullptr);
    static std::shared_ptr<ns::Data> generateNoFilePostBody(const std::shared_ptr<ns::Dictionary>& params);

    // The reply classification on its own: a result (array or object) or an error.
    struct Outcome {
        ns::Id result;
        std::shared_ptr<ns::Error> error;
    };
    static Outcome classifyReply(const ns::Data* body, int statusCode);

    // The time a request may wait for the service: the open API's endpoint entry unless a test
    // shortened it (0 goes back to the entry).
    static double timeoutInterval();
    static void setTimeoutIntervalForTesting(double seconds);

private:
    class Call;
    void finished(const std::shared_ptr<Call>& call);
    std::vector<std::shared_ptr<Call>> m_calls;
};

// Runs calls for one owner, each answering its own completion once.
class VVSocialShareCalls {
public:
    using Completion = std::function<void(const ns::Id& result, const std::shared_ptr<ns::Error>& error)>;
    ~VVSocialShareCalls();
    void start(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params, Completion completion);
    // Stops every running call; no completion is called.
    void cancelAll();
    bool isLoading() const { return !m_pending.empty(); }
    // The request of the newest call still running; nil when idle.
    std::shared_ptr<VVSocialShareRequest> request() const;

private:
    class Pending;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

// The base of the open-API calls that report to a caller's result block.
class VVSocialShareAPIBase {
public:
    virtual ~VVSocialShareAPIBase() = default;
    // YES when the network is reachable; otherwise reports local error 1001 to the current
    // handler (or the alert) and answers NO.
    bool checkNetwork();
    void cancelRequest();
    std::shared_ptr<VVSocialShareRequest> request() const { return m_calls.request(); }

    Text mediaType;

protected:
    void setCallback(ShareResultHandler handler) { m_callback = std::move(handler); }
    const ShareResultHandler& callback() const { return m_callback; }
    // Sends one call whose outcome goes to `handler` under `shareType`, once.
    void send(const std::string& url, const std::string& httpMethod, const std::shared_ptr<ns::Dictionary>& params, ShareResultHandler handler,
        Text shareType);

private:
    ShareResultHandler m_callback;
    VVSocialShareCalls m_calls;
};

// The open API's addresses: https or http on its one host, with `path`.
std::string openApiURL(bool https, std::string_view path);

} // namespace share
