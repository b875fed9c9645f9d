/*
 * Drives the reader screens through the UI test driver: the live camera controller
 * CodeReaderViewController, the still-picture CodeReaderController and the help page. A fixture
 * gives each test a key window with a presenting view controller and a single back camera, and
 * resets camera and picker state afterwards. Tests present controllers and advance the virtual
 * clock so that appearance, video start, animations and timers run. They then check delegate
 * callbacks, frames, scanner settings, assert reports, log lines and rendered pictures. Cameras
 * see generated scenes through media::FrameSource, so every expected text is known in advance.
 */
#include "code_scenes.h"

#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/graphics/bitmap.h"
#include "platform/media/capture.h"
#include "platform/ui/application.h"
#include "platform/ui/system_text.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "reader/camera_simulator.h"
#include "reader/reader_controller.h"
#include "reader/reader_view_controller.h"
#include "tests/support/standard_error.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cstdlib>

using namespace reader;
namespace scenes = reader::testing;

namespace {

// While an instance lives, each assertion report is recorded by method name; the previous handler
// is restored on destruction, so each instance covers only its own scope.
struct Asserts {
    Asserts() { previous = ns::setAssertHandler([this](const char* method, int) { reports.push_back(method); }); }
    ~Asserts() { ns::setAssertHandler(previous); }
    ns::AssertHandler previous;
    std::vector<std::string> reports;
};

// Records every callback. hasCancel and hasFail decide whether the controllers treat the optional
// cancel and failure callbacks as implemented; when cancel is not implemented, the reader
// dismisses itself.
struct ReaderDelegate final : CodeReaderDelegate {
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController&, const std::shared_ptr<ns::Dictionary>& info) override
    {
        results.push_back(info);
    }
    bool implementsImagePickerControllerDidCancel() const override { return hasCancel; }
    void imagePickerControllerDidCancel(ui::ViewController&) override { ++cancels; }
    bool implementsReaderControllerDidFailToRead() const override { return hasFail; }
    void readerControllerDidFailToRead(ui::ViewController&, bool retry) override { failures.push_back(retry); }
    std::vector<std::shared_ptr<ns::Dictionary>> results;
    bool hasCancel = false;
    bool hasFail = false;
    int cancels = 0;
    std::vector<bool> failures;
};

// Reads one libzbar configuration value from the controller's scanner; the answer stays -1 if the
// call writes nothing.
int densityOf(const std::shared_ptr<CodeImageScanner>& scanner, int config)
{
    int value = -1;
    zbar::zbar_image_scanner_get_config(scanner->scanner(), zbar::ZBAR_PARTIAL, static_cast<zbar::zbar_config_t>(config), &value);
    return value;
}

class ReaderScreensTest : public ::testing::Test {
protected:
    // Every test starts with one back camera that has no frame source, and a visible key window
    // holding the presenter's view for modal presentation.
    ReaderScreensTest()
    {
        media::CaptureDevice::setDevicesForTesting({ media::CaptureDevice::create(media::CaptureDevicePosition::Back, nullptr) });
        window = ui::Window::create();
        window->makeKeyAndVisible();
        presenter = ui::ViewController::create();
        window->addSubview(presenter->view());
    }
    // Camera devices and picker availability are process-wide test settings, so they are reset for
    // the next test.
    ~ReaderScreensTest() override
    {
        media::CaptureDevice::resetForTesting();
        media::ImagePickerController::resetForTesting();
    }
    // The back camera sees an upright picture with a QR code of `text` in its middle.
    static void backCameraSeesQRCode(const std::string& text, int width, int height, double module)
    {
        scenes::SceneOptions options;
        options.width = width;
        options.height = height;
        options.centre = cg::PointMake(width / 2.0, height / 2.0);
        options.module = module;
        media::CaptureDevice::setDevicesForTesting({ media::CaptureDevice::create(media::CaptureDevicePosition::Back,
            media::FrameSource::picture(scenes::codeScene(scenes::CodeKind::QR, text, options))) });
    }
    // create() can fall back to a CodeReaderController when the capture session class is missing,
    // and the cast then gives null.
    std::shared_ptr<CodeReaderViewController> camera()
    {
        return std::dynamic_pointer_cast<CodeReaderViewController>(CodeReaderViewController::create());
    }

