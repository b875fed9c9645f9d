// The courier catalogue tab against the local tracking service: the kind it starts on, switching
// kinds through the menu bar, a courier's detail screen with six or four rows, a courier list
// with missing fields and bad colours, and pictures of the tab.
#include "tests/app/couriers/couriers_fixture.h"

#include "app/couriers/express_info_cell.h"

#include "core/converters/reply_converters.h"
#include "core/stores/express_catalog.h"

#include "base/color/hex_color.h"
#include "base/json/svc_json_parser.h"
#include "toolkit/browser/web_browser_controller.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/ui/label.h"

namespace app::testing {
namespace {

std::vector<std::string> namesOfKind(int32_t kind, size_t limit)
{
    std::vector<std::string> names;
    auto list = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(kind);
    for (size_t i = 0; list && i < list->count() && names.size() < limit; ++i)
        names.push_back(list->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8());
    return names;
}

long storedCount(int32_t kind)
{
    auto list = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(kind);
    return list ? static_cast<long>(list->count()) : 0;
}

const cg::Color Grey { 0.31640625, 0.36328125, 0.40234375, 1 };

class CourierTabTest : public CouriersTest { };

TEST_F(CourierTabTest, StartsOnTheForwardingKind)
{
    startService();
    auto tab = showTab();
    ASSERT_TRUE(tab->menuBar());
    EXPECT_EQ(tab->menuBar()->selectedItemIndex(), ExpressViewController::ForwardingMenuIndex);
    ASSERT_GT(storedCount(core::ExpressInfo::Forwarding), 0);
    EXPECT_EQ(tab->myTable()->numberOfRowsInSection(0), storedCount(core::ExpressInfo::Forwarding));
    auto visible = rowTexts(*tab->myTable());
    EXPECT_EQ(visible, namesOfKind(core::ExpressInfo::Forwarding, visible.size()));
    EXPECT_EQ(visible.front(), "海淘转运");
    // The logo is the title bar's, the back button absent on a tab root.
    EXPECT_TRUE(tab->titleView()->viewWithTag(DIruViewController::LogoTag));
    EXPECT_FALSE(tab->leftBarButton());
    // The add button sits flush with the right edge of the title bar.
    ASSERT_TRUE(tab->rightBarButton());
    EXPECT_DOUBLE_EQ(cg::RectGetMaxX(tab->rightBarButton()->frame()), 320);
    EXPECT_DOUBLE_EQ(tab->rightBarButton()->frame().origin.y, 0);
    EXPECT_DOUBLE_EQ(tab->rightBarButton()->frame().size.height, 43);
}

TEST_F(CourierTabTest, TappingAKindListsItsCouriers)
{
    startService();
    auto tab = showTab();
    auto& bar = *tab->menuBar();
    struct Case {
        unsigned index;
        int32_t kind;
        const char* first;
    };
    const Case cases[] = {
        { 0, core::ExpressInfo::Domestic, "迅驰速运" },
        { 2, core::ExpressInfo::Foreign, "环球速运" },
        { 2, core::ExpressInfo::Foreign, "环球速运" }, // the same item again reloads the same list
        { 1, core::ExpressInfo::Forwarding, "海淘转运" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(tapMenuItem(bar, c.index));
        settle();
        EXPECT_EQ(bar.selectedItemIndex(), c.index);
        EXPECT_EQ(tab->myTable()->numberOfRowsInSection(0), storedCount(c.kind));
        auto visible = rowTexts(*tab->myTable());
        ASSERT_FALSE(visible.empty());
        EXPECT_EQ(visible.front(), c.first);
        EXPECT_EQ(visible, namesOfKind(c.kind, visible.size()));
    }

    // The padding before the first item and after the last selects nothing.
    for (double x : { 3.0, 317.0 }) {
        ui::testing::tap(bar.menuBarView()->convertPointToView({ x, 20 }, nullptr));
        settle();
        EXPECT_EQ(bar.selectedItemIndex(), 1u);
        EXPECT_EQ(tab->myTable()->numberOfRowsInSection(0), storedCount(core::ExpressInfo::Forwarding));
    }
}

TEST_F(CourierTabTest, ACourierOpensItsDetailWithSixOrFourRows)
{
    startService();
    auto tab = showTab();
    struct Case {
        unsigned menuIndex;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { 1, { "网址", "转运州", "价格", "电话", "Email", "KK" } },
        { 0, { "网址", "电话", "Email", "KK" } },
        { 2, { "网址", "电话", "Email", "KK" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuIndex);
        ASSERT_TRUE(tapMenuItem(*tab->menuBar(), c.menuIndex));
        settle();
        auto courier = tab->data()->objectAtIndexAs<core::ExpressInfo>(0);
        ASSERT_TRUE(tapRow(*tab->myTable(), 0));
        settle(1);
        auto guide = std::dynamic_pointer_cast<ExpressGuideViewController>(m_navigation->topViewController());
        ASSERT_TRUE(guide);
        EXPECT_EQ(guide->expressInfo(), courier);
        auto label = std::dynamic_pointer_cast<ui::Label>(guide->titleView()->viewWithTag(DIruViewController::TitleLabelTag));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), courier->name()->utf8());

        std::vector<std::string> titles;
        for (const auto& text : rowTexts(*guide->myTable()))
            titles.push_back(text.substr(0, text.find('|')));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(rowTexts(*guide->myTable()).front(), "网址|" + courier->url()->utf8());

        // Back to the tab: the row is no longer selected.
        ASSERT_TRUE(guide->leftBarButton());
        ASSERT_TRUE(ui::testing::tap(*guide->leftBarButton()));
        settle(1);
        EXPECT_EQ(m_navigation->topViewController(), tab);
        EXPECT_FALSE(tab->myTable()->indexPathForSelectedRow());
    }
}

TEST_F(CourierTabTest, LogosComeFromTheServiceAndNamesTakeTheirColours)
{
    startService();
    auto tab = showTab();
    ASSERT_TRUE(runUntil([&] { return logosLoaded(*tab->myTable()); }));
    auto first = std::dynamic_pointer_cast<ExpressInfoCell>(tab->myTable()->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(first);
    // 86 x 31 points drawn for a scale-2 screen.
    EXPECT_EQ(first->expressIcon()->image()->size().width, 172);
    EXPECT_EQ(first->expressTitle()->textColor(), *base::Utility::colorWithHexString(ns::str("#FF5722")));
    // The featured courier is bold, with its sub-name under the name; its numbers are not
    // scanned, so it has no code icon.
    EXPECT_TRUE(first->expressTitle()->font().isBold());
    EXPECT_FALSE(first->accessoryView());
    first->layoutIfNeeded();
    EXPECT_EQ(first->expressSubTitle()->text(), "美国转运");
    EXPECT_DOUBLE_EQ(first->expressTitle()->frame().origin.y, 12);
    EXPECT_DOUBLE_EQ(first->expressSubTitle()->frame().origin.y, 30);

    // Domestic: the first courier's numbers can be scanned, the second's too, the third's not.
    ASSERT_TRUE(tapMenuItem(*tab->menuBar(), 0));
    ASSERT_TRUE(runUntil([&] { return logosLoaded(*tab->myTable()); }));
    std::vector<bool> icons;
    for (long row = 0; row < 3; ++row)
        icons.push_back(tab->myTable()->cellForRowAtIndexPath({ 0, row })->accessoryView() != nullptr);
    EXPECT_EQ(icons, (std::vector<bool> { true, true, false }));
}

TEST_F(CourierTabTest, TabPictures)
{
    startService();
    auto tab = showTab();
    ASSERT_TRUE(runUntil([&] { return logosLoaded(*tab->myTable()); }));
    settle();
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*m_tabs->view(), "courier_tab_forwarding", scale));

