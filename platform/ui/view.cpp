/*
 * Implements a view tree in which each view owns its subviews, holds a plain pointer back to its
 * superview, and keeps its geometry in a backing layer whose sublayer order follows the subview
 * order. Frame changes go to the layer; when the size changes, subviews are autoresized and layout
 * is requested. Layout requests collect in one process-wide queue that the main run loop drains on
 * its next turn. Adding and removing subviews fires the will/did callbacks in a fixed order around
 * the actual tree change. Coordinate conversion and hit-testing both walk the layers' model
 * transforms, and hit-testing also treats views that are still animating out specially.
 */
#include "platform/ui/view.h"

#include "platform/foundation/main_thread_check.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/internal.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {

bool isFinite(const cg::Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

// Views marked for layout since the last pass; the pass runs on the main loop's next turn.
struct PendingLayout {
    // Holds weak references, so a view released before the pass is skipped. The same view may be
    // queued more than once.
    std::vector<std::weak_ptr<View>> views;
    bool scheduled = false;
};

PendingLayout& pendingLayout()
{
    // A single queue for the whole process, created on first use and never destroyed.
    static auto* pending = new PendingLayout();
    return *pending;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Moves an edge pair along one axis when the superview's length changes by the difference,
// sharing it among the flexible parts in proportion to their lengths (evenly when all are 0).
void autoresizeAxis(double oldLength, double newLength, double& origin, double& size, bool flexibleMin, bool flexibleSize,
    bool flexibleMax)
{
    // Worked example: length 100 to 200, origin 10, size 50, flexible size and right margin. The
    // right margin is 40 and the total is 90, so the size grows by 100·50/90 ≈ 55.6 and the origin
    // stays put; the right margin takes the rest implicitly.
    double delta = newLength - oldLength;
    int count = flexibleMin + flexibleSize + flexibleMax;
    if (delta == 0 || count == 0)
        return;
    double maxMargin = oldLength - origin - size;
    double total = (flexibleMin ? origin : 0) + (flexibleSize ? size : 0) + (flexibleMax ? maxMargin : 0);
    auto share = [&](bool flexible, double part) {
        if (!flexible)
            return 0.0;
        return total > 0 ? delta * part / total : delta / count;
    };
    double originShift = share(flexibleMin, origin);
    double sizeChange = share(flexibleSize, size);
    origin += originShift;
    // A shrinking superview can drive the size below zero, so it is clamped at 0.
    size = std::max(0.0, size + sizeChange);
}

} // namespace

View::View(const cg::Rect& frame)
    : m_layer(Layer::layer())
{
    // The layer points back to its view without owning it; the destructor clears that pointer.
    m_layer->m_view = this;
    // A frame that is not finite becomes the zero rect. A negative size is standardized first, so
    // the bounds always start at 0,0. Frame (10,20,100,50) gives bounds (0,0,100,50) and position
    // (60,45).
    cg::Rect f = isFinite(frame) ? cg::RectStandardize(frame) : cg::RectZero;
    // Straight into the model: a view made inside an animation block does not animate into place.
    m_layer->m_model.bounds = cg::RectMake(0, 0, f.size.width, f.size.height);
    m_layer->m_model.position = cg::PointMake(cg::RectGetMidX(f), cg::RectGetMidY(f));
}

std::shared_ptr<View> View::create(const cg::Rect& frame)
{
    return std::shared_ptr<View>(new View(frame));
}

std::shared_ptr<View> View::createWithClassName(std::string className, const cg::Rect& frame)
{
    auto view = create(frame);
    view->m_class_name = std::move(className);
    return view;
}

View::~View()
{
    // Subviews may outlive this view, so their superview pointers are cleared to stop them from
    // pointing at freed memory.
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
    for (auto& recognizer : m_gesture_recognizers)
        recognizer->attachToView(nullptr);
    m_layer->removeFromSuperlayer();
    m_layer->m_view = nullptr;
}

std::string_view View::className() const
{
    // An empty class name reports as "UIView".
    return m_class_name.empty() ? std::string_view("UIView") : std::string_view(m_class_name);
}

std::string View::description() const
{
    cg::Rect f = frame();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // Example result: "<UIView: address; frame = (0 0; 100 50); tag = 3>". Hidden, alpha and tag
    // are added only when they differ from their defaults.
    std::string text = "<" + std::string(className()) + ": " + address + "; frame = (" + number(f.origin.x) + " "
        + number(f.origin.y) + "; " + number(f.size.width) + " " + number(f.size.height) + ")";
    if (isHidden())
        text += "; hidden = YES";
    if (alpha() != 1)
        text += "; alpha = " + number(alpha());
    if (m_tag != 0)
        text += "; tag = " + std::to_string(m_tag);
    return text + ">";
}

std::shared_ptr<View> View::shared() const
{
    // weak_from_this yields null when no shared_ptr owns this view. create() always makes one.
    return std::static_pointer_cast<View>(std::const_pointer_cast<ns::Object>(weak_from_this().lock()));
}

void View::setFrame(const cg::Rect& frame)
{
    if (!isFinite(frame)) {
        ns::log("View setFrame: ignoring a frame that is not finite");
        return;
    }
    // While the counter is raised, any layerGeometryChanged call made during the layer update
    // returns at once. The single call after it compares the final state with the state from
    // before, so observers and autoresizing run once per frame change.
    LayerState before = m_layer->modelState();
    ++m_geometry_batch;
    m_layer->setFrame(frame);
    --m_geometry_batch;
    layerGeometryChanged(before);
}

void View::setBounds(const cg::Rect& bounds)
{
    if (!isFinite(bounds)) {
        ns::log("View setBounds: ignoring bounds that are not finite");
        return;
    }
    m_layer->setBounds(cg::RectStandardize(bounds));
}

void View::setCenter(cg::Point center)
{
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) {
        ns::log("View setCenter: ignoring a centre that is not finite");
        return;
    }
    m_layer->setPosition(center);
}

