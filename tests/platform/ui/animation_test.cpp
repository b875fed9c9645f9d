// View animation blocks and layer animations on the virtual clock: timing, completion order,
// later changes taking over, delegates, presentation values, implicit actions and transitions.
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace ui;
using cg::Color;
using cg::Point;
using cg::RectMake;
using ui::testing::advanceClock;

// A fresh 100×100 view for each test. shownAlpha and shownCenter read the presentation state,
// which is what renders now, while the view's own getters return the model values.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { m_view = View::create(RectMake(0, 0, 100, 100)); }

    double shownAlpha() const { return m_view->layer()->presentationState().opacity; }
    Point shownCenter() const { return m_view->layer()->presentationState().position; }

    ui::testing::Session m_session;
    std::shared_ptr<View> m_view;
    // Records, in the order they run, the completion messages the tests compare.
    std::vector<std::string> m_log;
};

TEST_F(AnimationTest, IsDoneAtItsDurationAndNotBefore)
{
    std::optional<bool> finished;
    View::animateWithDuration(0.3, [&] { m_view->setAlpha(0); }, [&](bool f) { finished = f; });
    EXPECT_EQ(m_view->alpha(), 0); // the model changes at once
    EXPECT_EQ(shownAlpha(), 1);
    EXPECT_FALSE(finished); // never inside the commit
    advanceClock(0.15);
    EXPECT_NEAR(shownAlpha(), 0.5, 0.01); // ease in, ease out: half way at half time
    // 0.15 + 0.149 = 0.299 s, still short of the 0.3 s duration.
    advanceClock(0.149);
    EXPECT_FALSE(finished);
    EXPECT_GT(shownAlpha(), 0);
    // Exactly 0.3 s: the completion runs now, with true.
    advanceClock(0.001);
    EXPECT_EQ(finished, true);
    EXPECT_EQ(shownAlpha(), 0);
    EXPECT_TRUE(m_view->layer()->animationKeys().empty());
    EXPECT_FALSE(Layer::anyAnimations()) << "nothing left that changes with the clock";
}

// While an animation runs what renders changes with the clock alone, so the display keeps drawing.
TEST_F(AnimationTest, AnyAnimationsHoldsWhileOneIsOnALayer)
{
    EXPECT_FALSE(Layer::anyAnimations());
    View::animateWithDuration(0.3, [&] { m_view->setAlpha(0); });
    EXPECT_TRUE(Layer::anyAnimations());
    m_view->layer()->removeAllAnimations();
    EXPECT_FALSE(Layer::anyAnimations());
    View::animateWithDuration(0.3, [&] { m_view->setAlpha(1); });
    // Dropping the only reference to the view destroys its layer, and with it the running
    // animation.
    m_view.reset();
    EXPECT_FALSE(Layer::anyAnimations()) << "a layer that goes takes its animations";
}

// A case that ends with the keyboard sliding in must not leave the next one a keyboard on its
// way up (the keyboard's window outlives every case).
TEST(AnimationSessionTest, ASessionEndsWithTheKeyboardPutAway)
{
    {
        // This session ends while the keyboard is still sliding in; the next session must start
        // without it.
        ui::testing::Session session;
        Keyboard::show();
        ASSERT_TRUE(Layer::anyAnimations());
    }
    ui::testing::Session next;
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_FALSE(Keyboard::window());
    EXPECT_FALSE(Layer::anyAnimations());
}

TEST_F(AnimationTest, CompletionsRunInOrderOfEnding)
{
    struct Case {
        const char* name;
        double duration;
        double delay;
    } cases[] = { { "slow", 0.3, 0 }, { "quick", 0.1, 0 }, { "delayed", 0.1, 0.15 }, { "same end as delayed", 0.25, 0 },
        { "nothing to animate", 0.05, 0 } };
    std::vector<std::shared_ptr<View>> views;
    for (const Case& c : cases) {
        auto view = View::create(RectMake(0, 0, 10, 10));
        views.push_back(view);
        // The name is copied so the completion lambda owns it. The animation block captures by
        // reference, which holds because the block runs during the call; the model changes at
        // once.
        std::string name = c.name;
        View::animateWithDuration(c.duration, c.delay, ViewAnimationOptionNone,
            [&] {
                if (name != "nothing to animate")
                    view->setCenter({ 50, 50 });
            },
            [this, name](bool finished) { m_log.push_back(name + (finished ? "" : " (unfinished)")); });
    }
    EXPECT_TRUE(m_log.empty());
    advanceClock(1);
    EXPECT_EQ(m_log, (std::vector<std::string> { "nothing to animate", "quick", "delayed", "same end as delayed", "slow" }));
}

