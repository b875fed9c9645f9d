// The share edit screen: the reading of a batch answer, and the screen against the open-API
// stand-in — opening with and without a token, toggles that sign in, publishing, cancelling,
// expired and revoked tokens.
#include "tests/share/service_fixture.h"

#include "share/batch_answer.h"
#include "share/share_calls.h"
#include "share/share_edit_view_controller.h"
#include "share/authorize_view_controller.h"
#include "share/share_progress_hud.h"

#include "platform/foundation/number.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/rotation.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/fingers.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace share::testing {
namespace {

std::string listed(const ns::Id& response, const char* key)
{
    auto object = ns::as<ns::Dictionary>(response);
    auto list = object ? ns::as<ns::Array>(object->objectForKey(key)) : nullptr;
    if (!list)
        return "<none>";
    std::string out;
    for (const auto& entry : *list)
        out += (out.empty() ? "" : ",") + ns::as<ns::String>(entry)->utf8();
    return out;
}

// readBatchAnswer splits success on commas and compares names exactly. The fail list is the
// selected names missing from success, in selected order, and clearTokens repeats that list. For
// "StrandPipit, kkpipit" the entries are "StrandPipit" and " kkpipit", which match neither
// selected name. Nothing went out, so state 1 with code 4 and both tokens cleared.
TEST(BatchAnswer, NamesWhatWentOutAndWhatDidNot)
{
    struct Case {
        const char* what;
        ns::Id answer;
        int state;
        long errorCode;
        const char* success;
        const char* fail;
        std::vector<std::string> cleared;
    };
    // Builds an answer object with an id and, when given, a success member of whatever type is
    // passed.
    auto answer = [](ns::Id success) {
        auto object = ns::MutableDictionary::create();
        object->setObject(ns::Number::numberWithInt(7), "id");
        if (success)
            object->setObject(success, "success");
        return object;
    };
    // The order here fixes the order of the fail and clearTokens lists in the table.
    const std::vector<std::string> selected { "strandpipit", "kkpipit" };
    const Case cases[] = {
        { "all published", answer(ns::str("kkpipit,strandpipit")), 0, 0, "kkpipit,strandpipit", "", {} },
        { "one left out", answer(ns::str("strandpipit")), 0, 0, "strandpipit", "kkpipit", { "kkpipit" } },
        { "a platform not asked for", answer(ns::str("kaixin,kkpipit")), 0, 0, "kaixin,kkpipit", "strandpipit", { "strandpipit" } },
        // Nothing went out: a failure, not a success with an empty list.
        { "no success member", answer(nullptr), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "empty success", answer(ns::str("")), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "success of another type", answer(ns::Number::numberWithInt(3)), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "names compared exactly", answer(ns::str("StrandPipit, kkpipit")), 1, 4, "StrandPipit, kkpipit", "strandpipit,kkpipit",
            { "strandpipit", "kkpipit" } },
        // An answer that is no object says nothing of the platforms: every token stays.
        { "array", ns::Array::create(), 1, 2, "<none>", "<none>", {} },
        { "nothing", nullptr, 1, 2, "<none>", "<none>", {} },
    };
    // Each row checks state, error code, both lists and the tokens to clear, and labels any
    // failure with the row's name.
    for (const auto& c : cases) {
        auto read = readBatchAnswer(selected, c.answer);
        EXPECT_EQ(read.state, c.state) << c.what;
        EXPECT_EQ(read.error ? read.error->code() : 0, c.errorCode) << c.what;
        EXPECT_EQ(listed(read.response, "success"), c.success) << c.what;
        EXPECT_EQ(listed(read.response, "fail"), c.fail) << c.what;
        EXPECT_EQ(read.clearTokens, c.cleared) << c.what;
    }
    // A non-dictionary answer is passed on as the very same object, so the caller can still
    // inspect it.
    auto array = ns::Array::create({ ns::str("x") });
    EXPECT_EQ(readBatchAnswer(selected, array).response, array);
    // The nothing-published failure carries this fixed description, which the alert test at the
    // end also expects.
    EXPECT_EQ(readBatchAnswer(selected, answer(nullptr)).error->localizedDescription(), "Third platform error");
}

// Registered in this order. The toggles below are tagged 411 plus a platform's position here, so
// 411 is strandpipit, 412 kkpipit and 413 kkdenglu.
const std::vector<std::string> AppPlatforms { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" };

// The screen opened over the application as the grid menu opens it, its slide played out.
class EditScreen : public ServiceTest {
protected:
    // Registers the key with the platform list and makes a plain application window key, so tests
    // can check it regains key status when the screen closes.
    EditScreen()
    {
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        VVSocialShareSDK::registerApiKey(std::string(ApiKey), AppPlatforms);
        m_app_window = ui::Window::create();
        m_app_window->makeKeyAndVisible();
    }
    std::shared_ptr<VVSocialShareEditView> open(const std::string& type, const std::shared_ptr<VVSocialShareContent>& content, bool withBlock = true)
    {
        // An empty handler stands for "no block". After show, only a weak pointer is kept, so the
        // screen must keep itself alive while shown. m_screen expiring then proves it was released
        // on close. The 0.4 seconds play out the slide-in.
        auto screen = VVSocialShareEditViewController::initWithShareType(type, content, withBlock ? recorder() : ShareResultHandler());
        std::weak_ptr<VVSocialShareEditViewController> weak = screen;
        screen->show(true);
        screen.reset();
        ui::testing::advanceClock(0.4);
        m_screen = weak;
        return std::dynamic_pointer_cast<VVSocialShareEditView>(ui::testing::findViewByClassName("VVSocialShareEditView"));
    }
    static std::shared_ptr<VVSocialShareContent> orderContent(bool withPicture = false)
    {
        // The optional picture is a 90 by 120 bitmap with no alpha channel. It lets tests check
        // that picture bytes reach the service or are left out.
        auto content = VVSocialShareContent::shareContentWithDescription(std::string("我的快递 1234567890 已签收"), std::string("http://order.test/o/9"),
            std::string("快递"));
        if (withPicture)
            content->addImageWithImageSource(media::ImageObject::create(cg::Image::imageWithCGImage(cg::Bitmap::create(90, 120, cg::BitmapFormat::RGBNoAlpha))),
                std::nullopt);
        return content;
    }
    static std::shared_ptr<ui::View> in(const ui::View& panel, std::initializer_list<long> path)
    {
        return viewAtTagPath(panel, path);
    }
    bool tapIn(const ui::View& panel, std::initializer_list<long> path)
    {
        auto view = in(panel, path);
        return view && ui::testing::tap(*view);
    }
    // Reads the selected state of the toggle for the platform at this index in AppPlatforms. Tag
    // 405 is the container, 411 plus index the toggle. It returns false when the toggle cannot be
    // found.
    bool toggleOn(const ui::View& panel, long index)
    {
        auto toggle = std::dynamic_pointer_cast<ui::Button>(in(panel, { 405, 411 + index }));
        return toggle && toggle->isSelected();
    }
    // After 0.4 seconds of slide-out, the controller must be released and its panel gone from
    // every window.
    bool closed()
    {
        ui::testing::advanceClock(0.4);
        return m_screen.expired() && !ui::testing::findViewByClassName("VVSocialShareEditView");
    }
    // The sign-in page embedded in the panel, loaded; nil when there is none.
    std::shared_ptr<ui::WebView> embeddedPage()
    {
        auto screen = m_screen.lock();
        auto page = screen ? screen->authController() : nullptr;
        if (!page || !page->webView)
            return nullptr;
        auto web = page->webView;
        if (!ns::RunLoop::main()->runUntil([&] { return !web->isLoading() && web->pageTitle() == "授权登录"; }, 60))
            return nullptr;
        return web;
    }
    // Checks only that a stored dictionary exists for the platform, not whether its token is still
    // valid.
    static bool hasStoredToken(const std::string& type)
    {
        return ns::UserDefaults::standardUserDefaults()->dictionaryForKey("share_sdk_" + type) != nullptr;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_app_window;
    // Weak, so holding it never keeps a closed screen alive.
    std::weak_ptr<VVSocialShareEditViewController> m_screen;
};

TEST_F(EditScreen, PublishesToEverySelectedPlatform)
{
    signIn("strandpipit");
    signIn("kkpipit");
    auto content = orderContent(true);
    auto panel = open("strandpipit", content);
    ASSERT_TRUE(panel);
    // Opening for a platform with a token selects only that platform, so kkpipit's toggle is off.
    EXPECT_EQ(panel->selectedPlatforms, std::vector<std::string> { "strandpipit" });
    EXPECT_TRUE(toggleOn(*panel, 0));
    EXPECT_FALSE(toggleOn(*panel, 1));
    // Off and on again without signing in.
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    panel->layoutIfNeeded();
    EXPECT_TRUE(toggleOn(*panel, 1));
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    panel->layoutIfNeeded();
    EXPECT_FALSE(toggleOn(*panel, 1));
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    panel->layoutIfNeeded();
    EXPECT_EQ(panel->selectedPlatforms, (std::vector<std::string> { "strandpipit", "kkpipit" }));
    EXPECT_TRUE(ui::testing::screenMatchesReference("edit-screen-toggles", 1));

    ASSERT_TRUE(ui::testing::type(*in(*panel, { 405, 407, 402 }), "！"));
    // Tag path 401, 404 is the publish button, and 401, 403 is cancel.
    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    // The report's type joins the selected platforms with commas, in selection order.
    EXPECT_EQ(reports[0].type, "strandpipit,kkpipit");
    EXPECT_EQ(listed(reports[0].response, "success"), "strandpipit,kkpipit");
    EXPECT_EQ(listed(reports[0].response, "fail"), "");
    auto share = serviceState()["shares"].back();
    EXPECT_EQ(share["content"], "我的快递 1234567890 已签收！");
    EXPECT_EQ(share["media_types"], "strandpipit,kkpipit");
    EXPECT_GT(share["pic_bytes"].get<long>(), 0);
    EXPECT_EQ(content->description, "我的快递 1234567890 已签收！");
    EXPECT_TRUE(closed());
    EXPECT_TRUE(m_app_window->isKeyWindow());
    EXPECT_TRUE(hasStoredToken("strandpipit") && hasStoredToken("kkpipit"));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(EditScreen, PlatformsLeftOutLoseTheirTokens)
{
    signIn("strandpipit");
    auto revoked = signIn("kkpipit");
    // The service revokes kkpipit's token while the device still stores it, so the screen shows it
    // as on.
    m_service->control("revoke", "token=" + revoked);
    auto panel = open("kkpipit", orderContent(true));
    ASSERT_TRUE(panel);
    // The picture removed in the panel is not sent.
    ASSERT_TRUE(tapIn(*panel, { 405, 407, 416 }));
    ASSERT_TRUE(tapIn(*panel, { 405, 411 }));
    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(listed(reports[0].response, "success"), "strandpipit");
    EXPECT_EQ(listed(reports[0].response, "fail"), "kkpipit");
    // The platform the service left out loses its stored token. The one that went out keeps its
    // own.
    EXPECT_FALSE(hasStoredToken("kkpipit"));
    EXPECT_TRUE(hasStoredToken("strandpipit"));
    auto share = serviceState()["shares"].back();
    EXPECT_EQ(share["pic_bytes"], 0);
    // With the picture removed, the upload path is never requested.
    EXPECT_EQ(schemesByPath().count("/social/api/2.0/share_batch/upload"), 0u);
    EXPECT_TRUE(closed());

    // Next time the platform shows off and signs in again when tapped.
    auto again = open("strandpipit", orderContent());
    ASSERT_TRUE(again);
    EXPECT_FALSE(toggleOn(*again, 1));
    ASSERT_TRUE(tapIn(*again, { 405, 412 }));
    ui::testing::advanceClock(0.35);
    auto web = embeddedPage();
    ASSERT_TRUE(web);
    ASSERT_TRUE(ui::testing::tapLink(*web, "登录并授权"));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return hasStoredToken("kkpipit"); }, 60));
    ui::testing::advanceClock(0.35);
    again->layoutIfNeeded();
    EXPECT_TRUE(toggleOn(*again, 1));
    ASSERT_TRUE(tapIn(*again, { 401, 404 }));
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultSuccess);
    EXPECT_EQ(listed(reports[1].response, "success"), "strandpipit,kkpipit");
    EXPECT_TRUE(closed());
}

