/*
 * Builds new pictures by drawing a picture's bitmap into fresh bitmap contexts and wrapping each
 * context's output in a new image. Resizing funnels into one drawing step:
 * resizedImageWithContentMode picks a single scale factor, the three-argument resizedImage pairs
 * the size with transformForOrientation and whether the orientation swaps sides, and the
 * five-argument resizedImage draws under that transform. thumbnailImage chains resize, centre
 * crop, an optional transparent border and rounded corners. The border and corner steps start from
 * imageWithAlpha so they always draw with an alpha channel, while icons and grey copies are drawn
 * at twice the point size and tagged with scale 2.
 */
#include "toolkit/images/image_categories.h"

#include "platform/foundation/object.h"
#include "platform/graphics/gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit {

namespace {

// The layout a redraw without alpha keeps: grey stays grey, everything else is RGB.
cg::BitmapFormat opaqueFormatOf(const cg::Bitmap& bitmap)
{
    return bitmap.format() == cg::BitmapFormat::Gray ? cg::BitmapFormat::Gray : cg::BitmapFormat::RGBNoAlpha;
}

// True for the four quarter-turn orientations, where the stored bitmap's width and height are the
// shown height and width; resizedImage then draws into the swapped rectangle.
bool isTransposing(cg::ImageOrientation orientation)
{
    using O = cg::ImageOrientation;
    return orientation == O::Left || orientation == O::Right || orientation == O::LeftMirrored || orientation == O::RightMirrored;
}

// A rounded rectangle starting from the middle of its left edge, in the context's space.
void addRoundedRect(cg::Context& context, const cg::Rect& rect, double radius)
{
    double minX = cg::RectGetMinX(rect), midX = cg::RectGetMidX(rect), maxX = cg::RectGetMaxX(rect);
    double minY = cg::RectGetMinY(rect), midY = cg::RectGetMidY(rect), maxY = cg::RectGetMaxY(rect);
    context.moveToPoint(minX, midY);
    // Each arc rounds one corner, heading toward the corner and on to the middle of the next edge,
    // so four arcs plus closePath trace the whole outline.
    context.addArcToPoint(minX, minY, midX, minY, radius);
    context.addArcToPoint(maxX, minY, maxX, midY, radius);
    context.addArcToPoint(maxX, maxY, midX, maxY, radius);
    context.addArcToPoint(minX, maxY, minX, midY, radius);
    context.closePath();
}

} // namespace

std::shared_ptr<cg::Image> croppedImage(const std::shared_ptr<cg::Image>& image, const cg::Rect& rect)
{
    if (!image)
        return nullptr;
    // The rectangle is in the bitmap's pixels, not points; when imageInRect answers null the
    // result is nil.
    auto part = image->CGImage()->imageInRect(rect);
    return part ? cg::Image::imageWithCGImage(std::move(part)) : nullptr;
}

std::shared_ptr<cg::Image> thumbnailImage(const std::shared_ptr<cg::Image>& image, int edge, unsigned border,
    unsigned cornerRadius, cg::InterpolationQuality quality)
{
    if (!image)
        return nullptr;
    auto resized = resizedImageWithContentMode(image, ui::ContentMode::ScaleAspectFill, { double(edge), double(edge) }, quality);
    if (!resized)
        return nullptr;
    cg::Size size = resized->size();
    // Aspect fill makes one side exactly `edge` and the other at least that, so this centred
    // square lies inside the resized image. For example, a 400 x 300 picture with edge 100 is
    // filled to about 133 x 100, and the square starts near x = 17, y = 0.
    cg::Rect square = cg::RectMake(std::round((size.width - edge) / 2), std::round((size.height - edge) / 2), edge, edge);
    auto thumbnail = croppedImage(resized, square);
    // The border widens the thumbnail by 2 x border each way, and the same border is then the
    // margin given to roundedCornerImage, so the rounded clip lies inside the transparent frame.
    if (border)
        thumbnail = transparentBorderImage(thumbnail, border);
    return roundedCornerImage(thumbnail, static_cast<int>(cornerRadius), static_cast<int>(border));
}

