// The HEAD request a queue showing accurate progress sends before a download keeps to the same
// origin rules as every request: redirected to another host of ours, it takes none of the first
// host's cookies, the caller's Authorization or the caller's password there, and stays a HEAD.
#include "http/http_network_queue.h"
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace http;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds given both to each request's time-out and to the wait for the queue to finish, so one
// stalled run ends its iteration instead of hanging the test.
constexpr double Patience = 30;
constexpr const char* HostA = "a.head.test";
constexpr const char* HostB = "b.head.test";

// Builds the exact Authorization value the servers compare against: "Basic " followed by the
// base64 of "user:password".
std::string basic(const std::string& user, const std::string& password)
{
    return "Basic " + HttpRequest::base64forData(*ns::Data::withString(user + ":" + password));
}

// Hears the queue's requests end and answers challenges with the credentials of the host asking.
class QueueOwner : public HttpNetworkQueueDelegate {
public:
    // While false, respondsToSelector leaves out AuthenticationNeeded, so a challenge in an open
    // run is never offered to this delegate.
    bool answers = false;
    bool respondsToSelector(HttpSelector selector) const override
    {
        return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed || (answers && selector == HttpSelector::AuthenticationNeeded);
    }
    void requestFinished(HttpRequest&) override { events.push_back("finished"); }
    // Records the error's code, or 0 when the request failed without an error object, so an
    // unexpected failure shows up in `events` with its code.
    void requestFailed(HttpRequest& request) override { events.push_back("failed " + std::to_string(request.error() ? request.error()->code() : 0)); }
    void queueFinished(HttpNetworkQueue&) override { done = true; }
    // Chooses credentials by the host of the request's current URL, so a challenge that comes
    // after the redirect is answered with B's credentials and never with A's.
    void authenticationNeededForRequest(HttpRequest& request) override
    {
        bool atB = request.url()->host() == HostB;
        request.username = atB ? "bob" : "alice";
        request.password = atB ? "b-secret" : "a-secret";
        request.retryUsingSuppliedCredentials();
    }
    // Events in the order they arrived; a good run holds exactly one "finished".
    std::vector<std::string> events;
    bool done = false;
};

class QueueHeadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any request is made; clearSession drops cookies and credentials that an
        // earlier test may have left in the session.
        ns::RunLoop::setMainThread();
        HttpRequest::clearSession();
    }
    void TearDown() override
    {
        // Mappings are process-wide, so they are removed after each test.
        net::HostMap::shared().clearEntries();
        HttpRequest::clearSession();
    }
    // Maps `host` at `port` to loopback at the same port, then returns the URL for `path`, so the
    // URL's port is also the server's real port.
    static std::string mapped(const std::string& host, int port, const std::string& path)
    {
        net::HostMap::shared().setEntry({ host, port, "127.0.0.1", port });
        return "http://" + host + ":" + std::to_string(port) + path;
    }
    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(QueueHeadTest, AHeadRequestRedirectedToAnotherOriginTakesNothingOfTheFirstAndStaysAHead)
{
    // Captured by reference and read when each request arrives, so every iteration can switch B
    // between open and challenging without restarting it.
    bool bChallenges = false;
    Server b([&](const Server::Request& request) {
        // While B is challenging, any request lacking B's exact credentials gets a 401, whether it
        // is the HEAD or the GET.
        if (bChallenges && request.header("Authorization") != basic("bob", "b-secret"))
            return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Basic realm=\"B\"" } }, .body = "" };
        return Server::Reply { .body = "b ok" };
    });
    std::string atB = mapped(HostB, b.port(), "/target");
    int status = 0;
    // A reads `status` when each request arrives and always redirects to B, so the loop below only
    // needs to change which redirect code it sends.
    Server a([&](const Server::Request&) { return Server::Reply { .status = status, .headers = { { "Location", atB } }, .body = "" }; });
    std::string atA = mapped(HostA, a.port(), "/start");
    auto& cookies = net::HTTPCookieStorage::sharedHTTPCookieStorage();
    // A distinct cookie for each host means a Cookie field shows which host's cookies were sent.
    cookies.setCookiesFromResponse({ "a=1; Path=/" }, *ns::URL::URLWithString(atA));
    cookies.setCookiesFromResponse({ "b=4; Path=/" }, *ns::URL::URLWithString(atB));

    // Four redirect codes, each run once with B open and once with B challenging: eight runs in
    // all.
    for (int redirect : { 301, 302, 303, 307 }) {
        for (bool challenging : { false, true }) {
            SCOPED_TRACE(std::to_string(redirect) + (challenging ? ", B asks for a password" : ", B is open"));
            status = redirect;
            bChallenges = challenging;
            // Clears B's credentials learned in a challenging run, so the next run begins
            // unanswered and the GET counts below apply to it.
            HttpRequest::clearSession();
            // The servers record requests across every run; these indices mark where this run's
            // requests begin.
            size_t seenByA = a.requests().size();
            size_t seenByB = b.requests().size();
            auto queue = HttpNetworkQueue::queue();
            auto owner = std::make_shared<QueueOwner>();
            owner->answers = challenging;
            queue->setDelegate(owner);
            queue->requestDidFinishSelector = HttpSelector::RequestFinished;
            queue->requestDidFailSelector = HttpSelector::RequestFailed;
            queue->queueDidFinishSelector = HttpQueueSelector::QueueFinished;
            // With accurate progress on, the queue sends a HEAD for the request before downloading
            // it; that HEAD is what this test follows.
            queue->showAccurateProgress = true;
            auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(atA));
            request->timeOutSeconds = Patience;
            // Both the caller's own Authorization field and a stored username and password are
            // set; neither may reach B.
            request->addRequestHeader("Authorization", basic("alice", "a-secret"));
            request->username = "alice";
            request->password = "a-secret";
            queue->addOperation(request);
            queue->go();
            // Waits up to Patience for queueFinished to set `done`.
            bool ended = diru::testing::runUntilPeerAnswers([&] { return owner->done; }, Patience);
            EXPECT_TRUE(ended);
            if (!ended) {
                // Cancels a queue that did not finish, so it does not keep running into the next
                // iteration.
                queue->cancelAllOperations();
                continue;
            }
            EXPECT_EQ(owner->events, std::vector<std::string> { "finished" });
            EXPECT_EQ(request->responseString(), "b ok");

            // At A the HEAD goes as the request would: with A's cookie and the caller's field.
            auto byA = a.requests();
            // The first request A saw in this run is expected to be the HEAD, sent with everything
            // the request itself would send to A.
            ASSERT_GT(byA.size(), seenByA);
            EXPECT_EQ(byA[seenByA].method, "HEAD");
            EXPECT_EQ(byA[seenByA].header("Cookie"), "a=1");
            EXPECT_EQ(byA[seenByA].header("Authorization"), basic("alice", "a-secret"));

            // At B: B's cookie only, nothing of alice's, and no body fetched by the HEAD.
            int heads = 0, gets = 0;
            auto byB = b.requests();
            for (size_t i = seenByB; i < byB.size(); ++i) {
                SCOPED_TRACE(byB[i].method);
                (byB[i].method == "HEAD" ? heads : gets) += 1;
                EXPECT_EQ(byB[i].header("Cookie"), "b=4");
                auto authorization = byB[i].header("Authorization");
                // In a challenging run B may first get a request with no Authorization, refused
                // with a 401, and then the same request with B's credentials; in an open run B
                // must never get an Authorization field.
                if (challenging && authorization)
                    EXPECT_EQ(*authorization, basic("bob", "b-secret"));
                else
                    EXPECT_FALSE(authorization) << *authorization;
            }
            // At least one HEAD reached B, so the HEAD followed each redirect, 303 included, and
            // stayed a HEAD.
            EXPECT_GE(heads, 1);
            // The request's own GET, asked once more when B's password was not known before.
            EXPECT_GE(gets, 1);
            // An open run reaches B with one GET; a challenging run with two at most, for example
            // one refused with a 401 and then one sent again with B's credentials.
            EXPECT_LE(gets, challenging ? 2 : 1);
        }
    }
}

} // namespace
