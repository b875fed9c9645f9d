// A bitmap image (the platform's CGImage): pixels in one of a few layouts, immutable once made.
// Share it by std::shared_ptr; every method is const, so one bitmap may be read and drawn from
// several threads at once.
//
// What it is for: the pixels behind an Image, a bitmap context's snapshot, a decoded PNG or JPEG.
// Not for: scale, orientation or stretching (Image), drawing into (Context).
// Rules: every factory answers nil rather than a broken bitmap: zero or negative sizes, sides
// past `maximumDimension`, too few bytes, and data that is not a PNG or JPEG picture.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ns {
class Data;
}

namespace cg {

// 32-bit layouts are native-endian words (on this little-endian machine the bytes run
// B, G, R, A), which is what the drawing back end reads without converting.
enum class BitmapFormat {
    ARGBPremultiplied, // 0xAARRGGBB, colour premultiplied by alpha
    RGBNoAlpha,        // 0x00RRGGBB, the top byte skipped
    RGBPacked,         // three bytes R, G, B per pixel, no alpha
    Gray,              // one byte per pixel, 0 black to 255 white, opaque
    AlphaOnly,         // one byte of coverage per pixel, no colour
    XRGBBytes,         // four bytes X, R, G, B per pixel, the first skipped
    XRGB1555BigEndian, // 16-bit big-endian words: one skipped bit, then 5 bits each of R, G, B
};

size_t bytesPerPixel(BitmapFormat);

class Bitmap {
public:
    static constexpr int maximumDimension = 16384;

    // Copies `height` rows of `bytesPerRow` bytes (0: packed rows). Nil for bad sizes or too few bytes.
    static std::shared_ptr<Bitmap> create(int width, int height, BitmapFormat format,
        std::span<const uint8_t> pixels, size_t bytesPerRow = 0);
    // A bitmap with every pixel zero (transparent, or black in the opaque layouts).
    static std::shared_ptr<Bitmap> create(int width, int height, BitmapFormat format);
    // Over bytes the caller keeps unchanged until `release` runs, when the bitmap goes: nothing is
    // copied. Nil (and `release` runs at once) for bad sizes or too few bytes.
    static std::shared_ptr<Bitmap> createBorrowing(int width, int height, BitmapFormat format,
        std::span<const uint8_t> pixels, size_t bytesPerRow, std::function<void()> release);
    // Over bytes that `provide` answers when the pixels are first read (on the reading thread; it
    // may block), kept until `release` runs when the bitmap goes. Bytes that do not fill the
    // bitmap read as zero. Nil (and `release` runs at once) for bad sizes.
    static std::shared_ptr<Bitmap> createWithProvider(int width, int height, BitmapFormat format, size_t bytesPerRow,
        std::function<std::span<const uint8_t>()> provide, std::function<void()> release);
    // PNG or JPEG, recognised by content. Nil for anything else, truncated pictures included.
    static std::shared_ptr<Bitmap> decode(std::span<const uint8_t> bytes);

    int width() const { return m_width; }
    int height() const { return m_height; }
    BitmapFormat format() const { return m_format; }
    size_t bytesPerRow() const { return m_bytesPerRow; }
    std::span<const uint8_t> pixels() const;
    // Whether the pixels carry colour with alpha (alpha-only bitmaps do not).
    bool hasAlpha() const { return m_format == BitmapFormat::ARGBPremultiplied; }

    // The colour of one pixel, not premultiplied; clear outside the bitmap.
    Color colorAtPixel(int x, int y) const;
    // The pixels inside the rectangle (in pixels, from the top-left corner), made integral
    // and cut to the bitmap (CGImageCreateWithImageInRect). Nil when nothing is left.
    std::shared_ptr<Bitmap> imageInRect(const Rect& rect) const;
    // The same picture in another layout (colour to grey by luminance; alpha composited on black
    // for the opaque layouts).
    std::shared_ptr<Bitmap> convertedTo(BitmapFormat format) const;

    // Nil only when encoding fails.
    std::shared_ptr<ns::Data> PNGRepresentation() const;
    // Quality 0 (smallest) to 1 (best). Alpha is composited on black; grey stays grey.
    std::shared_ptr<ns::Data> JPEGRepresentation(CGFloat quality) const;

    struct Token { };
    Bitmap(Token, int width, int height, BitmapFormat format, size_t bytesPerRow, std::vector<uint8_t> pixels);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

private:
    friend struct BitmapAccess;
    struct Drawable;

    int m_width;
    int m_height;
    BitmapFormat m_format;
    size_t m_bytesPerRow;
    std::vector<uint8_t> m_storage;
    // The bytes read: m_storage's, borrowed ones, or a provider's once it has answered.
    mutable std::span<const uint8_t> m_pixels;
    std::function<std::span<const uint8_t>()> m_provide;
    std::function<void()> m_release;
    mutable std::once_flag m_providedOnce;
    mutable std::vector<uint8_t> m_zeros;
    mutable std::once_flag m_zerosOnce;
    std::span<const uint8_t> zeroPixels() const;
    // What the back end draws from, made on first use.
    mutable std::once_flag m_drawableOnce;
    mutable std::unique_ptr<Drawable> m_drawable;
};

} // namespace cg
