// The kit's progress HUD: its box sizes in every mode (rounded layout), the indicator for each
// mode, the grace and minimum-show timers on the virtual clock, tasks by selector and by block,
// setters from other threads reaching the views on the main thread, hiding one or all HUDs of a
// view, turning with the interface on a window, and how it looks.
#include "share_fixture.h"

#include "share/share_progress_hud.h"
#include "share/share_window.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/text.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/device.h"
#include "platform/ui/rotation.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

namespace share {
namespace {

using ui::testing::advanceClock;

// A long Chinese details string that wraps across several lines at the 240-point details width.
// BoxSizesFollowTheRoundedLayout and the hud_details picture both use it.
constexpr const char* LongDetails = "正在把截图分享到Strand微博，网络较慢时可能需要多等一会儿，请不要关闭应用";

// Measures text on one line in the bold system font. The layout expectations below are built from
// these measured sizes, so the tests hold whatever the font metrics are.
cg::Size textSize(const std::string& text, double points)
{
    return cg::sizeWithFont(text, cg::Font::boldSystemFontOfSize(points));
}

// Every test runs against a 320×480 host view. Picture references are read from
// SHARE_REFERENCES_DIR, and rendered pictures are written to SHARE_RENDERED_DIR.
class HUDTest : public testing::ShareTest {
protected:
    HUDTest()
    {
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        m_host = ui::View::create(cg::RectMake(0, 0, 320, 480));
        m_host->setBackgroundColor(cg::Color(0.85, 0.88, 0.92, 1));
    }
    // Builds a HUD sized from the host and adds it as a subview. Tests that compare positions rely
    // on the host's 320×480 bounds.
    std::shared_ptr<VVSocialShareProgressHUD> hudOnHost()
    {
        auto hud = VVSocialShareProgressHUD::initWithView(m_host.get());
        m_host->addSubview(hud);
        return hud;
    }
    // Lays the HUD out before reading its size, because the box size is only computed in
    // layoutSubviews.
    static cg::Size boxOf(VVSocialShareProgressHUD& hud)
    {
        hud.layoutSubviews();
        return hud.size();
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::View> m_host;
};

// A delegate that counts hudWasHidden calls. It only gets called because implementsHudWasHidden
// answers true.
struct Counter : VVSocialShareProgressHUDDelegate {
    bool implementsHudWasHidden() const override { return true; }
    void hudWasHidden(VVSocialShareProgressHUD&) override { ++hidden; }
    int hidden = 0;
};

// Each expected box is the content plus 20 points of margin on every side. With a spinner alone,
// 37 + 2·20 gives 77. With margin 10 it gives 37 + 20 = 57.
TEST_F(HUDTest, BoxSizesFollowTheRoundedLayout)
{
    const cg::Size label = textSize("请稍后", 16);
    // The details are measured against a width of 320 less four 20-point margins, which is 240, as
    // the HUD does it.
    const cg::Size details = cg::sizeWithFont(LongDetails, cg::Font::boldSystemFontOfSize(12), cg::Size { 240, 480 - 16 - 4 - 80 },
        cg::LineBreakMode::WordWrap);
    // Checks that the details really do wrap. Otherwise the text-only case would not test
    // multi-line height.
    ASSERT_GT(details.height, textSize("请", 12).height * 1.5) << "the details wrap to the width less 4 margins";
    ASSERT_LE(details.width, 240);

    struct Case {
        const char* name;
        std::function<void(VVSocialShareProgressHUD&)> set;
        cg::Size box;
    };
    // A square box takes the larger of the label box's width and height for both sides. The
    // stacked height is indicator 37, padding 4, the label, and 40 of margins.
    const double side = std::max(std::max(label.width, 37.0) + 40, 37 + 4 + label.height + 40);
    // Text only with nothing set shrinks to the margins alone, 40×40. The minimum size of 135 wins
    // over the natural 77.
    const std::vector<Case> cases {
        { "spinner, no text", [](auto&) {}, { 77, 77 } },
        { "spinner, label", [](auto& h) { h.setLabelText("请稍后"); }, { std::max(37.0, label.width) + 40, 37 + 4 + label.height + 40 } },
        { "pie, label", [](auto& h) { h.setMode(VVSocialShareHUDModeRound); h.setLabelText("请稍后"); },
            { std::max(37.0, label.width) + 40, 37 + 4 + label.height + 40 } },
        { "text only, label and details",
            [](auto& h) { h.setMode(VVSocialShareHUDModeTextOnly); h.setLabelText("请稍后"); h.setDetailsLabelText(LongDetails); },
            { std::max(label.width, details.width) + 40, label.height + 4 + details.height + 40 } },
        { "text only, nothing", [](auto& h) { h.setMode(VVSocialShareHUDModeTextOnly); }, { 40, 40 } },
        { "square", [](auto& h) { h.setLabelText("请稍后"); h.setSquare(true); }, { side, side } },
        { "minimum size", [](auto& h) { h.setMinSize({ 135, 135 }); }, { 135, 135 } },
        { "margin 10", [](auto& h) { h.setMargin(10); }, { 57, 57 } },
    };
    // Writes the measured sizes to a table beside the rendered pictures, so a failing case can be
    // read without rerunning.
    std::filesystem::create_directories(SHARE_RENDERED_DIR);
    std::ofstream table(std::string(SHARE_RENDERED_DIR) + "/hud_box_sizes.txt");
    table << "case | box width | box height\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hud = hudOnHost();
        c.set(*hud);
        cg::Size box = boxOf(*hud);
        table << c.name << " | " << box.width << " | " << box.height << "\n";
        EXPECT_DOUBLE_EQ(box.width, c.box.width);
        EXPECT_DOUBLE_EQ(box.height, c.box.height);
        // Removes the HUD so the next case starts on an empty host.
        hud->removeFromSuperview();
    }

