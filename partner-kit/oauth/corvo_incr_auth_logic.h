// CorvoIncrAuthLogic: the login delegate of a sign-on that widens or renews the permissions of an
// existing session. It turns the sign-on's three outcomes into the session's update outcomes on
// its CorvoOAuth, which passes them on to the session delegate. Main thread only.
#pragma once

#include "partner-kit/oauth/corvo_delegates.h"

#include "platform/foundation/string.h"

#include <memory>

namespace corvo {

class CorvoOAuth;

// Why an update failed, as corvoFailedUpdate gets it.
enum CorvoUpdateFailure : int {
    CorvoUpdateSignOnFailed = 1,
    CorvoUpdateCancelled = 2,
    CorvoUpdateNoNetwork = 3,
};

// The report action of a successful widening of the permissions.
inline constexpr const char* CorvoIncrAuthReportAction = "10788";

class CorvoIncrAuthLogic final : public CorvoLoginDelegate {
public:
    // The session object is not owned: it keeps this logic for as long as the sign-on runs.
    static std::shared_ptr<CorvoIncrAuthLogic> initWithCorvoOAuth(const std::weak_ptr<CorvoOAuth>& oauth);

    // Reports the action when one is set, then tells the session object it was updated.
    void corvoDidLogin() override;
    void corvoDidNotLogin(bool cancelled) override;
    void corvoDidNotNetWork() override;

    bool implementsSetReportAction() const override { return true; }
    void setReportAction(const std::shared_ptr<ns::String>& action) override { m_report_action = action; }
    const std::shared_ptr<ns::String>& reportAction() const { return m_report_action; }

    std::shared_ptr<CorvoOAuth> corvoOAuth() const { return m_corvo_oauth.lock(); }
    void setCorvoOAuth(const std::weak_ptr<CorvoOAuth>& oauth) { m_corvo_oauth = oauth; }

private:
    void failed(int reason);

    std::weak_ptr<CorvoOAuth> m_corvo_oauth;
    std::shared_ptr<ns::String> m_report_action;
};

} // namespace corvo