TEST_F(EditScreen, ABatchThatPublishedNothingFails)
{
    auto first = signIn("strandpipit");
    auto second = signIn("kkdenglu");
    m_service->control("revoke", "token=" + first);
    m_service->control("revoke", "token=" + second);
    auto panel = open("strandpipit", orderContent());
    // Adds kkdenglu through its toggle. Both tokens are revoked, so the batch publishes nothing.
    ASSERT_TRUE(tapIn(*panel, { 405, 413 }));
    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultFail);
    ASSERT_TRUE(reports[0].error);
    // Nothing published gives code 4, and every selected platform's token is cleared.
    EXPECT_EQ(reports[0].error->code(), 4);
    EXPECT_EQ(listed(reports[0].response, "fail"), "strandpipit,kkdenglu");
    EXPECT_FALSE(hasStoredToken("strandpipit") || hasStoredToken("kkdenglu"));
    EXPECT_TRUE(closed());
}

TEST_F(EditScreen, FailuresPassOnAndKeepTokens)
{
    struct Case {
        const char* what;
        const char* mode;
        long code;
    };
    const Case cases[] = {
        { "the service expired the token", "", 111 },
        { "an answer that is no object", "array", 2 },
    };
    // Each row signs in afresh, then either expires the token on the service or sets the next
    // answer's mode. Both failures must keep the stored token.
    for (const auto& c : cases) {
        auto token = signIn("kkpipit");
        if (c.code == 111)
            m_service->control("expire", "token=" + token);
        else
            m_service->control("next", std::string("mode=") + c.mode);
        // Counts reports from earlier rows so the wait looks for exactly one new report.
        size_t before = reports.size();
        auto panel = open("kkpipit", orderContent());
        ASSERT_TRUE(panel) << c.what;
        ASSERT_TRUE(tapIn(*panel, { 401, 404 })) << c.what;
        ASSERT_TRUE(waitForReports(before + 1)) << c.what;
        EXPECT_EQ(reports.back().state, VVSocialShareResultFail) << c.what;
        EXPECT_EQ(reports.back().error->code(), c.code) << c.what;
        EXPECT_TRUE(hasStoredToken("kkpipit")) << c.what;
        EXPECT_TRUE(closed()) << c.what;
    }
}