TEST_F(AnimationTest, ALaterPlainSetWinsOverTheAnimation)
{
    std::optional<bool> finished;
    View::animateWithDuration(0.3, [&] { m_view->setAlpha(0); }, [&](bool f) { finished = f; });
    advanceClock(0.1);
    // A plain set during the animation removes it, and the new value shows at once. The completion
    // reports false on the next clock pass, not during the set.
    m_view->setAlpha(0.5);
    EXPECT_EQ(shownAlpha(), 0.5);
    EXPECT_FALSE(finished);
    // A zero-length clock step is enough to deliver the completions that are waiting.
    advanceClock(0);
    EXPECT_EQ(finished, false);
    advanceClock(0.3);
    EXPECT_EQ(shownAlpha(), 0.5);
}

TEST_F(AnimationTest, ANewAnimationOfAPropertyTakesOverFromWhereItStands)
{
    struct Case {
        const char* what;
        unsigned options;
        double startX;
    } cases[] = {
        { "from the model value", ViewAnimationOptionCurveLinear, 150 },
        { "from what shows", ViewAnimationOptionCurveLinear | ViewAnimationOptionBeginFromCurrentState, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        m_view->setCenter({ 50, 50 });
        // The first animation moves x from 50 to 150 over 1 s, linearly, so at 0.5 s it shows 100.
        View::animateWithDuration(1, 0, ViewAnimationOptionCurveLinear, [&] { m_view->setCenter({ 150, 50 }); },
            [this](bool f) { m_log.push_back(f ? "first finished" : "first unfinished"); });
        advanceClock(0.5);
        EXPECT_NEAR(shownCenter().x, 100, 1e-6);
        View::animateWithDuration(1, 0, c.options, [&] { m_view->setCenter({ 250, 50 }); },
            [this](bool f) { m_log.push_back(f ? "second finished" : "second unfinished"); });
        EXPECT_NEAR(shownCenter().x, c.startX, 1e-6);
        advanceClock(0.5);
        // The second animation runs from 150 (the model value) or 100 (what shows) to 250. Half
        // way, that gives 200 or 175.
        EXPECT_NEAR(shownCenter().x, (c.startX + 250) / 2, 1e-6);
        advanceClock(0.5);
        EXPECT_EQ(m_log, (std::vector<std::string> { "first unfinished", "second finished" }));
    }
}

TEST_F(AnimationTest, BeginCommitCallsItsDidStopWithIdAndContextAndKeepsTheDelegate)
{
    int context = 0;
    std::vector<std::tuple<std::string, bool, void*>> calls;
    auto delegate = std::make_shared<int>(7);
    std::weak_ptr<int> weakDelegate = delegate;
    View::beginAnimations("slide", &context);
    View::setAnimationDuration(0.3);
    View::setAnimationDelay(0.1);
    View::setAnimationCurve(ViewAnimationCurve::Linear);
    View::setAnimationDelegate(std::move(delegate));
    View::setAnimationDidStopSelector([&](const std::string& id, bool finished, void* ctx) { calls.emplace_back(id, finished, ctx); });
    m_view->setCenter({ 150, 50 });
    m_view->setBackgroundColor(Color::redColor());
    View::commitAnimations();
    // The block holds the delegate until it reports the stop; after that the weak pointer expires.
    EXPECT_FALSE(weakDelegate.expired());
    advanceClock(0.1);
    EXPECT_NEAR(shownCenter().x, 50, 1e-6); // the delay shows the start
    advanceClock(0.15);
    // 0.15 s into the linear 0.3 s after the delay, so half of 50→150, which is 100.
    EXPECT_NEAR(shownCenter().x, 100, 1e-6);
    // 0.1 + 0.15 + 0.149 = 0.399 s, still short of delay plus duration, 0.4 s.
    advanceClock(0.149);
    EXPECT_TRUE(calls.empty());
    advanceClock(0.001);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("slide"), true, static_cast<void*>(&context)));
    EXPECT_TRUE(weakDelegate.expired());

    // Nested blocks take the outer block's settings; setters outside a block do nothing.
    View::setAnimationDuration(5);
    View::beginAnimations("outer");
    View::setAnimationDuration(0.5);
    View::beginAnimations();
    EXPECT_EQ(View::currentAnimationID(), "") << "the innermost block's ID";
    m_view->setAlpha(0);
    View::commitAnimations();
    EXPECT_EQ(View::currentAnimationID(), "outer");
    View::commitAnimations();
    EXPECT_EQ(View::currentAnimationID(), "");
    View::commitAnimations(); // unbalanced: ignored
    advanceClock(0.49);
    EXPECT_GT(shownAlpha(), 0);
    // The inner block used the outer block's 0.5 s, so the alpha reaches 0 right at 0.5 s.
    advanceClock(0.01);
    EXPECT_EQ(shownAlpha(), 0);
    EXPECT_FALSE(View::isInAnimationBlock());
}

