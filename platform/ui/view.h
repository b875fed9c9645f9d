// ui::View: a rectangle on the screen that draws, lays out its subviews and receives touches
// (the platform's UIView).
//
// For: the view tree every screen is built of: geometry (frame, bounds, centre, transform),
// appearance (alpha, hidden, background colour, clipping, content mode), subview order,
// autoresizing, layout and drawing passes, hit-testing, gesture recognisers, conversion of
// points between any two views, and the view animation blocks.
// Not for: how things look beyond that (Layer), windows and their order (Window), or what a
// control does with a touch (controls override the touch handlers).
// Rules:
//  - Main thread only. Views are shared from birth (create a subclass through its own factory
//    with std::shared_ptr); a superview owns its subviews, `superview()` is a plain back pointer.
//  - Geometry lives in the view's layer: frame, bounds, centre, transform, alpha and background
//    colour are the layer's bounds, position, transform, opacity and background colour.
//  - When a view's bounds size changes, its subviews with autoresizing masks follow (when
//    `autoresizesSubviews`), and the view is marked for layout. Layout runs on the main run
//    loop's next pass, before a render, before a touch is hit-tested, or on layoutIfNeeded.
//  - drawRect runs at every render (there is no cached backing store); setNeedsDisplay marks.
//  - Subclasses extend through the virtuals: drawRect, layoutSubviews, sizeThatFits, hitTest,
//    pointInside, the touch handlers, accessibilityText, className and insertSubviewAtIndex.
//  - Animation blocks (begin/commit and animateWithDuration) animate frame, bounds, centre,
//    transform, alpha and background colour changed inside them, from the value at the change
//    (or what shows, with begins-from-current-state) to the new model value. The default
//    duration is 0.2 s, the default curve ease-in-ease-out. Completions and did-stop functions
//    run from the main run loop when the clock reaches the end, in order of ending (equal ends
//    in order of commit), never inside the commit; `finished` is false when a later change of a
//    property (plain, or a new animation of it) took the property over before the end.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cg {
class Context;
}

namespace ui {

class Event;
class GestureRecognizer;
class Window;

enum AutoresizingMask : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1u << 0,
    ViewAutoresizingFlexibleWidth = 1u << 1,
    ViewAutoresizingFlexibleRightMargin = 1u << 2,
    ViewAutoresizingFlexibleTopMargin = 1u << 3,
    ViewAutoresizingFlexibleHeight = 1u << 4,
    ViewAutoresizingFlexibleBottomMargin = 1u << 5,
};

enum class ViewAnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

enum ViewAnimationOptions : unsigned {
    ViewAnimationOptionNone = 0,
    // Accepted for the platform's sake: views that animate still take touches where their model
    // is (only what is on its way out takes them where it is drawn: View::isLeavingAt).
    ViewAnimationOptionAllowUserInteraction = 1u << 1,
    ViewAnimationOptionBeginFromCurrentState = 1u << 2,
    ViewAnimationOptionCurveEaseInOut = 0u << 16,
    ViewAnimationOptionCurveEaseIn = 1u << 16,
    ViewAnimationOptionCurveEaseOut = 2u << 16,
    ViewAnimationOptionCurveLinear = 3u << 16,
};

class View : public Responder {
public:
    static std::shared_ptr<View> create(const cg::Rect& frame = cg::RectZero);
    // A plain view that answers `className` as its class name: the platform's own internal
    // views ("UINavigationBarBackground", ...) that screens look for by name.
    static std::shared_ptr<View> createWithClassName(std::string className, const cg::Rect& frame = cg::RectZero);
    ~View() override;

    std::string_view className() const override;
    // "<UIView: 0x...; frame = (x y; w h)>", with "hidden = YES", "alpha = a" and "tag = n"
    // when they differ from the defaults.
    std::string description() const override;
    // This view as a shared pointer; nil while it is being made or destroyed.
    std::shared_ptr<View> shared() const;
    const std::shared_ptr<Layer>& layer() const { return m_layer; }

