// VVSocialShareSSOManager: signs the user in through the partner's own application (Pipit, or
// KK through the Corvo kit's session), exchanges the partner's token for one of the share service and stores it.
//
// Rules: doSSOWithShareType answers YES only when the hand-off to the partner went out; then
// the handler is called exactly once for that sign-on (a replayed answer URL reports nothing).
// When it answers NO nothing is kept and the caller falls back to the web page.
#pragma once

#include "share/share_objects.h"

#include "connectors/pipit/pipit_sdk.h"
#include "partner-kit/oauth/corvo_delegates.h"

#include <memory>
#include <mutex>

namespace ns {
class URL;
}

namespace corvo {
class CorvoOAuth;
}

namespace share {

class VVSocialShareSSOManager final : public pipit::PipitSDKDelegate,
                                      public corvo::CorvoSessionDelegate,
                                      public std::enable_shared_from_this<VVSocialShareSSOManager> {
public:
    static std::shared_ptr<VVSocialShareSSOManager> shareSSOManager();
    static void destroyManager();
    // The redirect URI of a Pipit sign-on: http on the open-API host.
    static std::string pipitRedirectURI();

    // The KK permissions a sign-on asks for, in order.
    static std::shared_ptr<ns::Array> kkPermissions();

    ~VVSocialShareSSOManager() override;
    bool isInstalledKKClient() const;
    // The Corvo session, made on first need once a KK application id is configured; nil before.
    std::shared_ptr<corvo::CorvoOAuth> getKKSSOObj();
    bool handleOpenURL(const std::shared_ptr<ns::URL>& url);
    bool doSSOWithShareType(const Text& shareType, ShareResultHandler handler);

    void didReceivePipitRequest(const std::shared_ptr<pipit::PPBaseRequest>&) override { }
    void didReceivePipitResponse(const std::shared_ptr<pipit::PPBaseResponse>& response) override;

    void corvoDidLogin() override;
    void corvoDidNotLogin(bool cancelled) override;
    void corvoDidNotNetWork() override;

private:
    void exchangeToken(const std::string& shareType, const Text& token, const Text& uid);
    ShareResultHandler takeCallback() { return std::exchange(m_callback, nullptr); }

    ShareResultHandler m_callback;
    std::mutex m_session_lock;
};

} // namespace share
