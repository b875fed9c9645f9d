/*
 * Draws layer trees into graphics contexts as they look at one clock time, using each layer's
 * presentation state. A Renderer walks the tree in a fixed order. drawLayer skips hidden or
 * invisible layers and applies the superlayer transform, drawContent plays transitions,
 * drawWithEffects applies a mask and drawShadowed a shadow. drawBody then paints background,
 * contents, delegate drawing, sublayers (back through drawLayer) and border. Masks, shadows and
 * fades are drawn into Offscreen image contexts sized in the target's base space, then laid back
 * with the CTM reset to identity. The public functions open an image context (or push the
 * caller's), run one Renderer and, for the PNG forms, pass the picture to writePng.
 */
#include "platform/ui/render.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/internal.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using cg::AffineTransform;
using cg::Context;
using cg::Rect;

bool visible(const cg::Color& color)
{
    // A colour with zero alpha still counts as drawable when it carries a pattern image.
    return color.alpha > 0 || color.patternImage();
}

cg::Path outline(const Rect& bounds, double radius)
{
    cg::Path path;
    // A radius of zero or below gives a plain rectangle; the same outline serves the background
    // fill, the bounds clip and the border stroke.
    if (radius > 0)
        path.addRoundedRect(bounds, radius);
    else
        path.addRect(bounds);
    return path;
}

void setCTM(Context& context, const AffineTransform& transform)
{
    // Replaces the CTM rather than adding to it: concatenating the inverse of the current CTM
    // returns to base space, then `transform` applies, so identity means base-space points.
    context.concatCTM(cg::AffineTransformInvert(context.getCTM()));
    context.concatCTM(transform);
}

// The area of the context in its base space (points of an image context).
Rect baseArea(const Context& context)
{
    // A scale of zero or below counts as 1. For example, a 640 x 960 pixel context at scale 2
    // gives {0, 0, 320, 480}.
    double scale = context.scale() > 0 ? context.scale() : 1;
    return cg::RectMake(0, 0, context.width() / scale, context.height() / scale);
}

Rect pathBounds(const cg::Path& path)
{
    // Starting from RectNull means a path with no points stays null, which drawPathShadow tests
    // for.
    Rect box = cg::RectNull;
    auto add = [&](cg::Point p) { box = cg::RectUnion(box, cg::RectMake(p.x, p.y, 0, 0)); };
    for (auto& element : path.elements()) {
        using Kind = cg::Path::Element::Kind;
        // count is how many stored points of the element go into the box; for curves these include
        // control points, so the box covers the curve's control polygon rather than its tight
        // extent. An arc contributes the whole square around its centre, whatever its angles.
        int count = 0;
        switch (element.kind) {
        case Kind::Close: break;
        case Kind::Arc:
            add({ element.points[0].x - element.radius, element.points[0].y - element.radius });
            add({ element.points[0].x + element.radius, element.points[0].y + element.radius });
            break;
        case Kind::MoveTo:
        case Kind::LineTo: count = 1; break;
        case Kind::QuadCurveTo:
        case Kind::ArcToPoint: count = 2; break;
        case Kind::CurveTo: count = 3; break;
        }
        for (int i = 0; i < count; ++i)
            add(element.points[i]);
    }
    return box;
}

// An offscreen image context over `box` (base space of `target`), whose user space starts as
// `ctm` does in the target. Ends with the picture, or nil when the box is empty.
class Offscreen {
public:
    // The box is rounded out to whole units. An empty box, or one wider or taller than
    // Bitmap::maximumDimension in pixels, leaves m_context null, and every caller checks context()
    // before drawing.
    Offscreen(const Context& target, Rect box, const AffineTransform& ctm)
        : m_box(cg::RectIntegral(box))
    {
        double scale = target.scale() > 0 ? target.scale() : 1;
        if (cg::RectIsEmpty(m_box) || m_box.size.width * scale > cg::Bitmap::maximumDimension
            || m_box.size.height * scale > cg::Bitmap::maximumDimension)
            return;
        cg::GraphicsBeginImageContextWithOptions(m_box.size, false, scale);
        m_context = cg::GraphicsGetCurrentContext();
        // Moving by the box origin puts the box's corner at the picture's origin; for a box at
        // (10, 20), base point (10, 20) lands on pixel 0, 0. The concatenated ctm then places
        // user-space drawing where it would fall in the target.
        m_context->translateCTM(-m_box.origin.x, -m_box.origin.y);
        m_context->concatCTM(ctm);
    }
    ~Offscreen()
    {
        // Ends the image context only when finish() has not, so an early return still pops the
        // context it began.
        if (m_context)
            cg::GraphicsEndImageContext();
    }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    Context* context() { return m_context; }
    const Rect& box() const { return m_box; }
    // The picture is taken from the current image context, so no other image context may begin
    // between construction and finish. A second call returns nil.
    std::shared_ptr<cg::Image> finish()
    {
        if (!m_context)
            return nullptr;
        auto image = cg::GraphicsGetImageFromCurrentImageContext();
        cg::GraphicsEndImageContext();
        m_context = nullptr;
        return image;
    }

private:
    Rect m_box;
    Context* m_context = nullptr;
};

