// A test holds a command's replies back as a slow link would: the command has run, its answer
// waits until released, and other commands are answered meanwhile.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <sys/wait.h>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

// Asks until `held` replies of `cmd` wait; false when they do not within the bound.
bool waitForHeld(diru::testing::TrackingServiceProcess& service, const std::string& cmd, size_t held)
{
    // Polls for up to 30 seconds and returns true only on an exact match, so a larger held count
    // does not count as success.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (service.heldReplies(cmd) == held)
            return true;
    }
    return false;
}

TEST(ReplyHoldTest, AHeldReplyWaitsUntilReleasedWhileTheCommandHasRun)
{
    auto service = diru::testing::startTrackingService({});
    ProtocolPeer peer(service->port());
    std::string uid = peer.registerUser();

    service->holdReplies("create.order");
    // The held call runs on its own thread with its own peer and connection, so the main peer
    // stays free for other commands while that reply waits.
    auto creating = std::async(std::launch::async, [&] {
        ProtocolPeer own(service->port());
        return own.call("create.order", uid, { { "title", "慢" } });
    });
    ASSERT_TRUE(waitForHeld(*service, "create.order", 1));
    // With the reply seen as held, the future must not be ready yet.
    EXPECT_EQ(creating.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Other commands go on; the order is in the store already.
    json orders = peer.data("get.order.list", uid, { { "uid", uid } });
    // The order is already listed while its reply is held, which shows the command ran before its
    // answer was kept back.
    EXPECT_EQ(orders["order_list"].size(), 1u) << orders.dump();
    EXPECT_EQ(orders["order_list"][0].value("title", ""), "慢");

    // After release, the held reply arrives and its order_id matches the one the list showed.
    service->releaseReplies("create.order");
    json created = creating.get();
    EXPECT_EQ(created.value("code", -1), 0);
    ASSERT_EQ(orders["order_list"].size(), 1u);
    EXPECT_EQ(created["data"].value("order_id", ""), orders["order_list"][0].value("order_id", "x"));
    EXPECT_EQ(service->heldReplies("create.order"), 0u);

    // Released for good: the next one is answered at once.
    EXPECT_EQ(peer.call("create.order", uid, { { "title", "快" } }).value("code", -1), 0);
}

TEST(ReplyHoldTest, ACountedHoldTakesOnlyThatManyReplies)
{
    auto service = diru::testing::startTrackingService({});
    ProtocolPeer peer(service->port());
    std::string uid = peer.registerUser();
    // A count of 1 holds only the first reply; the one after it goes straight through.
    service->holdReplies("create.order", 1);
    auto creating = std::async(std::launch::async, [&] {
        ProtocolPeer own(service->port());
        return own.call("create.order", uid, { { "title", "一" } });
    });
    ASSERT_TRUE(waitForHeld(*service, "create.order", 1));
    // The next one goes at once while the first still waits.
    EXPECT_EQ(peer.call("create.order", uid, { { "title", "二" } }).value("code", -1), 0);
    EXPECT_EQ(service->heldReplies("create.order"), 1u);
    service->releaseReplies("create.order");
    EXPECT_EQ(creating.get().value("code", -1), 0);
}

TEST(ReplyHoldTest, HoldingWithoutACommandIsRefusedAndAStopLetsHeldRepliesGo)
{
    auto service = diru::testing::startTrackingService({});
    httplib::Client control("127.0.0.1", service->port());
    // Both control routes refuse an empty form, since it names no command.
    for (const char* route : { "/control/hold", "/control/release" }) {
        auto reply = control.Post(route, "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << route;
        EXPECT_EQ(reply->status, 400) << route;
    }

    ProtocolPeer peer(service->port());
    std::string uid = peer.registerUser();
    service->holdReplies("get.unread.list");
    auto asking = std::async(std::launch::async, [&] {
        ProtocolPeer own(service->port());
        // post rather than call, so a reply that never arrives comes back as nullopt without
        // recording a test failure.
        return own.post(tracking_test::packBody(tracking_test::makeEnvelope("get.unread.list", uid)));
    });
    ASSERT_TRUE(waitForHeld(*service, "get.unread.list", 1));
    // The service ends promptly and cleanly with a reply held.
    int status = service->stop();
    // stop answers a wait status; the process must have exited normally with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    asking.get();
}

TEST(ReplyHoldTest, ABadReplyDelayIsRefused)
{
    // A non-number, a negative, a too-large and an empty delay must each make startup throw;
    // startTimeout bounds how long each attempt may take.
    for (const char* delay : { "x", "-1", "700000", "" }) {
        diru::testing::TrackingServiceProcess::Options options;
        options.extraArguments = { "--reply-delay", delay };
        options.startTimeout = std::chrono::milliseconds(5000);
        EXPECT_THROW(diru::testing::startTrackingService(options), std::runtime_error) << delay;
    }
}

} // namespace

namespace {

// Waits (bounded) until `count` requests are held one by one.
std::vector<diru::testing::HeldRequests::Request> waitForWaiting(diru::testing::HeldRequests& held, size_t count)
{
    // Unlike waitForHeld, answers the last list even when the count was never reached, so callers
    // check its size.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waiting = held.waiting();
    while (waiting.size() != count && std::chrono::steady_clock::now() < deadline)
        waiting = held.waiting();
    return waiting;
}

// Requests held one by one wait before they run and end as the test says, in the order it says.
TEST(ReplyHoldTest, RequestsHeldOneByOneEndEachAsTheTestSaysInItsOrder)
{
    auto service = diru::testing::startTrackingService({});
    ProtocolPeer peer(service->port());
    std::string uid = peer.registerUser();
    diru::testing::HeldRequests held(*service, { "create.order", "query.exnum" });

    auto create = [&](const std::string& title) {
        // title is captured by value because create's parameter ends before the thread does; uid
        // and service outlive every thread here.
        return std::async(std::launch::async, [&, title] {
            ProtocolPeer own(service->port());
            return own.call("create.order", uid, { { "title", title } });
        });
    };
    auto first = create("甲");
    // Waiting for the first before starting the others puts 甲 first. The other three may arrive in
    // any order, so they are later found by title.
    ASSERT_EQ(waitForWaiting(held, 1).size(), 1u);
    auto second = create("乙");
    auto third = create("丙");
    auto fourth = std::async(std::launch::async, [&] {
        ProtocolPeer own(service->port());
        return own.post(tracking_test::packBody(tracking_test::makeEnvelope("create.order", uid, { { "title", "丁" } })));
    });
    auto waiting = waitForWaiting(held, 4);
    ASSERT_EQ(waiting.size(), 4u);
    EXPECT_EQ(waiting[0].cmd, "create.order");
    EXPECT_EQ(waiting[0].value("title"), "甲");
    // Index numbers rise in the order requests arrived.
    EXPECT_LT(waiting[0].index, waiting[1].index);

    // Nothing has run yet.
    EXPECT_EQ(peer.data("get.order.list", uid, { { "uid", uid } })["order_list"].size(), 0u);

    auto byTitle = [&](const std::string& title) {
        auto request = held.find("create.order", "title", title);
        EXPECT_TRUE(request) << title;
        // When no request matches, a failure is recorded and a default Request is used.
        return request.value_or(diru::testing::HeldRequests::Request {});
    };
    held.answer(byTitle("乙"));
    json answered = second.get();
    EXPECT_EQ(answered.value("code", -1), 0);
    EXPECT_FALSE(answered["data"].value("order_id", "").empty());
    // Answering one request leaves the others waiting.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    held.refuse(byTitle("甲"), 5, "busy");
    json refused = first.get();
    EXPECT_EQ(refused.value("code", -1), 5);
    EXPECT_EQ(refused.value("msg", ""), "busy");

    // This one is answered with code 0 but an empty order_id.
    held.answerWithoutOrderID(byTitle("丙"));
    json empty = third.get();
    EXPECT_EQ(empty.value("code", -1), 0);
    EXPECT_EQ(empty["data"].value("order_id", "x"), "");

    held.drop(byTitle("丁"));
    // A dropped request's post completes with no reply, so the optional is empty.
    EXPECT_FALSE(fourth.get()) << "a dropped request gets no reply";

    // Only the answered one ran.
    json orders = peer.data("get.order.list", uid, { { "uid", uid } });
    // Only the answered request stored an order; the refused one, the one answered without an
    // order id and the dropped one left none.
    ASSERT_EQ(orders["order_list"].size(), 1u) << orders.dump();
    EXPECT_EQ(orders["order_list"][0].value("title", ""), "乙");
    // An ended request cannot be ended twice; other commands are not held.
    EXPECT_THROW(held.answer(waiting[0]), std::runtime_error);
    EXPECT_EQ(peer.call("get.unread.list", uid).value("code", -1), 0);
}

TEST(ReplyHoldTest, EndingAHeldRequestNeedsAnIndexAndAKnownEnding)
{
    auto service = diru::testing::startTrackingService({});
    httplib::Client control("127.0.0.1", service->port());
    // Each form is refused with 400: an empty form, no ending, a non-numeric index, an unknown
    // ending, a refusal without a code, and a refusal with code 0.
    for (const char* form : { "", "index=1", "index=x&ending=answer", "index=1&ending=later", "index=1&ending=refuse", "index=1&ending=refuse&code=0" }) {
        auto reply = control.Post("/control/end-held", form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << form;
        EXPECT_EQ(reply->status, 400) << form;
    }
    // A well-formed request for an index under which nothing waits gives 404.
    auto reply = control.Post("/control/end-held", "index=7&ending=answer", "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

} // namespace
