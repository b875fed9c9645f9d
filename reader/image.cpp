/*
 * Wraps one libzbar image for the decoder. The wrapper holds a reference on the image and sets
 * itself as the image's user data, which cleanupHandler follows when libzbar lets go of bytes
 * given by setData. Sizes and crops pass through clampedPixels before they reach libzbar.
 * initWithCGImage allocates grey bytes that libzbar owns, draws the picture's crop into them
 * scaled to the requested size and records the time taken. UIImageWithOrientation goes the other
 * way, wrapping the image's own RGB bytes in a bitmap that keeps the wrapper alive.
 */
#include "reader/image.h"

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "reader/clock.h"
#include "reader/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace reader {

namespace {

// 2^30 pixels per side, the upper bound that clampedPixels applies.
constexpr double maximumPixels = double(1u << 30);

// libzbar's clean-up handler: reaches the wrapper only while it lives (its destructor clears
// the user data first).
void cleanupHandler(zbar_image_t* image)
{
    // Null user data means the wrapper's destructor has already run, so nothing is called.
    if (auto* wrapper = static_cast<CodeImage*>(const_cast<void*>(zbar_image_get_userdata(image))))
        wrapper->cleanup();
}

} // namespace

unsigned clampedPixels(double value)
{
    // Rounds half up, then rejects NaN, zero and negatives with one test: 2.5 gives 3, 0.4 gives
    // 0, NaN gives 0, and 1e12 or infinity gives 2^30.
    double rounded = std::floor(value + 0.5);
    if (!(rounded > 0))
        return 0;
    return static_cast<unsigned>(std::min(rounded, maximumPixels));
}

CodeImage::CodeImage(zbar_image_t* image)
    : m_image(image)
{
    // Takes its own reference, so the caller keeps whatever reference it already had.
    zbar_image_ref(m_image, 1);
    zbar_image_set_userdata(m_image, this);
}

CodeImage::~CodeImage()
{
    // User data is cleared before the reference is dropped, because the last unref may run
    // cleanupHandler, which must not reach a wrapper being destroyed.
    zbar_image_set_userdata(m_image, nullptr);
    zbar_image_ref(m_image, -1);
}

std::shared_ptr<CodeImage> CodeImage::create()
{
    zbar_image_t* image = zbar_image_create();
    auto wrapper = initWithImage(image);
    // Drops the creation reference, leaving the wrapper's as the only one.
    zbar_image_ref(image, -1);
    return wrapper;
}

std::shared_ptr<CodeImage> CodeImage::initWithImage(zbar_image_t* image)
{
    if (!image)
        return nullptr;
    return std::make_shared<CodeImage>(Token {}, image);
}

std::string CodeImage::description() const
{
    uint32_t f = format();
    // Prints the format's four bytes as text, lowest byte first, so FormatY800 reads Y800.
    return ns::format("<CodeImage %.4s %ux%u seq=%u>", std::string(reinterpret_cast<const char*>(&f), 4),
        zbar_image_get_width(m_image), zbar_image_get_height(m_image), sequence());
}

uint32_t CodeImage::fourcc(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    uint32_t code = 0;
    // Example: "Y800" puts 'Y' in the lowest byte, "RG" fills only the two lowest bytes, and an
    // empty string gives 0.
    for (size_t i = 0; i < 4 && i < text->size(); ++i)
        code |= uint32_t(uint8_t((*text)[i])) << (8 * i);
    return code;
}

uint32_t CodeImage::format() const { return zbar_image_get_format(m_image); }
void CodeImage::setFormat(uint32_t format) { zbar_image_set_format(m_image, format); }
unsigned CodeImage::sequence() const { return zbar_image_get_sequence(m_image); }
void CodeImage::setSequence(unsigned sequence) { zbar_image_set_sequence(m_image, sequence); }

cg::Size CodeImage::size() const
{
    unsigned w = 0, h = 0;
    zbar_image_get_size(m_image, &w, &h);
    return cg::SizeMake(w, h);
}

void CodeImage::setSize(cg::Size size)
{
    zbar_image_set_size(m_image, clampedPixels(size.width), clampedPixels(size.height));
}

cg::Rect CodeImage::crop() const
{
    unsigned x = 0, y = 0, w = 0, h = 0;
    zbar_image_get_crop(m_image, &x, &y, &w, &h);
    return cg::RectMake(x, y, w, h);
}

void CodeImage::setCrop(cg::Rect crop)
{
    zbar_image_set_crop(m_image, clampedPixels(crop.origin.x), clampedPixels(crop.origin.y),
        clampedPixels(crop.size.width), clampedPixels(crop.size.height));
}

std::shared_ptr<CodeSymbolSet> CodeImage::symbols() const
{
    const zbar_symbol_set_t* held = zbar_image_get_symbols(m_image);
    // A new wrapper is made on every call; cache counts are copied only when libzbar still holds
    // the very set passed to setSymbols.
    auto symbols = CodeSymbolSet::initWithSymbolSet(held);
    // A set of its own for each caller, as its filter is the caller's to switch.
    if (symbols && m_symbols && held == m_symbols->codeSymbolSet())
        symbols->setCacheCounts(m_symbols->cacheCounts());
    return symbols;
}

void CodeImage::setSymbols(const std::shared_ptr<CodeSymbolSet>& symbols)
{
    zbar_image_set_symbols(m_image, symbols ? symbols->codeSymbolSet() : nullptr);
    // Keeping the wrapper keeps its cache counts for symbols().
    m_symbols = symbols;
}

