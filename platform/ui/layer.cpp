/*
 * Keeps a model LayerState, a sublayer tree with raw superlayer back pointers, and a list of
 * RunningAnimation records. Setters go through changeValue, which ignores unchanged values and
 * then either hands the change to an open view animation block or, for a viewless layer in a tree
 * with a transaction duration, adds an implicit BasicAnimation from the shown value. It then
 * writes the model and tells the view about geometry changes. presentationState lays each
 * animation's interpolated value over the model at a given time. Timers end finite animations with
 * on_stop(true), while cancelling posts on_stop(false) to a later loop pass.
 */
#include "platform/ui/layer.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/internal.h"
#include "platform/ui/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ui {

namespace {
// How many RunningAnimation records are alive on all layers together, kept by their Counted member
// and read by anyAnimations.
std::atomic<size_t> g_animations { 0 };
} // namespace

// One animation on a layer: the layer's copy, when it started, and the values it runs between.
struct RunningAnimation {
    // The key under which the record is stored; addAnimation never stores two records with the
    // same key.
    std::string key;
    std::shared_ptr<Animation> animation;
    // basic and transition point into `animation`, the layer's own copy, and live as long as it
    // does.
    const BasicAnimation* basic = nullptr;
    const TransitionAnimation* transition = nullptr;
    // Captured when the animation is added. Either stays empty for an unknown key path, and
    // presentationState then skips the animation.
    std::optional<AnimationValue> from;
    std::optional<AnimationValue> to;
    // A group's members with the values they run between.
    struct Member {
        const BasicAnimation* basic;
        std::optional<AnimationValue> from;
        std::optional<AnimationValue> to;
    };
    std::vector<Member> members;
    // Taken when a transition is added; transitionsAt hands it out with each frame.
    std::shared_ptr<cg::Image> snapshot;
    double start = 0;
    // Set once by cancel or by the end timer, each of which checks it first, so on_stop runs at
    // most once per record.
    bool stopped = false;
    std::shared_ptr<ns::Timer> timer;
    // Counts the animation among those alive on any layer while it lives.
    struct Counted {
        Counted() { g_animations.fetch_add(1, std::memory_order_relaxed); }
        ~Counted() { g_animations.fetch_sub(1, std::memory_order_relaxed); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } counted;

    // Elapsed time from `start`, in monotonic seconds.
    double fractionAt(double time) const { return animation->fractionAt(time - start); }