    // Square only where it fits: a wide box in a low HUD stays oblong.
    auto low = VVSocialShareProgressHUD::initWithFrame(cg::RectMake(0, 0, 320, 100));
    // The HUD is only 100 points high, so a square box of one long label's width would not fit.
    // The box keeps its natural height: the label plus 40.
    low->setMode(VVSocialShareHUDModeTextOnly);
    low->setLabelText("请稍后请稍后请稍后");
    low->setSquare(true);
    cg::Size box = boxOf(*low);
    EXPECT_GT(box.width, box.height);
    EXPECT_DOUBLE_EQ(box.height, textSize("请稍后请稍后请稍后", 16).height + 40);
}

// The vertical offset is added after centring is rounded. So with a yOffset of −10.5 the
// indicator's y keeps its half point, while x stays whole.
TEST_F(HUDTest, StackedElementsAreCentredAndRounded)
{
    auto hud = hudOnHost();
    hud->setLabelText("请稍后");
    hud->setYOffset(-10.5);
    cg::Size box = boxOf(*hud);
    const cg::Size label = textSize("请稍后", 16);
    // The top is the rounded centring of the box in 480, plus the 20-point margin, plus the
    // offset.
    double top = std::round((480 - box.height) / 2) + 20 - 10.5;
    EXPECT_EQ(hud->indicator()->frame(), cg::RectMake(std::round((320 - 37) / 2.0), top, 37, 37));
    // The label sits 4 points below the 37-point indicator and is centred on its own measured
    // width.
    EXPECT_EQ(hud->label()->frame(), cg::RectMake(std::round((320 - label.width) / 2), top + 37 + 4, label.width, label.height));
}

TEST_F(HUDTest, EachModeHasItsIndicator)
{
    auto hud = hudOnHost();
    // A new HUD starts in activity mode with a spinner.
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()));
    hud->setMode(VVSocialShareHUDModeRound);
    auto round = std::dynamic_pointer_cast<VVSocialShareRoundProgressView>(hud->indicator());
    ASSERT_TRUE(round);
    EXPECT_FALSE(round->isAnnular());
    EXPECT_EQ(round->frame().size, (cg::Size { 37, 37 }));
    hud->setProgress(0.25f);
    EXPECT_FLOAT_EQ(round->progress(), 0.25f);

    // Annular mode reuses the round view and flips its ring flag rather than making a new view.
    // Going back to round mode does not clear the flag.
    hud->setMode(VVSocialShareHUDModeAnnular);
    EXPECT_EQ(hud->indicator(), round) << "the same round view becomes a ring";
    EXPECT_TRUE(round->isAnnular());
    hud->setMode(VVSocialShareHUDModeRound);
    EXPECT_EQ(hud->indicator(), round);
    EXPECT_TRUE(round->isAnnular()) << "and stays one";

    auto custom = ui::View::create(cg::RectMake(0, 0, 50, 30));
    // The custom view must be set before switching to custom mode. The switch puts it in the HUD
    // and takes the round view out.
    hud->setCustomView(custom);
    hud->setMode(VVSocialShareHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud.get());
    EXPECT_FALSE(round->superview());
    hud->setProgress(0.5f); // a view without a progress value ignores it

