/*
 * Builds and sends the kit's own open-API calls. Link conversion and share statistics go out as
 * GET with the members linkParams makes, and the token exchange goes out as POST. All three pass
 * through send, which turns the transfer's answer into one result-block call. The shared instance
 * is made under a lock on first use and can be dropped; the next request after that makes a new
 * one.
 */
#include "share/internal_request.h"

#include "share/share_config.h"

#include <mutex>

namespace share {

namespace {

std::mutex s_internal_lock;
std::shared_ptr<VVSocialShareInternalRequest> s_internal;

// Both link calls send the same members: url only when one is given, client_id always (taken from
// the configured key when there is one), and the media_type named for the statistics type.
std::shared_ptr<ns::MutableDictionary> linkParams(int statisticsType, const Text& url)
{
    auto params = ns::MutableDictionary::create();
    if (url)
        params->setObject(ns::str(*url), "url");
    auto key = VVSocialShareConfig::currentConfig()->apiKey;
    params->setObject(key ? ns::Id(ns::str(*key)) : ns::Id(ns::str("")), "client_id");
    params->setObject(ns::str(VVSocialShareInternalRequest::statisticsMediaType(statisticsType)), "media_type");
    return params;
}

} // namespace

std::shared_ptr<VVSocialShareInternalRequest> VVSocialShareInternalRequest::shareInternalRequest()
{
    std::lock_guard lock(s_internal_lock);
    if (!s_internal)
        s_internal = std::make_shared<VVSocialShareInternalRequest>();
    return s_internal;
}

void VVSocialShareInternalRequest::destroyStatistics()
{
    std::lock_guard lock(s_internal_lock);
    // Holders of the dropped instance keep it alive through their own pointers; only later callers
    // of shareInternalRequest get a fresh one.
    s_internal.reset();
}

std::string VVSocialShareInternalRequest::statisticsMediaType(int statisticsType)
{
    // 1 and 2 match the statistics types the local media screen sends; 0 and any other value give
    // palaver.
    switch (statisticsType) {
    case 1: return "email";
    case 2: return "sms";
    default: return "palaver";
    }
}

void VVSocialShareInternalRequest::convertShareUrlWithStatisticsType(int statisticsType, const Text& url, ShareResultHandler handler)
{
    send(openApiURL(false, "/social/api/2.0/share/back/url"), "GET", linkParams(statisticsType, url), std::move(handler));
}

void VVSocialShareInternalRequest::statisticsShareUrlWithStatisticsType(int statisticsType, const Text& url, ShareResultHandler handler)
{
    send(openApiURL(false, "/social/api/2.0/share/statistics"), "GET", linkParams(statisticsType, url), std::move(handler));
}

void VVSocialShareInternalRequest::convertThirdPlatformTokenWithMediaType(const Text& mediaType, const Text& mediaToken, const Text& mediaUid,
    ShareResultHandler handler)
{
    auto params = ns::MutableDictionary::create();
    // The exchange always sends grant_type media_token and a client_id, even without a key; the
    // three media members go in only when given.
    params->setObject(ns::str("media_token"), "grant_type");
    auto key = VVSocialShareConfig::currentConfig()->apiKey;
    params->setObject(ns::str(key.value_or("")), "client_id");
    if (mediaType)
        params->setObject(ns::str(*mediaType), "media_type");
    if (mediaToken)
        params->setObject(ns::str(*mediaToken), "media_token");
    if (mediaUid)
        params->setObject(ns::str(*mediaUid), "media_uid");
    send(openApiURL(true, "/social/oauth/2.0/token"), "POST", params, std::move(handler));
}

void VVSocialShareInternalRequest::send(const std::string& url, const std::string& method, const std::shared_ptr<ns::Dictionary>& params, ShareResultHandler handler)
{
    // An error wins: the block gets state fail with the error and no answer; otherwise it gets
    // success with whatever answer came. The media type is never passed on from here.
    m_calls.start(url, method, params, [handler = std::move(handler)](const ns::Id& result, const std::shared_ptr<ns::Error>& error) {
        if (!handler)
            return;
        if (error)
            handler(VVSocialShareResultFail, std::nullopt, nullptr, error);
        else
            handler(VVSocialShareResultSuccess, std::nullopt, result, nullptr);
    });
}

} // namespace share
