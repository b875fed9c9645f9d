// The grid and system-styled menu screens in the kit's window: their panels' layouts in both
// orientations, the slide, cancel, the routes a tap takes, the warnings and the key window
// after them, and the facade's choice of menu by style; pictures of each.
#include "tests/share/share_fixture.h"

#include "share/local_media_view_controller.h"
#include "share/share_edit_view_controller.h"
#include "tests/support/share_open_api.h"
#include "share/share_menu_view.h"
#include "share/user_vector.h"

#include "platform/foundation/number.h"
#include "share/share_pv.h"
#include "share/share_simple_menu.h"
#include "share/share_system_menu.h"
#include "share/share_window.h"

#include "platform/net/reachability.h"
#include "platform/ui/button.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/rotation.h"
#include "platform/ui/window.h"

#include <cmath>

namespace share::testing {
namespace {

using ui::InterfaceOrientation;

// Tests the kit's share menus (the grid, the system-styled menu and the action sheet), opened
// through the facade or built as bare panels. Subview frames found by tag are compared with fixed
// rectangles, and renderings with reference pictures. The fixture keeps a tinted host window that
// must get key status back, and its destructor sets the status bar upright again because some
// tests turn it. openMenu waits out the half-second slide, and tests that open several menus call
// VVSocialShareWindow::reset or resetKit between them. AppPlatforms is the seven-platform list
// used for full menus.
const std::vector<std::string> AppPlatforms { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" };

cg::Rect rounded(cg::Rect r)
{
    // Rounding to thousandths lets fractional frames such as 91.2 compare equal to the literals
    // despite floating-point error.
    auto round = [](double v) { return std::round(v * 1000) / 1000; };
    return cg::RectMake(round(r.origin.x), round(r.origin.y), round(r.size.width), round(r.size.height));
}

class MenuScreens : public ShareTest {
protected:
    MenuScreens()
    {
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        m_host = ui::Window::create();
        m_host->setBackgroundColor(cg::Color::colorWithRed(0.85, 0.9, 0.95, 1));
        m_host->makeKeyAndVisible();
    }
    ~MenuScreens() override { ui::StatusBar::setOrientation(InterfaceOrientation::Portrait); }
    // RoutesOfATap takes a button's tag from the platform's index in this list.
    void registerPlatforms(std::vector<std::string> platforms) { VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::move(platforms)); }
    void installPalaver()
    {
        // Registers a program for the palaver scheme and the app id, with a handler that does
        // nothing, so that Palaver counts as installed.
        ui::URLSchemeRegistry::shared().registerProgram("test.palaver", { "palaver", "pv3c90b5e81fa2d647" }, [](auto&&...) { });
        VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
    }
    std::shared_ptr<VVSocialShareContent> content() { return VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"); }
    // The facade opens the menu of `style`; the slide runs to its end.
    std::shared_ptr<VVSocialShareBaseViewController> openMenu(int style)
    {
        // The 0.5 lets the slide finish; the result is null when no kit window is up or its root
        // is not a menu screen.
        VVSocialShareSDK::showShareMenuWithShareContent(content(), style, recorder());
        ui::testing::advanceClock(0.5);
        auto window = VVSocialShareWindow::current();
        return window ? std::dynamic_pointer_cast<VVSocialShareBaseViewController>(window->rootViewController()) : nullptr;
    }
    static cg::Rect frameOf(const ui::View& root, long tag) { return rounded(root.viewWithTag(tag)->frame()); }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_host;
};

TEST_F(MenuScreens, GridPanelLayoutUprightAndOnTheSide)
{
    registerPlatforms(AppPlatforms);
    auto panel = VVSocialShareMenuView::create();
    panel->setFrame(cg::RectMake(0, 0, 320, 285));
    panel->layoutIfNeeded();
    // Portrait buttons are 74 wide from x 12: 12, 86, 160, 234, so four fit a row and 504 wraps to
    // y 133. Landscape buttons are 91.2 wide: 12 + 4 * 91.2 = 376.8 for 504, so five fit, and 506
    // sits second in the next row at 103.2.
    struct Row {
        long tag;
        cg::Rect portrait;
        cg::Rect landscape; // at 480 x 285
    } rows[] = {
        { 401, cg::RectMake(0, 0, 320, 45), cg::RectMake(0, 0, 480, 45) },
        { 403, cg::RectMake(40, 8, 100, 30), cg::RectMake(40, 8, 100, 30) },
        { 404, cg::RectMake(12, 15, 19, 17), cg::RectMake(12, 15, 19, 17) },
        { 402, cg::RectMake(0, 223, 320, 62), cg::RectMake(0, 223, 480, 62) },
        { 405, cg::RectMake(11, 6, 298, 42), cg::RectMake(11, 6, 458, 42) },
        { 500, cg::RectMake(12, 59, 74, 74), cg::RectMake(12, 59, 91.2, 74) },
        { 503, cg::RectMake(234, 59, 74, 74), cg::RectMake(285.6, 59, 91.2, 74) },
        { 504, cg::RectMake(12, 133, 74, 74), cg::RectMake(376.8, 59, 91.2, 74) },
        { 506, cg::RectMake(160, 133, 74, 74), cg::RectMake(103.2, 133, 91.2, 74) },
    };
    for (const auto& row : rows)
        EXPECT_EQ(frameOf(*panel, row.tag), row.portrait) << row.tag;
    auto first = std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(500));
    EXPECT_EQ(first->currentTitle(), "Strand微博");
    // These insets change with orientation and are checked again after the turn.
    EXPECT_EQ(first->imageEdgeInsets(), (cg::EdgeInsets { 5, 18, 31, 18 }));
    EXPECT_EQ(first->titleEdgeInsets(), (cg::EdgeInsets { 50, -26, 8, 11 }));
    ui::testing::expectMatchesReference(*panel, "grid-menu-seven", 1);

    // A panel wider than the phone keeps its 320-point footer upright.
    panel->setFrame(cg::RectMake(0, 0, 480, 285));
    panel->layoutIfNeeded();
    EXPECT_EQ(frameOf(*panel, 402), cg::RectMake(0, 223, 320, 62));

    // The panel is still 480 wide; layout is marked needed and run again so it picks up the
    // landscape orientation.
    ui::StatusBar::setOrientation(InterfaceOrientation::LandscapeLeft);
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    for (const auto& row : rows)
        EXPECT_EQ(frameOf(*panel, row.tag), row.landscape) << row.tag;
    EXPECT_EQ(first->imageEdgeInsets(), (cg::EdgeInsets { 5, 26, 31, 26 }));
    EXPECT_EQ(first->titleEdgeInsets(), (cg::EdgeInsets { 50, -28, 8, 8 }));
    ui::testing::expectMatchesReference(*panel, "grid-menu-seven-landscape", 1);
}

TEST_F(MenuScreens, GridPanelsForFourAndEight)
{
    // 285 - 211 = 74, one button row: four platforms fit one row and eight need two.
    for (const auto& [name, platforms, height] : std::vector<std::tuple<std::string, std::vector<std::string>, double>> {
             { "grid-menu-four", { "strandpipit", "kaixin", "sms", "email" }, 211 },
             { "grid-menu-eight", { "strandpipit", "kaixin", "kkdenglu", "kkpipit", "palaver_session", "palaver_timeline", "sms", "email" }, 285 } }) {
        registerPlatforms(platforms);
        installPalaver();
        auto screen = openMenu(0);
        ASSERT_TRUE(screen);
        // The panel is found as the parent of tag 401, the top strip in the layout test.
        auto panel = screen->view()->viewWithTag(401)->superview();
        auto area = screen->view()->bounds().size;
        EXPECT_EQ(panel->frame(), cg::RectMake(0, area.height - height, area.width, height)) << name << ": standing on the bottom edge";
        ui::testing::expectMatchesReference(*panel, name, 1);
        // Clears the window before the next pass.
        VVSocialShareWindow::reset();
    }
}

TEST_F(MenuScreens, TheGridSlidesUpAndCancelReportsAndGivesTheKeyBack)
{
    registerPlatforms({ "strandpipit", "sms" });
    // Opened without openMenu so that the start of the slide can be inspected.
    VVSocialShareSDK::showShareMenuWithShareContent(content(), 0, recorder());
    auto window = VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    auto screen = std::dynamic_pointer_cast<VVSocialShareMenuViewController>(window->rootViewController());
    ASSERT_TRUE(screen);
    auto panel = screen->menuView();
    double bottom = screen->view()->bounds().size.height;
    // Two platforms give the one-row panel, 211 high. The model is already at its resting centre,
    // half a height above the bottom, while the presentation is still half a height below it,
    // fully off screen.
    EXPECT_EQ(panel->layer()->modelState().position.y, bottom - 211.0 / 2) << "heading for the bottom edge";
    EXPECT_EQ(panel->layer()->presentationState().position.y, bottom + 211.0 / 2) << "starting below it";
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(panel->frame().origin.y, bottom - 211);
    // While the menu is up, the kit's window holds key status.
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), window);

