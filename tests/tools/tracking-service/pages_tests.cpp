// Every link the service hands out (couriers' sites, news articles and sections, deals' shop
// pages, the base information's pages) is a page of the service with that link's title, reached
// by its host name on the service's port; the hosts are the ones its second line names.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using tracking_test::json;
using tracking_test::ProtocolPeer;

namespace {

class PagesTest : public ::testing::Test {
protected:
    PagesTest()
        : m_service(diru::testing::startTrackingService({}))
        , m_peer(m_service->port())
        , m_http("127.0.0.1", m_service->port())
    {
    }

    // GET of `url` ("http://host/path") with its host in the Host header, as a mapped load sends it.
    httplib::Result fetch(const std::string& url)
    {
        std::string rest = url.substr(std::string("http://").size());
        auto slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
        return m_http.Get(path, httplib::Headers { { "Host", host } });
    }

    static std::string titleOf(const std::string& html)
    {
        auto start = html.find("<title>");
        auto end = html.find("</title>");
        if (start == std::string::npos || end == std::string::npos)
            return {};
        return html.substr(start + 7, end - start - 7);
    }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_service;
    ProtocolPeer m_peer;
    httplib::Client m_http;
};

TEST_F(PagesTest, EveryLinkIsAPageWithItsTitle)
{
    std::string uid = m_peer.registerUser();
    // Link and the title its page must have ("" where any title will do).
    std::vector<std::pair<std::string, std::string>> links;
    for (const char* cmd : { "query.standardex.list", "query.forwardex.list" }) {
        json couriers = m_peer.data(cmd, uid)["items"];
        for (const auto& courier : couriers)
            links.emplace_back(courier.value("url", ""), courier.value("name", ""));
    }
    json sections = m_peer.data("get.info.list", uid)["sub_items"];
    for (const auto& section : sections) {
        if (section["direct_url"].is_string()) {
            links.emplace_back(section["direct_url"].get<std::string>(), section.value("title", ""));
            continue;
        }
        json items = m_peer.data("get.info.sub", uid, { { "sub_id", section.value("sub_id", "") } })["items"];
        for (const auto& item : items)
            links.emplace_back(item.value("direct_url", ""), item.value("title", ""));
    }
    json deals = m_peer.data("get.goods_info.list", uid, { { "tagid", "0" } })["info_list"];
    for (const auto& deal : deals)
        links.emplace_back(deal.value("purl", ""), deal.value("title", ""));
    json base = m_peer.data("get.baseinfo", uid);
    for (const char* key : { "update_url", "rate_url", "fav_url" })
        links.emplace_back(base.value(key, ""), "");
    links.emplace_back("http://microblog.strandpipit.test/kuwaluo", "关注酷瓦罗");
    links.emplace_back("http://t.corvopipit.test/kuwaluo", "关注酷瓦罗");
    ASSERT_GT(links.size(), 50u);

    const auto& hosts = m_service->pageHosts();
    for (const auto& [url, title] : links) {
        ASSERT_EQ(url.rfind("http://", 0), 0u) << url;
        std::string host = url.substr(7, url.find('/', 7) - 7);
        EXPECT_GE(host.size(), 5u);
        EXPECT_EQ(host.substr(host.size() - 5), ".test") << url;
        EXPECT_TRUE(std::find(hosts.begin(), hosts.end(), host) != hosts.end()) << host << " is not named on the second line";
        auto reply = fetch(url);
        ASSERT_TRUE(reply) << url;
        EXPECT_EQ(reply->status, 200) << url;
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
        if (!title.empty())
            EXPECT_EQ(titleOf(reply->body), title) << url;
        else
            EXPECT_FALSE(titleOf(reply->body).empty()) << url;
    }
}

TEST_F(PagesTest, UnknownPagesAndHostsAreNotFound)
{
    // A page host with a path nothing links to: a page that says so.
    auto missing = fetch("http://www.xunchi.test/no/such/page");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(titleOf(missing->body), "找不到页面");
    // A host the service serves no pages for, and the service's own address.
    for (const char* url : { "http://elsewhere.test/", "http://127.0.0.1/" }) {
        auto other = fetch(url);
        ASSERT_TRUE(other) << url;
        EXPECT_EQ(other->status, 404) << url;
        EXPECT_EQ(other->body.find("<html"), std::string::npos) << url;
    }
    // The host compares without case or port.
    auto upper = m_http.Get("/item/1001.html", httplib::Headers { { "Host", "DEALS.diru.test:80" } });
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->status, 200);
}

} // namespace
