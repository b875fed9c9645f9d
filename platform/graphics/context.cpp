/*
 * Draws into a pixel buffer through cairo, keeping a user transform, colours, alpha, blend mode,
 * shadow and mask in its own graphics state while cairo holds the line settings, path and clip. A
 * fixed base transform maps user space to device pixels, flipping y by default. Every painting
 * call goes through Impl::perform, which draws straight to the surface in the simple case and
 * otherwise into a group that gets a shadow, alpha and the mask before being composited. Pixel
 * layouts cairo cannot draw into use a separate work buffer that is converted back on each flush,
 * so data() and makeImage() flush first. saveGState and restoreGState push and pop the graphics
 * state and cairo's state together, so the two stacks stay in step.
 */
#include "platform/graphics/context.h"

#include "platform/graphics/context_internal.h"
#include "platform/graphics/image.h"
#include "platform/graphics/shadow_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace cg {

namespace {

// Radians in a whole circle, the end angle for arcs that trace a complete circle.
constexpr CGFloat fullTurn = 2 * std::numbers::pi;

// Non-finite input is checked here and dropped before it can reach cairo.
bool finite(CGFloat value) { return std::isfinite(value); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool finite(const Rect& r) { return finite(r.origin) && finite(r.size.width) && finite(r.size.height); }

// Field order matches cairo_matrix_init: a, b, c, d become xx, yx, xy, yy, and tx, ty become x0,
// y0.
cairo_matrix_t toCairo(const AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// A zero determinant means the transform collapses the plane; for example scale (0, 1) gives a*d -
// b*c = 0. A transform that is not finite is treated the same way.
bool isInvertible(const AffineTransform& t)
{
    CGFloat det = t.a * t.d - t.b * t.c;
    return det != 0 && finite(det) && finite(t.tx) && finite(t.ty);
}

// Values not listed fall through to source-over at the end.
cairo_operator_t cairoOperator(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// A device-sized alpha surface that limits drawing (clipToMask); shared between saved states.
struct Mask {
    SurfaceHandle surface;
};

// Drawing state that cairo does not keep. Line width, cap, join, dash, antialiasing, path and clip
// live in the cairo_t and are saved by cairo_save instead.
struct GState {
    // The user transform only; the device transform is this followed by Impl::base.
    AffineTransform ctm;
    // Recomputed by syncMatrix. While it is set, cairo keeps the last invertible matrix, so path
    // building and drawing are skipped.
    bool singular = false;
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    CGFloat alpha = 1;
    BlendMode blend = BlendMode::Normal;
    InterpolationQuality quality = InterpolationQuality::Default;
    bool shadow = false;
    Size shadowOffset;
    CGFloat shadowBlur = 0;
    Color shadowColor;
    // Pointer to const, so saved copies can share one surface. clipToMask replaces the pointer and
    // never changes the Mask it points to.
    std::shared_ptr<const Mask> mask;
};

// Pixel buffers of image contexts that ended, kept for the next contexts on the same thread.
// A screen-sized buffer freed and allocated again every frame goes back to the system and
// comes back as fresh pages, whose first touches cost more than the drawing itself.
class RecycledBuffers {
public:
    static constexpr size_t smallest = 64 * 1024; // smaller ones are cheap to allocate
    // At most this many bytes are kept per thread, in at most `kept` buffers.
    static constexpr size_t budget = 16 * 1024 * 1024;
    static constexpr size_t kept = 4;

    // A buffer of `size` bytes, all zero.
    static std::vector<uint8_t> take(size_t size)
    {
        auto& buffers = list();
        auto best = buffers.end();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            if (it->capacity() >= size && (best == buffers.end() || it->capacity() < best->capacity()))
                best = it;
        }
        std::vector<uint8_t> buffer;
        if (best != buffers.end()) {
            buffer = std::move(*best);
            buffers.erase(best);
        }
        // assign reuses the moved-in capacity when it is large enough, and zeroes the contents
        // either way.
        buffer.assign(size, 0);
        return buffer;
    }

    // Buffers under 64 KiB or over the whole budget are dropped. This includes the empty `owned`
    // vector of contexts that draw into caller memory.
    static void give(std::vector<uint8_t> buffer)
    {
        if (buffer.capacity() < smallest || buffer.capacity() > budget)
            return;
        auto& buffers = list();
        // The total already counts the incoming buffer, so eviction makes room for it.
        size_t total = buffer.capacity();
        for (auto& held : buffers)
            total += held.capacity();
        // The oldest go first.
        while (!buffers.empty() && (buffers.size() == kept || total > budget)) {
            total -= buffers.front().capacity();
            buffers.erase(buffers.begin());
        }
        buffers.push_back(std::move(buffer));
    }

private:
    // Thread-local, so no locking is needed, and a buffer is only reused on the thread that gave
    // it back.
    static std::vector<std::vector<uint8_t>>& list()
    {
        thread_local std::vector<std::vector<uint8_t>> buffers;
        return buffers;
    }
};

} // namespace

struct Context::Impl {
    int width = 0;
    int height = 0;
    BitmapFormat format = BitmapFormat::ARGBPremultiplied;
    size_t bytesPerRow = 0;
    // Either the caller's memory or owned.data(); the pixels in the context's own format live
    // here.
    uint8_t* data = nullptr;
    // Empty when the caller supplied the pixels.
    std::vector<uint8_t> owned;
    // Layouts cairo cannot draw into are drawn in 0x00RRGGBB words here and converted back.
    std::vector<uint8_t> work;
    // Row pitch of `work`, chosen by cairo for RGB24.
    int workStride = 0;
    SurfaceHandle surface;
    cairo_t* cr = nullptr;
    // Maps base space to device pixels. bitmapContext sets a y flip; setBaseSpace may replace it.
    AffineTransform base;
    // Device pixels per base-space unit. Used for shadow blur and pattern tiles.
    CGFloat scale = 1;
    GState state;
    std::vector<GState> saved;
    // Kept alive for as long as a pattern source made from it may still be drawn.
    std::shared_ptr<Bitmap> patternTile;

    ~Impl()
    {
        // Flushing first lets a converted layout receive the last drawing before the buffers go
        // away.
        flush();
        if (cr)
            cairo_destroy(cr);
        // The surface draws into the buffer: it goes first.
        if (surface.surface) {
            cairo_surface_destroy(surface.surface);
            surface.surface = nullptr;
        }
        // The buffer is handed to this thread's recycler instead of being freed.
        RecycledBuffers::give(std::move(owned));
    }

    // The work buffer is only allocated for formats without a native cairo layout.
    bool converted() const { return !work.empty(); }

    void flush()
    {
        // A context whose surface was never set has nothing to flush.
        if (!surface.surface)
            return;
        cairo_surface_flush(surface.surface);
        if (!converted())
            return;
        // Each row of the RGB24 work surface is written back into the caller's layout at the
        // caller's stride.
        for (int y = 0; y < height; ++y)
            rowFromPremultiplied(format, reinterpret_cast<const uint32_t*>(work.data() + size_t(workStride) * y),
                data + bytesPerRow * y, width);
        cairo_surface_mark_dirty(surface.surface);
    }

    void syncMatrix()
    {
        // The user transform is applied first, then base.
        AffineTransform full = AffineTransformConcat(state.ctm, base);
        state.singular = !isInvertible(full);
        // cairo rejects non-invertible matrices by putting the cairo_t into an error state.
        // Skipping them keeps the context usable after a later restore or transform makes the
        // matrix valid again.
        if (!state.singular) {
            cairo_matrix_t m = toCairo(full);
            cairo_set_matrix(cr, &m);
        }
    }

    // The step applies before the existing transform. For example, translateCTM(10, 0) then
    // scaleCTM(2, 2) maps (1, 0) to (2, 0) and then to (12, 0).
    void changeCTM(const AffineTransform& step)
    {
        state.ctm = AffineTransformConcat(step, state.ctm);
        syncMatrix();
    }

    // A singular transform or any cairo error blocks drawing.
    bool usable() const { return !state.singular && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }

    // Default and Medium both map to cairo's GOOD filter.
    cairo_filter_t filter() const
    {
        switch (state.quality) {
        case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
        case InterpolationQuality::High: return CAIRO_FILTER_BEST;
        case InterpolationQuality::Default:
        case InterpolationQuality::Medium: break;
        }
        return CAIRO_FILTER_GOOD;
    }

    void setSource(const Color& color)
    {
        const std::shared_ptr<const Image>& image = color.patternImage();
        if (!image) {
            cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
            return;
        }
        // The tile's pixels must outlive every use of the pattern, which ends with the next source.
        patternTile = image->uprightBitmap();
        PatternHandle pattern(cairo_pattern_create_for_surface(BitmapAccess::surface(*patternTile)));
        cairo_pattern_set_extend(pattern.pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern.pattern, filter());
        // Tiles sit upright from the device origin, one image point per base-space point.
        cairo_matrix_t toDevice, toTile, userToTile;
        cairo_get_matrix(cr, &toDevice);
        // Example: with an image scale of 2 and a context scale of 2, the factor is 1, giving one
        // tile pixel per device pixel.
        CGFloat factor = image->scale() / scale;
        cairo_matrix_init_scale(&toTile, factor, factor);
        // cairo pattern matrices map user space to pattern space. The result goes user to device
        // (ignoring the user transform's effect on the tile) and then to tile pixels, so tiles do
        // not turn or scale with the CTM.
        cairo_matrix_multiply(&userToTile, &toDevice, &toTile);
        cairo_pattern_set_matrix(pattern.pattern, &userToTile);
        cairo_set_source(cr, pattern.pattern);
        // A surface pattern carries no alpha, so the tile is painted at the colour's alpha into a
        // group over the clip, and that group becomes the source.
        if (color.alpha < 1) {
            cairo_push_group(cr);
            cairo_set_source(cr, pattern.pattern);
            cairo_paint_with_alpha(cr, color.alpha);
            cairo_pop_group_to_source(cr);
        }
    }

    // Paints `paint` through the mask, if any, with the blend mode already set.
    void composite(const std::function<void()>& paint)
    {
        if (!state.mask) {
            paint();
            return;
        }
        cairo_operator_t op = cairo_get_operator(cr);
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        paint();
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, op);
        cairo_save(cr);
        // The mask is device-sized, so the identity matrix lines its pixel (0, 0) up with device
        // pixel (0, 0). cairo_save and cairo_restore keep the CTM intact.
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, state.mask->surface.surface, 0, 0);
        cairo_restore(cr);
    }

