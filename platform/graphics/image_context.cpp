/*
 * A per-thread stack of current contexts serves both pushed contexts and image contexts, and every
 * drawing call reads its top entry through GraphicsGetCurrentContext. Beginning an image context
 * always pushes an entry, even when no bitmap context could be made, so that each begin is
 * balanced by one end. The image is taken from the top entry only while that entry is an image
 * context. The main screen scale is shared by all threads and fills in for a missing image-context
 * scale.
 */
#include "platform/graphics/context.h"

#include "platform/graphics/context_internal.h"
#include "platform/graphics/image.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace cg {

namespace {

bool finite(CGFloat value) { return std::isfinite(value); }

} // namespace

// The per-thread stack of current contexts (UIGraphicsPushContext and image contexts).
namespace {

struct StackEntry {
    // An image context that failed still occupies a slot, so drawing finds no context and draws
    // nothing until its end pops it.
    std::shared_ptr<Context> context; // null for an image context that could not begin
    bool imageContext = false;
};

thread_local std::vector<StackEntry> contextStack;
// Atomic because it is process-wide while the stacks are per-thread.
std::atomic<CGFloat> screenScale { 1.0 };

} // namespace

void setMainScreenScale(CGFloat scale)
{
    // Non-finite, zero or negative scales are ignored and the previous value stays.
    if (finite(scale) && scale > 0)
        screenScale = scale;
}

CGFloat mainScreenScale() { return screenScale; }

// Scale 1 here, not the screen scale, and a transparent bitmap.
void GraphicsBeginImageContext(Size size) { GraphicsBeginImageContextWithOptions(size, false, 1); }

void GraphicsBeginImageContextWithOptions(Size size, bool opaque, CGFloat scale)
{
    if (!finite(scale) || scale <= 0)
        scale = mainScreenScale();
    std::shared_ptr<Context> context;
    // Sizes that are not finite, not positive, or too large in pixels at this scale get no bitmap
    // context, only an empty entry.
    if (finite(size.width) && finite(size.height) && size.width > 0 && size.height > 0
        && size.width * scale <= Bitmap::maximumDimension && size.height * scale <= Bitmap::maximumDimension) {
        // The tiny subtraction keeps products that land a hair above a whole number from rounding
        // up: 10.5 points at scale 2 is 21 pixels, while 10.3 at scale 3 rounds up to 31.
        int width = static_cast<int>(std::ceil(size.width * scale - 1e-9));
        int height = static_cast<int>(std::ceil(size.height * scale - 1e-9));
        context = Context::bitmapContext(width, height, opaque ? BitmapFormat::RGBNoAlpha : BitmapFormat::ARGBPremultiplied);
        if (context)
            ContextAccess::setBaseSpace(*context, AffineTransformMakeScale(scale, scale), scale);
    }
    contextStack.push_back({ std::move(context), true });
}

Context* GraphicsGetCurrentContext() { return contextStack.empty() ? nullptr : contextStack.back().context.get(); }

std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext()
{
    if (contextStack.empty() || !contextStack.back().imageContext || !contextStack.back().context)
        return nullptr;
    Context& context = *contextStack.back().context;
    // The image's scale is the context's own, so its point size matches the size the context was
    // begun with.
    return Image::imageWithCGImage(context.makeImage(), context.scale(), ImageOrientation::Up);
}

// Pops the top entry whatever its kind; an empty stack is left as it is.
void GraphicsEndImageContext()
{
    if (!contextStack.empty())
        contextStack.pop_back();
}

void GraphicsPushContext(std::shared_ptr<Context> context) { contextStack.push_back({ std::move(context), false }); }

void GraphicsPopContext()
{
    if (!contextStack.empty())
        contextStack.pop_back();
}

} // namespace cg
