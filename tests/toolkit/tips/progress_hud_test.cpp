// The HUD on its own: defaults, indicators, layout, grace and minimum-show times on the
// virtual clock, its delegate, and how its determinate form looks.
#include "tips_test_support.h"

#include "toolkit/tips/progress_hud.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using cg::RectMake;
using toolkit::ProgressHUD;
using tips_testing::secondsUntil;
using ui::testing::advanceClock;

// Each test makes a 320 x 480 host and a HUD built for it and added to it; the HUD's frame then
// matches the host's bounds.
class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tips_testing::usePictureFolders();
        m_host = ui::View::create(RectMake(0, 0, 320, 480));
        // The initializer is given the host, but the fixture still adds the HUD as a subview
        // itself.
        m_hud = ProgressHUD::initWithView(m_host.get());
        m_host->addSubview(m_hud);
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::View> m_host;
    std::shared_ptr<ProgressHUD> m_hud;
};

// The two flags tell the HUD which hide callback exists; each callback appends a marker, so heard
// shows which forms were called and in what order.
class RecordingDelegate final : public toolkit::ProgressHUDDelegate {
public:
    RecordingDelegate(bool withHud, bool plain) : m_with_hud(withHud), m_plain(plain) { }
    bool implementsHudWasHiddenWithHUD() const override { return m_with_hud; }
    void hudWasHidden(ProgressHUD&) override { heard += "with-hud "; }
    bool implementsHudWasHidden() const override { return m_plain; }
    void hudWasHidden() override { heard += "plain "; }
    std::string heard;

private:
    bool m_with_hud;
    bool m_plain;
};

// A null view fails at once with a named exception, and both its name and its reason text are
// checked.
TEST(ProgressHUDMakingTest, NilViewRaisesTheNamedException)
{
    try {
        ProgressHUD::initWithView(nullptr);
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), "ProgressHUDViewIsNillException");
        EXPECT_EQ(exception.reason(), "The view used in the ProgressHUD initializer is nil.");
    }
}

TEST_F(ProgressHUDTest, StartsWithTheDefaults)
{
    EXPECT_EQ(m_hud->frame(), RectMake(0, 0, 320, 480));
    EXPECT_EQ(m_hud->mode(), toolkit::ProgressHUDModeIndeterminate);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(m_hud->indicator()));
    EXPECT_EQ(m_hud->animationType(), toolkit::ProgressHUDAnimationFade);
    EXPECT_EQ(m_hud->margin(), 20);
    EXPECT_FLOAT_EQ(m_hud->opacity(), 0.8f);
    EXPECT_EQ(m_hud->minSize(), (cg::Size { 0, 0 }));
    EXPECT_EQ(m_hud->graceTime(), 0);
    EXPECT_EQ(m_hud->minShowTime(), 0);
    EXPECT_EQ(m_hud->labelFont(), cg::Font::boldSystemFontOfSize(16));
    EXPECT_EQ(m_hud->detailsLabelFont(), cg::Font::boldSystemFontOfSize(12));
    EXPECT_EQ(m_hud->labelText(), std::nullopt);
    EXPECT_FALSE(m_hud->isSquare());
    EXPECT_FALSE(m_hud->dimBackground());
    EXPECT_FALSE(m_hud->removeFromSuperViewOnHide());
    EXPECT_FALSE(m_hud->isOpaque());
    EXPECT_EQ(m_hud->backgroundColor(), std::nullopt);
    // The HUD starts at alpha 0 and becomes visible only when it is shown.
    EXPECT_EQ(m_hud->alpha(), 0);
    EXPECT_EQ(m_hud->autoresizingMask(), unsigned(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin
                                             | ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin));
}

