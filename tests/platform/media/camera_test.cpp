/*
 * Tests the simulated camera stack: PGM reading, sensor frames made from an upright scene and
 * turned back by the Right orientation, the round trip through a 420v pixel buffer, devices chosen
 * from the DIRU_CAMERA environment setting, a capture session paced by a virtual clock, locking
 * and failure hooks, and the preview layer's drawing and visible-rect geometry. The scenes are
 * small synthetic bitmaps with known colours at known places, so each check reads a pixel where a
 * colour must land. Frames and main-loop notifications appear only when the test's VirtualClock is
 * advanced.
 */
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/data.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/media/capture.h"
#include "platform/ui/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace media;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A scene 48 x 64 (portrait): the top half white, the bottom half black, a red block at the top left.
std::shared_ptr<cg::Bitmap> markedScene()
{
    // Three bytes per pixel, row by row: pixel (x, y) starts at byte (y * 48 + x) * 3, so (2, 1)
    // starts at byte 150.
    std::vector<uint8_t> rgb(48 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 48; ++x) {
            uint8_t* p = &rgb[(y * 48 + x) * 3];
            // Rows 0 to 31 are white and rows 32 to 63 black. The red 8 x 8 block then overwrites
            // the top-left corner of the white half.
            uint8_t v = y < 32 ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            if (x < 8 && y < 8)
                p[0] = 255, p[1] = 0, p[2] = 0;
        }
    return cg::Bitmap::create(48, 64, cg::BitmapFormat::RGBPacked, rgb);
}

// Records, in order, the name of each session notification it hears and the latest userInfo, and
// checks that each notification arrives on the main thread.
struct Observed {
    explicit Observed(const std::shared_ptr<CaptureSession>& session)
    {
        for (auto name : { CaptureSessionDidStartRunningNotification, CaptureSessionDidStopRunningNotification,
                 CaptureSessionRuntimeErrorNotification, CaptureSessionWasInterruptedNotification, CaptureSessionInterruptionEndedNotification })
            ns::NotificationCenter::defaultCenter()->addObserver(this, name, session.get(), [this](const auto& n) {
                EXPECT_TRUE(ns::isMainThread());
                names.push_back(n->name());
                userInfo = n->userInfo();
            });
    }
    ~Observed() { ns::NotificationCenter::defaultCenter()->removeObserver(this); }
    std::vector<std::string> names;
    std::shared_ptr<ns::Dictionary> userInfo;
};

} // namespace

TEST(PGM, ReadsBinaryGreyAndRefusesBadHeadersAndTruncation)
{
    // A valid header with a comment line, 3 x 2 pixels and a maximum of 255, then six grey bytes.
    // pixels()[4] is row 1, column 1, which holds 200.
    auto good = bytesOf("P5\n# a comment\n3 2\n255\n");
    for (uint8_t b : { 0, 50, 100, 150, 200, 255 })
        good.push_back(b);
    auto bitmap = readPGM(good);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 3);
    EXPECT_EQ(bitmap->height(), 2);
    EXPECT_EQ(bitmap->pixels()[4], 200);

    // Header fields may be separated by spaces alone. With a maximum of 15, the sample 15 widens
    // to 15 * 255 / 15 = 255.
    auto scaled = bytesOf("P5 2 1 15 ");
    scaled.push_back(15);
    scaled.push_back(0);
    ASSERT_TRUE(readPGM(scaled));
    EXPECT_EQ(readPGM(scaled)->pixels()[0], 255) << "maximum 15 widens to 255";

    // Rejected in turn: wrong magic, missing height, maximum above 255, maximum 0, zero width, one
    // byte short, nothing after the maximum, negative width, width too large, cut-off magic, empty
    // input, and a non-space after the maximum.
    const char* bad[] = {
        "P6\n3 2\n255\n......", "P5\n3\n255\n......", "P5\n3 2\n256\n......", "P5\n3 2\n0\n......", "P5\n0 2\n255\n",
        "P5\n3 2\n255\n.....", "P5\n3 2\n255", "P5\n-3 2\n255\n......", "P5\n99999999999 2\n255\n", "P", "",
        "P5\n3 2\n255x......",
    };
    for (const char* text : bad)
        EXPECT_EQ(readPGM(bytesOf(text)), nullptr) << text;
}