    // Declared first, so it is set up before the window and presenter and torn down after them.
    ui::testing::Session session;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
};

} // namespace

TEST_F(ReaderScreensTest, ANewReaderAnswersAsACameraPickerAndRefusesOtherValues)
{
    auto reader = camera();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->sourceType(), 1);
    EXPECT_EQ(reader->cameraCaptureMode(), 1);
    EXPECT_EQ(reader->maxScanDimension(), 640);
    EXPECT_FALSE(reader->showsHelpOnFail());
    EXPECT_EQ(reader->videoQuality(), 3);
    EXPECT_EQ(reader->supportedOrientationsMask(), 2u);
    EXPECT_EQ(reader->scanCrop(), cg::RectMake(0, 0, 1, 1));
    EXPECT_EQ(reader->cameraDevice(), 0);
    EXPECT_EQ(densityOf(reader->scanner(), ConfigXDensity), 3);
    EXPECT_EQ(densityOf(reader->scanner(), ConfigYDensity), 3);
    // The camera reader ignores both setters: the values read back unchanged.
    reader->setMaxScanDimension(100);
    reader->setShowsHelpOnFail(true);
    EXPECT_EQ(reader->maxScanDimension(), 640);
    EXPECT_FALSE(reader->showsHelpOnFail());

    // Each unsupported setter must raise exactly one assertion report containing its message;
    // setting the supported capture mode 1 raises none.
    struct Case {
        std::function<void()> set;
        std::string report;
    } cases[] = {
        { [&] { reader->setCameraCaptureMode(0); }, "attempt to set unsupported value (0) for cameraCaptureMode property" },
        { [&] { reader->setSourceType(0); }, "attempt to set unsupported value (0) for sourceType property" },
        { [&] { reader->setAllowsEditing(true); }, "attempt to set unsupported value (1) for allowsEditing property" },
        { [&] { reader->setShowsCameraControls(true); }, "attempt to set unsupported value (1) for showsCameraControls property" },
        { [&] { reader->setCameraMode(2); }, "attempt to set unsupported value (2) for cameraMode property" },
        { [&] { reader->setTakesPicture(true); }, "attempt to set unsupported value (1) for takesPicture property" },
        { [&] { reader->setCameraCaptureMode(1); }, "" },
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so reports never carry over from one case to the next.
        Asserts asserts;
        c.set();
        if (c.report.empty()) {
            EXPECT_TRUE(asserts.reports.empty());
            continue;
        }
        ASSERT_EQ(asserts.reports.size(), 1u);
        EXPECT_NE(asserts.reports[0].find(c.report), std::string::npos) << asserts.reports[0];
    }
    // The refused values left both properties unchanged.
    EXPECT_EQ(reader->cameraCaptureMode(), 1);
    EXPECT_EQ(reader->sourceType(), 1);
}

TEST_F(ReaderScreensTest, TheViewHoldsTheReaderTheShutterAndTheControlStrip)
{
    auto reader = camera();
    auto view = reader->view();
    auto readerView = reader->readerView();
    // The reader view takes 426 of the 480 points; the control strip takes the remaining 54,
    // starting at y 426.
    EXPECT_EQ(view->frame(), cg::RectMake(0, 0, 320, 480));
    EXPECT_EQ(readerView->frame(), cg::RectMake(0, 0, 320, 426));
    // The controller acts as its reader view's delegate.
    EXPECT_EQ(readerView->readerDelegate().get(), static_cast<CodeReaderViewDelegate*>(reader.get()));
    ASSERT_TRUE(reader->controls());
    EXPECT_EQ(reader->controls()->frame(), cg::RectMake(0, 426, 320, 54));
    // The strip is the topmost subview.
    EXPECT_EQ(view->subviews().back(), reader->controls());
    ASSERT_EQ(reader->controls()->subviews().size(), 1u);
    auto toolbar = std::dynamic_pointer_cast<ui::Toolbar>(reader->controls()->subviews()[0]);
    ASSERT_TRUE(toolbar);
    ASSERT_EQ(toolbar->items().size(), 3u);
    // Cancel on the left, flexible space, then a custom view on the right.
    EXPECT_EQ(toolbar->items()[0]->systemItem(), ui::BarButtonSystemItem::Cancel);
    EXPECT_EQ(toolbar->items()[1]->systemItem(), ui::BarButtonSystemItem::FlexibleSpace);
    EXPECT_TRUE(toolbar->items()[2]->customView());

    // initControls follows showsCodeControls: false removes the strip, and true builds it again
    // inside the controller's view.
    reader->setShowsCodeControls(false);
    reader->initControls();
    EXPECT_FALSE(reader->controls());
    reader->setShowsCodeControls(true);
    reader->initControls();
    ASSERT_TRUE(reader->controls());
    EXPECT_EQ(reader->controls()->superview(), view.get());

    // Without the strip the reader fills the view unless it is presented modally.
    auto bare = camera();
    bare->setShowsCodeControls(false);
    EXPECT_EQ(bare->readerView()->frame(), cg::RectMake(0, 0, 320, 480));
    auto presented = camera();
    presented->setShowsCodeControls(false);
    presenter->presentModalViewController(presented, false);
    cg::Rect frame = presented->readerView()->frame();
    EXPECT_GT(presented->view()->bounds().size.height - cg::RectGetMaxY(frame), 50) << "the bottom stays free";
    presenter->dismissModalViewControllerAnimated(false);
}

