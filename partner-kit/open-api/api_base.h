// APIBase: one open-API call. It adds the kit's common parameters, numbers the call from the
// process-wide sequence (shared with the web sign-on's serials) and hands the reply, as an
// APIResponse, to its target's callback.
#pragma once

#include "partner-kit/open-api/api_response.h"
#include "partner-kit/open-api/corvo_request.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace corvo {

class APIBase;

class APIBaseDelegate {
public:
    virtual ~APIBaseDelegate() = default;
    virtual void apiBaseDidSendBodyData(APIBase&, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected) = 0;
};

// A target that decides whether the reply to a call refused for want of a permission (server
// code 100030) is still delivered; the session object is one.
class APIBasePermissionTarget {
public:
    virtual ~APIBasePermissionTarget() = default;
    virtual bool needPerformIncrAuth(const std::shared_ptr<ns::Array>& permissions) = 0;
};

class APIBase final : public CorvoRequestDelegate, public std::enable_shared_from_this<APIBase> {
public:
    using Callback = std::function<void(const std::shared_ptr<APIResponse>&)>;

    // The next number of the process-wide sequence; the first is 1.
    static int getApiBaseSeq();

    static std::shared_ptr<APIBase> create(std::string httpMethod = "GET");
    ~APIBase() override;

    // The callback runs only while `target` lives: the target is not owned.
    void setTarget(std::weak_ptr<const void> target, Callback callback);
    void setDelegate(const std::shared_ptr<APIBaseDelegate>& delegate) { m_delegate = delegate; }
    // Not owned; asked before a reply with "ret" 100030 is delivered.
    void setPermissionTarget(std::weak_ptr<APIBasePermissionTarget> target) { m_permission_target = std::move(target); }
    void setSeq(int seq) { m_seq = seq; }
    int seq() const { return m_seq; }
    const ns::Id& userData() const { return m_user_data; }
    const std::shared_ptr<CorvoRequest>& request() const { return m_request; }

    // Sends `params` with the SDK facts, "format" "json" and, when given, "oauth_consumer_key",
    // "access_token" and "openid". A "userData" parameter is kept for the response, not sent.
    void openUrl(const std::string& url, const std::shared_ptr<ns::String>& token, const std::shared_ptr<ns::String>& openid,
        const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::Dictionary>& params);
    // The same call signed by a session key and account number ("skey", "uin"), which the
    // request also sends as its cookie, instead of a token and open id.
    void openUrlBySkey(const std::string& url, const std::shared_ptr<ns::String>& skey, const std::shared_ptr<ns::String>& uin,
        const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::Dictionary>& params);

    // The permission named by a call's URL: its last path segment; nil when there is none.
    static std::shared_ptr<ns::String> parsePermissionFromURL(const std::string& url);

    // CorvoRequestDelegate
    bool implementsDidLoad() const override { return true; }
    bool implementsDidFailWithError() const override { return true; }
    void requestDidFailWithError(CorvoRequest&, const std::shared_ptr<ns::Error>&) override;
    void requestDidLoad(CorvoRequest&, const ns::Id& result, const std::shared_ptr<ns::Data>&) override;
    void requestDidSendBodyData(CorvoRequest&, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected) override;

    struct Token { };
    APIBase(Token, std::string httpMethod) : m_http_method(std::move(httpMethod)) { }

private:
    void deliver(const std::shared_ptr<APIResponse>& response);
    // Sends `given` with the common parameters and the two credentials under their names.
    void send(const std::string& url, const std::shared_ptr<ns::String>& appid, std::pair<const char*, std::shared_ptr<ns::String>> first,
        std::pair<const char*, std::shared_ptr<ns::String>> second, const std::shared_ptr<ns::Dictionary>& given);

    std::shared_ptr<CorvoRequest> m_request;
    std::string m_http_method;
    std::weak_ptr<const void> m_target;
    Callback m_callback;
    int m_seq = 0;
    std::weak_ptr<APIBaseDelegate> m_delegate;
    std::weak_ptr<APIBasePermissionTarget> m_permission_target;
    ns::Id m_user_data;
};

} // namespace corvo