TEST_F(EditScreen, CancelWhilePublishingReportsOnce)
{
    signIn("strandpipit");
    // Stalls the next request, so publishing is still in flight when cancel is tapped.
    m_service->control("next", "mode=stall");
    auto screen = VVSocialShareEditViewController::initWithShareType("strandpipit", orderContent(true),
        [this](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
            // What shows at the moment of the report: the locked panel, the HUD only starting to
            // fade in (the load in flight holds the clock still until the cancel).
            EXPECT_TRUE(ui::testing::screenMatchesReference("edit-screen-cancelled-while-publishing", 1));
            auto hud = std::dynamic_pointer_cast<VVSocialShareProgressHUD>(ui::testing::findViewByClassName("VVSocialShareProgressHUD"));
            EXPECT_TRUE(hud && hud->labelText() == "请稍后");
            reports.push_back({ state, type, response, error });
        });
    m_screen = screen;
    screen->show(true);
    screen.reset();
    ui::testing::advanceClock(0.4);
    auto panel = std::dynamic_pointer_cast<VVSocialShareEditView>(ui::testing::findViewByClassName("VVSocialShareEditView"));
    ASSERT_TRUE(panel);
    // A load in flight holds the virtual clock still, so the two taps land as one event:
    // "分享" lifts first and starts the request, "取消" right after it.
    {
        // Two fingers down at once, lifted when the block's scope ends, so publish and cancel
        // arrive in one event.
        ui::testing::Fingers fingers({ ui::testing::screenCenterOf(*in(*panel, { 401, 404 })), ui::testing::screenCenterOf(*in(*panel, { 401, 403 })) });
        fingers.lift();
    }
    // The panel is still marked as sharing, and the service received no share.
    EXPECT_TRUE(panel->isShareing);
    EXPECT_EQ(serviceState()["shares"].size(), 0u);
    // A second tap while sliding out reports nothing more.
    tapIn(*panel, { 401, 403 });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    // A cancel while publishing reports no type, no response and no error.
    EXPECT_FALSE(reports[0].type);
    EXPECT_FALSE(reports[0].response);
    EXPECT_FALSE(reports[0].error);
    // The publisher holds no request after the cancel.
    EXPECT_FALSE(VVSocialSharePublish::sharePublish()->request());
    EXPECT_TRUE(closed());
    // Past the request's time-out and the service's going away, still nothing more.
    ui::testing::advanceClock(120);
    m_service.reset();
    ui::testing::advanceClock(1);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(hasStoredToken("strandpipit"));
}