const void* CodeImage::data() const { return zbar_image_get_data(m_image); }
unsigned long CodeImage::dataLength() const { return zbar_image_get_data_length(m_image); }

void CodeImage::setData(const void* bytes, unsigned long length)
{
    // cleanupHandler is attached so that libzbar's release of these bytes reaches cleanup through
    // the user data.
    zbar_image_set_data(m_image, bytes, length, cleanupHandler);
}

std::shared_ptr<CodeImage> CodeImage::initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture, cg::Rect crop, cg::Size size)
{
    // Without a picture, or with nothing to draw or nothing to draw into, the scales below would
    // divide by zero.
    if (!picture || !(crop.size.width > 0) || !(crop.size.height > 0) || !std::isfinite(crop.origin.x)
        || !std::isfinite(crop.origin.y) || !std::isfinite(crop.size.width) || !std::isfinite(crop.size.height))
        return nullptr;
    // Example: a size of 99.6 by 0.3 rounds to 100 by 0 and is rejected.
    unsigned w = clampedPixels(size.width), h = clampedPixels(size.height);
    if (!w || !h || w > unsigned(cg::Bitmap::maximumDimension) || h > unsigned(cg::Bitmap::maximumDimension))
        return nullptr;
    auto image = create();
    uint64_t start = clockTicks();
    // calloc gives zeroed bytes, so areas the drawing leaves uncovered stay black.
    auto* bytes = static_cast<uint8_t*>(std::calloc(size_t(w) * h, 1));
    if (!bytes)
        return nullptr;
    // libzbar owns the bytes from here and frees them with the image.
    zbar_image_set_data(image->m_image, bytes, size_t(w) * h, zbar_image_free_data);
    image->setFormat(FormatY800);
    zbar_image_set_size(image->m_image, w, h);

    auto context = cg::Context::bitmapContext(int(w), int(h), cg::BitmapFormat::Gray, bytes, w);
    // On failure the image is released and, through libzbar, its bytes with it.
    if (!context)
        return nullptr;
    context->setShouldAntialias(false);
    double W = picture->width(), H = picture->height();
    // Worked: picture 100x80, crop (10,20,40,30) and size 80x60 give sx=sy=2 and a draw rect at
    // (-20,-60) sized 200x160. The vertical offset counts from the picture's bottom edge,
    // 80-20-30=30 pixels below the crop, so the crop's bottom lands at y=0.
    double sx = size.width / crop.size.width, sy = size.height / crop.size.height;
    context->drawImage(cg::RectMake(-sx * crop.origin.x, -sy * (H - crop.origin.y - crop.size.height), sx * W, sy * H), *picture);
    context->data(); // writes the drawing back into the bytes
    // The context is released before the time is read, so the recorded time covers both drawing
    // and write-back.
    context.reset();
    image->m_t_convert = elapsedSeconds(start, clockTicks());
    return image;
}

std::shared_ptr<CodeImage> CodeImage::initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture, cg::Size size)
{
    if (!picture)
        return nullptr;
    // The whole picture is used as the crop.
    return initWithCGImage(picture, cg::RectMake(0, 0, picture->width(), picture->height()), size);
}

std::shared_ptr<CodeImage> CodeImage::initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture)
{
    if (!picture)
        return nullptr;
    // Same size as the picture, so nothing is scaled.
    return initWithCGImage(picture, cg::SizeMake(picture->width(), picture->height()));
}

std::shared_ptr<cg::Image> CodeImage::UIImageWithOrientation(int orientation)
{
    uint32_t f = format();
    cg::BitmapFormat layout;
    size_t bitsPerPixel;
    if (f == fourccOf('R', 'G', 'B', 'Q')) {
        layout = cg::BitmapFormat::XRGB1555BigEndian;
        bitsPerPixel = 16;
    } else if (f == fourccOf('R', 'G', 'B', '4')) {
        layout = cg::BitmapFormat::XRGBBytes;
        bitsPerPixel = 32;
    } else if (f == fourccOf('R', 'G', 'B', '3')) {
        layout = cg::BitmapFormat::RGBPacked;
        bitsPerPixel = 24;
    } else {
        ns::log(ns::format("ERROR: format %.4s(%08lx) is unsupported", std::string(reinterpret_cast<const char*>(&f), 4),
            static_cast<unsigned long>(f)));
        return nullptr;
    }
    unsigned width = zbar_image_get_width(m_image), height = zbar_image_get_height(m_image);
    // Whole bytes per pixel times width, with no row padding: 2 for RGBQ, 4 for RGB4 and 3 for
    // RGB3, so a 10-pixel RGB3 row takes 30 bytes.
    size_t bytesPerRow = (bitsPerPixel + 7) / 8 * width;
    const void* bytes = data();
    // A picture must never be described as larger than its bytes.
    if (!bytes || !width || !height || dataLength() < bytesPerRow * height)
        return nullptr;
    // The bitmap's release closure holds this wrapper, so the borrowed bytes stay valid while the
    // bitmap lives.
    auto keeper = std::static_pointer_cast<CodeImage>(self());
    auto bitmap = cg::Bitmap::createBorrowing(int(width), int(height), layout,
        std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), dataLength()), bytesPerRow,
        [keeper]() mutable { keeper.reset(); });
    if (!bitmap)
        return nullptr;
    // Orientations outside 0..7 are clamped to the nearer end.
    return cg::Image::imageWithCGImage(bitmap, 1.0, static_cast<cg::ImageOrientation>(std::clamp(orientation, 0, 7)));
}

} // namespace reader
