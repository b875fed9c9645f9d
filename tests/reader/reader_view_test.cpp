/*
 * Tests a code-reading camera view against a fake back camera whose frames show a synthesized code
 * scene, with all time driven by a virtual clock. The fixture registers that camera before it
 * creates the view, so the view picks it up as its device, and it attaches a recorder as the
 * reader delegate. Each test then changes a setting, lays out or advances the clock, and checks
 * three things: the view's derived geometry, the camera's lock and torch state, and the callbacks
 * the recorder saw.
 */
#include "code_scenes.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/fingers.h"
#include "platform/ui/window.h"
#include "reader/reader_view.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>
#include <zint.h>

using namespace reader;
namespace scenes = reader::testing;

namespace {

// Builds a 480x640 portrait scene with the code centred at (240, 320), the middle of the canvas;
// module is passed on to the scene unchanged.
std::shared_ptr<cg::Bitmap> uprightScene(scenes::CodeKind kind, const std::string& text, double module = 4)
{
    scenes::SceneOptions options;
    options.width = 480;
    options.height = 640;
    options.centre = cg::PointMake(240, 320);
    options.module = module;
    return scenes::codeScene(kind, text, options);
}

// Records every delegate callback in arrival order. The implements hooks return true so the view
// also reports start and stop; a stop with an error is stored with its code, for example "stop
// -11819".
struct ViewRecorder final : CodeReaderViewDelegate {
    void readerViewDidReadSymbols(CodeReaderView&, const std::shared_ptr<CodeSymbolSet>& symbols, const std::shared_ptr<cg::Image>& image) override
    {
        results.push_back({ symbols, image });
    }
    bool implementsReaderViewDidStart() const override { return true; }
    void readerViewDidStart(CodeReaderView&) override { events.push_back("start"); }
    bool implementsReaderViewDidStop() const override { return true; }
    void readerViewDidStopWithError(CodeReaderView&, const std::shared_ptr<ns::Error>& error) override
    {
        events.push_back(error ? "stop " + std::to_string(error->code()) : "stop");
    }
    std::vector<std::pair<std::shared_ptr<CodeSymbolSet>, std::shared_ptr<cg::Image>>> results;
    std::vector<std::string> events;
};

// Reads a density setting from the view's zbar scanner through ZBAR_PARTIAL. value starts at -1,
// which matches none of the densities the tests expect.
int densityOf(const std::shared_ptr<CodeImageScanner>& scanner, int config)
{
    int value = -1;
    zbar::zbar_image_scanner_get_config(scanner->scanner(), zbar::ZBAR_PARTIAL, static_cast<zbar::zbar_config_t>(config), &value);
    return value;
}

// Order matters here: the test camera must be registered before CodeReaderView::create, because
// DefaultsAndTheCameraView expects device() to be that camera. Teardown releases the view before
// it clears the test devices.
class ReaderViewTest : public ::testing::Test {
protected:
    ReaderViewTest()
    {
        ui::Device::currentDevice().reset();
        camera = media::CaptureDevice::create(media::CaptureDevicePosition::Back, media::FrameSource::picture(uprightScene(scenes::CodeKind::QR, "SF1234567890##3f8a")));
        media::CaptureDevice::setDevicesForTesting({ camera });
        view = CodeReaderView::create();
        recorder = std::make_shared<ViewRecorder>();
        view->setReaderDelegate(recorder);
    }
    ~ReaderViewTest() override
    {
        view.reset();
        media::CaptureDevice::resetForTesting();
        ui::Device::currentDevice().reset();
    }
    // The cast holds because the view's className is CodeReaderViewImpl, which the first test
    // checks.
    CodeReaderViewImpl& impl() { return static_cast<CodeReaderViewImpl&>(*view); }

    ui::testing::Session session;
    std::shared_ptr<media::CaptureDevice> camera;
    std::shared_ptr<CodeReaderView> view;
    std::shared_ptr<ViewRecorder> recorder;
};

} // namespace

