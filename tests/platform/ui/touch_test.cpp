// Hit-testing, windows by level, touch delivery to views, the responder chain and the first
// responder.
#include "platform/ui/alert_view.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
using cg::Point;
using cg::RectMake;

// Records what reaches it: "began (x, y) n" with the location in the view and the tap count.
class RecordingView : public View {
public:
    // The constructor is private, so views come only from create. The log lets tests compare which
    // phases arrived, where and with what count.
    static std::shared_ptr<RecordingView> create(const cg::Rect& frame) { return std::shared_ptr<RecordingView>(new RecordingView(frame)); }
    std::vector<std::string> log;

    void touchesBegan(const TouchSet& touches, Event*) override { record("began", touches); }
    void touchesMoved(const TouchSet& touches, Event*) override { record("moved", touches); }
    void touchesEnded(const TouchSet& touches, Event*) override { record("ended", touches); }
    void touchesCancelled(const TouchSet& touches, Event*) override { record("cancelled", touches); }

private:
    using View::View;
    // Uses only the first touch of the set. The location is in this view's own coordinates,
    // truncated to whole points.
    void record(const char* phase, const TouchSet& touches)
    {
        Point p = touches.front()->locationInView(this);
        log.push_back(std::string(phase) + " (" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) + ") "
            + std::to_string(touches.front()->tapCount()));
    }
};

// Every test has a key window with a full-screen view tagged 1 behind all it adds, so a tap that
// passes through something lands there and is logged.
class TouchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = Window::create();
        m_window->makeKeyAndVisible();
        m_back = RecordingView::create(RectMake(0, 0, 320, 480));
        m_back->setTag(1);
        m_window->addSubview(m_back);
    }

    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<RecordingView> m_back;
};

TEST_F(TouchTest, HitTestingPassesThroughWhatCannotTakeTouches)
{
    // Each case adds a 100 by 100 view at (50, 50), tagged 2, over the back view, alters it, and
    // hit-tests (60, 60), which lies inside its unaltered frame.
    struct Case {
        const char* what;
        std::function<void(View&)> setUp;
        long expectedTag; // 2: the front view, 1: the one behind
    } cases[] = {
        { "plain", [](View&) { }, 2 },
        { "hidden", [](View& v) { v.setHidden(true); }, 1 },
        { "nearly transparent", [](View& v) { v.setAlpha(0.009); }, 1 },
        { "faint but not transparent", [](View& v) { v.setAlpha(0.01); }, 2 },
        { "not interactive", [](View& v) { v.setUserInteractionEnabled(false); }, 1 },
        { "clear background still takes touches", [](View& v) { v.setBackgroundColor(cg::Color::clearColor()); }, 2 },
        { "moved away", [](View& v) { v.setCenter({ 300, 300 }); }, 1 },
        { "scaled down around its centre", [](View& v) { v.setTransform(cg::AffineTransformMakeScale(0.1, 0.1)); }, 1 },
    };
    // Alpha 0.009 counts as transparent, but 0.01 and a clear background do not. Centring at (300,
    // 300) moves the frame to 250..350, and a 0.1 scale about the centre (100, 100) leaves
    // 95..105, so (60, 60) misses both and reaches the back view.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto front = View::create(RectMake(50, 50, 100, 100));
        front->setTag(2);
        m_window->addSubview(front);
        c.setUp(*front);
        auto hit = WindowServer::shared().hitTest({ 60, 60 });
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->tag(), c.expectedTag);
        // Removed so that each case starts with only the back view.
        front->removeFromSuperview();
    }
}

TEST_F(TouchTest, ChildrenOutsideTheirParentsBoundsAreNotHit)
{
    // The child's frame, 40..90, pokes past its 50-point parent. (45, 45) is inside both, but (70,
    // 70), inside the child only, falls through to the back view.
    auto parent = View::create(RectMake(0, 0, 50, 50));
    auto child = View::create(RectMake(40, 40, 50, 50));
    child->setTag(3);
    parent->addSubview(child);
    m_window->addSubview(parent);
    EXPECT_EQ(WindowServer::shared().hitTest({ 45, 45 })->tag(), 3);
    EXPECT_EQ(WindowServer::shared().hitTest({ 70, 70 })->tag(), 1);
}

