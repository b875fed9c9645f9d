// The bars: navigation bar items and the back button, bar button items reached by taps,
// toolbar spacing, the search bar's delegate, the hooks a library installs on every bar, and
// how a navigation controller with a table and toolbar and a tab bar controller with a badge
// look at scale 1 and 2.
#include "platform/foundation/device_record.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using cg::RectMake;

// Every test in this fixture gets a new window that is key and visible, with a white background.
// m_session is declared before m_window, so C++ constructs it first and destroys it after the
// window has gone.
class BarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting the folders before any view is built lets any test here call
        // expectMatchesReference. Both directories are macros supplied by the build.
        ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
        m_window = Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
    }

    // The root is moved into a new navigation controller, and its view is put in the fixture's
    // window. Pending layout then runs, so the bar's item views already have frames when the
    // caller reads or taps them.
    std::shared_ptr<NavigationController> shownNavigation(std::shared_ptr<ViewController> root)
    {
        auto navigation = NavigationController::createWithRootViewController(std::move(root));
        m_window->addSubview(navigation->view());
        layoutPendingViews();
        return navigation;
    }

    // This member is declared first, so the session outlives the window and every view the test
    // adds to it.
    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
};

TEST_F(BarsTest, backButtonSaysThePreviousTitleOrItsBackItem)
{
    auto first = ViewController::create();
    first->setTitle("我的运单");
    auto navigation = shownNavigation(first);
    auto& bar = *navigation->navigationBar();
    // The root screen shows no back button; its title is shown in the bar as plain text instead.
    EXPECT_EQ(bar.backButtonView(), nullptr);
    EXPECT_TRUE(ui::testing::findViewWithText("我的运单", &bar));

    auto second = ViewController::create();
    second->setTitle("详情");
    navigation->pushViewController(second, false);
    // After the push, the back button on top takes the title of the controller underneath it.
    EXPECT_EQ(bar.backButtonTitle(), "我的运单");
    ASSERT_TRUE(bar.backButtonView());
    EXPECT_EQ(bar.backButtonView()->className(), "UINavigationItemButtonView");

    // The back item is set on the covered controller, not on the one on top. The button shown on
    // the second screen still changes to that item's title.
    first->navigationItem()->setBackBarButtonItem(BarButtonItem::createWithTitle("返回", BarButtonItemStyle::Bordered));
    EXPECT_EQ(bar.backButtonTitle(), "返回");
    // Hiding the back button removes its view outright rather than leaving it hidden in place.
    // Clearing the flag afterwards brings the button back.
    second->navigationItem()->setHidesBackButton(true);
    EXPECT_EQ(bar.backButtonView(), nullptr);
    second->navigationItem()->setHidesBackButton(false);
    auto left = BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Cancel);
    second->navigationItem()->setLeftBarButtonItem(left);
    EXPECT_EQ(bar.backButtonView(), nullptr) << "a left item takes the back button's place";
    EXPECT_EQ(bar.leftView(), left->view());
    // Removing the left item restores the back button, which the tap below needs.
    second->navigationItem()->setLeftBarButtonItem(nullptr);

    // Tapping the back button pops, with the slide.
    layoutPendingViews();
    // The tap works on the laid-out back button because layout ran just above.
    ASSERT_TRUE(ui::testing::tap(*bar.backButtonView()));
    EXPECT_EQ(navigation->topViewController(), first);
    // The stack changes at once, while the slide still runs on the virtual clock. Advancing 0.4 s
    // ends the slide, and afterwards the bar holds only the root's item.
    EXPECT_TRUE(navigation->isTransitioning());
    ui::testing::advanceClock(0.4);
    EXPECT_FALSE(navigation->isTransitioning());
    EXPECT_EQ(bar.items().size(), 1u);
}

