/*
 * Drives a tracking service process end to end through ProtocolPeer and checks the fields of each
 * reply. Each fixture test starts a fresh service, registers users, creates orders and queries
 * courier numbers. Each query is also a look that can reveal more of a shipment's progress, so
 * several tests poll a bounded number of times until status 1. Tests that pass Options (database
 * path, log path, port or seed) restart the process to check persistence, per-request logging,
 * port reuse and that a number's route can be reproduced. startService always drops the peer
 * before replacing the process.
 */
#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

using diru::testing::TrackingServiceProcess;
using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

class TrackingServiceTest : public ::testing::Test {
protected:
    void SetUp() override { startService({}); }

    // The old peer is reset before m_service is replaced, so no peer stays bound to a port whose
    // process object is gone. The new peer uses whatever port the new service reports.
    void startService(const TrackingServiceProcess::Options& options)
    {
        m_peer.reset();
        m_service = diru::testing::startTrackingService(options);
        m_peer.emplace(m_service->port());
    }

    // Unchecked dereference. It is valid only between startService and a test's own
    // m_peer.reset().
    ProtocolPeer& peer() { return *m_peer; }

    // A registered user with one order.
    std::pair<std::string, std::string> userWithOrder(const std::string& title = "生日礼物")
    {
        // value("order_id", "") returns an empty string instead of throwing when the reply lacks
        // the id. OrdersLiveThroughCreateUpdateAndDelete asserts it is not empty.
        std::string uid = peer().registerUser();
        json created = peer().data("create.order", uid, { { "title", title } });
        return { uid, created.value("order_id", "") };
    }

    // Each call also counts as a look at the number, which the progress tests depend on.
    json query(const std::string& uid, const std::string& order, const std::string& exid, const std::string& exnum)
    {
        return peer().data("query.exnum", uid, { { "order_id", order }, { "exid", exid }, { "exnum", exnum } });
    }

    std::unique_ptr<TrackingServiceProcess> m_service;
    std::optional<ProtocolPeer> m_peer;
};

TEST_F(TrackingServiceTest, RegisterGivesEachDeviceItsOwnUidInTheReplyEnvelope)
{
    // Uid "0" is what a device sends before it has registered. The reply must give a real uid,
    // never "0", and a second registration must give a different one.
    json reply = peer().call("register", "0");
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["msg"], "");
    EXPECT_EQ(reply["cmd"], "register");
    ASSERT_TRUE(reply["time"].is_number_integer());
    // Allows 300 s between the service's clock and the local one.
    EXPECT_LE(std::abs(reply["time"].get<int64_t>() - static_cast<int64_t>(std::time(nullptr))), 300);
    ASSERT_TRUE(reply["data"]["uid"].is_string());
    std::string first = reply["data"]["uid"];
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, "0");
    EXPECT_NE(peer().registerUser(), first);
}

TEST_F(TrackingServiceTest, BaseInfoCarriesTheListFlagsAndLinks)
{
    std::string uid = peer().registerUser();
    // get.baseinfo is asked once with a null param and once with a push token and status. Both
    // forms must carry positive list flags, update_flag 0 and the string fields.
    for (const json& param : { json(nullptr), json { { "client_id", "token-1" }, { "status", 1 } } }) {
        json data = peer().data("get.baseinfo", uid, param);
        for (const char* flag : { "forwardex_flag", "infolist_flag", "standardex_flag" }) {
            ASSERT_TRUE(data[flag].is_number_integer()) << flag;
            EXPECT_GT(data[flag].get<int>(), 0) << flag;
        }
        EXPECT_EQ(data["update_flag"], 0);
        for (const char* text : { "app_ver", "update_text", "update_url", "rate_url", "fav_url" })
            EXPECT_TRUE(data[text].is_string()) << text;
    }
}

