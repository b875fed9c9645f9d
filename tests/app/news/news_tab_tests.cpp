// The news tab: the deals row's badge, the news list from the service, sub-lists by section id,
// sections that are links, and news items with fields missing.
#include "tests/app/news/tabs_fixture.h"

#include "app/deals/product_list_view_controller.h"
#include "app/news/information_view_cell.h"
#include "app/news/information_view_controller.h"

#include "core/service/server_engine.h"
#include "toolkit/browser/web_browser_controller.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/label.h"

namespace app::testing {
namespace {

// Each test shows a fresh news tab as the root; the news list comes from the service only when
// fillFromService runs, so tests that skip it see the deals row alone.
class NewsTabTest : public TabsTest {
protected:
    NewsTabTest() : TabsTest(TABS_REFERENCES_DIR, TABS_RENDERED_DIR) { }

    std::shared_ptr<InformationViewController> showNews()
    {
        // The news tab is built with its snapshot gesture on before showRoot, so it is shown
        // already set up.
        auto news = InformationViewController::create();
        news->setEnableSnapShotGesture(true);
        showRoot(news);
        return news;
    }

    // What the application delegate does with the service's news list.
    void fillFromService(InformationViewController& news)
    {
        auto engine = core::ServerEngine::sharedServerEngine();
        // The request is answered later: the loop below waits until the shared engine holds a
        // list, and only then is it handed to the tab.
        engine->RequestInfomation();
        ASSERT_TRUE(runUntil([&] { return engine->infoList() != nullptr; }));
        news.setData(engine->infoList());
        // The list is set first and the table reloaded after, so the rows are read from the new
        // data.
        news.reloadData();
        settle();
    }

