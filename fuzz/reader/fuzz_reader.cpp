// The reader kit's entry points on arbitrary input; the first byte picks one:
//  0  an image of random size, crop and data length scanned by the decoder; the pixel bytes end
//     against an unreadable page, so a read past them faults even inside libzbar (which is not
//     instrumented);
//  1  a configuration string;
//  2  the frame-to-RGB conversion over random planes, strides and row counts, each plane against
//     an unreadable page;
//  3  the checksummed decipher that a scanned "number##cipher" text reaches, and the split of
//     such a text.
#include "fuzz/fuzz_check.h"
#include "core/service/cipher_util.h"
#include "platform/foundation/string.h"
#include "reader/cv_image.h"
#include "reader/image.h"
#include "reader/scanner.h"
#include "reader/symbols.h"

#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using fuzz_support::check;

namespace {

// `size` bytes that end exactly where an unreadable page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size)
    {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_pages = (size + page - 1) / page;
        m_length = (m_pages + 1) * page;
        m_base = static_cast<uint8_t*>(mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        check(m_base != MAP_FAILED);
        check(mprotect(m_base + m_pages * page, page, PROT_NONE) == 0);
        m_data = m_base + m_pages * page - size;
    }
    ~GuardedBytes() { munmap(m_base, m_length); }
    uint8_t* data() { return m_data; }

private:
    uint8_t* m_base;
    uint8_t* m_data;
    size_t m_pages;
    size_t m_length;
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    unsigned u16() { return unsigned(byte()) | unsigned(byte()) << 8; }
    double real()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(byte()) << (8 * i);
        double value;
        std::memcpy(&value, &bits, 8);
        // Mostly sensible values, sometimes anything at all (NaN, infinities, huge).
        return bits >> 63 ? value : double(bits % 2000) - 200;
    }
    std::string rest() { std::string s(reinterpret_cast<const char*>(data + at), size - at); at = size; return s; }
};

void scanImage(Reader& in)
{
    unsigned width = in.u16() % 700, height = in.u16() % 700;
    cg::Rect crop = cg::RectMake(in.real(), in.real(), in.real(), in.real());
    uint32_t format = in.byte() % 4 == 0 ? reader::fourccOf('G', 'R', 'E', 'Y') : reader::FormatY800;
    size_t length = size_t(width) * height;
    // Sometimes a length that does not match the size.
    uint8_t skew = in.byte();
    if (skew % 3 == 0 && length)
        length = (length * (skew % 7)) / 7;
    GuardedBytes bytes(length ? length : 1);
    for (size_t i = 0; i < length; ++i)
        bytes.data()[i] = in.byte() ^ uint8_t(i * 31);
    auto image = reader::CodeImage::create();
    image->setFormat(format);
    image->setSize(cg::SizeMake(in.real() > 1000 ? in.real() : double(width), double(height)));
    image->setSize(cg::SizeMake(width, height));
    image->setCrop(crop);
    image->setData(length ? bytes.data() : nullptr, length);
    auto scanner = reader::CodeImageScanner::create();
    scanner->setEnableCache(in.byte() & 1);
    int n = scanner->scanImage(image.get());
    check(n >= -1);
    if (auto results = scanner->results()) {
        results->setFilterSymbols(in.byte() & 1);
        for (const auto& symbol : *results) {
            auto text = symbol->data();
            check(!text || ns::isValidUTF8(*text));
            symbol->bounds();
        }
    }
    cg::Rect stored = image->crop();
    check(stored.origin.x + stored.size.width <= width && stored.origin.y + stored.size.height <= height);
    image->setData(nullptr, 0);
    image->setFormat(reader::fourccOf('R', 'G', 'B', "34Q"[in.byte() % 3]));
    image->setData(length ? bytes.data() : nullptr, length);
    if (auto picture = image->UIImage())
        picture->CGImage()->colorAtPixel(int(width) - 1, int(height) - 1);
    image->setData(nullptr, 0);
}

void convert(Reader& in)
{
    int width = int(in.u16() % 300), height = int(in.u16() % 300);
    size_t lumaStride = in.u16() % 400, chromaStride = in.u16() % 400;
    int chromaRows = int(in.u16() % 200);
    size_t lumaSize = lumaStride * size_t(height), chromaSize = chromaStride * size_t(chromaRows);
    GuardedBytes luma(lumaSize ? lumaSize : 1), chroma(chromaSize ? chromaSize : 1);
    for (size_t i = 0; i < lumaSize; ++i)
        luma.data()[i] = in.byte();
    for (size_t i = 0; i < chromaSize; ++i)
        chroma.data()[i] = in.byte();
    // A plane the frame says it has is never smaller than its rows: the reader of the frame
    // hands over strides and row counts, and the conversion may read only what they cover.
    const uint8_t* lumaPlane = lumaSize ? luma.data() : nullptr;
    const uint8_t* chromaPlane = chromaSize ? chroma.data() : nullptr;
    std::vector<uint8_t> rgb(size_t(width) * 3 * size_t(height + 1));
    bool converted = reader::convert420vToRGB(lumaPlane, lumaStride, chromaPlane, chromaStride, chromaRows, width, height, rgb.data());
    if (converted)
        check(lumaStride >= size_t(width) && chromaStride >= size_t(width + 1) / 2 * 2 && chromaRows >= (height + 1) / 2);
}

void decipher(Reader& in)
{
    std::string text = in.rest();
    size_t separator = text.find("##");
    std::string number = text.substr(0, separator);
    std::string cipher = separator == std::string::npos ? std::string() : text.substr(separator + 2);
    cipher = cipher.substr(0, cipher.find("##"));
    auto plain = core::CipherUtil::decryptWithString(cipher, number);
    if (plain)
        check(ns::isValidUTF8(plain->utf8()));
    core::CipherUtil::decryptWithString(text, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Reader in { data + 1, size - 1 };
    switch (data[0] % 4) {
    case 0:
        scanImage(in);
        break;
    case 1:
        reader::CodeImageScanner::create()->parseConfig(in.rest());
        break;
    case 2:
        convert(in);
        break;
    case 3:
        decipher(in);
        break;
    }
    return 0;
}