TEST_F(TrackingServiceTest, CourierListsCoverAllThreeKinds)
{
    struct Case {
        const char* cmd;
        std::set<int> kinds;
    };
    // The standard list must hold exactly types 0 and 1, and the forward list only type 2. exids
    // and kks are gathered across both lists, so a duplicate that spans the two lists also fails.
    const Case cases[] = {
        { "query.standardex.list", { 0, 1 } },
        { "query.forwardex.list", { 2 } },
    };
    const char* keys[] = { "queryable", "exid", "name", "url", "logo_url", "desc", "tel", "hasqr", "extra", "subtitle", "type", "kk", "price",
        "state", "email", "color", "isbold" };
    // For example, "#FF6600" matches, while "#ff6600" and "FF6600" do not.
    const std::regex colour("#[0-9A-F]{6}");
    // KK group numbers: digits, two groups split by a comma where a courier has two.
    const std::regex kkGroups("[1-9][0-9]{4,10}(,[1-9][0-9]{4,10})?");
    // Each counter must end above zero, so at least one courier must show each variant: not
    // queryable, bold, priced and two kk groups.
    std::set<std::string> exids, kks;
    int notQueryable = 0, bold = 0, priced = 0, total = 0, twoGroups = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        json items = peer().data(c.cmd, "0")["items"];
        ASSERT_TRUE(items.is_array());
        std::set<int> kinds;
        for (const json& item : items) {
            for (const char* key : keys)
                EXPECT_TRUE(item.contains(key)) << key << " in " << item.dump();
            kinds.insert(item["type"].get<int>());
            EXPECT_TRUE(exids.insert(item["exid"].get<std::string>()).second) << "duplicate exid " << item["exid"];
            EXPECT_TRUE(std::regex_match(item["color"].get<std::string>(), colour)) << item["color"];
            std::string name = item["name"];
            // The name must contain at least one byte of 0x80 or above, that is, some non-ASCII
            // UTF-8 character.
            EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) << name;
            EXPECT_FALSE(item["tel"].get<std::string>().empty());
            std::string kk = item["kk"];
            // For example, "12345" and "123456789,98765" match, while a group starting with 0 or
            // only four digits long does not.
            EXPECT_TRUE(std::regex_match(kk, kkGroups)) << item["exid"] << " kk " << kk;
            kks.insert(kk);
            twoGroups += kk.find(',') != std::string::npos;
            notQueryable += item["queryable"] == 0;
            bold += item["isbold"] == 1;
            priced += item["price"].is_string();
            ++total;
        }
        EXPECT_EQ(kinds, c.kinds);
    }
    EXPECT_GE(total, 35);
    EXPECT_GT(notQueryable, 0);
    EXPECT_GT(bold, 0);
    EXPECT_GT(priced, 0);
    EXPECT_GT(twoGroups, 0);
    // exids are already known to be unique, so equal set sizes mean no two couriers share a kk
    // string.
    EXPECT_EQ(kks.size(), exids.size()) << "every courier has its own group";
}

// A domestic parcel goes from the city it was taken in to another, by way of hubs that are
// neither; a centre never sends a parcel on to itself.
TEST_F(TrackingServiceTest, ADomesticParcelTravelsFromOneCityToAnother)
{
    auto [uid, order] = userWithOrder();
    const std::regex reached("快件已到达【(.+)转运中心】");
    const std::regex sent("快件已从【(.+)转运中心】发出，下一站【(.+)转运中心】");
    // Tests 60 numbers, XC20131000 to XC20131059. Each is looked at up to 20 times until it shows
    // delivered (status 1), since each look reveals a little more of the route.
    for (int n = 0; n < 60; ++n) {
        std::string exnum = "XC2013" + std::to_string(1000 + n);
        SCOPED_TRACE(exnum);
        json data = json::object();
        for (int round = 0; round < 20 && data.value("status", 0) != 1; ++round)
            data = query(uid, order, "xunchi", exnum);
        ASSERT_EQ(data.value("status", 0), 1);
        std::vector<std::string> centres;
        // progress is newest first, so walking it in reverse follows the route in order.
        // centres.front() is then the first hub reached and back() the last.
        for (auto line = data["progress"].rbegin(); line != data["progress"].rend(); ++line) {
            std::string text = (*line)["text"];
            std::smatch match;
            if (std::regex_match(text, match, reached))
                centres.push_back(match[1]);
            if (std::regex_match(text, match, sent))
                EXPECT_NE(match[1], match[2]) << text;
        }
        ASSERT_GE(centres.size(), 2u);
        EXPECT_NE(centres.front(), centres.back()) << "taken in and delivered in one city";
        EXPECT_EQ(std::set<std::string>(centres.begin(), centres.end()).size(), centres.size()) << "a centre passed twice";
    }
}

