/*
 * Draws a courier's logo as straight RGBA pixels and packs them into a PNG by hand. The logo is a
 * supersampled rounded badge in the catalogue colour, with the courier id in a built-in 5 x 7
 * capital font. encodePng puts a filter byte before each pixel row and wraps the rows in a zlib
 * stream of stored blocks with an Adler-32 trailer. It then writes IHDR, IDAT and IEND chunks,
 * each closed by a CRC-32. courierLogoPng ties the catalogue lookup to drawing and encoding,
 * installLogoRoutes serves it, and the only shared state is the CRC table, built once on first
 * use.
 */
#include "tools/tracking-service/logos.h"

#include "tools/tracking-service/catalogue.h"
#include "tools/tracking-service/served_pictures.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tracking {

namespace {

// kRadius is the badge's corner radius in pixels; kTextMargin is the room kept free on each side
// when the text scale is chosen.
constexpr int kWidth = 172;
constexpr int kHeight = 62;
constexpr double kRadius = 10;
constexpr int kTextMargin = 12;

// Capitals and digits, 5 x 7, one row a byte, the leftmost column in bit 4.
struct Glyph {
    // The capital or digit drawn; glyphFor matches upper-cased characters against it.
    char c;
    std::array<uint8_t, 7> rows;
};
// clang-format off
constexpr Glyph kGlyphs[] = {
    { 'A', { 0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } }, { 'B', { 0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E } },
    { 'C', { 0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E } }, { 'D', { 0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E } },
    { 'E', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F } }, { 'F', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10 } },
    { 'G', { 0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F } }, { 'H', { 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } },
    { 'I', { 0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E } }, { 'J', { 0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C } },
    { 'K', { 0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11 } }, { 'L', { 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F } },
    { 'M', { 0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11 } }, { 'N', { 0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11 } },
    { 'O', { 0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } }, { 'P', { 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10 } },
    { 'Q', { 0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D } }, { 'R', { 0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11 } },
    { 'S', { 0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E } }, { 'T', { 0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04 } },
    { 'U', { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } }, { 'V', { 0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04 } },
    { 'W', { 0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A } }, { 'X', { 0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11 } },
    { 'Y', { 0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04 } }, { 'Z', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F } },
    { '0', { 0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E } }, { '1', { 0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { '2', { 0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F } }, { '3', { 0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E } },
    { '4', { 0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02 } }, { '5', { 0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E } },
    { '6', { 0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E } }, { '7', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08 } },
    { '8', { 0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E } }, { '9', { 0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C } },
};
// clang-format on

const Glyph* glyphFor(char c)
{
    // Upper-casing lets lower-case ids find their glyphs; characters without one, such as '_',
    // give nullptr and are left out of the text.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& glyph : kGlyphs) {
        if (glyph.c == c)
            return &glyph;
    }
    return nullptr;
}

struct Rgb {
    double r, g, b;
};

// "#RRGGBB"; grey for anything else.
Rgb parseColor(std::string_view text)
{
    // A character that is not a hex digit adds 0 but clears ok, so the result is grey; "#FF8000"
    // gives 1.0, about 0.502 and 0.0.
    if (text.size() == 7 && text[0] == '#') {
        unsigned value = 0;
        bool ok = true;
        for (char c : text.substr(1)) {
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                            ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                            ? c - 'A' + 10
                                                                    : -1;
            ok = ok && digit >= 0;
            value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
        }
        if (ok)
            return { ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0 };
    }
    return { 0.5, 0.5, 0.5 };
}

// Whether a point lies in the rounded badge that fills the picture less a one-pixel margin.
bool insideBadge(double x, double y)
{
    double left = 1, top = 1, right = kWidth - 1, bottom = kHeight - 1;
    if (x < left || x > right || y < top || y > bottom)
        return false;
    // The point is clamped into the rectangle inset by the radius; along straight edges dx or dy
    // is 0, while near a corner the distance to that corner's centre decides. Example: (1, 1)
    // clamps to (11, 11), about 14.1 away, so it lies outside.
    double cx = std::clamp(x, left + kRadius, right - kRadius);
    double cy = std::clamp(y, top + kRadius, bottom - kRadius);
    double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= kRadius * kRadius;
}

