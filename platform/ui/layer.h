// ui::Layer: what a view shows on the screen, and free layers added beside views (the
// platform's CALayer and CAShapeLayer).
//
// For: geometry (bounds, position, anchor point, transform), opacity, background, rounded
// corners, border, shadow, clipping to bounds, a mask, an image as contents, sublayers, and the
// animations that move these over time (animation.h).
// Not for: events or layout (View); every view has exactly one layer, and the view's
// subviews' layers are sublayers of it, in the subviews' order among the free sublayers.
// Rules:
//  - Main thread only. A layer owns its sublayers; `superlayer()` is a plain back pointer.
//  - Model values (the getters) change at once; `presentationState()` is what is on the screen
//    at the clock's current time, and is what renders.
//  - Changing an animatable property of a free layer that is in a layer tree animates it
//    implicitly over Transaction::animationDuration() unless Transaction::setDisableActions;
//    a view's layer animates only inside a view animation block.
//  - Key paths: bounds, bounds.origin, bounds.size, position, position.x, position.y,
//    anchorPoint, transform, transform.rotation(.z), transform.scale, opacity,
//    backgroundColor, cornerRadius, borderWidth, borderColor, shadowColor, shadowOpacity,
//    shadowOffset, shadowRadius. Others are not animatable: an animation of one runs its time
//    and its delegate but changes nothing.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"
#include "platform/ui/animation.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cg {
class Bitmap;
class Context;
class Image;
}

namespace ui {

class View;
struct RunningAnimation;

// How contents fill the bounds (the platform's UIViewContentMode, also used for layer contents).
enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center,
    Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight,
};

// Where contents of `size` go within `bounds` for a content mode.
cg::Rect rectForContentMode(ContentMode mode, cg::Size size, const cg::Rect& bounds);

// Every animatable value of a layer; the model and the presentation are both one of these.
struct LayerState {
    cg::Rect bounds;
    cg::Point position;
    cg::Point anchorPoint { 0.5, 0.5 };
    cg::AffineTransform transform;
    double opacity = 1;
    cg::Color backgroundColor = cg::Color::clearColor();
    double cornerRadius = 0;
    double borderWidth = 0;
    cg::Color borderColor = cg::Color::blackColor();
    cg::Color shadowColor = cg::Color::blackColor();
    double shadowOpacity = 0;
    cg::Size shadowOffset { 0, -3 };
    double shadowRadius = 3;

    // The bounds turned by the transform about the anchor point, placed at the position, as the
    // superlayer sees it.
    cg::Rect frame() const;
    // Maps this layer's bounds space into its superlayer's.
    cg::AffineTransform transformToSuperlayer() const;

    // Nullopt for a key path that is not animatable.
    std::optional<AnimationValue> valueForKeyPath(std::string_view keyPath) const;
    // False, changing nothing, for an unknown key path or a value of the wrong kind.
    bool setValueForKeyPath(std::string_view keyPath, const AnimationValue& value);
};

class Layer : public ns::Object {
public:
    static std::shared_ptr<Layer> layer();
    ~Layer() override;
    std::string_view className() const override { return "CALayer"; }

    // Geometry, in the superlayer's space where a frame or position is concerned.
    cg::Rect bounds() const { return m_model.bounds; }
    void setBounds(const cg::Rect&);
    cg::Point position() const { return m_model.position; }
    void setPosition(cg::Point);
    cg::Point anchorPoint() const { return m_model.anchorPoint; }
    void setAnchorPoint(cg::Point);
    cg::Rect frame() const { return m_model.frame(); }
    // Sets the position and the bounds size so that the untransformed frame is `frame`.
    void setFrame(const cg::Rect& frame);
    cg::AffineTransform affineTransform() const { return m_model.transform; }
    void setAffineTransform(const cg::AffineTransform&);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    double opacity() const { return m_model.opacity; }
    void setOpacity(double);
    cg::Color backgroundColor() const { return m_model.backgroundColor; }
    void setBackgroundColor(const cg::Color&);
    double cornerRadius() const { return m_model.cornerRadius; }
    void setCornerRadius(double);
    double borderWidth() const { return m_model.borderWidth; }
    void setBorderWidth(double);
    cg::Color borderColor() const { return m_model.borderColor; }
    void setBorderColor(const cg::Color&);
    cg::Color shadowColor() const { return m_model.shadowColor; }
    void setShadowColor(const cg::Color&);
    double shadowOpacity() const { return m_model.shadowOpacity; }
    void setShadowOpacity(double);
    cg::Size shadowOffset() const { return m_model.shadowOffset; }
    void setShadowOffset(cg::Size);
    double shadowRadius() const { return m_model.shadowRadius; }
    void setShadowRadius(double);
    // The shape that casts the shadow, in bounds space; without one the layer's drawn content
    // casts it.
    const std::optional<cg::Path>& shadowPath() const { return m_shadow_path; }
    void setShadowPath(std::optional<cg::Path> path) { m_shadow_path = std::move(path); }
    // Clips contents and sublayers to the bounds (rounded by the corner radius).
    bool masksToBounds() const { return m_masks_to_bounds; }
    void setMasksToBounds(bool masks) { m_masks_to_bounds = masks; }