void View::setTransform(const cg::AffineTransform& transform)
{
    m_layer->setAffineTransform(transform);
}

void View::setAlpha(double alpha)
{
    m_layer->setOpacity(alpha);
}

void View::setHidden(bool hidden)
{
    m_layer->setHidden(hidden);
}

void View::setBackgroundColor(std::optional<cg::Color> color)
{
    m_background_color = std::move(color);
    m_layer->setBackgroundColor(m_background_color.value_or(cg::Color::clearColor()));
}

void View::layerGeometryChanged(const LayerState& before)
{
    if (m_geometry_batch > 0)
        return;
    const LayerState& after = m_layer->modelState();
    // Only a change in size resizes subviews and requests layout; a pure move does neither.
    if (before.bounds.size != after.bounds.size) {
        resizeSubviews(before.bounds.size);
        setNeedsLayout();
    }
    if (before.bounds != after.bounds || before.position != after.position || before.transform != after.transform
        || before.anchorPoint != after.anchorPoint) {
        // Observers are called on a copy, so one may add or remove observers while being called.
        auto observers = m_frame_observers;
        for (auto& [token, observer] : observers)
            observer(*this);
    }
}

void View::resizeSubviews(cg::Size oldSize)
{
    if (!m_autoresizes_subviews)
        return;
    cg::Size newSize = bounds().size;
    // Iterates a copy, because autoresizing calls setFrame, which may run observers that change
    // the subview list.
    auto subviews = m_subviews;
    for (auto& subview : subviews)
        if (subview->m_autoresizing_mask != ViewAutoresizingNone)
            subview->autoresize(oldSize, newSize);
}

void View::autoresize(cg::Size oldSuperSize, cg::Size newSuperSize)
{
    cg::Rect f = frame();
    unsigned mask = m_autoresizing_mask;
    // Each mask bit turns into a flag for one axis. A mask bit with no match on an axis leaves
    // that edge fixed.
    autoresizeAxis(oldSuperSize.width, newSuperSize.width, f.origin.x, f.size.width, mask & ViewAutoresizingFlexibleLeftMargin,
        mask & ViewAutoresizingFlexibleWidth, mask & ViewAutoresizingFlexibleRightMargin);
    autoresizeAxis(oldSuperSize.height, newSuperSize.height, f.origin.y, f.size.height, mask & ViewAutoresizingFlexibleTopMargin,
        mask & ViewAutoresizingFlexibleHeight, mask & ViewAutoresizingFlexibleBottomMargin);
    setFrame(f);
}