TEST_F(ReaderViewTest, DefaultsAndTheCameraView)
{
    EXPECT_EQ(view->className(), "CodeReaderViewImpl");
    EXPECT_EQ(view->frame(), cg::RectMake(0, 0, 320, 426));
    EXPECT_TRUE(view->tracksSymbols());
    EXPECT_EQ(view->interfaceOrientation(), 1);
    EXPECT_EQ(view->torchMode(), 2);
    EXPECT_EQ(view->scanCrop(), cg::RectMake(0, 0, 1, 1));
    EXPECT_EQ(view->maxZoom(), 2);
    EXPECT_EQ(view->zoom(), 1.25);
    EXPECT_FALSE(view->showsFPS());
    EXPECT_TRUE(view->fpsView()->isHidden());
    EXPECT_EQ(densityOf(view->scanner(), ConfigXDensity), 3);
    EXPECT_EQ(densityOf(view->scanner(), ConfigYDensity), 3);
    EXPECT_EQ(view->device(), camera);
    EXPECT_EQ(view->session()->sessionPreset(), media::CaptureSessionPreset640x480);
    EXPECT_EQ(view->session()->inputs().size(), 1u);
    // A null scanner produces no view rather than a view without a scanner.
    EXPECT_EQ(CodeReaderView::initWithImageScanner(nullptr), nullptr);
}

TEST_F(ReaderViewTest, LayoutBeforeTheFirstFrameAndForALandscapeFrame)
{
    view->layoutIfNeeded();
    // Before any frame size is known, imageScale is 1 / zoom (1 / 1.25 = 0.8) and the visible rect
    // is the whole unit square.
    EXPECT_DOUBLE_EQ(view->imageScale(), 1 / 1.25);
    EXPECT_EQ(view->visibleRect(), cg::RectMake(0, 0, 1, 1));
    EXPECT_EQ(view->preview()->bounds().size, cg::SizeMake(320, 426));

    ns::testing::LogCapture log;
    // Worked numbers for a 640x480 landscape frame in the 320x426 view. The preview is 320 * 1.25
    // = 400 wide and follows the rotated 480:640 aspect, giving 400 * 640 / 480 = 533.33 high.
    // imageScale is 480 / 400 = 1.2. The zoomed crop has width 1 / 1.25 = 0.8 and is centred at (1
    // - 0.8) / 2 = 0.1. The preview sits at the view's centre (160, 213), and the overlay uses
    // frame pixels.
    view->setImageSize(cg::SizeMake(640, 480));
    view->layoutIfNeeded();
    EXPECT_NEAR(view->imageScale(), 1.2, 1e-9);
    cg::Rect Z = view->zoomedCrop();
    EXPECT_NEAR(Z.origin.x, 0.1, 1e-9);
    EXPECT_NEAR(Z.size.width, 0.8, 1e-9);
    EXPECT_NEAR(view->preview()->bounds().size.width, 400, 1e-9);
    EXPECT_NEAR(view->preview()->bounds().size.height, 533.333, 1e-3);
    EXPECT_EQ(view->preview()->position(), cg::PointMake(160, 213));
    EXPECT_EQ(view->overlay()->bounds(), cg::RectMake(0, 0, 640, 480));
    EXPECT_EQ(log.messages().at(0), "CodeReaderView: imageSize={640, 480}");
    // The effective crop is the zoomed crop cut to what shows; the capture reader gets it.
    EXPECT_EQ(view->captureReader()->scanCrop(), view->effectiveCrop());
    EXPECT_EQ(view->fpsView()->frame(), cg::RectMake(240, 394, 92, 44));

    // A crop entirely outside what shows keeps the zoomed crop.
    view->setScanCrop(cg::RectMake(0, 0, 0.0005, 1));
    view->layoutIfNeeded();
    EXPECT_EQ(view->effectiveCrop(), view->zoomedCrop());
}

