/*
 * Moves the view's bounds origin, which serves as the content offset, in response to a
 * single-touch pan, a pinch, and a frame step driven by a timer. At Began a drag records the start
 * offset; each change then sets the offset to that start minus the cumulative translation,
 * rubber-banding outside [minimumContentOffset, maximumContentOffset]. On release handlePan
 * decides whether to decelerate, and startMotion schedules step, which calls startMotion again
 * each frame until the motion ends. Animated setContentOffset shares the same timer and m_motion,
 * so a new drag or a plain offset change calls stopMotion first. Every offset change goes through
 * changeOffset, which runs the subclass hook and then the delegate.
 */
#include "platform/ui/scroll_view.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/timer.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/internal.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Period of each motion step. It is also the frame unit that settlePerFrame is measured in.
constexpr double frameInterval = 1.0 / 60;
constexpr double animationDuration = 0.3;
// Velocity kept per second of deceleration, and below which the content stops.
constexpr double decelerationPerSecond = 0.13;
constexpr double stopSpeed = 10;
// A release faster than this turns the page it moves towards.
constexpr double pageFlickSpeed = 200;
// Past an edge, the content follows the finger by this fraction.
constexpr double rubberBand = 0.5;
// Share of the distance back to an edge (or to a page) covered each frame.
constexpr double settlePerFrame = 0.2;

// Rejects NaN and infinite coordinates, which would otherwise poison the bounds and every clamp
// that follows.
bool finite(cg::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

// Lets the view veto a pan before it starts, so drags the content cannot follow are left to other
// recognizers.
class ScrollView::PanDelegate final : public GestureRecognizerDelegate {
public:
    explicit PanDelegate(ScrollView& owner) : m_owner(owner) { }
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override
    {
        // The cast relies on this delegate being installed only on the pan recognizer created in
        // setUp.
        return m_owner.panShouldBegin(static_cast<PanGestureRecognizer&>(recognizer).translationInView(nullptr));
    }

private:
    ScrollView& m_owner; // the scroll view owns this
};

// setUp needs shared() for its weak captures, so it runs only after the shared_ptr owns the view.
std::shared_ptr<ScrollView> ScrollView::create(const cg::Rect& frame)
{
    std::shared_ptr<ScrollView> view(new ScrollView(frame));
    view->setUp();
    return view;
}

ScrollView::ScrollView(const cg::Rect& frame) : View(frame) { }

// Invalidating the timer drops the pending step from the run loop. The step closure already holds
// only a weak reference.
ScrollView::~ScrollView()
{
    if (m_timer)
        m_timer->invalidate();
}

void ScrollView::setUp()
{
    setClipsToBounds(true);
    // The recognizer closures hold the view weakly, so the view and its recognizers do not keep
    // each other alive.
    std::weak_ptr<View> weak = shared();
    m_pan = PanGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->handlePan();
    });
    // Limited to one touch, which leaves two-finger input to the pinch recognizer.
    m_pan->setMaximumNumberOfTouches(1);
    m_pan_delegate = std::make_shared<PanDelegate>(*this);
    m_pan->setDelegate(m_pan_delegate);
    addGestureRecognizer(m_pan);
    // Two fingers zoom (when the delegate names a view to zoom and the limits allow it).
    auto pinch = PinchGestureRecognizer::create([weak](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->handlePinch(static_cast<PinchGestureRecognizer&>(recognizer));
    });
    addGestureRecognizer(pinch);
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch)
{
    // Pinch scale is relative to the start of the gesture. For example, starting at zoom 2 with
    // pinch scale 1.5 asks for 3, which setZoomScale then clamps.
    if (pinch.state() == GestureRecognizerState::Began)
        m_pinch_start_scale = m_zoom_scale;
    if (pinch.state() == GestureRecognizerState::Began || pinch.state() == GestureRecognizerState::Changed)
        setZoomScale(m_pinch_start_scale * pinch.scale());
}

void ScrollView::setContentSize(cg::Size size)
{
    // Each dimension becomes 0 when it is NaN, infinite or not positive, so the offset range math
    // never sees bad sizes.
    auto clean = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    m_content_size = { clean(size.width), clean(size.height) };
}

void ScrollView::setScrollEnabled(bool enabled)
{
    m_scroll_enabled = enabled;
    m_pan->setEnabled(enabled);
}