TEST_F(ProgressHUDTest, SameModeAgainRebuildsOnlyTheSpinner)
{
    auto custom = ui::View::create(RectMake(0, 0, 28, 28));
    m_hud->setCustomView(custom);
    m_hud->setMode(toolkit::ProgressHUDModeCustomView);
    EXPECT_EQ(m_hud->indicator(), custom);
    // Giving a new custom view while already in custom mode and choosing that mode again keeps the
    // first custom view as the indicator.
    m_hud->setCustomView(ui::View::create(RectMake(0, 0, 10, 10)));
    m_hud->setMode(toolkit::ProgressHUDModeCustomView);
    EXPECT_EQ(m_hud->indicator(), custom);

    // Changing the mode takes the old custom view out of the HUD.
    m_hud->setMode(toolkit::ProgressHUDModeIndeterminate);
    auto first = m_hud->indicator();
    EXPECT_EQ(custom->superview(), nullptr);
    // Choosing indeterminate a second time does build a new spinner and detaches the old one.
    m_hud->setMode(toolkit::ProgressHUDModeIndeterminate);
    EXPECT_NE(m_hud->indicator(), first);
    EXPECT_EQ(first->superview(), nullptr);

    m_hud->setMode(toolkit::ProgressHUDModeDeterminate);
    auto pie = std::dynamic_pointer_cast<toolkit::RoundProgressView>(m_hud->indicator());
    ASSERT_TRUE(pie);
    // The determinate indicator is a 37 x 37 round progress view that follows the HUD's progress.
    EXPECT_EQ(pie->frame().size, (cg::Size { 37, 37 }));
    m_hud->setProgress(0.25f);
    EXPECT_FLOAT_EQ(pie->progress(), 0.25f);
}

TEST_F(ProgressHUDTest, LayoutSizesTheBox)
{
    struct Case {
        const char* what;
        cg::Size custom;
        bool square;
        cg::Size minSize;
        cg::Size box;
    };
    // The box is the custom view plus a 20-point margin on each side, so 100 x 60 gives 140 x 100;
    // square raises the shorter side to match, 140 x 140.
    const Case cases[] = {
        { "indicator and margins", { 100, 60 }, false, { 0, 0 }, { 140, 100 } },
        { "square grows the short side", { 100, 60 }, true, { 0, 0 }, { 140, 140 } },
        { "square too wide for the view squares only its height", { 300, 60 }, true, { 0, 0 }, { 340, 340 } },
        { "square fitting neither way stays as it is", { 300, 420 }, true, { 0, 0 }, { 340, 460 } },
        { "minimum size", { 20, 20 }, false, { 100, 100 }, { 100, 100 } },
    };
    // A 300-wide view gives a box 340 wide, already wider than 320, so only its height grows to
    // 340; 300 x 420 gives 340 x 460, where squaring would need a width of 460, so it stays; 20 x
    // 20 gives 60 x 60, raised to the 100 x 100 minimum.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new HUD for each case keeps square and minSize from carrying over from the case
        // before.
        SetUp();
        m_hud->setCustomView(ui::View::create(RectMake(0, 0, c.custom.width, c.custom.height)));
        m_hud->setMode(toolkit::ProgressHUDModeCustomView);
        m_hud->setSquare(c.square);
        m_hud->setMinSize(c.minSize);
        m_hud->layoutIfNeeded();
        EXPECT_EQ(m_hud->width(), c.box.width);
        EXPECT_EQ(m_hud->height(), c.box.height);
        // Whatever the box size, the indicator is centred in the 320 x 480 HUD and floored to
        // whole points.
        EXPECT_EQ(m_hud->indicator()->frame().origin,
            (cg::Point { std::floor((320 - c.custom.width) / 2), std::floor((480 - c.custom.height) / 2) }));
    }
}