TEST_F(BarsTest, platformControlTextsFollowTheDeviceLanguage)
{
    struct Case {
        const char* language;
        const char* back;
        const char* cancel;
        const char* done;
    };
    // Each case gives one language and the back, cancel and done words the test expects the
    // platform controls to show in it.
    for (const auto& c : { Case { "zh-Hans", "返回", "取消", "完成" }, Case { "en", "Back", "Cancel", "Done" } }) {
        SCOPED_TRACE(c.language);
        // The device language is process-wide state. It is set before this round's controllers and
        // items are built, and restored after the loop.
        ns::DeviceRecord::current().setLanguage(c.language);
        auto navigation = shownNavigation(ViewController::create());
        auto second = ViewController::create();
        second->navigationItem()->setRightBarButtonItem(BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Done));
        navigation->pushViewController(second, false);
        layoutPendingViews();
        auto& bar = *navigation->navigationBar();
        // The root has no title, so the back button falls back to the platform's own word for the
        // current language.
        EXPECT_EQ(bar.backButtonTitle(), c.back) << "an untitled previous screen";
        EXPECT_TRUE(ui::testing::findViewWithText(c.back, &bar));
        EXPECT_EQ(second->navigationItem()->rightBarButtonItem()->title(), c.done);
        EXPECT_EQ(BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Cancel)->title(), c.cancel);
        auto search = SearchBar::create();
        m_window->addSubview(search);
        // The cancel button's text is checked inside the search bar only after a layout pass has
        // built the button.
        search->setShowsCancelButton(true);
        layoutPendingViews();
        EXPECT_TRUE(ui::testing::findViewWithText(c.cancel, search.get()));
        // Both views are taken out of the window so the next language starts from an empty window.
        search->removeFromSuperview();
        navigation->view()->removeFromSuperview();
    }
    // Later tests assume this language. For example, the edit item's title in the tap test below
    // is expected in it.
    ns::DeviceRecord::current().setLanguage("zh-Hans");
}

TEST_F(BarsTest, tappingBarButtonItemsReachesTheirTargets)
{
    auto root = ViewController::create();
    std::vector<std::string> taps;
    // The target pointer is stored on the item (read back through target() below). The action
    // records the item's own title, which shows that the system Edit item gets a localised title.
    auto edit = BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Edit, &taps,
        [&](BarButtonItem& item) { taps.push_back("edit:" + item.title()); });
    root->navigationItem()->setRightBarButtonItem(edit);
    auto refresh = BarButtonItem::createWithTitle("刷新", BarButtonItemStyle::Plain, &taps,
        [&](BarButtonItem&) { taps.push_back("refresh"); });
    auto trash = BarButtonItem::createWithTitle("删除", BarButtonItemStyle::Bordered, &taps,
        [&](BarButtonItem&) { taps.push_back("trash"); });
    // The flexible space pushes trash to the far end of the toolbar, away from refresh.
    root->setToolbarItems({ refresh, BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::FlexibleSpace), trash });
    auto navigation = shownNavigation(root);
    // The toolbar starts hidden; it is shown here so the two toolbar items get views that can be
    // tapped.
    navigation->setToolbarHidden(false);
    layoutPendingViews();

    ASSERT_TRUE(edit->view());
    EXPECT_EQ(edit->view()->className(), "UINavigationButton");
    // The right item's view is a direct child of the navigation bar, with no wrapper in between.
    EXPECT_EQ(edit->view()->superview(), navigation->navigationBar().get());
    EXPECT_EQ(edit->target(), &taps);
    EXPECT_TRUE(ui::testing::tap(*edit->view()));
    EXPECT_TRUE(ui::testing::tap(*refresh->view()));
    EXPECT_EQ(refresh->view()->className(), "UIToolbarButton");
    // The tap on the disabled item is not checked for a result. The final log holds only one
    // "trash", so the action did not run while the item was disabled.
    trash->setEnabled(false);
    ui::testing::tap(*trash->view());
    trash->setEnabled(true);
    EXPECT_TRUE(ui::testing::tap(*trash->view()));
    // Taps are logged in the order they happened. The edit entry carries the item's own title.
    EXPECT_EQ(taps, (std::vector<std::string> { "edit:编辑", "refresh", "trash" }));
}