TEST_F(EditScreen, AnExpiredTokenAsksToSignInAgain)
{
    // kkpipit's token lasts 60 seconds. Advancing the clock 61 seconds expires it while the panel
    // is open.
    signIn("strandpipit", 3600);
    signIn("kkpipit", 60);
    auto panel = open("strandpipit", orderContent());
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    panel->layoutIfNeeded();
    EXPECT_TRUE(toggleOn(*panel, 1));
    ui::testing::advanceClock(61);
    // The toggle reads the token's validity when laid out, so a relayout is needed to show it off.
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    EXPECT_FALSE(toggleOn(*panel, 1));
    // Tapping it signs in instead of turning it off: the page slides up over the panel.
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    ui::testing::advanceClock(0.35);
    auto web = embeddedPage();
    ASSERT_TRUE(web);
    // While its page is shown, kkpipit already counts as selected.
    EXPECT_EQ(panel->selectedPlatforms, (std::vector<std::string> { "strandpipit", "kkpipit" }));
    // Backing out of the page leaves the share open, the platform still off.
    ASSERT_TRUE(ui::testing::tapLink(*web, "取消"));
    ui::testing::advanceClock(0.35);
    // Cancelling the embedded page removes it without ending the share or reporting.
    EXPECT_FALSE(m_screen.lock()->authController());
    EXPECT_TRUE(reports.empty());
    // Publishing with it stops before anything is sent.
    auto sent = serviceState()["shares"].size();
    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultFail);
    // Publishing with the expired platform still selected fails locally with 1002 before any
    // request, so the share count is unchanged.
    EXPECT_EQ(reports[0].error->code(), 1002);
    EXPECT_EQ(serviceState()["shares"].size(), sent);
    EXPECT_TRUE(closed());

    // The next share opened for it shows the sign-in page at once.
    open("kkpipit", orderContent());
    ASSERT_TRUE(embeddedPage());
    auto back = ui::testing::findViewWithTag(404, m_screen.lock()->authController()->authView.get());
    ASSERT_TRUE(back && ui::testing::tap(*back));
    EXPECT_TRUE(closed());
    EXPECT_EQ(reports.back().state, VVSocialShareResultCancel);
}

