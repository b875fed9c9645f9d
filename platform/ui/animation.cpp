/*
 * Evaluates timing curves and interpolates layer values, works out how far through its values an
 * animation is at a given elapsed time, copies animations, and keeps the stack of transaction
 * settings. Interpolation dispatches on the kinds of both values, and transforms go through a
 * decomposition into translation, rotation, scale and shear and back. The transaction stack is
 * shared by all Transaction calls. Its bottom entry may be an implicit one, which a setter pushes
 * when the stack is empty and a queued main run loop block later erases; begin and commit push and
 * pop explicit entries above it.
 */
#include "platform/ui/animation.h"

#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ui {

namespace {

// A cubic Bezier timing curve through (0, 0) and (1, 1) with control points (x1, y1), (x2, y2).
double bezier(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of the cubic with end coordinates 0 and 1; a and b are that coordinate of the
    // two control points.
    auto curve = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // x(t) increases with t for control points in 0..1, so bisection finds t.
    double low = 0, high = 1, t = x;
    // Forty halvings of 0..1 pin t to within 2^-40; with EaseInEaseOut the curve is symmetric, so
    // x = 0.5 finds t = 0.5 and gives y = 0.5.
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (curve(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return curve(y1, y2, t);
}

struct Decomposed {
    double tx, ty, rotation, sx, sy, shear;
};

// t = scale, then shear, then rotate, then translate.
Decomposed decompose(const cg::AffineTransform& t)
{
    Decomposed d {};
    d.tx = t.tx;
    d.ty = t.ty;
    // sx is the length of the first column and rotation its angle. sy comes from the determinant,
    // so a reflection gives a negative sy. Example: a 90° rotation (a 0, b 1, c -1, d 0) gives sx
    // 1, rotation pi/2, sy 1 and shear 0.
    d.sx = std::hypot(t.a, t.b);
    d.rotation = std::atan2(t.b, t.a);
    double determinant = t.a * t.d - t.b * t.c;
    if (d.sx > 0) {
        d.sy = determinant / d.sx;
        d.shear = (t.a * t.c + t.b * t.d) / (d.sx * d.sx);
    } else {
        // A zero first column has no angle (atan2 gives 0), so the second column's length is taken
        // as sy with no shear.
        d.sy = std::hypot(t.c, t.d);
        d.shear = 0;
    }
    return d;
}

cg::AffineTransform compose(const Decomposed& d)
{
    double cosine = std::cos(d.rotation), sine = std::sin(d.rotation);
    // Rotation * (scale with shear): columns (sx, 0) and (shear * sx, sy).
    double a = cosine * d.sx, b = sine * d.sx;
    double c = cosine * d.shear * d.sx - sine * d.sy, dd = sine * d.shear * d.sx + cosine * d.sy;
    return { a, b, c, dd, d.tx, d.ty };
}

double mix(double a, double b, double f) { return a + (b - a) * f; }

struct Interpolator {
    double f;
    AnimationValue operator()(double a, double b) const { return mix(a, b, f); }
    AnimationValue operator()(cg::Point a, cg::Point b) const { return cg::Point { mix(a.x, b.x, f), mix(a.y, b.y, f) }; }
    AnimationValue operator()(cg::Size a, cg::Size b) const { return cg::Size { mix(a.width, b.width, f), mix(a.height, b.height, f) }; }
    AnimationValue operator()(const cg::Rect& a, const cg::Rect& b) const
    {
        return cg::RectMake(mix(a.origin.x, b.origin.x, f), mix(a.origin.y, b.origin.y, f),
            mix(a.size.width, b.size.width, f), mix(a.size.height, b.size.height, f));
    }
    AnimationValue operator()(const cg::AffineTransform& a, const cg::AffineTransform& b) const
    {
        Decomposed da = decompose(a), db = decompose(b);
        // Turn the short way round.
        double turn = db.rotation - da.rotation;
        // Example: from 170° to -170°, turn is -340°, which becomes +20°, so the layer turns 20°
        // rather than 340°.
        if (turn > std::numbers::pi)
            turn -= 2 * std::numbers::pi;
        else if (turn < -std::numbers::pi)
            turn += 2 * std::numbers::pi;
        Decomposed d { mix(da.tx, db.tx, f), mix(da.ty, db.ty, f), da.rotation + turn * f, mix(da.sx, db.sx, f),
            mix(da.sy, db.sy, f), mix(da.shear, db.shear, f) };
        return compose(d);
    }
    AnimationValue operator()(const cg::Color& a, const cg::Color& b) const
    {
        // A pattern colour has no components to mix, so it switches at the halfway point.
        if (a.patternImage() || b.patternImage())
            return f < 0.5 ? a : b;
        return cg::Color(mix(a.red, b.red, f), mix(a.green, b.green, f), mix(a.blue, b.blue, f), mix(a.alpha, b.alpha, f));
    }
    // Catches pairs of different kinds, such as a double and a Point: f exactly 0.5 already gives
    // b.
    template <class A, class B>
    AnimationValue operator()(const A& a, const B& b) const
    {
        if (f < 0.5)
            return a;
        return b;
    }
};

} // namespace

double applyTimingFunction(MediaTimingFunction timing, double progress)
{
    // Written as !(progress > 0) so that NaN also gives 0.
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    switch (timing) {
    case MediaTimingFunction::Linear:
        return progress;
    case MediaTimingFunction::EaseIn:
        return bezier(0.42, 0, 1, 1, progress);
    case MediaTimingFunction::EaseOut:
        return bezier(0, 0, 0.58, 1, progress);
    case MediaTimingFunction::EaseInEaseOut:
        return bezier(0.42, 0, 0.58, 1, progress);
    case MediaTimingFunction::Default:
        return bezier(0.25, 0.1, 0.25, 1, progress);
    }
    // Reached only for a value outside the listed enumerators.
    return progress;
}

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction)
{
    // The ends return the exact values, so differing kinds never go through the visitor there.
    if (fraction <= 0)
        return from;
    if (fraction >= 1)
        return to;
    return std::visit(Interpolator { fraction }, from, to);
}

void Animation::setDuration(double seconds)
{
    // NaN, infinity and negatives store 0, which effectiveDuration turns into the 0.25 s default.
    m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

double Animation::effectiveDuration() const
{
    return m_duration > 0 ? m_duration : defaultDuration;
}

double Animation::activeDuration() const
{
    // A count of 0 or below runs once. Example: duration 0.5 s, autoreversing, repeat count 3
    // gives 0.5 × 2 × 3 = 3 s.
    double cycles = m_repeat_count > 0 ? m_repeat_count : 1;
    if (std::isinf(cycles) || std::isnan(cycles))
        return std::numeric_limits<double>::infinity();
    return effectiveDuration() * (m_autoreverses ? 2 : 1) * cycles;
}

double Animation::fractionAt(double elapsed) const
{
    double duration = effectiveDuration();
    double active = activeDuration();
    double progress;
    if (elapsed <= 0) {
        progress = 0;
    } else if (elapsed >= active) {
        // The end of the last cycle: back at the start when it reverses.
        progress = m_autoreverses ? 0 : 1;
    } else {
        // Example: duration 1 s, autoreversing, elapsed 1.5 s: the cycle is 2 s, within is 1.5,
        // and progress is 2 - 1.5 = 0.5 on the way back.
        double cycle = duration * (m_autoreverses ? 2 : 1);
        double within = std::fmod(elapsed, cycle) / duration;
        progress = within > 1 ? 2 - within : within;
    }
    return applyTimingFunction(m_timing, progress);
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath)
{
    return std::make_shared<BasicAnimation>(Token {}, std::move(keyPath));
}

std::shared_ptr<Animation> BasicAnimation::copy() const
{
    return std::make_shared<BasicAnimation>(*this);
}

std::shared_ptr<TransitionAnimation> TransitionAnimation::animation()
{
    return std::make_shared<TransitionAnimation>(Token {});
}

std::shared_ptr<Animation> TransitionAnimation::copy() const
{
    return std::make_shared<TransitionAnimation>(*this);
}

std::shared_ptr<AnimationGroup> AnimationGroup::animation()
{
    return std::make_shared<AnimationGroup>(Token {});
}

std::shared_ptr<Animation> AnimationGroup::copy() const
{
    auto group = std::make_shared<AnimationGroup>(*this);
    // The members are copied too: changing them afterwards changes nothing on a layer.
    std::vector<std::shared_ptr<BasicAnimation>> members;
    for (const auto& member : m_animations)
        members.push_back(std::static_pointer_cast<BasicAnimation>(member->copy()));
    group->m_animations = std::move(members);
    return group;
}

void AnimationGroup::setAnimations(std::vector<std::shared_ptr<BasicAnimation>> animations)
{
    // Dropping null entries lets copy call member->copy() on each member without a check.
    std::erase(animations, nullptr);
    m_animations = std::move(animations);
}

namespace {

struct TransactionState {
    bool disableActions = false;
    double duration = Animation::defaultDuration;
    // Marks the entry that top() pushed, which commit leaves alone and the run loop block removes.
    bool implicit = false;
    MediaTimingFunction timing = MediaTimingFunction::Default;
};

std::vector<TransactionState>& transactions()
{
    static std::vector<TransactionState> stack;
    return stack;
}

TransactionState current()
{
    auto& stack = transactions();
    // Answers a copy; with nothing pushed the defaults apply: actions on, 0.25 s, Default timing.
    return stack.empty() ? TransactionState {} : stack.back();
}

// A setting made outside begin/commit holds until the main run loop's next pass, as the
// platform's implicit transaction does.
TransactionState& top()
{
    auto& stack = transactions();
    if (stack.empty()) {
        // Pushed only when the stack is empty, so an implicit entry is always the bottom one.
        stack.push_back(TransactionState { false, Animation::defaultDuration, true, MediaTimingFunction::Default });
        ns::RunLoop::main()->perform([] {
            auto& stack = transactions();
            // Checks the front because a begin may have pushed above the implicit entry; the open
            // explicit entries stay.
            if (!stack.empty() && stack.front().implicit)
                stack.erase(stack.begin());
        });
    }
    return stack.back();
}

} // namespace

void Transaction::begin()
{
    // Starting from a copy of the current settings makes a nested transaction inherit the outer
    // one's settings until it sets its own.
    TransactionState state = current();
    state.implicit = false;
    transactions().push_back(state);
}

void Transaction::commit()
{
    auto& stack = transactions();
    // Leaves an implicit entry in place, so an unbalanced commit cannot drop settings made outside
    // begin/commit.
    if (!stack.empty() && !stack.back().implicit)
        stack.pop_back();
}

void Transaction::setDisableActions(bool disable)
{
    top().disableActions = disable;
}

bool Transaction::disableActions()
{
    return current().disableActions;
}

void Transaction::setAnimationDuration(double seconds)
{
    // Zero is kept; negatives and non-finite values fall back to the default.
    top().duration = std::isfinite(seconds) && seconds >= 0 ? seconds : Animation::defaultDuration;
}

double Transaction::animationDuration()
{
    return current().duration;
}

void Transaction::setAnimationTimingFunction(MediaTimingFunction timing)
{
    top().timing = timing;
}

MediaTimingFunction Transaction::animationTimingFunction()
{
    return current().timing;
}

} // namespace ui