TEST_F(BarsTest, toolbarSharesTheRoomAmongFlexibleSpaces)
{
    auto toolbar = Toolbar::create(RectMake(0, 0, 320, 44));
    auto fixed = BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::FixedSpace);
    fixed->setWidth(30);
    auto a = BarButtonItem::createWithCustomView(View::create(RectMake(0, 0, 40, 30)));
    auto b = BarButtonItem::createWithCustomView(View::create(RectMake(0, 0, 50, 30)));
    auto flexible = [] { return BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::FlexibleSpace); };
    toolbar->setItems({ fixed, a, flexible(), b, flexible() });
    // Worked from the existing sum: the fixed space keeps its 30, and the two flexible spaces
    // split the 148 that is left, 74 each.
    toolbar->layoutIfNeeded();
    // 6 + 30 + 10 + 40 + 10 + f + 10 + 50 + 10 + f + 6 = 320, so f = 74.
    EXPECT_EQ(a->view()->frame(), RectMake(46, 7, 40, 30));
    // b starts at 46 + 40 + 10 + 74 + 10 = 180. y = 7 centres the 30-high view in the 44-high bar,
    // and a's y is 7 for the same reason.
    EXPECT_EQ(b->view()->frame(), RectMake(180, 7, 50, 30));
    // An item made from a custom view uses that same view as its view.
    EXPECT_EQ(a->customView(), a->view());
}

TEST_F(BarsTest, searchBarTellsItsDelegateWhatIsTyped)
{
    auto bar = SearchBar::create(RectMake(0, 0, 320, 44));
    bar->setPlaceholder("输入运单号");
    m_window->addSubview(bar);
    std::vector<std::string> calls;
    // allow starts false, so the first request to begin editing is refused; it is switched on
    // after that check.
    bool allow = false;
    auto delegate = std::make_shared<SearchBarDelegate>();
    delegate->searchBarShouldBeginEditing = [&](SearchBar&) { calls.push_back("should"); return allow; };
    delegate->textDidChange = [&](SearchBar&, const std::string& text) { calls.push_back("change:" + text); };
    delegate->searchBarSearchButtonClicked = [&](SearchBar& b) { calls.push_back("search:" + b.text()); };
    delegate->searchBarCancelButtonClicked = [&](SearchBar&) { calls.push_back("cancel"); };
    bar->setDelegate(delegate);
    layoutPendingViews();

    auto field = ui::testing::findViewByClassName("UISearchBarTextField", bar.get());
    ASSERT_TRUE(field);
    EXPECT_EQ(field, bar->textField());
    // The delegate is still asked, which is why "should" is logged once before anything is typed.
    EXPECT_FALSE(ui::testing::type(*field, "x")) << "the delegate refused";
    allow = true;
    // Typing asks the delegate again, giving the second "should". Each keystroke, including the
    // backspace, reports the whole text: E, E1, E, E2. The newline then reports a search with E2.
    EXPECT_TRUE(ui::testing::type(*field, "E1\b2\n"));
    EXPECT_EQ(bar->text(), "E2");
    // Setting the text in code adds no change entry to the log that is checked below.
    bar->setText("ignored by the delegate");
    bar->setShowsCancelButton(true);
    layoutPendingViews();
    ASSERT_TRUE(bar->cancelButton());
    // Showing the cancel button makes room for it by narrowing the text field below 300.
    EXPECT_LT(bar->textField()->frame().size.width, 300);
    EXPECT_TRUE(ui::testing::tap(*bar->cancelButton()));
    // The log ends with exactly one cancel, so tapping the button calls the delegate once.
    EXPECT_EQ(calls, (std::vector<std::string> { "should", "should", "change:E", "change:E1", "change:E", "change:E2", "search:E2", "cancel" }));
}

