// The share menus: panel sizes and layouts in both orientations, the action sheet's titles and
// its hold on itself, and the routes a chosen platform takes.
#include "tests/share/share_fixture.h"

#include "share/share_menu_common.h"
#include "share/share_pv.h"
#include "share/share_simple_menu.h"
#include "share/share_system_menu.h"
#include "share/share_utility.h"

#include "platform/ui/button.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <cmath>

namespace share::testing {
namespace {

using ui::InterfaceOrientation;

// Records delegate calls in order: "cancel" for a cancel, otherwise the chosen share type.
class RecordingMenuDelegate : public VVSocialShareMenuViewDelegate {
public:
    void shareMenuDidCancel() override { events.push_back("cancel"); }
    void selectPlatformWithShareType(const std::string& type) override { events.push_back(type); }
    std::vector<std::string> events;
};

// Panel tags and expected titles follow this order, the i-th type's button being tag 403 + i on
// the system panel.
const std::vector<std::string> AppPlatforms { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" };

class Menus : public ShareTest {
protected:
    // Restores portrait so a landscape case does not leave its status bar orientation to the next
    // test.
    ~Menus() override { ui::StatusBar::setOrientation(InterfaceOrientation::Portrait); }
    void registerPlatforms(std::vector<std::string> platforms) { VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::move(platforms)); }
    // Palaver counts as installed while a program takes its schemes.
    void installPalaver()
    {
        // A program owning the "palaver" scheme and the app's pv scheme makes Palaver count as
        // installed; its URL handler ignores everything.
        ui::URLSchemeRegistry::shared().registerProgram("test.palaver", { "palaver", "pv3c90b5e81fa2d647" }, [](auto&&...) { });
        VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
    }
    // Frames to a thousandth of a point (thirds of the width do not repeat exactly).
    static cg::Rect rounded(cg::Rect r)
    {
        // Rounds to three decimals: 320 / 3 = 106.666… becomes 106.667, the literal the layout
        // test compares with.
        auto round = [](double v) { return std::round(v * 1000) / 1000; };
        return cg::RectMake(round(r.origin.x), round(r.origin.y), round(r.size.width), round(r.size.height));
    }
    // The tag must exist; a missing view would be dereferenced.
    cg::Rect frameOf(const ui::View& root, long tag) { return rounded(root.viewWithTag(tag)->frame()); }

    ui::testing::Session m_session;
};

// The cases pin the steps: the grid grows by 74 each time the count passes a multiple of four in
// portrait (4 → 211, 8 → 285, 9 → 359) or of five in landscape (5 → 211, 6 → 285); the system
// panel grows by 102 per row of three in portrait (3 → 210, 4 → 312) and four in landscape (0 →
// 200, 5 → 302); zero counts as one row.
TEST_F(Menus, PanelHeightsFollowTheCountAndTheOrientation)
{
    struct Case {
        size_t count;
        InterfaceOrientation orientation;
        double grid;
        double system;
    } cases[] = {
        { 7, InterfaceOrientation::Portrait, 285, 414 },
        { 7, InterfaceOrientation::LandscapeLeft, 285, 302 },
        { 7, InterfaceOrientation::LandscapeRight, 285, 302 },
        { 4, InterfaceOrientation::Portrait, 211, 312 },
        { 8, InterfaceOrientation::Portrait, 285, 414 },
        { 3, InterfaceOrientation::Portrait, 211, 210 },
        { 0, InterfaceOrientation::Portrait, 211, 210 },
        { 0, InterfaceOrientation::LandscapeLeft, 211, 200 },
        { 5, InterfaceOrientation::LandscapeLeft, 211, 302 },
        { 6, InterfaceOrientation::LandscapeLeft, 285, 302 },
        { 9, InterfaceOrientation::PortraitUpsideDown, 359, 414 },
    };
    for (const auto& c : cases) {
        // The orientation is cast to int so the failure message can print it.
        EXPECT_EQ(menu_layout::gridPanelHeight(c.count, c.orientation), c.grid) << c.count << " " << static_cast<int>(c.orientation);
        EXPECT_EQ(menu_layout::systemPanelHeight(c.count, c.orientation), c.system) << c.count << " " << static_cast<int>(c.orientation);
    }
}

// Tag 401 is the background, 402 the cancel button, 403 + i the i-th platform button.
TEST_F(Menus, SystemPanelLaysItselfOutByTheStatusBar)
{
    registerPlatforms(AppPlatforms);
    auto panel = VVSocialShareSystemMenuView::create();
    panel->setFrame(cg::RectMake(0, 0, 320, 414));
    panel->layoutIfNeeded();
    EXPECT_EQ(frameOf(*panel, 401), cg::RectMake(0, 0, 320, 414));
    // Cancel sits 24 in from each side (320 − 48 = 272) and 18 above the bottom: 414 − 47 − 18 =
    // 349.
    EXPECT_EQ(frameOf(*panel, 402), cg::RectMake(24, 349, 272, 47));
    double third = 106.667;
    // Three buttons per portrait row, 102 tall, from y 18: index 4 is the middle of row two at y
    // 120, index 6 opens row three at y 222.
    EXPECT_EQ(frameOf(*panel, 403), cg::RectMake(0, 18, third, 102));
    EXPECT_EQ(frameOf(*panel, 403 + 4), cg::RectMake(third, 120, third, 102));
    EXPECT_EQ(frameOf(*panel, 403 + 6), cg::RectMake(0, 222, third, 102));
    auto button = std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(403 + 3));
    EXPECT_EQ(button->currentTitle(), "Palaver") << "the grid follows the host's order";
    EXPECT_EQ(button->imageEdgeInsets(), (cg::EdgeInsets { 22, 25, 22, 24 }));
    EXPECT_EQ(button->titleEdgeInsets(), (cg::EdgeInsets { 65, -35, -10, 20 }));
    EXPECT_EQ(panel->viewWithTag(402)->superview(), panel->viewWithTag(401).get()) << "the cancel button sits in the background";