TEST_F(ReaderScreensTest, CancelGoesToTheDelegateOrDismissesTheReader)
{
    auto reader = camera();
    presenter->presentModalViewController(reader, false);
    ui::testing::advanceClock(0.1);
    // With no delegate, cancel does nothing and the reader stays presented.
    reader->cancel();
    EXPECT_EQ(presenter->modalViewController(), reader) << "no delegate: nothing";
    auto delegate = std::make_shared<ReaderDelegate>();
    delegate->hasCancel = true;
    // A delegate that implements cancel gets the call and the reader stays; once it no longer
    // implements cancel, the reader dismisses itself when the clock runs.
    reader->setReaderDelegate(delegate);
    reader->cancel();
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_EQ(presenter->modalViewController(), reader);
    delegate->hasCancel = false;
    reader->cancel();
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(presenter->modalViewController()) << "the reader dismisses itself";
}

TEST_F(ReaderScreensTest, PresetsHelpAndTheFallback)
{
    auto reader = camera();
    reader->view();
    ns::testing::LogCapture log;
    // Quality 7 has no matching preset, so one log line is written and the session keeps 640 ×
    // 480; quality 5 then selects the iFrame 960 × 540 preset.
    reader->setVideoQuality(7);
    EXPECT_EQ(log.messages(), std::vector<std::string> { "CodeReaderViewController: unable to set session preset=(null)" });
    EXPECT_EQ(reader->readerView()->session()->sessionPreset(), media::CaptureSessionPreset640x480);
    reader->setVideoQuality(5);
    EXPECT_EQ(reader->readerView()->session()->sessionPreset(), media::CaptureSessionPresetiFrame960x540);

    // Only one help page exists at a time: the second ask keeps the first page and its reason.
    reader->showHelpWithReason("INFO");
    auto help = reader->helpController();
    ASSERT_TRUE(help);
    reader->showHelpWithReason("FAIL");
    EXPECT_EQ(reader->helpController(), help) << "a second ask has no effect";
    EXPECT_EQ(help->reason(), "INFO");
    // The clock steps let the presentation and the dismissal finish; helpController is cleared
    // once the page has gone.
    ui::testing::advanceClock(0.5);
    help->dismiss();
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(reader->helpController());

    // The camera source is unavailable until the picker's test setting turns it on. After that,
    // source 1 is available and 0 is not, capture mode 1 is the only mode, flash is reported, and
    // camera device 1 is absent because only a back camera exists.
    EXPECT_TRUE(CodeReaderViewController::availableCaptureModesForCameraDevice(0).empty()) << "the camera source is off here";
    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    EXPECT_TRUE(CodeReaderViewController::isSourceTypeAvailable(1));
    EXPECT_FALSE(CodeReaderViewController::isSourceTypeAvailable(0));
    EXPECT_EQ(CodeReaderViewController::availableCaptureModesForCameraDevice(0), std::vector<int> { 1 });
    EXPECT_TRUE(CodeReaderViewController::isFlashAvailableForCameraDevice(0));
    EXPECT_FALSE(CodeReaderViewController::isCameraDeviceAvailable(1));

    // With the capture session class reported missing, create() returns the picture reader and
    // logs the fallback; the flag is restored at once so later code sees the class again.
    media::setCaptureSessionClassExistsForTesting(false);
    ns::testing::LogCapture fallbackLog;
    auto fallback = CodeReaderViewController::create();
    media::setCaptureSessionClassExistsForTesting(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<CodeReaderController>(fallback));
    EXPECT_EQ(fallbackLog.messages().at(0), "CodeReaderViewController: Falling back to CodeReaderController");
    EXPECT_EQ(CodeCameraSimulator::initWithViewController(reader.get()), nullptr);
}

