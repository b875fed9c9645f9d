// Layer animations on the process clock (the platform's CABasicAnimation, CATransition and
// CATransaction).
//
// For: changing what a layer shows over time without changing what it is: a layer's model value
// changes at once, and its presentation value (what renders) moves from the animation's start
// to its end as ns::monotonicTime() passes. Tests step an ns::testing::VirtualClock.
// Not for: the view animation blocks (View::beginAnimations, View::animateWithDuration, built on
// these in view_animation.cpp).
// Rules:
//  - An animation added to a layer is copied; changing the object afterwards changes nothing.
//  - Adding an animation under a key that is taken removes the one there. A plain set of a
//    layer property (no action) removes the animations of that key path and of the paths below
//    it ("transform" also removes "transform.rotation.z"): the later plain set wins.
//  - `on_stop` runs from the main run loop, never inside the call that added or removed the
//    animation: with true when the animation ran to its end (at the moment the clock reaches it),
//    with false when it was removed or replaced first (on the loop's next pass).
//  - During a delay (a begin time in the future) the start value shows.
//  - A duration of 0 means the default of 0.25 s; an endless repeat count never stops by itself.
//  - The layer keeps a 2-D affine transform: a 3-D rotation about z is a 2-D rotation, and
//    "transform.rotation.z" (or "transform.rotation") animates the angle of that rotation.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui {

// A value a layer property takes: opacity and radii are doubles, colours cg::Color, and so on.
using AnimationValue = std::variant<double, cg::Point, cg::Size, cg::Rect, cg::AffineTransform, cg::Color>;

// How progress through an animation maps to progress between its values.
enum class MediaTimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

// What an animation shows outside its active time: Removed shows the layer's own value before
// and after it; Forwards holds its end value after it, Backwards its start value before it.
enum class FillMode { Removed, Forwards, Backwards, Both };

// The fraction of the way between the values at `progress` (0..1) through the time.
double applyTimingFunction(MediaTimingFunction, double progress);
// The value `fraction` of the way from `from` to `to`. Values of different kinds, and pattern
// colours, switch from one to the other half way. Transforms interpolate their translation,
// rotation and scale separately, so a rotation turns rather than shrinks.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction);

class Animation {
public:
    static constexpr double defaultDuration = 0.25;

    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> copy() const = 0;

    double duration() const { return m_duration; }
    // Negative or not finite counts as 0 (the default).
    void setDuration(double seconds);
    // On the ns::monotonicTime() clock; 0 starts the animation when it is added.
    double beginTime() const { return m_begin_time; }
    void setBeginTime(double time) { m_begin_time = time; }
    MediaTimingFunction timingFunction() const { return m_timing; }
    void setTimingFunction(MediaTimingFunction timing) { m_timing = timing; }
    // Runs through this many times (0 means once); infinity repeats for ever.
    double repeatCount() const { return m_repeat_count; }
    void setRepeatCount(double count) { m_repeat_count = count; }
    // Runs back to the start after reaching the end, each time round.
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool autoreverses) { m_autoreverses = autoreverses; }
    // When false the animation stays on the layer after its end, holding its last value.
    bool isRemovedOnCompletion() const { return m_removed_on_completion; }
    void setRemovedOnCompletion(bool removed) { m_removed_on_completion = removed; }
    // Matters for the animations of a group, whose begin times count from the group's start.
    FillMode fillMode() const { return m_fill_mode; }
    void setFillMode(FillMode mode) { m_fill_mode = mode; }

    // The duration in effect (the default for 0).
    double effectiveDuration() const;
    // Total running time including repeats; infinity for an endless one.
    double activeDuration() const;
    // The fraction of the way between the values at `elapsed` seconds after the start.
    double fractionAt(double elapsed) const;

    // The delegate: runs once when the animation stops (see the rules above).
    std::function<void(bool finished)> on_stop;

