// New pictures made from a picture: cropping, resizing upright (whatever the orientation),
// thumbnails, an alpha channel and transparent borders, rounded corners, rounded icons with a
// reflection, and a grey copy.
//
// For: views that show remote or camera pictures at a size of their own.
// Not for: decoding or caching pictures (cg::Image, the image cache).
// Rules:
//  - Every operation answers a new image and leaves the one given unchanged (imageWithAlpha
//    answers the image itself when it already has alpha). A nil image gives nil.
//  - Resizing draws into a bitmap of the image's colour space without alpha; sizes are in
//    points, doubled into pixels on a scale-2 main screen, and the result has scale 1.
//  - Rounded icons and grey copies are made at twice the size in points and have scale 2.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/layer.h"

#include <memory>

namespace toolkit {

// Resizing.

// The part of the image's bitmap inside the rectangle, in pixels.
std::shared_ptr<cg::Image> croppedImage(const std::shared_ptr<cg::Image>& image, const cg::Rect& rect);
// Fills an edge by edge square (the centre of the image, scaled to fill), adds a transparent
// border when `border` is not 0, and rounds the corners.
std::shared_ptr<cg::Image> thumbnailImage(const std::shared_ptr<cg::Image>& image, int edge, unsigned border,
    unsigned cornerRadius, cg::InterpolationQuality quality);
// Upright at the new size.
std::shared_ptr<cg::Image> resizedImage(const std::shared_ptr<cg::Image>& image, cg::Size size, cg::InterpolationQuality quality);
// Scaled by one factor to fit in (ScaleAspectFit) or fill (ScaleAspectFill) the bounds; any
// other mode raises NSInvalidArgumentException ("Unsupported content mode: %d").
std::shared_ptr<cg::Image> resizedImageWithContentMode(const std::shared_ptr<cg::Image>& image, ui::ContentMode mode,
    cg::Size bounds, cg::InterpolationQuality quality);
// The drawing step of resizing: the bitmap drawn under the transform, into the size with its
// sides swapped when `drawTransposed`.
std::shared_ptr<cg::Image> resizedImage(const std::shared_ptr<cg::Image>& image, cg::Size size,
    const cg::AffineTransform& transform, bool drawTransposed, cg::InterpolationQuality quality);
// What turns the image's orientation upright within the size (in a bitmap's y-up space).
cg::AffineTransform transformForOrientation(const cg::Image& image, cg::Size size);

// Alpha.

bool hasAlpha(const cg::Image& image);
std::shared_ptr<cg::Image> imageWithAlpha(const std::shared_ptr<cg::Image>& image);
// The image framed by a fully transparent border `border` pixels wide.
std::shared_ptr<cg::Image> transparentBorderImage(const std::shared_ptr<cg::Image>& image, unsigned border);
// A grey mask of the size: black (transparent when used as a mask) in the border, white inside.
std::shared_ptr<cg::Bitmap> newBorderMask(unsigned border, cg::Size size);

// Rounded corners.

// The image with its corners cut round (radius `cornerSize`) inside a transparent margin of
// `borderSize` pixels; what a thumbnail ends with.
std::shared_ptr<cg::Image> roundedCornerImage(const std::shared_ptr<cg::Image>& image, int cornerSize, int borderSize);
// A rounded square icon `width` points wide, the picture filling it inside a border, with a
// mirrored strip a tenth of the width high below it.
std::shared_ptr<cg::Image> iconImageWithWidth(const std::shared_ptr<cg::Image>& image, double width, double cornerRadius,
    double border, const cg::Color& borderColor);
// The icon with a radius of 0.15 x width, no border.
std::shared_ptr<cg::Image> roundedImageWithWidth(const std::shared_ptr<cg::Image>& image, double width);
// Each pixel's grey (red x 0.3 + green x 0.59 + blue x 0.11, cut to a whole number) in its
// colour, alpha kept.
std::shared_ptr<cg::Image> grayImage(const std::shared_ptr<cg::Image>& image);

} // namespace toolkit
