// The sign-on's delegate protocols. A login delegate hears how one sign-on ended; the session
// delegate hears every result of a CorvoOAuth. Optional methods whose absence changes what the
// kit does are answered by an implements...() query.
#pragma once

#include "partner-kit/open-api/api_response.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>

namespace ui {
class ViewController;
}

namespace corvo {

class CorvoOAuth;

class CorvoLoginDelegate {
public:
    virtual ~CorvoLoginDelegate() = default;
    virtual void corvoDidLogin() = 0;
    virtual void corvoDidNotLogin(bool cancelled) = 0;
    virtual void corvoDidNotNetWork() = 0;

    // The permissions to ask for instead of the given ones; nil keeps them.
    virtual bool implementsGetAuthorizedPermissions() const { return false; }
    virtual std::shared_ptr<ns::Array> getAuthorizedPermissions(const std::shared_ptr<ns::Array>&, const std::shared_ptr<ns::Dictionary>&)
    {
        return nullptr;
    }
    // A delegate that reports its own action is told when the sign-on falls back to the web.
    virtual bool implementsSetReportAction() const { return false; }
    virtual void setReportAction(const std::shared_ptr<ns::String>&) { }
};

class CorvoSessionDelegate : public CorvoLoginDelegate {
public:
    virtual bool implementsCorvoDidLogout() const { return false; }
    virtual void corvoDidLogout() { }
    virtual bool implementsCorvoNeedPerformIncrAuth() const { return false; }
    virtual bool corvoNeedPerformIncrAuth(CorvoOAuth* /*oauth*/, const std::shared_ptr<ns::Array>& /*permissions*/) { return true; }
    virtual bool implementsCorvoNeedPerformReAuth() const { return false; }
    virtual bool corvoNeedPerformReAuth(CorvoOAuth* /*oauth*/) { return true; }
    virtual bool implementsCorvoDidUpdate() const { return false; }
    virtual void corvoDidUpdate(CorvoOAuth* /*oauth*/) { }
    virtual bool implementsCorvoFailedUpdate() const { return false; }
    virtual void corvoFailedUpdate(int /*reason*/) { }
    virtual bool implementsSendStoryResponse() const { return false; }
    virtual void sendStoryResponse(const std::shared_ptr<APIResponse>&) { }

    // The open-API calls' results. Each is optional: the default lets the response go.
    virtual void getUserInfoResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void getListAlbumResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void getListPhotoResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void addShareResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void uploadPicResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void addAlbumResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void addOneBlogResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void checkPageFansResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void addTopicResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void setUserHeadpicResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void getVipInfoResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void getVipRichInfoResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void matchNickTipsResponse(const std::shared_ptr<APIResponse>&) { }
    virtual void getIntimateFriendsResponse(const std::shared_ptr<APIResponse>&) { }
    // Upload progress of a call that sends a picture, with the call's user data.
    virtual void corvoOAuthDidSendBodyData(CorvoOAuth*, int32_t /*bytesWritten*/, int32_t /*totalWritten*/, int32_t /*totalExpected*/,
        const ns::Id& /*userData*/)
    {
    }
    // The avatar screen is about to close.
    virtual void corvoOAuthDoCloseViewController(CorvoOAuth*, const std::shared_ptr<ui::ViewController>&) { }
};

} // namespace corvo
