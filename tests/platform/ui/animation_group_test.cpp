/*
 * Checks two things on a virtual clock. First, an animation group runs copies of its member
 * animations on the group's own timeline, each member's fill mode decides what shows outside its
 * time, and the group removes them all when it ends and reports that it finished. Second, the
 * timing function set on a transaction reaches the implicit animation its commit creates, and it
 * returns to the default afterwards.
 */
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"

#include <gtest/gtest.h>

// Members of a group count their begin times from the group's start; their fill modes decide
// what shows outside their own time; the group's end removes them all.
TEST(AnimationGroup, MembersRunOnTheGroupsTimeAndHoldByTheirFillModes)
{
    ns::testing::VirtualClock clock;
    auto parent = ui::Layer::layer();
    auto layer = ui::Layer::layer();
    parent->addSublayer(layer);
    layer->setOpacity(0);
    auto in = ui::BasicAnimation::animationWithKeyPath("opacity");
    in->setFromValue(0.0);
    in->setToValue(1.0);
    in->setDuration(0.2);
    in->setFillMode(ui::FillMode::Forwards);
    in->setTimingFunction(ui::MediaTimingFunction::Linear);
    auto out = ui::BasicAnimation::animationWithKeyPath("opacity");
    out->setFromValue(1.0);
    out->setToValue(0.0);
    out->setBeginTime(0.5);
    out->setDuration(0.5);
    out->setTimingFunction(ui::MediaTimingFunction::Linear);
    auto group = ui::AnimationGroup::animation();
    group->setAnimations({ in, out });
    group->setDuration(1.0);
    bool finished = false;
    group->on_stop = [&](bool done) { finished = done; };
    layer->addAnimation(group, "g");
    // Changing the original after it was added leaves the layer's copy going to 1.0, and the
    // expected values below depend on that.
    in->setToValue(0.3); // the layer has its own copy
    double t0 = ns::monotonicTime();
    // Traced with linear timing: at 0.1, "in" is half of its 0.2 s, so 0.5. "Forwards" then holds
    // 1 until "out" starts at 0.5. At 0.75 "out" is half done, so 0.5. At 0.99 it is
    // (0.99−0.5)/0.5 = 0.98 done, so 0.02.
    struct { double t, opacity; } expected[] = { { 0.1, 0.5 }, { 0.3, 1 }, { 0.5, 1 }, { 0.75, 0.5 }, { 0.99, 0.02 } };
    for (const auto& e : expected)
        EXPECT_NEAR(layer->presentationState(t0 + e.t).opacity, e.opacity, 1e-6) << e.t;
    clock.advance(1.01);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(layer->animationKeys().empty());
    // With the group removed, the model opacity of 0 shows.
    EXPECT_EQ(layer->presentationState().opacity, 0);
}

TEST(Transaction, ImplicitAnimationsTakeTheTransactionsTimingFunction)
{
    ns::testing::VirtualClock clock;
    auto parent = ui::Layer::layer();
    auto layer = ui::Layer::layer();
    parent->addSublayer(layer);
    ui::Transaction::begin();
    ui::Transaction::setAnimationDuration(0.1);
    ui::Transaction::setAnimationTimingFunction(ui::MediaTimingFunction::Linear);
    layer->setOpacity(0);
    ui::Transaction::commit();
    auto animation = layer->animationForKey("opacity");
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->timingFunction(), ui::MediaTimingFunction::Linear);
    // Linear over 0.1 s from 1 to 0: at half time the opacity is 0.5.
    EXPECT_NEAR(layer->presentationState(ns::monotonicTime() + 0.05).opacity, 0.5, 1e-6);
    EXPECT_EQ(ui::Transaction::animationTimingFunction(), ui::MediaTimingFunction::Default);
    // Runs past the end, so the animation finishes inside the test.
    clock.advance(0.2);
}
