// Gesture recognisers driven through the real event path on the virtual clock: each kind,
// require-to-fail, simultaneity and the delegate.
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace ui;
using cg::Point;
using cg::RectMake;
using State = GestureRecognizerState;

const char* name(State state)
{
    // Maps a state to the word that add logs; "?" covers a value outside the enum.
    switch (state) {
    case State::Possible: return "possible";
    case State::Began: return "began";
    case State::Changed: return "changed";
    case State::Ended: return "ended";
    case State::Cancelled: return "cancelled";
    case State::Failed: return "failed";
    }
    return "?";
}

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = Window::create();
        m_window->makeKeyAndVisible();
        m_view = View::create(RectMake(0, 0, 320, 480));
        m_window->addSubview(m_view);
    }

    // Adds the recogniser with a target that logs "<tag>:<state>".
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> recognizer, const std::string& tag, View* view = nullptr)
    {
        // The lambda keeps its own copy of tag. When no view is given, the recogniser goes on the
        // full-screen m_view.
        recognizer->addTarget([this, tag](GestureRecognizer& r) { m_log.push_back(tag + ":" + name(r.state())); });
        (view ? view : m_view.get())->addGestureRecognizer(recognizer);
        return recognizer;
    }

    // Sends one finger per call. The finger number is the touch id, so calls with the same id
    // carry one touch through its phases.
    void touch(TouchPhase phase, Point point, int finger = 1)
    {
        WindowServer::shared().sendTouches({ { finger, point, phase } });
    }

    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_view;
    // Each target call appends one entry, so the log's length counts the state changes reported.
    std::vector<std::string> m_log;
};

TEST_F(GestureTest, TapRecognizesOnLiftAndFailsOnMovement)
{
    auto tap = add(TapGestureRecognizer::create(), "tap");
    ui::testing::tap(Point { 100, 120 });
    // Recognised on lift: the log gets a single ended entry and no began.
    EXPECT_EQ(m_log, (std::vector<std::string> { "tap:ended" }));
    EXPECT_EQ(tap->state(), State::Possible); // reset once the touches are gone
    ui::testing::advanceClock(1);
    // A 30-point drag in 3 steps over 0.1 s moves too far for a tap, so nothing is added.
    ui::testing::drag({ 100, 100 }, { 130, 100 }, 3, 0.1);
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(GestureTest, DoubleTapWinsOverASingleTapThatWaitsForIt)
{
    auto doubleTap = add(TapGestureRecognizer::create(), "double");
    doubleTap->setNumberOfTapsRequired(2);
    auto single = add(TapGestureRecognizer::create(), "single");
    // single is held until doubleTap fails.
    single->requireGestureRecognizerToFail(doubleTap);

    ui::testing::tap(Point { 50, 50 });
    EXPECT_TRUE(m_log.empty());
    // doubleTap fails only when maximumTapInterval passes without a second tap, so 0.01 s short of
    // it the single tap is still held.
    ui::testing::advanceClock(TapGestureRecognizer::maximumTapInterval - 0.01);
    EXPECT_TRUE(m_log.empty()); // still waiting for a second tap
    // Another 0.02 s goes 0.01 s past the interval, so the double tap fails and the held single
    // tap ends.
    ui::testing::advanceClock(0.02);
    EXPECT_EQ(m_log, (std::vector<std::string> { "single:ended" }));

    m_log.clear();
    ui::testing::advanceClock(1);
    ui::testing::tap(Point { 50, 50 });
    ui::testing::advanceClock(0.1);
    // A second tap 0.1 s later and 2 points away still counts as the second of the pair.
    ui::testing::tap(Point { 52, 50 });
    ui::testing::advanceClock(1);
    EXPECT_EQ(m_log, (std::vector<std::string> { "double:ended" }));
    // The single tap never reported, and both recognisers are back to Possible after the touches
    // end.
    EXPECT_EQ(single->state(), State::Possible);
    EXPECT_EQ(doubleTap->state(), State::Possible);
}

TEST_F(GestureTest, LongPressBeginsOnTheClock)
{
    struct Case {
        const char* what;
        double hold;
        Point moveTo;
        std::vector<std::string> expected;
    } cases[] = {
        { "held long enough", 0.6, { 100, 100 }, { "press:began", "press:ended" } },
        { "lifted early", 0.4, { 100, 100 }, {} },
        { "moved too far first", 0.6, { 120, 100 }, {} },
    };
    auto press = add(LongPressGestureRecognizer::create(), "press");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        touch(TouchPhase::Began, { 100, 100 });
        // A Moved touch is sent only in the case that moves away from the start point.
        if (c.moveTo.x != 100)
            touch(TouchPhase::Moved, c.moveTo);
        // The first advance stops 0.001 s short of the press duration, or at the hold if that is
        // shorter, to check that nothing began early. For a 0.4 s hold the whole hold is the first
        // advance, and the second advance is zero.
        double first = std::min(c.hold, press->minimumPressDuration() - 0.001);
        ui::testing::advanceClock(first);
        EXPECT_TRUE(m_log.empty());
        ui::testing::advanceClock(c.hold - first);
        // The touch ends where the finger last was, so in the moved case it ends away from the
        // start.
        touch(TouchPhase::Ended, c.moveTo);
        EXPECT_EQ(m_log, c.expected);
        ui::testing::advanceClock(1);
    }
    // Moving after it began changes it, and the driver's own long press goes through the same path.
    m_log.clear();
    touch(TouchPhase::Began, { 100, 100 });
    ui::testing::advanceClock(0.5);
    // After the press has begun, a 50-point move changes it instead of failing it.
    touch(TouchPhase::Moved, { 150, 100 });
    touch(TouchPhase::Ended, { 150, 100 });
    EXPECT_EQ(m_log, (std::vector<std::string> { "press:began", "press:changed", "press:ended" }));
    m_log.clear();
    EXPECT_TRUE(ui::testing::longPress(*m_view));
    EXPECT_EQ(m_log, (std::vector<std::string> { "press:began", "press:ended" }));
}

