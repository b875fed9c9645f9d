// Journey: a toolkit controller's back button stops the HTTP requests made for it, and only those.
#include "toolkit/controllers/base_view_controller.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/stalled_peer.h"

#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using Server = diru::testing::LoopbackHTTPServer;

// A controller of the toolkit's kind that makes requests for itself.
class RequestingScreen final : public toolkit::BaseViewController, public http::HttpRequestDelegate {
public:
    // Answers yes to every selector so each callback is delivered; heard keeps their order.
    bool respondsToSelector(http::HttpSelector) const override { return true; }
    void requestStarted(http::HttpRequest&) override { heard.push_back("started"); }
    void requestFinished(http::HttpRequest&) override { heard.push_back("finished"); }
    void requestFailed(http::HttpRequest&) override { heard.push_back("failed"); }
    std::vector<std::string> heard;
};

// A delegate tied to no controller; its request must finish normally.
class Bystander final : public http::HttpRequestDelegate {
public:
    bool respondsToSelector(http::HttpSelector) const override { return true; }
    void requestFinished(http::HttpRequest&) override { outcome = "finished"; }
    void requestFailed(http::HttpRequest&) override { outcome = "failed"; }
    std::string outcome;
};

TEST(BackCancelsRequestsTest, AToolkitControllersBackButtonStopsItsRequestsOnly)
{
    ui::testing::Session session;
    auto window = ui::Window::create();
    window->makeKeyAndVisible();
    auto root = toolkit::BaseViewController::create();
    auto screen = std::make_shared<RequestingScreen>();
    auto navigation = ui::NavigationController::create();
    navigation->setViewControllers({ root }, false);
    window->addSubview(navigation->view());
    navigation->pushViewController(screen, false);
    // Lets the push settle before the requests start.
    ui::testing::advanceClock(0.1);

    // The screen's request goes to a peer that never answers, so it is still open when back is
    // tapped; the bystander's reply waits on the gate.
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
    // The screen is this request's delegate; the bystander's request has no controller as its
    // delegate.
    mine->setDelegate(std::static_pointer_cast<http::HttpRequestDelegate>(screen));
    auto bystander = std::make_shared<Bystander>();
    auto theirs = http::HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/other")));
    theirs->timeOutSeconds = 0;
    theirs->setDelegate(bystander);
    mine->startAsynchronous();
    theirs->startAsynchronous();
    ASSERT_TRUE(stalled.waitForRequests(1));
    ASSERT_TRUE(server.waitForRequests(1));
    auto loop = ns::RunLoop::main();
    // Waits for the started callback, so the request is under way before back is tapped.
    ASSERT_TRUE(loop->runUntil([&] { return screen->heard.size() == 1; }, 30));

    // The toolkit's back item is a custom Button in the left slot, not the bar's own back button.
    auto& item = screen->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(item);
    auto back = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::testing::tap(*back));
    // The stalled peer sees its connection closed, so the cancel reached the wire.
    ASSERT_TRUE(stalled.waitForClosedConnections(1));
    ASSERT_TRUE(loop->runUntil([&] { return mine->isFinished(); }, 30));
    // The gate opens only after the cancel, so the bystander was still in flight when back was
    // tapped.
    gate->open();
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return !bystander->outcome.empty(); }));
    // Lets the pop transition end before the stack is checked.
    ui::testing::advanceClock(ui::NavigationController::transitionDuration + 0.05);

    EXPECT_EQ(navigation->topViewController(), root);
    ASSERT_TRUE(mine->error());
    EXPECT_EQ(mine->error()->code(), http::HttpErrorCancelled);
    // The cancelled request sent its delegate neither finished nor failed.
    EXPECT_EQ(screen->heard, std::vector<std::string> { "started" });
    EXPECT_EQ(bystander->outcome, "finished");

    // The library hides the network indicator half a second after its last transfer, on a timer
    // of the main loop: it fires here, not in a later case that watches the indicator.
    ASSERT_TRUE(loop->runUntil([] { return !http::HttpRequest::isNetworkInUse(); }, 30));
    // Steps the clock past the half-second delay so the indicator timer fires.
    ui::testing::advanceClock(1);
    EXPECT_FALSE(ui::Application::sharedApplication().isNetworkActivityIndicatorVisible());
}

} // namespace