// The camera sees a scene held upright; the sensor stores it turned a quarter turn, which the
// platform's "Right" orientation turns upright again.
TEST(Camera, SensorFramesAreTheUprightSceneTurned)
{
    // The 48 x 64 portrait scene becomes a 64 x 48 landscape sensor frame, with width and height
    // swapped.
    auto frame = sensorFrameFromScene(*markedScene(), 64, 48);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->height(), 48);
    // The scene's top (white) lies along the frame's right edge... turned back, it is on top.
    auto upright = cg::Image::imageWithCGImage(frame, 1, cg::ImageOrientation::Right)->uprightBitmap();
    EXPECT_EQ(upright->width(), 48);
    EXPECT_EQ(upright->height(), 64);
    // (3, 3) lies inside the red block, (30, 10) in the white half and (30, 50) in the black half,
    // so both the turn and its direction are checked at once.
    EXPECT_EQ(upright->colorAtPixel(3, 3), cg::Color(1, 0, 0, 1));
    EXPECT_EQ(upright->colorAtPixel(30, 10), cg::Color(1, 1, 1, 1));
    EXPECT_EQ(upright->colorAtPixel(30, 50), cg::Color(0, 0, 0, 1));

    // Through a '420v' frame and back, colours survive within the video range's rounding.
    auto buffer = PixelBuffer::from(*frame);
    EXPECT_EQ(buffer->pixelFormatType(), PixelFormat420v);
    EXPECT_EQ(buffer->planeCount(), 2u);
    EXPECT_EQ(buffer->bytesPerRowOfPlane(0), 64u);
    EXPECT_EQ(buffer->heightOfPlane(1), 24);
    EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr) << "unlocked";
    // pictureFromPixelBuffer reads the planes itself, so any locking it does must be balanced,
    // which the lock count of zero checks below.
    auto back = pictureFromPixelBuffer(*buffer);
    ASSERT_TRUE(back);
    // These points are in frame coordinates and are read from the unturned frame. Red gets the
    // wider tolerance of 0.03 because its colour rides on chroma that is shared between
    // neighbouring pixels.
    EXPECT_NEAR(back->colorAtPixel(10, 20).green, 1, 0.02);
    EXPECT_NEAR(back->colorAtPixel(50, 20).green, 0, 0.02);
    EXPECT_NEAR(back->colorAtPixel(2, 45).red, 1, 0.03);
    EXPECT_NEAR(back->colorAtPixel(2, 45).green, 0, 0.03);
    EXPECT_EQ(buffer->lockCount(), 0);
}