    hud->setMode(VVSocialShareHUDModeTextOnly);
    // Text-only mode has no indicator, and the custom view leaves the HUD.
    EXPECT_FALSE(hud->indicator());
    EXPECT_FALSE(custom->superview());
    hud->setMode(VVSocialShareHUDModeActivity);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()));
}

TEST_F(HUDTest, GraceAndMinimumShowTimesRunOnTheClock)
{
    // Grace: shown only if the task still runs when the timer fires.
    auto hud = hudOnHost();
    // With a grace time, show only arms a timer. Alpha stays 0 until the timer fires and finds
    // taskInProgress still true.
    hud->setGraceTime(0.5);
    hud->setTaskInProgress(true);
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 0);
    advanceClock(0.5);
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_TRUE(hud->showStarted());

    // The second HUD ends its task before the 0.5 s grace runs out. When the timer fires it finds
    // no task and never raises alpha.
    auto quick = hudOnHost();
    quick->setGraceTime(0.5);
    quick->setTaskInProgress(true);
    quick->show(true);
    quick->setTaskInProgress(false);
    advanceClock(1);
    EXPECT_EQ(quick->alpha(), 0) << "a task that ended within the grace time never shows";

    // Minimum show time: a hide 0.5 s after showing waits 1.5 s more, then hides as that call asked.
    auto counter = std::make_shared<Counter>();
    auto shown = hudOnHost();
    shown->setDelegate(counter);
    shown->setMinShowTime(2);
    // Shown at time 0 with a 2 s minimum, a hide at 0.5 s is put off until 2.0 s.
    shown->show(false);
    advanceClock(0.5);
    shown->hide(true);
    // At 1.99 s the hide has not begun, so the HUD is fully visible and the delegate has not been
    // told.
    advanceClock(1.49);
    EXPECT_EQ(shown->alpha(), 1);
    EXPECT_EQ(counter->hidden, 0);
    // At exactly 2.0 s the deferred animated hide starts, and alpha reads as the fade's near-clear
    // value.
    advanceClock(0.01);
    EXPECT_FLOAT_EQ(shown->alpha(), 0.02f) << "the animated hide fades to nearly clear";
    EXPECT_EQ(counter->hidden, 0);
    // The fade takes 0.3 s. Only when it ends is alpha 0, the delegate told once, and showStarted
    // cleared.
    advanceClock(0.3);
    EXPECT_EQ(shown->alpha(), 0);
    EXPECT_EQ(counter->hidden, 1);
    EXPECT_FALSE(shown->showStarted());
}

// Hiding a HUD that was never shown still runs the hidden path at once, because nothing was
// animating.
TEST_F(HUDTest, HidingANeverShownHUDStillTellsAndCompletesOnce)
{
    auto counter = std::make_shared<Counter>();
    int completions = 0;
    auto hud = hudOnHost();
    hud->setDelegate(counter);
    hud->setCompletionBlock([&] { ++completions; });
    // With remove-on-hide set, the hidden path takes the HUD out of the host.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true);
    EXPECT_EQ(counter->hidden, 1);
    EXPECT_EQ(completions, 1);
    // The completion block is cleared after it runs. That is why the second show and hide tell the
    // delegate again but do not call it.
    EXPECT_FALSE(hud->completionBlock());
    EXPECT_FALSE(hud->superview());
    hud->show(false);
    hud->hide(false);
    EXPECT_EQ(completions, 1) << "the completion block runs once";
    EXPECT_EQ(counter->hidden, 2);

    // A delayed hide on the clock.
    auto later = hudOnHost();
    later->show(false);
    // A hide with a delay waits on the clock. At 1.9 s the HUD is still up, and at 2.0 s it is
    // gone.
    later->hide(false, 2.0);
    advanceClock(1.9);
    EXPECT_EQ(later->alpha(), 1);
    advanceClock(0.1);
    EXPECT_EQ(later->alpha(), 0);
}

