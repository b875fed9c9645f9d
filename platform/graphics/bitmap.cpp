/*
 * Converts between the bitmap pixel layouts and premultiplied 0xAARRGGBB words, and builds
 * immutable Bitmap objects that own, borrow or lazily fetch their bytes. Each factory checks the
 * size and byte count first, then either copies into rows of defaultBytesPerRow or keeps the
 * caller's row length. Readers go through pixels(), which asks a provider once and falls back to a
 * zero buffer. convertedTo and colorAtPixel route rows through rowToPremultiplied and
 * rowFromPremultiplied. BitmapAccess::surface lazily wraps the bytes, or an RGB24 copy, in a cairo
 * surface that the destructor frees before running the release callback.
 */
#include "platform/graphics/bitmap.h"

#include "platform/foundation/data.h"
#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cg {

size_t bytesPerPixel(BitmapFormat format)
{
    switch (format) {
    case BitmapFormat::ARGBPremultiplied:
    case BitmapFormat::RGBNoAlpha:
        return 4;
    case BitmapFormat::RGBPacked:
        return 3;
    case BitmapFormat::XRGBBytes:
        return 4;
    case BitmapFormat::XRGB1555BigEndian:
        return 2;
    case BitmapFormat::Gray:
    case BitmapFormat::AlphaOnly:
        return 1;
    }
    // Reached only for a value outside the listed enumerators.
    return 4;
}

cairo_format_t nativeCairoFormat(BitmapFormat format)
{
    switch (format) {
    case BitmapFormat::ARGBPremultiplied:
        return CAIRO_FORMAT_ARGB32;
    case BitmapFormat::RGBNoAlpha:
        return CAIRO_FORMAT_RGB24;
    case BitmapFormat::AlphaOnly:
        return CAIRO_FORMAT_A8;
    case BitmapFormat::RGBPacked:
    case BitmapFormat::Gray:
    case BitmapFormat::XRGBBytes:
    case BitmapFormat::XRGB1555BigEndian:
        break;
    }
    // The other layouts have no cairo equivalent, so BitmapAccess::surface converts them into an
    // RGB24 copy before drawing.
    return CAIRO_FORMAT_INVALID;
}

// cairo's own layouts take cairo's stride, which is rounded up to whole 32-bit words: an AlphaOnly
// row of width 5 takes 8 bytes, while a Gray row of width 5 stays packed at 5.
size_t defaultBytesPerRow(BitmapFormat format, int width)
{
    cairo_format_t native = nativeCairoFormat(format);
    if (native != CAIRO_FORMAT_INVALID)
        return static_cast<size_t>(cairo_format_stride_for_width(native, width));
    return bytesPerPixel(format) * static_cast<size_t>(width);
}