    // Stops early: the delegate hears `false` on the loop's next pass.
    void cancel()
    {
        if (stopped)
            return;
        stopped = true;
        if (timer)
            timer->invalidate();
        // Copies the callback, so it still runs after the record is freed.
        if (auto onStop = animation->on_stop)
            detail::later([onStop] { onStop(false); });
    }
};

namespace {

bool isKeyPathOrBelow(std::string_view path, std::string_view keyPath)
{
    // "position.x" is below "position", but "positionX" is not.
    return path == keyPath || (path.size() > keyPath.size() && path.starts_with(keyPath) && path[keyPath.size()] == '.');
}

double rotationOf(const cg::AffineTransform& t) { return std::atan2(t.b, t.a); }

// The transform with its rotation replaced, scale and translation kept.
cg::AffineTransform withRotation(const cg::AffineTransform& t, double angle)
{
    // Rotates back by the current angle, applies the new one, then puts the original translation
    // back.
    cg::AffineTransform unturned = cg::AffineTransformConcat(t, cg::AffineTransformMakeRotation(-rotationOf(t)));
    cg::AffineTransform turned = cg::AffineTransformConcat(unturned, cg::AffineTransformMakeRotation(angle));
    turned.tx = t.tx;
    turned.ty = t.ty;
    return turned;
}

template <class T>
const T* as(const AnimationValue& value) { return std::get_if<T>(&value); }

} // namespace

// Scale-to-fill and redraw return the bounds. The aspect modes scale uniformly and centre the
// result: 200×100 content in 100×100 bounds fits at scale 0.5 as 100×50 at y + 25, and fills at
// scale 1 as 200×100 at x − 50. A zero or NaN content size returns the bounds. All other modes
// keep the content size and only place it, centring by default.
cg::Rect rectForContentMode(ContentMode mode, cg::Size size, const cg::Rect& bounds)
{
    double w = size.width, h = size.height;
    double bw = bounds.size.width, bh = bounds.size.height;
    double x = bounds.origin.x, y = bounds.origin.y;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        if (!(w > 0) || !(h > 0))
            return bounds;
        double scale = mode == ContentMode::ScaleAspectFit ? std::min(bw / w, bh / h) : std::max(bw / w, bh / h);
        return cg::RectMake(x + (bw - w * scale) / 2, y + (bh - h * scale) / 2, w * scale, h * scale);
    }
    default:
        break;
    }
    double left = x, centreX = x + (bw - w) / 2, right = x + bw - w;
    double top = y, centreY = y + (bh - h) / 2, bottom = y + bh - h;
    switch (mode) {
    case ContentMode::Top: return cg::RectMake(centreX, top, w, h);
    case ContentMode::Bottom: return cg::RectMake(centreX, bottom, w, h);
    case ContentMode::Left: return cg::RectMake(left, centreY, w, h);
    case ContentMode::Right: return cg::RectMake(right, centreY, w, h);
    case ContentMode::TopLeft: return cg::RectMake(left, top, w, h);
    case ContentMode::TopRight: return cg::RectMake(right, top, w, h);
    case ContentMode::BottomLeft: return cg::RectMake(left, bottom, w, h);
    case ContentMode::BottomRight: return cg::RectMake(right, bottom, w, h);
    default: return cg::RectMake(centreX, centreY, w, h);
    }
}

// Moves the anchor point to the origin, applies `transform`, then moves to `position`. For
// example, bounds (0, 0, 100, 50) with anchor (0.5, 0.5) at position (200, 100) give the frame
// (150, 75, 100, 50).
cg::AffineTransform LayerState::transformToSuperlayer() const
{
    double ax = bounds.origin.x + anchorPoint.x * bounds.size.width;
    double ay = bounds.origin.y + anchorPoint.y * bounds.size.height;
    cg::AffineTransform t = cg::AffineTransformMakeTranslation(-ax, -ay);
    t = cg::AffineTransformConcat(t, transform);
    return cg::AffineTransformConcat(t, cg::AffineTransformMakeTranslation(position.x, position.y));
}

cg::Rect LayerState::frame() const
{
    return cg::RectApplyAffineTransform(bounds, transformToSuperlayer());
}

std::optional<AnimationValue> LayerState::valueForKeyPath(std::string_view k) const
{
    if (k == "bounds") return bounds;
    if (k == "bounds.origin") return bounds.origin;
    if (k == "bounds.size") return bounds.size;
    if (k == "position") return position;
    if (k == "position.x") return position.x;
    if (k == "position.y") return position.y;
    if (k == "anchorPoint") return anchorPoint;
    if (k == "transform") return transform;
    if (k == "transform.rotation" || k == "transform.rotation.z") return rotationOf(transform);
    // The scale is the length of the transformed x axis.
    if (k == "transform.scale") return std::hypot(transform.a, transform.b);
    if (k == "opacity") return opacity;
    if (k == "backgroundColor") return backgroundColor;
    if (k == "cornerRadius") return cornerRadius;
    if (k == "borderWidth") return borderWidth;
    if (k == "borderColor") return borderColor;
    if (k == "shadowColor") return shadowColor;
    if (k == "shadowOpacity") return shadowOpacity;
    if (k == "shadowOffset") return shadowOffset;
    if (k == "shadowRadius") return shadowRadius;
    // Unknown paths give nullopt, which changeValue treats as no property at all.
    return std::nullopt;
}