TEST_F(BarsTest, hooksReplaceTheLookOfEveryBar)
{
    // The hooks are static and outlive this test. The destructor clears all three, even when an
    // ASSERT below returns early, so later tests draw bars the usual way.
    struct Reset {
        ~Reset()
        {
            NavigationBar::setBackgroundDrawer({});
            NavigationBar::setSubviewInserter({});
            TabBar::setDrawHook({});
        }
    } reset;
    int backgrounds = 0;
    // The drawer counts its calls and fills the whole bar with one colour, so the test can check
    // it ran during rendering.
    NavigationBar::setBackgroundDrawer([&](NavigationBar& bar, cg::Context& context, const cg::Rect&) {
        ++backgrounds;
        context.setFillColor(cg::Color(0.8, 0.1, 0.1));
        context.fillRect(bar.bounds());
    });
    std::vector<std::string> inserted;
    // Every inserted subview is logged by class name, then handed to the standard insertion.
    // Without that forwarding the background view checked at the end would never join the bar.
    NavigationBar::setSubviewInserter([&](NavigationBar& bar, std::shared_ptr<View> view, size_t index) {
        inserted.push_back(std::string(view->className()));
        bar.standardInsertSubviewAtIndex(std::move(view), index);
    });
    // What a library dressing the tab bar does: fix its place, end the screens at its top, and
    // take the platform's buttons away.
    TabBar::setDrawHook([](TabBar& bar, cg::Context*, const cg::Rect&) {
        // 480 - 45 = 435 puts the 45-high bar at the bottom of a 480-high screen.
        bar.setFrame(RectMake(0, 480 - 45, 320, 45));
        for (auto& sibling : bar.superview()->subviews()) {
            // rfind with position 0 only matches at the start, so this is a prefix test on the
            // description.
            if (sibling->description().rfind("<UITransitionView", 0) == 0) {
                auto frame = sibling->frame();
                // Each transition view ends where the bar begins, which is the 435 height checked
                // below.
                frame.size.height = bar.frame().origin.y;
                sibling->setFrame(frame);
            }
        }
        for (auto& button : ui::testing::findViewsByClassName("UITabBarButton", &bar))
            button->removeFromSuperview();
        bar.setBackgroundImage(nullptr);
        bar.setBackgroundColor(cg::Color::clearColor());
    });

    auto root = ViewController::create();
    root->setTitle("标题");
    auto navigation = NavigationController::createWithRootViewController(root);
    auto tabs = TabBarController::create();
    tabs->setViewControllers({ navigation, ViewController::create() });
    m_window->addSubview(tabs->view());
    // Rendering at scale 1 is what runs the draw hooks. The checks that follow read their effects.
    auto picture = ui::renderView(*tabs->view(), 1);
    ASSERT_TRUE(picture);
    EXPECT_GE(backgrounds, 1);
    // The background view is the first subview the navigation bar inserts, and the title label
    // comes later.
    EXPECT_EQ(inserted.front(), "UINavigationBarBackground");
    EXPECT_NE(std::find(inserted.begin(), inserted.end(), "UILabel"), inserted.end());
    EXPECT_TRUE(ui::testing::findViewsByClassName("UITabBarButton", tabs->tabBar().get()).empty());
    EXPECT_EQ(tabs->transitionView()->frame().size.height, 435);
    // The background still reaches the bar because the inserter passed it on.
    EXPECT_TRUE(ui::testing::findViewByClassName("UINavigationBarBackground", navigation->navigationBar().get()));
}

