/*
 * Images pair a shared bitmap with a scale, an orientation and cap insets, and draw into whatever
 * context is current. Plain draws map stored pixels through the orientation transform, then a
 * scale to the destination, then a translation, in one paint. Images with cap insets take a
 * nine-piece path that first builds an upright copy of the bitmap and cuts it into pieces.
 * Encoding also goes through that upright copy. Every derived image (resizable, stretchable)
 * shares the same bitmap and only changes the insets.
 */
#include "platform/graphics/image.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/context_internal.h"

#include <cmath>
#include <filesystem>

namespace cg {

namespace {

// True for the four orientations whose upright picture is the stored one with width and height
// exchanged.
bool turnedQuarter(ImageOrientation orientation)
{
    switch (orientation) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
        return true;
    default:
        return false;
    }
}

// From stored pixel coordinates (top row first) to the upright picture's, for a w x h bitmap.
AffineTransform storedToUpright(ImageOrientation orientation, CGFloat w, CGFloat h)
{
    // Each case maps the stored bitmap's bounds onto the upright picture's bounds; for Down,
    // stored pixel (0, 0) lands at (w, h). The quarter-turn cases use h and w as offsets because
    // the upright picture is h wide and w tall.
    switch (orientation) {
    case ImageOrientation::Up: return { 1, 0, 0, 1, 0, 0 };
    case ImageOrientation::Down: return { -1, 0, 0, -1, w, h };
    case ImageOrientation::Left: return { 0, -1, 1, 0, 0, w };
    case ImageOrientation::Right: return { 0, 1, -1, 0, h, 0 };
    case ImageOrientation::UpMirrored: return { -1, 0, 0, 1, w, 0 };
    case ImageOrientation::DownMirrored: return { 1, 0, 0, -1, 0, h };
    case ImageOrientation::LeftMirrored: return { 0, 1, 1, 0, 0, 0 };
    case ImageOrientation::RightMirrored: return { 0, -1, -1, 0, h, w };
    }
    // Reached only for a value outside the enumeration; gives a default-constructed transform.
    return {};
}

bool finiteRect(const Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

} // namespace

// Takes the values as given; the factories are where scale and insets are checked.
Image::Image(Token, std::shared_ptr<Bitmap> bitmap, CGFloat scale, ImageOrientation orientation, EdgeInsets capInsets)
    : m_bitmap(std::move(bitmap))
    , m_scale(scale)
    , m_orientation(orientation)
    , m_capInsets(capInsets)
{
}

std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<Bitmap> bitmap, CGFloat scale, ImageOrientation orientation)
{
    if (!bitmap)
        return nullptr;
    // NaN, infinities, zero and negatives all become 1, so size() never divides by zero or a
    // non-finite scale.
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    return std::make_shared<Image>(Token {}, std::move(bitmap), scale, orientation, EdgeInsets {});
}

std::shared_ptr<Image> Image::imageWithData(const ns::Data& data, CGFloat scale)
{
    return imageWithCGImage(Bitmap::decode(data.span()), scale);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path)
{
    std::optional<std::vector<uint8_t>> bytes = ns::readFile(path);
    if (!bytes)
        return nullptr;
    std::string stem = std::filesystem::path(path).stem().string();
    CGFloat scale = stem.size() > 3 && stem.ends_with("@2x") ? 2 : 1;
    return imageWithCGImage(Bitmap::decode(*bytes), scale);
}