bool LayerState::setValueForKeyPath(std::string_view k, const AnimationValue& v)
{
    // Accepts a value only when the variant holds exactly the field's type, so a double is refused
    // for "bounds".
    auto setTo = [&](auto& field) {
        using T = std::decay_t<decltype(field)>;
        if (auto value = as<T>(v)) {
            field = *value;
            return true;
        }
        return false;
    };
    if (k == "bounds") return setTo(bounds);
    if (k == "bounds.origin") return setTo(bounds.origin);
    if (k == "bounds.size") return setTo(bounds.size);
    if (k == "position") return setTo(position);
    if (k == "position.x") return setTo(position.x);
    if (k == "position.y") return setTo(position.y);
    if (k == "anchorPoint") return setTo(anchorPoint);
    if (k == "transform") return setTo(transform);
    if (k == "transform.rotation" || k == "transform.rotation.z") {
        auto angle = as<double>(v);
        if (angle)
            transform = withRotation(transform, *angle);
        return angle != nullptr;
    }
    if (k == "transform.scale") {
        auto scale = as<double>(v);
        if (!scale)
            return false;
        double angle = rotationOf(transform);
        // Rebuilds a uniform scale with the current rotation, so any unequal scale or skew is
        // dropped; the translation is kept.
        cg::AffineTransform scaled = cg::AffineTransformConcat(cg::AffineTransformMakeScale(*scale, *scale), cg::AffineTransformMakeRotation(angle));
        scaled.tx = transform.tx;
        scaled.ty = transform.ty;
        transform = scaled;
        return true;
    }
    if (k == "opacity") return setTo(opacity);
    if (k == "backgroundColor") return setTo(backgroundColor);
    if (k == "cornerRadius") return setTo(cornerRadius);
    if (k == "borderWidth") return setTo(borderWidth);
    if (k == "borderColor") return setTo(borderColor);
    if (k == "shadowColor") return setTo(shadowColor);
    if (k == "shadowOpacity") return setTo(shadowOpacity);
    if (k == "shadowOffset") return setTo(shadowOffset);
    if (k == "shadowRadius") return setTo(shadowRadius);
    return false;
}

std::shared_ptr<Layer> Layer::layer()
{
    return std::shared_ptr<Layer>(new Layer());
}

Layer::~Layer()
{
    // Cancelling posts on_stop(false) for each animation. The sublayers' back pointers are cleared
    // so they never refer to this destroyed layer.
    for (auto& running : m_animations)
        running->cancel();
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
}

void Layer::setBounds(const cg::Rect& bounds) { changeValue("bounds", bounds); }
void Layer::setPosition(cg::Point position) { changeValue("position", position); }
void Layer::setAnchorPoint(cg::Point anchorPoint) { changeValue("anchorPoint", anchorPoint); }
void Layer::setAffineTransform(const cg::AffineTransform& transform) { changeValue("transform", transform); }
// NaN opacity becomes 1, while NaN shadow opacity becomes 0. Radii and widths below 0 become 0.
void Layer::setOpacity(double opacity) { changeValue("opacity", std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0); }
void Layer::setBackgroundColor(const cg::Color& color) { changeValue("backgroundColor", color); }
void Layer::setCornerRadius(double radius) { changeValue("cornerRadius", std::isfinite(radius) ? std::max(radius, 0.0) : 0.0); }
void Layer::setBorderWidth(double width) { changeValue("borderWidth", std::isfinite(width) ? std::max(width, 0.0) : 0.0); }
void Layer::setBorderColor(const cg::Color& color) { changeValue("borderColor", color); }
void Layer::setShadowColor(const cg::Color& color) { changeValue("shadowColor", color); }
void Layer::setShadowOpacity(double opacity) { changeValue("shadowOpacity", std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0); }
void Layer::setShadowOffset(cg::Size offset) { changeValue("shadowOffset", offset); }
void Layer::setShadowRadius(double radius) { changeValue("shadowRadius", std::isfinite(radius) ? std::max(radius, 0.0) : 0.0); }

