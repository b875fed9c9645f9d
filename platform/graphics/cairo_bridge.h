// Inside the graphics library only: what its parts share about the cairo back end and about
// pixel layouts. Nothing outside platform/graphics includes this file.
#pragma once

#include "platform/graphics/bitmap.h"

#include <cairo.h>

#include <cstdint>

namespace cg {

// The cairo layout that stores a format without converting, or CAIRO_FORMAT_INVALID.
cairo_format_t nativeCairoFormat(BitmapFormat);
// Row length the bitmap and context use for a format: cairo's for its own layouts, packed otherwise.
size_t defaultBytesPerRow(BitmapFormat, int width);

// One row between a layout and premultiplied 0xAARRGGBB words.
void rowToPremultiplied(BitmapFormat, const uint8_t* source, uint32_t* destination, int width);
void rowFromPremultiplied(BitmapFormat, const uint32_t* source, uint8_t* destination, int width);

struct BitmapAccess {
    // A cairo surface over the bitmap's pixels (a converted copy for the packed and grey
    // layouts), owned by the bitmap and valid while it lives. Only read from it.
    static cairo_surface_t* surface(const Bitmap&);
};

// An owned cairo handle.
struct SurfaceHandle {
    cairo_surface_t* surface = nullptr;
    explicit SurfaceHandle(cairo_surface_t* s = nullptr) : surface(s) { }
    ~SurfaceHandle() { if (surface) cairo_surface_destroy(surface); }
    SurfaceHandle(const SurfaceHandle&) = delete;
    SurfaceHandle& operator=(const SurfaceHandle&) = delete;
};

struct CairoHandle {
    cairo_t* cr = nullptr;
    explicit CairoHandle(cairo_surface_t* target) : cr(cairo_create(target)) { }
    ~CairoHandle() { cairo_destroy(cr); }
    CairoHandle(const CairoHandle&) = delete;
    CairoHandle& operator=(const CairoHandle&) = delete;
};

struct PatternHandle {
    cairo_pattern_t* pattern = nullptr;
    explicit PatternHandle(cairo_pattern_t* p = nullptr) : pattern(p) { }
    ~PatternHandle() { if (pattern) cairo_pattern_destroy(pattern); }
    PatternHandle(const PatternHandle&) = delete;
    PatternHandle& operator=(const PatternHandle&) = delete;
};

} // namespace cg