    // An image drawn in the bounds as `contentsGravity` says (stretchable images stretch).
    const std::shared_ptr<const cg::Image>& contents() const { return m_contents; }
    void setContents(std::shared_ptr<const cg::Image> image);
    // A bare bitmap counts `contentsScale` pixels a point.
    void setContents(std::shared_ptr<cg::Bitmap> bitmap);
    double contentsScale() const { return m_contents_scale; }
    void setContentsScale(double scale);
    ContentMode contentsGravity() const { return m_contents_gravity; }
    void setContentsGravity(ContentMode gravity) { m_contents_gravity = gravity; }

    // Only what the mask layer covers (by its alpha, laid in this layer's bounds space) shows.
    const std::shared_ptr<Layer>& mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> mask);

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // The tree.
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(std::shared_ptr<Layer> layer);
    // An index past the end appends.
    void insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index);
    // A sibling that is not a sublayer: below puts it first, above puts it last.
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, std::shared_ptr<Layer> replacement);
    void removeFromSuperlayer();
    // Whether `layer` is this layer or below it.
    bool isAncestorOf(const Layer* layer) const;

    // Drawing: what the layer paints between its background and its sublayers, in bounds
    // space. A view's layer asks its view (View::drawRect); free layers draw nothing.
    virtual void drawInContext(cg::Context&);
    // Marks the layer for drawing. Layers draw at every render, so this only records the wish.
    void setNeedsDisplay() { m_needs_display = true; }
    bool needsDisplay() const { return m_needs_display; }
    void clearNeedsDisplay() { m_needs_display = false; }
    // The view this layer belongs to; nil for a free layer.
    View* delegateView() const { return m_view; }

    // Animations, by key. An empty key gets a fresh one.
    void addAnimation(const std::shared_ptr<Animation>& animation, std::string key);
    void removeAnimationForKey(std::string_view key);
    void removeAllAnimations();
    // The copy on the layer; nil when there is none under the key.
    std::shared_ptr<const Animation> animationForKey(std::string_view key) const;
    std::vector<std::string> animationKeys() const;
    // Whether an animation that ends by itself (not an endless one) is still running.
    bool hasEndingAnimations() const;
    // Whether any layer anywhere holds an animation: only then does what renders change with the
    // clock alone, so a display idle otherwise need not redraw.
    static bool anyAnimations();

    // Values by key path (see the rules above); nullopt for paths that are not animatable.
    std::optional<AnimationValue> valueForKeyPath(std::string_view keyPath) const { return m_model.valueForKeyPath(keyPath); }
    // Sets as the typed setter does, actions included. False for an unknown path or kind.
    bool setValueForKeyPath(std::string_view keyPath, const AnimationValue& value);

    const LayerState& modelState() const { return m_model; }
    // What shows at `time` on the ns::monotonicTime() clock (now by default).
    LayerState presentationState() const;
    LayerState presentationState(double time) const;
    // Transitions under way: the picture to cross from and how far along it is at `time`.
    struct TransitionFrame {
        std::shared_ptr<const TransitionAnimation> transition;
        std::shared_ptr<cg::Image> from;
        double fraction;
    };
    std::vector<TransitionFrame> transitionsAt(double time) const;

protected:
    Layer() = default;

private:
    friend class View;
    friend struct RunningAnimation;

    void changeValue(std::string_view keyPath, const AnimationValue& value);
    void removeAnimationsForKeyPath(std::string_view keyPath);
    void animationEnded(const RunningAnimation*);
    void geometryChanged(const LayerState& before);
    void detachSublayer(Layer* layer);

    LayerState m_model;
    bool m_hidden = false;
    bool m_masks_to_bounds = false;
    bool m_needs_display = false;
    std::optional<cg::Path> m_shadow_path;
    std::shared_ptr<const cg::Image> m_contents;
    double m_contents_scale = 1;
    ContentMode m_contents_gravity = ContentMode::ScaleToFill;
    std::shared_ptr<Layer> m_mask;
    std::string m_name;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    View* m_view = nullptr;
    std::vector<std::shared_ptr<RunningAnimation>> m_animations;
};

// A layer that draws a path (the platform's CAShapeLayer): filled, then stroked, in bounds space.
class ShapeLayer final : public Layer {
public:
    static std::shared_ptr<ShapeLayer> layer();
    std::string_view className() const override { return "CAShapeLayer"; }

    const std::optional<cg::Path>& path() const { return m_path; }
    void setPath(std::optional<cg::Path> path) { m_path = std::move(path); }
    // Black by default; clear fills nothing.
    cg::Color fillColor() const { return m_fill_color; }
    void setFillColor(const cg::Color& color) { m_fill_color = color; }
    bool fillRuleEvenOdd() const { return m_even_odd; }
    void setFillRuleEvenOdd(bool evenOdd) { m_even_odd = evenOdd; }
    // Clear by default: no stroke.
    cg::Color strokeColor() const { return m_stroke_color; }
    void setStrokeColor(const cg::Color& color) { m_stroke_color = color; }
    double lineWidth() const { return m_line_width; }
    void setLineWidth(double width) { m_line_width = width; }
    double miterLimit() const { return m_miter_limit; }
    void setMiterLimit(double limit) { m_miter_limit = limit; }

    void drawInContext(cg::Context&) override;

    struct Token { };
    explicit ShapeLayer(Token) { }

private:
    std::optional<cg::Path> m_path;
    cg::Color m_fill_color = cg::Color::blackColor();
    bool m_even_odd = false;
    cg::Color m_stroke_color = cg::Color::clearColor();
    double m_line_width = 1;
    double m_miter_limit = 10;
};

} // namespace ui
