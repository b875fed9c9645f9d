// ui::ScrollView: a view whose content is larger than itself and is moved by dragging (the
// platform's UIScrollView).
//
// For: the content offset (the bounds origin), content size and inset, dragging through its own
// pan recogniser with rubber-banding past the edges, deceleration and paging after release,
// animated offset changes, zooming one content view, and telling a delegate as it goes.
// Not for: laying out the content (subclasses and the owner do) or drawing scroll indicators.
// Rules:
//  - Main thread only. Motion after a release and animated offsets run on main run loop
//    timers, frame by frame (1/60 s), so a virtual clock drives them; a new drag or a plain
//    setContentOffset stops them.
//  - The offset may leave [-inset, content - bounds + inset] only while dragging (rubber band,
//    when `bounces`) or while settling back after it.
//  - The delegate is not owned. Its slots are optional: an empty slot is not called.
//  - The pan recogniser refuses to begin on a mostly sideways drag when the content cannot move
//    sideways (and likewise up and down), so swipe recognisers of subclasses can see it.
#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <memory>

namespace ns {
class Timer;
}

namespace ui {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

// Every slot is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;

    std::function<void(ScrollView&)> scrollViewDidScroll;
    std::function<void(ScrollView&)> scrollViewWillBeginDragging;
    std::function<void(ScrollView&, bool willDecelerate)> scrollViewDidEndDragging;
    std::function<void(ScrollView&)> scrollViewWillBeginDecelerating;
    std::function<void(ScrollView&)> scrollViewDidEndDecelerating;
    std::function<void(ScrollView&)> scrollViewDidEndScrollingAnimation;
    std::function<std::shared_ptr<View>(ScrollView&)> viewForZoomingInScrollView;
    std::function<void(ScrollView&)> scrollViewDidZoom;
};

class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> create(const cg::Rect& frame = cg::RectZero);
    ~ScrollView() override;
    std::string_view className() const override { return "UIScrollView"; }

    cg::Point contentOffset() const { return bounds().origin; }
    // Animated: eases there over 0.3 s, calling didScroll each frame and
    // didEndScrollingAnimation at the end. Not finite coordinates are refused with a log line.
    void setContentOffset(cg::Point offset, bool animated = false);
    cg::Size contentSize() const { return m_content_size; }
    // Negative or not finite sizes count as zero.
    void setContentSize(cg::Size size);
    const cg::EdgeInsets& contentInset() const { return m_content_inset; }
    void setContentInset(const cg::EdgeInsets& inset) { m_content_inset = inset; }
    const cg::EdgeInsets& scrollIndicatorInsets() const { return m_indicator_insets; }
    void setScrollIndicatorInsets(const cg::EdgeInsets& inset) { m_indicator_insets = inset; }

    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool paging) { m_paging = paging; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_always_bounce_vertical; }
    void setAlwaysBounceVertical(bool always) { m_always_bounce_vertical = always; }
    bool alwaysBounceHorizontal() const { return m_always_bounce_horizontal; }
    void setAlwaysBounceHorizontal(bool always) { m_always_bounce_horizontal = always; }
    bool isScrollEnabled() const { return m_scroll_enabled; }
    void setScrollEnabled(bool enabled);
    bool showsVerticalScrollIndicator() const { return m_shows_vertical; }
    void setShowsVerticalScrollIndicator(bool shows) { m_shows_vertical = shows; }
    bool showsHorizontalScrollIndicator() const { return m_shows_horizontal; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_shows_horizontal = shows; }

    // Zooming (by a two-finger pinch, or here) scales the delegate's viewForZoomingInScrollView
    // and sets the content size to its scaled size. Scales are clamped to [minimum, maximum]; both default to 1.
    double minimumZoomScale() const { return m_minimum_zoom; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maximum_zoom; }
    void setMaximumZoomScale(double scale);
    double zoomScale() const { return m_zoom_scale; }
    void setZoomScale(double scale, bool animated = false);

    // The finger is down (tracking) / has moved the content (dragging) / the content moves on
    // after release (decelerating).
    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    // Scrolls the least distance that shows the rect (in content space), within the content.
    void scrollRectToVisible(const cg::Rect& rect, bool animated);

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }

    // The recogniser that drags the content; screens add their own recognisers' rules to it.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }

    // The offsets the content rests between, per axis: [minimum, maximum].
    cg::Point minimumContentOffset() const;
    cg::Point maximumContentOffset() const;

protected:
    explicit ScrollView(const cg::Rect& frame);
    // Installs the pan recogniser; factories call it once the view is shared.
    void setUp();
    // Called after every change of the offset, before the delegate hears of it.
    virtual void contentOffsetDidChange() { }
    // Whether a pan that has moved by `translation` (screen points) should drag the content.
    virtual bool panShouldBegin(cg::Point translation) const;

private:
    class PanDelegate;
    enum class Motion { None, Decelerating, Animating };

    void handlePan();
    void handlePinch(PinchGestureRecognizer& pinch);
    void changeOffset(cg::Point offset);
    void startMotion(Motion motion);
    void stopMotion();
    void step();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    cg::Point pageTarget(cg::Point velocity) const;
    void notify(const std::function<void(ScrollView&)> ScrollViewDelegate::*slot);

    std::weak_ptr<ScrollViewDelegate> m_delegate;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<PanDelegate> m_pan_delegate;
    std::shared_ptr<ns::Timer> m_timer;
    cg::Size m_content_size;
    cg::EdgeInsets m_content_inset;
    cg::EdgeInsets m_indicator_insets;
    cg::Point m_drag_start_offset;
    cg::Point m_velocity;           // content points a second, while decelerating
    cg::Point m_animation_from;
    cg::Point m_animation_to;
    double m_animation_start = 0;
    double m_last_step = 0;
    Motion m_motion = Motion::None;
    double m_minimum_zoom = 1;
    double m_maximum_zoom = 1;
    double m_zoom_scale = 1;
    double m_pinch_start_scale = 1;
    bool m_paging = false;
    bool m_bounces = true;
    bool m_always_bounce_vertical = false;
    bool m_always_bounce_horizontal = false;
    bool m_scroll_enabled = true;
    bool m_shows_vertical = true;
    bool m_shows_horizontal = true;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
};

} // namespace ui