    ASSERT_TRUE(tapMenuItem(*tab->menuBar(), 0));
    ASSERT_TRUE(runUntil([&] { return logosLoaded(*tab->myTable()); }));
    settle();
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*m_tabs->view(), "courier_tab_domestic", scale));
}

TEST_F(CourierTabTest, DetailPictures)
{
    startService();
    auto tab = showTab();
    ASSERT_TRUE(tapRow(*tab->myTable(), 0));
    settle(1);
    auto guide = std::dynamic_pointer_cast<ExpressGuideViewController>(m_navigation->topViewController());
    ASSERT_TRUE(guide);
    auto header = guide->myTable()->tableHeaderView();
    ASSERT_TRUE(header && !header->subviews().empty());
    auto logo = std::dynamic_pointer_cast<ui::ImageView>(header->subviews().front());
    ASSERT_TRUE(runUntil([&] { return logo && logo->image(); }));
    settle();
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*m_tabs->view(), "courier_detail_forwarding", scale));
}

TEST_F(CourierTabTest, ACouriersSiteOpensItsPageInTheBrowser)
{
    startService();
    auto tab = showTab();
    auto courier = tab->data()->objectAtIndexAs<core::ExpressInfo>(0);
    ASSERT_TRUE(tapRow(*tab->myTable(), 0));
    settle(1);
    auto guide = std::dynamic_pointer_cast<ExpressGuideViewController>(m_navigation->topViewController());
    ASSERT_TRUE(guide);
    EXPECT_EQ(courier->url()->utf8().rfind(".test"), courier->url()->utf8().size() - 5) << "a host of ours";
    ASSERT_TRUE(tapRow(*guide->myTable(), 0));
    settle(0.5);
    ASSERT_TRUE(ui::testing::pressActionSheetButton("打开网址"));
    settle(0.5);
    auto browser = std::dynamic_pointer_cast<toolkit::WebBrowserController>(m_navigation->topViewController());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    settle();
    EXPECT_EQ(browser->mainWebView()->pageTitle(), courier->name()->utf8());
    ui::testing::expectMatchesReference(*m_window, "courier_site_page", 2);

    // The bar's back button, where it is drawn, leads back to the courier.
    auto back = m_navigation->navigationBar()->backButtonView();
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::testing::tap(*back));
    settle(1);
    EXPECT_EQ(m_navigation->topViewController(), guide);
}