TEST_F(ProgressHUDTest, LabelsStackUnderTheIndicator)
{
    m_hud->setLabelText("正在上传");
    m_hud->setDetailsLabelText("第一行说明文字比较长，需要换成两行才能放得下这些字");
    m_hud->layoutIfNeeded();
    cg::Rect indicator = m_hud->indicator()->frame();
    cg::Rect label = m_hud->label().frame();
    cg::Rect details = m_hud->detailsLabel().frame();
    // The title sits 4 points under the indicator, floored, and the details sit 4 points under the
    // title.
    EXPECT_EQ(label.origin.y, std::floor(indicator.origin.y + indicator.size.height + 4));
    EXPECT_EQ(details.origin.y, label.origin.y + label.size.height + 4);
    // The details wrap within the width less four margins: 320 - 4 * 20 = 240.
    EXPECT_LE(details.size.width, 320 - 4 * 20);
    EXPECT_GT(details.size.height, label.size.height); // wrapped
    // The height is the 37-point indicator, a 20-point margin above and below, and each label with
    // 4 points over it.
    EXPECT_EQ(m_hud->height(), 37 + 40 + label.size.height + 4 + details.size.height + 4);
    EXPECT_EQ(m_hud->label().superview(), m_hud.get());
    EXPECT_EQ(m_hud->detailsLabel().superview(), m_hud.get());
}

TEST_F(ProgressHUDTest, MinimumShowTimeHoldsAnEarlyHide)
{
    m_hud->setMinShowTime(1.0f);
    m_hud->show(false);
    advanceClock(0.2);
    // Shown at 0 and hidden at 0.2, the HUD is held visible by the 1 s minimum until 1.0, so alpha
    // reaches 0 about 0.8 s after the hide.
    m_hud->hide(false);
    EXPECT_EQ(m_hud->alpha(), 1);
    EXPECT_NEAR(secondsUntil([&] { return m_hud->alpha() == 0; }, 2), 0.8, 0.011);
    EXPECT_TRUE(m_hud->isFinished());
}

TEST_F(ProgressHUDTest, GraceTimeShowsOnlyATaskStillRunning)
{
    struct Case {
        const char* what;
        double taskSeconds;
        bool shows;
    };
    const Case cases[] = {
        { "task outlasts the grace time", 0.8, true },
        { "task ends within it", 0.2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::mutex lock;
        std::condition_variable changed;
        bool release = false;
        std::atomic<bool> ran { false };
        // With a 0.5 s grace time, the HUD shows only if its task is still running when the grace
        // time ends.
        m_hud->setGraceTime(0.5f);
        // The task blocks until the test releases it, which lets its end fall at a chosen clock
        // time.
        m_hud->showWhileExecuting([&](const ns::Id&) {
            {
                // Waiting on the test, not on the clock: the clock may move meanwhile.
                ns::UntimedWait waiting;
                std::unique_lock held(lock);
                changed.wait(held, [&] { return release; });
            }
            ran = true;
        }, nullptr, false);
        EXPECT_TRUE(m_hud->taskInProgress());
        double shownAt = -1;
        // Moves the clock in 10 ms ticks for up to 1 s and notes the first tick at which the HUD
        // is fully visible.
        for (int step = 1; step <= 100; ++step) {
            advanceClock(0.01);
            if (shownAt < 0 && m_hud->alpha() == 1)
                shownAt = step / 100.0;
            // At the case's task length the task is released; the busy wait makes sure it has
            // finished before the next tick, so its end falls at that time.
            if (step / 100.0 >= c.taskSeconds - 1e-9 && !release) {
                {
                    std::lock_guard held(lock);
                    release = true;
                    changed.notify_all();
                }
                // Until the task has woken it holds no clock still; from then on it does.
                while (!ran)
                    std::this_thread::yield();
            }
        }
        // Runs the main run loop until the HUD sees that its task has ended, giving up after 5.
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !m_hud->taskInProgress(); }, 5));
        // Past the grace time, a HUD whose task already ended stays invisible.
        advanceClock(0.5);
        EXPECT_EQ(m_hud->alpha(), 0);
        // The 0.8 s task is still running at 0.5 s, so the HUD shows at that tick; the 0.2 s task
        // ends first, so the HUD never shows.
        if (c.shows)
            EXPECT_NEAR(shownAt, 0.5, 0.011);
        else
            EXPECT_LT(shownAt, 0);
    }
}