TEST_F(GestureTest, PanReportsTranslationAndVelocityInAnyViewsSpace)
{
    auto scaled = View::create(RectMake(0, 0, 100, 100));
    // Scaled by 2, so a distance d in m_view measures d/2 in this view's space.
    scaled->setTransform(cg::AffineTransformMakeScale(2, 2));
    m_view->addSubview(scaled);
    std::vector<Point> translations;
    Point velocity, scaledTranslation;
    auto pan = add(PanGestureRecognizer::create(), "pan");
    pan->addTarget([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        translations.push_back(p.translationInView(m_view.get()));
        velocity = p.velocityInView(m_view.get());
        scaledTranslation = p.translationInView(scaled.get());
    });
    // 100 points up in 10 steps over 1 s, so each step moves 10 points in 0.1 s. The pan begins at
    // the first step with translation (0,-10), and its velocity is -100 points per second.
    ui::testing::drag({ 100, 300 }, { 100, 200 }, 10, 1.0);
    EXPECT_EQ(m_log.front(), "pan:began");
    EXPECT_EQ(m_log.back(), "pan:ended");
    EXPECT_EQ(m_log.size(), 11u); // began at 10 points, nine changes, ended
    EXPECT_EQ(translations.front(), (Point { 0, -10 }));
    EXPECT_EQ(translations.back(), (Point { 0, -100 }));
    EXPECT_NEAR(velocity.y, -100, 1e-6);
    // The -100 measured in m_view becomes -50 in the scaled view.
    EXPECT_NEAR(scaledTranslation.y, -50, 1e-9);

    // setTranslation moves the origin the next changes are measured from.
    m_log.clear();
    ui::testing::advanceClock(1);
    // Targets accumulate, so this second target runs alongside the first one.
    pan->addTarget([&](GestureRecognizer& r) {
        if (r.state() == State::Began)
            static_cast<PanGestureRecognizer&>(r).setTranslation({ 0, 0 }, nullptr);
    });
    ui::testing::drag({ 100, 300 }, { 100, 200 }, 10, 1.0);
    // The translation was zeroed at began, when it read -10, so the end reads -100+10=-90.
    EXPECT_EQ(translations.back(), (Point { 0, -90 }));
}