    static std::string badgeText(InformationViewController& news)
    {
        // The badge sits on the deals row, the first row of the first section.
        auto cell = news.tableView()->cellForRowAtIndexPath({ 0, 0 });
        auto badge = cell ? cell->viewWithTag(InformationViewController::BadgeTag) : nullptr;
        auto label = badge ? std::dynamic_pointer_cast<ui::Label>(badge->viewWithTag(InformationViewController::BadgeLabelTag)) : nullptr;
        return label ? label->text() : std::string("<none>");
    }
};

TEST(NewsBadge, TextsForUnreadCounts)
{
    struct Case {
        long unread;
        const char* text;
    };
    // Counts of zero or below give empty text, 1 to 9 show as they are, and 10 or more cap at
    // "9+", so 250 gives "9+".
    for (auto c : { Case { 0, "" }, Case { -3, "" }, Case { 1, "1" }, Case { 9, "9" }, Case { 10, "9+" }, Case { 250, "9+" } })
        EXPECT_EQ(InformationViewController::unreadBadgeText(c.unread), c.text) << c.unread;
}

TEST_F(NewsTabTest, BeforeAnyNewsOnlyTheDealsRowAndTheSpinner)
{
    auto news = showNews();
    // With no news yet, the deals row is the only row and the spinner keeps turning.
    EXPECT_EQ(rowTitles(*news->tableView()), std::vector<std::string> { "优惠速递" });
    EXPECT_TRUE(news->activityView()->isAnimating());
    EXPECT_TRUE(news->rightBarButton()) << "the favourites button";
    ui::testing::expectMatchesReference(*m_window, "news_empty", 1);
}

TEST_F(NewsTabTest, BadgeShowsTheUnreadDealsAndGoesWhenTheDealsOpen)
{
    startService();
    auto news = showNews();
    struct Case {
        long unread;
        const char* badge;
    };
    for (auto c : { Case { 1, "1" }, Case { 9, "9" }, Case { 10, "9+" }, Case { 0, "<none>" }, Case { 3, "3" } }) {
        news->setUnread(c.unread);
        // Layout is forced so the deals cell reflects the new count before its label is read.
        news->tableView()->layoutIfNeeded();
        EXPECT_EQ(badgeText(*news), c.badge) << c.unread;
    }
    ui::testing::expectMatchesReference(*m_window, "news_badge", 2);

    ASSERT_TRUE(tapRow(*news->tableView(), 0));
    // Tapping the deals row clears the count at once, before the deals list has loaded.
    EXPECT_EQ(news->unread(), 0);
    auto* deals = dynamic_cast<ProductListViewController*>(topScreen());
    ASSERT_TRUE(deals);
    // Opening with new deals asks for the newest page at once.
    ASSERT_TRUE(runUntil([&] { return deals->data() && deals->data()->count() > 0; }));
    m_navigation->popViewControllerAnimated(false);
    settle();
    // Back on the news tab, the cleared count leaves no badge.
    EXPECT_EQ(badgeText(*news), "<none>");
}

TEST_F(NewsTabTest, NewsFromTheServiceAndPullToRefresh)
{
    startService();
    auto news = showNews();
    fillFromService(*news);
    EXPECT_FALSE(news->activityView()->isAnimating());
    auto titles = rowTitles(*news->tableView());
    ASSERT_GE(titles.size(), 6u);
    EXPECT_EQ(titles[0], "优惠速递");
    EXPECT_EQ(titles[1], "寄件指南");
    ui::testing::expectMatchesReference(*m_window, "news_tab", 1);
    ui::testing::expectMatchesReference(*m_window, "news_tab", 2);

    // The count of served requests before the pull lets the check below tell a new request apart
    // from the first fill.
    size_t before = served().size();
    pullDown(*news->tableView());
    ASSERT_TRUE(runUntil([&] {
        auto lines = served();
        // The pull must add a request, and the latest one must be the news list request.
        return lines.size() > before && lines.back() == "get.info.list=0";
    }));
}

TEST_F(NewsTabTest, ALaterRunShowsTheCachedNewsAtOnce)
{
    startService();
    {
        auto first = showNews();
        fillFromService(*first);
    }
    // Hiding the window and dropping the shared engine stands in for quitting; the next
    // sharedServerEngine call builds a new client.
    m_window->setHidden(true);
    core::ServerEngine::resetSharedServerEngine();
    settle();

    // The next run's client reads the news list it kept; the tab shows it before any reply.
    auto engine = core::ServerEngine::sharedServerEngine();
    ASSERT_TRUE(engine->infoList());
    // The data is set before the tab is shown, so the spinner never starts.
    auto news = InformationViewController::create();
    news->setData(engine->infoList());
    showRoot(news);
    EXPECT_FALSE(news->activityView()->isAnimating());
    auto titles = rowTitles(*news->tableView());
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[1], "寄件指南");
}

TEST_F(NewsTabTest, SubListsAreKeptApartBySectionId)
{
    startService();
    auto news = showNews();
    fillFromService(*news);

    // Row 1 is the first section after the deals row, whose sid is "101".
    ASSERT_TRUE(tapRow(*news->tableView(), 1));
    auto first = std::dynamic_pointer_cast<SubInfoViewController>(m_navigation->topViewController());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sid()->utf8(), "101");
    ASSERT_TRUE(runUntil([&] { return first->data() != nullptr; }));
    // A sub-list has no header and no favourites button, unlike the news tab.
    EXPECT_FALSE(first->tableView()->hasHeaderView());
    EXPECT_FALSE(first->rightBarButton());
    auto firstRows = rowTitles(*first->tableView());
    EXPECT_EQ(firstRows.front(), "寄件前如何包装易碎品");
    ui::testing::expectMatchesReference(*m_window, "news_sub_list", 1);
    ui::testing::expectMatchesReference(*m_window, "news_sub_list", 2);

    m_navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(tapRow(*news->tableView(), 2));
    auto second = std::dynamic_pointer_cast<SubInfoViewController>(m_navigation->topViewController());
    // Each tap builds a new sub-list controller rather than reusing the first.
    ASSERT_TRUE(second && second != first);
    ASSERT_TRUE(runUntil([&] { return second->data() != nullptr; }));
    EXPECT_EQ(rowTitles(*second->tableView()).front(), "春节期间各快递公司停运安排");
    EXPECT_EQ(rowTitles(*first->tableView()), firstRows) << "the first list kept its own rows";

    // A result for another section leaves the list alone; one with its sid (even as a number) fills it.
    auto other = ns::MutableArray::create({ makeInfo("101", "别的栏目", "") });
    // This result carries the first section's sid, so the second list, opened from row 2, keeps
    // its rows.
    ns::NotificationCenter::defaultCenter()->postNotification("get.info.sub", ns::Dictionary::create({ { "obj", other }, { "sid", ns::str("101") } }));
    settle();
    EXPECT_EQ(rowTitles(*second->tableView()).front(), "春节期间各快递公司停运安排");
    // The same array with the number 102 does fill the second list, so a numeric sid matches the
    // list's sid held as a string.
    ns::NotificationCenter::defaultCenter()->postNotification("get.info.sub", ns::Dictionary::create({ { "obj", other }, { "sid", ns::Number::numberWithInt(102) } }));
    settle();
    EXPECT_EQ(rowTitles(*second->tableView()), std::vector<std::string> { "别的栏目" });
}