TEST_F(TouchTest, WindowsAreHitByLevelThenByOrderShown)
{
    // The alert-level window covers y 64 to 480, so (10, 100) hits it and (10, 30) misses it. With
    // no subviews a window is itself what is hit, hence its tag.
    auto alert = Window::create(RectMake(0, 64, 320, 416));
    alert->setWindowLevel(WindowLevelAlert);
    alert->setTag(10);
    auto other = Window::create();
    other->setTag(20);
    auto& server = WindowServer::shared();

    alert->setHidden(false);
    other->setHidden(false); // a normal level, shown after the key window
    EXPECT_EQ(server.hitTest({ 10, 100 })->tag(), 10);
    // Above y 64 the normal-level window shown later lies over the key window.
    EXPECT_EQ(server.hitTest({ 10, 30 })->tag(), 20);
    other->setHidden(true);
    EXPECT_EQ(server.hitTest({ 10, 30 })->tag(), 1);
    alert->setHidden(true);
    EXPECT_EQ(server.hitTest({ 10, 100 })->tag(), 1);
    // With every window hidden nothing is hit, and a tap reaches no view.
    m_window->setHidden(true);
    EXPECT_EQ(server.hitTest({ 10, 100 }), nullptr);
    EXPECT_EQ(ui::testing::tap(Point { 10, 100 }), nullptr);

    // Hidden windows stay in the server's list, and the key window stays key while hidden until
    // another window takes over.
    auto windows = server.windows();
    EXPECT_EQ(windows.size(), 3u);
    EXPECT_EQ(server.keyWindow(), m_window);
    alert->makeKeyAndVisible();
    EXPECT_TRUE(alert->isKeyWindow());
    EXPECT_FALSE(m_window->isKeyWindow());
}

TEST_F(TouchTest, ATapReachesTheHitViewInItsOwnSpace)
{
    // An 80 by 40 view at (100, 200). A tap at its centre arrives as (40, 20) in its own space,
    // and the back view hears nothing.
    auto button = RecordingView::create(RectMake(100, 200, 80, 40));
    m_window->addSubview(button);
    EXPECT_TRUE(ui::testing::tap(*button));
    EXPECT_EQ(button->log, (std::vector<std::string> { "began (40, 20) 1", "ended (40, 20) 1" }));
    EXPECT_TRUE(m_back->log.empty());

    // Hidden, the button lets the tap through to what is behind it.
    button->setHidden(true);
    ui::testing::advanceClock(1); // not a double tap
    // The tap lands at the same screen point, now on the back view as (140, 220); the back view
    // sits at the origin, so its coordinates match the screen's. tap reports false because the
    // button did not get it.
    EXPECT_FALSE(ui::testing::tap(*button));
    EXPECT_EQ(m_back->log, (std::vector<std::string> { "began (140, 220) 1", "ended (140, 220) 1" }));
}