TEST_F(ReaderScreensTest, TheHelpPageHearsTheReasonAndAsksBeforeLeaving)
{
    auto help = CodeHelpController::initWithReason("FAIL");
    presenter->presentModalViewController(help, false);
    ui::testing::advanceClock(0.5);
    auto web = help->webView();
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->isHidden());
    // Once loaded, the page receives its reason through a single script call.
    EXPECT_EQ(web->evaluatedScripts(), std::vector<std::string> { "onCodeHelp({reason:\"FAIL\"});" });
    EXPECT_EQ(help->toolbar()->items().size(), 2u);
    EXPECT_EQ(CodeHelpController::create()->reason(), "INFO");

    // A page inside the help adds a back button at the start of the toolbar, and going back
    // removes it.
    web->followLink("code-help-tips.html");
    ui::testing::advanceClock(0.5);
    ASSERT_EQ(help->toolbar()->items().size(), 3u);
    EXPECT_EQ(help->toolbar()->items()[0], help->backButton());
    web->goBack();
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(help->toolbar()->items().size(), 2u);

    // An outside link first raises an alert. Cancel stays put; OK hands the URL held in linkURL to
    // the application to open, and the application's list of opened URLs grows by one.
    web->followLink("http://k.diru.test/first");
    ui::testing::advanceClock(0.5);
    ASSERT_TRUE(ui::testing::pressAlertButton("Cancel"));
    web->followLink("http://k.diru.test/second");
    ui::testing::advanceClock(0.5);
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Open External Link");
    EXPECT_EQ(alert->message(), "Close this application and open link in Safari?");
    EXPECT_EQ(help->linkURL()->absoluteString(), "http://k.diru.test/second");
    size_t opened = ui::Application::sharedApplication().openedURLs().size();
    ASSERT_TRUE(ui::testing::pressAlertButton("OK"));
    ui::testing::advanceClock(0.5);
    ASSERT_EQ(ui::Application::sharedApplication().openedURLs().size(), opened + 1);
    EXPECT_EQ(ui::Application::sharedApplication().openedURLs().back()->absoluteString(), "http://k.diru.test/second");

    // Only orientations marked as supported answer true; 40 is not a valid orientation and also
    // answers false.
    help->setInterfaceOrientationSupported(1, true);
    EXPECT_TRUE(help->isInterfaceOrientationSupported(1));
    EXPECT_FALSE(help->isInterfaceOrientationSupported(3));
    EXPECT_FALSE(help->isInterfaceOrientationSupported(40));
    // Done with no delegate dismisses the page.
    help->dismiss();
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(presenter->modalViewController());
}

