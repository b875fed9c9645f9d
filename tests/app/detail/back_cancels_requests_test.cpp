// Journey: leaving the order detail screen with its back button stops the HTTP requests made
// for that screen — the peer sees the connection close, the request ends cancelled and the
// screen hears nothing — while a request made for someone else completes.
#include "app/base/diru_view_controller.h"
#include "app/detail/order_info_view_controller.h"
#include "core/model/order_objects.h"
#include "tests/app/detail/detail_test_support.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/screen_test.h"
#include "tests/support/stalled_peer.h"

#include "http/http_request.h"
#include "platform/ui/testing/driver.h"


namespace detail_testing {
namespace {

using app::OrderInfoViewController;
using Server = diru::testing::LoopbackHTTPServer;

// The detail screen that also makes requests of its own.
class RequestingDetail final : public OrderInfoViewController, public http::HttpRequestDelegate {
public:
    static std::shared_ptr<RequestingDetail> make(std::shared_ptr<core::OrderBindObject> order)
    {
        std::shared_ptr<RequestingDetail> screen(new RequestingDetail(std::move(order)));
        screen->observe();
        return screen;
    }
    // Answers yes to every selector, so each callback the request offers would be recorded in
    // heard. The final check that heard holds only "started" therefore shows that no later
    // callback of any kind reached the screen.
    bool respondsToSelector(http::HttpSelector) const override { return true; }
    void requestStarted(http::HttpRequest&) override { heard.push_back("started"); }
    void requestDidReceiveResponseHeaders(http::HttpRequest&, const http::HeaderFields&) override { heard.push_back("headers"); }
    void requestFinished(http::HttpRequest&) override { heard.push_back("finished"); }
    void requestFailed(http::HttpRequest&) override { heard.push_back("failed"); }
    // Callback names in the order they arrived.
    std::vector<std::string> heard;

private:
    explicit RequestingDetail(std::shared_ptr<core::OrderBindObject> order)
        : OrderInfoViewController(std::move(order))
    {
    }
};

class Bystander final : public http::HttpRequestDelegate {
public:
    bool respondsToSelector(http::HttpSelector selector) const override { return selector == http::HttpSelector::RequestFinished || selector == http::HttpSelector::RequestFailed; }
    void requestFinished(http::HttpRequest&) override { outcome = "finished"; }
    void requestFailed(http::HttpRequest&) override { outcome = "failed"; }
    std::string outcome;
};

// The detail screen shown as the application shows it, pushed on a tab's stack.
class DetailBackCancelsRequestsTest : public diru::testing::ScreenTest {
protected:
    DetailBackCancelsRequestsTest()
        : ScreenTest(DETAIL_REFERENCES_DIR, DETAIL_RENDERED_DIR)
    {
        prepareDetailState();
        startService([] { return true; });
    }
};

TEST_F(DetailBackCancelsRequestsTest, BackStopsTheScreensRequestsAndLeavesOthersRunning)
{
    auto root = app::DIruViewController::create();
    showInTabBar(root);
    auto screen = RequestingDetail::make(core::OrderBindObject::create());
    push(screen);
    settle(0.5);

    // The stalled peer accepts the screen's request but never answers, so that request stays in
    // flight until something cancels it. Its count of closed connections is how the test sees the
    // cancel on the wire.
    diru::testing::StalledPeer stalled;
    auto gate = std::make_shared<diru::testing::Gate>();
    Server server([&](const Server::Request&) {
        Server::Reply reply;
        reply.body = "done";
        reply.gate = gate;
        return reply;
    });
    auto mine = http::HttpRequest::requestWithURL(ns::URL::URLWithString(stalled.url("/stall")));
    mine->timeOutSeconds = 0;
    mine->setDelegate(std::static_pointer_cast<http::HttpRequestDelegate>(screen));
    auto bystander = std::make_shared<Bystander>();
    auto theirs = http::HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/other")));
    theirs->timeOutSeconds = 0;
    theirs->setDelegate(bystander);
    mine->startAsynchronous();
    theirs->startAsynchronous();
    ASSERT_TRUE(stalled.waitForRequests(1));
    ASSERT_TRUE(server.waitForRequests(1));
    // Waiting for exactly "started" confirms that the screen is the delegate and has heard nothing
    // else before back is tapped.
    ASSERT_TRUE(runUntil([&] { return screen->heard == std::vector<std::string> { "started" }; }));

    ASSERT_TRUE(screen->leftBarButton());
    ASSERT_TRUE(ui::testing::tap(*screen->leftBarButton()));
    // One closed connection at the stalled peer shows that the request was stopped on the wire.
    // The request must then also report itself finished before the bystander is released.
    ASSERT_TRUE(stalled.waitForClosedConnections(1));
    ASSERT_TRUE(runUntil([&] { return mine->isFinished(); }));
    // Opened only after the screen's request has finished, so the bystander's completion cannot
    // overlap the cancellation.
    gate->open();
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return !bystander->outcome.empty(); }));
    // Gives any late callback to the screen time to arrive before heard is checked.
    settle(0.5);

    EXPECT_EQ(m_navigation->topViewController(), root);
    ASSERT_TRUE(mine->error());
    // The cancelled code tells the back-tap cancel apart from other request errors.
    EXPECT_EQ(mine->error()->code(), http::HttpErrorCancelled);
    EXPECT_EQ(screen->heard, std::vector<std::string> { "started" });
    EXPECT_EQ(bystander->outcome, "finished");
    EXPECT_EQ(theirs->responseString(), "done");
}

} // namespace
} // namespace detail_testing