    // The pixels of a group that are not fully transparent: [left, right) x [top, bottom).
    // False when there are none. Groups of other layouts than ARGB keep the whole box.
    static bool inkBox(cairo_surface_t* group, int& left, int& top, int& right, int& bottom)
    {
        // The caller's defaults, which are the full group, are left untouched for non-ARGB32
        // groups.
        if (cairo_image_surface_get_format(group) != CAIRO_FORMAT_ARGB32)
            return true;
        cairo_surface_flush(group);
        const unsigned char* data = cairo_image_surface_get_data(group);
        int width = cairo_image_surface_get_width(group), height = cairo_image_surface_get_height(group);
        int stride = cairo_image_surface_get_stride(group);
        left = width, top = height, right = 0, bottom = 0;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
            int first = 0;
            // The top byte of each ARGB32 word is the alpha.
            while (first < width && !(row[first] >> 24))
                ++first;
            if (first == width)
                continue;
            int last = width - 1;
            // This loop stops because the pixel at `first` has non-zero alpha.
            while (!(row[last] >> 24))
                --last;
            left = std::min(left, first);
            right = std::max(right, last + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        return left < right && top < bottom;
    }

    // Builds an A8 copy of the group's alpha around its ink box, blurs it, and paints it in the
    // shadow colour at the shadow offset, through the mask and under the group.
    void drawShadow(cairo_pattern_t* group)
    {
        cairo_surface_t* drawn = nullptr;
        if (cairo_pattern_get_surface(group, &drawn) != CAIRO_STATUS_SUCCESS
            || cairo_surface_get_type(drawn) != CAIRO_SURFACE_TYPE_IMAGE)
            return;
        double offsetX = 0, offsetY = 0;
        // Group pixel (0, 0) sits at device (-offsetX, -offsetY).
        cairo_surface_get_device_offset(drawn, &offsetX, &offsetY);
        int groupWidth = cairo_image_surface_get_width(drawn), groupHeight = cairo_image_surface_get_height(drawn);
        if (groupWidth <= 0 || groupHeight <= 0)
            return;
        // The group covers the whole clip; only what was drawn in it casts a shadow, so the blur
        // runs over that part alone (beyond it, and the margin, the shadow is empty anyway).
        int left = 0, top = 0, right = groupWidth, bottom = groupHeight;
        if (!inkBox(drawn, left, top, right, bottom))
            return;
        // Offset and blur live in base space; take them to device pixels.
        CGFloat blur = std::max(CGFloat(0), state.shadowBlur) * scale;
        Size offset = SizeApplyAffineTransform(state.shadowOffset, base);
        // The margin leaves room for the blur to spread. For example, blur 4 gives margin ceil(6)
        // + 1 = 7.
        int margin = static_cast<int>(std::ceil(blur * 1.5)) + 1;
        SurfaceHandle shadow(cairo_image_surface_create(CAIRO_FORMAT_A8, right - left + 2 * margin, bottom - top + 2 * margin));
        if (cairo_surface_status(shadow.surface) != CAIRO_STATUS_SUCCESS)
            return;
        {
            CairoHandle alpha(shadow.surface);
            // Places group pixel (left, top) at (margin, margin) in the shadow surface.
            cairo_set_source_surface(alpha.cr, drawn, margin - left - (-offsetX), margin - top - (-offsetY));
            cairo_paint(alpha.cr);
        }
        cairo_surface_flush(shadow.surface);
        blurAlpha(cairo_image_surface_get_data(shadow.surface), cairo_image_surface_get_width(shadow.surface),
            cairo_image_surface_get_height(shadow.surface), cairo_image_surface_get_stride(shadow.surface), blur / 2);
        cairo_surface_mark_dirty(shadow.surface);
        composite([&] {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            const Color& c = state.shadowColor;
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * state.alpha);
            // Shadow pixel (margin, margin) lands on the ink box's device position moved by the
            // offset. With the default y-flipped base, an offset of (5, 5) becomes (5, -5) device
            // pixels, so a positive height moves the shadow up.
            cairo_mask_surface(cr, shadow.surface, -offsetX - margin + left + offset.width, -offsetY - margin + top + offset.height);
            cairo_restore(cr);
        });
    }