TEST_F(ReaderScreensTest, ThePictureReaderScalesCropsAndRefusesSampling)
{
    auto reader = CodeReaderController::create();
    // Mode 1 throws and leaves the mode at 0, while mode 2 is accepted; the picture reader's
    // default x-density is 2.
    EXPECT_THROW(reader->setCameraMode(1), ns::Exception);
    EXPECT_EQ(reader->cameraMode(), 0);
    reader->setCameraMode(2);
    EXPECT_EQ(reader->cameraMode(), 2);
    reader->setCameraMode(0);
    EXPECT_EQ(densityOf(reader->scanner(), ConfigXDensity), 2);

    auto blank = [](int w, int h) { return cg::Bitmap::create(w, h, cg::BitmapFormat::Gray); };
    // Each case gives the picture size, the maximum dimension and a normalised crop, then the
    // pixel crop, scaled size and densities the reader must choose.
    struct Case {
        int w, h, max;
        cg::Rect crop;
        cg::Rect pixels;
        cg::Size size;
        int xDensity, yDensity;
    } cases[] = {
        { 1280, 960, 640, cg::RectMake(0, 0, 1, 1), cg::RectMake(0, 0, 1280, 960), cg::SizeMake(640, 480), 1, 1 },
        { 1280, 960, 1600, cg::RectMake(0, 0, 1, 1), cg::RectMake(0, 0, 1280, 960), cg::SizeMake(1280, 960), 3, 2 },
        { 480, 640, 640, cg::RectMake(0.1, 0.2, 0.5, 0.6), cg::RectMake(96, 64, 288, 320), cg::SizeMake(288, 320), 1, 1 },
    };
    // 1280 × 960 under a maximum of 640 halves to 640 × 480; under 1600 it stays whole, with
    // densities 3 and 2. The crop's x and width apply to the picture's y and height, and its y and
    // height to x and width. On 480 × 640: x = 0.2 × 480 = 96, y = 0.1 × 640 = 64, width 0.6 × 480
    // = 288, height 0.5 × 640 = 320.
    for (const auto& c : cases) {
        reader->setMaxScanDimension(c.max);
        reader->setScanCrop(c.crop);
        reader->scanImage(blank(c.w, c.h), 0);
        EXPECT_EQ(reader->lastCrop(), c.pixels);
        EXPECT_EQ(reader->lastSize(), c.size);
        EXPECT_EQ(densityOf(reader->scanner(), ConfigXDensity), c.xDensity);
        EXPECT_EQ(densityOf(reader->scanner(), ConfigYDensity), c.yDensity);
    }

    // A QR code is always kept; a picture without one is tried again at half size when large.
    reader->setMaxScanDimension(640);
    reader->setScanCrop(cg::RectMake(0, 0, 1, 1));
    scenes::SceneOptions options;
    auto found = reader->scanImage(scenes::codeScene(scenes::CodeKind::QR, "picture", options));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->count(), 1u);
    EXPECT_EQ(ns::as<CodeSymbol>(found->objectAtIndex(0))->data(), "picture");
    // A blank 700 × 700 picture is first capped at 640 × 640; it holds no code, so it is tried
    // again at half size, 320 × 320, and that is the size lastSize keeps.
    EXPECT_EQ(reader->scanImage(blank(700, 700)), nullptr);
    EXPECT_EQ(reader->lastSize(), cg::SizeMake(320, 320)) << "the second try at half size";
}

TEST_F(ReaderScreensTest, ThePictureReaderReportsFailuresAndResults)
{
    auto reader = CodeReaderController::create();
    auto delegate = std::make_shared<ReaderDelegate>();
    delegate->hasFail = true;
    reader->setReaderDelegate(delegate);
    reader->setShowsHelpOnFail(false);
    reader->setSourceType(media::ImagePickerControllerSourceType::PhotoLibrary);
    reader->view();
    // Hands the reader a dictionary like the one an image picker sends, with the picture under the
    // original image key.
    auto pick = [&](const std::shared_ptr<cg::Bitmap>& bitmap) {
        reader->didFinishPickingMediaWithInfo(*reader, ns::Dictionary::create({
            { ns::str(media::ImagePickerControllerOriginalImage), media::ImageObject::create(cg::Image::imageWithCGImage(bitmap)) } }));
    };
    pick(cg::Bitmap::create(320, 240, cg::BitmapFormat::Gray));
    // A library picture without a code reports failure with retry true.
    EXPECT_EQ(delegate->failures, std::vector<bool> { true }) << "a library picture can be retried";
    scenes::SceneOptions options;
    pick(scenes::codeScene(scenes::CodeKind::QR, "from the library", options));
    ASSERT_EQ(delegate->results.size(), 1u);
    // A successful pick returns the symbols array under CodeReaderControllerResults, alongside the
    // original image.
    auto symbols = ns::as<ns::Array>(delegate->results[0]->objectForKey(CodeReaderControllerResults));
    ASSERT_TRUE(symbols);
    EXPECT_EQ(ns::as<CodeSymbol>(symbols->objectAtIndex(0))->data(), "from the library");
    EXPECT_TRUE(delegate->results[0]->objectForKey(media::ImagePickerControllerOriginalImage));
}