std::shared_ptr<cg::Image> resizedImage(const std::shared_ptr<cg::Image>& image, cg::Size size, cg::InterpolationQuality quality)
{
    if (!image)
        return nullptr;
    // Both the transform and the swapped-sides flag come from the image's orientation, so the
    // bitmap ends up upright in `size`.
    return resizedImage(image, size, transformForOrientation(*image, size), isTransposing(image->imageOrientation()), quality);
}

std::shared_ptr<cg::Image> resizedImageWithContentMode(const std::shared_ptr<cg::Image>& image, ui::ContentMode mode,
    cg::Size bounds, cg::InterpolationQuality quality)
{
    if (!image)
        return nullptr;
    cg::Size size = image->size();
    double horizontal = bounds.width / size.width;
    double vertical = bounds.height / size.height;
    // One factor for both axes keeps the proportions. For example, 400 x 300 into 200 x 200 gives
    // horizontal 0.5 and vertical 0.667: fit takes 0.5 (200 x 150), and fill takes 0.667 (about
    // 267 x 200).
    double ratio;
    switch (mode) {
    case ui::ContentMode::ScaleAspectFit:
        ratio = std::min(horizontal, vertical);
        break;
    case ui::ContentMode::ScaleAspectFill:
        ratio = std::max(horizontal, vertical);
        break;
    default:
        ns::Exception::raise("NSInvalidArgumentException", "Unsupported content mode: " + std::to_string(static_cast<int>(mode)));
    }
    return resizedImage(image, { size.width * ratio, size.height * ratio }, quality);
}

std::shared_ptr<cg::Image> resizedImage(const std::shared_ptr<cg::Image>& image, cg::Size size,
    const cg::AffineTransform& transform, bool drawTransposed, cg::InterpolationQuality quality)
{
    if (!image || !image->CGImage())
        return nullptr;
    // Only a main-screen scale of exactly 2 doubles the pixel size; any other scale draws at one
    // pixel per point.
    double scale = cg::mainScreenScale() == 2 ? 2 : 1;
    cg::Rect target = cg::RectIntegral(cg::RectMake(0, 0, size.width, size.height));
    target.size.width *= scale;
    target.size.height *= scale;
    // For a quarter-turn orientation the bitmap is drawn into this rectangle with its sides
    // swapped, and the rotation in the transform turns it back into the target's shape.
    cg::Rect transposed = cg::RectMake(0, 0, target.size.height, target.size.width);

    const cg::Bitmap& bitmap = *image->CGImage();
    auto context = cg::Context::bitmapContext(static_cast<int>(target.size.width), static_cast<int>(target.size.height),
        opaqueFormatOf(bitmap));
    if (!context)
        return nullptr;
    // The transform is set before drawing so the one drawImage call lands already upright.
    context->concatCTM(transform);
    context->setInterpolationQuality(quality);
    context->drawImage(drawTransposed ? transposed : target, bitmap);
    return cg::Image::imageWithCGImage(context->makeImage());
}