TEST_F(GestureTest, OnlyOneRecognizerWinsUnlessTheDelegateLetsThemShare)
{
    struct Sharing : GestureRecognizerDelegate {
        bool share = false;
        bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return share; }
    };
    auto delegate = std::make_shared<Sharing>();
    auto pan = add(PanGestureRecognizer::create(), "pan");
    auto press = add(LongPressGestureRecognizer::create(), "press");
    // An allowable movement of 1000 keeps the long press from failing on the 30 points moved.
    press->setAllowableMovement(1000);
    // Only the pan has the delegate, and its answer decides whether the pan may run beside the
    // long press.
    pan->setDelegate(delegate);

    struct Case {
        bool share;
        std::vector<std::string> expected;
    } cases[] = {
        // Pressing first: the pan may not begin while the long press runs.
        { false, { "press:began", "press:changed", "press:changed", "press:changed", "press:ended" } },
        // Shared: the pan begins once the finger has moved 10 points; the pan is asked first.
        { true, { "press:began", "press:changed", "pan:began", "press:changed", "pan:changed", "press:changed", "pan:ended",
                    "press:ended" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share ? "shared" : "exclusive");
        delegate->share = c.share;
        m_log.clear();
        touch(TouchPhase::Began, { 100, 100 });
        ui::testing::advanceClock(0.6);
        // The first move is 5 points, under the pan's 10-point start distance, so only the press
        // reports a change.
        touch(TouchPhase::Moved, { 100, 105 });
        touch(TouchPhase::Moved, { 100, 120 });
        touch(TouchPhase::Moved, { 100, 130 });
        touch(TouchPhase::Ended, { 100, 130 });
        EXPECT_EQ(m_log, c.expected);
        ui::testing::advanceClock(1);
    }
    // Dragging at once: the pan wins and the long press fails.
    m_log.clear();
    delegate->share = false;
    // Four 25-point steps over 0.2 s: the pan begins before the press duration is reached, so the
    // press never begins.
    ui::testing::drag({ 100, 100 }, { 100, 200 }, 4, 0.2);
    ui::testing::advanceClock(1);
    EXPECT_EQ(m_log.front(), "pan:began");
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "press:began"), 0);
}

TEST_F(GestureTest, DelegateCanRefuseTheBeginningOrTheTouch)
{
    struct Refusing : GestureRecognizerDelegate {
        bool begin = true;
        bool receive = true;
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
        bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
    };
    auto delegate = std::make_shared<Refusing>();
    auto tap = add(TapGestureRecognizer::create(), "tap");
    auto other = add(TapGestureRecognizer::create(), "other");
    // other is held until tap fails.
    other->requireGestureRecognizerToFail(tap);
    tap->setDelegate(delegate);

    delegate->begin = false;
    ui::testing::tap(Point { 10, 10 });
    EXPECT_EQ(m_log, (std::vector<std::string> { "other:ended" })); // the refused tap failed, so other went on
    m_log.clear();
    ui::testing::advanceClock(1);
    delegate->begin = true;
    // With the touch refused, tap never sees it, and other still ends, so tap does not hold other
    // back.
    delegate->receive = false;
    ui::testing::tap(Point { 10, 10 });
    EXPECT_EQ(m_log, (std::vector<std::string> { "other:ended" }));
    m_log.clear();
    ui::testing::advanceClock(1);
    delegate->receive = true;
    ui::testing::tap(Point { 10, 10 });
    // The tap succeeds, so other, which waits for it to fail, reports nothing.
    EXPECT_EQ(m_log, (std::vector<std::string> { "tap:ended" }));
    m_log.clear();
    ui::testing::advanceClock(1);
    // With both recognisers disabled, the tap reaches neither and nothing is logged.
    tap->setEnabled(false);
    other->setEnabled(false);
    ui::testing::tap(Point { 10, 10 });
    EXPECT_TRUE(m_log.empty());
}