namespace {

// Weights 299, 587 and 114 sum to 1000, and the added 500 rounds to nearest: pure red 255 gives
// (76245 + 500) / 1000 = 76, and white gives 255.
uint8_t luminance(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// Rounds to nearest and caps at 255 for components larger than their alpha: component 64 at alpha
// 128 gives (16320 + 64) / 128 = 128. Zero alpha carries no colour, so it answers 0.
uint8_t unpremultiply(uint32_t component, uint32_t alpha)
{
    if (alpha == 0)
        return 0;
    return static_cast<uint8_t>(std::min<uint32_t>(255, (component * 255 + alpha / 2) / alpha));
}

} // namespace

void rowToPremultiplied(BitmapFormat format, const uint8_t* source, uint32_t* destination, int width)
{
    // Every opaque layout gets alpha 0xff, so its colour is already premultiplied; AlphaOnly
    // yields black with the coverage as alpha.
    for (int x = 0; x < width; ++x) {
        switch (format) {
        case BitmapFormat::ARGBPremultiplied:
            std::memcpy(&destination[x], source + 4 * x, 4);
            break;
        case BitmapFormat::RGBNoAlpha:
            std::memcpy(&destination[x], source + 4 * x, 4);
            destination[x] |= 0xff000000u;
            break;
        case BitmapFormat::RGBPacked: {
            const uint8_t* p = source + 3 * x;
            destination[x] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            break;
        }
        case BitmapFormat::Gray: {
            uint32_t v = source[x];
            destination[x] = 0xff000000u | v << 16 | v << 8 | v;
            break;
        }
        case BitmapFormat::AlphaOnly:
            destination[x] = uint32_t(source[x]) << 24;
            break;
        case BitmapFormat::XRGBBytes: {
            const uint8_t* p = source + 4 * x;
            // The first byte of each group of four is skipped.
            destination[x] = 0xff000000u | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            break;
        }
        case BitmapFormat::XRGB1555BigEndian: {
            uint32_t word = uint32_t(source[2 * x]) << 8 | source[2 * x + 1];
            // Five bits widen to eight by repeating their top bits, so 31 becomes 255.
            auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
            destination[x] = 0xff000000u | widen((word >> 10) & 31) << 16 | widen((word >> 5) & 31) << 8 | widen(word & 31);
            break;
        }
        }
    }
}

// The inverse of rowToPremultiplied, but lossy: layouts without alpha receive the premultiplied
// colour as it stands, grey takes the luminance of that colour, and 1555 keeps the top five bits
// of each component.
void rowFromPremultiplied(BitmapFormat format, const uint32_t* source, uint8_t* destination, int width)
{
    for (int x = 0; x < width; ++x) {
        uint32_t pixel = source[x];
        uint32_t a = pixel >> 24, r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        switch (format) {
        case BitmapFormat::ARGBPremultiplied:
            std::memcpy(destination + 4 * x, &pixel, 4);
            break;
        case BitmapFormat::RGBNoAlpha: {
            // Premultiplied colour is the colour composited on black.
            uint32_t opaque = 0xff000000u | (pixel & 0x00ffffffu);
            std::memcpy(destination + 4 * x, &opaque, 4);
            break;
        }
        case BitmapFormat::RGBPacked:
            destination[3 * x] = static_cast<uint8_t>(r);
            destination[3 * x + 1] = static_cast<uint8_t>(g);
            destination[3 * x + 2] = static_cast<uint8_t>(b);
            break;
        case BitmapFormat::Gray:
            destination[x] = luminance(r, g, b);
            break;
        case BitmapFormat::AlphaOnly:
            destination[x] = static_cast<uint8_t>(a);
            break;
        case BitmapFormat::XRGBBytes:
            destination[4 * x] = 0;
            destination[4 * x + 1] = static_cast<uint8_t>(r);
            destination[4 * x + 2] = static_cast<uint8_t>(g);
            destination[4 * x + 3] = static_cast<uint8_t>(b);
            break;
        case BitmapFormat::XRGB1555BigEndian: {
            // Shifting right by three keeps each component's top five bits, so 255 becomes 31.
            uint32_t word = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
            destination[2 * x] = static_cast<uint8_t>(word >> 8);
            destination[2 * x + 1] = static_cast<uint8_t>(word);
            break;
        }
        }
    }
}

// The surface is declared after the buffer, so it is destroyed first, before the bytes it points
// into.
struct Bitmap::Drawable {
    std::vector<uint8_t> converted; // only for the layouts cairo cannot read
    SurfaceHandle surface;
};

// m_pixels can point at m_storage here because m_storage is declared earlier and so is already
// filled when m_pixels is initialised.
Bitmap::Bitmap(Token, int width, int height, BitmapFormat format, size_t bytesPerRow, std::vector<uint8_t> pixels)
    : m_width(width)
    , m_height(height)
    , m_format(format)
    , m_bytesPerRow(bytesPerRow)
    , m_storage(std::move(pixels))
    , m_pixels(m_storage)
{
}

Bitmap::~Bitmap()
{
    // The cairo surface may point into borrowed or provided bytes, so it goes before release lets
    // the caller free them.
    m_drawable.reset();
    if (m_release)
        m_release();
}

// For a provider bitmap, call_once asks the provider only on the first read, even when several
// threads read at once. An answer that is null or shorter than bytesPerRow times height is
// dropped, and such a bitmap reads as all zeros.
std::span<const uint8_t> Bitmap::pixels() const
{
    if (m_provide) {
        std::call_once(m_providedOnce, [this] {
            std::span<const uint8_t> provided = m_provide();
            size_t needed = m_bytesPerRow * static_cast<size_t>(m_height);
            if (provided.data() && provided.size() >= needed)
                m_pixels = provided;
            else
                m_pixels = std::span<const uint8_t>(); // read as zeros below
        });
        if (m_pixels.empty())
            return zeroPixels();
    }
    return m_pixels;
}

std::span<const uint8_t> Bitmap::zeroPixels() const
{
    // The zero buffer is built at most once and only when a provider fails, so it costs nothing
    // for other bitmaps.
    std::call_once(m_zerosOnce, [this] { m_zeros.assign(m_bytesPerRow * static_cast<size_t>(m_height), 0); });
    return m_zeros;
}

namespace {

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= Bitmap::maximumDimension && height <= Bitmap::maximumDimension;
}

} // namespace