TEST_F(ReaderViewTest, ZoomClampsAndPinchChangesTheDensitiesOnlyAcrossOneAndAHalf)
{
    // Zoom is clamped to 1 at the low end and to maxZoom (default 2) at the high end, and NaN
    // becomes 1.
    struct { double set, expected; } zooms[] = { { 0.5, 1 }, { 5, 2 }, { 1.7, 1.7 }, { std::numeric_limits<double>::quiet_NaN(), 1 } };
    for (const auto& z : zooms) {
        view->setZoom(z.set);
        EXPECT_EQ(view->zoom(), z.expected) << z.set;
    }
    view->layoutIfNeeded();
    // After the NaN case the zoom is already 1, so setting 1 again must not mark the view for
    // layout.
    view->setZoom(1);
    EXPECT_FALSE(view->needsLayout()) << "the current value requests no layout";

    // The view has to be in a visible key window for the pinch gestures to reach it.
    auto window = ui::Window::create();
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->layoutIfNeeded();
    // With the default maximum of 2 a pinch never changes the densities.
    view->setZoom(1.25);
    {
        // Two fingers centred on the view's centre, 100 apart and spreading to 300, a factor of 3:
        // 1.25 * 3 is clamped to the maximum of 2.
        ui::testing::Fingers fingers(ui::testing::Fingers::pair(cg::PointMake(160, 213), 100));
        fingers.moveTo(ui::testing::Fingers::pair(cg::PointMake(160, 213), 300));
        fingers.lift();
    }
    EXPECT_EQ(view->zoom(), 2);
    EXPECT_EQ(densityOf(view->scanner(), ConfigXDensity), 3);
    // With a maximum of 1.2 a pinch reaching 1.5 sets both to 2.
    view->setMaxZoom(1.2);
    view->setZoom(1);
    {
        // Spreading from 100 to 200 doubles the zoom from 1 to 2, which is clamped to the new
        // maximum of 1.2.
        ui::testing::Fingers fingers(ui::testing::Fingers::pair(cg::PointMake(160, 213), 100));
        fingers.moveTo(ui::testing::Fingers::pair(cg::PointMake(160, 213), 200));
        fingers.lift();
    }
    EXPECT_EQ(view->zoom(), 1.2);
    EXPECT_EQ(densityOf(view->scanner(), ConfigXDensity), 2);
    EXPECT_EQ(densityOf(view->scanner(), ConfigYDensity), 2);
    view->removeFromSuperview();
}

TEST_F(ReaderViewTest, TheTrackingBoxMovesTowardsTheSymbolAndFadesWithinASecond)
{
    view->setImageSize(cg::SizeMake(640, 480));
    view->layoutIfNeeded();
    view->start();
    ui::testing::advanceClock(0.2);
    // One read is needed so the tracking box has a real symbol to move towards; the width check
    // makes sure the symbol is large enough to be a real target.
    ASSERT_FALSE(recorder->results.empty());
    auto symbols = recorder->results[0].first;
    auto symbol = *symbols->begin();
    cg::Rect bounds = symbol->bounds();
    ASSERT_GT(bounds.size.width, 32);
    // Let the box settle on the symbol, then watch one tracking step on the virtual clock.
    auto& box = *view->tracking();
    // resetTracking gives a known starting presentation state, so the step below can be measured
    // from before.
    view->resetTracking();
    ui::LayerState before = box.presentationState();
    view->updateTracking(box, symbol);
    // The target is the symbol's bounds grown by 24 on every side.
    cg::Rect R = cg::RectInset(bounds, -24, -24);
    double t0 = ns::monotonicTime();
    ui::LayerState atEnd = box.presentationState(t0 + 0.2);
    // After 0.2 s the box has moved three quarters of the way from its start to the target. For
    // example, a start x of 0 and a target midX of 100 give 75; the width follows the same rule.
    EXPECT_NEAR(atEnd.position.x, (3 * cg::RectGetMidX(R) + before.position.x) / 4, 1e-6);
    EXPECT_NEAR(atEnd.bounds.size.width, (3 * R.size.width + before.bounds.size.width) / 4, 1e-6);
    EXPECT_NEAR(box.presentationState(t0 + 0.1).opacity, 0.5, 1e-6);
    EXPECT_NEAR(box.presentationState(t0 + 0.4).opacity, 1, 1e-6) << "held by the fill mode";
    EXPECT_NEAR(box.presentationState(t0 + 0.75).opacity, 0.5, 1e-6) << "fading out";
    // Opacity appears only in the presentation layer, from the animation; the model value stays 0,
    // so the box vanishes once the animations are removed.
    EXPECT_EQ(box.opacity(), 0) << "the model value stays hidden";
    view->stop();
    ui::testing::advanceClock(1.1);
    EXPECT_TRUE(box.animationKeys().empty()) << "gone one second after the last symbol";
    EXPECT_EQ(box.presentationState().opacity, 0);

    // Setting tracking to its current value starts no new animation.
    view->setTracksSymbols(true);
    EXPECT_TRUE(box.animationKeys().empty());
}