// Built in two passes. The first rotates (a half turn for Down, quarter turns for Left and Right)
// about a moved origin so the turned picture falls back inside the size. The second, for mirrored
// orientations only, flips horizontally, shifting by the height for Left and Right because after a
// quarter turn the drawn width is the size's height.
cg::AffineTransform transformForOrientation(const cg::Image& image, cg::Size size)
{
    using O = cg::ImageOrientation;
    cg::AffineTransform transform = cg::AffineTransformIdentity;
    switch (image.imageOrientation()) {
    case O::Down:
    case O::DownMirrored:
        transform = cg::AffineTransformTranslate(transform, size.width, size.height);
        transform = cg::AffineTransformRotate(transform, std::numbers::pi);
        break;
    case O::Left:
    case O::LeftMirrored:
        transform = cg::AffineTransformTranslate(transform, size.width, 0);
        transform = cg::AffineTransformRotate(transform, std::numbers::pi / 2);
        break;
    case O::Right:
    case O::RightMirrored:
        transform = cg::AffineTransformTranslate(transform, 0, size.height);
        transform = cg::AffineTransformRotate(transform, -std::numbers::pi / 2);
        break;
    default:
        break;
    }
    switch (image.imageOrientation()) {
    case O::UpMirrored:
    case O::DownMirrored:
        transform = cg::AffineTransformTranslate(transform, size.width, 0);
        transform = cg::AffineTransformScale(transform, -1, 1);
        break;
    case O::LeftMirrored:
    case O::RightMirrored:
        transform = cg::AffineTransformTranslate(transform, size.height, 0);
        transform = cg::AffineTransformScale(transform, -1, 1);
        break;
    default:
        break;
    }
    return transform;
}

bool hasAlpha(const cg::Image& image)
{
    // An image without a bitmap counts as having no alpha.
    return image.CGImage() && image.CGImage()->hasAlpha();
}

std::shared_ptr<cg::Image> imageWithAlpha(const std::shared_ptr<cg::Image>& image)
{
    if (!image || !image->CGImage())
        return nullptr;
    // An image that already has alpha is answered itself, so callers may get the same object back.
    if (hasAlpha(*image))
        return image;
    const cg::Bitmap& bitmap = *image->CGImage();
    // Redrawn at the bitmap's pixel size into a premultiplied ARGB context, which gives the copy
    // its alpha channel.
    auto context = cg::Context::bitmapContext(bitmap.width(), bitmap.height(), cg::BitmapFormat::ARGBPremultiplied);
    if (!context)
        return nullptr;
    context->drawImage(cg::RectMake(0, 0, bitmap.width(), bitmap.height()), bitmap);
    return cg::Image::imageWithCGImage(context->makeImage());
}

std::shared_ptr<cg::Image> transparentBorderImage(const std::shared_ptr<cg::Image>& image, unsigned border)
{
    auto withAlpha = imageWithAlpha(image);
    if (!withAlpha)
        return nullptr;
    const cg::Bitmap& bitmap = *withAlpha->CGImage();
    double b = border;
    // For example, a 100 x 80 bitmap with border 3 becomes 106 x 86, with the picture drawn at (3,
    // 3).
    cg::Size size { bitmap.width() + 2 * b, bitmap.height() + 2 * b };
    // Drawn in the image's own layout first (as the receiver's bitmap info), then the mask
    // gives the border its transparency.
    cg::BitmapFormat format = image->CGImage()->format();
    // Grey and RGB-without-alpha layouts are kept for the first drawing; any other layout is drawn
    // premultiplied ARGB.
    if (format != cg::BitmapFormat::Gray && format != cg::BitmapFormat::RGBNoAlpha)
        format = cg::BitmapFormat::ARGBPremultiplied;
    auto drawn = cg::Context::bitmapContext(int(size.width), int(size.height), format);
    if (!drawn)
        return nullptr;
    drawn->drawImage(cg::RectMake(b, b, bitmap.width(), bitmap.height()), bitmap);
    auto picture = drawn->makeImage();
    auto mask = newBorderMask(border, size);
    auto masked = cg::Context::bitmapContext(int(size.width), int(size.height), cg::BitmapFormat::ARGBPremultiplied);
    if (!picture || !mask || !masked)
        return nullptr;
    cg::Rect all = cg::RectMake(0, 0, size.width, size.height);
    // Clipping to the mask before drawing leaves the border, black in the mask, fully transparent
    // and the inside as drawn.
    masked->clipToMask(all, *mask);
    masked->drawImage(all, *picture);
    return cg::Image::imageWithCGImage(masked->makeImage());
}