class Renderer {
public:
    // Every presentation state and transition is sampled at m_time, so one picture shows a single
    // instant.
    explicit Renderer(double time) : m_time(time) { }

    // The layer in its superlayer's space.
    void drawLayer(Context& context, const Layer& layer, double parentOpacity)
    {
        if (layer.isHidden())
            return;
        LayerState state = layer.presentationState(m_time);
        // Opacity multiplies down the tree: a parent at 0.5 and a layer at 0.5 give 0.25 for this
        // layer and its sublayers.
        double opacity = parentOpacity * state.opacity;
        // The negated test also rejects NaN; a skipped layer takes its sublayers with it.
        if (!(opacity > 0))
            return;
        context.saveGState();
        context.concatCTM(state.transformToSuperlayer());
        drawContent(context, layer, state, opacity);
        context.restoreGState();
    }

    // The layer in its own bounds space, transitions included.
    void drawContent(Context& context, const Layer& layer, const LayerState& state, double opacity)
    {
        // Only the last transition active at m_time is drawn.
        auto transitions = layer.transitionsAt(m_time);
        if (transitions.empty()) {
            drawWithEffects(context, layer, state, opacity);
            return;
        }
        const auto& frame = transitions.back();
        double p = frame.fraction;
        const Rect& bounds = state.bounds;
        auto drawOld = [&](double alpha, cg::Point offset) {
            if (!frame.from)
                return;
            // Image::drawInRect draws into the current graphics context, which must be `context`
            // here.
            frame.from->drawInRect(cg::RectOffset(bounds, offset.x, offset.y), cg::BlendMode::Normal, alpha);
        };
        auto drawNew = [&](double alpha, cg::Point offset) {
            context.saveGState();
            context.translateCTM(offset.x, offset.y);
            drawWithEffects(context, layer, state, alpha);
            context.restoreGState();
        };
        using Type = TransitionAnimation::Type;
        using Subtype = TransitionAnimation::Subtype;
        Type type = frame.transition->type();
        if (type == Type::Fade) {
            // A dissolve adds the two pictures weighted, then lays the sum down as one.
            AffineTransform ctm = context.getCTM();
            // The box is the bounds in base space clipped to the context's area, so the offscreen
            // pictures cover only what can show.
            Rect box = cg::RectIntersection(cg::RectApplyAffineTransform(bounds, ctm), baseArea(context));
            Offscreen incoming(context, box, ctm);
            if (!incoming.context())
                return;
            // The incoming content is drawn at full opacity; the layer's opacity applies once,
            // when the sum is laid down.
            drawWithEffects(*incoming.context(), layer, state, 1);
            // `incoming` finishes before `sum` begins, so the old picture and `next` draw into
            // `sum`, the current context.
            auto next = incoming.finish();
            Offscreen sum(context, box, ctm);
            if (!sum.context() || !next)
                return;
            // Old at 1 - p plus new at p through PlusLighter: at p = 0.25 the sum is 0.75 old plus
            // 0.25 new, so where both pictures are opaque the result stays opaque.
            if (frame.from)
                frame.from->drawInRect(bounds, cg::BlendMode::Normal, 1 - p);
            // incoming.box() is in base space, so the CTM is undone before `next` is drawn over
            // it.
            sum.context()->concatCTM(cg::AffineTransformInvert(ctm)); // back to the target's base space
            next->drawInRect(incoming.box(), cg::BlendMode::PlusLighter, p);
            auto both = sum.finish();
            if (!both)
                return;
            context.saveGState();
            // The sum is laid in base space over the same box it was drawn from.
            setCTM(context, cg::AffineTransformIdentity);
            both->drawInRect(sum.box(), cg::BlendMode::Normal, opacity);
            context.restoreGState();
            return;
        }
        // Motion runs from the side the subtype names towards the opposite one.
        cg::Point away;
        switch (frame.transition->subtype()) {
        // away is where the content heads: FromRight gives (-width, 0), leftwards.
        case Subtype::FromRight: away = { -bounds.size.width, 0 }; break;
        case Subtype::FromLeft: away = { bounds.size.width, 0 }; break;
        case Subtype::FromTop: away = { 0, bounds.size.height }; break;
        case Subtype::FromBottom: away = { 0, -bounds.size.height }; break;
        }
        // Incoming starts at -away and reaches zero at p = 1; outgoing runs from zero to away.
        // Width 100, FromRight, p = 0.25 gives incoming (75, 0) and outgoing (-25, 0).
        cg::Point incoming { -away.x * (1 - p), -away.y * (1 - p) };
        cg::Point outgoing { away.x * p, away.y * p };
        context.saveGState();
        // Sliding pictures show only inside the layer's bounds.
        context.clipToRect(bounds);
        switch (type) {
        // Push moves both pictures, MoveIn slides the new one over the still old one, and Reveal
        // draws the old one last so it slides off the still new one.
        case Type::Push:
            drawOld(opacity, outgoing);
            drawNew(opacity, incoming);
            break;
        case Type::MoveIn:
            drawOld(opacity, {});
            drawNew(opacity, incoming);
            break;
        case Type::Reveal:
            drawNew(opacity, {});
            drawOld(opacity, outgoing);
            break;
        case Type::Fade:
            break;
        }
        context.restoreGState();
    }

