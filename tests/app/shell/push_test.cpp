// A push arriving: the local tracking service queues a payload for the device when a number the
// user tracks moves on, the push stand-in polls for it on the process clock and hands it to the
// application delegate, which only hears it: no request, no change to the orders, no badge.
#include "tests/app/shell/app_fixture.h"

#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/ui/push_service.h"

namespace app::testing {
namespace {

class PushTest : public AppTest {
protected:
    PushTest() : AppTest(SHELL_REFERENCES_DIR, SHELL_RENDERED_DIR) { }

    // Ties the device's channel token to the user on the service, as the push network would.
    bool registerChannel(const std::string& uid)
    {
        auto request = net::MutableURLRequest::requestWithURL(ns::URL::URLWithString(m_tracking->baseUrl() + "/push/register"));
        request->setHTTPMethod("POST");
        request->setValue("application/x-www-form-urlencoded", "Content-Type");
        std::string form = "token=" + ui::PushService::shared().deviceTokenHex() + "&uid=" + uid;
        request->setHTTPBody(ns::Data::withString(form));
        std::shared_ptr<net::URLResponse> response;
        std::shared_ptr<ns::Error> error;
        net::URLConnection::sendSynchronousRequest(request, &response, &error);
        auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
        return http && http->statusCode() == 200;
    }

    // Records the notifications of one name posted on the main thread.
    struct Heard {
        explicit Heard(std::string name)
        {
            ns::NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this](const auto& n) { objects.push_back(n->object()); });
        }
        ~Heard() { ns::NotificationCenter::defaultCenter()->removeObserver(this); }
        std::vector<ns::Id> objects;
    };

    static std::string text(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view key)
    {
        auto value = dictionary ? dictionary->objectForKeyAs<ns::String>(key) : nullptr;
        return value ? value->utf8() : std::string();
    }
};

TEST_F(PushTest, ATrackedNumberMovingOnArrivesAsAPushTheShellOnlyHears)
{
    auto& push = ui::PushService::shared();
    push.setPushURL(m_tracking->baseUrl() + "/push/pending");
    auto delegate = launchAndSettle();
    ASSERT_TRUE(waitForTokenReport());
    EXPECT_TRUE(push.isPolling());
    auto engine = core::ServerEngine::sharedServerEngine();
    ASSERT_TRUE(engine->uid());
    ASSERT_TRUE(registerChannel(engine->uid()->utf8()));

    // An order on the service, kept in the order list, with one courier number.
    Heard created("create.order");
    engine->RequestOrderID(ns::str("新书"));
    ASSERT_TRUE(runUntil([&] { return !created.objects.empty(); }));
    auto orderID = ns::as<ns::String>(created.objects[0]);
    ASSERT_TRUE(orderID);
    auto order = core::OrderBindObject::create();
    order->order()->setOrderID(orderID);
    order->order()->setTitle(ns::str("新书"));
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    catalog->addBindObject(order);

    Heard queried("query.exnum");
    std::string previous;
    // Each query moves the number on at the service; each move is pushed once.
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        engine->RequestQueryExpress(orderID, ns::str("anda"), ns::str("PUSH1"));
        ASSERT_TRUE(runUntil([&] { return queried.objects.size() == round; }));
        ASSERT_EQ(order->subExpressArray()->count(), 1u);
        auto number = order->subExpressArray()->objectAtIndexAs<core::SubExpress>(0);
        ASSERT_TRUE(number && number->msg());
        std::string latest = number->msg()->utf8();
        EXPECT_NE(latest, previous) << "the number did not move on";
        previous = latest;

        ui::testing::advanceClock(push.pollInterval());
        ASSERT_TRUE(runUntil([&] { return push.deliveredPayloads().size() >= round; }, 30));
        auto before = served();
        int32_t step = order->step();
        settle();
        ui::testing::advanceClock(push.pollInterval() * 2);
        settle();

        auto payloads = push.deliveredPayloads();
        ASSERT_EQ(payloads.size(), round) << "a payload is taken once";
        auto payload = payloads.back();
        EXPECT_EQ(text(payload, "order_id"), orderID->utf8());
        EXPECT_EQ(text(payload, "exid"), "anda");
        EXPECT_EQ(text(payload, "exnum"), "PUSH1");
        auto aps = payload->objectForKeyAs<ns::Dictionary>("aps");
        ASSERT_TRUE(aps);
        EXPECT_TRUE(text(aps, "alert").ends_with("（PUSH1）：" + latest)) << text(aps, "alert");
        auto badge = aps->objectForKeyAs<ns::Number>("badge");
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->integerValue(), 1);

        // The shell hears it and does nothing more: the payload is not read.
        EXPECT_EQ(served(), before) << "a push made the application ask the service";
        EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
        EXPECT_EQ(order->step(), step);
        EXPECT_EQ(number->msg()->utf8(), latest);
        EXPECT_EQ(catalog->orderList().size(), 1u);
        EXPECT_EQ(delegate->visibleViewControllerOfSelectedTab(), delegate->orderListViewController());
    }
}

} // namespace
} // namespace app::testing
