// Inside the graphics library only: how images and text draw through a Context.
#pragma once

#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/context.h"

#include <functional>

namespace cg {

struct ContextAccess {
    // False while the transform cannot be inverted: nothing may be drawn then.
    static bool canDraw(const Context&);
    static cairo_t* cairo(Context&);
    // Runs `draw`, which paints with cairo in user space with whatever source it sets, through
    // the context's alpha, blend mode, shadow and mask.
    static void perform(Context&, const std::function<void(cairo_t*)>& draw);
    // Makes the fill colour (or pattern) cairo's source.
    static void setFillSource(Context&, cairo_t*);
    static cairo_filter_t filter(const Context&);
    // Sets where user space starts: `base` maps it to device pixels, `scale` pixels a unit.
    static void setBaseSpace(Context&, const AffineTransform& base, CGFloat scale);
};

// Adds one path element to cairo's current path, in user space.
void appendPathElement(cairo_t*, const Path::Element&);

// Paints `bitmap` through `pixelsToUser` (bitmap pixel coordinates, top row first, to user
// space), covering exactly the bitmap's area; edge pixels are not faded by the filter.
void paintBitmap(cairo_t*, cairo_surface_t* bitmap, int width, int height, const AffineTransform& pixelsToUser,
    cairo_filter_t filter);

} // namespace cg
