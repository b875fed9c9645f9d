// JPEG through libjpeg-turbo. libjpeg reports fatal errors by longjmp: every object whose state
// changes after setjmp lives behind a pointer taken before it, so nothing is left indeterminate
// when an error jumps back.
#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace cg {

namespace {

// Manager comes first so that the error pointer libjpeg hands back can be cast to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated = false;
};

void errorExit(j_common_ptr info)
{
    // Jumps back to the setjmp in decodeInto or encodeInto, which then returns false instead of
    // libjpeg ending the process.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Negative levels are warnings; only the premature-end warning is recorded, the rest are dropped.
void emitMessage(j_common_ptr info, int level)
{
    // A picture cut short decodes as grey padding after a warning; we take it as not a picture.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(info->err)->truncated = true;
}

// Suppresses libjpeg's default printing of messages.
void outputMessage(j_common_ptr) { }

void installErrorManager(ErrorManager& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.emit_message = emitMessage;
    errors.manager.output_message = outputMessage;
}

// Allocated on the heap by the caller so its fields are reached through a pointer across the
// longjmp; the destructor frees libjpeg's decoder only if it was created.
struct DecodeState {
    ErrorManager errors;
    jpeg_decompress_struct info;
    DecodedPixels decoded;
    std::vector<uint8_t> cmykRow;
    bool created = false;
    ~DecodeState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Any libjpeg fatal error lands at the setjmp and returns false; the caller's unique_ptr then
// destroys the state.
bool decodeInto(DecodeState* state, std::span<const uint8_t> bytes)
{
    installErrorManager(state->errors);
    state->info.err = &state->errors.manager;
    if (setjmp(state->errors.jump))
        return false;
    jpeg_create_decompress(&state->info);
    // Set right after creation so the destructor releases the decoder after any later failure.
    state->created = true;
    jpeg_mem_src(&state->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK)
        return false;
    JDIMENSION width = state->info.image_width, height = state->info.image_height;
    // Rejects empty pictures, either side above the bitmap limit, and pixel counts above the
    // decode limit; the product is in size_t so it cannot overflow before the test.
    if (width == 0 || height == 0 || width > JDIMENSION(Bitmap::maximumDimension)
        || height > JDIMENSION(Bitmap::maximumDimension) || size_t(width) * height > maximumDecodedPixels)
        return false;

    DecodedPixels& decoded = state->decoded;
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    bool cmyk = state->info.jpeg_color_space == JCS_CMYK || state->info.jpeg_color_space == JCS_YCCK;
    // Greyscale stays one channel; colour decodes straight into four-byte BGRX rows, and CMYK and
    // YCCK decode as CMYK into a scratch row for conversion here.
    if (state->info.jpeg_color_space == JCS_GRAYSCALE) {
        decoded.format = BitmapFormat::Gray;
        state->info.out_color_space = JCS_GRAYSCALE;
    } else {
        decoded.format = BitmapFormat::RGBNoAlpha;
        state->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    }
    decoded.bytesPerRow = defaultBytesPerRow(decoded.format, decoded.width);
    // The pixel buffer is sized before decompression starts, so each scanline writes in place.
    decoded.pixels.resize(decoded.bytesPerRow * height);
    if (cmyk)
        state->cmykRow.resize(4 * size_t(width));

    jpeg_start_decompress(&state->info);
    // Reads one scanline at a time into the row at output_scanline, which libjpeg advances after
    // each read.
    while (state->info.output_scanline < height) {
        uint8_t* row = decoded.pixels.data() + decoded.bytesPerRow * state->info.output_scanline;
        JSAMPROW target = cmyk ? state->cmykRow.data() : row;
        if (jpeg_read_scanlines(&state->info, &target, 1) != 1)
            return false;
        if (cmyk) {
            // Pictures written by the usual desktop tools store CMYK inverted (Adobe marker).
            bool inverted = state->info.saw_Adobe_marker;
            for (JDIMENSION x = 0; x < width; ++x) {
                const uint8_t* p = state->cmykRow.data() + 4 * x;
                unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                // Each channel is multiplied by K with rounding and packed with full alpha. For
                // inverted data, c = 255 and k = 128 give (255 * 128 + 127) / 255 = 128; plain
                // CMYK zeros flip to 255 and give white.
                uint32_t pixel = 0xff000000u | ((c * k + 127) / 255) << 16 | ((m * k + 127) / 255) << 8 | ((y * k + 127) / 255);
                std::memcpy(row + 4 * x, &pixel, 4);
            }
        }
        // Checked after every row so a cut-short picture stops decoding as soon as the warning
        // appears.
        if (state->errors.truncated)
            return false;
    }
    jpeg_finish_decompress(&state->info);
    // The final check catches truncation reported during finishing.
    return !state->errors.truncated;
}

// Same pointer discipline as decoding; the destructor also frees the output buffer jpeg_mem_dest
// allocated with malloc.
struct EncodeState {
    ErrorManager errors;
    jpeg_compress_struct info;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    std::vector<uint8_t> row;
    std::vector<uint32_t> premultiplied;
    bool created = false;
    ~EncodeState()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(output);
    }
};

bool encodeInto(EncodeState* state, const Bitmap& bitmap, int quality)
{
    installErrorManager(state->errors);
    state->info.err = &state->errors.manager;
    if (setjmp(state->errors.jump))
        return false;
    jpeg_create_compress(&state->info);
    state->created = true;
    jpeg_mem_dest(&state->info, &state->output, &state->outputSize);
    int width = bitmap.width();
    // Greyscale bitmaps are written as one component straight from their rows; every other format
    // goes through conversion to packed three-byte RGB.
    bool gray = bitmap.format() == BitmapFormat::Gray;
    state->info.image_width = static_cast<JDIMENSION>(width);
    state->info.image_height = static_cast<JDIMENSION>(bitmap.height());
    state->info.input_components = gray ? 1 : 3;
    state->info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&state->info);
    jpeg_set_quality(&state->info, quality, TRUE);
    jpeg_start_compress(&state->info, TRUE);
    state->row.resize(3 * size_t(width));
    state->premultiplied.resize(size_t(width));
    while (state->info.next_scanline < state->info.image_height) {
        const uint8_t* source = bitmap.pixels().data() + bitmap.bytesPerRow() * state->info.next_scanline;
        // libjpeg takes a non-const row pointer; for greyscale it is handed the bitmap's own row.
        JSAMPROW row = const_cast<JSAMPROW>(source);
        if (!gray) {
            // Each row goes to premultiplied 32-bit pixels and back out as packed RGB, so every
            // source format is handled by the same pair of converters.
            rowToPremultiplied(bitmap.format(), source, state->premultiplied.data(), width);
            rowFromPremultiplied(BitmapFormat::RGBPacked, state->premultiplied.data(), state->row.data(), width);
            row = state->row.data();
        }
        jpeg_write_scanlines(&state->info, &row, 1);
    }
    jpeg_finish_compress(&state->info);
    return true;
}

} // namespace

bool looksLikeJPEG(std::span<const uint8_t> bytes)
{
    // Matches the start-of-image marker followed by the first byte of the next marker.
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::optional<DecodedPixels> decodeJPEG(std::span<const uint8_t> bytes)
{
    auto state = std::make_unique<DecodeState>();
    if (!decodeInto(state.get(), bytes))
        return std::nullopt;
    // Moves the pixels out of the state before the state is destroyed.
    return std::move(state->decoded);
}

std::vector<uint8_t> encodeJPEG(const Bitmap& bitmap, int quality)
{
    auto state = std::make_unique<EncodeState>();
    // An empty vector stands for failure, both after an error and when no output was produced.
    if (!encodeInto(state.get(), bitmap, quality) || !state->output)
        return {};
    return std::vector<uint8_t>(state->output, state->output + state->outputSize);
}

} // namespace cg
