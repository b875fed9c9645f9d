// PNG through libpng's simplified interface, which reports errors as values (no longjmp here).
#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/codecs.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace cg {

namespace {

// libpng's BGRA output puts B, G, R, A in memory, which on a little-endian machine is a 32-bit
// word with alpha in the top byte; the decode path and the `>> 24` reads in encodePNG both rely on
// that word layout.
static_assert(std::endian::native == std::endian::little, "32-bit pixel words are read as B, G, R, A bytes");

// Owns one libpng simplified-API image. The version has to be set before any read or write call.
// The destructor releases whatever libpng allocated on every return path, whether the call
// succeeded or failed. Copying is disabled so that release happens only once.
struct PngImage {
    png_image image {};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

} // namespace

// Checks only the fixed eight-byte PNG signature; input shorter than eight bytes is rejected
// before memcmp reads it.
bool looksLikePNG(std::span<const uint8_t> bytes)
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

std::optional<DecodedPixels> decodePNG(std::span<const uint8_t> bytes)
{
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        return std::nullopt;
    png_uint_32 width = png.image.width, height = png.image.height;
    // Rejects empty images and sizes past the bitmap limits. The pixel count is formed in size_t
    // so a large width times height cannot wrap around in png_uint_32 before it is compared with
    // maximumDecodedPixels.
    if (width == 0 || height == 0 || width > png_uint_32(Bitmap::maximumDimension)
        || height > png_uint_32(Bitmap::maximumDimension) || size_t(width) * height > maximumDecodedPixels)
        return std::nullopt;

    DecodedPixels decoded;
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    bool alpha = png.image.format & PNG_FORMAT_FLAG_ALPHA;
    bool colour = png.image.format & PNG_FORMAT_FLAG_COLOR;
    // Only a file with neither colour nor alpha stays one-byte grey. Grey with alpha, and every
    // colour file, is read as four-byte BGRA so that each pixel is one native word.
    if (!alpha && !colour) {
        decoded.format = BitmapFormat::Gray;
        png.image.format = PNG_FORMAT_GRAY;
    } else {
        decoded.format = alpha ? BitmapFormat::ARGBPremultiplied : BitmapFormat::RGBNoAlpha;
        png.image.format = PNG_FORMAT_BGRA;
    }
    decoded.bytesPerRow = defaultBytesPerRow(decoded.format, decoded.width);
    decoded.pixels.resize(decoded.bytesPerRow * height);
    // The row stride is passed explicitly, so libpng writes into rows laid out by
    // defaultBytesPerRow; a truncated or corrupt stream fails here and yields nullopt.
    if (!png_image_finish_read(&png.image, nullptr, decoded.pixels.data(), static_cast<png_int_32>(decoded.bytesPerRow), nullptr))
        return std::nullopt;

    // libpng returns straight alpha, so each colour byte is scaled by alpha with rounding; for
    // example, 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    if (decoded.format == BitmapFormat::ARGBPremultiplied) {
        for (png_uint_32 y = 0; y < height; ++y) {
            uint8_t* p = decoded.pixels.data() + decoded.bytesPerRow * y;
            for (png_uint_32 x = 0; x < width; ++x, p += 4) {
                unsigned a = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
            }
        }
    }
    return decoded;
}

// Builds a tightly packed row buffer in the PNG layout that matches the bitmap: grey rows are
// copied, opaque formats pass through a premultiplied word row into packed RGB, and alpha formats
// are un-premultiplied into RGBA. An empty vector means libpng failed.
std::vector<uint8_t> encodePNG(const Bitmap& bitmap)
{
    int width = bitmap.width(), height = bitmap.height();
    PngImage png;
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);

    // PNG stores colour not premultiplied; grey stays one channel.
    std::vector<uint8_t> rows;
    size_t stride = 0;
    // One row of 32-bit words with alpha in the top byte, reused for every row.
    std::vector<uint32_t> premultiplied(static_cast<size_t>(width));
    switch (bitmap.format()) {
    case BitmapFormat::Gray:
        png.image.format = PNG_FORMAT_GRAY;
        stride = static_cast<size_t>(width);
        rows.resize(stride * height);
        // Copies row by row because the bitmap's bytesPerRow may be wider than width.
        for (int y = 0; y < height; ++y)
            std::memcpy(rows.data() + stride * y, bitmap.pixels().data() + bitmap.bytesPerRow() * y, stride);
        break;
    case BitmapFormat::RGBNoAlpha:
    case BitmapFormat::RGBPacked:
    case BitmapFormat::XRGBBytes:
    case BitmapFormat::XRGB1555BigEndian:
        png.image.format = PNG_FORMAT_RGB;
        stride = 3 * static_cast<size_t>(width);
        rows.resize(stride * height);
        for (int y = 0; y < height; ++y) {
            rowToPremultiplied(bitmap.format(), bitmap.pixels().data() + bitmap.bytesPerRow() * y, premultiplied.data(), width);
            rowFromPremultiplied(BitmapFormat::RGBPacked, premultiplied.data(), rows.data() + stride * y, width);
        }
        break;
    case BitmapFormat::ARGBPremultiplied:
    case BitmapFormat::AlphaOnly:
        png.image.format = PNG_FORMAT_RGBA;
        stride = 4 * static_cast<size_t>(width);
        rows.resize(stride * height);
        for (int y = 0; y < height; ++y) {
            rowToPremultiplied(bitmap.format(), bitmap.pixels().data() + bitmap.bytesPerRow() * y, premultiplied.data(), width);
            uint8_t* out = rows.data() + stride * y;
            for (int x = 0; x < width; ++x, out += 4) {
                uint32_t p = premultiplied[x];
                unsigned a = p >> 24;
                unsigned rgb[3] = { (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff };
                for (int c = 0; c < 3; ++c)
                    out[c] = a ? static_cast<uint8_t>(std::min(255u, (rgb[c] * 255 + a / 2) / a)) : 0;
                out[3] = static_cast<uint8_t>(a);
            }
        }
        break;
    }

    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only reports the size needed. The second call writes
    // into a buffer of that size, and the resize then keeps the length libpng reports.
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, rows.data(), static_cast<png_int_32>(stride), nullptr))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, rows.data(), static_cast<png_int_32>(stride), nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

} // namespace cg