// The help page as it opens and after following its link; the picture reader's controls over
// the camera.
TEST_F(ReaderScreensTest, PicturesOfTheHelpPageAndThePictureReader)
{
    // Renders are compared with references in one folder and written to the other.
    ui::testing::setPictureFolders(READER_REFERENCES_DIR, READER_RENDERED_DIR);
    auto help = CodeHelpController::initWithReason("INFO");
    presenter->presentModalViewController(help, false);
    ui::testing::advanceClock(0.5);
    ui::testing::expectMatchesReference(*help->view(), "help_page", 1);
    help->webView()->followLink("code-help-tips.html");
    ui::testing::advanceClock(0.5);
    ui::testing::expectMatchesReference(*help->view(), "help_page_tips", 1);
    presenter->dismissModalViewControllerAnimated(false);
    ui::testing::advanceClock(0.5);

    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    auto picture = CodeReaderController::create();
    presenter->presentModalViewController(picture, false);
    ui::testing::advanceClock(0.6);
    ASSERT_TRUE(picture->overlay());
    ASSERT_TRUE(picture->overlay()->superview());
    EXPECT_TRUE(picture->scanButton()->isEnabled()) << "enabled half a second after appearing";
    ui::testing::expectMatchesReference(*picture->view(), "picture_reader", 1);
    presenter->dismissModalViewControllerAnimated(false);
    ui::testing::advanceClock(0.5);
}

// The camera screen as it opens over a launched application: the status bar goes and the black
// shutter covers the preview until video runs, then fades out over a quarter second; leaving
// brings the bar back.
TEST_F(ReaderScreensTest, PicturesOfTheShutterAndTheStatusBar)
{
    ui::testing::setPictureFolders(READER_REFERENCES_DIR, READER_RENDERED_DIR);
    auto& application = ui::Application::sharedApplication();
    // Resets the shared application when the test leaves, even after a failed ASSERT, because
    // launching changes process-wide state.
    struct Relaunch {
        ~Relaunch() { ui::Application::sharedApplication().reset(); }
    } relaunch;
    application.launchWithOptions();
    presenter->view()->setBackgroundColor(cg::Color::whiteColor());
    // Upright, as the phone held up sees it (the sensor's frame shows all of it): a dark label
    // on grey, and no code, so that nothing found on the reader's own thread lands in a picture.
    std::vector<uint8_t> grey(size_t(480) * 640, 150);
    // Rows 220 to 419 get a dark block starting at column 90 and 300 columns wide, set on a
    // 480-wide grey frame.
    for (int y = 220; y < 420; ++y)
        std::fill_n(grey.begin() + ptrdiff_t(y) * 480 + 90, 300, uint8_t(40));
    auto scene = cg::Bitmap::create(480, 640, cg::BitmapFormat::Gray, grey);
    media::CaptureDevice::setDevicesForTesting({ media::CaptureDevice::create(media::CaptureDevicePosition::Back, media::FrameSource::picture(scene)) });
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_before_status_bar", 1));
    ASSERT_FALSE(application.isStatusBarHidden());

    auto reader = camera();
    // The reader is presented with no delegate.
    reader->setReaderDelegate({});
    presenter->presentModalViewController(reader, false);
    auto shutter = reader->shutter();
    ASSERT_TRUE(shutter);
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_FALSE(shutter->isHidden());
    EXPECT_EQ(shutter->alpha(), 1);
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_shutter_closed", 1));

    // Video starts a millisecond after appearing; the fade runs from there.
    ui::testing::advanceClock(0.001 + 0.125);
    EXPECT_FALSE(shutter->isHidden());
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_shutter_fading", 1));
    ui::testing::advanceClock(0.2);
    EXPECT_TRUE(shutter->isHidden());
    EXPECT_EQ(shutter->alpha(), 0);
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_shutter_open", 1));

    reader->dismissModalViewControllerAnimated(false);
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_status_bar_back", 1));
}

