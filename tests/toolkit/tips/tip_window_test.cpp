// The tip window: where it lies, how long each tip stays on the virtual clock, that a new tip is
// never cut short by what an earlier one left pending, and how the tips look.
#include "tips_test_support.h"

#include "tests/support/sandbox.h"

#include "toolkit/tips/tip_images.h"
#include "toolkit/tips/tip_window.h"

#include "base/reachability/host_reachability.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using cg::RectMake;
using toolkit::ProgressHUD;
using toolkit::TipWindow;
using tips_testing::secondsUntil;
using ui::testing::advanceClock;

// Fixture: each case gets its own TipWindow, placed and levelled as the shared window is, inside a
// UI testing session whose virtual clock advanceClock moves. The table-driven cases call SetUp
// again for each row, so every row starts from a new window with nothing pending from the previous
// row.
class TipWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points matchesReference at this suite's reference and rendered picture folders.
        tips_testing::usePictureFolders();
        // Placed as the shared window is, but new for every case.
        m_tips = TipWindow::initWithFrame(RectMake(0, 64, 320, 436));
        // Alert level and a clear background are what the shared-instance test expects of
        // GetInstance, so the fixture's window behaves like it.
        m_tips->setWindowLevel(ui::WindowLevelAlert);
        m_tips->setBackgroundColor(cg::Color::clearColor());
    }

    // The window hides itself only once the HUD's fade has ended, so shown() stays true during the
    // fade.
    bool shown() const { return !m_tips->isHidden(); }
    // Dereferences progressHUD() without a check, so it needs the window to already hold a HUD.
    ProgressHUD& hud() { return *m_tips->progressHUD(); }
    // The box the HUD draws, in the window's space.
    cg::Rect box()
    {
        // Lays out first so the frame and the HUD's width() and height() reflect the text just
        // set.
        ui::layoutPendingViews();
        // The HUD's frame covers the whole window, and the drawn box is centred in it with its
        // origin rounded to whole points. Example: with frame (0, -40, 320, 436) and width 100, x
        // = 0 + round(220 / 2) = 110.
        cg::Rect frame = hud().frame();
        return RectMake(frame.origin.x + std::round((frame.size.width - hud().width()) / 2),
            frame.origin.y + std::round((frame.size.height - hud().height()) / 2), hud().width(), hud().height());
    }

    // Declared before m_tips, so members are destroyed in reverse order and the window goes before
    // the session that drives it.
    ui::testing::Session m_session;
    std::shared_ptr<TipWindow> m_tips;
};

// Uses its own session because it tests GetInstance and not the fixture's window. The last check
// shows that a second call returns the same pointer.
TEST(TipWindowInstanceTest, SharedWindowLiesBelowTheBarsAtAlertLevelAndStartsHidden)
{
    ui::testing::Session session;
    auto window = TipWindow::GetInstance();
    EXPECT_EQ(window->frame(), RectMake(0, 64, 320, 436));
    EXPECT_EQ(window->windowLevel(), ui::WindowLevelAlert);
    EXPECT_EQ(window->backgroundColor(), cg::Color::clearColor());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(TipWindow::GetInstance(), window);
}

TEST(TipWindowInstanceTest, ThreadsAskingAtOnceGetOneWindow)
{
    // Every thread waits on go, so their first GetInstance calls run as close together as
    // possible.
    std::atomic<bool> go { false };
    std::vector<TipWindow*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = TipWindow::GetInstance().get();
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Duplicates collapse, so one element means every thread got the same window. The non-null
    // check rules out all eight getting nullptr.
    std::set<TipWindow*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ(*distinct.begin(), TipWindow::GetInstance().get());
}

TEST_F(TipWindowTest, HudCoversTheWindowFortyPointsUpAndBoxesAtLeastAHundred)
{
    m_tips->showProgressHUDWithMessage("好");
    EXPECT_EQ(hud().frame(), RectMake(0, -40, 320, 436));
    EXPECT_EQ(hud().superview(), m_tips.get());
    EXPECT_EQ(hud().minShowTime(), 1.0f);
    EXPECT_EQ(hud().delegate().get(), static_cast<toolkit::ProgressHUDDelegate*>(m_tips.get()));
    cg::Rect drawn = box();
    // A one-character message still yields the minimum box width of 100.
    EXPECT_EQ(drawn.size.width, 100);
    EXPECT_GE(drawn.size.height, 100);
    // The box's centre is 40 points above the window's centre.
    EXPECT_NEAR(cg::RectGetMidY(drawn), 436 / 2.0 - 40, 0.5);
    EXPECT_NEAR(cg::RectGetMidX(drawn), 160, 0.5);
    // On the screen: the spinner sits above the label inside the box.
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud().indicator());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    // Checks that the spinner's bottom edge lies above the label's top edge. The +1 allows for
    // rounding.
    EXPECT_LT(spinner->frame().origin.y + spinner->frame().size.height, hud().label().frame().origin.y + 1);
}

