/*
 * Runs the publishing and profile calls through the shared base. Each call stores the caller's
 * block and media type, stops when the network check fails, then builds its parameters and sends.
 * A single share with no valid stored token first signs in, then publishes with the token the
 * sign-on stored. A batch needs a valid token for every platform and signs nobody in. Each class
 * keeps one shared instance, made under its own lock.
 */
#include "share/share_calls.h"

#include "share/authorize_view_controller.h"
#include "share/share_utility.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"

#include <mutex>

namespace share {

namespace {

std::mutex s_user_info_lock;
std::shared_ptr<VVSocialShareGetUserInfo> s_user_info;
std::mutex s_publish_lock;
std::shared_ptr<VVSocialSharePublish> s_publish;

// Comma-joins with no leading comma: {"a","b"} gives "a,b", and a single entry comes back alone.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ",") + part;
    return out;
}

} // namespace

std::shared_ptr<VVSocialShareGetUserInfo> VVSocialShareGetUserInfo::shareUserInfoRequest()
{
    std::lock_guard lock(s_user_info_lock);
    if (!s_user_info)
        s_user_info = std::make_shared<VVSocialShareGetUserInfo>();
    return s_user_info;
}

void VVSocialShareGetUserInfo::destroyUserInfoRequest()
{
    std::lock_guard lock(s_user_info_lock);
    s_user_info.reset();
}

void VVSocialShareGetUserInfo::getUserInfoWithMediaType(const Text& type, ShareResultHandler handler)
{
    setCallback(std::move(handler));
    mediaType = type;
    // A failed network check ends the call before any request is made; the block and media type
    // are already stored by then.
    if (!checkNetwork())
        return;
    auto params = ns::MutableDictionary::create();
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(type);
    // Without a stored token the profile is still requested, just without access_token.
    if (info && info->access_token)
        params->setObject(ns::str(*info->access_token), "access_token");
    send(openApiURL(true, "/social/api/2.0/user/info"), "GET", params, callback(), mediaType);
}

std::shared_ptr<VVSocialSharePublish> VVSocialSharePublish::sharePublish()
{
    std::lock_guard lock(s_publish_lock);
    if (!s_publish)
        s_publish = std::make_shared<VVSocialSharePublish>();
    return s_publish;
}

void VVSocialSharePublish::destroyPublish()
{
    std::lock_guard lock(s_publish_lock);
    s_publish.reset();
}

std::pair<std::string, std::shared_ptr<ns::MutableDictionary>> VVSocialSharePublish::shareRequest(const std::shared_ptr<VVSocialShareContent>& content,
    bool batch)
{
    std::string path = batch ? "/social/api/2.0/share_batch" : "/social/api/2.0/share";
    auto params = ns::MutableDictionary::create();
    params->setObject(ns::str(content->url), "url");
    params->setObject(ns::str(content->description), "content");
    // Only the last image entry is sent. An address goes as pic_url; picture data goes only when
    // there is no address, and it switches to the upload path, so a batch becomes
    // /social/api/2.0/share_batch/upload.
    if (auto entry = ns::as<ns::Dictionary>(content->imageObjects->lastObject())) {
        if (auto address = entry->objectForKeyAs<ns::String>("image_url")) {
            params->setObject(address, "pic_url");
        } else if (auto picture = entry->objectForKey("image_source")) {
            path += "/upload";
            params->setObject(picture, "pic");
        }
    }
    return { openApiURL(true, path), params };
}

void VVSocialSharePublish::singlePlatformShareWithMediaType(const Text& type, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler)
{
    setCallback(std::move(handler));
    mediaType = type;
    if (!checkNetwork() || !content)
        return;
    auto [url, params] = shareRequest(content, false);
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(type);
    if (info && info->isTokenInfoValid()) {
        params->setObject(ns::str(*info->access_token), "access_token");
        send(url, "POST", params, callback(), mediaType);
        return;
    }
    // Sign in first, then publish with the token that sign-on stored.
    std::weak_ptr<VVSocialSharePublish> weak = shared_from_this();
    ShareResultHandler caller = callback();
    ShareResultHandler afterSignOn = [weak, caller, url = url, params = params, type](int state, const Text&, const ns::Id&, const std::shared_ptr<ns::Error>& error) {
        // A failed sign-on goes through reportFailure; any other state that is not success is
        // handed to the caller unchanged.
        if (state == VVSocialShareResultFail) {
            reportFailure(caller, type, error);
            return;
        }
        if (state != VVSocialShareResultSuccess) {
            if (caller)
                caller(state, type, nullptr, error);
            return;
        }
        auto stored = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(type);
        if (!stored || !stored->access_token) {
            reportFailure(caller, type, VVSocialShareError::errorWithErrorCode(1002, VVSocialShareErrorTypeLocal));
            return;
        }
        // The parameter dictionary made before sign-on gets the new token, so the url and content
        // are those from when the share began.
        params->setObject(ns::str(*stored->access_token), "access_token");
        if (auto self = weak.lock())
            self->send(url, "POST", params, caller, type);
    };
    // Without a partner application to take the sign-on, the web sign-in page does.
    if (!VVSocialShareSSOManager::shareSSOManager()->doSSOWithShareType(type, afterSignOn))
        VVSocialShareAuthorizeModalViewController::initWithRequestMediaType(*type, afterSignOn)->show(true);
}

void VVSocialSharePublish::multiplePlatformShareWithMediaTypes(const std::vector<std::string>& mediaTypes, const std::shared_ptr<VVSocialShareContent>& content,
    ShareResultHandler handler)
{
    setCallback(std::move(handler));
    mediaType = joined(mediaTypes);
    if (!checkNetwork() || !content)
        return;
    auto [url, params] = shareRequest(content, true);
    std::vector<std::string> tokens;
    auto store = VVSocialShareUserVector::defaultUserVector();
    for (const auto& type : mediaTypes) {
        auto info = store->getUserInfoWithMediaType(type);
        // The first platform without a valid token ends the whole batch with 1002 for that type;
        // nothing is sent and later platforms are not checked.
        if (!info || !info->isTokenInfoValid()) {
            reportFailure(callback(), type, VVSocialShareError::errorWithErrorCode(1002, VVSocialShareErrorTypeLocal));
            return;
        }
        tokens.push_back(*info->access_token);
    }
    // Tokens follow the order of mediaTypes, so types {x, y} with tokens tx and ty send "tx,ty".
    // With no types at all, the batch goes out without access_tokens.
    if (auto all = joined(tokens); !all.empty())
        params->setObject(ns::str(all), "access_tokens");
    send(url, "POST", params, callback(), mediaType);
}

} // namespace share
