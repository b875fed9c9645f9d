/*
 * Feeds the capture reader synthetic camera frames and checks what it hands on, all timed by a
 * virtual clock. Each frame is built from a generated code scene and passed in on the reader's own
 * dispatch queue, as a capture output would pass it. The clock is then advanced to run the work
 * the reader posted to the main thread. A Recorder delegate collects what reaches the main thread:
 * delivered images, tracked symbol sets, and whether the pending mark was set during delivery. It
 * can also run a hook in the middle of a scan. The tests cover caching, the pending and capture
 * state bits, frame-rate smoothing, crops, bad samples, padded rows and a running capture session.
 */
#include "code_scenes.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/media/capture.h"
#include "reader/capture_reader.h"

#include <condition_variable>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace reader;
namespace scenes = reader::testing;

namespace {

// A scene as a phone held upright sees it: portrait, the code in the middle.
std::shared_ptr<cg::Bitmap> uprightScene(scenes::CodeKind kind, const std::string& text, double module = 4)
{
    // Portrait 480 x 640 with the centre at (240, 320); frameOf renders it into a 640 x 480 sensor
    // frame.
    scenes::SceneOptions options;
    options.width = 480;
    options.height = 640;
    options.centre = cg::PointMake(240, 320);
    options.module = module;
    return scenes::codeScene(kind, text, options);
}

// lumaPadding lengthens each luma row past 640 bytes, so 48 gives a row stride of 688, as the
// padded-rows test uses.
std::shared_ptr<media::SampleBuffer> frameOf(const std::shared_ptr<cg::Bitmap>& scene, size_t lumaPadding = 0)
{
    auto sensor = media::sensorFrameFromScene(*scene, 640, 480);
    return media::SampleBuffer::create(media::PixelBuffer::from(*sensor, 640 + lumaPadding));
}

// Records every delivery and tracking call on the main thread, and doubles as a hook into the scan
// through implementsDidTrackSymbols.
struct Recorder final : CodeCaptureDelegate {
    void captureReaderDidReadNewSymbolsFromImage(CodeCaptureReader& reader, const std::shared_ptr<CodeImage>& image) override
    {
        EXPECT_TRUE(ns::isMainThread());
        // The reader's pending mark as it stood while this delegate ran; the disabled-reader test
        // expects it still set.
        pendingWhileDelegating.push_back(reader.state() & ReaderStatePending);
        images.push_back(image);
    }
    bool implementsDidTrackSymbols() const override
    {
        // Asked on the reader's queue in the middle of each scan.
        if (whileScanning)
            whileScanning();
        return tracks;
    }
    void captureReaderDidTrackSymbols(CodeCaptureReader&, const std::shared_ptr<CodeSymbolSet>& symbols) override
    {
        EXPECT_TRUE(ns::isMainThread());
        // A tracking call is expected only with at least one symbol, since a frame without symbols
        // must not be tracked.
        EXPECT_GT(symbols->count(), 0);
        tracked.push_back(symbols);
    }
    std::vector<std::shared_ptr<CodeImage>> images;
    std::vector<bool> pendingWhileDelegating;
    std::vector<std::shared_ptr<CodeSymbolSet>> tracked;
    bool tracks = true;
    // Runs on the reader's queue mid-scan, so a test can switch the reader off while a frame is
    // being scanned.
    std::function<void()> whileScanning;
};

// The data of each symbol in the image in the decoder's order, with "?" where a symbol has no
// data; an image without a symbol set gives an empty list.
std::vector<std::string> texts(const std::shared_ptr<CodeImage>& image)
{
    std::vector<std::string> found;
    if (auto symbols = image->symbols())
        for (const auto& symbol : *symbols)
            found.push_back(symbol->data().value_or("?"));
    return found;
}

class CaptureReaderTest : public ::testing::Test {
protected:
    // Each test gets a fresh reader whose capture delegate is set before any frame is fed, so
    // every delivery reaches the recorder.
    CaptureReaderTest()
    {
        reader = CodeCaptureReader::create();
        recorder = std::make_shared<Recorder>();
        reader->setCaptureDelegate(recorder);
    }
    // The frame handed over as the output would, then the queue's and the main thread's work.
    void feed(const std::shared_ptr<media::SampleBuffer>& sample)
    {
        // Synchronous on the reader's queue, so when this returns the scan is done and anything it
        // posted to the main thread waits for settle.
        ns::dispatch::sync(reader->queue(), [&] { reader->captureOutputDidOutputSampleBuffer(*reader->captureOutput(), sample); });
        settle();
    }
    // Leaves the posted main-thread work undelivered, so a test can watch the reader while a
    // result is still on its way.
    void feedWithoutMain(const std::shared_ptr<media::SampleBuffer>& sample)
    {
        ns::dispatch::sync(reader->queue(), [&] { reader->captureOutputDidOutputSampleBuffer(*reader->captureOutput(), sample); });
    }
    // Advancing by zero runs the main-thread work already due without moving time, so frame
    // intervals and cache ages are untouched.
    void settle() { clock.advance(0); }
    // Read on the reader's queue after the work already queued there, so it counts every frame fed
    // so far.
    int framecnt()
    {
        int n = 0;
        ns::dispatch::sync(reader->queue(), [&] { n = reader->framecnt(); });
        return n;
    }

