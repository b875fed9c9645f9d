/*
 * Builds and sends one open-API call and turns the CorvoRequest callbacks into an APIResponse for
 * the caller. send merges the caller's parameters with the SDK info, the JSON format, the app id
 * and two credentials, then replaces any request still in flight with a new one whose delegate is
 * this object. requestDidLoad and requestDidFailWithError fill in seq and userData and pass the
 * response to deliver, which calls back only while the target lives. A reply whose "ret" is 100030
 * is dropped when the permission target answers no for the permission named by the URL's last
 * segment.
 */
#include "partner-kit/open-api/api_base.h"

#include "partner-kit/open-api/tc_api_tool.h"

#include "platform/foundation/number.h"
#include "platform/foundation/whole_number.h"

#include <atomic>

namespace corvo {

int APIBase::getApiBaseSeq()
{
    // The atomic increment means concurrent callers never receive the same number.
    static std::atomic<int> counter { 0 };
    return ++counter;
}

std::shared_ptr<APIBase> APIBase::create(std::string httpMethod) { return std::make_shared<APIBase>(Token {}, std::move(httpMethod)); }

// The request is shared and may outlive this object, so its progress timer is stopped and its
// delegate cleared here.
APIBase::~APIBase()
{
    if (m_request) {
        m_request->stopStatusTimer();
        m_request->setDelegate(nullptr);
    }
}

void APIBase::setTarget(std::weak_ptr<const void> target, Callback callback)
{
    m_target = std::move(target);
    m_callback = std::move(callback);
}

void APIBase::openUrl(const std::string& url, const std::shared_ptr<ns::String>& token, const std::shared_ptr<ns::String>& openid,
    const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::Dictionary>& params)
{
    send(url, appid, { "access_token", token }, { "openid", openid }, params);
}

void APIBase::openUrlBySkey(const std::string& url, const std::shared_ptr<ns::String>& skey, const std::shared_ptr<ns::String>& uin,
    const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::Dictionary>& params)
{
    send(url, appid, { "skey", skey }, { "uin", uin }, params);
}

void APIBase::send(const std::string& url, const std::shared_ptr<ns::String>& appid, std::pair<const char*, std::shared_ptr<ns::String>> first,
    std::pair<const char*, std::shared_ptr<ns::String>> second, const std::shared_ptr<ns::Dictionary>& given)
{
    // A null dictionary starts empty; otherwise a mutable copy is edited, leaving the caller's
    // dictionary as it was.
    auto params = given ? ns::as<ns::MutableDictionary>(given->mutableCopy()) : ns::MutableDictionary::create();
    // userData is taken out before sending and copied into every response for this call.
    if (auto userData = params->objectForKey("userData")) {
        m_user_data = userData;
        params->removeObjectForKey("userData");
    }
    // These entries are set after the caller's, so SDK info, "format", "oauth_consumer_key" and
    // the credentials overwrite any caller value under the same key.
    params->addEntriesFromDictionary(*TcApiTool::SDKInfo());
    params->setObject(ns::str("json"), "format");
    if (appid)
        params->setObject(appid, "oauth_consumer_key");
    // A null credential is left out rather than sent empty: openUrl with a token but no openid
    // sends "access_token" only.
    for (const auto& [name, value] : { first, second })
        if (value)
            params->setObject(value, name);

    // Cancelling also clears the old request's delegate, so only the newest call on this object
    // reports back.
    if (m_request) {
        m_request->cancel();
        m_request = nullptr;
    }
    m_request = CorvoRequest::getRequestWithParams(params, m_http_method, shared_from_this(), url);
    m_request->connect();
}

void APIBase::deliver(const std::shared_ptr<APIResponse>& response)
{
    // Nothing is delivered once the target is gone or when no callback was set.
    if (!m_callback || m_target.expired())
        return;
    // The target and this object are both held for the length of the callback, which may drop the
    // last outside reference to either.
    auto keepTarget = m_target.lock();
    auto keepSelf = shared_from_this();
    m_callback(response);
}

void APIBase::requestDidFailWithError(CorvoRequest&, const std::shared_ptr<ns::Error>& error)
{
    auto response = APIResponse::create();
    // Transport and server errors both become retCode 1; a null error gives an empty message.
    response->retCode = 1;
    response->errorMsg = ns::str(error ? error->localizedDescription() : std::string());
    response->seq = m_seq;
    response->userData = m_user_data;
    deliver(response);
}

void APIBase::requestDidLoad(CorvoRequest&, const ns::Id& result, const std::shared_ptr<ns::Data>& data)
{
    auto response = APIResponse::create();
    response->seq = m_seq;
    if (data) {
        // UTF-8 is tried first and GB18030 only when the bytes are not valid UTF-8, the same order
        // the request uses.
        response->message = ns::String::withData(*data, ns::StringEncoding::UTF8);
        if (!response->message)
            response->message = ns::String::withData(*data, ns::StringEncoding::GB18030);
    }
    response->userData = m_user_data;
    auto dict = ns::as<ns::Dictionary>(result);
    // A result that is not a dictionary, such as an array or raw data, or an empty dictionary,
    // becomes a failure with a fixed message.
    if (dict && dict->count() > 0) {
        response->retCode = 0;
        response->jsonResponse = dict;
    } else {
        response->retCode = 1;
        response->errorMsg = ns::str("服务器返回内容不正确");
    }
    // The check needs a live permission target, a dictionary reply and a request. The response is
    // withheld only when "ret" is 100030, a permission can be parsed and the target returns false.
    if (auto gate = m_permission_target.lock(); gate && dict && m_request) {
        auto permission = parsePermissionFromURL(m_request->url());
        if (ns::wholeNumber<long long>(dict->objectForKey("ret")) == 100030 && permission
            && !gate->needPerformIncrAuth(ns::Array::create({ permission })))
            return;
    }
    deliver(response);
}

void APIBase::requestDidSendBodyData(CorvoRequest&, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected)
{
    if (auto delegate = m_delegate.lock())
        delegate->apiBaseDidSendBodyData(*this, bytesWritten, totalWritten, totalExpected);
}

std::shared_ptr<ns::String> APIBase::parsePermissionFromURL(const std::string& url)
{
    // "/" and white space off both ends, repeatedly, as they may alternate.
    std::string text = url;
    for (;;) {
        std::string before = text;
        text = ns::str(text)->stringByTrimmingWhitespace()->utf8();
        while (!text.empty() && text.front() == '/')
            text.erase(0, 1);
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        if (text == before)
            break;
    }
    if (text.empty())
        return nullptr;
    // For example, " /user/get_info/ " is trimmed to "user/get_info" and yields "get_info";
    // "get_info", which has no slash left, yields nil.
    auto slash = text.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    return ns::str(text.substr(slash + 1));
}

} // namespace corvo