// A second quick tap on something that is going away (its model is already gone, its picture
// still on the way out) is taken by it and dropped: the screen below never hears it, and what
// is closing does not act twice. Once it has gone, the screen below takes taps again.
TEST_F(TouchTest, WhatIsClosingTakesTapsOnWhatIsStillDrawnOfIt)
{
    // keep owns the closing thing so it lives through the check. where is a screen point it still
    // covers as it animates away, and acted sums up what it has done so far, empty by default.
    struct Closing {
        std::shared_ptr<void> keep;
        Point where; // a point on what is still drawn of it
        std::function<std::string()> acted = [] { return std::string(); };
    };
    // The delegates record button clicks into a string that acted returns.
    struct AlertCalls : AlertViewDelegate {
        std::string calls;
        void clickedButtonAtIndex(AlertView&, long index) override { calls += "clicked " + std::to_string(index) + ";"; }
    };
    struct SheetCalls : ActionSheetDelegate {
        std::string calls;
        void clickedButtonAtIndex(ActionSheet&, long index) override { calls += "clicked " + std::to_string(index) + ";"; }
    };
    // Builds a new full-screen key window holding one recording view, over the fixture's window.
    auto frontWindow = [] {
        auto window = Window::create();
        auto content = RecordingView::create(RectMake(0, 0, 320, 480));
        window->addSubview(content);
        window->makeKeyAndVisible();
        return window;
    };
    struct Case {
        const char* what;
        std::function<Closing()> openThenClose;
    } cases[] = {
        { "an alert fading after its button", [] {
             auto calls = std::make_shared<AlertCalls>();
             auto alert = AlertView::create("提示", "确定？", calls, "取消", { "好" });
             alert->show();
             // Half a second lets the alert finish appearing before its button is tapped, and that
             // tap starts it closing.
             ui::testing::advanceClock(0.5);
             auto button = ui::testing::findViewWithText("好");
             Point where = ui::testing::screenCenterOf(*button);
             EXPECT_TRUE(ui::testing::tap(*button));
             return Closing { calls, where, [calls] { return calls->calls; } };
         } },
        { "an action sheet sliding down after its button", [this] {
             auto calls = std::make_shared<SheetCalls>();
             auto sheet = ActionSheet::create("", calls, "取消", std::nullopt, { "分享" });
             sheet->showInView(m_back);
             // As with the alert, the sheet finishes appearing before its button is tapped.
             ui::testing::advanceClock(0.5);
             auto button = ui::testing::findViewWithText("分享");
             Point where = ui::testing::screenCenterOf(*button);
             EXPECT_TRUE(ui::testing::tap(*button));
             return Closing { calls, where, [calls] { return calls->calls; } };
         } },
        { "a modal screen sliding down", [this] {
             auto presenter = ViewController::create();
             presenter->setView(m_back);
             m_window->setRootViewController(presenter);
             auto presented = ViewController::create();
             auto content = RecordingView::create(RectMake(0, 0, 320, 480));
             presented->setView(content);
             presenter->presentModalViewController(presented, true);
             ui::testing::advanceClock(1);
             presenter->dismissModalViewControllerAnimated(true);
             // The modal slid in during the second just advanced and is now sliding down. (160,
             // 470), near the bottom, is still covered, and acted counts what its content has
             // logged.
             return Closing { presenter, { 160, 470 }, [content] { return std::to_string(content->log.size()); } };
         } },
        { "a window fading out", [frontWindow] {
             auto window = frontWindow();
             auto content = std::static_pointer_cast<RecordingView>(window->subviews().front());
             View::animateWithDuration(0.3, [&] { window->setAlpha(0); });
             return Closing { window, { 160, 240 }, [content] { return std::to_string(content->log.size()); } };
         } },
        { "a window sliding off the screen", [frontWindow] {
             auto window = frontWindow();
             auto content = std::static_pointer_cast<RecordingView>(window->subviews().front());
             // Sliding down to y 480 uncovers the top first, so (160, 470) near the bottom is
             // still drawn 0.05 seconds in.
             View::animateWithDuration(0.3, [&] { window->setFrame(RectMake(0, 480, 320, 480)); });
             return Closing { window, { 160, 470 }, [content] { return std::to_string(content->log.size()); } };
         } },
        { "a menu sliding up and fading in its window", [this] {
             auto menu = RecordingView::create(RectMake(0, 0, 320, 200));
             m_window->addSubview(menu);
             // Moves up by its own height while fading, so only a point near its top edge, (160,
             // 10), is still covered early on.
             View::animateWithDuration(0.4, [&] {
                 menu->setFrame(RectMake(0, -200, 320, 200));
                 menu->setAlpha(0);
             });
             return Closing { menu, { 160, 10 }, [menu] { return std::to_string(menu->log.size()); } };
         } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_back->log.clear();
        // acted is read before the extra tap, so any action caused by that tap shows as a change.
        Closing closing = c.openThenClose();
        std::string before = closing.acted();
        ui::testing::advanceClock(0.05);
        // A nullptr result means no view took the tap.
        EXPECT_EQ(ui::testing::tap(closing.where), nullptr) << "the tap went to a view";
        EXPECT_TRUE(m_back->log.empty()) << "the screen below heard the tap: " << m_back->log.front();
        EXPECT_EQ(closing.acted(), before) << "what was closing acted on the tap";

        // A second later the closing thing is gone, and the back view takes the tap.
        ui::testing::advanceClock(1);
        EXPECT_TRUE(ui::testing::tap(*m_back)) << "gone, it takes no more taps";
        // Spaces the next case's first tap from this one so the two are not counted as a repeat
        // tap.
        ui::testing::advanceClock(1);
    }
}

// A view that never takes touches lets them through while it fades, and a view on its way in
// takes them where it will be, as it always did.
TEST_F(TouchTest, TapsStillReachWhatIsArrivingAndPassThroughWhatNeverTakesThem)
{
    // A full-screen view that refuses interaction, fading over 0.3 seconds. At 0.1 seconds in, the
    // tap at the centre still reaches the back view.
    auto tip = View::create(RectMake(0, 0, 320, 480));
    tip->setUserInteractionEnabled(false);
    m_window->addSubview(tip);
    View::animateWithDuration(0.3, [&] { tip->setAlpha(0); });
    ui::testing::advanceClock(0.1);
    ASSERT_EQ(ui::testing::tap(Point { 160, 240 }), m_back);
    ui::testing::advanceClock(1);
    tip->removeFromSuperview();

    // Starts just off the bottom of the 480-high screen and slides up to y 280. At 0.05 seconds
    // in, (160, 300) lies inside its final frame though its picture has barely moved, and the tap
    // goes to it.
    auto arriving = RecordingView::create(RectMake(0, 480, 320, 200));
    m_window->addSubview(arriving);
    View::animateWithDuration(0.3, [&] { arriving->setFrame(RectMake(0, 280, 320, 200)); });
    ui::testing::advanceClock(0.05);
    EXPECT_EQ(ui::testing::tap(Point { 160, 300 }), arriving);
}

TEST_F(TouchTest, TapCountsGrowForQuickTapsNearby)
{
    // Two taps with a pause between, where the second tap's count shows whether it joined the
    // first. After 0.1 seconds and 5 points away the count is 2; after half a second, or 100
    // points away, it is 1.
    struct Case {
        const char* what;
        double pause;
        Point second;
        int expectedCount;
    } cases[] = {
        { "quick and near", 0.1, { 105, 105 }, 2 },
        { "too slow", 0.5, { 100, 100 }, 1 },
        { "too far", 0.1, { 200, 100 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_back->log.clear();
        ui::testing::tap(Point { 100, 100 });
        ui::testing::advanceClock(c.pause);
        ui::testing::tap(c.second);
        // Each tap logs a began and an ended entry. Entry 2 is the second began, and its last
        // character is the tap count digit.
        ASSERT_EQ(m_back->log.size(), 4u);
        EXPECT_EQ(m_back->log[2].back() - '0', c.expectedCount);
        // A second's pause keeps the next case's first tap from joining this one.
        ui::testing::advanceClock(1);
    }
}

TEST_F(TouchTest, DragDeliversMovesAndUnhandledTouchesClimbTheChain)
{
    auto plain = View::create(RectMake(10, 10, 100, 100)); // handles nothing: its superview hears
    m_back->addSubview(plain);
    // A drag from (20, 20) to (60, 20) in 2 steps over 0.2 seconds moves at x 40 and 60. The plain
    // view passes each phase up to the back view.
    ui::testing::drag({ 20, 20 }, { 60, 20 }, 2, 0.2);
    EXPECT_EQ(m_back->log, (std::vector<std::string> { "began (20, 20) 1", "moved (40, 20) 1", "moved (60, 20) 1", "ended (60, 20) 1" }));
}

TEST_F(TouchTest, ARecognizerThatRecognizesCancelsTheViewsTouches)
{
    auto target = RecordingView::create(RectMake(0, 0, 200, 200));
    m_back->addSubview(target);
    int pans = 0;
    // Counts every call of the pan's action.
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer&) { ++pans; });
    m_back->addGestureRecognizer(pan); // on an ancestor: it sees the subview's touches first
    // 3 steps from y 10 to 40 move at 20, 30 and 40. The pan recognizes at the first move, so the
    // target's touches are cancelled at (10, 20) and it hears nothing more.
    ui::testing::drag({ 10, 10 }, { 10, 40 }, 3, 0.3);
    EXPECT_EQ(target->log, (std::vector<std::string> { "began (10, 10) 1", "cancelled (10, 20) 1" }));
    EXPECT_EQ(pans, 4); // began at 20, changed at 30 and 40, ended

    target->log.clear();
    pans = 0;
    // A second apart, so the second drag starts fresh.
    ui::testing::advanceClock(1);
    // Without cancelling, the target hears all five phases (began, three moves, ended), and the
    // pan still fires four times.
    pan->setCancelsTouchesInView(false);
    ui::testing::drag({ 10, 10 }, { 10, 40 }, 3, 0.3);
    EXPECT_EQ(target->log.size(), 5u);
    EXPECT_EQ(target->log.back(), "ended (10, 40) 1");
    EXPECT_EQ(pans, 4);
}

TEST_F(TouchTest, ViewsAreKeptAliveWhileTouchedAndRemovedViewsStillHearTheEnd)
{
    auto view = RecordingView::create(RectMake(0, 0, 50, 50));
    m_window->addSubview(view);
    std::weak_ptr<RecordingView> weak = view;
    auto& server = WindowServer::shared();
    // Finger 1 begins on the view. After its removal and the drop of the test's only reference,
    // the weak pointer still lives while the touch is down, and the ended report lets it go.
    server.sendTouches({ { 1, { 10, 10 }, TouchPhase::Began } });
    view->removeFromSuperview();
    auto* raw = view.get();
    view.reset();
    EXPECT_FALSE(weak.expired());
    server.sendTouches({ { 1, { 12, 10 }, TouchPhase::Ended } });
    EXPECT_TRUE(weak.expired());
    (void)raw;
    // Reports for fingers that are not down are ignored.
    server.sendTouches({ { 7, { 12, 10 }, TouchPhase::Moved }, { 8, { 1, 1 }, TouchPhase::Ended } });
    // Fingers 7 and 8 never began, so their moved and ended reports leave no active touches.
    EXPECT_TRUE(server.activeTouches().empty());
}

TEST_F(TouchTest, ApplicationHookSeesEveryEventFirst)
{
    auto& server = WindowServer::shared();
    int events = 0;
    // The hook is handed each event; this one counts it and passes it on with deliverEvent so
    // views still get it.
    server.on_send_event = [&](Event& event) {
        ++events;
        server.deliverEvent(event);
    };
    ui::testing::tap(Point { 5, 5 });
    // A tap sends two events, began and ended, and the back view logs both.
    EXPECT_EQ(events, 2);
    EXPECT_EQ(m_back->log.size(), 2u);
}

TEST_F(TouchTest, FirstResponderIsOneAtATime)
{
    // Can always become first responder, and resigns unless told to refuse.
    struct Field : View {
        bool refuseToResign = false;
        Field() : View(cg::RectZero) { }
        bool canBecomeFirstResponder() const override { return true; }
        bool canResignFirstResponder() const override { return !refuseToResign; }
    };
    auto a = std::make_shared<Field>();
    auto b = std::make_shared<Field>();
    auto plain = View::create();
    m_window->addSubview(a);
    m_window->addSubview(b);
    // A plain view cannot become first responder.
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    a->refuseToResign = true;
    // b cannot take over while a refuses to resign, so a keeps the role.
    EXPECT_FALSE(b->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    a->refuseToResign = false;
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    b->removeFromSuperview(); // leaving the window resigns
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
}

TEST_F(TouchTest, NextResponderIsTheControllerThenTheSuperview)
{
    // A bare Responder, used as a view's controller and then as the application responder.
    struct Controller : Responder { };
    Controller controller;
    auto view = View::create();
    m_window->addSubview(view);
    // A view's next responder is its superview, here the window, until it has a controller, which
    // then comes first.
    EXPECT_EQ(view->nextResponder(), m_window.get());
    view->setViewController(&controller);
    EXPECT_EQ(view->nextResponder(), &controller);
    // A window has no next responder until the server is given an application responder.
    EXPECT_EQ(m_window->nextResponder(), nullptr);
    WindowServer::shared().setApplicationResponder(&controller);
    EXPECT_EQ(m_window->nextResponder(), &controller);
}

} // namespace
