// The reader kit's hot paths, each beside what it is held against:
//  - scanning 100 generated camera frames (codes of four kinds at several sizes, angles and
//    blurs) through CodeImage and CodeImageScanner, and through libzbar's C API alone, with the
//    same settings (goal: the kit within 1.05x of raw);
//  - turning a '420v' frame into RGB at 640 x 480 and 1280 x 720 (MB/s of output), against a
//    plain loop of the same arithmetic (goal: at least as fast, the same bytes; checked before
//    the runs).
#include "code_scenes.h"

#include "reader/cv_image.h"
#include "reader/image.h"
#include "reader/scanner.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace reader;

const std::vector<std::shared_ptr<cg::Bitmap>>& frames()
{
    // Built once on first call and shared by both scanners, so both scan identical frames.
    static const std::vector<std::shared_ptr<cg::Bitmap>> all = [] {
        std::vector<std::shared_ptr<cg::Bitmap>> made;
        const testing::CodeKind kinds[] = { testing::CodeKind::QR, testing::CodeKind::Code128, testing::CodeKind::EAN13, testing::CodeKind::I25 };
        const char* texts[] = { "SF1234567890##3f8a", "YT2008889990021", "690123456789", "0011223344" };
        for (int i = 0; i < 100; ++i) {
            testing::SceneOptions options;
            // Parameters cycle with i: for i = 7, module 3, angle (2 - 2) x 0.05 = 0 and blur 1,
            // on an I25 code.
            options.module = 2 + i % 3;
            options.angle = (i % 5 - 2) * 0.05;
            options.blur = i % 4 == 3 ? 1 : 0;
            // Kind and text share index i % 4, so each kind always carries the same text.
            made.push_back(testing::codeScene(kinds[i % 4], texts[i % 4], options));
        }
        return made;
    }();
    return all;
}

void KitScan(benchmark::State& state)
{
    auto scanner = CodeImageScanner::create();
    // Density 3 on both axes, the same settings RawScan gives libzbar.
    scanner->setSymbology(SymbologyAll, ConfigXDensity, 3);
    scanner->setSymbology(SymbologyAll, ConfigYDensity, 3);
    auto image = CodeImage::create();
    image->setFormat(FormatY800);
    // Every scene must be a 640 x 480 single-channel bitmap, since this size and format are set
    // once for all frames.
    image->setSize(cg::SizeMake(640, 480));
    const auto& scenes = frames(); // made before the timing starts
    long found = 0;
    for (auto _ : state) {
        for (const auto& frame : scenes) {
            image->setData(frame->pixels().data(), frame->pixels().size());
            // Sums the scanner's return value per frame; the counter divides the sum by passes.
            found += scanner->scanImage(image.get());
        }
    }
    // The pixels belong to frames(), so the image is detached from them when the runs end.
    image->setData(nullptr, 0);
    state.counters["symbols/pass"] = double(found) / double(state.iterations());
}
BENCHMARK(KitScan)->Unit(benchmark::kMillisecond);

void RawScan(benchmark::State& state)
{
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, 3);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, 3);
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    // zbar_fourcc packs the four characters into the Y800 format code, matching FormatY800 on the
    // kit side.
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, 640, 480);
    const auto& scenes = frames();
    long found = 0;
    for (auto _ : state) {
        for (const auto& frame : scenes) {
            // No cleanup handler is passed, so libzbar never releases the frame's pixels.
            zbar::zbar_image_set_data(image, frame->pixels().data(), frame->pixels().size(), nullptr);
            found += zbar::zbar_scan_image(scanner, image);
        }
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    state.counters["symbols/pass"] = double(found) / double(state.iterations());
}
BENCHMARK(RawScan)->Unit(benchmark::kMillisecond);

// Strides are 64 bytes wider than the width, so the converter must skip row padding; at 640 x 480
// the luma plane is 704 x 480 bytes and the chroma plane 704 x 240.
struct Frame {
    int width, height;
    size_t lumaStride, chromaStride;
    std::vector<uint8_t> luma, chroma;
    Frame(int w, int h) : width(w), height(h), lumaStride(size_t(w) + 64), chromaStride(size_t(w) + 64)
    {
        luma.resize(lumaStride * h);
        // One chroma row serves two luma rows; an odd height rounds up, e.g. 5 rows need 3.
        chroma.resize(chromaStride * ((h + 1) / 2));
        // A fixed seed fills the same bytes every run; each byte takes bits 16 to 23 of the
        // congruential step.
        uint32_t seed = 12345;
        for (auto* plane : { &luma, &chroma })
            for (auto& b : *plane)
                b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    }
};

// The same arithmetic written plainly: every pixel computed on its own, clamped through a
// function call per channel.
void referenceConvert(const Frame& f, uint8_t* rgb)
{
    auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int i = 0; i < f.height; ++i)
        for (int j = 0; j < f.width; ++j) {
            int y = f.luma[f.lumaStride * i + j];
            // Cb and Cr sit interleaved, one pair per two columns: j = 5 reads Cb at byte 4 and Cr
            // at byte 5 of chroma row i / 2.
            int cb = f.chroma[f.chromaStride * (i / 2) + (j / 2) * 2];
            int cr = f.chroma[f.chromaStride * (i / 2) + (j / 2) * 2 + 1];
            // For y = 16, L = 4769 x 16 - 76304 = 0.
            int L = 4769 * y - 76304;
            uint8_t* out = rgb + (size_t(i) * f.width + j) * 3;
            out[0] = clamp((L + 6537 * (cr - 128) + 2048) / 4096);
            // Cb is not offset here: 207360 = 1604 x 128 + 2048 folds in its 128 offset and the
            // 2048 rounding term; out[2] likewise uses 1055616 = 8263 x 128 - 2048.
            out[1] = clamp((L - 1604 * cb - 3329 * (cr - 128) + 207360) / 4096);
            out[2] = clamp((L + 8263 * cb - 1055616) / 4096);
        }
}

// Runs both converters over the whole frame and compares every output byte.
bool sameBytes(const Frame& f)
{
    std::vector<uint8_t> a(size_t(f.width) * f.height * 3), b(a.size());
    // The chroma row count passed here, (height + 1) / 2, matches the plane Frame allocated.
    convert420vToRGB(f.luma.data(), f.lumaStride, f.chroma.data(), f.chromaStride, (f.height + 1) / 2, f.width, f.height, a.data());
    referenceConvert(f, b.data());
    return a == b;
}

void KitConvert(benchmark::State& state)
{
    Frame f(int(state.range(0)), int(state.range(1)));
    // A mismatch ends the row before timing, so no throughput is reported for differing output.
    if (!sameBytes(f)) {
        state.SkipWithError("the kit's bytes differ from the reference loop's");
        return;
    }
    std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
    for (auto _ : state) {
        convert420vToRGB(f.luma.data(), f.lumaStride, f.chroma.data(), f.chromaStride, (f.height + 1) / 2, f.width, f.height, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    // Throughput counts RGB output bytes, 640 x 480 x 3 = 921600 per iteration at the smaller
    // size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
// The two arguments are width and height, read back as range(0) and range(1).
BENCHMARK(KitConvert)->Args({ 640, 480 })->Args({ 1280, 720 });

void ReferenceConvert(benchmark::State& state)
{
    Frame f(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
    for (auto _ : state) {
        referenceConvert(f, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(ReferenceConvert)->Args({ 640, 480 })->Args({ 1280, 720 });

} // namespace