TEST_F(ReaderViewTest, RunStateNotificationsLockOnceAndRetryTheLock)
{
    // Torch mode 1 is only stored while stopped; the camera's torch changes once the lock
    // succeeds.
    view->setTorchMode(1);
    EXPECT_EQ(camera->torchMode(), media::CaptureTorchMode::Off) << "only stored while not running";
    camera->setLockFails(true);
    ns::testing::LogCapture log;
    view->start();
    ui::testing::advanceClock(0.01);
    EXPECT_TRUE(view->isRunning());
    EXPECT_EQ(recorder->events, std::vector<std::string> { "start" });
    EXPECT_FALSE(view->isLocked());
    // Timeline: attempts at about 0, 0.5 and 1.0 s fail, giving three logged failures, and the
    // attempt near 1.5 s succeeds after failing is turned off. That yields one lock, with the
    // torch and continuous focus applied at that point.
    ui::testing::advanceClock(1.0);
    EXPECT_FALSE(view->isLocked());
    camera->setLockFails(false);
    ui::testing::advanceClock(0.5);
    EXPECT_TRUE(view->isLocked()) << "retried every half second";
    EXPECT_EQ(camera->lockCount(), 1);
    EXPECT_EQ(camera->torchMode(), media::CaptureTorchMode::On) << "applied once locked";
    EXPECT_EQ(camera->focusMode(), media::CaptureFocusMode::ContinuousAutoFocus);
    int failures = 0;
    for (const auto& line : log.messages())
        failures += line.rfind("CodeReaderView: failed to lock device: ", 0) == 0;
    EXPECT_EQ(failures, 3);

    // Interrupted and back: one lock per run; a second start notification changes nothing.
    view->session()->interrupt();
    ui::testing::advanceClock(0.01);
    EXPECT_EQ(camera->unlockCount(), 1);
    view->session()->endInterruption();
    ui::testing::advanceClock(0.01);
    EXPECT_EQ(camera->lockCount(), 2);
    view->session()->interrupt();
    view->session()->endInterruption();
    ui::testing::advanceClock(0.01);
    EXPECT_EQ(camera->lockCount(), 3);

    // A runtime error ends the run: the lock is let go once, and a pending retry dies with it.
    view->session()->failWithRuntimeError(ns::Error::create(media::FoundationErrorDomain, -11819));
    ui::testing::advanceClock(0.01);
    EXPECT_FALSE(view->isStarted());
    EXPECT_FALSE(view->isRunning());
    EXPECT_EQ(camera->unlockCount(), camera->lockCount());
    EXPECT_EQ(recorder->events.back(), "stop -11819");

    // Here the run fails while a lock retry is still pending; once locking works again, two
    // seconds of clock must bring neither a lock nor an extra unlock.
    camera->setLockFails(true);
    view->start();
    ui::testing::advanceClock(0.01);
    view->session()->failWithRuntimeError(ns::Error::create(media::FoundationErrorDomain, -11819));
    int unlocks = camera->unlockCount();
    camera->setLockFails(false);
    ui::testing::advanceClock(2);
    EXPECT_FALSE(view->isLocked()) << "no retry after the run ended";
    EXPECT_EQ(camera->unlockCount(), unlocks) << "nothing it did not lock is unlocked";
}