// A picture stands for the whole scene the camera sees: whatever its shape, every corner of it
// is in the sensor frame, and around it lies its plain background.
TEST(Camera, SensorFramesHoldTheWholePictureOnItsBackground)
{
    struct Case {
        int width, height;
    } cases[] = { { 64, 48 }, { 160, 90 }, { 90, 160 }, { 48, 64 }, { 30, 200 } };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Light paper with a dark corner block at each corner; the middle dark too.
        std::vector<uint8_t> grey(size_t(c.width) * c.height, 230);
        // block is a sixth of the shorter side: 15 for 160 x 90.
        int block = std::min(c.width, c.height) / 6;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                bool corner = (x < block || x >= c.width - block) && (y < block || y >= c.height - block);
                // |2x - width| < width / 4 means x is within width / 8 of the centre, so the dark
                // middle is the central quarter of each dimension.
                bool middle = std::abs(2 * x - c.width) < c.width / 4 && std::abs(2 * y - c.height) < c.height / 4;
                if (corner || middle)
                    grey[size_t(y) * c.width + x] = 20;
            }
        auto scene = cg::Bitmap::create(c.width, c.height, cg::BitmapFormat::Gray, grey);
        auto frame = sensorFrameFromScene(*scene, 640, 480);
        ASSERT_TRUE(frame);
        auto upright = cg::Image::imageWithCGImage(frame, 1, cg::ImageOrientation::Right)->uprightBitmap();
        ASSERT_EQ(upright->width(), 480);
        ASSERT_EQ(upright->height(), 640);
        // Where the picture lies: fitted, centred.
        double scale = std::min(480.0 / c.width, 640.0 / c.height);
        double left = (480 - c.width * scale) / 2, top = (640 - c.height * scale) / 2;
        auto at = [&](double x, double y) { return upright->colorAtPixel(int(left + x * scale), int(top + y * scale)).green; };
        // Half a block in from each corner is the middle of that corner's dark block.
        double in = block / 2.0;
        for (auto [x, y] : { std::pair { in, in }, { c.width - in, in }, { in, c.height - in }, { c.width - in, c.height - in } })
            EXPECT_LT(at(x, y), 0.2) << "the corner at " << x << ", " << y;
        EXPECT_LT(at(c.width / 2.0, c.height / 2.0), 0.2);
        // The edges between the corners, and the frame's own corners: the paper's colour, blended
        // with the dark blocks along the edge (a quarter or so of it).
        EXPECT_GT(at(c.width / 2.0, 0.5), 0.8);
        // The frame's own corners are background only when the fit leaves a margin. 48 x 64 fills
        // the frame exactly (scale 10, left and top both 0), so for that case the check is
        // skipped.
        if (left >= 1 || top >= 1) {
            for (auto [x, y] : { std::pair { 0, 0 }, { 479, 0 }, { 0, 639 }, { 479, 639 } })
                EXPECT_GT(upright->colorAtPixel(x, y).green, 0.6) << x << ", " << y;
        }
    }
}

TEST(Camera, DevicesComeFromTheEnvironment)
{
    // A folder under the temp directory named after the process, so runs in separate processes do
    // not share files.
    auto dir = std::filesystem::temp_directory_path() / ("camera-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "seq");
    auto png = markedScene()->PNGRepresentation();
    ASSERT_TRUE(png->writeToFile((dir / "scene.png").string(), true));
    ASSERT_TRUE(png->writeToFile((dir / "seq" / "b.png").string(), true));
    {
        std::ofstream pgm(dir / "seq" / "a.pgm", std::ios::binary);
        // A 2 x 2 PGM with mid-grey bytes. The name a.pgm sorts before b.png, which the playback
        // order checked below depends on.
        pgm << "P5 2 2 255 " << std::string(4, '\x80');
    }
    // positions lists the devices in the order devices() answers them. With no setting there is
    // one back camera, and "none" gives no devices. Even when the setting names the front camera
    // first, the back camera comes first.
    struct Case {
        const char* setting;
        std::vector<CaptureDevicePosition> positions;
    } cases[] = {
        { nullptr, { CaptureDevicePosition::Back } },
        { "none", {} },
        { "back=SCENE", { CaptureDevicePosition::Back } },
        { "front=SCENE", { CaptureDevicePosition::Front } },
        { "front=SCENE,back=SEQ", { CaptureDevicePosition::Back, CaptureDevicePosition::Front } },
    };
    for (const auto& c : cases) {
        std::string setting = c.setting ? c.setting : "";
        // SCENE and SEQ in the setting are replaced by the scene file's path and the sequence
        // folder's path; only the first occurrence of each is replaced.
        for (auto [from, to] : { std::pair { std::string("SCENE"), (dir / "scene.png").string() }, std::pair { std::string("SEQ"), (dir / "seq").string() } })
            if (auto at = setting.find(from); at != std::string::npos)
                setting.replace(at, from.size(), to);
        // A null setting unsets the variable, which is not the same as setting it to an empty
        // value.
        if (c.setting)
            setenv("DIRU_CAMERA", setting.c_str(), 1);
        else
            unsetenv("DIRU_CAMERA");
        // Called after every change to the variable so that devices() reflects the new setting.
        CaptureDevice::resetForTesting();
        auto devices = CaptureDevice::devices();
        std::vector<CaptureDevicePosition> positions;
        for (const auto& d : devices)
            positions.push_back(d->position());
        EXPECT_EQ(positions, c.positions) << setting;
        // The default video device is the first of devices(), or null when there are none.
        EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo), devices.empty() ? nullptr : devices.front());
    }
    // The folder plays in name order: the PGM first, then the PNG, then round again.
    auto source = CaptureDevice::devices().front()->frameSource();
    EXPECT_EQ(source->nextScene()->width(), 2);
    EXPECT_EQ(source->nextScene()->width(), 48);
    EXPECT_EQ(source->nextScene()->width(), 2);
    // The variable is cleared and the devices reset, so later tests see no setting.
    unsetenv("DIRU_CAMERA");
    CaptureDevice::resetForTesting();
    std::filesystem::remove_all(dir);
}