// A list as a careless service might send it: fields missing, null and malformed colours, a
// name that is a number, an empty list entry.
constexpr const char* CarelessList = R"([
    {"exid":"plain","name":"只有名字","type":0},
    {"exid":"nullcolor","name":"空颜色","type":0,"color":null,"subtitle":null,"logo_url":null,"hasqr":null},
    {"exid":"badcolor","name":"坏颜色","type":0,"color":"#GG0000","subtitle":"x"},
    {"exid":"shortcolor","name":"短颜色","type":0,"color":"#F00F","isbold":"yes"},
    {"exid":"numbername","name":12345,"type":0,"color":12},
    {"exid":"nothing","type":0},
    {}
])";

TEST_F(CourierTabTest, ACarelessCourierListShowsWithoutCrashing)
{
    auto parsed = ns::as<ns::Array>(base::JSONValue(CarelessList));
    ASSERT_TRUE(parsed);
    auto list = ns::MutableArray::create();
    for (size_t i = 0; i < parsed->count(); ++i) {
        if (auto entry = parsed->objectAtIndexAs<ns::Dictionary>(i)) {
            if (auto courier = core::DataObject::toExpressInfo(*entry))
                list->addObject(courier);
        }
    }
    core::ExpressCatalog::sharedExpressCatalog()->addExpressInfo(*list);

    auto tab = showTab();
    ASSERT_TRUE(tapMenuItem(*tab->menuBar(), 0));
    settle();
    long rows = tab->myTable()->numberOfRowsInSection(0);
    EXPECT_GE(rows, 5);
    for (const auto& cell : tab->myTable()->visibleCells()) {
        auto courier = std::dynamic_pointer_cast<ExpressInfoCell>(cell);
        ASSERT_TRUE(courier);
        cell->layoutIfNeeded();
        // A colour the colour reader cannot take leaves the name grey; "#GG0000" it reads
        // digit by digit (as black).
        auto expected = base::Utility::colorWithHexString(courier->expressInfo()->color()).value_or(Grey);
        EXPECT_EQ(courier->expressTitle()->textColor(), expected) << courier->expressTitle()->text();
        EXPECT_EQ(courier->expressTitle()->textColor() == Grey, courier->expressTitle()->text() != "坏颜色");
        // A sub-name of one character or none leaves the name centred.
        EXPECT_DOUBLE_EQ(courier->expressTitle()->frame().origin.y, 18) << courier->expressTitle()->text();
        EXPECT_FALSE(courier->expressIcon()->image());
    }
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*m_tabs->view(), "courier_tab_careless", scale));

    // Every row opens a detail screen whose empty rows do nothing.
    for (long row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(tapRow(*tab->myTable(), row));
        settle(1);
        auto guide = std::dynamic_pointer_cast<ExpressGuideViewController>(m_navigation->topViewController());
        ASSERT_TRUE(guide);
        for (long detailRow = 0; detailRow < guide->myTable()->numberOfRowsInSection(0); ++detailRow) {
            ASSERT_TRUE(tapRow(*guide->myTable(), detailRow));
            settle(0.5);
            EXPECT_FALSE(ui::testing::visibleActionSheet());
        }
        ASSERT_TRUE(guide->leftBarButton());
        ui::testing::tap(*guide->leftBarButton());
        settle(1);
    }
}

} // namespace
} // namespace app::testing