TEST_F(ReaderViewTest, FrameRateLabelObservesOnceAndDevicesChangeInOneBlock)
{
    auto reader = view->captureReader();
    // Turning the label on twice must still leave exactly one framesPerSecond observer on the
    // capture reader.
    view->setShowsFPS(true);
    view->setShowsFPS(true);
    EXPECT_EQ(reader->observerCount("framesPerSecond"), 1u);
    EXPECT_FALSE(view->fpsView()->isHidden());
    view->start();
    // The label shows dashes until the reader reports a rate, then two decimals; the test source
    // yields 30 fps after 1.5 s.
    EXPECT_EQ(view->fpsLabel()->text(), "--- fps ");
    ui::testing::advanceClock(1.5);
    EXPECT_EQ(view->fpsLabel()->text(), "30.00fps ");
    view->stop();
    view->setShowsFPS(false);
    EXPECT_EQ(reader->observerCount("framesPerSecond"), 0u);
    EXPECT_TRUE(view->fpsView()->isHidden());

    // Each setDevice call changes the session inside one configuration block, so clearing the
    // device and restoring it adds exactly two blocks.
    int blocks = view->session()->configurationCount();
    view->setDevice(nullptr);
    EXPECT_EQ(view->session()->inputs().size(), 0u);
    EXPECT_EQ(impl().input(), nullptr);
    view->setDevice(camera);
    EXPECT_EQ(view->session()->inputs().size(), 1u);
    EXPECT_EQ(view->session()->configurationCount(), blocks + 2);

    // A camera whose input cannot be made: no camera and no input, logged, nothing else.
    auto busy = media::CaptureDevice::create(media::CaptureDevicePosition::Front, nullptr);
    busy->setInputFails(true);
    ns::testing::LogCapture log;
    view->setDevice(busy);
    EXPECT_EQ(view->device(), nullptr);
    EXPECT_EQ(impl().input(), nullptr);
    EXPECT_TRUE(view->session()->inputs().empty());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].rfind("CodeReaderView: cannot use the camera: ", 0), 0u);
}