void Layer::setFrame(const cg::Rect& frame)
{
    // Standardizing turns negative sizes positive. A frame with any non-finite part is logged and
    // ignored.
    cg::Rect f = cg::RectStandardize(frame);
    if (!std::isfinite(f.origin.x) || !std::isfinite(f.origin.y) || !std::isfinite(f.size.width) || !std::isfinite(f.size.height)) {
        ns::log("Layer setFrame: ignoring a frame that is not finite");
        return;
    }
    cg::Rect bounds = m_model.bounds;
    bounds.size = f.size;
    // The bounds origin is kept and the position is placed at the anchor point: frame (10, 20,
    // 100, 40) with anchor (0.5, 0.5) gives position (60, 40). Position and bounds change
    // separately, each with its own animation handling.
    cg::Point position { f.origin.x + m_model.anchorPoint.x * f.size.width, f.origin.y + m_model.anchorPoint.y * f.size.height };
    changeValue("position", position);
    changeValue("bounds", bounds);
}

bool Layer::setValueForKeyPath(std::string_view keyPath, const AnimationValue& value)
{
    // Tries the value on a copy first, so a wrong type or unknown path leaves the layer untouched
    // and returns false.
    LayerState probe = m_model;
    if (!probe.setValueForKeyPath(keyPath, value))
        return false;
    // Derived paths (position.x, transform.rotation...) set the whole property they belong to.
    auto whole = [&](std::string_view k) -> std::string_view {
        for (std::string_view root : { "bounds", "position", "transform" })
            if (isKeyPathOrBelow(k, root))
                return root;
        return k;
    };
    // For example, "position.x" set to 5.0 goes to changeValue as the whole "position" with x = 5
    // and y unchanged.
    std::string_view root = whole(keyPath);
    changeValue(root, *probe.valueForKeyPath(root));
    return true;
}

void Layer::changeValue(std::string_view keyPath, const AnimationValue& value)
{
    // An unknown path or an equal value does nothing at all, and running animations are left
    // alone.
    std::optional<AnimationValue> old = m_model.valueForKeyPath(keyPath);
    if (!old || *old == value)
        return;
    LayerState before = m_model;
    bool recorded = false;
    std::optional<AnimationValue> shown;
    // A layer with a view animates only inside an open view animation block, which receives the
    // old model value and the shown value. Otherwise only a viewless layer with a superlayer and a
    // transaction duration gets an implicit animation.
    if (!Transaction::disableActions()) {
        if (m_view) {
            if (detail::viewAnimationBlockOpen()) {
                detail::recordViewAnimationChange(*this, keyPath, *old, *presentationState().valueForKeyPath(keyPath));
                recorded = true;
            }
        } else if (m_superlayer && Transaction::animationDuration() > 0) {
            // Read before the path's animations are removed, so the implicit animation starts from
            // what is on screen.
            shown = presentationState().valueForKeyPath(keyPath);
        }
    }
    // A change recorded for a view animation leaves the running animations in place.
    if (!recorded)
        removeAnimationsForKeyPath(keyPath);
    m_model.setValueForKeyPath(keyPath, value);
    if (shown) {
        auto implicit = BasicAnimation::animationWithKeyPath(std::string(keyPath));
        implicit->setFromValue(*shown);
        implicit->setToValue(value);
        implicit->setDuration(Transaction::animationDuration());
        implicit->setTimingFunction(Transaction::animationTimingFunction());
        addAnimation(implicit, std::string(keyPath));
    }
    // The view gets the state from before the change.
    if (keyPath == "bounds" || keyPath == "position" || keyPath == "anchorPoint" || keyPath == "transform")
        geometryChanged(before);
}

void Layer::geometryChanged(const LayerState& before)
{
    if (m_view)
        m_view->layerGeometryChanged(before);
}

void Layer::setContents(std::shared_ptr<const cg::Image> image)
{
    m_contents = std::move(image);
}