    // Runs `draw` with the fill, blend, alpha, shadow and mask of the current state.
    void perform(const std::function<void(cairo_t*)>& draw)
    {
        if (!usable())
            return;
        bool shadow = state.shadow && state.shadowColor.alpha > 0;
        // With no shadow, full alpha and no mask, drawing goes straight to the target under the
        // blend operator, with no group.
        if (!shadow && state.alpha >= 1 && !state.mask) {
            cairo_set_operator(cr, cairoOperator(state.blend));
            draw(cr);
            return;
        }
        // Fully transparent drawing is skipped, together with its shadow.
        if (state.alpha <= 0)
            return;
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        draw(cr);
        PatternHandle group(cairo_pop_group(cr));
        // The blend operator applies to both the shadow and the group. The shadow is painted
        // first, so it lies beneath.
        cairo_set_operator(cr, cairoOperator(state.blend));
        if (shadow)
            drawShadow(group.pattern);
        composite([&] {
            cairo_set_source(cr, group.pattern);
            cairo_paint_with_alpha(cr, state.alpha);
        });
    }
};

Context::Context(Token, std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }
Context::~Context() = default;

// Returns null when a dimension is out of range, when a caller stride is too small or misaligned,
// or when cairo cannot create the surface.
std::shared_ptr<Context> Context::bitmapContext(int width, int height, BitmapFormat format, void* data, size_t bytesPerRow)
{
    if (width <= 0 || height <= 0 || width > Bitmap::maximumDimension || height > Bitmap::maximumDimension)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->format = format;
    cairo_format_t native = nativeCairoFormat(format);
    // For formats without a native layout, the minimum row is just pixel size times width, since
    // cairo never reads that buffer directly.
    size_t minimum = native != CAIRO_FORMAT_INVALID ? defaultBytesPerRow(format, width) : bytesPerPixel(format) * width;
    if (data) {
        // A bytesPerRow of 0 means rows are packed at the minimum.
        impl->bytesPerRow = bytesPerRow ? bytesPerRow : minimum;
        // cairo reads its own layouts only at its own row alignment.
        if (impl->bytesPerRow < minimum || (native != CAIRO_FORMAT_INVALID && impl->bytesPerRow % 4 != 0))
            return nullptr;
        impl->data = static_cast<uint8_t*>(data);
    } else {
        impl->bytesPerRow = minimum;
        // Owned buffers start zeroed, that is, transparent black for native layouts.
        impl->owned = RecycledBuffers::take(minimum * height);
        impl->data = impl->owned.data();
    }
    if (native != CAIRO_FORMAT_INVALID) {
        impl->surface.surface = cairo_image_surface_create_for_data(impl->data, native, width, height, static_cast<int>(impl->bytesPerRow));
    } else {
        impl->workStride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
        impl->work.resize(size_t(impl->workStride) * height);
        // Existing pixels are converted into the work buffer so that drawing composes over them.
        for (int y = 0; y < height; ++y)
            rowToPremultiplied(format, impl->data + impl->bytesPerRow * y,
                reinterpret_cast<uint32_t*>(impl->work.data() + size_t(impl->workStride) * y), width);
        impl->surface.surface = cairo_image_surface_create_for_data(impl->work.data(), CAIRO_FORMAT_RGB24, width, height, impl->workStride);
    }
    if (cairo_surface_status(impl->surface.surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    impl->cr = cairo_create(impl->surface.surface);
    // The y flip puts the user origin at the bottom-left. With height 100, user (0, 0) becomes
    // device (0, 100).
    impl->base = AffineTransformMake(1, 0, 0, -1, 0, height);
    impl->syncMatrix();
    return std::make_shared<Context>(Token {}, std::move(impl));
}

int Context::width() const { return m_impl->width; }
int Context::height() const { return m_impl->height; }
BitmapFormat Context::format() const { return m_impl->format; }
size_t Context::bytesPerRow() const { return m_impl->bytesPerRow; }
CGFloat Context::scale() const { return m_impl->scale; }

// For converted layouts, the flush copies the latest drawing into the returned buffer.
uint8_t* Context::data()
{
    m_impl->flush();
    return m_impl->data;
}

std::shared_ptr<Bitmap> Context::makeImage()
{
    m_impl->flush();
    std::span<const uint8_t> pixels(m_impl->data, m_impl->bytesPerRow * m_impl->height);
    return Bitmap::create(m_impl->width, m_impl->height, m_impl->format, pixels, m_impl->bytesPerRow);
}

void Context::saveGState()
{
    // The state is copied, so later changes leave saved entries alone. A Mask is shared, not
    // duplicated.
    m_impl->saved.push_back(m_impl->state);
    cairo_save(m_impl->cr);
}

void Context::restoreGState()
{
    // An unbalanced restore does nothing, including no cairo_restore, so the two stacks stay in
    // step.
    if (m_impl->saved.empty())
        return;
    m_impl->state = std::move(m_impl->saved.back());
    m_impl->saved.pop_back();
    cairo_restore(m_impl->cr);
    // cairo's restored matrix reflects whatever base was in effect at save time; recomputing
    // applies the current base and refreshes `singular`.
    m_impl->syncMatrix();
}

void Context::translateCTM(CGFloat tx, CGFloat ty) { m_impl->changeCTM(AffineTransformMakeTranslation(tx, ty)); }
void Context::scaleCTM(CGFloat sx, CGFloat sy) { m_impl->changeCTM(AffineTransformMakeScale(sx, sy)); }
void Context::rotateCTM(CGFloat angle) { m_impl->changeCTM(AffineTransformMakeRotation(angle)); }
void Context::concatCTM(const AffineTransform& t) { m_impl->changeCTM(t); }
// Only the user transform is returned; base is not included.
AffineTransform Context::getCTM() const { return m_impl->state.ctm; }

// Colours are only stored here; setSource applies them at draw time.
void Context::setFillColor(const Color& color) { m_impl->state.fill = color; }
void Context::setStrokeColor(const Color& color) { m_impl->state.stroke = color; }
void Context::setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { setFillColor(Color::colorWithRed(r, g, b, a)); }
void Context::setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { setStrokeColor(Color::colorWithRed(r, g, b, a)); }
void Context::setGrayFillColor(CGFloat gray, CGFloat a) { setFillColor(Color::colorWithWhite(gray, a)); }
void Context::setGrayStrokeColor(CGFloat gray, CGFloat a) { setStrokeColor(Color::colorWithWhite(gray, a)); }
const Color& Context::fillColor() const { return m_impl->state.fill; }

// Negative or non-finite widths are ignored. The width lives in cairo's state, so cairo_save and
// cairo_restore cover it.
void Context::setLineWidth(CGFloat width)
{
    if (finite(width) && width >= 0)
        cairo_set_line_width(m_impl->cr, width);
}

void Context::setLineCap(LineCap cap)
{
    // Any cap other than Round or Square becomes butt.
    cairo_set_line_cap(m_impl->cr, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
            : cap == LineCap::Square                     ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join)
{
    cairo_set_line_join(m_impl->cr, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
            : join == LineJoin::Bevel                        ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
}

void Context::setMiterLimit(CGFloat limit)
{
    // Limits below 1 or non-finite are ignored.
    if (finite(limit) && limit >= 1)
        cairo_set_miter_limit(m_impl->cr, limit);
}

void Context::setLineDash(CGFloat phase, std::span<const CGFloat> lengths)
{
    bool valid = finite(phase);
    CGFloat total = 0;
    for (CGFloat length : lengths) {
        // Any negative or non-finite length, or a non-finite phase, turns dashing off. For
        // example, {0, 0} sums to 0 and also gives solid lines.
        valid = valid && finite(length) && length >= 0;
        total += length;
    }
    // cairo refuses dashes that are all zero; so does the platform, by drawing solid lines.
    if (!valid || total <= 0) {
        cairo_set_dash(m_impl->cr, nullptr, 0, 0);
        return;
    }
    // Copied into doubles because cairo takes a double array.
    std::vector<double> dashes(lengths.begin(), lengths.end());
    cairo_set_dash(m_impl->cr, dashes.data(), static_cast<int>(dashes.size()), phase);
}

void Context::setAlpha(CGFloat alpha)
{
    // Clamped into [0, 1]; for example, 1.5 becomes 1. NaN resets alpha to 1.
    m_impl->state.alpha = finite(alpha) ? std::clamp(alpha, CGFloat(0), CGFloat(1)) : 1;
}

void Context::setBlendMode(BlendMode mode) { m_impl->state.blend = mode; }
void Context::setInterpolationQuality(InterpolationQuality quality) { m_impl->state.quality = quality; }
InterpolationQuality Context::interpolationQuality() const { return m_impl->state.quality; }

void Context::setShouldAntialias(bool antialias)
{
    cairo_set_antialias(m_impl->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// The default shadow is black at one third alpha.
void Context::setShadow(Size offset, CGFloat blur) { setShadowWithColor(offset, blur, Color(0, 0, 0, 1.0 / 3)); }

void Context::setShadowWithColor(Size offset, CGFloat blur, const Color& color)
{
    GState& s = m_impl->state;
    // Shadows with non-finite offsets or blur, or a transparent colour, are turned off, but the
    // values are still stored.
    s.shadow = finite(offset.width) && finite(offset.height) && finite(blur) && color.alpha > 0;
    s.shadowOffset = offset;
    // Blur is capped at 1000 base-space units.
    s.shadowBlur = std::clamp(blur, CGFloat(0), CGFloat(1000));
    s.shadowColor = color;
}

void Context::beginPath() { cairo_new_path(m_impl->cr); }

// Each path method builds a one-element Path and goes through addPath, so the singular check and
// element conversion apply the same way everywhere.
void Context::moveToPoint(CGFloat x, CGFloat y)
{
    Path path;
    path.moveToPoint({ x, y });
    addPath(path);
}

void Context::addLineToPoint(CGFloat x, CGFloat y)
{
    Path path;
    path.addLineToPoint({ x, y });
    addPath(path);
}

void Context::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y)
{
    Path path;
    path.addQuadCurveToPoint({ cpx, cpy }, { x, y });
    addPath(path);
}

void Context::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y)
{
    Path path;
    path.addCurveToPoint({ cp1x, cp1y }, { cp2x, cp2y }, { x, y });
    addPath(path);
}

void Context::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise)
{
    Path path;
    path.addArc({ x, y }, radius, startAngle, endAngle, clockwise);
    addPath(path);
}

void Context::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius)
{
    Path path;
    path.addArcToPoint({ x1, y1 }, { x2, y2 }, radius);
    addPath(path);
}

void Context::addRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    addPath(path);
}

void Context::addEllipseInRect(const Rect& rect)
{
    Path path;
    path.addEllipseInRect(rect);
    addPath(path);
}

void Context::addPath(const Path& path)
{
    // While the transform is singular, cairo still holds an older matrix, so elements are dropped
    // instead of being placed wrongly.
    if (m_impl->state.singular)
        return;
    for (const Path::Element& element : path.elements())
        appendPathElement(m_impl->cr, element);
}

void Context::closePath()
{
    // Closing is skipped when there is no current point.
    if (cairo_has_current_point(m_impl->cr))
        cairo_close_path(m_impl->cr);
}

bool Context::isPathEmpty() const
{
    cairo_path_t* path = cairo_copy_path(m_impl->cr);
    // A path with no data items has no elements at all.
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

void Context::fillPath() { drawPath(PathDrawingMode::Fill); }
void Context::eoFillPath() { drawPath(PathDrawingMode::EOFill); }
void Context::strokePath() { drawPath(PathDrawingMode::Stroke); }

void Context::drawPath(PathDrawingMode mode)
{
    Impl& impl = *m_impl;
    bool fill = mode != PathDrawingMode::Stroke;
    // FillStroke and EOFillStroke both fill and stroke. Doing both in one perform puts them in one
    // group, so alpha, shadow and mask apply to the pair once.
    bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke || mode == PathDrawingMode::EOFillStroke;
    bool evenOdd = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    impl.perform([&](cairo_t* cr) {
        if (fill) {
            impl.setSource(impl.state.fill);
            cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            // The preserving forms keep the path for the stroke that follows.
            cairo_fill_preserve(cr);
        }
        if (stroke) {
            impl.setSource(impl.state.stroke);
            cairo_stroke_preserve(cr);
        }
    });
    // The path is cleared even when perform drew nothing.
    cairo_new_path(impl.cr);
}

void Context::clip()
{
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_impl->cr);
}

void Context::eoClip()
{
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_impl->cr);
    // The winding rule is put back after an even-odd clip.
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_WINDING);
}

