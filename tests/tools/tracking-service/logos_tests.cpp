// Courier logos: the lists point them at the host the client reached the service on, and
// GET /logo/<exid>.png answers a PNG picture of 172 x 62 pixels, or 404 for an unknown courier.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdint>
#include <string>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

// Reads four bytes from `at` as a big-endian unsigned number; for example 00 00 00 AC gives 172.
uint32_t bigEndian(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Members are built in declaration order, so m_service is started before m_peer and m_http read
// its port.
class LogosTest : public ::testing::Test {
protected:
    LogosTest()
        : m_service(diru::testing::startTrackingService({}))
        , m_peer(m_service->port())
        , m_http("127.0.0.1", m_service->port())
    {
    }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_service;
    ProtocolPeer m_peer;
    httplib::Client m_http;
};

TEST_F(LogosTest, ListsPointAtTheServiceAndEveryLogoIsAPicture)
{
    std::string uid = m_peer.registerUser();
    std::string host = "http://127.0.0.1:" + std::to_string(m_service->port()) + "/logo/";
    size_t checked = 0;
    for (const char* cmd : { "query.standardex.list", "query.forwardex.list" }) {
        json items = m_peer.data(cmd, uid)["items"];
        ASSERT_FALSE(items.empty()) << cmd;
        for (const auto& item : items) {
            std::string address = item.value("logo_url", "");
            // logo_url must be the service's own base address, then the exid, then .png.
            ASSERT_EQ(address, host + item.value("exid", "") + ".png");
            auto reply = m_http.Get(address.substr(address.find("/logo/")));
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200) << address;
            EXPECT_EQ(reply->get_header_value("Content-Type"), "image/png");
            const std::string& png = reply->body;
            // The first 24 bytes hold the signature (8), the chunk length (4) and "IHDR" (4), then
            // width and height as four bytes each at offsets 16 and 20.
            ASSERT_GT(png.size(), 24u);
            EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
            EXPECT_EQ(png.substr(12, 4), "IHDR");
            EXPECT_EQ(bigEndian(png, 16), 172u);
            EXPECT_EQ(bigEndian(png, 20), 62u);
            ++checked;
        }
    }
    // More than 30 logos must be checked across the two lists.
    EXPECT_GT(checked, 30u);
}

TEST_F(LogosTest, UnknownCouriersAndOtherPathsAreNotFound)
{
    // An unknown courier, a path that climbs with .., an upper-case exid and a .gif extension each
    // give 404.
    for (const char* path : { "/logo/nobody.png", "/logo/../api.png", "/logo/XUNCHI.png", "/logo/xunchi.gif" }) {
        auto reply = m_http.Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 404) << path;
    }
}

TEST_F(LogosTest, AnUnusualHostLeavesTheCatalogueAddress)
{
    std::string uid = m_peer.registerUser();
    // A Host holding a slash and a quote is not used to build addresses; logo_url falls back to
    // the fixed catalogue host.
    httplib::Headers headers { { "Host", "evil.example/\"x" } };
    auto reply = m_http.Post("/api", headers, tracking_test::packBody(tracking_test::makeEnvelope("query.forwardex.list", uid)),
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    json items = json::parse(reply->body)["data"]["items"];
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].value("logo_url", ""), "http://img.diru.test/logo/haitao.png");
}

} // namespace