void Layer::setContents(std::shared_ptr<cg::Bitmap> bitmap)
{
    // Wrapped at the current contents scale; a later setContentsScale does not rewrap it.
    m_contents = bitmap ? cg::Image::imageWithCGImage(std::move(bitmap), m_contents_scale) : nullptr;
}

void Layer::setContentsScale(double scale)
{
    // Non-finite, zero or negative scales become 1.
    m_contents_scale = std::isfinite(scale) && scale > 0 ? scale : 1;
}

void Layer::setMask(std::shared_ptr<Layer> mask)
{
    // A layer may not mask itself or any of its ancestors; such a mask is logged and refused.
    if (mask.get() == this || (mask && mask->isAncestorOf(this))) {
        ns::log("Layer setMask: a layer cannot mask itself or its ancestor");
        return;
    }
    m_mask = std::move(mask);
}

bool Layer::isAncestorOf(const Layer* layer) const
{
    // Walks the back pointers from `layer` up to the root.
    for (const Layer* l = layer; l; l = l->m_superlayer)
        if (l == this)
            return true;
    return false;
}

// Does nothing when `layer` is not a sublayer. The back pointer is cleared before the erase, which
// may destroy the layer.
void Layer::detachSublayer(Layer* layer)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == layer; });
    if (it != m_sublayers.end()) {
        (*it)->m_superlayer = nullptr;
        m_sublayers.erase(it);
    }
}