TEST_F(EditScreen, SignsInOnThePageThenPublishes)
{
    auto panel = open("strandpipit", orderContent(true));
    ASSERT_TRUE(panel);
    // No token: the sign-in page already covers the panel.
    auto web = embeddedPage();
    ASSERT_TRUE(web);
    auto page = m_screen.lock()->authController()->view();
    // The embedded page covers exactly the panel's bounds.
    EXPECT_EQ(page->frame(), panel->bounds());
    EXPECT_TRUE(ui::testing::screenMatchesReference("edit-screen-sign-in", 1));
    ASSERT_TRUE(ui::testing::tapLink(*web, "登录并授权"));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return hasStoredToken("strandpipit"); }, 60));
    // Signed in: selected, and the page slides down out of sight over 0.3 seconds.
    EXPECT_EQ(panel->selectedPlatforms, std::vector<std::string> { "strandpipit" });
    // Right after the token is stored, the page is still on screen, sliding down. After 0.35
    // seconds it is released and removed.
    EXPECT_GE(page->frame().origin.y, 0);
    ui::testing::advanceClock(0.35);
    EXPECT_FALSE(m_screen.lock()->authController());
    EXPECT_FALSE(page->superview());
    panel->layoutIfNeeded();
    EXPECT_TRUE(toggleOn(*panel, 0));

    // A second platform signs in from its toggle: the page comes up from below.
    ASSERT_TRUE(tapIn(*panel, { 405, 412 }));
    // The page for a second platform exists as soon as its toggle is tapped, and settles over the
    // panel after the slide.
    auto second = m_screen.lock()->authController();
    ASSERT_TRUE(second);
    ui::testing::advanceClock(0.35);
    EXPECT_EQ(second->view()->frame(), panel->bounds());
    web = embeddedPage();
    ASSERT_TRUE(web);
    ASSERT_TRUE(ui::testing::tapLink(*web, "登录并授权"));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return hasStoredToken("kkpipit"); }, 60));
    ui::testing::advanceClock(0.35);
    EXPECT_EQ(panel->selectedPlatforms, (std::vector<std::string> { "strandpipit", "kkpipit" }));
    // Sign-ins made inside the screen report nothing. Only the publish that follows reports.
    EXPECT_TRUE(reports.empty());

    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(listed(reports[0].response, "success"), "strandpipit,kkpipit");
    EXPECT_EQ(serviceState()["shares"].back()["media_types"], "strandpipit,kkpipit");
    // The progress HUD is gone by the time the success is reported.
    EXPECT_FALSE(VVSocialShareProgressHUD::HUDForView(m_screen.expired() ? nullptr : m_screen.lock()->view().get()));
    EXPECT_TRUE(closed());
}

