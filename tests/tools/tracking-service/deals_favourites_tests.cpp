// Deals and favourites as the deals screens use them: numeric gids that compare as integers,
// dollar prices beside local ones, and favourites reported on and off, which the service
// answers back through GET /goods/favourites.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

// Each test starts its own service process. m_peer is optional because it can only be built in
// SetUp, once the port is known.
class DealsFavouritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service = diru::testing::startTrackingService();
        m_peer.emplace(m_service->port());
    }

    ProtocolPeer& peer() { return *m_peer; }

    // Records a failure and answers null json when the request did not complete.
    json favourites(const std::string& uid)
    {
        auto reply = peer().get("/goods/favourites?uid=" + uid);
        EXPECT_TRUE(reply);
        return reply ? reply->parsed : json();
    }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_service;
    std::optional<ProtocolPeer> m_peer;
};

TEST_F(DealsFavouritesTest, GidsAreDecimalAndPricesMostlyInDollars)
{
    std::string uid = peer().registerUser();
    json items = peer().data("get.goods_info.list", uid, { { "tagid", "0" } })["info_list"];
    ASSERT_FALSE(items.empty());
    int dollars = 0;
    for (const json& item : items) {
        std::string gid = item["gid"];
        ASSERT_FALSE(gid.empty());
        // A gid must be all decimal digits and, read as an integer, equal the numeric id; for
        // example gid "1001" goes with id 1001.
        EXPECT_EQ(gid.find_first_not_of("0123456789"), std::string::npos) << gid;
        EXPECT_EQ(std::stoll(gid), item["id"].get<int64_t>());
        std::string price = item["price"];
        // rfind at position 0 tests for a prefix, and the amount after the dollar sign must be
        // positive.
        if (price.rfind("$", 0) == 0) {
            ++dollars;
            EXPECT_GT(std::strtod(price.c_str() + 1, nullptr), 0) << price;
        }
    }
    // Requiring at least one dollar price and at least one other price shows the list mixes both
    // kinds.
    EXPECT_GT(dollars, 0);
    EXPECT_LT(dollars, static_cast<int>(items.size())) << "some deals keep a local price";
}

TEST_F(DealsFavouritesTest, CollectAndUncollectAreSeenPerUser)
{
    std::string uid = peer().registerUser();
    std::string other = peer().registerUser();
    json first = peer().data("get.goods_info.list", uid, { { "tagid", "0" } })["info_list"];
    ASSERT_GE(first.size(), 2u);
    std::string a = first[0]["gid"], b = first[1]["gid"];

    EXPECT_TRUE(favourites(uid)["gids"].empty());
    peer().data("goods.collect", uid, { { "gid", a } });
    peer().data("goods.collect", uid, { { "gid", b } });
    // Collecting a again must not add it twice, so the list stays at two gids.
    peer().data("goods.collect", uid, { { "gid", a } });
    json seen = favourites(uid);
    EXPECT_EQ(seen["uid"], uid);
    EXPECT_EQ(seen["gids"].size(), 2u);
    // Favourites are kept per user, so the second user still has none.
    EXPECT_TRUE(favourites(other)["gids"].empty());

    peer().data("goods.uncollect", uid, { { "gid", a } });
    // After a is taken off, exactly b remains, as a one-element array.
    EXPECT_EQ(favourites(uid)["gids"], json::array({ b }));
    // Taking off what is not there is no failure.
    peer().data("goods.uncollect", uid, { { "gid", a } });
    // A gid that is not all digits, such as g1001, is answered with code 6 rather than collected.
    EXPECT_EQ(peer().call("goods.collect", uid, { { "gid", "g1001" } })["code"], 6);
}

TEST_F(DealsFavouritesTest, DealPicturesComeFromTheServiceItself)
{
    std::string uid = peer().registerUser();
    json item = peer().data("get.goods_info.list", uid, { { "tagid", "0" } })["info_list"][0];
    // Both picture addresses must be absolute on the service's own loopback port. The part from
    // /deals/ on is then fetched from the same service.
    std::string prefix = "http://127.0.0.1:" + std::to_string(m_service->port()) + "/deals/";
    for (const char* key : { "simg", "bimg" }) {
        std::string url = item[key];
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        auto picture = peer().get(url.substr(url.find("/deals/")));
        ASSERT_TRUE(picture) << url;
        EXPECT_EQ(picture->status, 200);
        // The body must open with the eight-byte PNG signature.
        EXPECT_EQ(picture->body.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    }
    // An id with no deal, an unknown size suffix and a non-decimal gid each give 404.
    for (const char* path : { "/deals/999_s.jpg", "/deals/1001_x.jpg", "/deals/g1001_s.jpg" })
        EXPECT_EQ(peer().get(path)->status, 404) << path;
}

TEST_F(DealsFavouritesTest, FavouritesNeedAUserId)
{
    // A missing, empty, non-numeric or negative uid each give 400.
    for (const char* path : { "/goods/favourites", "/goods/favourites?uid=", "/goods/favourites?uid=abc", "/goods/favourites?uid=-4" }) {
        auto reply = peer().get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 400) << path;
    }
}

} // namespace