TEST_F(ProgressHUDTest, DelegateHearsTheFormItImplements)
{
    struct Case {
        bool withHud;
        bool plain;
        const char* heard;
    };
    // With both forms, only the form that takes the HUD is called; with only the plain form, that
    // one is called; with neither, nothing is.
    const Case cases[] = { { true, true, "with-hud " }, { false, true, "plain " }, { false, false, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        SetUp();
        auto delegate = std::make_shared<RecordingDelegate>(c.withHud, c.plain);
        m_hud->setDelegate(delegate);
        m_hud->show(true);
        m_hud->hide(true, 0.5);
        // Shown, hide at 0.5, finished when the 0.3 s fade ends.
        EXPECT_NEAR(secondsUntil([&] { return m_hud->isFinished(); }, 3), 0.8, 0.011);
        EXPECT_EQ(delegate->heard, c.heard);
    }
}

TEST_F(ProgressHUDTest, HideForViewTakesTheLastHudAndRemovesItWhenHidden)
{
    auto plain = ui::View::create(RectMake(0, 0, 100, 100));
    // A view with no HUD on it gives false.
    EXPECT_FALSE(ProgressHUD::hideHUDForView(plain.get(), false));
    auto first = ProgressHUD::showHUDAddedTo(plain.get(), false);
    auto second = ProgressHUD::showHUDAddedTo(plain.get(), false);
    EXPECT_EQ(second->alpha(), 1);
    // With two HUDs on the view, the one added last is hidden and removed, and the first one
    // stays.
    EXPECT_TRUE(ProgressHUD::hideHUDForView(plain.get(), false));
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), plain.get());
}

TEST_F(ProgressHUDTest, ZoomAnimationScalesInAndOut)
{
    m_hud->setAnimationType(toolkit::ProgressHUDAnimationZoom);
    m_hud->show(true);
    // The zoom starts the presentation at a 1.5 scale and reaches identity after 0.3 s; hiding
    // sets the model transform to 0.5 in both axes at once.
    EXPECT_NEAR(m_hud->layer()->presentationState().transform.a, 1.5, 1e-9);
    advanceClock(0.3);
    EXPECT_EQ(m_hud->transform(), cg::AffineTransformIdentity);
    m_hud->hide(true);
    EXPECT_NEAR(m_hud->transform().a, 0.5, 1e-9);
    EXPECT_NEAR(m_hud->transform().d, 0.5, 1e-9);
}

TEST_F(ProgressHUDTest, SettersFromAnotherThreadTakeEffectOnTheMainThread)
{
    std::thread([hud = m_hud] {
        hud->setLabelText("后台");
        hud->setMode(toolkit::ProgressHUDModeDeterminate);
        hud->setProgress(0.5f);
    }).join();
    // Right after the join nothing has changed yet: the other thread's setters take effect only on
    // the main thread.
    EXPECT_EQ(m_hud->labelText(), std::nullopt);
    // Running the main run loop, for up to 1 s, applies them; progress reaching 0.5 shows they
    // have run.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return m_hud->progress() == 0.5f; }, 1));
    EXPECT_EQ(m_hud->labelText(), std::optional<std::string>("后台"));
    auto pie = std::dynamic_pointer_cast<toolkit::RoundProgressView>(m_hud->indicator());
    ASSERT_TRUE(pie);
    EXPECT_FLOAT_EQ(pie->progress(), 0.5f);
}

TEST_F(ProgressHUDTest, DeterminateHudWithDetailsLooksRight)
{
    m_host->setBackgroundColor(cg::Color(0.953125, 0.9765625, 0.99609375));
    m_hud->setMode(toolkit::ProgressHUDModeDeterminate);
    m_hud->setProgress(0.35f);
    m_hud->setLabelText("正在同步");
    m_hud->setDetailsLabelText("共 12 个单号，已完成 4 个");
    m_hud->setDimBackground(true);
    // Shown without animation, so the image is taken at full opacity with no clock advance.
    m_hud->show(false);
    // The host is checked at 1x and 2x against the same reference image.
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*m_host, "hud_determinate", scale));
}

} // namespace
