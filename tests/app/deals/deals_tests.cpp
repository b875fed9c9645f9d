// Deals and favourites: prices, the deals list's cache and paging marks, the favourite toggle
// as the service sees it, the favourites list with swipe delete and the address sheet, and
// files or replies with fields missing.
#include "tests/app/news/tabs_fixture.h"
#include "tests/support/port_hold.h"

#include "app/deals/fav_list_view_controller.h"
#include "app/deals/product_archive.h"
#include "app/deals/product_datail_view_controller.h"
#include "app/deals/product_list_view_controller.h"
#include "app/deals/product_view_cell.h"
#include "app/news/information_view_controller.h"
#include "app/shell/app_delegate.h"

#include "core/service/server_engine.h"
#include "toolkit/browser/web_browser_controller.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/layer.h"

#include <algorithm>
#include <fstream>

namespace app::testing {
namespace {

// Fixture for deals and favourites, using the news tabs' reference and render directories.
class DealsTest : public TabsTest {
protected:
    DealsTest() : TabsTest(TABS_REFERENCES_DIR, TABS_RENDERED_DIR) { }

    std::shared_ptr<ProductListViewController> showDeals()
    {
        // As the news tab opens it: pushed over the tab's root, without the tab bar.
        showRoot(InformationViewController::create());
        auto deals = ProductListViewController::create();
        deals->setHidesBottomBarWhenPushed(true);
        push(deals);
        return deals;
    }

    // A null list gives an empty result. An entry that is not a deal, or has no gid, is recorded
    // as "-", so positions still line up when comparing.
    static std::vector<std::string> gidsIn(const std::shared_ptr<ns::Array>& list)
    {
        std::vector<std::string> gids;
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto deal = list->objectAtIndexAs<core::ProductObject>(i);
            gids.push_back(deal && deal->gid() ? deal->gid()->utf8() : std::string("-"));
        }
        return gids;
    }

    static std::vector<std::string> favouritesFile()
    {
        // Pending writes are waited for first, so the read sees the file after the last change and
        // not before it.
        deals::waitForWrites();
        return gidsIn(deals::readProducts(deals::FavouritesFileName));
    }

    static void writeFile(std::string_view name, const std::string& bytes)
    {
        // Raw bytes are written in binary mode into the documents directory, for planting files
        // that are not valid archives.
        std::ofstream(deals::documentsFile(name), std::ios::binary) << bytes;
    }

    static void archive(std::string_view name, std::vector<ns::Id> objects)
    {
        // This ASSERT only returns from the helper, but the case is still marked failed when
        // archiving does not succeed.
        ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::Array::create(std::move(objects)), deals::documentsFile(name)));
    }

    static std::string defaultsText(std::string_view key)
    {
        auto value = ns::UserDefaults::standardUserDefaults()->objectForKey(key);
        return value ? ns::describe(value) : std::string("<none>");
    }
};

TEST(DealPrices, SecondPriceInYuan)
{
    struct Case {
        const char* price;
        const char* yuan;
    };
    // The yuan text is the dollar amount times 6.18, to two places: $4.99 gives 30.8382 and shows
    // as ¥30.84. Prices that are not a leading "$" with a number give an empty text, including a
    // bare "$", letters, a suffix "$" and 1e400, which is beyond a double.
    for (auto c : { Case { "$10", "¥61.80" }, Case { "$4.99", "¥30.84" }, Case { "$0", "¥0.00" }, Case { "¥12.90", "" },
             Case { "", "" }, Case { "$", "" }, Case { "$abc", "" }, Case { "$1e400", "" }, Case { "10$", "" } })
        EXPECT_EQ(ProductViewCell::secondPriceText(c.price), c.yuan) << c.price;
}