// A small square icon with a round hole, drawn at scale 2.
std::shared_ptr<cg::Image> icon(int kind)
{
    // 30 by 30 points, not opaque, at scale 2, so the image holds 60 by 60 pixels.
    cg::GraphicsBeginImageContextWithOptions({ 30, 30 }, false, 2);
    auto* context = cg::GraphicsGetCurrentContext();
    context->setFillColor(cg::Color::blackColor());
    // kind % 4 picks the shape: 0 a square, 1 a circle, 2 a triangle, 3 a plus made of two bars.
    // The toolbar uses kind 3, and the four tabs use 0 to 3.
    switch (kind % 4) {
    case 0: context->fillRect(RectMake(5, 5, 20, 20)); break;
    case 1: context->fillEllipseInRect(RectMake(4, 4, 22, 22)); break;
    case 2:
        context->beginPath();
        context->moveToPoint(15, 3);
        context->addLineToPoint(27, 26);
        context->addLineToPoint(3, 26);
        context->closePath();
        context->fillPath();
        break;
    default:
        context->fillRect(RectMake(3, 12, 24, 6));
        context->fillRect(RectMake(12, 3, 6, 24));
        break;
    }
    // The image must be taken before the context is ended.
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

// Every section reports 12 rows. Cells are reused by the identifier "row" and only created when
// none is waiting.
class Rows final : public TableViewDataSource {
public:
    long numberOfRowsInSection(TableView&, long) override { return 12; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = TableViewCell::create(TableViewCellStyle::Subtitle, "row");
        // Row numbers start at 1000, so row 0 shows "运单 1000" and row 11 shows "运单 1011".
        cell->textLabel()->setText("运单 " + std::to_string(1000 + path.row));
        cell->detailTextLabel()->setText("已签收");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// The parameter is the render scale; it is passed on to expectMatchesReference and instantiated
// with 1 and 2.
class BarsPicture : public BarsTest, public ::testing::WithParamInterface<int> { };

TEST_P(BarsPicture, navigationControllerWithTableAndToolbar)
{
    auto rows = std::make_shared<Rows>();
    auto list = ViewController::create();
    list->setTitle("我的运单");
    // 372 is the 416 under the navigation bar less a 44-point toolbar. The autoresizing mask lets
    // the table follow whatever room it is given.
    auto table = TableView::create(RectMake(0, 0, 320, 372));
    table->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    table->setDataSource(rows);
    auto search = SearchBar::create(RectMake(0, 0, 320, 44));
    search->setPlaceholder("输入运单号");
    search->setShowsCancelButton(true);
    table->setTableHeaderView(search);
    list->setView(table);
    list->navigationItem()->setRightBarButtonItem(BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Edit));
    list->setToolbarItems({ BarButtonItem::createWithTitle("刷新", BarButtonItemStyle::Bordered),
        BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::FlexibleSpace),
        BarButtonItem::createWithImage(icon(3), BarButtonItemStyle::Plain),
        BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::FlexibleSpace),
        BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem::Done) });
    auto root = ViewController::create();
    root->setTitle("首页");
    auto navigation = shownNavigation(root);
    // The toolbar is shown before the push, so the list's five toolbar items appear once the list
    // is on top. The picture is taken without waiting for any slide, since the push is not
    // animated.
    navigation->setToolbarHidden(false);
    navigation->pushViewController(list, false);
    ui::testing::expectMatchesReference(*navigation->view(), "bars_navigation_table_toolbar", GetParam());
}

TEST_P(BarsPicture, tabBarControllerWithFourTabsAndABadge)
{
    const char* titles[] = { "运单", "消息", "扫描", "设置" };
    std::vector<std::shared_ptr<ViewController>> tabs;
    // Each tab gets a different icon shape, kind 0 to 3, and a light grey view.
    for (int i = 0; i < 4; ++i) {
        auto tab = ViewController::create();
        tab->view()->setBackgroundColor(cg::Color(0.94, 0.94, 0.96));
        tab->setTitle(titles[i]);
        tab->tabBarItem()->setImage(icon(i));
        tabs.push_back(tab);
    }
    // The badge goes on the second tab, which is also made the selected one below.
    tabs[1]->tabBarItem()->setBadgeValue("3");
    auto controller = TabBarController::create();
    controller->setViewControllers(tabs);
    controller->setSelectedIndex(1);
    m_window->addSubview(controller->view());
    ui::testing::expectMatchesReference(*controller->view(), "bars_tab_bar_badge", GetParam());
}

// Every BarsPicture test runs twice, once at scale 1 and once at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, BarsPicture, ::testing::Values(1, 2));

} // namespace