namespace {

// Runs `body` on a path of its own, leaving the caller's path as it was.
template <class Body>
void withOwnPath(cairo_t* cr, Body body)
{
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    body();
    cairo_new_path(cr);
    cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
}

} // namespace

void Context::fillRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    // When the transform is singular, addPath adds nothing and fillPath fills an empty path.
    withOwnPath(m_impl->cr, [&] {
        addPath(path);
        fillPath();
    });
}

void Context::strokeRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    withOwnPath(m_impl->cr, [&] {
        addPath(path);
        strokePath();
    });
}

void Context::strokeRectWithWidth(const Rect& rect, CGFloat width)
{
    // Only cairo's state is saved, so the width change lasts just for this rectangle. An invalid
    // width leaves the current one.
    cairo_save(m_impl->cr);
    setLineWidth(width);
    strokeRect(rect);
    cairo_restore(m_impl->cr);
}

void Context::clearRect(const Rect& rect)
{
    if (!finite(rect) || !m_impl->usable())
        return;
    cairo_t* cr = m_impl->cr;
    withOwnPath(cr, [&] {
        cairo_save(cr);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        // The clear operator is used directly, outside perform, so alpha, blend, shadow and mask
        // do not apply. The clip still does.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        cairo_restore(cr);
    });
}

void Context::fillEllipseInRect(const Rect& rect)
{
    Path path;
    path.addEllipseInRect(rect);
    withOwnPath(m_impl->cr, [&] {
        addPath(path);
        fillPath();
    });
}

