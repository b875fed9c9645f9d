// A device registers its push token over plain HTTP and then finds its order's progress
// waiting for it on the pending channel.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <httplib.h>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

class PushRegisterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_service is started before m_peer and m_http
    // read its port.
    PushRegisterTest()
        : m_service(diru::testing::startTrackingService({}))
        , m_peer(m_service->port())
        , m_http("127.0.0.1", m_service->port())
    {
    }

    // Answers -1 when the POST did not complete, which no HTTP status can equal.
    int registerToken(const std::string& form)
    {
        auto result = m_http.Post("/push/register", form, "application/x-www-form-urlencoded");
        return result ? result->status : -1;
    }

    json pending(const std::string& token)
    {
        auto reply = m_peer.get("/push/pending?token=" + token);
        // Answers null json when the GET did not complete.
        return reply ? reply->parsed["payloads"] : json();
    }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_service;
    ProtocolPeer m_peer;
    httplib::Client m_http;
};

TEST_F(PushRegisterTest, ProgressOfTheUsersOrderWaitsForTheRegisteredToken)
{
    std::string uid = m_peer.registerUser();
    std::string order = m_peer.data("create.order", uid, { { "title", "新书" } }).value("order_id", "");
    // The token is registered before the tracking query, so the progress that query produces has a
    // token to wait under.
    ASSERT_EQ(registerToken("token=0a1b2c&uid=" + uid), 200);

    m_peer.data("query.exnum", uid, { { "order_id", order }, { "exid", "anda" }, { "exnum", "REG1" } });
    json payloads = pending("0a1b2c");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["order_id"], order);
    EXPECT_TRUE(payloads[0]["aps"]["alert"].is_string());
    EXPECT_TRUE(payloads[0]["aps"]["badge"].is_number_integer());
    // Reading the pending channel takes the payloads, so a second read finds it empty.
    EXPECT_TRUE(pending("0a1b2c").empty()) << "taken once";

    // A later registration of another token moves the user's pushes to it.
    ASSERT_EQ(registerToken("token=ffee&uid=" + uid), 200);
    // After the second registration the same query queues under ffee only.
    m_peer.data("query.exnum", uid, { { "order_id", order }, { "exid", "anda" }, { "exnum", "REG1" } });
    EXPECT_TRUE(pending("0a1b2c").empty());
    EXPECT_EQ(pending("ffee").size(), 1u);
}

TEST_F(PushRegisterTest, RefusesRegistrationsWithoutATokenOrUser)
{
    // Each form is refused for one reason: no token, no uid, a non-numeric uid, a negative uid, an
    // empty token, or a 600-character token.
    const std::string cases[] = {
        "uid=1",
        "token=abc",
        "token=abc&uid=zero",
        "token=abc&uid=-4",
        "token=&uid=1",
        "token=" + std::string(600, 'a') + "&uid=1",
    };
    for (const auto& form : cases)
        EXPECT_EQ(registerToken(form), 400) << form;
    // A uid this process never registered is still accepted.
    EXPECT_EQ(registerToken("token=abc&uid=77"), 200) << "a uid from an earlier store is adopted";
}

} // namespace