// A zero bytesPerRow means packed rows. The last source row needs only its pixel bytes and not the
// full stride. The copy always uses defaultBytesPerRow, so the source stride is dropped.
std::shared_ptr<Bitmap> Bitmap::create(int width, int height, BitmapFormat format, std::span<const uint8_t> pixels,
    size_t bytesPerRow)
{
    if (!validSize(width, height))
        return nullptr;
    size_t rowBytes = bytesPerPixel(format) * static_cast<size_t>(width);
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerRow < rowBytes || pixels.size() < bytesPerRow * static_cast<size_t>(height - 1) + rowBytes)
        return nullptr;
    size_t stride = defaultBytesPerRow(format, width);
    size_t size = stride * static_cast<size_t>(height);
    // Rows already laid out as ours are copied in one pass (a screen is copied every frame).
    if (bytesPerRow == stride && pixels.size() >= size) {
        std::vector<uint8_t> rows(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(size));
        return std::make_shared<Bitmap>(Token {}, width, height, format, stride, std::move(rows));
    }
    // Otherwise each row's pixel bytes are copied on their own, skipping the source padding and
    // leaving any padding in the destination zero.
    std::vector<uint8_t> copy(size);
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.data() + stride * y, pixels.data() + bytesPerRow * y, rowBytes);
    return std::make_shared<Bitmap>(Token {}, width, height, format, stride, std::move(copy));
}

std::shared_ptr<Bitmap> Bitmap::createBorrowing(int width, int height, BitmapFormat format, std::span<const uint8_t> pixels,
    size_t bytesPerRow, std::function<void()> release)
{
    // std::max keeps a negative width from turning into a huge size_t before validSize rejects it.
    size_t rowBytes = bytesPerPixel(format) * static_cast<size_t>(std::max(width, 0));
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    // Unlike create, every row must be complete, because the span is kept for as long as the
    // bitmap lives.
    if (!validSize(width, height) || bytesPerRow < rowBytes || !pixels.data()
        || pixels.size() < bytesPerRow * static_cast<size_t>(height)) {
        // Running release on failure lets the caller free the bytes it handed over.
        if (release)
            release();
        return nullptr;
    }
    auto bitmap = std::make_shared<Bitmap>(Token {}, width, height, format, bytesPerRow, std::vector<uint8_t>());
    bitmap->m_pixels = pixels.first(bytesPerRow * static_cast<size_t>(height));
    bitmap->m_release = std::move(release);
    return bitmap;
}

// The provider's answer is checked against the size only when pixels() first runs, so a short
// answer reads as zeros rather than failing here.
std::shared_ptr<Bitmap> Bitmap::createWithProvider(int width, int height, BitmapFormat format, size_t bytesPerRow,
    std::function<std::span<const uint8_t>()> provide, std::function<void()> release)
{
    size_t rowBytes = bytesPerPixel(format) * static_cast<size_t>(std::max(width, 0));
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (!validSize(width, height) || bytesPerRow < rowBytes || !provide) {
        if (release)
            release();
        return nullptr;
    }
    auto bitmap = std::make_shared<Bitmap>(Token {}, width, height, format, bytesPerRow, std::vector<uint8_t>());
    bitmap->m_provide = std::move(provide);
    bitmap->m_release = std::move(release);
    return bitmap;
}

std::shared_ptr<Bitmap> Bitmap::create(int width, int height, BitmapFormat format)
{
    if (!validSize(width, height))
        return nullptr;
    size_t stride = defaultBytesPerRow(format, width);
    return std::make_shared<Bitmap>(Token {}, width, height, format, stride,
        std::vector<uint8_t>(stride * static_cast<size_t>(height)));
}

// The format is chosen by sniffing the content. Data that is neither PNG nor JPEG leaves decoded
// empty and answers nullptr. The decoder's own row length is kept.
std::shared_ptr<Bitmap> Bitmap::decode(std::span<const uint8_t> bytes)
{
    std::optional<DecodedPixels> decoded;
    if (looksLikePNG(bytes))
        decoded = decodePNG(bytes);
    else if (looksLikeJPEG(bytes))
        decoded = decodeJPEG(bytes);
    if (!decoded || !validSize(decoded->width, decoded->height))
        return nullptr;
    return std::make_shared<Bitmap>(Token {}, decoded->width, decoded->height, decoded->format,
        decoded->bytesPerRow, std::move(decoded->pixels));
}

Color Bitmap::colorAtPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return Color::clearColor();
    uint32_t pixel = 0;
    // The single pixel goes through the same conversion as whole rows, so every layout is read the
    // same way before it is unpremultiplied.
    rowToPremultiplied(m_format, pixels().data() + m_bytesPerRow * y + bytesPerPixel(m_format) * x, &pixel, 1);
    uint32_t a = pixel >> 24;
    return Color(unpremultiply((pixel >> 16) & 0xff, a) / 255.0, unpremultiply((pixel >> 8) & 0xff, a) / 255.0,
        unpremultiply(pixel & 0xff, a) / 255.0, a / 255.0);
}