TEST_F(HUDTest, HidingAllHUDsOfAView)
{
    // With no HUD on the view, hiding reports false and the lookup finds nothing.
    EXPECT_FALSE(VVSocialShareProgressHUD::hideHUDForView(m_host.get(), true));
    EXPECT_EQ(VVSocialShareProgressHUD::HUDForView(m_host.get()), nullptr);
    std::vector<std::shared_ptr<VVSocialShareProgressHUD>> huds;
    for (int i = 0; i < 3; ++i)
        huds.push_back(VVSocialShareProgressHUD::showHUDAddedTo(m_host.get(), true));
    // A plain view added above the HUDs shows that the lookups skip non-HUD subviews.
    m_host->addSubview(ui::View::create(cg::RectMake(0, 0, 10, 10)));
    // The lookup returns the last HUD added, even though a plain view now lies above it.
    EXPECT_EQ(VVSocialShareProgressHUD::HUDForView(m_host.get()), huds[2]) << "the topmost HUD";
    EXPECT_EQ(VVSocialShareProgressHUD::allHUDsForView(m_host.get()), huds);
    // Lets the 0.3 s show fades finish before hiding.
    advanceClock(0.3);
    EXPECT_EQ(VVSocialShareProgressHUD::hideAllHUDsForView(m_host.get(), true), 3u);
    // The hide-all call counts the three HUDs at once, but each leaves the view only when its own
    // 0.3 s fade ends.
    EXPECT_EQ(VVSocialShareProgressHUD::allHUDsForView(m_host.get()).size(), 3u) << "they leave when their fade ends";
    advanceClock(0.3);
    EXPECT_TRUE(VVSocialShareProgressHUD::allHUDsForView(m_host.get()).empty());
    // Only the plain view is left on the host.
    EXPECT_EQ(m_host->subviews().size(), 1u);
}

TEST_F(HUDTest, TasksShowTheHUDUntilTheyEnd)
{
    // By block, on the global queue; the completion runs once the HUD has hidden.
    bool completed = false;
    auto hud = hudOnHost();
    hud->setLabelText("请稍后");
    // The task block runs off the main thread. Its setters must reach the views through the main
    // run loop, and the completion waits for the hide fade.
    hud->showAnimated(true, [&] {
        hud->setDetailsLabelText("已完成一半"); // from the task's thread
        hud->setProgress(1);
    }, [&] { completed = true; });
    // taskInProgress is cleared on the main thread, so straight after the call it is still true.
    EXPECT_TRUE(hud->taskInProgress()) << "until the main thread hears the task ended";
    EXPECT_EQ(hud->alpha(), 1);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !hud->taskInProgress(); }, 30));
    EXPECT_EQ(hud->detailsLabel()->text(), "已完成一半") << "the change reached the label on the main thread";
    // When the task ends, the HUD drops its indicator as well as hiding.
    EXPECT_FALSE(hud->indicator()) << "the task's end lets go of the indicator";
    EXPECT_FALSE(completed);
    // The completion runs only after the 0.3 s hide fade has played on the clock.
    advanceClock(0.3);
    EXPECT_TRUE(completed);

    // By selector, on a thread of its own, holding the target and the object until it ends.
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weakTarget = target;
    std::atomic<bool> ran { false };
    auto byThread = hudOnHost();
    // The task gets the object as its argument. The target is moved in, so only the HUD keeps it
    // alive until the task ends, which weakTarget then proves.
    byThread->showWhileExecuting([&](const ns::Id& object) { ran = object != nullptr; }, std::move(target), ns::String::create("x"), false);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !byThread->taskInProgress(); }, 30));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weakTarget.expired());
    EXPECT_EQ(byThread->alpha(), 0);
}

TEST_F(HUDTest, SettersFromAnotherThreadReachTheViewsOnTheMainThread)
{
    auto hud = hudOnHost();
    // Setters called from another thread store the property at once but put the view updates on
    // the main queue.
    std::thread([&] {
        hud->setLabelText("加载中");
        hud->setMode(VVSocialShareHUDModeTextOnly);
    }).join();
    EXPECT_EQ(hud->labelText(), "加载中") << "the property itself is set at once";
    // Until the main run loop turns, the label is still empty and the spinner is still there.
    EXPECT_EQ(hud->label()->text(), "") << "the views wait for the main thread";
    EXPECT_TRUE(hud->indicator());
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return hud->label()->text() == "加载中" && !hud->indicator(); }, 30));
}