    ASSERT_TRUE(ui::testing::tap(*panel->viewWithTag(405)));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    // A cancel from the menu names no platform and carries neither a response nor an error.
    EXPECT_FALSE(reports[0].type || reports[0].response || reports[0].error);
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(VVSocialShareWindow::current());
    // After the close, key status is back with the host, and the close adds no report.
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), m_host);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MenuScreens, RoutesOfATap)
{
    // Style 0 is the grid and the others are the system menu here. device alters the simulated
    // device before the menu opens; closes says whether the kit's window is gone after the tap;
    // codes lists the reports' error codes, 0 for a report without an error.
    struct Case {
        const char* name;
        int style;
        std::vector<std::string> platforms;
        bool palaver;
        std::function<void()> device;
        std::string type;
        const char* warning; // nullptr: none
        bool closes;
        std::vector<int> codes; // reported errors
    } cases[] = {
        { "Palaver missing", 0, { "palaver_session", "sms" }, false, [] { }, "palaver_session", "该手机还没有安装Palaver，请您进行确认", false, {} },
        { "Palaver there", 0, { "palaver_session", "sms" }, true, [] { }, "palaver_session", nullptr, true, {} },
        { "no text messages", 0, { "sms" }, false, [] { media::MessageComposeViewController::setCanSendText(false); }, "sms",
            "该手机目前无法发送短信，请您进行确认", false, {} },
        { "no mail", 1, { "email" }, false, [] { media::MailComposeViewController::setCanSendMail(false); }, "email", "该手机暂时无法发送邮件，请您进行设置", false,
            {} },
        { "web platform offline", 0, { "kaixin", "sms" }, false, [] { net::testing::setReachabilityFlags(0); }, "kaixin", nullptr, true, { 1001 } },
        { "Palaver missing, system menu", 7, { "sms", "palaver_timeline" }, false, [] { }, "palaver_timeline", "该手机还没有安装Palaver，请您进行确认", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes state earlier cases may have left: kit state, reports, the Palaver program,
        // reachability and the key window.
        resetKit();
        reports.clear();
        ui::URLSchemeRegistry::shared().unregisterProgram("test.palaver");
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
        m_host->makeKeyAndVisible();
        registerPlatforms(c.platforms);
        if (c.palaver)
            installPalaver();
        else
            VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
        c.device();
        auto screen = openMenu(c.style);
        ASSERT_TRUE(screen);
        auto window = VVSocialShareWindow::current();
        size_t index = std::find(c.platforms.begin(), c.platforms.end(), c.type) - c.platforms.begin();
        // The tag is the platform's index plus 500 in the grid or 403 in the system menu; for
        // palaver_timeline in the last case, index 1 gives 404.
        long tag = (c.style == 0 ? 500 : 403) + static_cast<long>(index);
        auto button = screen->view()->viewWithTag(tag);
        ASSERT_TRUE(button);
        // Tapping the button's screen centre, not the view itself, checks that the button can
        // really be reached; the hit may be one of its subviews.
        auto hit = ui::testing::tap(ui::testing::screenCenterOf(*button));
        ASSERT_TRUE(hit && (hit == button || hit->isDescendantOfView(button.get()))) << (hit ? hit->description() : "nothing") << " " << button->description();
        ui::testing::advanceClock(0.5);
        // Dismissing a warning with its button leaves the menu open, and the menu's window becomes
        // key again.
        if (c.warning) {
            auto alert = ui::testing::visibleAlertView();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title() + "|" + alert->message(), std::string("提示|") + c.warning);
            ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
            ui::testing::advanceClock(0.5);
            EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), window) << "the menu's window is key again";
        }
        EXPECT_EQ(!VVSocialShareWindow::current(), c.closes);
        // With Palaver installed, the kit's PV object records the chosen type.
        if (c.palaver) {
            EXPECT_EQ(VVSocialSharePV::sharePV()->shareType, c.type);
        }
        std::vector<int> codes;
        for (const auto& r : reports) {
            codes.push_back(r.error ? static_cast<int>(r.error->code()) : 0);
            EXPECT_EQ(r.type, c.type);
        }
        // Only the offline web platform reports, with 1001; the other routes report nothing here.
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(MenuScreens, WebAndPhoneChoicesChangeOverToTheirScreens)
{
    // Without a token the edit screen opens on the service's sign-in page, which must load.
    auto service = diru::testing::startShareOpenApi();
    // Stores a token that lasts 3600 for the type, so the token counts as valid.
    auto signIn = [](const std::string& type) {
        auto info = std::make_shared<VVSocialShareUserInfo>();
        info->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("t") }, { "expires_in", ns::Number::numberWithInt(3600) } }));
        VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, type);
    };
    struct Case {
        const char* name;
        int style;
        bool signedIn;
        long index; // of ("kaixin", "strandpipit", "sms")
        bool edit; // else the SMS and e-mail screen
    } cases[] = {
        { "grid, token valid", 0, true, 1, true },
        { "grid, no token and no partner program", 0, false, 0, true },
        { "system menu, no token", 1, false, 1, true },
        { "grid, text message", 0, false, 2, false },
        { "system menu, text message", 1, false, 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetKit();
        reports.clear();
        m_host->makeKeyAndVisible();
        registerPlatforms({ "kaixin", "strandpipit", "sms" });
        if (c.signedIn)
            signIn("strandpipit");
        auto menu = openMenu(c.style);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(ui::testing::tap(*menu->view()->viewWithTag((c.style == 0 ? 500 : 403) + c.index)));
        // One unit is enough for the menu to go and the next screen to take over.
        ui::testing::advanceClock(1);
        auto window = VVSocialShareWindow::current();
        ASSERT_TRUE(window) << "the same window goes on";
        auto root = window->rootViewController();
        if (c.edit)
            EXPECT_TRUE(std::dynamic_pointer_cast<VVSocialShareEditViewController>(root)) << root->className();
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<VVSocialShareLocalMediaViewController>(root)) << root->className();
        // Changing over to another screen reports nothing.
        EXPECT_TRUE(reports.empty());
    }

    // The action sheet shows the next screen itself and lets go.
    resetKit();
    registerPlatforms({ "kaixin", "sms" });
    // The sheet is held only weakly outside the block; after the choice it must have been
    // released, so nothing keeps it once the next screen is up.
    std::weak_ptr<VVSocialShareSimpleMenu> weak;
    {
        auto menu = VVSocialShareSimpleMenu::initWithShareContent(content(), recorder());
        menu->showSimpleMenu();
        weak = menu;
    }
    ui::testing::advanceClock(0.5);
    // Chooses the SMS entry by its title.
    ASSERT_TRUE(ui::testing::pressActionSheetButton("短信"));
    ui::testing::advanceClock(1);
    EXPECT_FALSE(weak.lock());
    auto window = VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    EXPECT_TRUE(std::dynamic_pointer_cast<VVSocialShareLocalMediaViewController>(window->rootViewController()));
}