Window* View::window() const
{
    const View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    // Null unless the topmost ancestor is a Window.
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

bool View::isDescendantOfView(const View* view) const
{
    // A view counts as its own descendant, which lets insertSubviewAt refuse adding a view to
    // itself.
    for (const View* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

void View::notifyWindowChange(Window* oldWindow, Window* newWindow, bool after)
{
    // Nothing is sent when the window does not change, for example when a view moves between two
    // parents in the same window.
    if (oldWindow == newWindow)
        return;
    // Each view gets its callback before its subviews do, for both the will and the did pass.
    after ? didMoveToWindow() : willMoveToWindow(newWindow);
    auto subviews = m_subviews;
    for (auto& subview : subviews)
        subview->notifyWindowChange(oldWindow, newWindow, after);
}

// Requires a superview. It removes the view from the tree and its layer without firing any
// callbacks; callers send those themselves.
void View::detachFromSuperview()
{
    View* superview = m_superview;
    auto it = std::find_if(superview->m_subviews.begin(), superview->m_subviews.end(), [&](auto& v) { return v.get() == this; });
    m_layer->removeFromSuperlayer();
    m_superview = nullptr;
    if (it != superview->m_subviews.end())
        superview->m_subviews.erase(it);
}

void View::insertSubviewAt(std::shared_ptr<View> view, size_t index, const Layer* layerBelow)
{
    ns::checkMainThread("ui::View: adding a subview");
    if (!view)
        return;
    // Refuses cycles: the new view may not be this view or one of its ancestors.
    if (isDescendantOfView(view.get())) {
        ns::log("View addSubview: a view cannot be added to itself or to one of its own subviews");
        return;
    }
    // A move within the same superview: it is detached and reinserted in its new place with no
    // callbacks and no layout request. The index is clamped against the shortened list.
    if (view->m_superview == this) {
        // A move within this view: no callbacks, only the order changes.
        view->detachFromSuperview();
        index = std::min(index, m_subviews.size());
    } else {
        // Both windows are taken before the tree changes, so the will and did passes report the
        // same old and new window.
        Window* oldWindow = view->window();
        Window* newWindow = window();
        view->willMoveToSuperview(this);
        view->notifyWindowChange(oldWindow, newWindow, false);
        if (View* old = view->m_superview) {
            old->willRemoveSubview(view.get());
            view->detachFromSuperview();
        }
        index = std::min(index, m_subviews.size());
        View* raw = view.get();
        // Placed, then announced below, so the callbacks see the finished tree.
        placeLayer(*raw, index, layerBelow);
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
        raw->m_superview = this;
        raw->didMoveToSuperview();
        raw->notifyWindowChange(oldWindow, newWindow, true);
        didAddSubview(raw);
        raw->setNeedsLayout();
        setNeedsLayout();
        return;
    }
    View* raw = view.get();
    placeLayer(*raw, index, layerBelow);
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
    raw->m_superview = this;
}

void View::placeLayer(View& view, size_t index, const Layer* layerBelow)
{
    // Right above a given layer (insertSubviewAbove), else below the layer of the subview now
    // at the index, else on top of every sublayer.
    if (layerBelow && layerBelow->superlayer() == m_layer.get())
        m_layer->insertSublayerAbove(view.m_layer, layerBelow);
    else if (index < m_subviews.size())
        m_layer->insertSublayerBelow(view.m_layer, m_subviews[index]->m_layer.get());
    else
        m_layer->addSublayer(view.m_layer);
}

void View::addSubview(std::shared_ptr<View> view)
{
    // One past the end is clamped to the end, so the view goes on top.
    insertSubviewAt(std::move(view), m_subviews.size() + 1, nullptr);
}

void View::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index)
{
    insertSubviewAt(std::move(view), index, nullptr);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling)
{
    insertSubviewNextTo(std::move(view), sibling, false);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling)
{
    insertSubviewNextTo(std::move(view), sibling, true);
}

void View::insertSubviewNextTo(std::shared_ptr<View> view, const View* sibling, bool above)
{
    if (!view || view.get() == sibling)
        return;
    auto indexOf = [&](const View* v) -> std::optional<size_t> {
        auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& s) { return s.get() == v; });
        if (it == m_subviews.end())
            return std::nullopt;
        return static_cast<size_t>(it - m_subviews.begin());
    };
    std::optional<size_t> siblingIndex = indexOf(sibling);
    if (!siblingIndex) {
        // When the sibling is not a subview, the view goes on top if placed above and at the
        // bottom if placed below.
        insertSubviewAt(std::move(view), above ? m_subviews.size() : 0, nullptr);
        return;
    }
    size_t target = *siblingIndex + (above ? 1 : 0);
    // A view moving within this one leaves its place first.
    if (std::optional<size_t> current = indexOf(view.get()); current && *current < *siblingIndex)
        --target;
    insertSubviewAt(std::move(view), target, above ? sibling->m_layer.get() : nullptr);
}