TEST_F(TrackingServiceTest, NewsSectionsOpenTheirSubLists)
{
    std::string uid = peer().registerUser();
    // Sections come from a request with uid "0", and sub-lists are opened as a registered user. A
    // null direct_url marks a section that is a list; a URL marks a plain link.
    json sections = peer().data("get.info.list", "0")["sub_items"];
    ASSERT_TRUE(sections.is_array());
    ASSERT_FALSE(sections.empty());
    int lists = 0;
    for (const json& section : sections) {
        for (const char* key : { "sub_id", "title", "text", "img", "direct_url", "color", "isbold" })
            EXPECT_TRUE(section.contains(key)) << key;
        json reply = peer().call("get.info.sub", uid, { { "sub_id", section["sub_id"] } });
        if (section["direct_url"].is_null()) {
            ++lists;
            EXPECT_EQ(reply["code"], 0);
            EXPECT_EQ(reply["data"]["sub_id"], section["sub_id"]);
            ASSERT_FALSE(reply["data"]["items"].empty());
            for (const json& item : reply["data"]["items"])
                EXPECT_TRUE(item["title"].is_string() && item["direct_url"].is_string()) << item.dump();
        } else {
            // A section that is a link has no list to open.
            EXPECT_NE(reply["code"], 0);
        }
    }
    EXPECT_GT(lists, 0);
    // A sub_id that matches no section is an unknown item, code 6.
    EXPECT_EQ(peer().call("get.info.sub", uid, { { "sub_id", "999" } })["code"], 6);
}

// Paging starts at tagid "0" for the newest page. Each later request passes the lowest id seen so
// far, and every id returned must lie below it, so pages never overlap. An empty page ends the
// paging and must report minid 0. At most 20 pages are read.
TEST_F(TrackingServiceTest, DealsPageDownwardsByMinId)
{
    std::string uid = peer().registerUser();
    std::set<int64_t> seen;
    int64_t below = 0;
    int64_t newest = 0;
    for (int page = 0; page < 20; ++page) {
        json data = peer().data("get.goods_info.list", uid, { { "tagid", std::to_string(below) } });
        json items = data["info_list"];
        ASSERT_TRUE(items.is_array());
        if (items.empty()) {
            EXPECT_EQ(data["minid"], 0);
            break;
        }
        int64_t lowest = INT64_MAX;
        for (const json& item : items) {
            int64_t id = item["id"];
            if (below > 0) {
                EXPECT_LT(id, below);
            }
            EXPECT_TRUE(seen.insert(id).second);
            lowest = std::min(lowest, id);
            newest = std::max(newest, id);
            for (const char* key : { "gid", "title", "intro", "simg", "bimg", "price", "update_time", "purl", "source" })
                EXPECT_TRUE(item.contains(key)) << key;
        }
        EXPECT_EQ(data["minid"], lowest);
        below = lowest;
    }
    EXPECT_GT(seen.size(), 10u);
    // The checks expect goods.unread.check to count ids above tagid. tagid 0 counts every deal
    // seen. newest - 3 must give 3, which needs newest - 2, newest - 1 and newest all to exist.
    // newest itself gives 0.
    EXPECT_EQ(peer().data("goods.unread.check", uid, { { "tagid", "0" } })["count"], static_cast<int64_t>(seen.size()));
    EXPECT_EQ(peer().data("goods.unread.check", uid, { { "tagid", std::to_string(newest - 3) } })["count"], 3);
    EXPECT_EQ(peer().data("goods.unread.check", uid, { { "tagid", std::to_string(newest) } })["count"], 0);
}