std::shared_ptr<Bitmap> Bitmap::imageInRect(const Rect& rect) const
{
    Rect cut = RectIntersection(RectIntegral(rect), RectMake(0, 0, m_width, m_height));
    if (RectIsEmpty(cut))
        return nullptr;
    int x0 = static_cast<int>(cut.origin.x), y0 = static_cast<int>(cut.origin.y);
    int width = static_cast<int>(cut.size.width), height = static_cast<int>(cut.size.height);
    size_t pixelBytes = bytesPerPixel(m_format);
    std::span<const uint8_t> all = pixels();
    // The span starts at the cut's top-left pixel and keeps the source stride, so create copies
    // each row from there and rejects the span if it is too short.
    std::span<const uint8_t> start(all.data() + m_bytesPerRow * y0 + pixelBytes * x0,
        all.size() - m_bytesPerRow * y0 - pixelBytes * x0);
    return create(width, height, m_format, start, m_bytesPerRow);
}

std::shared_ptr<Bitmap> Bitmap::convertedTo(BitmapFormat format) const
{
    size_t stride = defaultBytesPerRow(format, m_width);
    std::vector<uint8_t> converted(stride * static_cast<size_t>(m_height));
    // Each row passes through a premultiplied scratch row, so any layout converts to any other
    // without a separate routine for each pair.
    std::vector<uint32_t> row(static_cast<size_t>(m_width));
    const uint8_t* source = pixels().data();
    for (int y = 0; y < m_height; ++y) {
        rowToPremultiplied(m_format, source + m_bytesPerRow * y, row.data(), m_width);
        rowFromPremultiplied(format, row.data(), converted.data() + stride * y, m_width);
    }
    return std::make_shared<Bitmap>(Token {}, m_width, m_height, format, stride, std::move(converted));
}

std::shared_ptr<ns::Data> Bitmap::PNGRepresentation() const
{
    std::vector<uint8_t> bytes = encodePNG(*this);
    if (bytes.empty())
        return nullptr;
    return ns::Data::create(std::move(bytes));
}

std::shared_ptr<ns::Data> Bitmap::JPEGRepresentation(CGFloat quality) const
{
    if (std::isnan(quality))
        quality = 0;
    // NaN counts as 0. Quality is clamped to 0..1, scaled to a percentage and rounded, with 1 as
    // the floor: 0.5 gives 50, and both 0 and 0.004 give 1.
    int scaled = static_cast<int>(std::lround(std::clamp(quality, CGFloat(0), CGFloat(1)) * 100));
    std::vector<uint8_t> bytes = encodeJPEG(*this, std::max(1, scaled));
    if (bytes.empty())
        return nullptr;
    return ns::Data::create(std::move(bytes));
}

cairo_surface_t* BitmapAccess::surface(const Bitmap& bitmap)
{
    // call_once builds the surface once, however many threads draw the bitmap.
    std::call_once(bitmap.m_drawableOnce, [&bitmap] {
        auto drawable = std::make_unique<Bitmap::Drawable>();
        cairo_format_t native = nativeCairoFormat(bitmap.m_format);
        uint8_t* data;
        int stride;
        if (native != CAIRO_FORMAT_INVALID) {
            // cairo only reads a source surface; the bitmap stays immutable.
            data = const_cast<uint8_t*>(bitmap.pixels().data());
            stride = static_cast<int>(bitmap.m_bytesPerRow);
        } else {
            // The converted layouts all carry alpha 0xff after rowToPremultiplied, so RGB24, which
            // ignores the top byte, loses nothing.
            native = CAIRO_FORMAT_RGB24;
            stride = cairo_format_stride_for_width(native, bitmap.m_width);
            // The copy lives in the Drawable, so it lasts exactly as long as the surface that
            // reads it.
            drawable->converted.resize(static_cast<size_t>(stride) * bitmap.m_height);
            for (int y = 0; y < bitmap.m_height; ++y)
                rowToPremultiplied(bitmap.m_format, bitmap.pixels().data() + bitmap.m_bytesPerRow * y,
                    reinterpret_cast<uint32_t*>(drawable->converted.data() + static_cast<size_t>(stride) * y),
                    bitmap.m_width);
            data = drawable->converted.data();
        }
        drawable->surface.surface = cairo_image_surface_create_for_data(data, native, bitmap.m_width, bitmap.m_height, stride);
        bitmap.m_drawable = std::move(drawable);
    });
    return bitmap.m_drawable->surface.surface;
}

} // namespace cg
