/*
 * Tests the libzbar wrapper. CodeImage holds a format, a size, a crop and borrowed bytes;
 * CodeImageScanner scans it and can keep a cache of recent symbols; CodeSymbol and CodeSymbolSet
 * read back the results. Generated scenes from code_scenes are scanned both through the wrapper
 * (kitScan) and through raw libzbar or an independent decoder, and the answers must match. Further
 * cases fix the wrapper's own rules: fourcc packing, rounding and clamping of size and crop,
 * refusal of short data, the cache's two-second rule on a virtual clock, config parsing, grey
 * still pictures and byte sharing with pictures.
 */
#include "code_scenes.h"

#include "platform/foundation/data.h"
#include "platform/foundation/log.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/graphics/image.h"
#include "reader/image.h"
#include "reader/scanner.h"
#include "reader/symbols.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

using namespace reader;
using namespace zbar;
namespace scenes = reader::testing;
using scenes::CodeKind;

namespace {

// The wrapper's answer: scanImage's return value and the symbols it left on the image.
struct KitResult {
    int count;
    std::vector<scenes::RawSymbol> symbols;
};

// Hands each config string to a fresh scanner in order, then scans a Y800 image of the whole scene
// with the given crop, borrowing the scene's bytes. Symbols whose data is not UTF-8 are recorded
// as "<not UTF-8>" so they still take part in the comparison. The bytes are detached before
// returning, so the image keeps no pointer into the scene.
KitResult kitScan(const std::shared_ptr<cg::Bitmap>& scene, const cg::Rect& crop, const std::vector<std::string>& configs = {})
{
    auto scanner = CodeImageScanner::create();
    for (const auto& config : configs)
        scanner->parseConfig(config);
    auto image = CodeImage::create();
    image->setFormat(CodeImage::fourcc("Y800"));
    image->setSize(cg::SizeMake(scene->width(), scene->height()));
    image->setCrop(crop);
    image->setData(scene->pixels().data(), scene->pixels().size());
    KitResult result { scanner->scanImage(image.get()), {} };
    if (auto symbols = image->symbols())
        for (const auto& symbol : *symbols)
            result.symbols.push_back({ symbol->type(), symbol->data().value_or("<not UTF-8>"), symbol->bounds() });
    image->setData(nullptr, 0);
    return result;
}

// Used only in trace messages; "?" covers any value outside the four kinds.
std::string kindName(CodeKind kind)
{
    switch (kind) {
    case CodeKind::QR: return "QR";
    case CodeKind::Code128: return "Code128";
    case CodeKind::EAN13: return "EAN13";
    case CodeKind::I25: return "I25";
    }
    return "?";
}

// One generated scene: type is the libzbar symbol type it must read as, and module, angle and blur
// go into the scene options.
struct SceneCase {
    CodeKind kind;
    std::string text;     // what is encoded
    std::string expected; // what a decoder reads
    int type;
    double module;
    double angle;
    int blur;
};

// EAN13 rows encode 12 digits and read back 13, the last being the check digit. For 690123456789
// the sum with weights 1,3,1,3 and so on is 128, and (10 - 8) mod 10 = 2, giving 6901234567892.
const SceneCase sceneCases[] = {
    { CodeKind::QR, "SF1234567890##3f8a", "SF1234567890##3f8a", ZBAR_QRCODE, 4, 0, 0 },
    { CodeKind::QR, "SF1234567890##3f8a", "SF1234567890##3f8a", ZBAR_QRCODE, 4, 0.35, 0 },
    { CodeKind::QR, "SF1234567890##3f8a", "SF1234567890##3f8a", ZBAR_QRCODE, 5, 0.6, 1 },
    { CodeKind::QR, "SF1234567890##3f8a", "SF1234567890##3f8a", ZBAR_QRCODE, 4, 0.2, 2 },
    { CodeKind::Code128, "7700123456789", "7700123456789", ZBAR_CODE128, 2, 0, 0 },
    { CodeKind::Code128, "YT2008889990021", "YT2008889990021", ZBAR_CODE128, 3, 0.08, 1 },
    { CodeKind::Code128, "ABC-123", "ABC-123", ZBAR_CODE128, 4, 1.57079632679, 0 },
    { CodeKind::EAN13, "690123456789", "6901234567892", ZBAR_EAN13, 3, 0, 0 },
    { CodeKind::EAN13, "400638133393", "4006381333931", ZBAR_EAN13, 3, -0.05, 1 },
    { CodeKind::I25, "12345678", "12345678", ZBAR_I25, 3, 0, 0 },
    { CodeKind::I25, "0011223344", "0011223344", ZBAR_I25, 2, 0.05, 1 },
};

} // namespace