// Straight (not premultiplied) RGBA pixels of the logo.
std::vector<uint8_t> drawLogo(const Courier& courier)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    Rgb base = parseColor(courier.color);

    // The text in white capitals, as large as fits; a cell is 6 columns by 7 rows of squares.
    std::string text;
    for (const char* c = courier.exid; *c; ++c) {
        if (glyphFor(*c))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    int count = static_cast<int>(text.size());
    // The width of n cells is n * 6 * scale less one trailing gap of scale, and 148 pixels are
    // free. Six characters keep scale 4 (140); seven need scale 3 (164 at 4, 123 at 3). The scale
    // never goes below 1.
    int scale = 4;
    while (scale > 1 && count * 6 * scale - scale > kWidth - 2 * kTextMargin)
        --scale;
    // Empty text has width 0, so isText is false everywhere and the badge is plain.
    int textWidth = count ? count * 6 * scale - scale : 0;
    int textLeft = (kWidth - textWidth) / 2;
    // At scale 4 the text starts at row (62 - 28) / 2 = 17.
    int textTop = (kHeight - 7 * scale) / 2;
    auto isText = [&](int x, int y) {
        int col = x - textLeft, row = y - textTop;
        if (col < 0 || row < 0 || col >= textWidth || row >= 7 * scale)
            return false;
        // Each cell is 6 squares wide; the sixth square (within 5) is the gap between characters.
        int cell = col / (6 * scale);
        int within = (col % (6 * scale)) / scale;
        if (within >= 5)
            return false;
        const Glyph* glyph = glyphFor(text[static_cast<size_t>(cell)]);
        // The leftmost column sits in bit 4, so square `within` is bit 4 - within of the glyph
        // row.
        return glyph && (glyph->rows[static_cast<size_t>(row / scale)] >> (4 - within) & 1);
    };

    for (int y = 0; y < kHeight; ++y) {
        // Lighter at the top, as a glossy badge.
        double light = 0.18 * (1 - static_cast<double>(y) / (kHeight - 1));
        for (int x = 0; x < kWidth; ++x) {
            int covered = 0;
            // Sixteen samples per pixel give the badge's anti-aliased edge: alpha is covered * 255
            // / 16, so full coverage is 255 and half is 127. Pixels with no covered sample stay
            // fully transparent zeros.
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx)
                    covered += insideBadge(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            }
            if (!covered)
                continue;
            // Text is decided once per whole pixel, so glyph squares keep hard edges. Outside the
            // text, the colour is mixed toward white by `light`, from 0.18 at the top row to 0 at
            // the bottom.
            Rgb c = isText(x, y) ? Rgb { 1, 1, 1 } : Rgb { base.r + (1 - base.r) * light, base.g + (1 - base.g) * light, base.b + (1 - base.b) * light };
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(std::lround(c.r * 255));
            p[1] = static_cast<uint8_t>(std::lround(c.g * 255));
            p[2] = static_cast<uint8_t>(std::lround(c.b * 255));
            p[3] = static_cast<uint8_t>(covered * 255 / 16);
        }
    }
    return pixels;
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // Built once on first use; a static local's initialization is thread-safe, so concurrent first
    // calls are fine.
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverting before and after lets `crc` carry a running value across calls; putChunk starts
    // from 0 and covers the chunk's type and data, not its length.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void putChunk(std::string& out, std::string_view type, const std::string& data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    putBigEndian(out, crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// A zlib stream of stored (uncompressed) blocks: small pictures need no compressor.
std::string zlibStored(const std::string& raw)
{
    std::string out = "\x78\x01";
    size_t offset = 0;
    // Each stored block holds at most 65535 bytes: a final-block flag byte, then the length and
    // its one's complement, both little-endian. The do-while writes one final empty block when the
    // input is empty. A logo's rows are 62 x 689 = 42718 bytes, so they fit one block.
    do {
        size_t length = std::min<size_t>(raw.size() - offset, 65535);
        bool last = offset + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, offset, length);
        offset += length;
    } while (offset < raw.size());
    // The Adler-32 of the raw bytes closes the zlib stream, written big-endian.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

std::string encodePng(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 4 + 1));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type byte, so the raw data is height * (width * 4 + 1)
        // bytes.
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<size_t>(y) * width * 4]), static_cast<size_t>(width) * 4);
    }
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace

    // The 8-byte PNG signature, then the chunks in the order the format requires: IHDR first, IEND
    // last.
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", "");
    return png;
}

} // namespace

std::optional<std::string> courierLogoPng(std::string_view exid)
{
    const Courier* courier = findCourier(exid);
    if (!courier)
        return std::nullopt;
    return encodePng(drawLogo(*courier), kWidth, kHeight);
}

void pointLogosAtHost(nlohmann::json& reply, std::string_view host)
{
    pointPicturesAtHost(reply, host, kCatalogueLogoPrefix, "logo");
}

void installLogoRoutes(httplib::Server& server)
{
    // The pattern admits only lower-case letters, digits and '_' before .png, so other paths never
    // reach the catalogue lookup.
    server.Get(R"(/logo/([a-z0-9_]+)\.png)", [](const httplib::Request& request, httplib::Response& response) {
        respondWithPng(response, courierLogoPng(request.matches[1].str()), "no such courier");
    });
}

} // namespace tracking