// The label gets 320 - 80 = 240 points. The box is 280 wide, that is, the label plus 20 on each
// side, and it leaves 20 to each window edge.
TEST_F(TipWindowTest, LongTextIsCutToTheViewLessFourMargins)
{
    m_tips->showProgressHUDWithMessage("正在查询快递信息，请稍候，网络较慢时可能需要更长的时间");
    cg::Rect drawn = box();
    EXPECT_EQ(hud().label().frame().size.width, 320 - 4 * 20);
    EXPECT_EQ(drawn.size.width, 320 - 2 * 20);
}

// Types 7 and -1 still switch to custom-view mode with the 28-point image view, but leave its
// image null.
TEST_F(TipWindowTest, ResultTipShowsTheTypesIconOrNoneForAnUnknownType)
{
    struct Case {
        long type;
        const char* icon; // nullptr: no image
    };
    const Case cases[] = {
        { 0, "tips_failed.png" },
        { 1, "tips_success.png" },
        { 2, "warning.png" },
        { 7, nullptr },
        { -1, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        m_tips->showProgressHUDCompleteMessage("更新成功", c.type);
        EXPECT_EQ(hud().mode(), toolkit::ProgressHUDModeCustomView);
        // In result tips the indicator is the window's own image view, not a spinner.
        EXPECT_EQ(hud().indicator(), m_tips->imageView());
        EXPECT_EQ(m_tips->imageView()->frame().size, (cg::Size { 28, 28 }));
        EXPECT_EQ(hud().labelText(), std::optional<std::string>("更新成功"));
        if (c.icon)
            EXPECT_EQ(m_tips->imageView()->image(), toolkit::tipImageNamed(c.icon));
        else
            EXPECT_EQ(m_tips->imageView()->image(), nullptr);
        EXPECT_TRUE(shown());
    }
}

// One timeline: what happens when, and when the window must still show and be gone.
struct Timeline {
    const char* what;
    std::vector<std::pair<double, std::function<void(TipWindow&)>>> steps;
    double stillShownAt;
    double hiddenAt; // when the window disappears, within a hundredth
};

void busy(TipWindow& tips) { tips.showProgressHUDWithMessage("正在查询.."); }
void success(TipWindow& tips) { tips.showProgressHUDCompleteMessage("更新成功", 1); }
void dismissResult(TipWindow& tips) { tips.showProgressHUDCompleteMessage(std::nullopt, 0); }
void hideNow(TipWindow& tips) { tips.hideProgressHUD(true); }

TEST_F(TipWindowTest, TipsStayTheirTimeAndTheWindowGoesWhenTheFadeEnds)
{
    // Worked times, given 2 s for a result, 6 s for an unhidden busy tip, a 1 s minimum show and a
    // 0.3 s fade. Busy then hide at 0.3 waits until 1 and is gone at 1.3. A result at 4 ends at 4
    // + 2 + 0.3 = 6.3. A busy tip at 2.1 during a fade ends at 2.1 + 6 + 0.3 = 8.4. Busy at 0.5
    // after a waiting hide ends at 6.8.
    const Timeline timelines[] = {
        // Shown 2 s, faded over 0.3 s, gone then.
        { "result tip", { { 0, success } }, 2.29, 2.3 },
        { "busy tip nobody hides", { { 0, busy } }, 6.29, 6.3 },
        { "hidden within the first second", { { 0, busy }, { 0.3, hideNow } }, 1.29, 1.3 },
        { "result without text ends a busy tip", { { 0, busy }, { 1.5, dismissResult } }, 1.79, 1.8 },
        { "result without text inside the first second", { { 0, busy }, { 0.4, dismissResult } }, 1.29, 1.3 },
        { "result replaces busy and its 6 s hide", { { 0, busy }, { 4, success } }, 6.29, 6.3 },
        // A new busy tip drops the earlier tip's pending hide and minimum-show hide.
        { "busy after result: the 2 s hide is dropped", { { 0, success }, { 1.5, busy } }, 7.79, 7.8 },
        { "busy after a result's fade", { { 0, success }, { 2.5, busy } }, 8.79, 8.8 },
        { "busy during a result's fade", { { 0, success }, { 2.1, busy } }, 8.39, 8.4 },
        { "busy after a hide waiting for the first second", { { 0, busy }, { 0.2, hideNow }, { 0.5, busy } }, 6.79, 6.8 },
        { "result after a hide waiting for the first second", { { 0, busy }, { 0.2, hideNow }, { 0.5, success } }, 2.79, 2.8 },
    };
    for (const auto& timeline : timelines) {
        SCOPED_TRACE(timeline.what);
        // Replaces m_tips so this row's hides cannot be cut short by the previous row.
        SetUp();
        double now = 0;
        for (const auto& [at, step] : timeline.steps) {
            // Moves the clock only by the gap since the last step, which keeps step times absolute
            // within the row.
            advanceClock(at - now);
            now = at;
            step(*m_tips);
            EXPECT_TRUE(shown());
        }
        advanceClock(timeline.stillShownAt - now);
        EXPECT_TRUE(shown());
        // Alpha above 0.01 at stillShownAt shows the fade has not yet finished.
        EXPECT_GT(hud().alpha(), 0.01);
        // Steps in hundredths for up to 20 s. A result of -1 means the window never hid, which the
        // next assert catches.
        double hiddenAfter = secondsUntil([&] { return !shown(); }, 20);
        ASSERT_GE(hiddenAfter, 0);
        // The 0.011 tolerance covers the one-hundredth granularity of secondsUntil.
        EXPECT_NEAR(timeline.stillShownAt + hiddenAfter, timeline.hiddenAt, 0.011);
        EXPECT_EQ(hud().alpha(), 0);
        EXPECT_TRUE(hud().isFinished());
    }
}

// Once its fade has ended a tip leaves nothing over the screen: no faint box, no window that
// takes the taps.
TEST_F(TipWindowTest, AFinishedFadeLeavesNothingOverTheScreen)
{
    // A full-screen view under a window of known colour: hit tests land on it, and renders show
    // it, whenever the tip takes nothing.
    auto screen = ui::Window::create();
    screen->setBackgroundColor(cg::Color(0.9, 0.85, 0.7, 1));
    screen->makeKeyAndVisible();
    auto below = ui::View::create(RectMake(0, 0, 320, 480));
    screen->addSubview(below);
    auto before = ui::renderScreen(1);
    success(*m_tips);
    // 2.31 s is just past a result tip's 2 s hold plus 0.3 s fade.
    advanceClock(2.31);
    // (160, 300) lies inside the tip window's frame, so this shows the hidden window no longer
    // takes the touch.
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 300 }), below);
    auto after = ui::renderScreen(1);
    ASSERT_TRUE(before && after);
    auto pixels = [](const cg::Image& image) {
        auto bitmap = image.uprightBitmap();
        return std::vector<uint8_t>(bitmap->pixels().begin(), bitmap->pixels().end());
    };
    // Byte-for-byte equal renders mean no faint box remains.
    EXPECT_TRUE(pixels(*before) == pixels(*after)) << "the faded tip is still drawn";
}