TEST(Camera, TheSessionRunsAtThirtyFramesASecondAndReportsOnTheMainThread)
{
    // The virtual clock drives the run loop, so frames and notifications only appear when advance
    // is called.
    ns::testing::VirtualClock clock;
    auto device = CaptureDevice::create(CaptureDevicePosition::Back, FrameSource::picture(markedScene()));
    auto session = CaptureSession::create();
    Observed observed(session);
    EXPECT_TRUE(session->canSetSessionPreset(CaptureSessionPreset640x480));
    EXPECT_FALSE(session->canSetSessionPreset("nonsense"));
    session->beginConfiguration();
    session->addInput(CaptureDeviceInput::create(device));
    session->commitConfiguration();
    // One beginConfiguration and commitConfiguration pair counts as one configuration.
    EXPECT_EQ(session->configurationCount(), 1);
    // Narrowing the device's sizes after configuration changes which presets can be set: the 1280
    // x 720 preset matches neither size and is refused.
    device->setFrameSizes({ cg::SizeMake(640, 480), cg::SizeMake(192, 144) });
    EXPECT_FALSE(session->canSetSessionPreset(CaptureSessionPresetiFrame1280x720)) << "the camera offers no such size";
    session->setSessionPreset(CaptureSessionPreset640x480);
    EXPECT_EQ(session->frameSize(), cg::SizeMake(640, 480));

    session->startRunning();
    EXPECT_TRUE(observed.names.empty()) << "posted on the main loop, later";
    clock.advance(1);
    EXPECT_EQ(observed.names, std::vector<std::string> { std::string(CaptureSessionDidStartRunningNotification) });
    // One virtual second at thirty frames a second gives exactly 30 frames.
    EXPECT_EQ(session->frameCount(), 30);
    auto frame = session->latestFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 480);

    session->interrupt();
    clock.advance(1);
    EXPECT_EQ(session->frameCount(), 30) << "no frames while interrupted";
    session->endInterruption();
    clock.advance(0.1);
    // After the interruption ends, another 0.1 second adds three frames, making 33.
    EXPECT_EQ(session->frameCount(), 33);
    // A runtime error stops the session: no more frames come, isRunning turns false, and both the
    // error and the stop notifications follow, five names in all.
    session->failWithRuntimeError(ns::Error::create(FoundationErrorDomain, -11819));
    clock.advance(1);
    EXPECT_EQ(session->frameCount(), 33);
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(observed.names, (std::vector<std::string> { std::string(CaptureSessionDidStartRunningNotification),
                                  std::string(CaptureSessionWasInterruptedNotification), std::string(CaptureSessionInterruptionEndedNotification),
                                  std::string(CaptureSessionRuntimeErrorNotification), std::string(CaptureSessionDidStopRunningNotification) }));
}