TEST_F(EditScreen, BackingOutOfTheOpeningSignInCancelsTheShare)
{
    auto panel = open("kkpipit", orderContent());
    auto web = embeddedPage();
    ASSERT_TRUE(web);
    // Tag 404 is the page's back button. At the opening sign-in it cancels the share, reported by
    // the time tap returns.
    auto back = ui::testing::findViewWithTag(404, m_screen.lock()->authController()->authView.get());
    ASSERT_TRUE(back && ui::testing::tap(*back));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    EXPECT_EQ(reports[0].type, "kkpipit");
    // The page's button again while the screen slides out reports nothing more.
    ui::testing::tap(*back);
    EXPECT_TRUE(closed());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(m_app_window->isKeyWindow());
}

TEST_F(EditScreen, TurnsWithTheDeviceAndDrawsWithoutATheme)
{
    signIn("kkpipit");
    auto panel = open("kkpipit", orderContent(true));
    ASSERT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::LandscapeRight));
    panel->layoutIfNeeded();
    // Turned to landscape, the header is 32 tall and the container 118. Upright, the header is 45.
    EXPECT_EQ(in(*panel, { 401 })->frame().size.height, 32);
    EXPECT_EQ(in(*panel, { 405 })->frame().size.height, 118);
    EXPECT_TRUE(toggleOn(*panel, 1));
    EXPECT_TRUE(ui::testing::screenMatchesReference("edit-screen-landscape", 1));
    ASSERT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::Portrait));
    panel->layoutIfNeeded();
    EXPECT_EQ(in(*panel, { 401 })->frame().size.height, 45);
    ASSERT_TRUE(tapIn(*panel, { 401, 403 }));
    ASSERT_TRUE(closed());

    // A host that set no theme gets a panel drawn without one.
    VVSocialShareSDK::setSocialShareTheme(nullptr);
    auto plain = open("kkpipit", orderContent());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->backgroundColor());
    EXPECT_FALSE(std::dynamic_pointer_cast<ui::ImageView>(in(*plain, { 401 }))->image());
    EXPECT_TRUE(ui::testing::screenMatchesReference("edit-screen-no-theme", 1));
    ASSERT_TRUE(tapIn(*plain, { 401, 404 }));
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultSuccess);
    EXPECT_TRUE(closed());
}

TEST_F(EditScreen, WithoutABlockOnlyFailuresShow)
{
    auto token = signIn("kkpipit");
    // Without a block, a cancel shows nothing.
    auto panel = open("kkpipit", orderContent(), false);
    ASSERT_TRUE(tapIn(*panel, { 401, 403 }));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(takeAlerts().empty());

    // Revoking the only selected platform's token makes the batch publish nothing. The failure
    // then shows as one alert with code 4 and the fixed description.
    m_service->control("revoke", "token=" + token);
    panel = open("kkpipit", orderContent(), false);
    ASSERT_TRUE(tapIn(*panel, { 401, 404 }));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return !ui::AlertView::visibleAlertViews().empty(); }, 30));
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:4\n错误信息:Third platform error" });
    EXPECT_TRUE(closed());
}

} // namespace
} // namespace share::testing