// A null view does not stop construction. The HUD comes back with zero bounds, and the message is
// only written to the log.
TEST_F(HUDTest, ANilViewIsAnAssertion)
{
    ns::testing::LogCapture capture;
    auto hud = VVSocialShareProgressHUD::initWithView(nullptr);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->bounds(), cg::RectZero);
    bool reported = false;
    for (auto& line : capture.messages())
        reported |= line.find("View must not be nil.") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(HUDTest, OnAWindowItTurnsWithTheInterface)
{
    // Shows a base controller so the kit's window exists with an interface the rotation driver can
    // turn.
    auto screen = VVSocialShareBaseViewController::create();
    screen->show(false);
    auto window = VVSocialShareWindow::current();
    auto& device = ui::Device::currentDevice();
    // Orientation notifications are switched on so the HUD on the window hears the device turn.
    // They are switched off and reset at the end so later tests start upright.
    device.beginGeneratingDeviceOrientationNotifications();
    auto hud = VVSocialShareProgressHUD::initWithWindow(window.get());
    window->addSubview(hud);
    hud->show(false);

    struct Turn {
        ui::InterfaceOrientation to;
        double angle;
        cg::Size bounds;
    };
    // For each orientation the HUD rotates by the listed angle, and its bounds swap to 480×320 in
    // landscape.
    for (const Turn& turn : { Turn { ui::InterfaceOrientation::LandscapeLeft, -std::numbers::pi / 2, { 480, 320 } },
             Turn { ui::InterfaceOrientation::LandscapeRight, std::numbers::pi / 2, { 480, 320 } },
             Turn { ui::InterfaceOrientation::PortraitUpsideDown, std::numbers::pi, { 320, 480 } },
             Turn { ui::InterfaceOrientation::Portrait, 0, { 320, 480 } } }) {
        SCOPED_TRACE(int(turn.to));
        ASSERT_TRUE(ui::rotateInterface(turn.to));
        // The rotation is animated, so the clock is moved on before the transform is read.
        advanceClock(0.5);
        cg::AffineTransform expected = cg::AffineTransformMakeRotation(turn.angle);
        EXPECT_NEAR(hud->transform().a, expected.a, 1e-9);
        EXPECT_NEAR(hud->transform().b, expected.b, 1e-9);
        EXPECT_EQ(hud->bounds().size, turn.bounds);
        hud->layoutSubviews();
        // A later layout must not undo the swapped bounds. The frame in window coordinates stays
        // the full 320×480 screen in every orientation.
        EXPECT_EQ(hud->bounds().size, turn.bounds) << "layout keeps the turned bounds";
        EXPECT_NEAR(hud->frame().origin.x, 0, 1e-6);
        EXPECT_NEAR(hud->frame().origin.y, 0, 1e-6);
        EXPECT_NEAR(hud->frame().size.width, 320, 1e-6);
        EXPECT_NEAR(hud->frame().size.height, 480, 1e-6);
    }
    device.endGeneratingDeviceOrientationNotifications();
    device.reset();
    ui::StatusBar::reset();
}

// How it looks: each mode, dimmed, with details, square, and part done.
TEST_F(HUDTest, Pictures)
{
    // Each picture is drawn on the host and compared with a stored reference of the same name,
    // with a tolerance of 1.
    struct Picture {
        const char* name;
        std::function<void(VVSocialShareProgressHUD&)> set;
    };
    auto custom = ui::View::create(cg::RectMake(0, 0, 40, 40));
    custom->setBackgroundColor(cg::Color(0.3, 0.75, 0.4, 1));
    // The progress values 0.3, 0.65 and 0.75 make the pie and ring fills visibly different in the
    // references.
    const std::vector<Picture> pictures {
        { "hud_activity", [](auto& h) { h.setLabelText("请稍后"); } },
        { "hud_round", [](auto& h) { h.setMode(VVSocialShareHUDModeRound); h.setProgress(0.3f); h.setLabelText("上传中"); } },
        { "hud_annular", [](auto& h) { h.setMode(VVSocialShareHUDModeAnnular); h.setProgress(0.65f); h.setLabelText("上传中"); } },
        { "hud_custom", [&](auto& h) { h.setCustomView(custom); h.setMode(VVSocialShareHUDModeCustomView); h.setLabelText("分享成功"); } },
        { "hud_text_only", [](auto& h) { h.setMode(VVSocialShareHUDModeTextOnly); h.setLabelText("加载中"); } },
        { "hud_dimmed", [](auto& h) { h.setLabelText("请稍后"); h.setDimBackground(true); } },
        { "hud_details", [](auto& h) { h.setLabelText("请稍后"); h.setDetailsLabelText(LongDetails); } },
        { "hud_square", [](auto& h) { h.setLabelText("请稍后"); h.setSquare(true); } },
        { "hud_progress", [](auto& h) { h.setMode(VVSocialShareHUDModeRound); h.setProgress(0.75f); h.setColor(cg::Color(0.1, 0.3, 0.6, 0.9)); } },
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        auto hud = hudOnHost();
        picture.set(*hud);
        // Shows without animation so alpha is already 1 when the picture is taken.
        hud->show(false);
        m_host->layoutIfNeeded();
        // Lays the host out first, because the HUD places its elements only in layout.
        ui::testing::expectMatchesReference(*m_host, picture.name, 1);
        hud->removeFromSuperview();
    }
}

} // namespace
} // namespace share