void Layer::insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index)
{
    // A null layer is ignored, and a layer that is this one or one of its ancestors is logged and
    // refused.
    if (!layer)
        return;
    if (layer->isAncestorOf(this)) {
        ns::log("Layer insertSublayer: a layer cannot be its own sublayer");
        return;
    }
    if (layer->m_superlayer == this) {
        // Moving within the same layer: the index counts without it.
        detachSublayer(layer.get());
    } else if (layer->m_superlayer) {
        layer->m_superlayer->detachSublayer(layer.get());
    }
    // The index is clamped, so addSublayer's size + 1 appends at the top.
    index = std::min(index, m_sublayers.size());
    layer->m_superlayer = this;
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::addSublayer(std::shared_ptr<Layer> layer)
{
    insertSublayerAtIndex(std::move(layer), m_sublayers.size() + 1);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    // The layer is first taken out of this layer so that the sibling's index counts without it. A
    // sibling that is not found puts the layer at the bottom.
    if (!layer || layer.get() == sibling)
        return;
    Layer* moving = layer.get();
    if (moving->m_superlayer == this)
        detachSublayer(moving);
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayerAtIndex(std::move(layer), it == m_sublayers.end() ? 0 : static_cast<size_t>(it - m_sublayers.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    if (!layer || layer.get() == sibling)
        return;
    Layer* moving = layer.get();
    if (moving->m_superlayer == this)
        detachSublayer(moving);
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    // A sibling that is not found puts the layer at the top.
    insertSublayerAtIndex(std::move(layer), it == m_sublayers.end() ? m_sublayers.size() : static_cast<size_t>(it - m_sublayers.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, std::shared_ptr<Layer> replacement)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == old; });
    // `old` must be a sublayer, and the replacement must be non-null and different from it; the
    // replacement takes old's index.
    if (it == m_sublayers.end() || !replacement || replacement.get() == old)
        return;
    size_t index = static_cast<size_t>(it - m_sublayers.begin());
    detachSublayer(const_cast<Layer*>(old));
    insertSublayerAtIndex(std::move(replacement), index);
}

void Layer::removeFromSuperlayer()
{
    if (!m_superlayer)
        return;
    // Holds a strong reference so this layer outlives its own removal from the parent's list.
    auto keep = std::static_pointer_cast<Layer>(weak_from_this().lock());
    m_superlayer->detachSublayer(this);
}

void Layer::drawInContext(cg::Context& context)
{
    // Draws through the view's drawRect with the model bounds; a layer without a view draws
    // nothing here.
    if (m_view)
        m_view->drawRect(context, m_model.bounds);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, std::string key)
{
    if (!animation)
        return;
    // Unnamed animations get a generated key, "animation-1", "animation-2" and so on. An existing
    // animation with the same key is cancelled.
    static unsigned long unnamed = 0;
    if (key.empty())
        key = "animation-" + std::to_string(++unnamed);
    removeAnimationForKey(key);

    auto running = std::make_shared<RunningAnimation>();
    running->key = std::move(key);
    // Stores a copy, so later changes to the caller's animation do not affect this run.
    running->animation = animation->copy();
    double now = ns::monotonicTime();
    // A beginTime above 0 is taken as an absolute monotonic time; otherwise the animation starts
    // now.
    running->start = animation->beginTime() > 0 ? animation->beginTime() : now;
    if (auto basic = dynamic_cast<const BasicAnimation*>(running->animation.get())) {
        running->basic = basic;
        LayerState shown = presentationState(now);
        // A missing fromValue is taken from what is shown now and a missing toValue from the
        // model. Groups fill each member the same way.
        running->from = basic->fromValue() ? basic->fromValue() : shown.valueForKeyPath(basic->keyPath());
        running->to = basic->toValue() ? basic->toValue() : m_model.valueForKeyPath(basic->keyPath());
    } else if (auto transition = dynamic_cast<const TransitionAnimation*>(running->animation.get())) {
        running->transition = transition;
        running->snapshot = detail::snapshotLayer(*this);
    } else if (auto group = dynamic_cast<const AnimationGroup*>(running->animation.get())) {
        LayerState shown = presentationState(now);
        for (const auto& member : group->animations())
            running->members.push_back({ member.get(),
                member->fromValue() ? member->fromValue() : shown.valueForKeyPath(member->keyPath()),
                member->toValue() ? member->toValue() : m_model.valueForKeyPath(member->keyPath()) });
    }

    double end = running->start + running->animation->activeDuration();
    // An infinite active duration gets no timer and runs until removed. Otherwise the timer fires
    // after the remaining time, or at once if the end has already passed.
    if (std::isfinite(end)) {
        std::weak_ptr<RunningAnimation> weakRunning = running;
        std::weak_ptr<Layer> weakLayer = std::static_pointer_cast<Layer>(weak_from_this().lock());
        running->timer = detail::scheduleTimer(std::max(0.0, end - now), [weakRunning, weakLayer] {
            auto running = weakRunning.lock();
            if (!running || running->stopped)
                return;
            running->stopped = true;
            // Keeps the animation alive after animationEnded may have freed the record. Without
            // isRemovedOnCompletion the record stays and keeps shaping presentationState.
            // on_stop(true) is called directly, not on a later pass.
            auto keepAnimation = running->animation;
            if (auto layer = weakLayer.lock(); layer && keepAnimation->isRemovedOnCompletion())
                layer->animationEnded(running.get());
            if (keepAnimation->on_stop)
                keepAnimation->on_stop(true);
        });
    }
    m_animations.push_back(std::move(running));
}

void Layer::animationEnded(const RunningAnimation* running)
{
    // Finds the record by identity.
    std::erase_if(m_animations, [&](auto& r) { return r.get() == running; });
}

void Layer::removeAnimationForKey(std::string_view key)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto& r) { return r->key == key; });
    if (it == m_animations.end())
        return;
    auto running = *it;
    // The record is erased from the list before its cancel runs.
    m_animations.erase(it);
    running->cancel();
}

void Layer::removeAllAnimations()
{
    // Moves the list out first and clears it, so it is in a known empty state while each record is
    // cancelled.
    auto all = std::move(m_animations);
    m_animations.clear();
    for (auto& running : all)
        running->cancel();
}

void Layer::removeAnimationsForKeyPath(std::string_view keyPath)
{
    std::vector<std::shared_ptr<RunningAnimation>> removed;
    std::erase_if(m_animations, [&](auto& r) {
        // Only basic animations on the path or below it are removed, so removing "position" also
        // ends "position.x" but not the reverse. Groups and transitions stay.
        if (r->basic && isKeyPathOrBelow(r->basic->keyPath(), keyPath)) {
            removed.push_back(r);
            return true;
        }
        return false;
    });
    for (auto& running : removed)
        running->cancel();
}