TEST_F(AnimationTest, DefaultDurationAndFrameAnimation)
{
    View::beginAnimations();
    m_view->setFrame(RectMake(100, 100, 200, 50));
    View::commitAnimations();
    advanceClock(0.1);
    cg::Rect half = m_view->layer()->presentationState().frame();
    // At 0.1 s the frame is half way: x from 0 to 100 gives 50 and the width from 100 to 200 gives
    // 150, so the default block lasts 0.2 s.
    EXPECT_NEAR(half.origin.x, 50, 1e-6);
    EXPECT_NEAR(half.size.width, 150, 1e-6);
    advanceClock(0.1);
    EXPECT_EQ(m_view->layer()->presentationState().frame(), RectMake(100, 100, 200, 50));
    EXPECT_TRUE(m_view->layer()->animationKeys().empty());
}

TEST_F(AnimationTest, TimingCurves)
{
    struct Case {
        MediaTimingFunction curve;
        double atHalf;
    } cases[] = {
        { MediaTimingFunction::Linear, 0.5 },
        { MediaTimingFunction::EaseInEaseOut, 0.5 },
        { MediaTimingFunction::EaseIn, 0.315 },
        { MediaTimingFunction::EaseOut, 0.685 },
        { MediaTimingFunction::Default, 0.802 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyTimingFunction(c.curve, 0), 0);
        EXPECT_EQ(applyTimingFunction(c.curve, 1), 1);
        EXPECT_NEAR(applyTimingFunction(c.curve, 0.5), c.atHalf, 0.002);
        EXPECT_LT(applyTimingFunction(c.curve, 0.25), applyTimingFunction(c.curve, 0.75));
    }
    // A NaN progress is treated as 0.
    EXPECT_EQ(applyTimingFunction(MediaTimingFunction::Linear, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F(AnimationTest, BasicLayerAnimationsRepeatReverseAndHold)
{
    auto layer = Layer::layer();
    std::vector<bool> stops;
    struct Case {
        const char* what;
        double repeat;
        bool autoreverses;
        bool removed;
        double at;      // seconds after adding
        double opacity; // shown then
        bool stopped;
    } cases[] = {
        { "plain, half way", 0, false, true, 0.5, 0.5, false },
        { "plain, at the end", 0, false, true, 1.0, 1.0, true }, // removed: back to the model
        { "reversing, at the turn", 0, true, true, 1.0, 0.0, false },
        { "reversing, back at the start", 0, true, true, 1.5, 0.5, false },
        { "twice, into the second run", 2, false, true, 1.25, 0.75, false },
        { "held after the end", 0, false, false, 3.0, 0.0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stops.clear();
        auto fade = BasicAnimation::animationWithKeyPath("opacity");
        fade->setFromValue(1.0);
        fade->setToValue(0.0);
        fade->setDuration(1);
        fade->setTimingFunction(MediaTimingFunction::Linear);
        fade->setRepeatCount(c.repeat);
        fade->setAutoreverses(c.autoreverses);
        fade->setRemovedOnCompletion(c.removed);
        fade->on_stop = [&](bool finished) { stops.push_back(finished); };
        layer->addAnimation(fade, "fade");
        fade->setDuration(100); // the layer keeps its own copy
        advanceClock(c.at);
        EXPECT_NEAR(layer->presentationState().opacity, c.opacity, 1e-6);
        EXPECT_EQ(!stops.empty(), c.stopped);
        // Removing the animations and running a zero clock step delivers any stop that is still
        // waiting before the next case clears the list.
        layer->removeAllAnimations();
        advanceClock(0);
    }
}

TEST_F(AnimationTest, EndlessAnimationsRunUntilRemoved)
{
    auto layer = Layer::layer();
    auto shake = BasicAnimation::animationWithKeyPath("transform.rotation.z");
    shake->setFromValue(-0.03);
    shake->setToValue(0.03);
    shake->setDuration(0.13);
    shake->setAutoreverses(true);
    shake->setRepeatCount(std::numeric_limits<double>::infinity());
    shake->setRemovedOnCompletion(false);
    std::optional<bool> stopped;
    shake->on_stop = [&](bool finished) { stopped = finished; };
    layer->setAffineTransform(cg::AffineTransformMakeScale(2, 2));
    layer->addAnimation(shake, "shakeAnimation");
    // Each autoreversing cycle lasts 0.26 s. After 100 cycles plus 0.13 s the shake is at its
    // turn, where it shows the end value of 0.03 rad.
    advanceClock(100 * 0.26 + 0.13);
    cg::AffineTransform shown = layer->presentationState().transform;
    EXPECT_NEAR(std::atan2(shown.b, shown.a), 0.03, 1e-6);
    // The rotation is applied on top of the layer's own scale of 2 rather than replacing it.
    EXPECT_NEAR(std::hypot(shown.a, shown.b), 2, 1e-6); // the scale stays
    EXPECT_FALSE(stopped);
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string> { "shakeAnimation" }));
    layer->removeAnimationForKey("shakeAnimation");
    // Removal reports the stop, as unfinished, only on the next clock pass.
    EXPECT_FALSE(stopped);
    advanceClock(0);
    EXPECT_EQ(stopped, false);
    EXPECT_EQ(layer->presentationState().transform, cg::AffineTransformMakeScale(2, 2));
}

TEST_F(AnimationTest, FreeLayersAnimateImplicitlyUnlessActionsAreDisabled)
{
    auto host = View::create(RectMake(0, 0, 10, 10));
    auto free = Layer::layer();
    auto loose = Layer::layer(); // in no tree: nothing to animate
    // A layer placed under a view's layer animates implicit changes; one in no tree changes at
    // once.
    host->layer()->addSublayer(free);
    free->setOpacity(0);
    loose->setOpacity(0);
    EXPECT_EQ(free->presentationState().opacity, 1);
    EXPECT_EQ(loose->presentationState().opacity, 0);
    advanceClock(Animation::defaultDuration);
    EXPECT_EQ(free->presentationState().opacity, 0);

    Transaction::begin();
    Transaction::setDisableActions(true);
    free->setOpacity(1);
    // Actions disabled also keep view changes in an animation block from animating.
    View::animateWithDuration(1, [&] { host->setAlpha(0); });
    Transaction::commit();
    // With actions disabled, the free layer jumps to 1, the view's alpha in the block lands at 0
    // at once, and the flag is cleared at commit.
    EXPECT_EQ(free->presentationState().opacity, 1);
    EXPECT_EQ(host->layer()->presentationState().opacity, 0);
    EXPECT_FALSE(Transaction::disableActions());

    Transaction::setAnimationDuration(0.5); // outside begin/commit: until the loop's next pass
    free->setOpacity(0);
    advanceClock(0.25);
    // A quarter second into 0.5 s is half the time; with the Default curve the opacity is 1 minus
    // the curve's value at 0.5.
    EXPECT_NEAR(free->presentationState().opacity, 1 - applyTimingFunction(MediaTimingFunction::Default, 0.5), 1e-6);
    advanceClock(0.25);
    EXPECT_EQ(free->presentationState().opacity, 0);
    // After the loop's pass, the duration is back to the default.
    EXPECT_EQ(Transaction::animationDuration(), Animation::defaultDuration);
}

TEST_F(AnimationTest, RendersWhatShowsMidAnimation)
{
    auto view = View::create(RectMake(0, 0, 4, 4));
    view->setBackgroundColor(Color::redColor());
    View::animateWithDuration(1, 0, ViewAnimationOptionCurveLinear, [&] { view->setBackgroundColor(Color::blueColor()); }, {});
    advanceClock(0.5);
    Color mid = renderView(*view, 1)->CGImage()->colorAtPixel(1, 1);
    // Half way through a linear red-to-blue fade, the rendered pixel is half red and half blue.
    EXPECT_NEAR(mid.red, 0.5, 0.02);
    EXPECT_NEAR(mid.blue, 0.5, 0.02);
    advanceClock(0.5);
    EXPECT_NEAR(renderView(*view, 1)->CGImage()->colorAtPixel(1, 1).blue, 1, 0.01);
}

TEST_F(AnimationTest, TransitionsCrossFromTheOldPicture)
{
    struct Case {
        TransitionAnimation::Type type;
        int leftPixelIsNew;  // at half way: the left quarter shows the new colour
        int rightPixelIsNew; // the right quarter
        bool blended;        // both colours mixed
    } cases[] = {
        { TransitionAnimation::Type::Fade, 0, 0, true },
        { TransitionAnimation::Type::Push, 0, 1, false },   // from the right: new comes in on the right
        { TransitionAnimation::Type::MoveIn, 0, 1, false },
        { TransitionAnimation::Type::Reveal, 0, 1, false }, // the old slides off to the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto view = View::create(RectMake(0, 0, 8, 4));
        view->setBackgroundColor(Color::redColor());
        auto transition = TransitionAnimation::animation();
        transition->setType(c.type);
        transition->setSubtype(TransitionAnimation::Subtype::FromRight);
        transition->setDuration(1);
        transition->setTimingFunction(MediaTimingFunction::Linear);
        // The transition is added first and the colour changed after it. It then moves from the
        // picture before the change to the one after.
        view->layer()->addAnimation(transition, "");
        view->setBackgroundColor(Color::greenColor());
        advanceClock(0.5);
        auto bitmap = renderView(*view, 1)->CGImage();
        // Pixel 1 lies in the left quarter and pixel 6 in the right quarter of the 8-pixel width,
        // on either side of the half-way edge at 4.
        Color left = bitmap->colorAtPixel(1, 2), right = bitmap->colorAtPixel(6, 2);
        if (c.blended) {
            EXPECT_NEAR(left.red, 0.5, 0.03);
            EXPECT_NEAR(left.green, 0.5, 0.03);
            EXPECT_NEAR(left.alpha, 1, 0.01);
        } else {
            EXPECT_NEAR(left.green, c.leftPixelIsNew, 0.02);
            EXPECT_NEAR(right.green, c.rightPixelIsNew, 0.02);
        }
        advanceClock(0.5);
        // When the transition ends, it is removed from the layer.
        EXPECT_TRUE(view->layer()->animationKeys().empty());
    }
}

TEST_F(AnimationTest, KeyPathsAndValues)
{
    LayerState state;
    state.bounds = RectMake(0, 0, 10, 20);
    // Setting a path returns false for a value of the wrong kind or an unknown path.
    EXPECT_TRUE(state.setValueForKeyPath("position.x", 5.0));
    EXPECT_FALSE(state.setValueForKeyPath("position.x", Point { 1, 1 })); // wrong kind
    EXPECT_FALSE(state.setValueForKeyPath("no.such.path", 1.0));
    EXPECT_TRUE(state.setValueForKeyPath("transform.rotation.z", std::numbers::pi / 2));
    // A value set at "transform.rotation.z" reads back at "transform.rotation".
    EXPECT_NEAR(std::get<double>(*state.valueForKeyPath("transform.rotation")), std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(state.valueForKeyPath("no.such.path"), std::nullopt);
    auto layer = Layer::layer();
    // "bounds.size" changes only the size; the origin stays at 0,0.
    EXPECT_TRUE(layer->setValueForKeyPath("bounds.size", cg::Size { 30, 40 }));
    EXPECT_EQ(layer->bounds(), RectMake(0, 0, 30, 40));
    // An animation of an unknown path runs its time and stops, changing nothing.
    std::optional<bool> stopped;
    auto odd = BasicAnimation::animationWithKeyPath("wobble");
    odd->on_stop = [&](bool f) { stopped = f; };
    layer->addAnimation(odd, "odd");
    advanceClock(Animation::defaultDuration);
    EXPECT_EQ(stopped, true);
    // Interpolating turns through the short way and keeps scale.
    auto mid = std::get<cg::AffineTransform>(interpolate(cg::AffineTransformMakeRotation(-3), cg::AffineTransformMakeRotation(3), 0.5));
    EXPECT_NEAR(std::abs(std::atan2(mid.b, mid.a)), std::numbers::pi, 1e-6);
}

} // namespace
