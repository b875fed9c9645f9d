/*
 * Builds test pictures of codes and reads them back without the reader. QR pictures come from
 * libqrencode and linear ones from libzint, one pixel a module, black on white. codeScene scales,
 * rotates and optionally blurs such a picture onto a grey scene, and filledPicture stretches one
 * across a whole picture. rawScan puts grey bytes through libzbar's C API alone, and zxingRead
 * runs an external ZXing reader on a file, so tests can compare the reader's results with other
 * decoders.
 */
#include "code_scenes.h"

#include "platform/graphics/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <qrencode.h>
#include <zint.h>

namespace reader::testing {

using namespace zbar;

std::shared_ptr<cg::Bitmap> codeBitmap(CodeKind kind, const std::string& text)
{
    if (kind == CodeKind::QR) {
        // Version 0 lets libqrencode pick the smallest version holding the text at level M, in
        // 8-bit mode, case-sensitive.
        QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        if (!code)
            throw std::runtime_error("qrencode failed");
        // A quiet zone of four modules each side: a version 1 code, 21 modules wide, becomes 29 x
        // 29.
        int quiet = 4, side = code->width + 2 * quiet;
        std::vector<uint8_t> pixels(size_t(side) * side, 255);
        // Bit 0 of each libqrencode module byte is set for a dark module; the other bits describe
        // the module's role and are ignored.
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x)
                if (code->data[y * code->width + x] & 1)
                    pixels[size_t(y + quiet) * side + x + quiet] = 0;
        QRcode_free(code);
        return cg::Bitmap::create(side, side, cg::BitmapFormat::Gray, pixels);
    }
    zint_symbol* symbol = ZBarcode_Create();
    // Any kind other than Code128 and EAN13 is encoded as Interleaved 2 of 5.
    symbol->symbology = kind == CodeKind::Code128 ? BARCODE_CODE128 : kind == CodeKind::EAN13 ? BARCODE_EANX : BARCODE_C25INTER;
    symbol->show_hrt = 0;
    symbol->scale = 0.5f; // one pixel a module
    symbol->height = 40;
    symbol->whitespace_width = 10;
    // Results at or above ZINT_ERROR are failures, and lower ones are warnings with a usable
    // picture; errtxt is copied before the symbol is freed.
    if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), 0) >= ZINT_ERROR) {
        std::string error = symbol->errtxt;
        ZBarcode_Delete(symbol);
        throw std::runtime_error("zint: " + error);
    }
    int w = symbol->bitmap_width, h = symbol->bitmap_height;
    std::vector<uint8_t> pixels(size_t(w) * h);
    // libzint's bitmap has three bytes a pixel; black and white have equal channels, so the first
    // byte is the grey level.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = symbol->bitmap[3 * i];
    ZBarcode_Delete(symbol);
    return cg::Bitmap::create(w, h, cg::BitmapFormat::Gray, pixels);
}

std::shared_ptr<cg::Bitmap> filledPicture(int symbology, const std::string& text, int width, int height)
{
    std::shared_ptr<cg::Bitmap> code;
    // Symbology 0 selects QR here, not a libzint number.
    if (symbology == 0) {
        code = codeBitmap(CodeKind::QR, text);
    } else {
        zint_symbol* symbol = ZBarcode_Create();
        symbol->symbology = symbology;
        symbol->show_hrt = 0;
        symbol->scale = 0.5f; // one pixel a module
        symbol->height = 10;
        // Unlike codeBitmap, the quiet zones come from libzint itself.
        symbol->output_options |= BARCODE_QUIET_ZONES;
        if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), 0) >= ZINT_ERROR) {
            std::string error = symbol->errtxt;
            ZBarcode_Delete(symbol);
            throw std::runtime_error("zint: " + error);
        }
        std::vector<uint8_t> pixels(size_t(symbol->bitmap_width) * symbol->bitmap_height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = symbol->bitmap[3 * i];
        code = cg::Bitmap::create(symbol->bitmap_width, symbol->bitmap_height, cg::BitmapFormat::Gray, pixels);
        ZBarcode_Delete(symbol);
    }
    auto context = cg::Context::bitmapContext(width, height, cg::BitmapFormat::Gray);
    context->setGrayFillColor(1, 1);
    context->fillRect(cg::RectMake(0, 0, width, height));
    context->setInterpolationQuality(cg::InterpolationQuality::None);
    double side = std::min(width, height);
    // QR stays square and centred: for 300 x 200 it is drawn 200 x 200 at x 50. A linear code is
    // stretched over the whole picture, with no interpolation so module edges stay hard.
    context->drawImage(symbology == 0 ? cg::RectMake((width - side) / 2, (height - side) / 2, side, side) : cg::RectMake(0, 0, width, height), *code);
    return context->makeImage();
}