void View::bringSubviewToFront(const View* view)
{
    ns::checkMainThread("ui::View::bringSubviewToFront");
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto moving = *it;
    m_subviews.erase(it);
    m_subviews.push_back(moving);
    // The layer is added again to move it to the top of the sublayers, in step with the array. No
    // callbacks are sent.
    m_layer->addSublayer(moving->m_layer);
}

void View::sendSubviewToBack(const View* view)
{
    ns::checkMainThread("ui::View::sendSubviewToBack");
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto moving = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), moving);
    m_layer->insertSublayerAtIndex(moving->m_layer, 0);
}

void View::exchangeSubviewAtIndex(size_t index1, size_t index2)
{
    ns::checkMainThread("ui::View::exchangeSubviewAtIndex");
    if (index1 >= m_subviews.size() || index2 >= m_subviews.size() || index1 == index2)
        return;
    auto& sublayers = m_layer->m_sublayers;
    // The layers are swapped by their place in the sublayer list, not by subview index, and only
    // when both are found.
    auto first = std::find(sublayers.begin(), sublayers.end(), m_subviews[index1]->m_layer);
    auto second = std::find(sublayers.begin(), sublayers.end(), m_subviews[index2]->m_layer);
    if (first != sublayers.end() && second != sublayers.end())
        std::iter_swap(first, second);
    std::swap(m_subviews[index1], m_subviews[index2]);
}

void View::removeFromSuperview()
{
    ns::checkMainThread("ui::View::removeFromSuperview");
    if (!m_superview)
        return;
    // Detaching drops the superview's strong reference, so this one keeps the view alive until the
    // method returns.
    auto keep = shared();
    // A first responder inside the leaving subtree resigns before any callback runs.
    if (auto responder = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder()); responder && responder->isDescendantOfView(this))
        responder->resignFirstResponder();
    Window* oldWindow = window();
    // Order: the superview's willRemoveSubview, this view's willMoveToSuperview, the will pass of
    // the window change, the detach, didMoveToSuperview, and then the did pass of the window
    // change.
    m_superview->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    notifyWindowChange(oldWindow, nullptr, false);
    detachFromSuperview();
    didMoveToSuperview();
    notifyWindowChange(oldWindow, nullptr, true);
}

std::shared_ptr<View> View::viewWithTag(long tag) const
{
    // Depth-first, this view first and then the subviews in array order; the first match wins.
    if (m_tag == tag)
        return shared();
    for (auto& subview : m_subviews)
        if (auto found = subview->viewWithTag(tag))
            return found;
    return nullptr;
}

void View::willMoveToSuperview(View*) { }
void View::didMoveToSuperview() { }
void View::willMoveToWindow(Window*) { }
void View::didMoveToWindow() { }
void View::didAddSubview(View*) { }
void View::willRemoveSubview(View*) { }