protected:
    Animation() = default;
    Animation(const Animation&) = default;

private:
    double m_duration = 0;
    double m_begin_time = 0;
    MediaTimingFunction m_timing = MediaTimingFunction::Default;
    double m_repeat_count = 0;
    bool m_autoreverses = false;
    bool m_removed_on_completion = true;
    FillMode m_fill_mode = FillMode::Removed;
};

// Animates one property of a layer, named by key path ("opacity", "position", "bounds",
// "transform", "transform.rotation.z", "backgroundColor", ...: see layer.h).
class BasicAnimation final : public Animation {
public:
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<Animation> copy() const override;

    const std::string& keyPath() const { return m_key_path; }
    // Without a start value the animation starts from what the layer shows when it is added;
    // without an end value it ends at the layer's model value.
    const std::optional<AnimationValue>& fromValue() const { return m_from; }
    void setFromValue(std::optional<AnimationValue> value) { m_from = std::move(value); }
    const std::optional<AnimationValue>& toValue() const { return m_to; }
    void setToValue(std::optional<AnimationValue> value) { m_to = std::move(value); }

    struct Token { };
    BasicAnimation(Token, std::string keyPath) : m_key_path(std::move(keyPath)) { }

private:
    std::string m_key_path;
    std::optional<AnimationValue> m_from;
    std::optional<AnimationValue> m_to;
};

// Runs property animations together (the platform's CAAnimationGroup): each one's begin time
// counts from the group's start, and its fill mode says what it shows outside its own time; a
// later one in the list wins over an earlier one on the same key path. The group's duration
// cuts them off. Only property animations take part.
class AnimationGroup final : public Animation {
public:
    static std::shared_ptr<AnimationGroup> animation();
    std::shared_ptr<Animation> copy() const override;

    const std::vector<std::shared_ptr<BasicAnimation>>& animations() const { return m_animations; }
    void setAnimations(std::vector<std::shared_ptr<BasicAnimation>> animations);

    struct Token { };
    explicit AnimationGroup(Token) { }

private:
    std::vector<std::shared_ptr<BasicAnimation>> m_animations;
};

// Replaces what a layer shows with what it shows next: the picture of the layer when the
// transition is added crosses over to the layer as it is drawn from then on. So add the
// transition first and change the layer after, in the same turn of the run loop.
class TransitionAnimation final : public Animation {
public:
    // Fade dissolves; Push slides the new picture in as the old slides out; MoveIn slides the
    // new one over the old; Reveal slides the old one off the new.
    enum class Type { Fade, MoveIn, Push, Reveal };
    // The side the motion starts from: FromRight moves the pictures leftwards.
    enum class Subtype { FromRight, FromLeft, FromTop, FromBottom };

    static std::shared_ptr<TransitionAnimation> animation();
    std::shared_ptr<Animation> copy() const override;

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    Subtype subtype() const { return m_subtype; }
    void setSubtype(Subtype subtype) { m_subtype = subtype; }

    struct Token { };
    explicit TransitionAnimation(Token) { }

private:
    Type m_type = Type::Fade;
    Subtype m_subtype = Subtype::FromLeft;
};

// Groups property changes: whether they animate by themselves (actions) and for how long.
// Nested transactions take the outer one's settings until they set their own. A setting made
// outside begin/commit holds until the main run loop's next pass (the implicit transaction);
// otherwise actions are enabled with the default duration. Main thread only.
class Transaction {
public:
    static void begin();
    // An unbalanced commit does nothing.
    static void commit();
    // While set, no property change animates: neither a free layer's implicit animation nor a
    // change inside a view animation block.
    static void setDisableActions(bool disable);
    static bool disableActions();
    // The duration of implicit animations of free layers.
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    // The timing of implicit animations of free layers (Default unless set).
    static void setAnimationTimingFunction(MediaTimingFunction timing);
    static MediaTimingFunction animationTimingFunction();
};

} // namespace ui