void Context::strokeEllipseInRect(const Rect& rect)
{
    Path path;
    path.addEllipseInRect(rect);
    withOwnPath(m_impl->cr, [&] {
        addPath(path);
        strokePath();
    });
}

void Context::clipToRect(const Rect& rect)
{
    cairo_t* cr = m_impl->cr;
    withOwnPath(cr, [&] {
        // An unusable rectangle or transform clips to nothing. The clip is reset and then
        // intersected with an empty rectangle.
        if (!finite(rect) || m_impl->state.singular) {
            cairo_reset_clip(cr);
            cairo_rectangle(cr, 0, 0, 0, 0); // nothing remains drawable
        } else {
            cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    });
}

void Context::clipToMask(const Rect& rect, const Bitmap& mask)
{
    Impl& impl = *m_impl;
    // cairo creates image surfaces zeroed, so when nothing is painted below, the new mask lets
    // nothing through.
    SurfaceHandle combined(cairo_image_surface_create(CAIRO_FORMAT_A8, impl.width, impl.height));
    // Coverage from grey values where the mask has no alpha of its own.
    std::shared_ptr<Bitmap> coverage;
    if (mask.format() == BitmapFormat::ARGBPremultiplied || mask.format() == BitmapFormat::AlphaOnly) {
        coverage = nullptr;
    } else {
        // Other layouts are turned into grey, and the grey bytes are then read as alpha.
        std::shared_ptr<Bitmap> gray = mask.format() == BitmapFormat::Gray ? nullptr : mask.convertedTo(BitmapFormat::Gray);
        const Bitmap& source = gray ? *gray : mask;
        coverage = Bitmap::create(source.width(), source.height(), BitmapFormat::AlphaOnly, source.pixels(), source.bytesPerRow());
    }
    const Bitmap& drawn = coverage ? *coverage : mask;
    if (finite(rect) && !impl.state.singular && rect.size.width != 0 && rect.size.height != 0) {
        CairoHandle painter(combined.surface);
        cairo_matrix_t m;
        cairo_get_matrix(impl.cr, &m);
        // Painted with the context's current matrix, so `rect` is in user space. cairo's clip is
        // not copied into the mask.
        cairo_set_matrix(painter.cr, &m);
        Rect r = RectStandardize(rect);
        // Row 0 of the bitmap goes to the rect's max-y edge. For example, rect (0, 0, 100, 50)
        // with a 200x100 bitmap scales by (0.5, -0.5) and puts pixel (0, 0) at user (0, 50).
        AffineTransform pixelsToUser = AffineTransformMake(r.size.width / drawn.width(), 0, 0,
            -r.size.height / drawn.height(), r.origin.x, r.origin.y + r.size.height);
        paintBitmap(painter.cr, BitmapAccess::surface(drawn), drawn.width(), drawn.height(), pixelsToUser, impl.filter());
        if (impl.state.mask) {
            cairo_identity_matrix(painter.cr);
            // DEST_IN multiplies the new coverage by the existing mask, so masks only ever narrow.
            cairo_set_operator(painter.cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_surface(painter.cr, impl.state.mask->surface.surface, 0, 0);
            cairo_paint(painter.cr);
        }
    }
    cairo_surface_flush(combined.surface);
    auto next = std::make_shared<Mask>();
    // The surface moves into the Mask; clearing the handle stops it from being destroyed here.
    next->surface.surface = combined.surface;
    combined.surface = nullptr;
    // A new Mask object replaces the pointer, so saved states keep their earlier mask.
    impl.state.mask = std::move(next);
}

Rect Context::getClipBoundingBox() const
{
    double x1, y1, x2, y2;
    // cairo reports the extents in user space; standardizing keeps width and height non-negative.
    cairo_clip_extents(m_impl->cr, &x1, &y1, &x2, &y2);
    return RectStandardize(RectMake(x1, y1, x2 - x1, y2 - y1));
}

namespace {

PatternHandle gradientPattern(cairo_pattern_t* pattern, const Gradient& gradient)
{
    for (size_t i = 0; i < gradient.colors().size(); ++i) {
        const Color& c = gradient.colors()[i];
        // Each colour is paired with the location at the same index.
        cairo_pattern_add_color_stop_rgba(pattern, gradient.locations()[i], c.red, c.green, c.blue, c.alpha);
    }
    // The handle takes ownership of the pattern.
    return PatternHandle(pattern);
}

// How far any point of the clip can be from `from`, in user space.
CGFloat reachOfClip(cairo_t* cr, Point from)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    CGFloat reach = 0;
    for (Point corner : { Point { x1, y1 }, Point { x2, y1 }, Point { x1, y2 }, Point { x2, y2 } })
        reach = std::max(reach, std::hypot(corner.x - from.x, corner.y - from.y));
    // Example: for clip extents (0, 0) to (100, 100) and `from` at (0, 0), the far corner is 141.4
    // away, so the reach is 142.4.
    return reach + 1;
}

} // namespace

void Context::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options)
{
    // Equal ends are rejected, since the length below would be zero and the direction a division
    // by zero.
    if (!finite(start) || !finite(end) || start == end)
        return;
    Impl& impl = *m_impl;
    withOwnPath(impl.cr, [&] {
        impl.perform([&](cairo_t* cr) {
            PatternHandle pattern = gradientPattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), gradient);
            // PAD gives the end colours to any area beyond the ends.
            cairo_pattern_set_extend(pattern.pattern, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, pattern.pattern);
            // The band between the ends, stretched past an end only where the options ask.
            CGFloat length = std::hypot(end.x - start.x, end.y - start.y);
            // (dx, dy) is the unit direction along the axis, and (-dy, dx) is the perpendicular
            // used for the width.
            CGFloat dx = (end.x - start.x) / length, dy = (end.y - start.y) / length;
            // Adding the length lets the band cover the whole clip even when measured past the
            // end.
            CGFloat reach = reachOfClip(cr, start) + length;
            CGFloat from = (options & GradientDrawsBeforeStartLocation) ? -reach : 0;
            CGFloat to = (options & GradientDrawsAfterEndLocation) ? length + reach : length;
            auto corner = [&](CGFloat along, CGFloat across) {
                return Point { start.x + dx * along - dy * across, start.y + dy * along + dx * across };
            };
            // Example: start (0, 0), end (100, 0) and no options give a band from x 0 to 100,
            // reaching from -reach to +reach in y.
            Point band[] = { corner(from, -reach), corner(to, -reach), corner(to, reach), corner(from, reach) };
            cairo_new_path(cr);
            cairo_move_to(cr, band[0].x, band[0].y);
            for (int i = 1; i < 4; ++i)
                cairo_line_to(cr, band[i].x, band[i].y);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
    });
}