cg::Point ScrollView::minimumContentOffset() const
{
    // The content inset lets the offset go negative by the top and left insets.
    return { -m_content_inset.left, -m_content_inset.top };
}

cg::Point ScrollView::maximumContentOffset() const
{
    // Example: content height 1000, bounds height 400, insets top 20 and bottom 0 give y in [-20,
    // 600]. With content height 300 the raw maximum is -100, and the max() lifts it to -20 so the
    // range collapses.
    cg::Size size = bounds().size;
    cg::Point min = minimumContentOffset();
    return { std::max(min.x, m_content_size.width + m_content_inset.right - size.width),
        std::max(min.y, m_content_size.height + m_content_inset.bottom - size.height) };
}

bool ScrollView::canScrollHorizontally() const
{
    // alwaysBounce allows dragging, and rubber-banding, even when the range is empty.
    return m_always_bounce_horizontal || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const
{
    return m_always_bounce_vertical || maximumContentOffset().y > minimumContentOffset().y;
}

bool ScrollView::panShouldBegin(cg::Point translation) const
{
    // The dominant axis decides. A translation of (30, 10) counts as sideways, so it needs
    // horizontal room or alwaysBounceHorizontal.
    bool sideways = std::fabs(translation.x) > std::fabs(translation.y);
    return sideways ? canScrollHorizontally() : canScrollVertically();
}

void ScrollView::notify(const std::function<void(ScrollView&)> ScrollViewDelegate::*slot)
{
    // Holding a strong reference keeps the view alive even if the delegate's callback releases its
    // last owner.
    auto keep = shared();
    // slot is a pointer to a std::function member; an empty slot is skipped.
    if (auto delegate = m_delegate.lock(); delegate && (*delegate).*slot)
        ((*delegate).*slot)(*this);
}

void ScrollView::changeOffset(cg::Point offset)
{
    // An unchanged offset sends no hook and no didScroll.
    if (offset == contentOffset())
        return;
    setBounds({ offset, bounds().size });
    contentOffsetDidChange();
    notify(&ScrollViewDelegate::scrollViewDidScroll);
}

void ScrollView::setContentOffset(cg::Point offset, bool animated)
{
    if (!finite(offset)) {
        ns::log("ScrollView: refused a content offset that is not finite");
        return;
    }
    // Stopping first means a running deceleration or animation cannot overwrite the new offset on
    // its next step.
    stopMotion();
    // An animated move to the current offset finishes at once and never sends
    // didEndScrollingAnimation.
    if (!animated || offset == contentOffset()) {
        changeOffset(offset);
        return;
    }
    m_animation_from = contentOffset();
    m_animation_to = offset;
    m_animation_start = ns::monotonicTime();
    startMotion(Motion::Animating);
}

void ScrollView::scrollRectToVisible(const cg::Rect& rect, bool animated)
{
    if (!finite(rect.origin) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return;
    cg::Rect visible = bounds();
    cg::Point offset = visible.origin;
    // Per axis: if the rect starts before the visible range, or is larger than it, its start is
    // aligned; otherwise its end is aligned when it overflows. Example: offset 100, visible 400,
    // rect 600 to 650 moves the offset to 250; a rect at 50 moves it to 50.
    auto axis = [](double& o, double visibleSize, double lo, double size) {
        if (lo < o || size > visibleSize)
            o = lo;
        else if (lo + size > o + visibleSize)
            o = lo + size - visibleSize;
    };
    axis(offset.x, visible.size.width, rect.origin.x, rect.size.width);
    axis(offset.y, visible.size.height, rect.origin.y, rect.size.height);
    // The result is clamped into the resting range, so the method never rubber-bands.
    cg::Point min = minimumContentOffset(), max = maximumContentOffset();
    offset = { std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y) };
    setContentOffset(offset, animated);
}

void ScrollView::setMinimumZoomScale(double scale)
{
    if (std::isfinite(scale) && scale > 0)
        m_minimum_zoom = scale;
}

void ScrollView::setMaximumZoomScale(double scale)
{
    if (std::isfinite(scale) && scale > 0)
        m_maximum_zoom = scale;
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    if (!std::isfinite(scale))
        return;
    // The upper bound is at least the minimum, because std::clamp needs lo <= hi. With min 2 and
    // max 1 every scale becomes 2.
    scale = std::clamp(scale, m_minimum_zoom, std::max(m_minimum_zoom, m_maximum_zoom));
    auto delegate = m_delegate.lock();
    std::shared_ptr<View> zoomed;
    if (delegate && delegate->viewForZoomingInScrollView)
        zoomed = delegate->viewForZoomingInScrollView(*this);
    // The zoomed view must be a direct subview. Otherwise m_zoom_scale stays unchanged and the
    // delegate hears nothing.
    if (!zoomed || zoomed->superview() != this)
        return; // nothing to zoom: the platform leaves the scale alone
    m_zoom_scale = scale;
    auto apply = [&] {
        // The view keeps its bounds; the scale is its transform, its top left at the content's.
        zoomed->setTransform(cg::AffineTransformMakeScale(scale, scale));
        cg::Size size = zoomed->frame().size;
        // After scaling, the view is re-centred at half its scaled frame, so its top-left sits at
        // the content origin.
        zoomed->setCenter({ size.width / 2, size.height / 2 });
    };
    if (animated)
        View::animateWithDuration(animationDuration, apply);
    else
        apply();
    // The content size becomes the scaled frame, so the offset range follows the zoom.
    setContentSize(zoomed->frame().size);
    // delegate is non-null here, because a zoomed view could only come from it.
    if (delegate->scrollViewDidZoom)
        delegate->scrollViewDidZoom(*this);
}

void ScrollView::handlePan()
{
    // Keeps the view alive across delegate calls made during the gesture.
    auto keep = shared();
    switch (m_pan->state()) {
    case GestureRecognizerState::Began:
        // A touch during deceleration or animation stops it and takes over from the current
        // offset.
        stopMotion();
        m_tracking = true;
        m_dragging = true;
        m_drag_start_offset = contentOffset();
        notify(&ScrollViewDelegate::scrollViewWillBeginDragging);
        // Falling through applies the first translation in the same call.
        [[fallthrough]];
    case GestureRecognizerState::Changed: {
        cg::Point t = m_pan->translationInView(this);
        cg::Point min = minimumContentOffset(), max = maximumContentOffset();
        // Axes that cannot scroll keep their start offset. Past an edge the overshoot is halved
        // when bouncing, or clamped otherwise. Example: start 0, finger down 40 gives -40, shown
        // as -20.
        auto axis = [&](double start, double moved, double lo, double hi, bool can) {
            if (!can)
                return start;
            double o = start - moved;
            if (o < lo)
                return m_bounces ? lo - (lo - o) * rubberBand : lo;
            if (o > hi)
                return m_bounces ? hi + (o - hi) * rubberBand : hi;
            return o;
        };
        changeOffset({ axis(m_drag_start_offset.x, t.x, min.x, max.x, canScrollHorizontally()),
            axis(m_drag_start_offset.y, t.y, min.y, max.y, canScrollVertically()) });
        return;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        m_tracking = false;
        m_dragging = false;
        cg::Point v = m_pan->velocityInView(this);
        // Negated because the finger and the offset move in opposite directions: a finger moving
        // right lowers x.
        m_velocity = { canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0 };
        // A cancelled pan still settles back from a rubber-band position, but it is given no fling
        // velocity.
        if (m_pan->state() == GestureRecognizerState::Cancelled)
            m_velocity = { 0, 0 };
        cg::Point o = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
        bool outside = o.x < min.x || o.y < min.y || o.x > max.x || o.y > max.y;
        bool moving = std::hypot(m_velocity.x, m_velocity.y) > stopSpeed;
        // Decelerate to return inside the range, to continue a fling faster than stopSpeed, or,
        // with paging, to reach a page other than the current offset.
        bool decelerate = outside || moving || (m_paging && pageTarget(m_velocity) != o);
        {
            auto delegate = m_delegate.lock();
            if (delegate && delegate->scrollViewDidEndDragging)
                delegate->scrollViewDidEndDragging(*this, decelerate);
        }
        if (!decelerate)
            return;
        // Paging reuses m_animation_to as the page target and clears velocity, so step only eases
        // toward that page.
        if (m_paging) {
            m_animation_to = pageTarget(m_velocity);
            m_velocity = { 0, 0 };
        }
        m_decelerating = true;
        notify(&ScrollViewDelegate::scrollViewWillBeginDecelerating);
        startMotion(Motion::Decelerating);
        return;
    }
    default:
        return;
    }
}

cg::Point ScrollView::pageTarget(cg::Point velocity) const
{
    cg::Size page = bounds().size;
    cg::Point o = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
    // Pages are bounds-sized. Example: width 320, offset 400 gives index 1.25. A velocity above
    // 200 rounds up to 640, below -200 rounds down to 320, and otherwise rounds to 320. The result
    // is clamped into the range.
    auto axis = [](double o, double v, double size, double lo, double hi) {
        if (size <= 0)
            return std::clamp(o, lo, hi);
        double index = o / size;
        index = v > pageFlickSpeed ? std::ceil(index) : v < -pageFlickSpeed ? std::floor(index) : std::round(index);
        return std::clamp(index * size, lo, hi);
    };
    return { axis(o.x, velocity.x, page.width, min.x, max.x), axis(o.y, velocity.y, page.height, min.y, max.y) };
}

void ScrollView::startMotion(Motion motion)
{
    m_motion = motion;
    // m_last_step is reset so the first step's dt covers only this frame.
    m_last_step = ns::monotonicTime();
    std::weak_ptr<View> weak = shared();
    m_timer = detail::scheduleTimer(frameInterval, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->step();
    });
}