    // Mask and shadow around the body.
    void drawWithEffects(Context& context, const Layer& layer, const LayerState& state, double opacity)
    {
        if (const auto& mask = layer.mask(); mask && !mask->isHidden()) {
            AffineTransform ctm = context.getCTM();
            // The mask is drawn offscreen through drawLayer at opacity 1, so its own position and
            // transform apply in this layer's bounds space; the picture's alpha becomes the clip.
            Rect box = cg::RectIntersection(subtreeBox(layer, state, ctm), baseArea(context));
            Offscreen offscreen(context, box, ctm);
            // When no offscreen can be made, as for an empty or oversized box, the masked layer
            // draws nothing.
            if (!offscreen.context())
                return;
            drawLayer(*offscreen.context(), *mask, 1);
            auto picture = offscreen.finish();
            if (!picture)
                return;
            const Rect& b = offscreen.box();
            context.saveGState();
            setCTM(context, cg::AffineTransformIdentity);
            // Masks lie upright in a y-up space: flip the base space over the box.
            context.translateCTM(0, 2 * b.origin.y + b.size.height);
            context.scaleCTM(1, -1);
            context.clipToMask(b, *picture->CGImage());
            // The clip stays in the graphics state while the layer's own CTM comes back for
            // drawing.
            setCTM(context, ctm);
            drawShadowed(context, layer, state, opacity);
            context.restoreGState();
            return;
        }
        drawShadowed(context, layer, state, opacity);
    }

    void drawShadowed(Context& context, const Layer& layer, const LayerState& state, double opacity)
    {
        // The shadow's alpha is colour alpha × shadowOpacity × opacity; zero or NaN draws the body
        // without a shadow.
        cg::Color shadowColor = state.shadowColor.colorWithAlphaComponent(state.shadowColor.alpha * state.shadowOpacity * opacity);
        if (!(state.shadowOpacity > 0) || !(shadowColor.alpha > 0)) {
            drawBody(context, layer, state, opacity);
            return;
        }
        double blur = 2 * state.shadowRadius;
        // The margin covers the blur's spread and the offset. For example, radius 3 and offset (0,
        // -3) give blur 6 and margin 9 + 0 + 3 + 2 = 14.
        double margin = blur * 1.5 + std::abs(state.shadowOffset.width) + std::abs(state.shadowOffset.height) + 2;
        AffineTransform ctm = context.getCTM();
        if (layer.shadowPath()) {
            drawPathShadow(context, *layer.shadowPath(), state, shadowColor, blur, margin);
            drawBody(context, layer, state, opacity);
            return;
        }
        // Everything the layer draws casts the shadow: draw it offscreen, then the picture with it.
        Rect visibleArea = cg::RectInset(baseArea(context), -margin, -margin);
        Rect box = cg::RectIntersection(subtreeBox(layer, state, ctm), visibleArea);
        Offscreen offscreen(context, box, ctm);
        if (!offscreen.context())
            return;
        // The body goes offscreen at opacity 1.
        drawBody(*offscreen.context(), layer, state, 1);
        auto picture = offscreen.finish();
        if (!picture)
            return;
        context.saveGState();
        setCTM(context, cg::AffineTransformIdentity);
        // The shadow colour leaves out opacity because drawing the picture at `opacity` fades the
        // picture and its shadow together.
        context.setShadowWithColor(state.shadowOffset, blur, shadowColor.colorWithAlphaComponent(state.shadowColor.alpha * state.shadowOpacity));
        picture->drawInRect(offscreen.box(), cg::BlendMode::Normal, opacity);
        context.restoreGState();
    }

