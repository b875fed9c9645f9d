// CorvoRequest: one HTTP request of the kit. GET sends the parameters as a query; POST as a
// URL-encoded form, or as a multipart body when a value is a picture or data. The reply is
// read as UTF-8 (else GB 18030) and decoded as JSON, with the open platform's error shapes
// turned into errors in "corvoErrDomain".
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/net/url_connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvo {

inline constexpr const char* CorvoErrorDomain = "corvoErrDomain";
// The usual multipart boundary; a body whose parts hold it gets this with a random suffix.
inline constexpr const char* CorvoMultipartBoundary = "fw6XO7ofbhb337ZR88lm6c00h3H3qGg7pO72TSA2";

class CorvoRequest;

// Every callback is optional. Whether the delegate takes the parsed reply or failures at all
// is asked, since a delegate that takes neither is spared the parsing.
class CorvoRequestDelegate {
public:
    virtual ~CorvoRequestDelegate() = default;
    virtual bool implementsDidLoad() const { return false; }
    virtual bool implementsDidFailWithError() const { return false; }

    virtual void requestLoading(CorvoRequest&) { }
    virtual void requestDidReceiveResponse(CorvoRequest&, const std::shared_ptr<net::URLResponse>&) { }
    virtual void requestDidFailWithError(CorvoRequest&, const std::shared_ptr<ns::Error>&) { }
    // `result` is the parsed reply, or the data itself when parsing gave nothing.
    virtual void requestDidLoad(CorvoRequest&, const ns::Id& /*result*/, const std::shared_ptr<ns::Data>&) { }
    virtual void requestDidLoadRawResponse(CorvoRequest&, const std::shared_ptr<ns::Data>&) { }
    virtual void requestDidSendBodyData(CorvoRequest&, int32_t /*bytesWritten*/, int32_t /*totalWritten*/, int32_t /*totalExpected*/) { }
};

class CorvoRequest final : public net::URLConnectionDelegate, public std::enable_shared_from_this<CorvoRequest> {
public:
    // The longest reply a load takes: past it the load fails with NSURLErrorDomain -1103, its
    // bytes dropped and its connection closed. The platform's replies are small JSON texts; the
    // toolkit's loaders bound what they hold in memory the same.
    static constexpr size_t MaximumReplyLength = size_t(16) << 20;

    static std::shared_ptr<CorvoRequest> getRequestWithParams(const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod,
        const std::shared_ptr<CorvoRequestDelegate>& delegate, const std::string& requestURL);
    ~CorvoRequest() override;

    // The GET URL: `url` + "?" (or "&" when it has a query) + escaped pairs; pictures and data
    // are left out.
    static std::string serializeURL(const std::string& url, const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod = "GET");
    static bool isBinaryValue(const ns::Id& value);

    // Starts the load; the request keeps itself alive until the load ends or is cancelled.
    void connect();
    // Stops the load and the progress timer; the delegate hears nothing more.
    void cancel();
    bool loading() const { return m_connection != nullptr; }

    // The multipart body, with the usual boundary unless a part holds it; `boundaryUsed` (when
    // given) receives the one written, for the Content-Type header.
    std::shared_ptr<ns::MutableData> generatePostBody(std::string* boundaryUsed = nullptr) const;
    std::shared_ptr<ns::Data> generateOtherPostBody() const;
    static void utfAppendBody(ns::MutableData& body, std::string_view text);
    // The reply's value; nil with `*error` set for the platform's error replies (a dictionary
    // with "error_msg"/"error_reason" and no "error_code" comes back with its error too).
    static ns::Id parseJsonResponse(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error);
    static std::shared_ptr<ns::Error> formError(long code, const std::shared_ptr<ns::Dictionary>& userInfo);
    void handleResponseData(const std::shared_ptr<ns::Data>& data);
    void failWithError(const std::shared_ptr<ns::Error>& error);
    void updateStatus();

    std::shared_ptr<CorvoRequestDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<CorvoRequestDelegate>& delegate) { m_delegate = delegate; }
    const std::string& url() const { return m_url; }
    const std::string& httpMethod() const { return m_http_method; }
    const std::shared_ptr<ns::MutableDictionary>& params() const { return m_params; }
    void stopStatusTimer();

    // The request as last sent (tests and diagnostics).
    const std::shared_ptr<net::MutableURLRequest>& lastURLRequest() const { return m_last_request; }

    // net::URLConnectionDelegate
    void didReceiveResponse(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<net::URLResponse>&) override;
    void didReceiveData(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Data>&) override;
    // Only stores the totals: the progress timer reports them.
    void didSendBodyData(const std::shared_ptr<net::URLConnection>&, int64_t bytesWritten, int64_t totalWritten, int64_t totalExpected) override;
    void didFinishLoading(const std::shared_ptr<net::URLConnection>&) override;
    void didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>&) override;

    struct Token { };
    explicit CorvoRequest(Token) { }

private:
    void finish();

    std::weak_ptr<CorvoRequestDelegate> m_delegate;
    std::string m_url;
    std::string m_http_method;
    std::shared_ptr<ns::MutableDictionary> m_params;
    std::shared_ptr<net::URLConnection> m_connection;
    std::shared_ptr<ns::MutableData> m_response_text;
    std::shared_ptr<net::MutableURLRequest> m_last_request;
    // The platform's connection reports no upload progress, so these stay 0 unless set.
    int32_t m_up_total_bytes_written = 0;
    int32_t m_up_total_bytes_expected_to_write = 0;
    int32_t m_up_last_total_bytes_written = 0;
    std::shared_ptr<ns::Timer> m_status_timer;
    std::shared_ptr<CorvoRequest> m_self_while_loading;
};

} // namespace corvo