TEST(DealCell, OnePriceSitsAtFifteenTwoPricesStack)
{
    ns::RunLoop::setMainThread();
    auto cell = ProductViewCell::create(ui::TableViewCellStyle::Subtitle, "cell");
    cell->setFrame(cg::RectMake(0, 0, 320, 57));
    cell->setProduct(TabsTest::makeDeal("1", "本地价", "¥12.90"));
    cell->layoutIfNeeded();
    // A lone local price is placed at y 15 and x 276.
    EXPECT_EQ(cell->price1()->frame().origin.y, 15);
    EXPECT_EQ(cell->price1()->frame().origin.x, 276);
    EXPECT_EQ(cell->price2()->text(), "");

    cell->setProduct(TabsTest::makeDeal("2", "美元价", "$10"));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->price2()->text(), "¥61.80");
    // With a dollar price, the first price moves up to 12 and the yuan line sits directly under
    // it.
    EXPECT_EQ(cell->price1()->frame().origin.y, 12);
    EXPECT_EQ(cell->price2()->frame().origin.y, cg::RectGetMaxY(cell->price1()->frame()));

    // An empty deal clears both labels instead of keeping the previous deal's prices.
    cell->setProduct(TabsTest::makeDeal("", "", ""));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->price1()->text(), "");
    EXPECT_EQ(cell->price2()->text(), "");
}

TEST_F(DealsTest, FirstRunRefreshesAtOnceLaterRunsShowTheCache)
{
    startService();
    auto list = showDeals();
    // With no cache the list asks for a page at once and waits for its ten deals.
    ASSERT_TRUE(runUntil([&] { return list->data() && list->data()->count() == 10; }));
    auto first = gidsIn(list->data());
    EXPECT_EQ(first.front(), "1036");
    // The first page runs from 1036 down to 1027. The paging mark stores the lowest gid and the
    // newest-deal key stores the highest.
    EXPECT_EQ(defaultsText(ProductListViewController::PagingMarkKey), "1027");
    EXPECT_EQ(defaultsText(ProductListViewController::NewestDealKey), "1036");
    deals::waitForWrites();
    // The page just shown is also what was written to the deals cache file.
    EXPECT_EQ(gidsIn(deals::readProducts(deals::DealsFileName)), first);
    // The pictures come from the service through the web data cache.
    EXPECT_TRUE(runUntil([&] {
        auto cells = list->tableView()->visibleCells();
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
            auto deal = std::dynamic_pointer_cast<ProductViewCell>(cell);
            return deal && deal->pictureView()->image();
        });
    }));
    settle(2);
    // The list is compared with references at scales 1 and 2.
    ui::testing::expectMatchesReference(*m_window, "deals_list", 1);
    ui::testing::expectMatchesReference(*m_window, "deals_list", 2);

    // Requests served so far are counted, so the second list can be checked for not adding any.
    size_t requests = served().size();
    auto again = ProductListViewController::create();
    push(again);
    // A second list controller reads the cache in create, so its data matches before any settling.
    EXPECT_EQ(gidsIn(again->data()), first) << "the cache shows at once";
    settle(2);
    EXPECT_EQ(served().size(), requests) << "and no page is asked for";
}

// Without a cache the list spins while it waits for its first page; a first page that cannot
// come (the service is away) stops the spinner, as a page that comes does.
TEST_F(DealsTest, TheSpinnerGoesWhenTheFirstPageCannotCome)
{
    startService();
    int port = m_service->port();
    m_service->stop();
    // The stopped service's port is held, so nothing else answers on it and the first page request
    // fails.
    diru::testing::PortHold hold(port);
    ASSERT_TRUE(hold.held());
    auto list = showDeals();
    EXPECT_TRUE(runUntil([&] { return !list->activityView()->isAnimating(); })) << "the spinner stays after the failure";
    // After the failure the list still has no data: no empty page is substituted.
    EXPECT_FALSE(list->data());
}

// The application as launched: the service has deals the device has not seen, so the news tab
// counts them; opening the deals from there on a first run asks for the first page once, and a
// pull at the end asks for the next page once.
TEST_F(DealsTest, OpeningTheDealsFromTheNewsTabAsksForEachPageOnce)
{
    startService();
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // Both launch keys are stored before launchApplication, so the delegate reads them during
    // launch.
    defaults->setObject(ns::str("1"), AppDelegate::FirstLaunchKey);
    defaults->setObject(ns::str("1"), AppDelegate::FirstAddOrderLaunchKey);
    ASSERT_TRUE(launchApplication());
    auto news = m_delegate->informationViewController();
    // The news tab counts unread deals before it is opened. served shows that counting did not ask
    // for the first page.
    ASSERT_TRUE(runUntil([&] { return news->unread() > 0; }));
    ASSERT_TRUE(ui::testing::tap(*m_delegate->tabBarController()->buttons()[AppDelegate::NewsTab]));
    settle();
    EXPECT_EQ(served("get.goods_info.list=0"), 0u);

    ASSERT_TRUE(tapRow(*news->tableView(), 0));
    auto deals = std::dynamic_pointer_cast<ProductListViewController>(news->navigationController()->topViewController());
    ASSERT_TRUE(deals);
    ASSERT_TRUE(runUntil([&] { return deals->data() && deals->data()->count() == 10; }));
    settle(2);
    // served counts the lines matching the first-page request, and the next page below uses the
    // same request text, so the count goes 0, 1, 2.
    EXPECT_EQ(served("get.goods_info.list=0"), 1u);

    pullUp(*deals->tableView());
    ASSERT_TRUE(runUntil([&] { return deals->data()->count() == 20; }));
    settle(2);
    EXPECT_EQ(served("get.goods_info.list=0"), 2u);
}