    // The shadow alone of a path: the shape is drawn beside the box with its shadow thrown
    // back onto the box, and only the box is kept.
    void drawPathShadow(Context& context, const cg::Path& path, const LayerState& state, const cg::Color& color, double blur,
        double margin)
    {
        AffineTransform ctm = context.getCTM();
        // A null box means the path has no points, so there is no shadow.
        Rect shape = cg::RectApplyAffineTransform(pathBounds(path), ctm);
        if (cg::RectIsNull(shape))
            return;
        Rect box = cg::RectIntegral(cg::RectInset(shape, -margin, -margin));
        box = cg::RectIntersection(box, cg::RectInset(baseArea(context), -margin, -margin));
        if (cg::RectIsEmpty(box))
            return;
        // The shape is drawn moved right by the box width plus two margins, and the shadow offset
        // is reduced by the same shift so the shadow falls back onto the left part. For example,
        // width 100 and margin 14 give shift 128 and an offscreen 228 wide.
        double shift = box.size.width + 2 * margin;
        double scale = context.scale() > 0 ? context.scale() : 1;
        Rect wide = box;
        wide.size.width += shift;
        Offscreen offscreen(context, wide, cg::AffineTransformConcat(ctm, cg::AffineTransformMakeTranslation(shift, 0)));
        Context* off = offscreen.context();
        if (!off)
            return;
        off->setShadowWithColor({ state.shadowOffset.width - shift, state.shadowOffset.height }, blur, color);
        // Only the shadow is wanted, so the fill colour just needs to be opaque.
        off->setFillColor(cg::Color::blackColor());
        off->addPath(path);
        off->fillPath();
        auto picture = offscreen.finish();
        if (!picture)
            return;
        // Cropping works in pixels, so the box's point size is multiplied by the scale.
        auto left = picture->CGImage()->imageInRect(cg::RectMake(0, 0, box.size.width * scale, box.size.height * scale));
        if (!left)
            return;
        context.saveGState();
        setCTM(context, cg::AffineTransformIdentity);
        cg::Image::imageWithCGImage(left, scale)->drawInRect(box);
        context.restoreGState();
    }

    // Background, contents, drawing, sublayers and border, in bounds space.
    void drawBody(Context& context, const Layer& layer, const LayerState& state, double opacity)
    {
        const Rect& bounds = state.bounds;
        context.saveGState();
        context.setAlpha(opacity);
        if (visible(state.backgroundColor)) {
            context.setFillColor(state.backgroundColor);
            // The background is filled before the clip, so it follows the rounded outline on its
            // own.
            context.addPath(outline(bounds, state.cornerRadius));
            context.fillPath();
        }
        // With masksToBounds, contents, delegate drawing, sublayers and border all lie inside the
        // rounded outline.
        if (layer.masksToBounds()) {
            context.addPath(outline(bounds, state.cornerRadius));
            context.clip();
        }
        if (const auto& contents = layer.contents())
            contents->drawInRect(rectForContentMode(layer.contentsGravity(), contents->size(), bounds), cg::BlendMode::Normal, opacity);
        context.saveGState();
        // The inner save limits this clip to the delegate's drawing, so sublayers are not cut by
        // it.
        if (layer.delegateView())
            context.clipToRect(bounds); // a view draws into a backing store of its bounds' size
        const_cast<Layer&>(layer).drawInContext(context);
        context.restoreGState();
        for (auto& sublayer : layer.sublayers())
            drawLayer(context, *sublayer, opacity);
        if (state.borderWidth > 0 && visible(state.borderColor)) {
            context.setAlpha(opacity);
            double half = state.borderWidth / 2;
            context.setStrokeColor(state.borderColor);
            context.setLineWidth(state.borderWidth);
            // Insetting by half the line width keeps the stroke inside the bounds, and the radius
            // shrinks by the same amount (floored at 0) to stay concentric: width 2 and radius 10
            // give an inset of 1 and a radius of 9.
            context.addPath(outline(cg::RectInset(bounds, half, half), std::max(0.0, state.cornerRadius - half)));
            context.strokePath();
        }
        context.restoreGState();
    }