// The kit reads exactly what libzbar reads on its own from the same bytes, with the same
// settings and crop: types, texts and where the codes lie.
TEST(CodeImageScanner, ReadsWhatRawLibzbarReadsOnGeneratedScenes)
{
    for (const auto& c : sceneCases) {
        SCOPED_TRACE(kindName(c.kind) + " " + c.text + " module " + std::to_string(c.module) + " angle "
            + std::to_string(c.angle) + " blur " + std::to_string(c.blur));
        scenes::SceneOptions options;
        options.module = c.module;
        options.angle = c.angle;
        options.blur = c.blur;
        auto scene = scenes::codeScene(c.kind, c.text, options);
        ASSERT_TRUE(scene);
        // Each scene is scanned twice, once with libzbar's default density and once with x- and
        // y-density 3, a sparser scan; wrapper and raw libzbar get the same configs both times.
        for (const auto& configs : { std::vector<std::string> {}, std::vector<std::string> { "*.x-density=3", "*.y-density=3" } }) {
            cg::Rect whole = cg::RectMake(0, 0, 640, 480);
            // rawScan takes the same bytes, dimensions, crop and configs, and returns RawSymbols
            // to compare with the wrapper's.
            auto raw = scenes::rawScan(scene->pixels().data(), 640, 480, whole, configs);
            auto kit = kitScan(scene, whole, configs);
            // Both the count scanImage returns and the symbol list must agree with raw libzbar.
            EXPECT_EQ(kit.count, int(raw.size()));
            EXPECT_EQ(kit.symbols, raw);
            // Sparser scanning may miss what the full density reads; the kit must miss it too.
            if (!configs.empty())
                continue;
            // Only the default density must actually read the code; its type and text are then
            // checked, the text including any check digit.
            EXPECT_EQ(raw.size(), 1u) << "the scene should be readable";
            if (raw.size() != 1)
                continue;
            EXPECT_EQ(raw[0].type, c.type);
            EXPECT_EQ(raw[0].text, c.expected);
        }
        // The code lies in the middle: a crop of the left eighth holds none of it.
        cg::Rect aside = cg::RectMake(0, 0, 80, 480);
        // The crop keeps 80 of the 640 columns.
        EXPECT_TRUE(scenes::rawScan(scene->pixels().data(), 640, 480, aside).empty());
        EXPECT_EQ(kitScan(scene, aside).count, 0);
    }
}