void ScrollView::stopMotion()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    m_motion = Motion::None;
    m_decelerating = false;
}

void ScrollView::step()
{
    auto keep = shared();
    // The timer that just fired is released; step schedules the next one itself through
    // startMotion.
    m_timer.reset();
    double now = ns::monotonicTime();
    // Clamped so a clock that did not advance cannot move the content backwards.
    double dt = std::max(0.0, now - m_last_step);
    m_last_step = now;
    cg::Point o = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();

    if (m_motion == Motion::Animating) {
        // Progress is elapsed time over 0.3 s, capped at 1, so the last frame lands exactly on
        // m_animation_to.
        double p = std::clamp((now - m_animation_start) / animationDuration, 0.0, 1.0);
        double f = applyTimingFunction(MediaTimingFunction::EaseInEaseOut, p);
        changeOffset({ m_animation_from.x + (m_animation_to.x - m_animation_from.x) * f,
            m_animation_from.y + (m_animation_to.y - m_animation_from.y) * f });
        if (p >= 1) {
            m_motion = Motion::None;
            notify(&ScrollViewDelegate::scrollViewDidEndScrollingAnimation);
            return;
        }
    } else if (m_motion == Motion::Decelerating) {
        bool done = true;
        auto settle = [&](double& o, double target) {
            // Frame-rate independent: with dt of one frame 20% of the gap closes, with two frames
            // 36%. Example: a gap of 100 leaves 80 after one frame. Gaps under 0.5 snap to the
            // target.
            o += (target - o) * (1 - std::pow(1 - settlePerFrame, dt / frameInterval));
            if (std::fabs(target - o) < 0.5)
                o = target;
            else
                done = false;
        };
        auto axis = [&](double& o, double& v, double lo, double hi) {
            o += v * dt;
            // Example: 1000 points/s becomes about 967 after a 1/60 s frame and 130 after one
            // second. Below 10 it drops to 0.
            v *= std::pow(decelerationPerSecond, dt);
            if (std::fabs(v) < stopSpeed)
                v = 0;
            // Crossing an edge kills velocity. Without bounce the offset is pinned; with bounce it
            // settles back toward the edge over the following frames.
            if (o < lo || o > hi) {
                if (!m_bounces)
                    o = std::clamp(o, lo, hi);
                v = 0;
                if (o != std::clamp(o, lo, hi))
                    settle(o, std::clamp(o, lo, hi));
            } else if (v != 0) {
                done = false;
            }
        };
        if (m_paging) {
            settle(o.x, m_animation_to.x);
            settle(o.y, m_animation_to.y);
        } else {
            axis(o.x, m_velocity.x, min.x, max.x);
            axis(o.y, m_velocity.y, min.y, max.y);
        }
        changeOffset(o);
        if (done) {
            m_motion = Motion::None;
            m_decelerating = false;
            notify(&ScrollViewDelegate::scrollViewDidEndDecelerating);
            return;
        }
    } else {
        return;
    }
    // Reached only while motion continues; schedules the next frame.
    startMotion(m_motion);
}

} // namespace ui