    // Where the layer and its sublayers draw, in base space.
    Rect subtreeBox(const Layer& layer, const LayerState& state, const AffineTransform& ctm, int depth = 0)
    {
        Rect box = cg::RectApplyAffineTransform(state.bounds, ctm);
        // Sublayers are left out when bounds clip them; past depth 64 the walk stops.
        if (layer.masksToBounds() || depth > 64)
            return box;
        for (auto& sublayer : layer.sublayers()) {
            if (sublayer->isHidden())
                continue;
            LayerState sub = sublayer->presentationState(m_time);
            // The sublayer's transform comes before ctm, mapping sublayer space to parent space,
            // then to base space.
            box = cg::RectUnion(box, subtreeBox(*sublayer, sub, cg::AffineTransformConcat(sub.transformToSuperlayer(), ctm), depth + 1));
        }
        return box;
    }

private:
    double m_time;
};

double resolvedScale(cg::CGFloat scale)
{
    // Zero (the default), negative, infinite and NaN scales fall back to the main screen's scale.
    return std::isfinite(scale) && scale > 0 ? scale : Screen::mainScreen().scale();
}

bool writePng(const std::shared_ptr<cg::Image>& image, const std::string& path)
{
    // A nil image and a failed PNG encoding both log "nothing to write".
    auto data = image ? cg::ImagePNGRepresentation(image) : nullptr;
    if (!data) {
        ns::log("render: nothing to write to " + path);
        return false;
    }
    if (!data->writeToFile(path, true)) {
        ns::log("render: cannot write " + path);
        return false;
    }
    return true;
}

} // namespace

namespace detail {

std::shared_ptr<cg::Image> snapshotLayer(const Layer& layer)
{
    // The picture is sized from the model bounds at the main screen's scale; the layer's own
    // position, transform and opacity do not apply, but its mask and shadow do.
    const LayerState& state = layer.modelState();
    Rect bounds = state.bounds;
    double scale = Screen::mainScreen().scale();
    if (cg::RectIsEmpty(bounds) || bounds.size.width * scale > cg::Bitmap::maximumDimension
        || bounds.size.height * scale > cg::Bitmap::maximumDimension)
        return nullptr;
    cg::GraphicsBeginImageContextWithOptions(bounds.size, false, scale);
    Context* context = cg::GraphicsGetCurrentContext();
    context->translateCTM(-bounds.origin.x, -bounds.origin.y);
    Renderer(ns::monotonicTime()).drawWithEffects(*context, layer, layer.presentationState(), 1);
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

} // namespace detail

void renderLayerInContext(const Layer& layer, cg::Context& context)
{
    // Pushing makes the caller's context current, so image drawing reaches it; the no-op deleter
    // keeps the shared_ptr from deleting a context it does not own.
    cg::GraphicsPushContext(std::shared_ptr<Context>(&context, [](Context*) { }));
    Renderer(ns::monotonicTime()).drawLayer(context, layer, 1);
    cg::GraphicsPopContext();
}

std::shared_ptr<cg::Image> renderView(const View& view, cg::CGFloat scale)
{
    layoutPendingViews();
    double s = resolvedScale(scale);
    Rect bounds = view.bounds();
    if (cg::RectIsEmpty(bounds) || bounds.size.width * s > cg::Bitmap::maximumDimension
        || bounds.size.height * s > cg::Bitmap::maximumDimension)
        return nullptr;
    cg::GraphicsBeginImageContextWithOptions(bounds.size, false, s);
    Context* context = cg::GraphicsGetCurrentContext();
    context->translateCTM(-bounds.origin.x, -bounds.origin.y);
    double now = ns::monotonicTime();
    const Layer& layer = *view.layer();
    LayerState state = layer.presentationState(now);
    // The view's own opacity applies, but its hidden flag and transform do not.
    if (state.opacity > 0)
        Renderer(now).drawContent(*context, layer, state, state.opacity);
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

bool renderToPng(const View& view, const std::string& path, cg::CGFloat scale)
{
    return writePng(renderView(view, scale), path);
}

std::shared_ptr<cg::Image> renderScreen(cg::CGFloat scale)
{
    layoutPendingViews();
    double s = resolvedScale(scale);
    Rect screen = Screen::mainScreen().bounds();
    // The picture is opaque and filled with black first; windows draw in the order visibleWindows
    // lists them, each over the ones before.
    cg::GraphicsBeginImageContextWithOptions(screen.size, true, s);
    Context* context = cg::GraphicsGetCurrentContext();
    context->setFillColor(cg::Color::blackColor());
    context->fillRect(screen);
    Renderer renderer(ns::monotonicTime());
    for (auto& window : WindowServer::shared().visibleWindows())
        renderer.drawLayer(*context, *window->layer(), 1);
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

bool renderScreenToPng(const std::string& path, cg::CGFloat scale)
{
    return writePng(renderScreen(scale), path);
}

} // namespace ui
