/*
 * Handles the outcome of an incremental sign-on for a CorvoOAuth, acting as its login delegate.
 * Success can send a report and then passes an update to the session; each kind of failure is
 * turned into one update-failure reason. It holds the session only weakly, and every callback
 * first checks that the session still exists.
 */
#include "partner-kit/oauth/corvo_incr_auth_logic.h"

#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/policy/cr_data_report.h"

namespace corvo {

std::shared_ptr<CorvoIncrAuthLogic> CorvoIncrAuthLogic::initWithCorvoOAuth(const std::weak_ptr<CorvoOAuth>& oauth)
{
    auto logic = std::make_shared<CorvoIncrAuthLogic>();
    // A weak reference, so this logic does not keep the session alive.
    logic->m_corvo_oauth = oauth;
    return logic;
}

void CorvoIncrAuthLogic::corvoDidLogin()
{
    // A session object gone in the meantime has nobody left to tell.
    auto oauth = m_corvo_oauth.lock();
    if (!oauth)
        return;
    // A report goes out only when a report action has been set.
    if (m_report_action)
        CRDataReport::reportData(false, m_report_action, oauth->appId(), nullptr);
    // The session is passed to its own update handler as the updated object.
    oauth->corvoDidUpdate(oauth.get());
}

// A cancelled sign-on reports CorvoUpdateCancelled; any other failure to log in reports
// CorvoUpdateSignOnFailed.
void CorvoIncrAuthLogic::corvoDidNotLogin(bool cancelled) { failed(cancelled ? CorvoUpdateCancelled : CorvoUpdateSignOnFailed); }

void CorvoIncrAuthLogic::corvoDidNotNetWork() { failed(CorvoUpdateNoNetwork); }

void CorvoIncrAuthLogic::failed(int reason)
{
    // A session gone in the meantime gets no failure report.
    if (auto oauth = m_corvo_oauth.lock())
        oauth->corvoFailedUpdate(reason);
}

} // namespace corvo