TEST(Camera, LocksInputsAndTorchObeyTheirHooks)
{
    // Devices with no frame source, since only locking, torch, focus and the failure hooks are
    // exercised.
    auto back = CaptureDevice::create(CaptureDevicePosition::Back, nullptr);
    auto front = CaptureDevice::create(CaptureDevicePosition::Front, nullptr);
    // Setting the torch without first taking the configuration lock throws.
    EXPECT_THROW(back->setTorchMode(CaptureTorchMode::On), ns::Exception) << "not locked";
    std::shared_ptr<ns::Error> error;
    ASSERT_TRUE(back->lockForConfiguration(&error));
    back->setTorchMode(CaptureTorchMode::On);
    back->setFocusMode(CaptureFocusMode::ContinuousAutoFocus);
    EXPECT_EQ(back->torchMode(), CaptureTorchMode::On);
    back->unlockForConfiguration();
    // The front device supports neither the torch nor continuous autofocus.
    EXPECT_FALSE(front->isTorchModeSupported(CaptureTorchMode::On));
    EXPECT_FALSE(front->isFocusModeSupported(CaptureFocusMode::ContinuousAutoFocus));
    // setLockFails makes lockForConfiguration answer false and fill in error. setInputFails makes
    // creating an input answer null with an error.
    front->setLockFails(true);
    EXPECT_FALSE(front->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    front->setInputFails(true);
    // error is cleared first so the next check sees a fresh error, not the one left by the failed
    // lock.
    error.reset();
    EXPECT_EQ(CaptureDeviceInput::create(front, &error), nullptr);
    EXPECT_TRUE(error);
    EXPECT_TRUE(captureSessionClassExists());
    // The flag is switched off and then back on, so the tests that follow still see the class
    // present.
    setCaptureSessionClassExistsForTesting(false);
    EXPECT_FALSE(captureSessionClassExists());
    setCaptureSessionClassExistsForTesting(true);
}

TEST(Camera, ThePreviewLayerDrawsTheLatestFrameUprightFillingItsBounds)
{
    ns::testing::VirtualClock clock;
    auto session = CaptureSession::create();
    session->addInput(CaptureDeviceInput::create(CaptureDevice::create(CaptureDevicePosition::Back, FrameSource::picture(markedScene()))));
    session->setSessionPreset(CaptureSessionPreset640x480);
    auto preview = CaptureVideoPreviewLayer::layerWithSession(session);
    preview->setVideoGravity(ui::ContentMode::ScaleAspectFill);
    preview->setBounds(cg::RectMake(0, 0, 60, 80));
    session->startRunning();
    clock.advance(0.1);
    // The context is flipped so y grows downward, matching the layer's coordinates, before the
    // preview draws into it.
    auto context = cg::Context::bitmapContext(60, 80, cg::BitmapFormat::ARGBPremultiplied);
    context->translateCTM(0, 80);
    context->scaleCTM(1, -1);
    // Pushed as the current context for the layer's drawing, then popped so it does not stay
    // current after this test.
    cg::GraphicsPushContext(context);
    preview->drawInContext(*context);
    cg::GraphicsPopContext();
    auto picture = context->makeImage();
    // The 60 x 80 layer has the scene's 3:4 shape, so aspect fill shows the whole scene at scale
    // 1.25. The 8 x 8 red block becomes 10 x 10, so (4, 4) lands inside it.
    EXPECT_GT(picture->colorAtPixel(30, 20).green, 0.9) << "white top half";
    EXPECT_LT(picture->colorAtPixel(30, 70).green, 0.1) << "black bottom half";
    EXPECT_GT(picture->colorAtPixel(4, 4).red, 0.9);
    EXPECT_LT(picture->colorAtPixel(4, 4).green, 0.1) << "the red block at the top left";
    // The session is stopped and the clock advanced so the stop is processed before the session
    // goes away.
    session->stopRunning();
    clock.advance(0.1);
}

// A person aims the phone so that what they look at shows whole on the screen: the preview
// layer tells which part of the frame shows through the layers above it, whatever its gravity,
// size and place.
TEST(Camera, ThePreviewLayerTellsWhichPartOfTheFrameShows)
{
    ns::testing::VirtualClock clock;
    auto session = CaptureSession::create();
    session->addInput(CaptureDeviceInput::create(CaptureDevice::create(CaptureDevicePosition::Back, FrameSource::picture(markedScene()))));
    session->setSessionPreset(CaptureSessionPreset640x480);
    struct Case {
        const char* what;
        cg::Rect clip;       // the clipping layer's bounds, at the origin of the root (none: no clip)
        cg::Rect preview;    // the preview's frame in the clipping layer
        ui::ContentMode gravity;
        cg::Rect expected;   // normalised frame coordinates
        double turn = 0;     // the preview's rotation (a landscape interface)
    } cases[] = {
        { "alone, filling", cg::RectNull, cg::RectMake(0, 0, 480, 640), ui::ContentMode::ScaleAspectFill, cg::RectMake(0, 0, 1, 1) },
        { "the reader's zoom of 1.25", cg::RectMake(0, 0, 320, 426), cg::RectMake(-40, (426 - 1600.0 / 3) / 2, 400, 1600.0 / 3),
            ui::ContentMode::ScaleAspectFill, cg::RectMake(0.100625, 0.1, 0.79875, 0.8) },
        { "the left half shows", cg::RectMake(0, 0, 240, 640), cg::RectMake(0, 0, 480, 640), ui::ContentMode::ScaleAspectFill,
            cg::RectMake(0, 0.5, 1, 0.5) },
        { "the top quarter shows", cg::RectMake(0, 0, 480, 160), cg::RectMake(0, 0, 480, 640), ui::ContentMode::ScaleAspectFill,
            cg::RectMake(0, 0, 0.25, 1) },
        { "aspect fill of a wide layer cuts top and bottom", cg::RectMake(0, 0, 960, 640), cg::RectMake(0, 0, 960, 640),
            ui::ContentMode::ScaleAspectFill, cg::RectMake(0.25, 0, 0.5, 1) },
        { "aspect fit of a wide layer shows all", cg::RectMake(0, 0, 960, 640), cg::RectMake(0, 0, 960, 640), ui::ContentMode::ScaleAspectFit,
            cg::RectMake(0, 0, 1, 1) },
        { "outside the clip", cg::RectMake(0, 0, 100, 100), cg::RectMake(200, 200, 480, 640), ui::ContentMode::ScaleAspectFill, cg::RectNull },
        { "turned a quarter, the picture's lower half on the screen's left", cg::RectMake(0, 0, 320, 480), cg::RectMake(80, -80, 480, 640),
            ui::ContentMode::ScaleAspectFill, cg::RectMake(0.5, 0, 0.5, 1), M_PI / 2 },
    };
    // expected is in normalised coordinates of the landscape frame, where x runs down the upright
    // picture. In the zoom case, 320 of the 400-point width shows, giving a height of 0.8 from y
    // 0.1. Likewise 426 of the 533.33-point height shows, giving a width of 0.79875 from x
    // 0.100625.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = ui::Layer::layer();
        root->setBounds(cg::RectMake(0, 0, 2000, 2000));
        auto preview = CaptureVideoPreviewLayer::layerWithSession(session);
        preview->setVideoGravity(c.gravity);
        preview->setFrame(c.preview);
        preview->setAffineTransform(cg::AffineTransformMakeRotation(c.turn));
        if (cg::RectIsNull(c.clip)) {
            EXPECT_EQ(preview->visibleFrameRect(), c.expected);
            continue;
        }
        auto clip = ui::Layer::layer();
        clip->setFrame(c.clip);
        clip->setMasksToBounds(true);
        // A layer between that does not clip changes nothing.
        auto between = ui::Layer::layer();
        // Its 10 x 10 bounds would hide almost everything if they clipped, so this checks that
        // only layers with masksToBounds narrow what shows.
        between->setFrame(cg::RectMake(0, 0, 10, 10));
        root->addSublayer(clip);
        clip->addSublayer(between);
        between->addSublayer(preview);
        cg::Rect shown = preview->visibleFrameRect();
        // A preview lying wholly outside the clip shows nothing, which is answered as the null
        // rect.
        if (cg::RectIsNull(c.expected)) {
            EXPECT_TRUE(cg::RectIsNull(shown)) << cg::describeForFormat(shown);
            continue;
        }
        // Compared within 1e-3 because the expected values are rounded decimals of fractional
        // geometry.
        EXPECT_NEAR(shown.origin.x, c.expected.origin.x, 1e-3) << cg::describeForFormat(shown);
        EXPECT_NEAR(shown.origin.y, c.expected.origin.y, 1e-3) << cg::describeForFormat(shown);
        EXPECT_NEAR(shown.size.width, c.expected.size.width, 1e-3) << cg::describeForFormat(shown);
        EXPECT_NEAR(shown.size.height, c.expected.size.height, 1e-3) << cg::describeForFormat(shown);
    }
}

