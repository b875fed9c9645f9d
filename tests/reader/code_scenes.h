// Scenes for the reader's tests: generated codes (libzint for linear codes, libqrencode for QR)
// laid on a grey 640 x 480 scene at a module size, angle and blur; and what raw libzbar reads
// from the same bytes, to hold the kit against.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>
#include <vector>

#include <zbar.h>

namespace reader::testing {

enum class CodeKind { QR, Code128, EAN13, I25 };

// The code's own picture: black modules on white with its quiet zone, one pixel a module.
std::shared_ptr<cg::Bitmap> codeBitmap(CodeKind kind, const std::string& text);

// A picture of `width` x `height` that a code fills but for its own quiet zone, as a barcode
// generator writes it: a linear code of libzint's `symbology` stretched to the width, its bars
// the picture's height; a QR code (`symbology` 0, square) across the shorter side, on white.
std::shared_ptr<cg::Bitmap> filledPicture(int symbology, const std::string& text, int width, int height);

struct SceneOptions {
    int width = 640;
    int height = 480;
    double module = 3;      // pixels a module
    double angle = 0;       // radians, about the code's centre
    int blur = 0;           // box-blur radius in pixels
    cg::Point centre { 320, 240 };
    uint8_t background = 128;
};
// A grey scene (the Gray layout) with the code drawn on it.
std::shared_ptr<cg::Bitmap> codeScene(CodeKind kind, const std::string& text, const SceneOptions& options = {});

struct RawSymbol {
    int type;
    std::string text;
    cg::Rect bounds;
    bool operator==(const RawSymbol&) const = default;
};
// What libzbar reads through its C API alone from grey bytes, with the given configuration
// strings and crop (pixels), filtered results in its order.
std::vector<RawSymbol> rawScan(const uint8_t* grey, unsigned width, unsigned height, const cg::Rect& crop,
    const std::vector<std::string>& configs = {});

// What the independent decoder reads from a picture file (its bytes, one result a line).
std::string zxingRead(const std::string& path);

} // namespace reader::testing