    // In landscape the 480 width splits into four columns of 120 with rows from y 8, so index 3
    // ends row one at x 360 and index 4 starts row two at y 110; cancel is centred, (480 − 236) /
    // 2 = 122, and again 18 above the bottom.
    ui::StatusBar::setOrientation(InterfaceOrientation::LandscapeRight);
    panel->setFrame(cg::RectMake(0, 0, 480, 302));
    // The layout pass is forced again so the new status bar orientation is picked up.
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    EXPECT_EQ(frameOf(*panel, 402), cg::RectMake(122, 237, 236, 47));
    EXPECT_EQ(frameOf(*panel, 403 + 3), cg::RectMake(360, 8, 120, 102));
    EXPECT_EQ(frameOf(*panel, 403 + 4), cg::RectMake(0, 110, 120, 102));
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(403))->imageEdgeInsets(), (cg::EdgeInsets { 22, 32, 22, 32 }));
}

TEST_F(Menus, SystemPanelTapsReachItsDelegate)
{
    // carrier-pigeon has no display name, so its button (tag 404) has an empty or missing title;
    // value_or turns a missing one into "".
    registerPlatforms({ "sms", "carrier-pigeon", "strandpipit" });
    auto delegate = std::make_shared<RecordingMenuDelegate>();
    auto panel = VVSocialShareSystemMenuView::create();
    panel->delegate = delegate;
    auto window = ui::Window::create();
    panel->setFrame(cg::RectMake(0, 270, 320, 210));
    window->addSubview(panel);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(404))->currentTitle().value_or(""), "") << "a type without a name gets an empty button";
    // Taps go from the last platform button back to cancel, so the events come out in reverse
    // registration order followed by "cancel".
    for (long tag : { 405, 404, 403, 402 })
        EXPECT_TRUE(ui::testing::tap(*panel->viewWithTag(tag))) << tag;
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "strandpipit", "carrier-pigeon", "sms", "cancel" }));
    // After the test's pointer is dropped, the cancel tap must still be handled without reaching
    // any delegate.
    delegate.reset();
    EXPECT_TRUE(ui::testing::tap(*panel->viewWithTag(402))) << "a gone delegate is not called";
}

