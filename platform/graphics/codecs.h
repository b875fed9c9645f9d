// Inside the graphics library only: PNG (libpng) and JPEG (libjpeg-turbo) to and from pixels.
// Decoders answer nothing for data that is not a whole picture of their kind, and refuse
// pictures larger than Bitmap::maximumDimension per side, or than `maximumDecodedPixels` in all,
// before allocating for them: a few bytes of header must not cost a gigabyte.
#pragma once

#include "platform/graphics/bitmap.h"

#include <optional>
#include <span>
#include <vector>

namespace cg {

inline constexpr size_t maximumDecodedPixels = size_t(64) * 1024 * 1024;

struct DecodedPixels {
    int width = 0;
    int height = 0;
    BitmapFormat format = BitmapFormat::ARGBPremultiplied;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> pixels;
};

bool looksLikePNG(std::span<const uint8_t>);
bool looksLikeJPEG(std::span<const uint8_t>);
std::optional<DecodedPixels> decodePNG(std::span<const uint8_t>);
std::optional<DecodedPixels> decodeJPEG(std::span<const uint8_t>);

// Empty on failure.
std::vector<uint8_t> encodePNG(const Bitmap&);
std::vector<uint8_t> encodeJPEG(const Bitmap&, int quality);

} // namespace cg