TEST_F(MenuScreens, SystemMenuForEveryOtherStyleAndItsTurn)
{
    registerPlatforms(AppPlatforms);
    installPalaver();
    // Styles 1, 3 and -1 all give the system menu; style 0 gives the grid and style 2 the action
    // sheet.
    for (int style : { 1, 3, -1 }) {
        auto screen = openMenu(style);
        ASSERT_TRUE(std::dynamic_pointer_cast<VVSocialShareSystemMenuViewController>(screen)) << style;
        VVSocialShareWindow::reset();
    }
    auto screen = std::dynamic_pointer_cast<VVSocialShareSystemMenuViewController>(openMenu(1));
    ASSERT_TRUE(screen);
    auto panel = screen->menuView();
    double bottom = screen->view()->bounds().size.height;
    // With all seven platforms the system menu is 414 high and 320 wide, on the bottom edge.
    EXPECT_EQ(panel->frame(), cg::RectMake(0, bottom - 414, 320, 414));
    ui::testing::expectMatchesReference(*panel, "system-menu", 1);
    EXPECT_TRUE(ui::testing::screenMatchesReference("system-menu-screen", 1));

    // After a real interface turn the panel shrinks to 302 high and stays on the bottom edge.
    ASSERT_TRUE(ui::rotateInterface(InterfaceOrientation::LandscapeRight));
    EXPECT_EQ(panel->frame().size.height, 302);
    EXPECT_EQ(panel->frame().origin.y + panel->frame().size.height, screen->view()->bounds().size.height) << "still on the bottom edge";
    // The panel as the turned screen shows it, 480 points wide.
    panel->setFrame(cg::RectMake(0, 0, 480, 302));
    panel->layoutIfNeeded();
    // In the system menu tag 402 is cancel, and 403 + 4 is the fifth platform, palaver_timeline,
    // at 120 x 102.
    EXPECT_EQ(frameOf(*panel, 402), cg::RectMake(122, 237, 236, 47));
    EXPECT_EQ(frameOf(*panel, 403 + 4), cg::RectMake(0, 110, 120, 102));
    ui::testing::expectMatchesReference(*panel, "system-menu-landscape", 1);
}