TEST_F(TipWindowTest, ResultTipHoldsFullyVisibleForTwoSecondsThenFades)
{
    success(*m_tips);
    advanceClock(0.3);
    // At 0.3 s the show animation is over and the presentation opacity is 1.
    EXPECT_EQ(hud().layer()->presentationState().opacity, 1);
    advanceClock(1.69);
    EXPECT_EQ(hud().alpha(), 1);
    advanceClock(0.02);
    // Just past 2 s the model alpha already holds the fade's end value of 0.02, while the
    // presentation opacity below is still between that and 1.
    EXPECT_NEAR(hud().alpha(), 0.02, 1e-9);
    advanceClock(0.15);
    double fading = hud().layer()->presentationState().opacity;
    EXPECT_GT(fading, 0.02);
    EXPECT_LT(fading, 1);
}

TEST_F(TipWindowTest, TipTakesTheTouchesBelowTheBarsOnlyWhileShown)
{
    auto screen = ui::Window::create();
    screen->makeKeyAndVisible();
    auto below = ui::View::create(RectMake(0, 0, 320, 480));
    screen->addSubview(below);
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 300 }), below);
    busy(*m_tips);
    // While busy, y = 300 lies in the tip window, which spans y from 64 to 500.
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 300 })->window(), m_tips.get());
    // y = 40 is above the window's origin at 64, so touches over the bars still reach the view
    // below.
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 40 }), below);
    // 8 s is past the busy tip's 6 s plus the 0.3 s fade.
    advanceClock(8);
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 300 }), below);
}