cg::AffineTransform View::transformToScreen() const
{
    cg::AffineTransform t = cg::AffineTransformIdentity;
    for (const View* v = this; v; v = v->m_superview)
        t = cg::AffineTransformConcat(t, v->m_layer->modelState().transformToSuperlayer());
    return t;
}

namespace {

const View* conversionTarget(const View& from, const View* view)
{
    if (view)
        return view;
    // With no target view given, conversion goes to the window, or to the top of the tree when the
    // view has no window.
    if (Window* window = from.window())
        return window;
    const View* root = &from;
    while (root->superview())
        root = root->superview();
    return root;
}

} // namespace

cg::Point View::convertPointToView(cg::Point point, const View* view) const
{
    const View* target = conversionTarget(*this, view);
    if (target == this)
        return point;
    cg::Point onScreen = cg::PointApplyAffineTransform(point, transformToScreen());
    // Maps the point out to screen space through this view's chain and back in through the inverse
    // of the target's chain.
    return cg::PointApplyAffineTransform(onScreen, cg::AffineTransformInvert(target->transformToScreen()));
}

cg::Point View::convertPointFromView(cg::Point point, const View* view) const
{
    const View* source = conversionTarget(*this, view);
    // Converting from a view is done as converting from that view to this one.
    return source->convertPointToView(point, this);
}

cg::Rect View::convertRectToView(const cg::Rect& rect, const View* view) const
{
    const View* target = conversionTarget(*this, view);
    if (target == this)
        return rect;
    cg::AffineTransform t = cg::AffineTransformConcat(transformToScreen(), cg::AffineTransformInvert(target->transformToScreen()));
    return cg::RectApplyAffineTransform(rect, t);
}

cg::Rect View::convertRectFromView(const cg::Rect& rect, const View* view) const
{
    const View* source = conversionTarget(*this, view);
    return source->convertRectToView(rect, this);
}

void View::setNeedsLayout()
{
    m_needs_layout = true;
    markSubtreeNeedsLayout();
    PendingLayout& pending = pendingLayout();
    // Every call queues this view, but only the first call in a turn schedules the pass, and the
    // pass clears the flag.
    pending.views.push_back(shared());
    if (!pending.scheduled) {
        pending.scheduled = true;
        ns::RunLoop::main()->perform([] { layoutPendingViews(); }, ns::RunLoopCommonModes);
    }
}

void View::markSubtreeNeedsLayout()
{
    // Marks every ancestor, so a pass that starts at the root can follow the flags down to this
    // view.
    for (View* v = m_superview; v; v = v->m_superview)
        v->m_subtree_needs_layout = true;
}

void View::layoutIfNeeded()
{
    // Held alive so that layoutSubviews may remove this view without freeing it mid-call.
    auto keep = shared();
    if (m_needs_layout) {
        // The flag is cleared before layoutSubviews runs, so a layoutSubviews that requests layout
        // again is queued rather than lost.
        m_needs_layout = false;
        layoutSubviews();
    }
    if (!m_subtree_needs_layout)
        return;
    m_subtree_needs_layout = false;
    auto subviews = m_subviews;
    for (auto& subview : subviews)
        if (subview->m_needs_layout || subview->m_subtree_needs_layout)
            subview->layoutIfNeeded();
}

void layoutPendingViews()
{
    PendingLayout& pending = pendingLayout();
    pending.scheduled = false;
    // Layout may mark more views; a few rounds settle any sane tree.
    for (int round = 0; round < 8 && !pending.views.empty(); ++round) {
        auto views = std::move(pending.views);
        pending.views.clear();
        for (auto& weak : views) {
            auto view = weak.lock();
            // Skips views that have been freed, and detached views that no longer need layout.
            if (!view || (!view->needsLayout() && view->superview() == nullptr))
                continue;
            View* root = view.get();
            while (root->superview())
                root = root->superview();
            // Layout always starts from the root, so ancestors are laid out before the marked
            // view.
            root->layoutIfNeeded();
        }
    }
}

void View::layoutSubviews() { }

cg::Size View::sizeThatFits(cg::Size) const
{
    // By default the current size fits, so sizeToFit keeps the frame unless a subclass overrides
    // this.
    return bounds().size;
}