// Cancel, then a second quick tap at the same place while the menu goes: whichever menu it is,
// the tap is the closing menu's, the host below never hears it, and cancel is reported once.
TEST_F(MenuScreens, ASecondQuickTapOnAClosingMenuIsTakenByIt)
{
    registerPlatforms(AppPlatforms);
    installPalaver();
    // Style 2 is the action sheet, which has no kit window, so its cancel is found by its text.
    for (int style : { 0, 1, 2 }) {
        // A pause of 0 sends the second tap at once; 0.15 sends it during the close.
        for (double pause : { 0.0, 0.15 }) {
            SCOPED_TRACE(::testing::Message() << "style " << style << ", again after " << pause << " s");
            reports.clear();
            VVSocialShareSDK::showShareMenuWithShareContent(content(), style, recorder());
            ui::testing::advanceClock(0.5);
            // The grid's and the system menu's cancel buttons by tag, the sheet's by title.
            auto window = style == 2 ? nullptr : VVSocialShareWindow::current();
            ASSERT_TRUE(style == 2 || window);
            auto cancel = style == 2 ? ui::testing::findViewWithText("取消")
                                     : window->rootViewController()->view()->viewWithTag(style == 0 ? 405 : 402);
            ASSERT_TRUE(cancel);
            // Both taps go to the same screen point, which the host covers once the menu is gone.
            auto where = ui::testing::screenCenterOf(*cancel);
            ASSERT_TRUE(ui::testing::tap(where));
            ASSERT_EQ(reports.size(), 1u);
            ui::testing::advanceClock(pause);
            // A null result means no view below the menu received the second tap.
            EXPECT_EQ(ui::testing::tap(where), nullptr) << "the second tap reached a view below the menu";
            ui::testing::advanceClock(1);
            // The second tap must not add a second cancel report.
            EXPECT_EQ(reports.size(), 1u);
            EXPECT_FALSE(VVSocialShareWindow::current());
            EXPECT_FALSE(ui::testing::visibleActionSheet());
            // Once the menu has gone, the host window itself is hit at that point.
            EXPECT_EQ(ui::testing::tap(where), m_host) << "once the menu has gone, the host takes taps again";
            // Another second passes before the next pass.
            ui::testing::advanceClock(1);
        }
    }
}

} // namespace
} // namespace share::testing