TEST_F(TipWindowTest, NetworkStatusTipWithoutProbeSaysNoNetworkAndFollowsReachability)
{
    auto center = ns::NotificationCenter::defaultCenter();
    m_tips->addNetWorkListen();
    m_tips->addNetWorkListen(); // a second call does not register twice
    EXPECT_TRUE(shown());
    // With no reachability probe the status tip reports no network, shows the warning icon and has
    // no details text.
    EXPECT_EQ(hud().labelText(), std::optional<std::string>("No network!"));
    EXPECT_EQ(m_tips->imageView()->image(), toolkit::tipImageNamed("warning.png"));
    EXPECT_EQ(hud().detailsLabelText(), std::nullopt);
    // Cleaned up after 1.5 s, faded, gone then.
    EXPECT_NEAR(secondsUntil([&] { return !shown(); }, 10), 1.8, 0.011);

    // Because the listener is registered, an unreachable notification shows the tip again. It has
    // gone 3 s later.
    center->postNotification(base::HostReachabilityDidBecomeUnreachable);
    EXPECT_TRUE(shown());
    advanceClock(3);
    EXPECT_FALSE(shown());

    // Once unregistered, a reachability change no longer shows anything.
    m_tips->removeNetWorkListen();
    center->postNotification(base::HostReachabilityDidBecomeReachable);
    EXPECT_FALSE(shown());
}

// The network tip's icon view stays in place for the next result tip, at least 28 points above the
// label. A busy tip then takes the image view out of the HUD and brings back the spinner.
TEST_F(TipWindowTest, IconOfACleanedUpTipStaysInTheLayoutAndLeavesWithTheNextBusyTip)
{
    m_tips->showNetWorkStatus();
    advanceClock(3);
    ASSERT_FALSE(shown());
    m_tips->showProgressHUDCompleteMessage("删除成功", 1);
    ui::layoutPendingViews();
    EXPECT_EQ(hud().indicator(), m_tips->imageView());
    EXPECT_LE(m_tips->imageView()->frame().origin.y + 28, hud().label().frame().origin.y);
    advanceClock(4);
    busy(*m_tips);
    EXPECT_EQ(m_tips->imageView()->superview(), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud().indicator()));
}

TEST_F(TipWindowTest, TipsLookRight)
{
    struct Case {
        const char* name;
        std::function<void(TipWindow&)> show;
    };
    const Case cases[] = {
        { "tip_failed", [](TipWindow& tips) { tips.showProgressHUDCompleteMessage("删除失败", 0); } },
        { "tip_success", success },
        { "tip_warning", [](TipWindow& tips) { tips.showProgressHUDCompleteMessage("请输入正确的单号", 2); } },
        { "tip_busy", busy },
        { "tip_network", [](TipWindow& tips) { tips.showNetWorkStatus(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.show(*m_tips);
        // Half a second in, every tip is still within its visible time. Each is compared at scales
        // 1 and 2.
        advanceClock(0.5);
        for (double scale : { 1.0, 2.0 })
            EXPECT_TRUE(ui::testing::matchesReference(*m_tips, c.name, scale));
    }
}

TEST_F(TipWindowTest, DrawnIconsLookRight)
{
    // Four 28-point icons in 44-point cells, each inset by 8 points, on a dark sheet.
    auto sheet = ui::View::create(RectMake(0, 0, 4 * 44, 44));
    sheet->setBackgroundColor(cg::Color(0.2, 0.2, 0.2));
    const char* names[] = { "tips_failed.png", "tips_success.png", "warning.png", "wifi.png" };
    for (int i = 0; i < 4; ++i) {
        auto icon = ui::ImageView::create(RectMake(8 + i * 44, 8, 28, 28));
        icon->setImage(toolkit::tipImageNamed(names[i]));
        ASSERT_TRUE(icon->image()) << names[i];
        sheet->addSubview(icon);
    }
    // A name with no drawn icon gives null.
    EXPECT_EQ(toolkit::tipImageNamed("tips_unknown.png"), nullptr);
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*sheet, "tip_icons", scale));
}

TEST(TipImagesTest, ArtworkInTheBundleWinsOverTheDrawnIcon)
{
    diru::testing::TemporaryDirectory folder;
    // Draws a 28×28 solid red image and saves it as wifi.png in a temporary folder, which is then
    // opened as a bundle.
    cg::GraphicsBeginImageContextWithOptions({ 28, 28 }, false, 1);
    cg::GraphicsGetCurrentContext()->setFillColor(cg::Color::redColor());
    cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, 28, 28));
    auto red = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    ASSERT_TRUE(cg::ImagePNGRepresentation(red)->writeToFile(folder.file("wifi.png")));
    auto bundle = ns::Bundle::bundleWithPath(folder.path());
    ASSERT_TRUE(bundle);
    auto loaded = toolkit::tipImageNamed("wifi.png", *bundle);
    ASSERT_TRUE(loaded);
    // The bundle's artwork differs from the drawn wifi icon.
    EXPECT_NE(loaded, toolkit::tipImageNamed("wifi.png"));
    EXPECT_EQ(loaded->size(), (cg::Size { 28, 28 }));
    // The others are still drawn.
    EXPECT_EQ(toolkit::tipImageNamed("warning.png", *bundle), toolkit::tipImageNamed("warning.png"));
}

} // namespace