// A 200 x 100 bitmap with orientation Right and scale 2 swaps to 100 x 200 pixels and gives 50 x
// 100 points.
Size Image::size() const
{
    CGFloat w = m_bitmap->width(), h = m_bitmap->height();
    if (turnedQuarter(m_orientation))
        std::swap(w, h);
    return { w / m_scale, h / m_scale };
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& insets) const
{
    Size s = size();
    // Insets are in points and must be non-negative and fit the image's point size on each axis;
    // otherwise the new image keeps this image's current insets.
    bool fits = insets.top >= 0 && insets.left >= 0 && insets.bottom >= 0 && insets.right >= 0
        && insets.left + insets.right <= s.width && insets.top + insets.bottom <= s.height;
    return std::make_shared<Image>(Token {}, m_bitmap, m_scale, m_orientation, fits ? insets : m_capInsets);
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const
{
    Size s = size();
    EdgeInsets insets;
    // A cap width outside 1 up to one below the image width leaves that axis without insets. For a
    // 20-point-wide image with left cap 8, the right inset is 11, leaving a single stretching
    // column.
    if (leftCapWidth > 0 && leftCapWidth < s.width) {
        insets.left = leftCapWidth;
        insets.right = s.width - leftCapWidth - 1;
    }
    if (topCapHeight > 0 && topCapHeight < s.height) {
        insets.top = topCapHeight;
        insets.bottom = s.height - topCapHeight - 1;
    }
    return resizableImageWithCapInsets(insets);
}

// Draws at the image's natural point size, so a scale-2 image covers half its pixel width.
void Image::drawAtPoint(Point point) const { drawInRect({ point, size() }); }

void Image::drawInRect(const Rect& rect, BlendMode mode, CGFloat alpha) const
{
    Context* context = GraphicsGetCurrentContext();
    if (!context)
        return;
    // The blend mode and alpha are set inside a saved state and restored afterwards, so they do
    // not leak into later drawing on the context.
    context->saveGState();
    context->setBlendMode(mode);
    context->setAlpha(alpha);
    drawInRect(rect);
    context->restoreGState();
}

void Image::drawInRect(const Rect& rect) const
{
    Context* context = GraphicsGetCurrentContext();
    // Non-finite or empty rectangles draw nothing, and the rectangle is standardized so that
    // negative sizes draw the same area.
    if (!context || !finiteRect(rect) || RectIsEmpty(rect))
        return;
    Rect r = RectStandardize(rect);
    // Any non-zero inset switches to nine-slice drawing, so plain scaling is used only for images
    // without caps.
    if (m_capInsets != EdgeInsets {}) {
        drawSlices(*context, r);
        return;
    }
    CGFloat w = m_bitmap->width(), h = m_bitmap->height();
    Size upright = turnedQuarter(m_orientation) ? Size { h, w } : Size { w, h };
    // Applied in order: turn stored pixels upright, scale upright pixels to the rectangle, then
    // move to its origin. A 100 x 50 Up bitmap drawn into (10, 20, 200, 100) scales by 2 on each
    // axis, then shifts by (10, 20).
    AffineTransform pixelsToUser = AffineTransformConcat(
        AffineTransformConcat(storedToUpright(m_orientation, w, h),
            AffineTransformMakeScale(r.size.width / upright.width, r.size.height / upright.height)),
        AffineTransformMakeTranslation(r.origin.x, r.origin.y));
    cairo_surface_t* surface = BitmapAccess::surface(*m_bitmap);
    // The context's current filter setting is read once and used for the paint.
    cairo_filter_t filter = ContextAccess::filter(*context);
    ContextAccess::perform(*context, [&](cairo_t* cr) {
        paintBitmap(cr, surface, m_bitmap->width(), m_bitmap->height(), pixelsToUser, filter);
    });
}

void Image::drawSlices(Context& context, const Rect& r) const
{
    // Slicing works on the upright copy because the insets are defined in the upright picture.
    std::shared_ptr<Bitmap> upright = uprightBitmap();
    // Cap edges in the picture's pixels and in the destination; caps that do not fit shrink together.
    CGFloat sourceX[4] = { 0, std::round(m_capInsets.left * m_scale), upright->width() - std::round(m_capInsets.right * m_scale), CGFloat(upright->width()) };
    CGFloat sourceY[4] = { 0, std::round(m_capInsets.top * m_scale), upright->height() - std::round(m_capInsets.bottom * m_scale), CGFloat(upright->height()) };
    CGFloat left = m_capInsets.left, right = m_capInsets.right, top = m_capInsets.top, bottom = m_capInsets.bottom;
    // Both caps are scaled by the same factor: caps of 5 and 5 into an 8-point-wide rectangle
    // become 4 and 4, and the centre column gets zero width.
    if (left + right > r.size.width) {
        CGFloat shrink = r.size.width / (left + right);
        left *= shrink;
        right *= shrink;
    }
    if (top + bottom > r.size.height) {
        CGFloat shrink = r.size.height / (top + bottom);
        top *= shrink;
        bottom *= shrink;
    }
    CGFloat destinationX[4] = { r.origin.x, r.origin.x + left, RectGetMaxX(r) - right, RectGetMaxX(r) };
    CGFloat destinationY[4] = { r.origin.y, r.origin.y + top, RectGetMaxY(r) - bottom, RectGetMaxY(r) };
    cairo_filter_t filter = ContextAccess::filter(context);
    ContextAccess::perform(context, [&](cairo_t* cr) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                CGFloat sw = sourceX[column + 1] - sourceX[column], sh = sourceY[row + 1] - sourceY[row];
                CGFloat dw = destinationX[column + 1] - destinationX[column], dh = destinationY[row + 1] - destinationY[row];
                // Zero-width pieces, such as a centre squeezed out by shrunk caps or a zero inset,
                // are skipped rather than painted.
                if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
                    continue;
                // Each piece on its own, so that filtering never blends in its neighbours.
                std::shared_ptr<Bitmap> piece = upright->imageInRect(RectMake(sourceX[column], sourceY[row], sw, sh));
                if (!piece)
                    continue;
                // Stretches the piece's own pixels to exactly fill its destination cell; it is
                // already upright, so no orientation transform is needed.
                AffineTransform pixelsToUser = AffineTransformMake(dw / piece->width(), 0, 0, dh / piece->height(),
                    destinationX[column], destinationY[row]);
                paintBitmap(cr, BitmapAccess::surface(*piece), piece->width(), piece->height(), pixelsToUser, filter);
            }
        }
    });
}

std::shared_ptr<Bitmap> Image::uprightBitmap() const
{
    // Up images hand back the stored bitmap itself rather than a copy.
    if (m_orientation == ImageOrientation::Up)
        return m_bitmap;
    int w = m_bitmap->width(), h = m_bitmap->height();
    bool turned = turnedQuarter(m_orientation);
    std::shared_ptr<Context> context = Context::bitmapContext(turned ? h : w, turned ? w : h, m_bitmap->format());
    // If no turned context can be made, the stored bitmap comes back unturned.
    if (!context)
        return m_bitmap;
    cairo_t* cr = ContextAccess::cairo(*context);
    // Identity matrix and the SOURCE operator copy pixels exactly, alpha included, instead of
    // blending them onto the cleared context; nearest filtering keeps them unsmoothed.
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    paintBitmap(cr, BitmapAccess::surface(*m_bitmap), w, h, storedToUpright(m_orientation, w, h), CAIRO_FILTER_NEAREST);
    return context->makeImage();
}

std::shared_ptr<ns::Data> ImagePNGRepresentation(const std::shared_ptr<Image>& image)
{
    // Encodes the upright picture, so the stored orientation does not need to be carried in the
    // file.
    return image ? image->uprightBitmap()->PNGRepresentation() : nullptr;
}

std::shared_ptr<ns::Data> ImageJPEGRepresentation(const std::shared_ptr<Image>& image, CGFloat quality)
{
    return image ? image->uprightBitmap()->JPEGRepresentation(quality) : nullptr;
}

} // namespace cg
