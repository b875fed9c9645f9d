// A test has the service refuse a command's next request, the refusal naming the order and
// number asked about; the request after it is answered as ever.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <stdexcept>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

TEST(RefusalControlTest, TheNextRequestOfTheCommandIsRefusedNamingWhatItAsked)
{
    auto service = diru::testing::startTrackingService({});
    ProtocolPeer peer(service->port());
    std::string uid = peer.registerUser();
    std::string order = peer.data("create.order", uid, { { "title", "拒绝" } }).value("order_id", "");
    json query = { { "order_id", order }, { "exid", "anda" }, { "exnum", "RF1" } };

    service->refuseNext("query.exnum", 1001, "单号不存在");
    // Another command is not touched by it.
    EXPECT_EQ(peer.call("get.unread.list", uid).value("code", -1), 0);
    json refused = peer.call("query.exnum", uid, query);
    EXPECT_EQ(refused.value("code", 0), 1001);
    EXPECT_EQ(refused.value("msg", ""), "单号不存在");
    EXPECT_EQ(refused.value("cmd", ""), "query.exnum");
    EXPECT_EQ(refused["data"], query);

    // Once only.
    json answered = peer.data("query.exnum", uid, query);
    EXPECT_EQ(answered.value("exnum", ""), "RF1");
}

TEST(RefusalControlTest, ARefusalWithoutACommandOrACodeIsNotTaken)
{
    auto service = diru::testing::startTrackingService({});
    httplib::Client control("127.0.0.1", service->port());
    for (const char* form : { "code=5", "cmd=query.exnum", "cmd=query.exnum&code=0", "cmd=query.exnum&code=x1" }) {
        auto reply = control.Post("/control/refuse-next", form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << form;
        EXPECT_EQ(reply->status, 400) << form;
    }
    EXPECT_THROW(service->refuseNext("query.exnum", 0, "none"), std::runtime_error);
    ProtocolPeer peer(service->port());
    EXPECT_EQ(peer.call("register", "0").value("code", -1), 0);
}

} // namespace