    // The time the reader and its cache see; it moves only when a test advances it.
    ns::testing::VirtualClock clock;
    std::shared_ptr<CodeCaptureReader> reader;
    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST_F(CaptureReaderTest, ScansFramesAndDeliversNewSymbolsWithTheFrameOnTheMainThread)
{
    auto scene = uprightScene(scenes::CodeKind::QR, "SF1234567890##3f8a");
    std::vector<cg::Size> sizes;
    // The observer fires once per posted size report, and the list shows that only the first frame
    // posts one.
    auto token = reader->addObserver("size", [&] { sizes.push_back(reader->size()); });
    reader->setEnableReader(true);
    ns::testing::LogCapture log;
    feed(frameOf(scene));
    ASSERT_EQ(recorder->images.size(), 1u);
    EXPECT_EQ(texts(recorder->images[0]), std::vector<std::string> { "SF1234567890##3f8a" });
    EXPECT_EQ(recorder->images[0]->size(), cg::SizeMake(640, 480));
    EXPECT_EQ(recorder->images[0]->format(), FormatCV2P);
    EXPECT_EQ(sizes, std::vector<cg::Size> { cg::SizeMake(640, 480) });
    EXPECT_EQ(reader->scanImage()->crop(), cg::RectMake(0, 0, 640, 480));
    EXPECT_EQ(recorder->tracked.size(), 1u);
    EXPECT_EQ(reader->state(), ReaderStateEnabled) << "the pending mark is cleared after the delegate";

    // The same frame again: the cache holds the symbol back, so nothing is delivered, but it is tracked.
    feed(frameOf(scene));
    EXPECT_EQ(recorder->images.size(), 1u);
    EXPECT_EQ(recorder->tracked.size(), 2u);
    EXPECT_EQ(sizes.size(), 1u) << "a frame of the same size posts no size report";
    // The first removal reports true and the second false, as the token is gone by then.
    EXPECT_TRUE(reader->removeObserver(token));
    EXPECT_FALSE(reader->removeObserver(token));
    // The cache keeps the reader's clock: 1.9 s on, however long it took, the code is still in view.
    clock.advance(1.9);
    feed(frameOf(scene));
    EXPECT_EQ(recorder->images.size(), 1u);

    // Each delivery gets an image of its own; the previous keeps its symbols.
    reader->flushCache();
    feed(frameOf(scene));
    ASSERT_EQ(recorder->images.size(), 2u);
    EXPECT_NE(recorder->images[0], recorder->images[1]);
    EXPECT_EQ(texts(recorder->images[0]), texts(recorder->images[1]));
    // At least one log line must carry the frame size, the full-frame crop, and one good and one
    // raw symbol.
    bool logged = false;
    for (const auto& line : log.messages())
        logged |= line == "CodeCaptureReader: scan image: 640x480 crop={{0, 0}, {640, 480}} ngood=1 nraw=1 st=1";
    EXPECT_TRUE(logged);
}

TEST_F(CaptureReaderTest, DisabledAndPendingReadersDropFramesUntouched)
{
    auto scene = uprightScene(scenes::CodeKind::QR, "7700123456789");
    // The reader starts disabled, so the frame is dropped without being counted.
    feed(frameOf(scene));
    EXPECT_EQ(framecnt(), 0) << "disabled";
    EXPECT_TRUE(recorder->images.empty());

    reader->setEnableReader(true);
    // Until the decoder's cache lets the code through.
    for (int i = 0; i < 10 && reader->state() == ReaderStateEnabled; ++i)
        feedWithoutMain(frameOf(scene));
    // By here a result has been posted within ten frames; feedWithoutMain kept its delivery from
    // running, so the pending mark stays set.
    int counted = framecnt();
    EXPECT_EQ(reader->state(), ReaderStateEnabled | ReaderStatePending);
    // Taken before the half second passes, to show that dropped frames leave the interval alone.
    float dt = 0;
    ns::dispatch::sync(reader->queue(), [&] { dt = reader->dtFrame(); });
    // Time passes without the main thread running the delivery.
    std::thread([&] { clock.advance(0.5); }).join();
    // While the result is on its way, frames are dropped without counting or timing.
    for (int i = 0; i < 3; ++i)
        feedWithoutMain(frameOf(scene));
    EXPECT_EQ(framecnt(), counted);
    ns::dispatch::sync(reader->queue(), [&] { EXPECT_EQ(reader->dtFrame(), dt); });
    // Runs the one posted delivery; afterwards the state is back to enabled alone.
    settle();
    EXPECT_EQ(recorder->images.size(), 1u);
    EXPECT_EQ(recorder->pendingWhileDelegating, std::vector<bool> { true }) << "the mark holds while the delegate runs";
    EXPECT_EQ(reader->state(), ReaderStateEnabled);

    // Disabling drops the pending mark and a capture request.
    feedWithoutMain(frameOf(uprightScene(scenes::CodeKind::QR, "another")));
    // A capture request is added while a result is still pending, so disabling must clear three
    // bits at once, leaving 0.
    reader->captureFrame();
    EXPECT_EQ(reader->state(), ReaderStateEnabled | ReaderStatePending | ReaderStateCapture);
    reader->setEnableReader(false);
    EXPECT_EQ(reader->state(), 0u);
    settle();
}

TEST_F(CaptureReaderTest, FrameRateIsASmoothedAveragePostedOnceASecond)
{
    // A small blank frame with no code, so only counting and timing matter.
    auto blank = media::SampleBuffer::create(media::PixelBuffer::create420v(64, 48));
    std::vector<float> reports;
    auto token = reader->addObserver("framesPerSecond", [&] { reports.push_back(reader->framesPerSecond()); });
    reader->setEnableReader(true);
    double elapsed = 0;
    // Feeds at 30 frames a second until the first rate report, giving up after three seconds.
    while (reports.empty() && elapsed < 3) {
        clock.advance(1.0 / 30);
        elapsed += 1.0 / 30;
        feed(blank);
    }
    ASSERT_EQ(reports.size(), 1u);
    // The report comes with the first frame at least a second after the reader was made; in 1/30 s
    // steps that is the 30th, so elapsed lies in [1, 1 + 1/30), with 1e-9 for rounding.
    EXPECT_GE(elapsed, 1.0 - 1e-9);
    EXPECT_LT(elapsed, 1.0 + 1.0 / 30 + 1e-9) << "the first frame at least a second after the reader was made";
    EXPECT_NEAR(reports[0], 30, 0.5);

    // A pause of more than two seconds: the interval becomes half the pause (the earlier average is
    // dropped, not blended in), the next frames average into it, and no rate is posted until a
    // second has passed since.
    auto dtFrame = [&] {
        // The smoothed interval, read on the reader's queue.
        float dt = 0;
        ns::dispatch::sync(reader->queue(), [&] { dt = reader->dtFrame(); });
        return dt;
    };
    // A 3 s gap, over two seconds: the interval becomes 3 / 2 = 1.5, not an average with the 1/30
    // held before.
    clock.advance(3);
    feed(blank);
    EXPECT_NEAR(dtFrame(), 1.5, 1e-4);
    EXPECT_EQ(reports.size(), 1u);
    // A normal gap averages in as (old + gap) / 2: (1.5 + 0.5) / 2 = 1.0.
    clock.advance(0.5);
    feed(blank);
    EXPECT_NEAR(dtFrame(), (1.5 + 0.5) / 2, 1e-4) << "a frame after the pause averages with it";
    // Then (1.0 + 1/30) / 2 ≈ 0.517; each further 1/30 gap halves what remains above 1/30.
    clock.advance(1.0 / 30);
    feed(blank);
    EXPECT_NEAR(dtFrame(), (1.0 + 1.0 / 30) / 2, 1e-4);
    EXPECT_EQ(reports.size(), 1u);
    // Thirteen more frames put 0.5 + 14/30 ≈ 0.967 s since the pause frame, still under a second,
    // so nothing is posted.
    for (int i = 0; i < 13; ++i) {
        clock.advance(1.0 / 30);
        feed(blank);
    }
    EXPECT_EQ(reports.size(), 1u) << "0.97 s after the pause";
    // Two more make 0.5 + 16/30 ≈ 1.033 s and the rate posts; after 16 halvings the excess of
    // about 0.97 s over 1/30 is under 2e-5 s, so it reads 30.
    for (int i = 0; i < 2; ++i) {
        clock.advance(1.0 / 30);
        feed(blank);
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NEAR(reports[1], 30, 0.1) << "the pause has averaged out";
    reader->removeObserver(token);
}

TEST_F(CaptureReaderTest, SizeAndRateSettersAreStoresTheObserversHear)
{
    std::vector<std::string> heard;
    auto sizeToken = reader->addObserver("size", [&] { heard.push_back("size " + std::to_string(int(reader->size().width))); });
    auto rateToken = reader->addObserver("framesPerSecond", [&] { heard.push_back("rate " + std::to_string(int(reader->framesPerSecond()))); });
    // Each setter posts its report even when the value is unchanged, so three entries arrive in
    // call order.
    reader->setSize(cg::SizeMake(640, 480));
    reader->setFramesPerSecond(24.5f);
    reader->setSize(cg::SizeMake(640, 480)); // the same again is heard again
    EXPECT_EQ(reader->size(), cg::SizeMake(640, 480));
    EXPECT_EQ(reader->framesPerSecond(), 24.5f);
    // The rate observer prints int(24.5), truncated to 24.
    EXPECT_EQ(heard, (std::vector<std::string> { "size 640", "rate 24", "size 640" }));
    reader->removeObserver(sizeToken);
    reader->removeObserver(rateToken);
}

TEST_F(CaptureReaderTest, ACaptureRequestDeliversTheNextFrameWithoutSymbols)
{
    reader->setEnableReader(true);
    auto blank = media::SampleBuffer::create(media::PixelBuffer::create420v(640, 480));
    // No request and no symbols, so nothing is delivered.
    feed(blank);
    EXPECT_TRUE(recorder->images.empty());
    // The request marks the next frame for delivery even without symbols, and is cleared once that
    // frame is handed on.
    reader->captureFrame();
    ns::testing::LogCapture log;
    feed(blank);
    ASSERT_EQ(recorder->images.size(), 1u);
    EXPECT_TRUE(texts(recorder->images[0]).empty());
    // The log is captured only from the second frame on, so its first message is the scan of the
    // requested frame, with no good or raw symbols.
    EXPECT_EQ(log.messages().at(0), "CodeCaptureReader: scan image: 640x480 crop={{0, 0}, {640, 480}} ngood=0 nraw=0 st=5");
    EXPECT_EQ(reader->state(), ReaderStateEnabled) << "the request is cleared";
    EXPECT_TRUE(recorder->tracked.empty()) << "a frame without symbols is not tracked";
}

// Switched off (the screen's Cancel, its leaving), the reader hands nothing more on: neither a
// result already on its way to the main thread, nor the frame it was scanning at that moment; and
// that frame leaves no mark behind to show at the next start.
TEST_F(CaptureReaderTest, NothingIsHandedOnOnceTheReaderIsSwitchedOff)
{
    auto scene = uprightScene(scenes::CodeKind::QR, "switched off");
    auto blank = media::SampleBuffer::create(media::PixelBuffer::create420v(640, 480));
    reader->setEnableReader(true);
    // Same pending setup as the disabled-reader test: delivery is held back until settle.
    for (int i = 0; i < 10 && reader->state() == ReaderStateEnabled; ++i)
        feedWithoutMain(frameOf(scene));
    ASSERT_EQ(reader->state(), ReaderStateEnabled | ReaderStatePending);
    // Switching off after the result was posted; settle then runs that posted work, which must
    // hand nothing on.
    reader->setEnableReader(false);
    settle();
    EXPECT_TRUE(recorder->images.empty()) << "posted before the switch, arriving after it";

    // Once for a frame with new symbols and once for a frame asked for by captureFrame; in both
    // the hook disables the reader mid-scan.
    for (bool capture : { false, true }) {
        SCOPED_TRACE(capture ? "a frame asked for" : "new symbols");
        recorder->images.clear();
        reader->setEnableReader(true);
        if (capture)
            reader->captureFrame();
        // Runs on the reader's queue during the scan, switching the reader off before that scan's
        // result can be delivered.
        recorder->whileScanning = [this] { reader->setEnableReader(false); };
        // Stops as soon as the hook has cleared the enabled bit, at most ten frames.
        for (int i = 0; i < 10 && reader->state() & ReaderStateEnabled; ++i)
            feed(frameOf(scene));
        recorder->whileScanning = nullptr;
        EXPECT_EQ(reader->state(), 0u);
        EXPECT_TRUE(recorder->images.empty());

        // Re-enabling and feeding an empty frame checks that the scan cut short left no capture
        // request or result behind.
        reader->setEnableReader(true);
        feed(blank);
        EXPECT_TRUE(recorder->images.empty()) << "a frame without symbols, not asked for";
        reader->setEnableReader(false);
        settle();
    }
}

TEST_F(CaptureReaderTest, TheCropFollowsTheFrameAndAnUnchangedCropLeavesTheImageAlone)
{
    reader->setEnableReader(true);
    // Crop in fractions of the frame: 0.25 x 640 = 160, 0.5 x 480 = 240, 0.5 x 640 = 320, 0.25 x
    // 480 = 120.
    reader->setScanCrop(cg::RectMake(0.25, 0.5, 0.5, 0.25));
    feed(media::SampleBuffer::create(media::PixelBuffer::create420v(640, 480)));
    EXPECT_EQ(reader->scanImage()->crop(), cg::RectMake(160, 240, 320, 120));
    // Set by hand on the queue where the scan image is used, to see whether the next setScanCrop
    // overwrites it.
    ns::dispatch::sync(reader->queue(), [&] { reader->scanImage()->setCrop(cg::RectMake(1, 2, 3, 4)); });
    reader->setScanCrop(cg::RectMake(0.25, 0.5, 0.5, 0.25));
    EXPECT_EQ(reader->scanImage()->crop(), cg::RectMake(1, 2, 3, 4));
    // A crop that leaves the code out reads nothing.
    reader->setScanCrop(cg::RectMake(0, 0, 0.2, 1));
    feed(frameOf(uprightScene(scenes::CodeKind::QR, "outside")));
    EXPECT_TRUE(recorder->images.empty());
}

TEST_F(CaptureReaderTest, BadSamplesAndBuffersAreLoggedAndSkipped)
{
    auto scene = uprightScene(scenes::CodeKind::QR, "still read");
    // Each case spoils one property of an otherwise readable frame and names the single message
    // the reader must log.
    struct Case {
        const char* what;
        std::function<void(media::SampleBuffer&)> spoil;
        const char* message;
    } cases[] = {
        { "two samples", [](media::SampleBuffer& s) { s.setNumSamples(2); }, "CodeCaptureReader: ERROR: invalid sample" },
        { "invalid", [](media::SampleBuffer& s) { s.setValid(false); }, "CodeCaptureReader: ERROR: invalid sample" },
        { "not ready", [](media::SampleBuffer& s) { s.setDataReady(false); }, "CodeCaptureReader: ERROR: invalid sample" },
        { "no image", [](media::SampleBuffer& s) { s.removeImageBuffer(); }, "CodeCaptureReader: ERROR: invalid sample" },
        { "BGRA", [](media::SampleBuffer& s) { s.imageBuffer()->setPixelFormatType(media::pixelFormatCode('B', 'G', 'R', 'A')); },
            "CodeCaptureReader: ERROR: invalid buffer format" },
        { "no planes", [](media::SampleBuffer& s) { s.imageBuffer()->dropPlanes(); }, "CodeCaptureReader: ERROR: invalid buffer format" },
        { "lock fails", [](media::SampleBuffer& s) { s.imageBuffer()->setFailsToLock(true); }, "CodeCaptureReader: ERROR: invalid buffer data" },
        { "null luma", [](media::SampleBuffer& s) { s.imageBuffer()->setPlaneAddressNull(0); }, "CodeCaptureReader: ERROR: invalid data" },
    };
    reader->setEnableReader(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sample = frameOf(scene);
        c.spoil(*sample);
        ns::testing::LogCapture log;
        feed(sample);
        // That message alone, with no scan line, so the frame was turned away before scanning.
        EXPECT_EQ(log.messages(), std::vector<std::string> { c.message });
        // The no-image case has no buffer to check; for the others any lock the reader took must
        // have been released.
        if (sample->imageBuffer()) {
            EXPECT_EQ(sample->imageBuffer()->lockCount(), 0) << "unlocked again";
        }
        EXPECT_TRUE(reader->enableReader());
    }
    EXPECT_TRUE(recorder->images.empty());
    // An unspoiled frame of the same scene still delivers, so none of the rejections left the
    // reader stuck.
    feed(frameOf(scene));
    ASSERT_EQ(recorder->images.size(), 1u) << "the reader goes on with good frames";
    EXPECT_EQ(texts(recorder->images[0]), std::vector<std::string> { "still read" });
}

// The decoder scans the luma plane in place with its row stride as the width; the colour picture
// keeps the frame's true width.
TEST_F(CaptureReaderTest, PaddedRowsAreScannedAsColumnsAndThePictureKeepsTheTrueWidth)
{
    reader->setEnableReader(true);
    auto scene = uprightScene(scenes::CodeKind::QR, "padded rows");
    // 48 bytes of padding a row: stride 640 + 48 = 688, which the reader reports as the width.
    feed(frameOf(scene, 48));
    ASSERT_EQ(recorder->images.size(), 1u);
    EXPECT_EQ(reader->size(), cg::SizeMake(688, 480));
    EXPECT_EQ(recorder->images[0]->size(), cg::SizeMake(688, 480));
    EXPECT_EQ(texts(recorder->images[0]), std::vector<std::string> { "padded rows" });
    auto picture = recorder->images[0]->UIImageWithOrientation(3);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->CGImage()->width(), 640);
    EXPECT_EQ(picture->size(), cg::SizeMake(480, 640)) << "upright";
    // The picture shows the scene upright: its corners are the scene's grey, its middle the code.
    auto upright = picture->uprightBitmap();
    EXPECT_NEAR(upright->colorAtPixel(5, 5).red, 128 / 255.0, 0.03);
    auto symbol = *recorder->images[0]->symbols()->begin();
    cg::Rect bounds = symbol->bounds();
    EXPECT_NEAR(bounds.origin.x + bounds.size.width / 2, 320, 8) << "the code lies in the middle of the frame";
}

// The camera stand-in drives the reader at 30 frames a second; a frame due while the reader
// still works on the last is dropped and counted.
TEST_F(CaptureReaderTest, RunsFromTheCameraAndLateFramesAreDropped)
{
    // An EAN-13 drawn at 3 pixels a module, which the device produces as every frame.
    auto device = media::CaptureDevice::create(media::CaptureDevicePosition::Back,
        media::FrameSource::picture(uprightScene(scenes::CodeKind::EAN13, "690123456789", 3)));
    auto session = media::CaptureSession::create();
    session->addInput(media::CaptureDeviceInput::create(device));
    session->addOutput(reader->captureOutput());
    session->setSessionPreset(media::CaptureSessionPreset640x480);
    reader->setEnableReader(true);
    session->startRunning();
    clock.advance(0.5);
    // At 30 frames a second, half a second yields 15 frames, and the reader counts all of them.
    EXPECT_EQ(session->frameCount(), 15);
    ASSERT_EQ(recorder->images.size(), 1u);
    // The twelve digits come back with EAN-13's check digit appended: weights 1 and 3 give 26 + 3
    // x 34 = 128, and 10 - 8 = 2.
    EXPECT_EQ(texts(recorder->images[0]), std::vector<std::string> { "6901234567892" });
    EXPECT_EQ(framecnt(), 15);
    // After stopping, another half second adds no frames.
    session->stopRunning();
    clock.advance(0.5);
    EXPECT_EQ(session->frameCount(), 15);

    // A delegate that holds the queue: frames due meanwhile are dropped.
    struct Blocking final : media::CaptureVideoDataOutputSampleBufferDelegate {
        void captureOutputDidOutputSampleBuffer(media::CaptureOutput&, const std::shared_ptr<media::SampleBuffer>&) override
        {
            std::unique_lock lock(mutex);
            ++calls;
            ns::UntimedWait wait;
            released.wait(lock, [&] { return open; });
        }
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        int calls = 0;
    };
    auto blocking = std::make_shared<Blocking>();
    auto output = media::CaptureVideoDataOutput::create();
    auto queue = ns::dispatch::Queue::createSerial("blocking");
    output->setSampleBufferDelegate(blocking, queue);
    auto sample = media::SampleBuffer::create(media::PixelBuffer::create420v(64, 48));
    // The first delivery blocks the queue; the second and third find it busy and are dropped,
    // giving a count of 2.
    output->deliver(sample);
    output->deliver(sample);
    output->deliver(sample);
    EXPECT_EQ(output->droppedFrameCount(), 2);
    {
        std::lock_guard lock(blocking->mutex);
        blocking->open = true;
    }
    // Releases the blocked call; the empty sync then waits for it to return.
    blocking->released.notify_all();
    ns::dispatch::sync(queue, [] { });
    // With the queue free again this frame is delivered, so calls and the delivered count both
    // reach 2.
    output->deliver(sample);
    ns::dispatch::sync(queue, [] { });
    EXPECT_EQ(blocking->calls, 2);
    EXPECT_EQ(output->deliveredFrameCount(), 2);
}
