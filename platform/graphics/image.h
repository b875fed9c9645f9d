// An image as views and screens use it (the platform's UIImage): a bitmap with a scale (pixels
// per point), an orientation, and cap insets that make it stretchable.
//
// What it is for: loading pictures, drawing them upright in a view's y-down space, nine-slice
// backgrounds, encoding. Not for: pixel work (Bitmap) or drawing into (Context).
// Rules: immutable and shared; every factory answers nil for data that is not a picture.
// `size` is in points and already turned by the orientation. Drawing goes to the current
// context (GraphicsGetCurrentContext) and does nothing without one.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>

namespace ns {
class Data;
}

namespace cg {

// How the stored bitmap is turned to show upright: Left and Right are rotated a quarter turn
// (Right is how a camera held upright stores its picture), the Mirrored ones also flipped.
enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

class Image {
public:
    // Scale 0 or less counts as 1.
    static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<Bitmap> bitmap, CGFloat scale = 1,
        ImageOrientation orientation = ImageOrientation::Up);
    static std::shared_ptr<Image> imageWithData(const ns::Data& data, CGFloat scale = 1);
    // A file name ending in "@2x" before its extension is a scale 2 picture.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);

    Size size() const;
    CGFloat scale() const { return m_scale; }
    ImageOrientation imageOrientation() const { return m_orientation; }
    const std::shared_ptr<Bitmap>& CGImage() const { return m_bitmap; }
    // In points, in the upright picture.
    const EdgeInsets& capInsets() const { return m_capInsets; }
    int leftCapWidth() const { return static_cast<int>(m_capInsets.left); }
    int topCapHeight() const { return static_cast<int>(m_capInsets.top); }

    // Drawn larger, the corners keep their size, the edges stretch along themselves and the
    // centre both ways. Insets that do not fit the image give the image back unchanged.
    std::shared_ptr<Image> resizableImageWithCapInsets(const EdgeInsets& insets) const;
    // The older form: the one column after the left cap and the one row after the top cap
    // stretch; a zero cap stretches the whole image that way.
    std::shared_ptr<Image> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;

    void drawAtPoint(Point point) const;
    void drawInRect(const Rect& rect) const;
    void drawInRect(const Rect& rect, BlendMode mode, CGFloat alpha) const;

    // The picture as shown: the bitmap itself when the orientation is Up, else a turned copy.
    std::shared_ptr<Bitmap> uprightBitmap() const;

    struct Token { };
    Image(Token, std::shared_ptr<Bitmap> bitmap, CGFloat scale, ImageOrientation orientation, EdgeInsets capInsets);

private:
    void drawSlices(Context&, const Rect& rect) const;

    std::shared_ptr<Bitmap> m_bitmap;
    CGFloat m_scale;
    ImageOrientation m_orientation;
    EdgeInsets m_capInsets;
};

// The picture as shown, upright, encoded; nil without an image. Quality from 0 to 1.
std::shared_ptr<ns::Data> ImagePNGRepresentation(const std::shared_ptr<Image>& image);
std::shared_ptr<ns::Data> ImageJPEGRepresentation(const std::shared_ptr<Image>& image, CGFloat quality);

} // namespace cg