// A scan through the live reader leaves standard error quiet; its steps are written only while
// tracing is switched on.
TEST_F(ReaderScreensTest, AScanTracesItsStepsOnlyWhenSwitchedOn)
{
    // A 480 × 640 upright frame with a QR code of 4-unit modules in its middle.
    backCameraSeesQRCode("SF1234567890", 480, 640, 4);
    for (bool tracing : { false, true }) {
        // The trace variable is set only for the second round and removed after each capture.
        if (tracing)
            ::setenv("DIRU_TRACE", "1", 1);
        // Runs the lambda and returns everything it wrote to standard error; the whole cycle of
        // presenting, scanning and dismissing runs inside it.
        std::string written = diru::testing::standardErrorOf([this] {
            auto reader = camera();
            auto delegate = std::make_shared<ReaderDelegate>();
            reader->setReaderDelegate(delegate);
            presenter->presentModalViewController(reader, false);
            ui::testing::advanceClock(0.5);
            EXPECT_EQ(delegate->results.size(), 1u);
            presenter->dismissModalViewControllerAnimated(false);
            ui::testing::advanceClock(0.5);
        });
        ::unsetenv("DIRU_TRACE");
        if (!tracing) {
            EXPECT_EQ(written, "");
            continue;
        }
        // Each of the three steps must appear somewhere in the traced output.
        for (const char* step : { "CodeReaderViewController: willAppear: ", "CodeReaderView: layoutSubviews: ", "CodeReaderView: scanned 1 symbols" })
            EXPECT_NE(written.find(step), std::string::npos) << step << " in:\n" << written;
    }
}

// Continuous shooting: pictures are taken and scanned one after another; a symbol the cache has
// already let through (seen again) is not reported twice, and leaving stops the loop.
TEST_F(ReaderScreensTest, TheSequenceModeReportsEachSymbolOnce)
{
    backCameraSeesQRCode("again and again", 240, 320, 3);
    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    auto reader = CodeReaderController::create();
    auto delegate = std::make_shared<ReaderDelegate>();
    reader->setReaderDelegate(delegate);
    // Mode 2 shoots pictures one after another.
    reader->setCameraMode(2);
    presenter->presentModalViewController(reader, false);
    // At 1.9 s sampling runs but nothing has been taken yet; by 2.1 s more than five pictures were
    // taken and scanned. Only one result reaches the delegate, because the cache holds the symbol
    // back on the later pictures.
    ui::testing::advanceClock(1.9);
    EXPECT_TRUE(reader->isSampling());
    EXPECT_EQ(reader->picturesTaken(), 0) << "the first picture two seconds after appearing";
    ui::testing::advanceClock(0.2);
    EXPECT_GT(reader->picturesTaken(), 5);
    ASSERT_EQ(delegate->results.size(), 1u);
    auto symbols = ns::as<ns::Array>(delegate->results[0]->objectForKey(CodeReaderControllerResults));
    ASSERT_TRUE(symbols && symbols->count() == 1);
    EXPECT_EQ(ns::as<CodeSymbol>(symbols->objectAtIndex(0))->data(), "again and again");
    presenter->dismissModalViewControllerAnimated(false);
    // A picture already under way when leaving may still finish, so at most one more is allowed.
    int taken = reader->picturesTaken();
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(reader->isSampling());
    EXPECT_LE(reader->picturesTaken(), taken + 1);
}

// A camera picture without a code while the platform's own controls show cannot be retried: with
// no failure callback the reader goes.
TEST_F(ReaderScreensTest, AFailedCameraPictureWithThePlatformControlsDismissesTheReader)
{
    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    auto reader = CodeReaderController::create();
    auto delegate = std::make_shared<ReaderDelegate>();
    reader->setReaderDelegate(delegate);
    // Without the reader's own controls, the platform's camera controls show.
    reader->setShowsCodeControls(false);
    presenter->presentModalViewController(reader, false);
    ui::testing::advanceClock(0.6);
    EXPECT_TRUE(reader->showsCameraControls());
    // A picture without a code arrives; the delegate does not implement the failure callback, so
    // the reader dismisses itself and reports nothing.
    reader->didFinishPickingMediaWithInfo(*reader, ns::Dictionary::create({ { ns::str(media::ImagePickerControllerOriginalImage),
        media::ImageObject::create(cg::Image::imageWithCGImage(cg::Bitmap::create(320, 240, cg::BitmapFormat::Gray))) } }));
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(presenter->modalViewController());
    EXPECT_TRUE(delegate->results.empty());
}