TEST(CodeReaderViewImpl, ResultPicturesFollowTheDevice)
{
    // The rows are device orientation, interface orientation, and expected image orientation. Rows
    // with device 0, 5 or 6 take the result from the interface value, where interface 3 gives 1
    // and interface 4 gives 0. That is the reverse of devices 3 and 4.
    struct { int device, interface, image; } cases[] = {
        { 1, 1, 3 }, { 2, 1, 2 }, { 3, 1, 0 }, { 4, 1, 1 }, { 5, 3, 1 }, { 6, 4, 0 }, { 0, 1, 3 }, { 0, 2, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeReaderViewImpl::imageOrientationFor(c.device, c.interface), c.image) << c.device << " " << c.interface;
}

TEST_F(ReaderViewTest, CodesInViewReachTheDelegateWithTheUprightPicture)
{
    // The default fixture scene is the QR code, so a single 0.2 s run must produce exactly one
    // read of its text.
    view->start();
    ui::testing::advanceClock(0.2);
    ASSERT_EQ(recorder->results.size(), 1u);
    auto [symbols, picture] = recorder->results[0];
    EXPECT_EQ((*symbols->begin())->data(), "SF1234567890##3f8a");
    ASSERT_TRUE(picture);
    // Frames arrive as 640x480 landscape, but the picture handed to the delegate is rotated to
    // 480x640.
    EXPECT_EQ(picture->size(), cg::SizeMake(480, 640)) << "upright for a phone held upright";
    EXPECT_EQ(view->imageSize(), cg::SizeMake(640, 480));
    view->stop();
    ui::testing::advanceClock(0.1);
    EXPECT_FALSE(view->isRunning());
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start", "stop" }));
}

// A code whose picture it fills but for its quiet zone: the camera shows it inside what the view
// shows and scans, whatever the zoom and the crop, and it is read there.
TEST_F(ReaderViewTest, ACodeFillingItsPictureLiesWithinTheEffectiveCropAtEveryZoomAndCrop)
{
    // Each case gives a symbology, the encoded text and the text the reader returns. For the EAN
    // cases, the returned text gains the EAN-13 check digit.
    struct Case {
        int symbology; // libzint's, 0 for QR
        const char* text;
        const char* read;
        double zoom;
        cg::Rect crop;
    } cases[] = {
        { BARCODE_CODE128, "12345678", "12345678", 1, cg::RectMake(0, 0, 1, 1) },
        { BARCODE_CODE128, "12345678", "12345678", 1.25, cg::RectMake(0, 0, 1, 1) },
        { BARCODE_EANX, "690123456789", "6901234567892", 2, cg::RectMake(0, 0, 1, 1) },
        { BARCODE_CODE128, "12345678", "12345678", 1.25, cg::RectMake(0.1, 0.1, 0.8, 0.8) },
        { BARCODE_EANX, "690123456789", "6901234567892", 1, cg::RectMake(0.25, 0, 0.5, 1) },
        { 0, "SF20131006", "SF20131006", 2, cg::RectMake(0, 0.2, 1, 0.6) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " zoom " + std::to_string(c.zoom) + " crop " + cg::describeForFormat(c.crop));
        // Each case replaces the camera's scene with a code filling a 640x480 frame. It then sets
        // the zoom and crop before starting, lays out after the first frame so the crop follows
        // the real frame size, and advances the clock until a read arrives.
        camera->frameSource()->setScenes({ scenes::filledPicture(c.symbology, c.text, 640, 480) });
        recorder->results.clear();
        view->setZoom(c.zoom);
        view->setScanCrop(c.crop);
        view->start();
        ui::testing::advanceClock(0.1);
        view->layoutIfNeeded();
        ui::testing::advanceClock(0.5);
        view->flushCache();
        ui::testing::advanceClock(0.5);
        ASSERT_FALSE(recorder->results.empty()) << "not read";
        EXPECT_EQ((*recorder->results.back().first->begin())->data(), c.read);
        // Where the code's bars lie in the latest frame: inside the effective crop.
        auto frame = view->session()->latestPicture();
        ASSERT_TRUE(frame);
        // Finds the bounding box of the dark pixels (green below 0.35), which marks where the bars
        // lie. That box is compared with the effective crop scaled to 640x480, with one pixel of
        // slack on each side.
        int minX = frame->width(), minY = frame->height(), maxX = -1, maxY = -1;
        for (int y = 0; y < frame->height(); ++y)
            for (int x = 0; x < frame->width(); ++x)
                if (frame->colorAtPixel(x, y).green < 0.35)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        cg::Rect crop = view->effectiveCrop();
        EXPECT_GE(minX, crop.origin.x * 640 - 1);
        EXPECT_LE(maxX, cg::RectGetMaxX(crop) * 640 + 1);
        EXPECT_GE(minY, crop.origin.y * 480 - 1);
        EXPECT_LE(maxY, cg::RectGetMaxY(crop) * 480 + 1);
        // Stopping and advancing the clock ends this run before the next case changes the scene,
        // zoom and crop.
        view->stop();
        ui::testing::advanceClock(0.1);
    }
}