TEST_F(TrackingServiceTest, OrdersLiveThroughCreateUpdateAndDelete)
{
    auto [uid, order] = userWithOrder();
    ASSERT_FALSE(order.empty());
    // Querying a number attaches it to the order, which is why it shows up under express below.
    query(uid, order, "xunchi", "XC100200300");
    // status true is listed afterwards as 1, together with the new title.
    peer().data("update.order", uid, { { "order_id", order }, { "status", true }, { "title", "已收到" } });

    json list = peer().data("get.order.list", uid, { { "uid", uid } });
    EXPECT_EQ(list["uid"], uid);
    ASSERT_EQ(list["order_list"].size(), 1u);
    json row = list["order_list"][0];
    EXPECT_EQ(row["order_id"], order);
    EXPECT_EQ(row["title"], "已收到");
    EXPECT_EQ(row["status"], 1);
    ASSERT_EQ(row["express"].size(), 1u);
    EXPECT_EQ(row["express"][0]["exid"], "xunchi");
    EXPECT_EQ(row["express"][0]["exnum"], "XC100200300");
    EXPECT_TRUE(row["express"][0]["msg"].is_string());

    // Deleting the number empties express but keeps the order. Deleting the order then empties the
    // list.
    peer().data("delete.exnum", uid, { { "order_id", order }, { "exid", "xunchi" }, { "exnum", "XC100200300" } });
    EXPECT_TRUE(peer().data("get.order.list", uid, { { "uid", uid } })["order_list"][0]["express"].empty());
    peer().data("delete.order", uid, { { "order_id", order } });
    EXPECT_TRUE(peer().data("get.order.list", uid, { { "uid", uid } })["order_list"].empty());
    // A resent deletion finds nothing and still succeeds.
    peer().data("delete.order", uid, { { "order_id", order } });
    peer().data("delete.exnum", uid, { { "order_id", order }, { "exid", "xunchi" }, { "exnum", "XC100200300" } });
}

TEST_F(TrackingServiceTest, QueriesRevealProgressUntilDelivered)
{
    auto [uid, order] = userWithOrder();
    for (const char* exid : { "anda", "huanqiu", "haitao" }) {
        SCOPED_TRACE(exid);
        size_t previous = 0;
        bool delivered = false;
        // Up to 15 looks. Each look must show strictly more lines than the last one and flag isnew
        // 1.
        for (int round = 0; round < 15 && !delivered; ++round) {
            json data = query(uid, order, exid, "PG2024001");
            EXPECT_EQ(data["order_id"], order);
            EXPECT_EQ(data["exid"], exid);
            EXPECT_EQ(data["exnum"], "PG2024001");
            json progress = data["progress"];
            ASSERT_GT(progress.size(), previous) << "round " << round;
            EXPECT_EQ(data["isnew"], 1);
            previous = progress.size();
            // Newest first: the reply's msg is the top line.
            EXPECT_EQ(data["msg"], progress[0]["text"]);
            for (size_t i = 0; i < progress.size(); ++i) {
                EXPECT_FALSE(progress[i]["text"].get<std::string>().empty());
                ASSERT_TRUE(progress[i]["time"].is_number_integer());
                if (i > 0) {
                    // Times must not increase down the list, which is the newest-first order.
                    EXPECT_GE(progress[i - 1]["time"].get<int64_t>(), progress[i]["time"].get<int64_t>());
                }
            }
            // The client reads 1 as delivered: on the way is 2, out for delivery 3.
            delivered = data["status"] == 1;
            if (!delivered) {
                EXPECT_TRUE(data["status"] == 2 || data["status"] == 3) << data["status"];
            }
        }
        ASSERT_TRUE(delivered);
        // Once delivered, another look adds nothing: the same line count, isnew 0 and status still
        // 1. msg must still hold the delivery wording.
        json after = query(uid, order, exid, "PG2024001");
        EXPECT_EQ(after["progress"].size(), previous);
        EXPECT_EQ(after["isnew"], 0);
        EXPECT_EQ(after["status"], 1);
        EXPECT_NE(after["msg"].get<std::string>().find("签收"), std::string::npos) << after["msg"];
    }
}