TEST_F(DealsTest, AnUnreadableCacheIsNoCacheAndRefreshes)
{
    startService();
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // Three kinds of unreadable cache: bytes that are not an archive, a valid archive cut to half
    // its length, and an archive of a string instead of deals.
    std::vector<Case> cases {
        { "not an archive", [] { writeFile(deals::DealsFileName, "garbage, not a property list"); } },
        { "a cut archive", [] {
             auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Array::create({ makeDeal("5", "半截", "$1") }));
             std::string bytes(reinterpret_cast<const char*>(data->bytes()), data->length() / 2);
             writeFile(deals::DealsFileName, bytes);
         } },
        { "not deals", [] { archive(deals::DealsFileName, { ns::str("1001") }); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its bad file before showing the list, overwriting the good cache the
        // previous case's refresh left.
        c.write();
        size_t asked = served().size();
        auto list = showDeals();
        ASSERT_TRUE(runUntil([&] { return list->data() && list->data()->count() == 10; }));
        auto lines = served();
        ASSERT_GT(lines.size(), asked);
        // The newest request served after the list opened must be the first-page request, so the
        // bad cache was treated as no cache.
        EXPECT_EQ(lines.back(), "get.goods_info.list=0");
    }
}

TEST_F(DealsTest, PagingFollowsTheStoredMark)
{
    startService();
    archive(deals::DealsFileName, { makeDeal("1020", "缓存的优惠", "$2") });
    ns::UserDefaults::standardUserDefaults()->setObject(ns::str("1020"), ProductListViewController::PagingMarkKey);
    auto list = showDeals();
    // minID comes from the stored mark, not from the single cached deal.
    EXPECT_EQ(list->minID()->utf8(), "1020");
    pullUp(*list->tableView());
    ASSERT_TRUE(runUntil([&] { return list->data()->count() == 11; }));
    auto gids = gidsIn(list->data());
    EXPECT_EQ(gids[0], "1020");
    // The pull loads 1019 to 1010 under the cached 1020, giving 11 rows, and the mark drops to the
    // new lowest gid, 1010.
    EXPECT_EQ(gids[1], "1019") << "the next page starts below the mark";
    EXPECT_EQ(defaultsText(ProductListViewController::PagingMarkKey), "1010");

    // The last pages: the mark runs out and a further pull asks for nothing.
    settle(2);
    pullUp(*list->tableView());
    ASSERT_TRUE(runUntil([&] { return list->data()->count() == 20; }));
    settle(2);
    pullUp(*list->tableView());
    // Once the pages run out the mark is stored as "0". From then on a pull sends no request and
    // the rows stay at 20.
    ASSERT_TRUE(runUntil([&] { return defaultsText(ProductListViewController::PagingMarkKey) == "0"; }));
    settle(2);
    size_t requests = served().size();
    pullUp(*list->tableView());
    settle(2);
    EXPECT_EQ(served().size(), requests);
    EXPECT_EQ(list->data()->count(), 20u);

    // Pulling down replaces the rows with the newest page.
    list->tableView()->setContentOffset(cg::PointZero);
    settle(11);
    pullDown(*list->tableView());
    ASSERT_TRUE(runUntil([&] { return list->data()->count() == 10; }));
    // A pull down replaces the rows with the newest ten instead of adding to them.
    EXPECT_EQ(gidsIn(list->data()).front(), "1036");
}

TEST_F(DealsTest, TheDetailShowsTheRowsSmallPictureUntilTheLargeOneArrives)
{
    startService();
    auto list = showDeals();
    ASSERT_TRUE(runUntil([&] {
        auto cell = list->data() && list->data()->count() > 1 ? std::dynamic_pointer_cast<ProductViewCell>(list->tableView()->cellForRowAtIndexPath({ 0, 1 })) : nullptr;
        return cell && cell->pictureView()->image();
    }));
    // The size of row 1's small picture is kept for comparison with the detail screen's picture.
    auto small = std::dynamic_pointer_cast<ProductViewCell>(list->tableView()->cellForRowAtIndexPath({ 0, 1 }))->pictureView()->image()->size();
    // The large picture cannot come now: the small one, cached from the row, stays.
    m_service->stop();
    ASSERT_TRUE(tapRow(*list->tableView(), 1));
    auto detail = std::dynamic_pointer_cast<ProductDatailViewController>(m_navigation->topViewController());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(detail->pictureView()->image());
    EXPECT_EQ(detail->pictureView()->image()->size(), small);
}

TEST_F(DealsTest, FavouriteOnAndOffIsSeenByTheService)
{
    startService();
    auto list = showDeals();
    ASSERT_TRUE(runUntil([&] { return list->data() && list->data()->count() == 10; }));
    // Row 1 is the second deal of the first page, gid 1035.
    ASSERT_TRUE(tapRow(*list->tableView(), 1));
    auto detail = std::dynamic_pointer_cast<ProductDatailViewController>(m_navigation->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(runUntil([&] { return detail->pictureView()->image() != nullptr; }));
    EXPECT_FALSE(detail->loveView()->isHighlighted());
    // The large picture has a pixel for every pixel it covers on a scale 2 screen, so it is drawn
    // sharp, not blown up from fewer.
    auto view = detail->pictureView();
    ASSERT_TRUE(runUntil([&] { return view->image() && view->image()->CGImage()->width() > 92; })) << "the large picture";
    cg::Rect shown = ui::rectForContentMode(ui::ContentMode::ScaleAspectFit, view->image()->size(), view->bounds());
    // Under aspect fit, the picture's pixel width and height are each at least twice the points it
    // fills, so it is not scaled up on a scale 2 screen.
    EXPECT_GE(view->image()->CGImage()->width(), 2 * shown.size.width);
    EXPECT_GE(view->image()->CGImage()->height(), 2 * shown.size.height);
    settle(2);
    ui::testing::expectMatchesReference(*m_window, "deal_detail", 1);
    ui::testing::expectMatchesReference(*m_window, "deal_detail", 2);

    ASSERT_TRUE(ui::testing::tap(*detail->loveView()));
    EXPECT_TRUE(detail->loveView()->isHighlighted());
    // The tap writes the favourites file, checked once pending writes are done. The service's view
    // of the favourites is waited for separately, since it arrives later.
    EXPECT_EQ(favouritesFile(), std::vector<std::string> { "1035" });
    ASSERT_TRUE(runUntil([&] { return serviceFavourites() == std::vector<std::string> { "1035" }; }));

    // A new screen on the same deal knows it is a favourite.
    EXPECT_TRUE(ProductDatailViewController::create(makeDeal("1035", "", ""))->isExistedMyGid());
    EXPECT_FALSE(ProductDatailViewController::create(makeDeal("1034", "", ""))->isExistedMyGid());

    ASSERT_TRUE(ui::testing::tap(*detail->loveView()));
    EXPECT_FALSE(detail->loveView()->isHighlighted());
    // Tapping the heart again empties both the file and the service's list.
    EXPECT_TRUE(favouritesFile().empty());
    ASSERT_TRUE(runUntil([&] { return serviceFavourites().empty(); }));
}

TEST_F(DealsTest, TheDirectLinkOpensTheDealsPage)
{
    startService();
    auto list = showDeals();
    ASSERT_TRUE(runUntil([&] { return list->data() && list->data()->count() == 10; }));
    ASSERT_TRUE(tapRow(*list->tableView(), 0));
    auto detail = std::dynamic_pointer_cast<ProductDatailViewController>(m_navigation->topViewController());
    ASSERT_TRUE(detail);
    settle();
    auto link = ui::testing::findViewWithText("直达链接", detail->view().get());
    ASSERT_TRUE(link);
    ASSERT_TRUE(ui::testing::tap(*link));
    settle();
    auto browser = dynamic_cast<toolkit::WebBrowserController*>(topScreen());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    // The browser shows the deal's page inside the application, so its title equals the deal's
    // title and no URL goes outside.
    EXPECT_EQ(browser->mainWebView()->pageTitle(), detail->data()->title()->utf8());
    EXPECT_TRUE(openedURLs().empty()) << "the page opens inside the application";
}

class FavouritesTest : public DealsTest {
protected:
    // Pictures are pointed at the service only while it runs and only for deals with a gid. The
    // archive is written before the list is created, so the list reads these favourites.
    std::shared_ptr<FavListViewController> showFavourites(std::vector<ns::Id> favourites)
    {
        // With the service running, the favourites show its pictures.
        for (const auto& object : favourites) {
            auto deal = ns::as<core::ProductObject>(object);
            if (m_service && deal && deal->gid())
                deal->setSimg(ns::str(m_service->baseUrl() + "/deals/" + deal->gid()->utf8() + "_s.jpg"));
        }
        archive(deals::FavouritesFileName, std::move(favourites));
        auto list = FavListViewController::create();
        list->setHidesBottomBarWhenPushed(true);
        showRoot(InformationViewController::create());
        push(list);
        return list;
    }

    std::shared_ptr<ui::TableView> table(FavListViewController& list)
    {
        // The table is looked up by its tag in the content view, so null means the view is not
        // there.
        return std::dynamic_pointer_cast<ui::TableView>(list.contentView()->viewWithTag(FavListViewController::TableTag));
    }
};

TEST_F(FavouritesTest, SwipeDeleteChangesTheListThenTheFileAndTellsTheService)
{
    startService();
    auto engine = core::ServerEngine::sharedServerEngine();
    // The service is told about the three favourites first, so the swipe deletions below have
    // entries to remove there.
    for (const char* gid : { "1030", "1031", "1032" })
        engine->RequestfSetProudct(ns::str(gid), true);
    ASSERT_TRUE(runUntil([&] { return serviceFavourites().size() == 3; }));

    auto list = showFavourites({ makeDeal("1030", "气泡膜", "$4.99"), makeDeal("1031", "纸箱", "¥19.80"), makeDeal("1032", "电子秤", "$5.66") });
    auto rows = table(*list);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->numberOfRowsInSection(0), 3);
    EXPECT_TRUE(runUntil([&] {
        auto cell = std::dynamic_pointer_cast<ProductViewCell>(rows->cellForRowAtIndexPath({ 0, 2 }));
        return cell && cell->pictureView()->image();
    }));
    settle();
    ui::testing::expectMatchesReference(*m_window, "favourites", 1);
    ui::testing::expectMatchesReference(*m_window, "favourites", 2);

    // Two deletions in a row: each file write has the list as it was after its own change.
    for (int i = 0; i < 2; ++i) {
        swipeRow(*rows, 0);
        auto confirm = ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl");
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(ui::testing::tap(*confirm));
    }
    EXPECT_EQ(gidsIn(list->favGids()), std::vector<std::string> { "1032" });
    EXPECT_EQ(rows->numberOfRowsInSection(0), 1);
    EXPECT_EQ(favouritesFile(), std::vector<std::string> { "1032" });
    ASSERT_TRUE(runUntil([&] { return serviceFavourites() == std::vector<std::string> { "1032" }; }));
}

TEST_F(FavouritesTest, UnfavouritingInTheDetailRemovesTheRowOnReturn)
{
    startService();
    auto list = showFavourites({ makeDeal("1030", "气泡膜", "$4.99"), makeDeal("1031", "纸箱", "¥19.80") });
    ASSERT_TRUE(tapRow(*table(*list), 1));
    auto detail = std::dynamic_pointer_cast<ProductDatailViewController>(m_navigation->topViewController());
    // The heart is already lit on entry because the deal is in the favourites file.
    ASSERT_TRUE(detail && detail->loveView()->isHighlighted());
    ASSERT_TRUE(ui::testing::tap(*detail->loveView()));
    settle();
    ASSERT_TRUE(detail->leftBarButton());
    ASSERT_TRUE(ui::testing::tap(*detail->leftBarButton()));
    settle(2);
    // Going back shows the list again, now without the deal that was unfavourited in the detail
    // screen.
    EXPECT_EQ(topScreen(), list.get());
    EXPECT_EQ(gidsIn(list->favGids()), std::vector<std::string> { "1030" });
    EXPECT_EQ(table(*list)->numberOfRowsInSection(0), 1);
}

TEST_F(FavouritesTest, TheAddressSheetCopiesTheAddress)
{
    startService();
    auto list = showFavourites({ makeDeal("1030", "气泡膜", "$4.99") });
    auto bar = list->contentView()->viewWithTag(FavListViewController::URLBarTag);
    ASSERT_TRUE(bar);
    auto button = ui::testing::findViewWithText(" 专属收藏网址:http://www.diru.test/favorites");
    ASSERT_TRUE(button);
    ASSERT_TRUE(ui::testing::tap(*button));
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "提示");
    // Pressing the copy button puts the bare address on the pasteboard and shows a confirmation.
    ASSERT_TRUE(ui::testing::pressActionSheetButton("复制链接"));
    settle(0.5);
    EXPECT_EQ(pasteboardText(), "http://www.diru.test/favorites");
    EXPECT_TRUE(ui::testing::findViewWithText("已复制"));
}