    // Geometry. The frame is in the superview's space; with a transform other than identity,
    // setFrame sets the size and centre as if there were none, as the platform leaves it.
    cg::Rect frame() const { return m_layer->frame(); }
    void setFrame(const cg::Rect& frame);
    cg::Rect bounds() const { return m_layer->bounds(); }
    void setBounds(const cg::Rect& bounds);
    cg::Point center() const { return m_layer->position(); }
    void setCenter(cg::Point center);
    cg::AffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const cg::AffineTransform& transform);

    // Appearance.
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return m_layer->isHidden(); }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    // Nil (the default) draws no background.
    const std::optional<cg::Color>& backgroundColor() const { return m_background_color; }
    virtual void setBackgroundColor(std::optional<cg::Color> color);
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    ContentMode contentMode() const { return m_layer->contentsGravity(); }
    void setContentMode(ContentMode mode) { m_layer->setContentsGravity(mode); }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }

    // Events.
    bool isUserInteractionEnabled() const { return m_user_interaction_enabled; }
    void setUserInteractionEnabled(bool enabled) { m_user_interaction_enabled = enabled; }
    bool isMultipleTouchEnabled() const { return m_multiple_touch_enabled; }
    // Recorded only: every touch reaches the view it lands on.
    void setMultipleTouchEnabled(bool enabled) { m_multiple_touch_enabled = enabled; }

    // Autoresizing: how this view follows its superview's size changes.
    unsigned autoresizingMask() const { return m_autoresizing_mask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizing_mask = mask; }
    bool autoresizesSubviews() const { return m_autoresizes_subviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizes_subviews = autoresizes; }

    // The tree.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // The window the view is in; nil when its topmost ancestor is not a window.
    Window* window() const;
    // Adding a view that has a superview moves it; adding a view to itself or to one of its
    // own subviews is refused with a log line (it would make a cycle).
    void addSubview(std::shared_ptr<View> view);
    // An index past the end appends. Virtual so that a bar's installed inserter
    // (NavigationBar::setSubviewInserter) sees insertions made through a plain View too.
    virtual void insertSubviewAtIndex(std::shared_ptr<View> view, size_t index);
    // A sibling that is not a subview: below puts the view first, above puts it last.
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // Indices out of range do nothing.
    void exchangeSubviewAtIndex(size_t index1, size_t index2);
    void removeFromSuperview();
    // True for the view itself too.
    bool isDescendantOfView(const View* view) const;
    // This view or the first descendant, depth first, with the tag.
    std::shared_ptr<View> viewWithTag(long tag) const;

    // Called around changes of the tree; the defaults do nothing.
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);

    // Conversion between the bounds spaces of any two views, across windows too (through the
    // screen). A nil view means the window this view is in (its topmost ancestor when none).
    cg::Point convertPointToView(cg::Point point, const View* view) const;
    cg::Point convertPointFromView(cg::Point point, const View* view) const;
    // The bounding box of the converted corners.
    cg::Rect convertRectToView(const cg::Rect& rect, const View* view) const;
    cg::Rect convertRectFromView(const cg::Rect& rect, const View* view) const;
    // From this view's bounds space to the screen's (or its topmost ancestor's superspace).
    cg::AffineTransform transformToScreen() const;

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return m_needs_layout; }
    // Lays out this view if marked, then its subviews that are marked, top down.
    void layoutIfNeeded();
    // Lays out the subviews; the default does nothing (autoresizing already ran).
    virtual void layoutSubviews();
    // The size that fits the content within `size`; the default answers the current size.
    virtual cg::Size sizeThatFits(cg::Size size) const;
    // Resizes to sizeThatFits(current size), keeping the frame's origin.
    void sizeToFit();

    // Drawing.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const cg::Rect& rect);
    // Draws the view's content in its bounds space, over the background colour. The context is
    // also the current one (cg::GraphicsGetCurrentContext), clipped to the bounds. Default: nothing.
    virtual void drawRect(cg::Context& context, const cg::Rect& rect);

    // Hit-testing, in this view's bounds space: the deepest view that takes the touch, front
    // subviews first. Hidden views, views with alpha below 0.01, views that do not take user
    // interaction and points outside pointInside give nil. A subview on its way out at the point
    // (isLeavingAt) ends the search there: the touch is the leaving view's, and the window
    // server drops it, so nothing behind it hears a tap on what is still drawn of it.
    virtual std::shared_ptr<View> hitTest(cg::Point point, Event* event);
    // Whether the point is within the bounds.
    virtual bool pointInside(cg::Point point, Event* event) const;
    // Whether the view is on its way out at the point (in its superview's space; the screen's for
    // a window): an animation of its own still draws it there while its model no longer takes a
    // touch there (faded out, moved or turned away). Only views that take touches count, and
    // only animations that end by themselves.
    bool isLeavingAt(cg::Point point) const;

    // Gesture recognisers see the touches of this view and its subviews before the views do.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gesture_recognizers; }

    // Frame observation: called after every change of the frame (bounds, centre or transform).
    using FrameObserver = std::function<void(View&)>;
    int addFrameObserver(FrameObserver observer);
    void removeFrameObserver(int token);

    // Accessibility and what tests read back.
    const std::string& accessibilityLabel() const { return m_accessibility_label; }
    void setAccessibilityLabel(std::string label) { m_accessibility_label = std::move(label); }
    // The text the view shows, for finding views by text; labels and buttons override it.
    virtual std::string accessibilityText() const { return {}; }

    // Responder chain: the view's controller when one is set, else the superview.
    Responder* nextResponder() const override;
    // The controller whose view this is (it owns the view and clears this before it dies).
    void setViewController(Responder* controller) { m_view_controller = controller; }
    Responder* viewController() const { return m_view_controller; }

    // Animation blocks, begin/commit style. Blocks nest; an inner block starts with the outer
    // one's settings. Setters outside a block do nothing.
    static void beginAnimations(std::string animationID = {}, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(ViewAnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    // Kept alive until the did-stop function has run (the platform retains its delegate).
    static void setAnimationDelegate(std::shared_ptr<void> delegate);
    using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;
    static void setAnimationDidStopSelector(AnimationDidStop didStop);
    // Whether a begin/commit or block animation is open.
    static bool isInAnimationBlock();
    // The ID given to the innermost open begin/commit block; empty when none is open.
    static std::string currentAnimationID();

    // Block style: runs `animations` inside a block with these settings.
    static void animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion);
    static void animateWithDuration(double duration, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = {});

protected:
    explicit View(const cg::Rect& frame);

private:
    friend class Layer;
    friend class Window;

    void insertSubviewAt(std::shared_ptr<View> view, size_t index, const Layer* layerBelow);
    void placeLayer(View& view, size_t index, const Layer* layerBelow);
    void insertSubviewNextTo(std::shared_ptr<View> view, const View* sibling, bool above);
    void detachFromSuperview();
    void layerGeometryChanged(const LayerState& before);
    void resizeSubviews(cg::Size oldSize);
    void autoresize(cg::Size oldSuperSize, cg::Size newSuperSize);
    void notifyWindowChange(Window* oldWindow, Window* newWindow, bool after);
    void markSubtreeNeedsLayout();

    std::shared_ptr<Layer> m_layer;
    std::string m_class_name;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gesture_recognizers;
    std::vector<std::pair<int, FrameObserver>> m_frame_observers;
    int m_next_observer_token = 1;
    int m_geometry_batch = 0;
    std::optional<cg::Color> m_background_color;
    std::string m_accessibility_label;
    Responder* m_view_controller = nullptr;
    long m_tag = 0;
    unsigned m_autoresizing_mask = ViewAutoresizingNone;
    bool m_autoresizes_subviews = true;
    bool m_user_interaction_enabled = true;
    bool m_multiple_touch_enabled = false;
    bool m_opaque = true;
    bool m_needs_layout = false;
    bool m_subtree_needs_layout = false;
};

// Lays out every view marked for layout now (what the main run loop's next pass would do).
void layoutPendingViews();

} // namespace ui
