// CodeImage: an image for the decoder, one libzbar image with its pixel bytes, format, size and
// crop, and the symbols found in it.
//
// For: the frames the capture reader scans in place (`setData`, bytes it keeps), still pictures
// turned into grey images (`initWithCGImage`), and the decoder's RGB images turned back into
// pictures (`UIImageWithOrientation`), sharing their bytes.
// Not for: decoding (CodeImageScanner).
// Rules:
//  - One wrapper holds one reference on its libzbar image; the image's user data points back at
//    the wrapper until the wrapper goes, so libzbar's clean-up of bytes given by `setData` reaches
//    `cleanup` only while the wrapper lives.
//  - Sizes and crops are clamped to [0, 2^30] before they reach libzbar, so nothing it adds up
//    overflows; NaN counts as 0.
//  - Bytes given by `setData` stay the caller's: detach them (`setData(nullptr, 0)`) before freeing.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "reader/zbar_c.h"

namespace reader {

class CodeSymbolSet;

constexpr uint32_t fourccOf(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t FormatY800 = fourccOf('Y', '8', '0', '0');
inline constexpr uint32_t FormatCV2P = fourccOf('C', 'V', '2', 'P');

class CodeImage : public ns::Object {
public:
    // A new empty image (init).
    static std::shared_ptr<CodeImage> create();
    // Nil for a null image.
    static std::shared_ptr<CodeImage> initWithImage(zbar_image_t* image);
    // A grey image of `size` pixels holding the `crop` of the picture (pixels, from its top-left
    // corner), scaled to fill it. Nil without a picture, for an empty crop or size, or when the
    // bytes cannot be had.
    static std::shared_ptr<CodeImage> initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture, cg::Rect crop, cg::Size size);
    static std::shared_ptr<CodeImage> initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture, cg::Size size);
    static std::shared_ptr<CodeImage> initWithCGImage(const std::shared_ptr<cg::Bitmap>& picture);
    ~CodeImage() override;
    std::string_view className() const override { return "CodeImage"; }
    std::string description() const override;

    // Up to the first four bytes of the text, the first in the lowest byte; 0 for nil.
    static uint32_t fourcc(const std::optional<std::string>& text);

    uint32_t format() const;
    void setFormat(uint32_t format);
    unsigned sequence() const;
    void setSequence(unsigned sequence);
    cg::Size size() const;
    // Each side rounded to the nearest whole pixel; also resets the crop to the whole image.
    void setSize(cg::Size size);
    cg::Rect crop() const;
    // Each value rounded to the nearest whole pixel; libzbar cuts the rectangle to the image.
    void setCrop(cg::Rect crop);
    // The symbols libzbar holds for the image; with what the scanner's cache made of each when they
    // are the set given to setSymbols.
    std::shared_ptr<CodeSymbolSet> symbols() const;
    void setSymbols(const std::shared_ptr<CodeSymbolSet>& symbols);
    const void* data() const;
    unsigned long dataLength() const;
    // Shares the caller's bytes; libzbar lets go of them at the next setData or when the image goes.
    void setData(const void* bytes, unsigned long length);
    // Run when libzbar lets go of bytes given by setData; nothing here.
    virtual void cleanup() { }
    zbar_image_t* codeImage() const { return m_image; }
    double t_convert() const { return m_t_convert; }

    // A picture over the image's own bytes (formats "RGB3", "RGB4", "RGBQ"), which keeps this
    // image alive while it lives. Nil for other formats (logged) or too few bytes.
    std::shared_ptr<cg::Image> UIImage() { return UIImageWithOrientation(0); }
    virtual std::shared_ptr<cg::Image> UIImageWithOrientation(int orientation);

protected:
    explicit CodeImage(zbar_image_t* image);
    struct Token { };

private:
    zbar_image_t* m_image;
    std::shared_ptr<CodeSymbolSet> m_symbols;
    double m_t_convert = 0;

public:
    CodeImage(Token, zbar_image_t* image) : CodeImage(image) { }
};

// Rounds to the nearest whole number of pixels and clamps into what libzbar can add up safely.
unsigned clampedPixels(double value);

} // namespace reader
