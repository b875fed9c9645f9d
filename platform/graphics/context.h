// A drawing context (the platform's CGContext) over the cairo back end: a bitmap to draw into,
// a graphics state (transform, colours, line style, clip, alpha, blend mode, shadow, mask) kept
// on a save/restore stack, and the path being built.
//
// What it is for: everything views, images and text draw. Not for: windows or screens (ui and
// display put its pixels on one).
// Rules:
// - A context belongs to one thread at a time.
// - A bitmap context (`bitmapContext`) has its origin at the bottom left with y growing upward,
//   as the platform's bitmap contexts do; an image context (GraphicsBeginImageContext...) has it
//   at the top left with y growing downward, in points, `scale` pixels per point. `drawImage`
//   paints a bitmap upright in a y-up space (so upside down in an image context, as on the
//   platform); Image and text drawing are upright in a y-down space.
// - Shadow offsets and blur are in the context's base space (points of an image context),
//   whatever the current transform; the blur radius is twice the Gaussian's standard deviation.
// - Numbers that are not finite, and transforms that cannot be inverted, draw nothing; they
//   never break the context.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/path.h"

#include <memory>
#include <span>

namespace cg {

class Image;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class PathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };
enum class InterpolationQuality { Default, None, Low, High, Medium };
enum class BlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity,
    Clear, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut,
    DestinationAtop, XOR, PlusLighter,
};

class Context {
public:
    // Draws into `data` (`bytesPerRow` bytes a row, 0 for the layout's own) when given, which
    // must outlive the context; else into pixels of its own, cleared. Nil for sizes that are
    // zero, negative or past Bitmap::maximumDimension, or rows too short.
    static std::shared_ptr<Context> bitmapContext(int width, int height, BitmapFormat format,
        void* data = nullptr, size_t bytesPerRow = 0);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int width() const;
    int height() const;
    BitmapFormat format() const;
    size_t bytesPerRow() const;
    // Pixels per unit of the base space: 1 for bitmap contexts, the scale of image contexts.
    CGFloat scale() const;
    // The pixels as drawn so far, in the context's layout.
    uint8_t* data();
    // A snapshot of the pixels (CGBitmapContextCreateImage).
    std::shared_ptr<Bitmap> makeImage();

    void saveGState();
    void restoreGState(); // an unbalanced restore does nothing

    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(const AffineTransform&);
    // The current transform from user space to the base space.
    AffineTransform getCTM() const;

    void setFillColor(const Color&);
    void setStrokeColor(const Color&);
    void setRGBFillColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    void setRGBStrokeColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    void setGrayFillColor(CGFloat gray, CGFloat alpha);
    void setGrayStrokeColor(CGFloat gray, CGFloat alpha);
    const Color& fillColor() const;
    void setLineWidth(CGFloat);
    void setLineCap(LineCap);
    void setLineJoin(LineJoin);
    void setMiterLimit(CGFloat);
    // Alternating on and off lengths; empty draws solid lines.
    void setLineDash(CGFloat phase, std::span<const CGFloat> lengths);
    void setAlpha(CGFloat);
    void setBlendMode(BlendMode);
    void setInterpolationQuality(InterpolationQuality);
    InterpolationQuality interpolationQuality() const;
    void setShouldAntialias(bool);
    // Black at a third of full alpha, as the platform's default shadow.
    void setShadow(Size offset, CGFloat blur);
    // A clear colour turns the shadow off.
    void setShadowWithColor(Size offset, CGFloat blur, const Color&);

    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
    // Path's conventions for angles and `clockwise`.
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    void addRect(const Rect&);
    void addEllipseInRect(const Rect&);
    void addPath(const Path&);
    void closePath();
    bool isPathEmpty() const;

    // Each of these consumes the current path.
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode);
    void clip();
    void eoClip();

    // These leave the current path alone.
    void fillRect(const Rect&);
    void strokeRect(const Rect&);
    void strokeRectWithWidth(const Rect&, CGFloat width);
    // Makes the rectangle transparent (black in opaque layouts), ignoring alpha, blend and shadow.
    void clearRect(const Rect&);
    void fillEllipseInRect(const Rect&);
    void strokeEllipseInRect(const Rect&);
    void clipToRect(const Rect&);
    // Limits drawing by the mask's coverage: grey value, or alpha for bitmaps with alpha and
    // alpha-only ones. The mask is laid upright over the rectangle in a y-up space, like drawImage;
    // nothing is drawn outside the rectangle.
    void clipToMask(const Rect&, const Bitmap& mask);
    // In user space; an empty clip gives a zero-sized rectangle.
    Rect getClipBoundingBox() const;

    // Fills the clip with the gradient; `options` are GradientDrawingOptions.
    void drawLinearGradient(const Gradient&, Point start, Point end, unsigned options);
    // Beyond-the-ends options are exact when the start circle lies inside the end circle.
    void drawRadialGradient(const Gradient&, Point startCenter, CGFloat startRadius, Point endCenter,
        CGFloat endRadius, unsigned options);
    // CGContextDrawImage: the bitmap's top row at the rectangle's maximum y.
    void drawImage(const Rect&, const Bitmap&);

    struct Impl;
    struct Token { };
    Context(Token, std::unique_ptr<Impl>);

private:
    friend struct ContextAccess;
    std::unique_ptr<Impl> m_impl;
};

// The current-context stack and image contexts (UIGraphics...): one stack per thread.
// Image, text and view drawing draw into GraphicsGetCurrentContext().

// The image-context scale that a scale of 0 asks for: the main screen's, which ui sets.
void setMainScreenScale(CGFloat);
CGFloat mainScreenScale();

void GraphicsBeginImageContext(Size);
// Size in points; an opaque context has no alpha. A size that is empty, not finite or too large
// begins a context that draws nothing and gives no image, so Begin and End still pair up.
void GraphicsBeginImageContextWithOptions(Size, bool opaque, CGFloat scale);
// Nil when no context is current.
Context* GraphicsGetCurrentContext();
// An Image of the current image context's pixels at its scale; nil without one.
std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext();
void GraphicsEndImageContext();
void GraphicsPushContext(std::shared_ptr<Context>);
void GraphicsPopContext();

} // namespace cg