// New frames place the whole scene where the screen shows it and the output scans: a preview
// showing the frame's upper part (the picture's left half upright) and an output scanning the
// frame's left part get the scene in what both cover, its background all around.
TEST(Camera, FramesPlaceTheSceneWhereItShowsAndIsScanned)
{
    ns::testing::VirtualClock clock;
    // A dark scene on light paper: the dark part is where the scene went.
    std::vector<uint8_t> grey(40 * 40, 20);
    // Only the outer one-pixel ring is paper, so the dark part spans 38 of the 40 pixels each way.
    for (int i = 0; i < 40; ++i)
        grey[i] = grey[39 * 40 + i] = grey[i * 40] = grey[i * 40 + 39] = 240;
    auto device = CaptureDevice::create(CaptureDevicePosition::Back, FrameSource::picture(cg::Bitmap::create(40, 40, cg::BitmapFormat::Gray, grey)));
    auto session = CaptureSession::create();
    session->addInput(CaptureDeviceInput::create(device));
    session->setSessionPreset(CaptureSessionPreset640x480);
    auto output = CaptureVideoDataOutput::create();
    session->addOutput(output);
    auto root = ui::Layer::layer();
    root->setBounds(cg::RectMake(0, 0, 240, 640));
    root->setMasksToBounds(true);
    auto preview = CaptureVideoPreviewLayer::layerWithSession(session);
    preview->setVideoGravity(ui::ContentMode::ScaleAspectFill);
    preview->setFrame(cg::RectMake(0, 0, 480, 640));
    root->addSublayer(preview);
    // The root masks to its 240-point width, half of the 480-point preview, so the frame's y range
    // from 0.5 to 1 shows, as in the preview test's left-half case.
    EXPECT_EQ(session->aimRect(), cg::RectMake(0, 0.5, 1, 0.5)) << "the left half upright shows";
    output->setRectOfInterest(cg::RectMake(0, 0, 0.5, 1));
    // The aim is the intersection of what shows and the output's rect of interest: x from 0 to 0.5
    // and y from 0.5 to 1.
    EXPECT_EQ(session->aimRect(), cg::RectMake(0, 0.5, 0.5, 0.5)) << "within it, what the output scans";

    session->startRunning();
    clock.advance(0.1);
    auto frame = session->latestPicture();
    ASSERT_TRUE(frame);
    // The aim, 320 x 240 of the frame's pixels at (0, 240): the dark part fits its middle, a little
    // inside it.
    auto dark = [&](int x, int y) { return frame->colorAtPixel(x, y).green < 0.3; };
    // (160, 360) is the centre of the aim: x = 0 + 320 / 2 and y = 240 + 240 / 2.
    EXPECT_TRUE(dark(160, 360)) << "the middle of the aim";
    EXPECT_TRUE(dark(56, 256) && dark(264, 464)) << "the scene's corners, inside its paper, a little room around";
    // (160, 120), (480, 360) and (480, 120) lie outside the aim. (30, 360) and (300, 360) lie
    // inside the aim but beside the fitted scene, in its background.
    for (auto [x, y] : { std::pair { 160, 120 }, { 480, 360 }, { 30, 360 }, { 300, 360 }, { 480, 120 } })
        EXPECT_FALSE(dark(x, y)) << "background at " << x << ", " << y;

    // Nothing narrowing it: the whole frame again.
    output->setRectOfInterest(cg::RectMake(0, 0, 1, 1));
    // With the preview removed, nothing on screen narrows the aim any more.
    preview->removeFromSuperlayer();
    EXPECT_EQ(session->aimRect(), cg::RectMake(0, 0, 1, 1));
    // One more frame is produced after the aim changes, and latestPicture is read again because
    // the old frame keeps the previous placement.
    clock.advance(0.1);
    frame = session->latestPicture();
    // The square scene, fitted into the whole 640 x 480 frame, spans its full height and is
    // centred, so (100, 20) and (540, 460) fall inside it and (40, 240) falls beside it.
    EXPECT_TRUE(dark(100, 20) && dark(540, 460)) << "the scene across the frame's whole height";
    EXPECT_FALSE(dark(40, 240)) << "background beside it";
    session->stopRunning();
    clock.advance(0.1);
}