TEST_F(TrackingServiceTest, CourierWithoutOnlineQueryAnswersWithItsTelephone)
{
    auto [uid, order] = userWithOrder();
    // This courier has no online query, so the reply has no progress, status 0, and a msg that
    // contains a number beginning with "400-".
    json data = query(uid, order, "zhonghe", "ZH0001");
    EXPECT_TRUE(data["progress"].empty());
    EXPECT_EQ(data["status"], 0);
    EXPECT_NE(data["msg"].get<std::string>().find("400-"), std::string::npos) << data["msg"];
}

TEST_F(TrackingServiceTest, OtherNumbersOfTheOrderComeBackAsExts)
{
    auto [uid, order] = userWithOrder();
    // exts lists the order's other numbers and leaves out the one being queried. Querying X2 shows
    // A1, and querying A1 again shows only X2.
    query(uid, order, "anda", "A1");
    json second = query(uid, order, "xunchi", "X2");
    EXPECT_EQ(second["exts"], json::parse(R"([{"exid":"anda","exnum":"A1"}])"));
    json first = query(uid, order, "anda", "A1");
    EXPECT_EQ(first["exts"], json::parse(R"([{"exid":"xunchi","exnum":"X2"}])"));
}

TEST_F(TrackingServiceTest, UnreadListNamesNumbersWithLinesNotYetSent)
{
    auto [uid, order] = userWithOrder();
    auto [otherUid, otherOrder] = userWithOrder();
    // Each user queries one number. The unread list must name only the asking user's own UR1, not
    // the other user's UR2.
    query(uid, order, "anda", "UR1");
    query(otherUid, otherOrder, "anda", "UR2");

    // Time passes when the user asks for news: the number has moved on since it was sent.
    EXPECT_EQ(peer().data("get.unread.list", uid)["unread"], json::parse(R"([{"exid":"anda","exnum":"UR1"}])"));
    // The loop has an empty body because its condition makes the query itself, looking until the
    // number shows delivered.
    for (int round = 0; round < 15 && query(uid, order, "anda", "UR1")["status"] != 1; ++round) { }
    EXPECT_EQ(peer().data("get.unread.list", uid)["unread"], json::array());
}

TEST_F(TrackingServiceTest, PushPayloadsWaitForTheReportedToken)
{
    auto [uid, order] = userWithOrder();
    // The token is reported first, so the payload from the next query is queued under it.
    peer().data("report.pushid", uid, { { "client_id", "device-token-1" }, { "status", 1 } });
    query(uid, order, "anda", "PUSH1");

    auto pending = peer().get("/push/pending?token=device-token-1");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status, 200);
    json payloads = pending->parsed["payloads"];
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["order_id"], order);
    EXPECT_EQ(payloads[0]["exnum"], "PUSH1");
    EXPECT_TRUE(payloads[0]["aps"]["alert"].is_string());

    // Taking them clears them; other tokens have nothing; no token is a client error.
    EXPECT_TRUE(peer().get("/push/pending?token=device-token-1")->parsed["payloads"].empty());
    EXPECT_TRUE(peer().get("/push/pending?token=someone-else")->parsed["payloads"].empty());
    EXPECT_EQ(peer().get("/push/pending")->status, 400);

    // A token reported as the description of its data is the device's bare hex token.
    peer().data("report.pushid", uid, { { "client_id", "<0A1B2C3D 4E5F6071>" }, { "status", 1 } });
    query(uid, order, "anda", "PUSH1");
    // The reported "<0A1B2C3D 4E5F6071>" loses its brackets and space and is lower-cased to
    // "0a1b2c3d4e5f6071". Exactly one payload is waiting, because the earlier ones were already
    // taken above.
    EXPECT_EQ(peer().get("/push/pending?token=0a1b2c3d4e5f6071")->parsed["payloads"].size(), 1u);
}