// Scan! when no camera is left to take the picture (it went away after the reader appeared, or
// the chosen one is missing): the controls come back instead of the screen staying locked, and
// Cancel still leaves.
TEST_F(ReaderScreensTest, ScanWithoutACameraLeavesTheControlsUsable)
{
    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    // Two rounds: the camera is removed after the reader appears, or the front camera is chosen
    // where only a back one exists.
    for (bool frontChosen : { false, true }) {
        SCOPED_TRACE(frontChosen ? "front camera chosen, none there" : "camera gone");
        // Devices are set again each round, because the first round empties them.
        media::CaptureDevice::setDevicesForTesting({ media::CaptureDevice::create(media::CaptureDevicePosition::Back, nullptr) });
        auto reader = CodeReaderController::create();
        auto delegate = std::make_shared<ReaderDelegate>();
        delegate->hasCancel = true;
        reader->setReaderDelegate(delegate);
        if (frontChosen)
            reader->setCameraDevice(1);
        presenter->presentModalViewController(reader, false);
        ui::testing::advanceClock(0.6);
        ASSERT_TRUE(reader->scanButton()->isEnabled());
        if (!frontChosen)
            media::CaptureDevice::setDevicesForTesting({});

        // Tapping Scan! takes no picture, and the button and the view's interaction come back.
        auto scan = ui::testing::findViewWithText("Scan!", reader->view().get());
        ASSERT_TRUE(scan);
        EXPECT_TRUE(ui::testing::tap(*scan));
        ui::testing::advanceClock(0.5);
        EXPECT_EQ(reader->picturesTaken(), 0);
        EXPECT_TRUE(reader->scanButton()->isEnabled());
        EXPECT_TRUE(reader->view()->isUserInteractionEnabled());

        // Cancel is found by its system text; the delegate implements cancel, so it is called
        // once, and the test dismisses the reader itself.
        auto cancel = ui::testing::findViewWithText(ui::systemText("Cancel"), reader->toolbar().get());
        ASSERT_TRUE(cancel);
        EXPECT_TRUE(ui::testing::tap(*cancel));
        ui::testing::advanceClock(0.5);
        EXPECT_EQ(delegate->cancels, 1);
        presenter->dismissModalViewControllerAnimated(false);
        ui::testing::advanceClock(0.5);
    }
}

// The picture reader scans the camera's whole picture: a code that fills it but for its quiet
// zone is read from pictures of every shape, none of it cut away.
TEST_F(ReaderScreensTest, ThePictureReaderReadsCodesFillingTheirPictures)
{
    media::ImagePickerController::setSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera, true);
    // symbology is libzint's number, 0 for QR; read is the text a decoder returns, which for
    // EAN-13 includes the check digit 2.
    const struct {
        int symbology; // libzint's, 0 for QR
        const char* text;
        const char* read;
    } codes[] = {
        { BARCODE_CODE128, "XC20131002", "XC20131002" },
        { BARCODE_EANX, "690123456789", "6901234567892" },
        { 0, "SF20131006", "SF20131006" },
    };
    for (const auto& code : codes)
        for (auto [width, height] : { std::pair { 640, 480 }, { 1920, 1080 }, { 1080, 1920 } }) {
            SCOPED_TRACE(std::string(code.text) + " " + std::to_string(width) + "x" + std::to_string(height));
            media::CaptureDevice::setDevicesForTesting({ media::CaptureDevice::create(media::CaptureDevicePosition::Back,
                media::FrameSource::picture(scenes::filledPicture(code.symbology, code.text, width, height))) });
            auto reader = CodeReaderController::create();
            auto delegate = std::make_shared<ReaderDelegate>();
            reader->setReaderDelegate(delegate);
            presenter->presentModalViewController(reader, false);
            ui::testing::advanceClock(0.6);
            auto scan = ui::testing::findViewWithText("Scan!", reader->view().get());
            ASSERT_TRUE(scan);
            EXPECT_TRUE(ui::testing::tap(*scan));
            ui::testing::advanceClock(0.5);
            // Exactly one delegate result, whose first symbol carries the expected text.
            ASSERT_EQ(delegate->results.size(), 1u);
            auto symbols = ns::as<ns::Array>(delegate->results[0]->objectForKey(CodeReaderControllerResults));
            ASSERT_TRUE(symbols && symbols->count() >= 1);
            EXPECT_EQ(ns::as<CodeSymbol>(symbols->objectAtIndex(0))->data(), code.read);
            presenter->dismissModalViewControllerAnimated(false);
            ui::testing::advanceClock(0.5);
        }
}