std::shared_ptr<cg::Bitmap> codeScene(CodeKind kind, const std::string& text, const SceneOptions& options)
{
    auto code = codeBitmap(kind, text);
    auto context = cg::Context::bitmapContext(options.width, options.height, cg::BitmapFormat::Gray);
    context->setGrayFillColor(options.background / 255.0, 1);
    context->fillRect(cg::RectMake(0, 0, options.width, options.height));
    context->setInterpolationQuality(cg::InterpolationQuality::None);
    // The bitmap context is y-up: place the centre counted from the top.
    context->translateCTM(options.centre.x, options.height - options.centre.y);
    context->rotateCTM(options.angle);
    // At module 4 a 29-module QR picture is drawn 116 x 116, centred on the origin so the rotation
    // turns it about its own centre.
    double w = code->width() * options.module, h = code->height() * options.module;
    context->drawImage(cg::RectMake(-w / 2, -h / 2, w, h), *code);
    auto scene = context->makeImage();
    if (options.blur <= 0)
        return scene;
    // A separable box blur: a horizontal pass into tmp, then a vertical pass into out.
    int W = scene->width(), H = scene->height(), r = options.blur;
    std::vector<uint8_t> in(scene->pixels().begin(), scene->pixels().end()), tmp(in.size()), out(in.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Only neighbours inside the picture count, so the mean at an edge covers fewer
            // pixels: with r = 2 at x = 0 it averages 3.
            int sum = 0, n = 0;
            for (int d = -r; d <= r; ++d)
                if (x + d >= 0 && x + d < W) { sum += in[size_t(y) * W + x + d]; ++n; }
            // Integer division truncates the mean.
            tmp[size_t(y) * W + x] = uint8_t(sum / n);
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int sum = 0, n = 0;
            for (int d = -r; d <= r; ++d)
                if (y + d >= 0 && y + d < H) { sum += tmp[size_t(y + d) * W + x]; ++n; }
            out[size_t(y) * W + x] = uint8_t(sum / n);
        }
    return cg::Bitmap::create(W, H, cg::BitmapFormat::Gray, out);
}

std::vector<RawSymbol> rawScan(const uint8_t* grey, unsigned width, unsigned height, const cg::Rect& crop,
    const std::vector<std::string>& configs)
{
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    for (const auto& config : configs)
        zbar_image_scanner_parse_config(scanner, config.c_str());
    zbar_image_t* image = zbar_image_create();
    // Y800 is libzbar's 8-bit grey format, one byte a pixel, with rows exactly width bytes long.
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, width, height);
    zbar_image_set_crop(image, unsigned(crop.origin.x), unsigned(crop.origin.y), unsigned(crop.size.width), unsigned(crop.size.height));
    // With no cleanup handler, libzbar leaves the caller's bytes alone when the image is
    // destroyed.
    zbar_image_set_data(image, grey, size_t(width) * height, nullptr);
    std::vector<RawSymbol> found;
    // Symbols are collected only when the scan reports at least one; zero or a negative error
    // gives an empty list.
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            // Bounds are the box around the symbol's location points, starting from extremes so
            // the first point sets them.
            int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
            for (unsigned i = 0; i < zbar_symbol_get_loc_size(s); ++i) {
                minX = std::min(minX, zbar_symbol_get_loc_x(s, i));
                maxX = std::max(maxX, zbar_symbol_get_loc_x(s, i));
                minY = std::min(minY, zbar_symbol_get_loc_y(s, i));
                maxY = std::max(maxY, zbar_symbol_get_loc_y(s, i));
            }
            found.push_back({ zbar_symbol_get_type(s), std::string(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s)),
                cg::RectMake(minX, minY, maxX - minX, maxY - minY) });
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

std::string zxingRead(const std::string& path)
{
    // stderr is discarded, so a failing reader shows up as empty or partial output.
    std::string command = "ZXingReader -bytes '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty result, the same as a read that found nothing.
    if (!pipe)
        return {};
    std::string output;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

} // namespace reader::testing