TEST_F(NewsTabTest, ArticlesAndLinkSectionsOpenTheirPages)
{
    startService();
    auto news = showNews();
    fillFromService(*news);
    auto titles = rowTitles(*news->tableView());

    // An article of a section.
    ASSERT_TRUE(tapRow(*news->tableView(), 1));
    auto section = std::dynamic_pointer_cast<SubInfoViewController>(m_navigation->topViewController());
    ASSERT_TRUE(section);
    ASSERT_TRUE(runUntil([&] { return section->data() != nullptr; }));
    auto article = rowTitles(*section->tableView()).front();
    ASSERT_TRUE(tapRow(*section->tableView(), 0));
    settle();
    auto browser = dynamic_cast<toolkit::WebBrowserController*>(topScreen());
    ASSERT_TRUE(browser);
    // The page title is read only once loading has ended and a title is present.
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    EXPECT_EQ(browser->mainWebView()->pageTitle(), article);
    settle();
    ui::testing::expectMatchesReference(*m_window, "news_article_page", 2);

    // Back with the browser's bar button, then the list's own; then a section that is a link.
    auto back = m_navigation->navigationBar()->backButtonView();
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::testing::tap(*back));
    settle();
    ASSERT_EQ(topScreen(), section.get());
    ASSERT_TRUE(section->leftBarButton());
    ASSERT_TRUE(ui::testing::tap(*section->leftBarButton()));
    settle();
    ASSERT_EQ(topScreen(), news.get());
    // Row numbers match indexes into titles because both count the deals row first; with six
    // titles the last row is 5.
    auto last = static_cast<long>(titles.size()) - 1;
    ASSERT_EQ(titles.back(), "常见问题");
    ASSERT_TRUE(tapRow(*news->tableView(), last));
    settle();
    browser = dynamic_cast<toolkit::WebBrowserController*>(topScreen());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    EXPECT_EQ(browser->mainWebView()->pageTitle(), "常见问题");
}

TEST_F(NewsTabTest, ASectionWithALinkOpensTheBrowser)
{
    startService();
    auto news = showNews();
    std::string page = m_service->baseUrl() + "/push/pending?token=news";
    // A single news item whose link points at the test service makes it a link section.
    news->setData(ns::Array::create({ makeInfo("7", "常见问题", page) }));
    news->reloadData();
    settle();
    // The cell after the deals row is the link item's row.
    auto cell = news->tableView()->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell);
    // Link rows show no arrow, unlike sections that open a sub-list.
    EXPECT_FALSE(cell->accessoryView()) << "a link row has no arrow";
    ASSERT_TRUE(tapRow(*news->tableView(), 1));
    EXPECT_TRUE(dynamic_cast<toolkit::WebBrowserController*>(topScreen()));
    // The browser keeps the navigation bar and hides the tab bar while pushed.
    EXPECT_FALSE(m_navigation->isNavigationBarHidden());
    EXPECT_TRUE(topScreen()->hidesBottomBarWhenPushed());
}

TEST_F(NewsTabTest, NewsWithoutLinksOrFieldsShowAndDoNothingHarmful)
{
    auto news = showNews();
    auto bare = core::InfoObject::create();
    // A bare object, an item with empty id and link, and a plain string that is no news item each
    // still give a row.
    news->setData(ns::Array::create({ bare, makeInfo("", "无链接无编号", ""), ns::str("不是新闻") }));
    news->reloadData();
    settle();
    // The bare object and the string show empty titles; the deals row stays first.
    EXPECT_EQ(rowTitles(*news->tableView()), (std::vector<std::string> { "优惠速递", "", "无链接无编号", "" }));
    // Tapping any of these rows opens nothing, so the news tab stays on top.
    for (long row = 1; row <= 3; ++row) {
        EXPECT_TRUE(tapRow(*news->tableView(), row));
        EXPECT_EQ(topScreen(), news.get()) << row;
    }
}

} // namespace
} // namespace app::testing