TEST_F(GestureTest, TwoFingerPinchAndRotation)
{
    auto pinch = add(PinchGestureRecognizer::create(), "pinch");
    auto rotation = add(RotationGestureRecognizer::create(), "rotation");
    struct Sharing : GestureRecognizerDelegate {
        bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
    };
    auto sharing = std::make_shared<Sharing>();
    // Only the pinch has the delegate; its yes lets the pinch and the rotation run together.
    pinch->setDelegate(sharing);
    double scale = 0, angle = 0;
    pinch->addTarget([&](GestureRecognizer&) { scale = pinch->scale(); });
    rotation->addTarget([&](GestureRecognizer&) { angle = rotation->rotation(); });

    auto& server = WindowServer::shared();
    // The fingers start 100 apart on y 200, at radius 50 and angle 0 about the middle point
    // (150,200).
    server.sendTouches({ { 1, { 100, 200 }, TouchPhase::Began }, { 2, { 200, 200 }, TouchPhase::Began } });
    // Apart to twice the distance while turning a quarter turn about the middle.
    for (int i = 1; i <= 4; ++i) {
        ui::testing::advanceClock(0.05);
        // Each step adds a quarter of pi/2 to the angle, and r grows from 50 to 100. At i=4,
        // a=pi/2 and r=100, putting the fingers at (150,100) and (150,300): 200 apart, twice the
        // start, and turned a quarter turn.
        double a = std::numbers::pi / 2 * i / 4, r = 50 * (1 + i / 4.0);
        server.sendTouches({ { 1, { 150 - r * std::cos(a), 200 - r * std::sin(a) }, TouchPhase::Moved },
            { 2, { 150 + r * std::cos(a), 200 + r * std::sin(a) }, TouchPhase::Moved } });
    }
    server.sendTouches({ { 1, { 0, 0 }, TouchPhase::Ended }, { 2, { 0, 0 }, TouchPhase::Ended } });
    EXPECT_NEAR(scale, 2, 1e-9);
    EXPECT_NEAR(angle, std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(m_log.front(), "pinch:began");
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "rotation:began"), 1);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "pinch:ended"), 1);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "rotation:ended"), 1);
}

TEST_F(GestureTest, SwipeInAnAllowedDirectionOnly)
{
    struct Case {
        const char* what;
        Point to;
        double seconds;
        bool recognized;
    } cases[] = {
        { "right", { 200, 100 }, 0.2, true },
        { "left", { 40, 100 }, 0.2, false },
        { "too short", { 140, 100 }, 0.2, false },
        { "too slow", { 200, 100 }, 1.0, false },
        { "mostly down", { 150, 200 }, 0.2, false },
    };
    auto swipe = add(SwipeGestureRecognizer::create(), "swipe");
    // Right and Up are allowed. A 100-point move right in 0.2 s passes. Left is not allowed, 40
    // points is too short, 1 s is too slow, and 50 right with 100 down is mostly down.
    swipe->setDirection(SwipeGestureRecognizerDirectionRight | SwipeGestureRecognizerDirectionUp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        ui::testing::drag({ 100, 100 }, c.to, 5, c.seconds);
        // Checks only whether anything was logged, not which states were logged.
        EXPECT_EQ(!m_log.empty(), c.recognized);
        ui::testing::advanceClock(1);
    }
}

} // namespace