TEST_F(FavouritesTest, TheAddressSheetOpensTheFavouritesPage)
{
    startService();
    auto list = showFavourites({ makeDeal("1030", "气泡膜", "$4.99") });
    settle();
    // Tapped where the bar is drawn, at the bottom of the screen.
    auto bar = list->contentView()->viewWithTag(FavListViewController::URLBarTag);
    ASSERT_TRUE(bar);
    // The bar is tapped at its screen point instead of through the view, so the check covers where
    // it is drawn.
    auto point = ui::testing::screenCenterOf(*bar);
    EXPECT_GT(point.y, 440);
    ASSERT_TRUE(ui::testing::tap(point));
    settle(0.5);
    ASSERT_TRUE(ui::testing::pressActionSheetButton("打开链接"));
    settle();
    auto browser = dynamic_cast<toolkit::WebBrowserController*>(topScreen());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    EXPECT_EQ(browser->mainWebView()->pageTitle(), "专属收藏");
}

TEST_F(FavouritesTest, WithoutAnAddressThereIsNoBar)
{
    // No service is started here, and the list is opened with no favourites.
    auto list = showFavourites({});
    EXPECT_FALSE(list->contentView()->viewWithTag(FavListViewController::URLBarTag));
    EXPECT_EQ(table(*list)->numberOfRowsInSection(0), 0);
}