void Context::drawRadialGradient(const Gradient& gradient, Point startCenter, CGFloat startRadius, Point endCenter,
    CGFloat endRadius, unsigned options)
{
    if (!finite(startCenter) || !finite(endCenter) || !finite(startRadius) || !finite(endRadius) || startRadius < 0
        || endRadius < 0 || (startRadius == endRadius && startCenter == endCenter))
        return;
    Impl& impl = *m_impl;
    bool before = options & GradientDrawsBeforeStartLocation, after = options & GradientDrawsAfterEndLocation;
    withOwnPath(impl.cr, [&] {
        impl.perform([&](cairo_t* cr) {
            PatternHandle pattern = gradientPattern(
                cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius), gradient);
            cairo_pattern_set_extend(pattern.pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
            cairo_set_source(cr, pattern.pattern);
            cairo_new_path(cr);
            // With both options, padding covers the whole clip. With neither, cairo's NONE extend
            // leaves everything outside the gradient's own range transparent.
            if (before == after) {
                cairo_paint(cr);
                return;
            }
            if (before) {
                // Only the end circle is filled, so padding shows on the start side but not past
                // the end.
                cairo_arc(cr, endCenter.x, endCenter.y, endRadius, 0, fullTurn);
            } else {
                CGFloat reach = reachOfClip(cr, startCenter);
                // A square that holds the whole clip, with the start circle cut out of it by the
                // even-odd rule below.
                cairo_rectangle(cr, startCenter.x - reach, startCenter.y - reach, 2 * reach, 2 * reach);
                cairo_new_sub_path(cr);
                cairo_arc(cr, startCenter.x, startCenter.y, startRadius, 0, fullTurn);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            }
            cairo_fill(cr);
            // Other code expects the winding rule, so it is put back.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        });
    });
}

void Context::drawImage(const Rect& rect, const Bitmap& bitmap)
{
    // Empty or non-finite rectangles draw nothing. Negative sizes are standardized below.
    if (!finite(rect) || rect.size.width == 0 || rect.size.height == 0)
        return;
    Rect r = RectStandardize(rect);
    Impl& impl = *m_impl;
    // Row 0 of the bitmap lands on the rect's max-y edge, which is its top under the default y-up
    // base.
    AffineTransform pixelsToUser = AffineTransformMake(r.size.width / bitmap.width(), 0, 0,
        -r.size.height / bitmap.height(), r.origin.x, r.origin.y + r.size.height);
    cairo_surface_t* surface = BitmapAccess::surface(bitmap);
    withOwnPath(impl.cr, [&] {
        impl.perform([&](cairo_t* cr) { paintBitmap(cr, surface, bitmap.width(), bitmap.height(), pixelsToUser, impl.filter()); });
    });
}

bool ContextAccess::canDraw(const Context& context) { return context.m_impl->usable(); }
cairo_t* ContextAccess::cairo(Context& context) { return context.m_impl->cr; }
void ContextAccess::perform(Context& context, const std::function<void(cairo_t*)>& draw)
{
    // Runs external drawing with the full state, leaving the current path as it was.
    withOwnPath(context.m_impl->cr, [&] { context.m_impl->perform(draw); });
}
// The cairo_t argument is unused; the source is set on the context's own cairo_t.
void ContextAccess::setFillSource(Context& context, cairo_t*) { context.m_impl->setSource(context.m_impl->state.fill); }
cairo_filter_t ContextAccess::filter(const Context& context) { return context.m_impl->filter(); }

void ContextAccess::setBaseSpace(Context& context, const AffineTransform& base, CGFloat scale)
{
    // The user transform is kept and now sits on the new base. The new scale also changes shadow
    // blur and pattern tile sizing.
    context.m_impl->base = base;
    context.m_impl->scale = scale;
    context.m_impl->syncMatrix();
}

} // namespace cg