std::shared_ptr<cg::Bitmap> newBorderMask(unsigned border, cg::Size size)
{
    auto context = cg::Context::bitmapContext(int(size.width), int(size.height), cg::BitmapFormat::Gray);
    if (!context)
        return nullptr;
    double b = border;
    context->setGrayFillColor(0, 1);
    // All black first, then a white inner rectangle. For example, border 3 on 106 x 86 leaves
    // white at (3, 3, 100, 80).
    context->fillRect(cg::RectMake(0, 0, size.width, size.height));
    context->setGrayFillColor(1, 1);
    context->fillRect(cg::RectMake(b, b, size.width - 2 * b, size.height - 2 * b));
    return context->makeImage();
}

std::shared_ptr<cg::Image> roundedCornerImage(const std::shared_ptr<cg::Image>& image, int cornerSize, int borderSize)
{
    auto withAlpha = imageWithAlpha(image);
    if (!withAlpha)
        return nullptr;
    const cg::Bitmap& bitmap = *withAlpha->CGImage();
    auto context = cg::Context::bitmapContext(bitmap.width(), bitmap.height(), cg::BitmapFormat::ARGBPremultiplied);
    if (!context)
        return nullptr;
    cg::Rect all = cg::RectMake(0, 0, bitmap.width(), bitmap.height());
    context->beginPath();
    // Negative corner sizes become 0 (square corners). The clip is inset by borderSize so a
    // thumbnail's transparent border stays outside the rounded shape.
    addRoundedRect(*context, cg::RectInset(all, borderSize, borderSize), std::max(cornerSize, 0));
    context->clip();
    context->drawImage(all, bitmap);
    return cg::Image::imageWithCGImage(context->makeImage());
}

std::shared_ptr<cg::Image> iconImageWithWidth(const std::shared_ptr<cg::Image>& image, double width, double cornerRadius,
    double border, const cg::Color& borderColor)
{
    if (!image || !image->CGImage())
        return nullptr;
    // Every image here has a scale: the icon is made at twice the size in points.
    double W = width * 2;
    double R = cornerRadius * 2;
    // Unlike the width and radius, the border is not doubled.
    double B = border;
    const cg::Bitmap& bitmap = *image->CGImage();

    auto icon = cg::Context::bitmapContext(int(W), int(W), cg::BitmapFormat::ARGBPremultiplied);
    if (!icon)
        return nullptr;
    cg::Rect all = cg::RectMake(0, 0, W, W);
    icon->beginPath();
    addRoundedRect(*icon, all, R);
    icon->clip();
    // A fresh copy of the same rounded path is built for the stroke. With the clip already set to
    // that shape, only the inner half of the border line shows.
    icon->beginPath();
    addRoundedRect(*icon, all, R);
    icon->setFillColor(cg::Color::clearColor());
    icon->setStrokeColor(borderColor);
    icon->setLineWidth(B);
    icon->drawPath(cg::PathDrawingMode::FillStroke);

    cg::Size size = image->size();
    double w = size.width, h = size.height;
    cg::Rect drawn;
    // The longer side overflows the square and the clip trims it, centring the picture. For
    // example, a 400 x 300 image at width 50 (W = 100, B = 0) is drawn at x = floor(-16.7) = -17,
    // 133 wide and 100 high.
    if (w > h)
        drawn = cg::RectMake(std::floor(W * (w / h - 1) * -0.5) + B, B, std::floor(W * w / h) - 2 * B, std::floor(W) - 2 * B);
    else
        drawn = cg::RectMake(B, std::floor(W * (h / w - 1) * -0.5) + B, std::floor(W) - 2 * B, std::floor(W * h / w) - 2 * B);
    icon->drawImage(drawn, bitmap);
    auto iconBitmap = icon->makeImage();

    // The reflection: the icon seen through a mask that fades in over its lowest tenth.
    auto mask = cg::Context::bitmapContext(1, int(W), cg::BitmapFormat::Gray);
    auto gradient = cg::Gradient::create({ cg::Color::blackColor(), cg::Color::lightGrayColor() }, { 0.9, 1.0 });
    if (!mask || !iconBitmap)
        return nullptr;
    // From the picture's bottom edge (y = W in this y-up space): the mask opens at the row that
    // meets the icon, which is what the mirrored strip shows.
    mask->drawLinearGradient(*gradient, { 0, W }, { 0, 0 }, cg::GradientDrawsBeforeStartLocation);
    // The black fill at alpha 0.45 is laid over the gradient, darkening the whole column and so
    // weakening the reflection everywhere.
    mask->setFillColor(cg::Color(0, 0, 0, 0.45));
    mask->fillRect(cg::RectMake(0, 0, 1, W));
    auto maskBitmap = mask->makeImage();
    auto reflected = cg::Context::bitmapContext(int(W), int(W), cg::BitmapFormat::ARGBPremultiplied);
    reflected->clipToMask(all, *maskBitmap);
    reflected->drawImage(all, *iconBitmap);
    auto reflection = reflected->makeImage();

    // For example, W = 100 gives a 10-row reflection strip and a 100 x 110 result.
    double A = std::floor(W * 0.1);
    auto result = cg::Context::bitmapContext(int(W), int(W + A), cg::BitmapFormat::ARGBPremultiplied);
    if (!result)
        return nullptr;
    // The icon goes at y = A in this y-up space, leaving the lowest A rows for the reflection.
    result->drawImage(cg::RectMake(0, A, W, W), *iconBitmap);
    result->scaleCTM(1, -1);
    // Together these map y to W + A - y, so the rectangle at y = W..2W lands flipped at A - W..A.
    // Only its A rows nearest the icon fall inside the bitmap, directly below the icon.
    result->translateCTM(0, -W - A);
    result->drawImage(cg::RectMake(0, W, W, W), *reflection);
    // Scale 2 matches the doubled drawing, so the result measures `width` points wide; the
    // original orientation is kept.
    return cg::Image::imageWithCGImage(result->makeImage(), 2.0, image->imageOrientation());
}