TEST_F(Menus, ActionSheetTitlesAndTheirShareTypes)
{
    registerPlatforms({ "strandpipit", "palaver_session", "sms" });
    installPalaver();
    std::weak_ptr<VVSocialShareSimpleMenu> weak;
    {
        auto menu = VVSocialShareSimpleMenu::initWithShareContent(VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"), recorder());
        menu->showSimpleMenu();
        weak = menu;
    }
    ASSERT_TRUE(weak.lock()) << "the shown menu holds itself";
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (long i = 0; i < sheet->numberOfButtons(); ++i)
        titles.push_back(sheet->buttonTitleAtIndex(i));
    // Button titles follow registration order with cancel last, at index 3.
    EXPECT_EQ(titles, (std::vector<std::string> { "Strand微博", "Palaver好友", "短信", "取消" }));
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    // Titles map back to share types; both "Palaver" and "Palaver好友"-style chat titles give
    // palaver_session, and an unknown title gives nullopt.
    EXPECT_EQ(VVSocialShareSimpleMenu::shareTypeForButtonTitle("Palaver朋友圈"), "palaver_timeline");
    EXPECT_EQ(VVSocialShareSimpleMenu::shareTypeForButtonTitle("Palaver"), "palaver_session");
    EXPECT_EQ(VVSocialShareSimpleMenu::shareTypeForButtonTitle("传真"), std::nullopt);

    // Choosing Palaver passes the content to the VVSocialSharePV bridge; no report comes yet,
    // since none is expected before the bridge finishes.
    ASSERT_TRUE(ui::testing::pressActionSheetButton("Palaver好友"));
    EXPECT_EQ(VVSocialSharePV::sharePV()->shareType, "palaver_session") << "handed to the Palaver bridge";
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(weak.lock()) << "handing the choice on ends the hold";
    EXPECT_TRUE(reports.empty());
}

TEST_F(Menus, ActionSheetEndsItsHoldOnceOnEveryPath)
{
    struct Case {
        const char* name;
        std::vector<std::string> platforms;
        std::function<void()> device;
        const char* press;
        // A null warning means no alert is expected and alertButton goes unused.
        const char* warning; // nullptr: none
        const char* alertButton;
        size_t mailOpens;
        std::vector<int> states;
    } cases[] = {
        { "cancel", { "sms" }, [] { }, "取消", nullptr, nullptr, 0, { VVSocialShareResultCancel } },
        { "Palaver missing", { "palaver_timeline" }, [] { }, "Palaver朋友圈", "该手机还没有安装Palaver，请您进行确认", "确定", 0, {} },
        { "no text messages", { "sms" }, [] { media::MessageComposeViewController::setCanSendText(false); }, "短信", "该手机目前无法发送短信，请您进行确认",
            "确定", 0, {} },
        { "no mail, to settings", { "email" }, [] { media::MailComposeViewController::setCanSendMail(false); }, "邮件", "该手机暂时无法发送邮件，请您进行设置",
            "确定", 1, {} },
        { "no mail, cancelled", { "email" }, [] { media::MailComposeViewController::setCanSendMail(false); }, "邮件", "该手机暂时无法发送邮件，请您进行设置",
            "取消", 0, {} },
        { "a type the kit does not know", { "carrier-pigeon", "sms" }, [] { }, "", nullptr, nullptr, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetKit();
        reports.clear();
        // Clearing the registry removes any program owning the Palaver schemes, which the "Palaver
        // missing" case needs.
        ui::URLSchemeRegistry::shared().reset();
        registerPlatforms(c.platforms);
        c.device();
        // Only URLs opened after this point are counted for this case.
        size_t openedBefore = m_app.openedURLs().size();
        std::weak_ptr<VVSocialShareSimpleMenu> weak;
        {
            auto menu = VVSocialShareSimpleMenu::initWithShareContent(VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"), recorder());
            menu->showSimpleMenu();
            weak = menu;
        }
        // The unknown-type case presses "", the untitled button that a type without a name gets.
        ASSERT_TRUE(ui::testing::pressActionSheetButton(c.press));
        ui::testing::advanceClock(0.5);
        if (c.warning) {
            auto alert = ui::testing::visibleAlertView();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title() + "|" + alert->message(), std::string("提示|") + c.warning);
            // While a warning is up the menu still holds itself; the answer to the warning ends
            // the hold.
            EXPECT_TRUE(weak.lock()) << "the menu waits for the warning's answer";
            ASSERT_TRUE(ui::testing::pressAlertButton(c.alertButton));
            ui::testing::advanceClock(0.5);
        }
        EXPECT_FALSE(weak.lock());
        size_t mails = 0;
        for (size_t i = openedBefore; i < m_app.openedURLs().size(); ++i)
            mails += m_app.openedURLs()[i]->absoluteString() == "mailto:";
        EXPECT_EQ(mails, c.mailOpens);
        std::vector<int> states;
        for (const auto& r : reports) {
            states.push_back(r.state);
            // Only the plain cancel produces a report, and no path attaches a type, response or
            // error to it.
            EXPECT_FALSE(r.type || r.response || r.error);
        }
        EXPECT_EQ(states, c.states);
    }
}

TEST_F(Menus, TheScreenOnTopIsFoundOrNoneWithoutAsking)
{
    auto window = ui::Window::create();
    window->makeKeyAndVisible();
    auto plain = ui::View::create(cg::RectMake(0, 0, 10, 10));
    window->addSubview(plain);
    // A window whose top subview has no view controller yields none rather than a guess.
    EXPECT_FALSE(VVSocialShareUtility::getTopViewController()) << "a window whose top view has no controller";
    auto controller = ui::ViewController::create();
    window->addSubview(controller->view());
    EXPECT_EQ(VVSocialShareUtility::getTopViewController(), controller);
}

TEST_F(Menus, StyleTwoOpensTheActionSheet)
{
    // Screen comparisons read references from one folder and write rendered pictures to the other.
    ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
    auto host = ui::Window::create();
    host->setBackgroundColor(cg::Color::colorWithRed(0.85, 0.9, 0.95, 1));
    host->makeKeyAndVisible();
    registerPlatforms(AppPlatforms);
    installPalaver();
    // Style 2 shows the action sheet instead of the grid.
    VVSocialShareSDK::showShareMenuWithShareContent(VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"), 2, recorder());
    ui::testing::advanceClock(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (long i = 0; i < sheet->numberOfButtons(); ++i)
        titles.push_back(sheet->buttonTitleAtIndex(i));
    // All seven registered types appear in registration order, both Palaver types included once
    // Palaver counts as installed.
    EXPECT_EQ(titles, (std::vector<std::string> { "Strand微博", "Corvo微博", "KK空间", "Palaver好友", "Palaver朋友圈", "邮件", "短信", "取消" }));
    EXPECT_TRUE(ui::testing::screenMatchesReference("action-sheet-menu", 1));
    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    ui::testing::advanceClock(0.5);
    // Cancel through the style-2 sheet gives exactly one cancel report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
}

} // namespace
} // namespace share::testing