std::shared_ptr<const Animation> Layer::animationForKey(std::string_view key) const
{
    for (auto& running : m_animations)
        if (running->key == key)
            return running->animation;
    return nullptr;
}

bool Layer::anyAnimations()
{
    // Counts the animations of all layers, not just this one.
    return g_animations.load(std::memory_order_relaxed) > 0;
}

bool Layer::hasEndingAnimations() const
{
    // True when an animation that has not stopped has a finite duration, and so will still end by
    // its timer.
    return std::any_of(m_animations.begin(), m_animations.end(),
        [](auto& running) { return !running->stopped && std::isfinite(running->animation->activeDuration()); });
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& running : m_animations)
        keys.push_back(running->key);
    return keys;
}

LayerState Layer::presentationState() const
{
    return presentationState(ns::monotonicTime());
}

LayerState Layer::presentationState(double time) const
{
    // Animations apply in list order, so a later one on the same path overrides an earlier one.
    LayerState state = m_model;
    for (auto& running : m_animations) {
        if (!running->members.empty()) {
            // A group applies only within its own active duration. Each member's time is measured
            // from its beginTime inside the group, and its fill mode can hold its values before or
            // after that span.
            double local = time - running->start;
            if (local < 0 || local > running->animation->activeDuration())
                continue;
            for (const auto& member : running->members) {
                if (!member.from || !member.to)
                    continue;
                double t = local - member.basic->beginTime();
                FillMode fill = member.basic->fillMode();
                if (t < 0 && fill != FillMode::Backwards && fill != FillMode::Both)
                    continue;
                if (t > member.basic->activeDuration() && fill != FillMode::Forwards && fill != FillMode::Both)
                    continue;
                state.setValueForKeyPath(member.basic->keyPath(), interpolate(*member.from, *member.to, member.basic->fractionAt(t)));
            }
            continue;
        }
        if (!running->basic || !running->from || !running->to)
            continue;
        // A single basic animation is applied at any time, including after it has stopped but
        // stayed on the layer; the fraction comes from the animation's own fractionAt.
        double fraction = running->fractionAt(time);
        state.setValueForKeyPath(running->basic->keyPath(), interpolate(*running->from, *running->to, fraction));
    }
    return state;
}

std::vector<Layer::TransitionFrame> Layer::transitionsAt(double time) const
{
    std::vector<TransitionFrame> frames;
    for (auto& running : m_animations) {
        if (!running->transition)
            continue;
        auto transition = std::static_pointer_cast<const TransitionAnimation>(running->animation);
        // One frame per transition, with its snapshot and its fraction at `time`.
        frames.push_back({ transition, running->snapshot, running->fractionAt(time) });
    }
    return frames;
}

std::shared_ptr<ShapeLayer> ShapeLayer::layer()
{
    return std::make_shared<ShapeLayer>(Token {});
}

void ShapeLayer::drawInContext(cg::Context& context)
{
    // A missing or empty path draws nothing.
    if (!m_path || m_path->isEmpty())
        return;
    // The fill draws when its colour is visible or is a pattern. The stroke also needs a positive
    // line width and adds the path anew before stroking.
    if (m_fill_color.alpha > 0 || m_fill_color.patternImage()) {
        context.setFillColor(m_fill_color);
        context.addPath(*m_path);
        m_even_odd ? context.eoFillPath() : context.fillPath();
    }
    if ((m_stroke_color.alpha > 0 || m_stroke_color.patternImage()) && m_line_width > 0) {
        context.setStrokeColor(m_stroke_color);
        context.setLineWidth(m_line_width);
        context.setMiterLimit(m_miter_limit);
        context.addPath(*m_path);
        context.strokePath();
    }
}

} // namespace ui