TEST_F(TrackingServiceTest, OrdersBelongToTheirUser)
{
    auto [owner, order] = userWithOrder("别人的订单");
    std::string stranger = peer().registerUser();
    json param = { { "order_id", order }, { "exid", "anda" }, { "exnum", "S1" } };
    // A stranger gets code 6 for another user's order, and any non-zero code for the owner's list.
    EXPECT_EQ(peer().call("query.exnum", stranger, param)["code"], 6);
    EXPECT_EQ(peer().call("update.order", stranger, { { "order_id", order }, { "status", true }, { "title", "x" } })["code"], 6);
    EXPECT_NE(peer().call("get.order.list", stranger, { { "uid", owner } })["code"], 0);
    // The stranger's delete.order goes through data() like every other deletion here, yet the
    // owner still has the order afterwards.
    peer().data("delete.order", stranger, { { "order_id", order } });
    EXPECT_TRUE(peer().data("get.order.list", stranger, { { "uid", stranger } })["order_list"].empty());
    EXPECT_EQ(peer().data("get.order.list", owner, { { "uid", owner } })["order_list"].size(), 1u);
}

TEST_F(TrackingServiceTest, StoreOutlivesTheProcess)
{
    diru::testing::TemporaryDirectory folder;
    TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.db");
    startService(options);
    auto [uid, order] = userWithOrder("留存订单");
    query(uid, order, "anda", "KEEP1");
    // The peer is dropped before stop, which must exit with 0.
    m_peer.reset();
    EXPECT_EQ(m_service->stop(), 0);

    // Back where clients expect it: the address is free again at once.
    options.port = m_service->port();
    startService(options);
    EXPECT_EQ(m_service->port(), options.port);
    json list = peer().data("get.order.list", uid, { { "uid", uid } })["order_list"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], "留存订单");
    EXPECT_EQ(list[0]["express"][0]["exnum"], "KEEP1");
    // A uid registered after the restart must not repeat the one kept in the store.
    EXPECT_NE(peer().registerUser(), uid);
}

TEST_F(TrackingServiceTest, EveryRequestIsOneLogLine)
{
    diru::testing::TemporaryDirectory folder;
    TrackingServiceProcess::Options options;
    options.logPath = folder.file("service.log");
    startService(options);
    peer().registerUser();
    // The second request is a bad escape and is expected to log code 2. The third has a newline in
    // its command and is expected to log code 4.
    peer().post("data=%ZZ&vkey=kvr");
    peer().call("two\nlines", "0");
    m_peer.reset();
    m_service->stop();

    std::ifstream log(options.logPath);
    std::vector<std::string> requests;
    // Only lines containing " POST /api " are counted, so startup and other lines do not affect
    // the count of three.
    for (std::string line; std::getline(log, line);) {
        if (line.find(" POST /api ") != std::string::npos)
            requests.push_back(line);
    }
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].find("cmd=register"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("code=0"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("code=2"), std::string::npos) << requests[1];
    // A client's command name cannot break the line.
    EXPECT_NE(requests[2].find(" cmd=two?lines "), std::string::npos) << requests[2];
    EXPECT_NE(requests[2].find(" code=4 "), std::string::npos) << requests[2];
}

TEST_F(TrackingServiceTest, AStoreOfItsOwnGoesWithTheProcess)
{
    // No databasePath is given, so the service names its own store in the log. The regex captures
    // that store's tracking-service-* directory, which must be gone after stop.
    diru::testing::TemporaryDirectory folder;
    TrackingServiceProcess::Options options;
    options.logPath = folder.file("service.log");
    startService(options);
    EXPECT_FALSE(peer().registerUser().empty());
    m_peer.reset();
    EXPECT_EQ(m_service->stop(), 0);

    std::ifstream log(options.logPath);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::smatch store;
    ASSERT_TRUE(std::regex_search(text, store, std::regex(", store (/[^ ]*/tracking-service-[^/ ]+)/tracking\\.db,"))) << text;
    EXPECT_FALSE(std::filesystem::exists(store[1].str())) << store[1];
}

TEST_F(TrackingServiceTest, ASecondServiceCannotTakeTheSamePort)
{
    TrackingServiceProcess::Options options;
    options.port = m_service->port();
    // startTrackingService must throw runtime_error while the port is taken, and the first service
    // must keep answering.
    EXPECT_THROW(diru::testing::startTrackingService(options), std::runtime_error);
    EXPECT_FALSE(peer().registerUser().empty());
}