// An independent decoder reads the same text from the picture as saved to a file, and nothing
// from the part a crop leaves out.
TEST(CodeImageScanner, AnIndependentDecoderAgreesOnTheSavedPicture)
{
    // The PNG files go under a temporary directory named for this process, so concurrent runs do
    // not share files.
    auto dir = std::filesystem::temp_directory_path() / ("reader-zxing-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A sample of the cases: the plain QR, the turned QR, the turned and blurred Code128, the
    // plain EAN-13 and the plain I25.
    for (size_t i : { size_t(0), size_t(1), size_t(5), size_t(7), size_t(9) }) {
        const auto& c = sceneCases[i];
        SCOPED_TRACE(kindName(c.kind) + " " + c.text);
        scenes::SceneOptions options;
        options.module = c.module;
        options.angle = c.angle;
        options.blur = c.blur;
        auto scene = scenes::codeScene(c.kind, c.text, options);
        auto path = (dir / ("scene" + std::to_string(i) + ".png")).string();
        auto png = scene->PNGRepresentation();
        ASSERT_TRUE(png && png->writeToFile(path, true));
        // zxingRead decodes the saved file; for a picture without a code the crop check below
        // expects the empty string.
        EXPECT_EQ(scenes::zxingRead(path), c.expected);
        EXPECT_EQ(kitScan(scene, cg::RectMake(0, 0, 640, 480)).symbols.at(0).text, c.expected);

        // imageInRect cuts the left 80 columns into a picture of their own, which is saved and
        // decoded separately.
        auto aside = scene->imageInRect(cg::RectMake(0, 0, 80, 480));
        auto asidePath = (dir / ("aside" + std::to_string(i) + ".png")).string();
        ASSERT_TRUE(aside->PNGRepresentation()->writeToFile(asidePath, true));
        EXPECT_EQ(scenes::zxingRead(asidePath), "");
    }
    std::filesystem::remove_all(dir);
}

TEST(CodeImage, FourccPacksTheFirstCharactersLowestFirst)
{
    // The first character goes into the lowest byte: in "Y800", 'Y' (0x59) is the low byte and '0'
    // (0x30) the high one, giving 0x30303859. Fewer than four characters leave the high bytes zero
    // ("AB" gives 0x4241), more use only the first four, and nil or empty give 0.
    struct { std::optional<std::string> text; uint32_t code; } cases[] = {
        { "Y800", 0x30303859 }, { "CV2P", 0x50325643 }, { "AB", 0x4241 }, { std::nullopt, 0 }, { "", 0 }, { "RGB4x", 0x34424752 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeImage::fourcc(c.text), c.code) << c.text.value_or("nil");
    EXPECT_EQ(FormatY800, 0x30303859u);
    EXPECT_EQ(FormatCV2P, 0x50325643u);
}

TEST(CodeImage, SizeAndCropRoundAndClampBeforeReachingLibzbar)
{
    auto image = CodeImage::create();
    // Sizes round to whole pixels: 99.5 gives 100 and 40.4 gives 40.
    image->setSize(cg::SizeMake(99.5, 40.4));
    EXPECT_EQ(image->size(), cg::SizeMake(100, 40));
    EXPECT_EQ(image->crop(), cg::RectMake(0, 0, 100, 40)) << "a new size resets the crop";
    // Each crop field rounds on its own: 0.4 to 0, 0.6 to 1, 10.5 to 11 and 0.49 to 0.
    image->setCrop(cg::RectMake(0.4, 0.6, 10.5, 0.49));
    EXPECT_EQ(image->crop(), cg::RectMake(0, 1, 11, 0));

    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The origin is clamped into the image, NaN counting as 0, and the extent is clamped to what
    // remains beyond it. An origin of 10,5 in a 100 × 40 image leaves at most 90 × 35. An x of
    // 1e12 clamps to 100, which leaves width 0. A negative width becomes 0, and a height of 1e20
    // fills all 40 rows.
    struct { cg::Rect crop; cg::Rect stored; } crops[] = {
        { cg::RectMake(-5, -0.7, 20, 10), cg::RectMake(0, 0, 20, 10) },
        { cg::RectMake(nan, 3, nan, 4), cg::RectMake(0, 3, 0, 4) },
        { cg::RectMake(10, 5, 1e300, inf), cg::RectMake(10, 5, 90, 35) },
        { cg::RectMake(1e12, -1e12, 5, 5), cg::RectMake(100, 0, 0, 5) },
        { cg::RectMake(-inf, 0, -3, 1e20), cg::RectMake(0, 0, 0, 40) },
    };
    for (const auto& c : crops) {
        image->setCrop(c.crop);
        EXPECT_EQ(image->crop(), c.stored);
    }
    // Sizes clamp as well: negative and NaN become 0, and the upper limit is 1 << 30, which is
    // 1073741824.
    image->setSize(cg::SizeMake(-3, nan));
    EXPECT_EQ(image->size(), cg::SizeMake(0, 0));
    image->setSize(cg::SizeMake(1e40, 7));
    EXPECT_EQ(image->size(), cg::SizeMake(double(1u << 30), 7));
}

// libzbar reads width x height bytes whatever it was given: the scanner refuses what would
// make it read past them.
TEST(CodeImageScanner, RefusesImagesWithoutEnoughBytes)
{
    auto scanner = CodeImageScanner::create();
    std::vector<uint8_t> bytes(640 * 480, 128);
    auto image = CodeImage::create();
    image->setFormat(FormatY800);
    image->setSize(cg::SizeMake(640, 480));
    // scanImage answers -1 when it refuses an image and the number of symbols otherwise: no image,
    // no data, too few bytes and a format other than grey are all refused.
    EXPECT_EQ(scanner->scanImage(nullptr), -1);
    EXPECT_EQ(scanner->scanImage(image.get()), -1) << "no data";
    // 640 × 480 needs 307200 bytes, so 307199 is refused.
    image->setData(bytes.data(), bytes.size() - 1);
    EXPECT_EQ(scanner->scanImage(image.get()), -1) << "one byte short";
    image->setData(bytes.data(), bytes.size());
    // A uniform grey image of full length is scanned and holds no code, so the answer is 0.
    EXPECT_EQ(scanner->scanImage(image.get()), 0);
    image->setFormat(CodeImage::fourcc("RGB4"));
    EXPECT_EQ(scanner->scanImage(image.get()), -1) << "not grey";
    image->setData(nullptr, 0);
}

// With the cache on, a symbol passes once and is then held back while it stays in view;
// filtering off still shows it.
TEST(CodeSymbolSet, FilteringShowsWhatPassedTheCacheAndUnfilteredEverything)
{
    // The cache's time is the process clock: scans a real second apart are still at once here.
    ns::testing::VirtualClock clock;
    auto scene = scenes::codeScene(CodeKind::QR, "cached", {});
    auto scanner = CodeImageScanner::create();
    scanner->setEnableCache(true);
    auto image = CodeImage::create();
    image->setFormat(FormatY800);
    image->setSize(cg::SizeMake(640, 480));
    image->setData(scene->pixels().data(), scene->pixels().size());

    EXPECT_EQ(scanner->scanImage(image.get()), 1);
    EXPECT_EQ(scanner->scanImage(image.get()), 0) << "seen again: held back by the cache";
    auto results = scanner->results();
    ASSERT_TRUE(results);
    // With filtering on, the results list only what passed the cache, which after the second scan
    // is nothing.
    EXPECT_EQ(results->count(), 0);
    EXPECT_TRUE(results->allSymbols().empty());
    results->setFilterSymbols(false);
    EXPECT_EQ(results->count(), 1);
    auto all = results->allSymbols();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->data(), "cached");
    EXPECT_GT(all[0]->count(), 0);

    // Turning the cache on again empties it: the symbol passes once more.
    scanner->setEnableCache(true);
    EXPECT_EQ(scanner->scanImage(image.get()), 1);
    scanner->setEnableCache(false);
    EXPECT_EQ(scanner->scanImage(image.get()), 1);
    EXPECT_EQ(scanner->scanImage(image.get()), 1) << "without the cache every sighting passes";
    image->setData(nullptr, 0);
}

// The cache's rule on the process clock: a symbol seen again within 2 s is the same sighting
// (held back, and each sighting starts the 2 s again); after 2 s without it, it is new again.
// A symbology with an uncertainty passes only on that many further sightings close together.
TEST(CodeImageScanner, TheCacheHoldsASymbolBackUntilTwoSecondsWentByWithoutIt)
{
    ns::testing::VirtualClock clock;
    // Scans fall at the running sum of the gaps. "On and off" scans at 0, 1.9, 3.8 and 5.7 s: each
    // gap is under 2 s and restarts the wait, so the symbol is held through 5.7 s. "Back after 2
    // s" scans at 0, 1, 3 and 3 s: the gap of exactly 2 s from 1 to 3 makes the symbol new again.
    struct Case {
        const char* what;
        CodeKind kind;
        int uncertainty;
        // Seconds before each scan after the first, and what each scan answers.
        std::vector<double> gaps;
        std::vector<int> passed;
    };
    // With uncertainty 2, scans at 0, 0.1 and 0.2 s answer 0, 0 and 1, because the third close
    // sighting passes, and the scan at 0.3 s is held. The 2.5 s gap makes the symbol new, so 2.8
    // and 3.3 s answer 0 and 3.8 s passes again. Sightings 1.5 s apart never pass at all.
    const Case cases[] = {
        { "seen again at once", CodeKind::QR, 0, { 0, 0 }, { 1, 0, 0 } },
        { "seen on and off within 2 s", CodeKind::QR, 0, { 1.9, 1.9, 1.9 }, { 1, 0, 0, 0 } },
        { "back after 2 s", CodeKind::QR, 0, { 1, 2, 0 }, { 1, 0, 1, 0 } },
        { "two more sightings needed", CodeKind::Code128, 2, { 0.1, 0.1, 0.1, 2.5, 0.5, 0.5 }, { 0, 0, 1, 0, 0, 0, 1 } },
        { "uncertain sightings too far apart", CodeKind::Code128, 2, { 1.5, 1.5, 1.5 }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = scenes::codeScene(c.kind, "held", {});
        auto scanner = CodeImageScanner::create();
        // Uncertainty is set for every symbology; the QR cases use 0, so a single sighting passes.
        scanner->setSymbology(SymbologyAll, ZBAR_CFG_UNCERTAINTY, c.uncertainty);
        scanner->setEnableCache(true);
        auto image = CodeImage::create();
        image->setFormat(FormatY800);
        image->setSize(cg::SizeMake(640, 480));
        image->setData(scene->pixels().data(), scene->pixels().size());
        // The first scan happens at the clock's starting time; each gap moves the virtual clock on
        // before the next scan.
        std::vector<int> passed { scanner->scanImage(image.get()) };
        for (double gap : c.gaps) {
            clock.advance(gap);
            passed.push_back(scanner->scanImage(image.get()));
        }
        EXPECT_EQ(passed, c.passed);
        image->setData(nullptr, 0);
    }
}

TEST(CodeSymbol, ReadsTheDecodedSymbolAndOutlivesTheScanner)
{
    auto scene = scenes::codeScene(CodeKind::Code128, "ZT-42", {});
    std::shared_ptr<CodeSymbol> kept;
    {
        auto scanner = CodeImageScanner::create();
        auto image = CodeImage::create();
        image->setFormat(FormatY800);
        image->setSize(cg::SizeMake(640, 480));
        image->setData(scene->pixels().data(), scene->pixels().size());
        ASSERT_EQ(scanner->scanImage(image.get()), 1);
        // The first symbol of the results is taken as a shared pointer before scanner and image
        // go, and must stay readable afterwards.
        kept = *scanner->results()->begin();
        image->setData(nullptr, 0);
    }
    EXPECT_EQ(kept->type(), ZBAR_CODE128);
    // typeName and nameForType give libzbar's names for the types.
    EXPECT_EQ(kept->typeName(), "CODE-128");
    EXPECT_EQ(CodeSymbol::nameForType(ZBAR_QRCODE), "QR-Code");
    EXPECT_EQ(kept->data(), "ZT-42");
    EXPECT_GT(kept->quality(), 0);
    EXPECT_EQ(kept->components(), nullptr);
    cg::Rect bounds = kept->bounds();
    // The Code128 lies in the middle part of the 640-wide scene: its left edge lies between 100
    // and 320 and it is more than 60 wide.
    EXPECT_TRUE(bounds.origin.x > 100 && bounds.origin.x < 320) << bounds.origin.x;
    EXPECT_GT(bounds.size.width, 60);
    // Wrapping a null libzbar object gives no wrapper.
    EXPECT_EQ(CodeSymbol::initWithSymbol(nullptr), nullptr);
    EXPECT_EQ(CodeSymbolSet::initWithSymbolSet(nullptr), nullptr);
    EXPECT_EQ(CodeImage::initWithImage(nullptr), nullptr);
}

TEST(CodeImageScanner, ParseConfigAppliesWhatParsesAndIgnoresTheRest)
{
    auto scene = scenes::codeScene(CodeKind::I25, "12345678", {});
    // Each read scans the I25 scene with a fresh scanner and the given configs, and returns the
    // count.
    auto read = [&](const std::vector<std::string>& configs) { return kitScan(scene, cg::RectMake(0, 0, 640, 480), configs).count; };
    EXPECT_EQ(read({}), 1);
    // "i25.disable" and "i25.enable=0" switch I25 off. Strings that name no setting, name an
    // unknown one or are empty leave the default, and disabling another symbology leaves I25
    // reading.
    EXPECT_EQ(read({ "i25.disable" }), 0);
    EXPECT_EQ(read({ "i25.enable=0" }), 0);
    EXPECT_EQ(read({ "i25." }), 1) << "names no configuration";
    EXPECT_EQ(read({ "i25.nonsense" }), 1);
    EXPECT_EQ(read({ "" }), 1);
    EXPECT_EQ(read({ "qrcode.disable" }), 1);
}

TEST(CodeImageScanner, TheCacheFlagCannotBeReadBack)
{
    std::vector<std::string> reports;
    // setAssertHandler returns the previous handler, which is put back straight after the call, so
    // the capture covers only the enableCache getter.
    auto previous = ns::setAssertHandler([&](const char* method, int) { reports.push_back(method); });
    // The getter reports through the assert handler under its own method name and answers false.
    EXPECT_FALSE(CodeImageScanner::create()->enableCache());
    ns::setAssertHandler(previous);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("enableCache"), std::string::npos);
}

TEST(CodeImage, StillPicturesBecomeGreyImagesOfTheRequestedSize)
{
    // Left half black, right half white, top quarter mid grey: 100 x 50.
    std::vector<uint8_t> pixels(100 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[y * 100 + x] = y < 12 ? 128 : x < 50 ? 0 : 255;
    auto picture = cg::Bitmap::create(100, 50, cg::BitmapFormat::Gray, pixels);

    // Scaling to 50 × 25 halves both axes. at(half, 2, 1) samples near source (4, 2), inside the
    // grey band; (5, 20) lies near (10, 40), which is black, and (45, 20) near (90, 40), which is
    // white.
    auto half = CodeImage::initWithCGImage(picture, cg::SizeMake(50, 25));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->format(), FormatY800);
    EXPECT_EQ(half->size(), cg::SizeMake(50, 25));
    ASSERT_EQ(half->dataLength(), 50u * 25);
    // Indexes the Y800 bytes row by row, using the image width as the stride.
    auto at = [](const std::shared_ptr<CodeImage>& image, int x, int y) {
        return static_cast<const uint8_t*>(image->data())[y * int(image->size().width) + x];
    };
    EXPECT_EQ(at(half, 2, 1), 128);
    EXPECT_EQ(at(half, 5, 20), 0);
    EXPECT_EQ(at(half, 45, 20), 255);

    // The crop counts from the top left: the bottom-right quarter, doubled.
    auto crop = CodeImage::initWithCGImage(picture, cg::RectMake(50, 25, 50, 25), cg::SizeMake(100, 50));
    ASSERT_TRUE(crop);
    EXPECT_EQ(at(crop, 2, 2), 255);
    EXPECT_EQ(at(crop, 99, 49), 255);
    // With no crop or size, the whole picture is taken at its own size.
    auto whole = CodeImage::initWithCGImage(picture);
    EXPECT_EQ(whole->size(), cg::SizeMake(100, 50));
    EXPECT_EQ(at(whole, 10, 30), 0);

    // Nothing to draw or nothing to draw into would divide by zero.
    EXPECT_EQ(CodeImage::initWithCGImage(nullptr, cg::SizeMake(10, 10)), nullptr);
    EXPECT_EQ(CodeImage::initWithCGImage(picture, cg::RectMake(0, 0, 0, 10), cg::SizeMake(10, 10)), nullptr);
    EXPECT_EQ(CodeImage::initWithCGImage(picture, cg::RectMake(0, 0, 10, 10), cg::SizeMake(0, 10)), nullptr);
    EXPECT_EQ(CodeImage::initWithCGImage(picture, cg::RectMake(0, 0, 10, 10), cg::SizeMake(10, std::nan(""))), nullptr);
}

namespace {

// Counts cleanup calls instead of doing the base class's cleanup, so the test can see when libzbar
// lets go of shared bytes.
class CountingImage final : public CodeImage {
public:
    explicit CountingImage(zbar_image_t* image) : CodeImage(image) { }
    void cleanup() override { ++cleanups; }
    int cleanups = 0;
};

} // namespace

// libzbar lets go of shared bytes through the wrapper's cleanup; a wrapper that has gone is
// never reached, even when libzbar still holds the image.
TEST(CodeImage, CleanupRunsForSharedBytesAndNeverAfterTheWrapperWent)
{
    std::vector<uint8_t> bytes(16);
    zbar_image_t* raw = zbar_image_create();
    {
        // Wraps the raw image the test created, so the libzbar image outlives the wrapper.
        auto image = std::make_shared<CountingImage>(raw);
        image->setData(bytes.data(), bytes.size());
        EXPECT_EQ(image->cleanups, 0);
        // Replacing the data runs cleanup once for the previous bytes; clearing them with null
        // runs it once more.
        image->setData(bytes.data() + 1, 8);
        EXPECT_EQ(image->cleanups, 1) << "the previous bytes are let go";
        image->setData(nullptr, 0);
        EXPECT_EQ(image->cleanups, 2);
        // The bytes are attached again and left in place when the wrapper is destroyed.
        image->setData(bytes.data(), bytes.size());
    }
    // The wrapper has gone with bytes still attached: libzbar's clean-up finds no wrapper.
    zbar_image_set_data(raw, nullptr, 0, nullptr);
    // Drops the reference the test took with zbar_image_create, which frees the raw image.
    zbar_image_ref(raw, -1);
}

TEST(CodeImage, PicturesShareTheImagesBytesInTheKitsLayouts)
{
    // One pixel's bytes are repeated six times to fill a 3 × 2 image. RGB4 {9, 0, 255, 64} must
    // give (0, 1, 64/255), so the first byte of each four carries no colour. RGBQ pairs are read
    // high byte first, so {0x03, 0xe0} is 0x03e0, the five green bits.
    struct Case {
        const char* format;
        std::vector<uint8_t> pixel; // one pixel
        cg::Color expected;
    } cases[] = {
        { "RGB3", { 255, 128, 0 }, cg::Color(1, 128 / 255.0, 0, 1) },
        { "RGB4", { 9, 0, 255, 64 }, cg::Color(0, 1, 64 / 255.0, 1) },
        // 0x7c00: red only, five bits full.
        { "RGBQ", { 0x7c, 0x00 }, cg::Color(1, 0, 0, 1) },
        { "RGBQ", { 0x03, 0xe0 }, cg::Color(0, 1, 0, 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 6; ++i)
            bytes.insert(bytes.end(), c.pixel.begin(), c.pixel.end());
        std::weak_ptr<CodeImage> watch;
        std::shared_ptr<cg::Image> picture;
        {
            auto image = CodeImage::create();
            watch = image;
            image->setFormat(CodeImage::fourcc(c.format));
            image->setSize(cg::SizeMake(3, 2));
            image->setData(bytes.data(), bytes.size());
            // Orientation 3 gives Right, which turns the 3 × 2 image into a 2 × 3 picture. The
            // CGImage keeps the 3 × 2 layout, so (2, 1) is its last pixel.
            picture = image->UIImageWithOrientation(3);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->CGImage()->pixels().data(), bytes.data()) << "shared, not copied";
        }
        EXPECT_FALSE(watch.expired()) << "the picture keeps the image alive";
        EXPECT_EQ(picture->imageOrientation(), cg::ImageOrientation::Right);
        EXPECT_EQ(picture->size(), cg::SizeMake(2, 3));
        cg::Color colour = picture->CGImage()->colorAtPixel(2, 1);
        EXPECT_NEAR(colour.red, c.expected.red, 0.01);
        EXPECT_NEAR(colour.green, c.expected.green, 0.01);
        EXPECT_NEAR(colour.blue, c.expected.blue, 0.01);
        picture.reset();
        EXPECT_TRUE(watch.expired()) << "released once with the picture";
    }

    ns::testing::LogCapture log;
    auto grey = CodeImage::create();
    std::vector<uint8_t> bytes(6);
    grey->setFormat(FormatY800);
    grey->setSize(cg::SizeMake(3, 2));
    grey->setData(bytes.data(), bytes.size());
    // A grey image gives no picture and a log line naming the fourcc, both as text and in hex.
    EXPECT_EQ(grey->UIImage(), nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string> { "ERROR: format Y800(30303859) is unsupported" });
    grey->setFormat(CodeImage::fourcc("RGB3"));
    // 3 × 2 RGB3 pixels need 18 bytes.
    EXPECT_EQ(grey->UIImage(), nullptr) << "six bytes do not hold 3 x 2 RGB pixels";
    grey->setData(nullptr, 0);
}