void View::sizeToFit()
{
    cg::Size size = sizeThatFits(bounds().size);
    cg::Rect f = frame();
    f.size = size;
    setFrame(f);
}

void View::setNeedsDisplay()
{
    m_layer->setNeedsDisplay();
}

void View::setNeedsDisplayInRect(const cg::Rect&)
{
    // The rect is ignored; the whole layer is redrawn.
    m_layer->setNeedsDisplay();
}

void View::drawRect(cg::Context&, const cg::Rect&) { }

std::shared_ptr<View> View::hitTest(cg::Point point, Event* event)
{
    // A hidden view, a view with interaction off, or a view with alpha below 0.01 takes no touch,
    // and neither does any of its subviews.
    if (isHidden() || !m_user_interaction_enabled || alpha() < 0.01)
        return nullptr;
    if (!pointInside(point, event))
        return nullptr;
    auto subviews = m_subviews;
    // Front to back: the last subview is tested first. The point is mapped into each subview's
    // space through the inverse of its layer transform.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        View& subview = **it;
        cg::AffineTransform toSubview = cg::AffineTransformInvert(subview.m_layer->modelState().transformToSuperlayer());
        if (auto hit = subview.hitTest(cg::PointApplyAffineTransform(point, toSubview), event))
            return hit;
        // A subview that is animating out where the point lies swallows the touch, so views behind
        // it do not receive it.
        if (subview.isLeavingAt(point))
            return detail::leavingViewTouchSink();
    }
    return shared();
}

bool View::isLeavingAt(cg::Point point) const
{
    // Only a visible, interactive view whose layer still has ending animations can be leaving.
    if (isHidden() || !m_user_interaction_enabled || !m_layer->hasEndingAnimations())
        return false;
    LayerState shown = m_layer->presentationState();
    if (shown.opacity < 0.01)
        return false;
    if (!cg::RectContainsPoint(shown.bounds, cg::PointApplyAffineTransform(point, cg::AffineTransformInvert(shown.transformToSuperlayer()))))
        return false;
    // Where the model still takes the touch, hit-testing goes on as usual.
    const LayerState& model = m_layer->modelState();
    // True when the presentation still shows the view under the point but its model state would
    // not take the touch, because it is nearly transparent or the point lies outside it.
    return model.opacity < 0.01
        || !pointInside(cg::PointApplyAffineTransform(point, cg::AffineTransformInvert(model.transformToSuperlayer())), nullptr);
}

bool View::pointInside(cg::Point point, Event*) const
{
    return cg::RectContainsPoint(bounds(), point);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer)
{
    // Adding a recognizer to the view it is already on does nothing. Otherwise the recognizer is
    // first taken off its old view.
    if (!recognizer || recognizer->view() == this)
        return;
    if (View* old = recognizer->view())
        old->removeGestureRecognizer(recognizer.get());
    recognizer->attachToView(this);
    m_gesture_recognizers.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer)
{
    auto it = std::find_if(m_gesture_recognizers.begin(), m_gesture_recognizers.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == m_gesture_recognizers.end())
        return;
    auto removed = *it;
    m_gesture_recognizers.erase(it);
    // The recognizer is failed and detached before any check on whether a gesture is in progress.
    removed->forceFail();
    removed->attachToView(nullptr);
    // Outside a gesture nothing else brings it back to rest: it starts afresh on its next view
    // instead of staying failed.
    const auto& active = WindowServer::shared().activeRecognizers();
    if (std::find(active.begin(), active.end(), removed) == active.end())
        removed->reset();
}

int View::addFrameObserver(FrameObserver observer)
{
    // A token is used up and returned even for an empty observer, which is never stored.
    int token = m_next_observer_token++;
    if (observer)
        m_frame_observers.emplace_back(token, std::move(observer));
    return token;
}

void View::removeFrameObserver(int token)
{
    std::erase_if(m_frame_observers, [&](auto& entry) { return entry.first == token; });
}

Responder* View::nextResponder() const
{
    // The view controller, when set, comes before the superview in the responder chain.
    if (m_view_controller)
        return m_view_controller;
    return m_superview;
}

} // namespace ui