TEST_F(FavouritesTest, AnUnreadableFavouritesFileIsNoFavourites)
{
    // The file looks like a binary property list at first but does not parse, so it reads as no
    // favourites and no deal is found among them.
    writeFile(deals::FavouritesFileName, "bplist00 but not really");
    EXPECT_EQ(deals::readFavourites()->count(), 0u);
    EXPECT_FALSE(ProductDatailViewController::create(makeDeal("1", "", ""))->isExistedMyGid());
}

TEST_F(DealsTest, DealsWithFieldsMissingStillShow)
{
    auto bare = core::ProductObject::create();
    // The cache holds a deal with no fields at all, one with only a title and one with only a
    // price, and no service is started.
    archive(deals::DealsFileName, { bare, makeDeal("1001", "只有标题", ""), makeDeal("1002", "", "$3.5") });
    auto list = showDeals();
    ASSERT_EQ(list->data()->count(), 3u);
    list->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ProductViewCell>(list->tableView()->cellForRowAtIndexPath({ 0, 2 }));
    ASSERT_TRUE(cell);
    // Row 2's "$3.5" becomes 3.5 × 6.18 = ¥21.63.
    EXPECT_EQ(cell->price2()->text(), "¥21.63");
    ASSERT_TRUE(tapRow(*list->tableView(), 0));
    auto detail = std::dynamic_pointer_cast<ProductDatailViewController>(m_navigation->topViewController());
    ASSERT_TRUE(detail);
    auto link = ui::testing::findViewWithText("直达链接", detail->view().get());
    ASSERT_TRUE(link);
    ui::testing::tap(*link);
    settle();
    // Row 0 is the bare deal, which has no page, so the tap leaves the detail screen on top.
    EXPECT_EQ(topScreen(), detail.get()) << "no shop page, nothing to open";
    ui::testing::expectMatchesReference(*m_window, "deal_detail_bare", 1);
}

} // namespace
} // namespace app::testing