std::shared_ptr<cg::Image> roundedImageWithWidth(const std::shared_ptr<cg::Image>& image, double width)
{
    // For example, width 40 gives a 6-point radius, drawn as 12 pixels.
    return iconImageWithWidth(image, width, width * 0.15, 0, cg::Color::clearColor());
}

std::shared_ptr<cg::Image> grayImage(const std::shared_ptr<cg::Image>& image)
{
    if (!image || !image->CGImage())
        return nullptr;
    cg::Size size = image->size();
    // Points are cut to whole numbers before doubling, so 100.6 points gives 200 pixels.
    int width = static_cast<int>(size.width) * 2;
    int height = static_cast<int>(size.height) * 2;
    auto context = cg::Context::bitmapContext(width, height, cg::BitmapFormat::ARGBPremultiplied);
    if (!context)
        return nullptr;
    context->drawImage(cg::RectMake(0, 0, width, height), *image->CGImage());
    // The context's pixel bytes are rewritten in place, and makeImage afterwards captures the grey
    // values.
    uint8_t* data = context->data();
    size_t stride = context->bytesPerRow();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Native-endian 0xAARRGGBB words: the bytes run blue, green, red, alpha.
            uint8_t* pixel = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            // Weights are applied to the stored, premultiplied bytes and the alpha byte is left
            // alone. For example, red 200, green 100 and blue 50 give 60 + 59 + 5.5 = 124.5, cut
            // to 124.
            auto gray = static_cast<uint32_t>(0.3 * pixel[2] + 0.59 * pixel[1] + 0.11 * pixel[0]);
            pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(gray);
        }
    }
    return cg::Image::imageWithCGImage(context->makeImage(), 2.0, image->imageOrientation());
}

} // namespace toolkit