// As ./run starts it (no seed named): a number's route follows from its courier and number alone,
// so a restarted service, or one on another machine, goes on along the same route; each look
// still reveals more of it.
TEST(TrackingServiceSeed, ANumberKeepsItsRouteAcrossStarts)
{
    struct Shipment {
        const char* exid;
        const char* exnum;
    };
    // Three numbers with different couriers are followed through every look.
    const Shipment shipments[] = { { "xunchi", "XC20131001" }, { "huanqiu", "HQ77" }, { "haitao", "HT5" } };
    // Looks at every shipment `times` times; answers the lines the last look shows, oldest first.
    auto look = [&](int port, const std::string& uid, const std::string& order, int times) {
        // shown is cleared on each pass, so only the last pass is returned. Inserting each line at
        // the front turns the newest-first progress into oldest-first.
        ProtocolPeer peer(port);
        std::vector<std::vector<std::string>> shown;
        for (int i = 0; i < times; ++i) {
            shown.clear();
            for (const auto& s : shipments) {
                json data = peer.data("query.exnum", uid, { { "order_id", order }, { "exid", s.exid }, { "exnum", s.exnum } });
                std::vector<std::string> texts;
                for (const json& line : data["progress"])
                    texts.insert(texts.begin(), line["text"].get<std::string>());
                shown.push_back(texts);
            }
        }
        return shown;
    };
    // seed.reset() starts the service with no seed named.
    auto started = [](const std::string& database) {
        TrackingServiceProcess::Options options;
        options.seed.reset();
        options.databasePath = database;
        return diru::testing::startTrackingService(options);
    };
    auto userWithOrder = [](int port) {
        ProtocolPeer peer(port);
        std::string uid = peer.registerUser();
        return std::pair { uid, peer.data("create.order", uid, { { "title", "t" } })["order_id"].get<std::string>() };
    };

    diru::testing::TemporaryDirectory folder;
    // The test makes two looks, restarts on the same store and makes two more. It compares that
    // with four looks in a row on a fresh store. after must extend before and must equal straight
    // for each shipment.
    auto service = started(folder.file("one.sqlite"));
    auto [uid, order] = userWithOrder(service->port());
    auto before = look(service->port(), uid, order, 2);
    service.reset();
    service = started(folder.file("one.sqlite"));
    auto after = look(service->port(), uid, order, 2);
    service.reset();

    // Another service, another store, the same four looks at once.
    auto elsewhere = started(folder.file("two.sqlite"));
    auto [uid2, order2] = userWithOrder(elsewhere->port());
    auto straight = look(elsewhere->port(), uid2, order2, 4);

    // The std::equal check treats before[i] as a prefix of after[i]; the size assertion above
    // makes sure after[i] is long enough.
    for (size_t i = 0; i < std::size(shipments); ++i) {
        SCOPED_TRACE(shipments[i].exid);
        ASSERT_GT(after[i].size(), before[i].size()) << "moving on after the restart";
        EXPECT_TRUE(std::equal(before[i].begin(), before[i].end(), after[i].begin())) << "what was shown stays";
        EXPECT_EQ(after[i], straight[i]);
    }
}

TEST(TrackingServiceSeed, SameSeedTellsTheSameStory)
{
    // Each story is 4 rounds of looks at S1, S2 and S3, with every shown line appended in order.
    // Seed 42 must repeat itself exactly, and seed 43 must tell a different story.
    auto story = [](uint64_t seed) {
        TrackingServiceProcess::Options options;
        options.seed = seed;
        auto service = diru::testing::startTrackingService(options);
        ProtocolPeer peer(service->port());
        std::string uid = peer.registerUser();
        std::string order = peer.data("create.order", uid, { { "title", "t" } })["order_id"];
        std::vector<std::string> texts;
        for (int round = 0; round < 4; ++round) {
            for (const char* exnum : { "S1", "S2", "S3" }) {
                json data = peer.data("query.exnum", uid, { { "order_id", order }, { "exid", "xunchi" }, { "exnum", exnum } });
                for (const json& line : data["progress"])
                    texts.push_back(line["text"]);
            }
        }
        return texts;
    };
    auto first = story(42);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(story(42), first);
    EXPECT_NE(story(43), first);
}

} // namespace
