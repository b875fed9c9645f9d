/*
 * Runs a camera scanner screen behind an image-picker-style interface, falling back to a
 * picture-taking reader where no capture session class exists. Each setting is stored on the
 * controller and, once the view has loaded, also pushed into the CodeReaderView; viewDidLoad
 * builds that view from the stored values, so settings made before loading still apply. Appearing
 * schedules the camera start and shows a black shutter, which readerViewDidStart fades out once
 * the camera runs; disappearing cancels any pending start and stops the camera. Decoded symbols
 * reach the delegate as an info dictionary, and cleanup tears down the views on unload and
 * destruction.
 */
#include "reader/reader_view_controller.h"

#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/application.h"
#include "reader/camera_simulator.h"

namespace reader {

// The picture-taking reader, for platforms without a capture session.
std::shared_ptr<CodeReader> makePictureReader();

namespace {

// Quality 0 through 5 each pick one preset name; any other value gives null, which
// initVideoQuality logs as a preset it cannot set.
const char* presetFor(int quality)
{
    switch (quality) {
    case 0: return media::CaptureSessionPresetHigh;
    case 1: return media::CaptureSessionPresetMedium;
    case 2: return media::CaptureSessionPresetLow;
    case 3: return media::CaptureSessionPreset640x480;
    case 4: return media::CaptureSessionPresetiFrame1280x720;
    case 5: return media::CaptureSessionPresetiFrame960x540;
    }
    return nullptr;
}

// Flash mode 0 gives torch mode 2, mode 1 gives 1, and every other value gives 0; viewDidLoad and
// setCameraFlashMode both send the mode through here.
int torchModeFor(int flashMode)
{
    return flashMode == 0 ? 2 : flashMode == 1 ? 1 : 0;
}

} // namespace

// Callers get a CodeReader, not always this class: without a capture session class the picture
// reader is returned and none of the setup below runs.
std::shared_ptr<CodeReader> CodeReaderViewController::create()
{
    if (!media::captureSessionClassExists()) {
        ns::log("CodeReaderViewController: Falling back to CodeReaderController");
        return makePictureReader();
    }
    auto controller = std::make_shared<CodeReaderViewController>(Token {});
    controller->setWantsFullScreenLayout(true);
    controller->_init();
    return controller;
}

// Only reachable with a Token, so instances come from create, which runs _init after construction.
CodeReaderViewController::CodeReaderViewController(Token)
    : m_scan_crop(cg::RectMake(0, 0, 1, 1))
{
}

CodeReaderViewController::~CodeReaderViewController()
{
    cleanup();
}

// The camera device comes from the default video device's position: back gives 0, front gives 1,
// any other position gives -1, and no device leaves it at 0.
void CodeReaderViewController::_init()
{
    // Mask 2 has only bit 1 set, so shouldAutorotateToInterfaceOrientation accepts orientation 1
    // alone until the mask changes.
    m_supported_orientations_mask = 2;
    m_enable_cache = true;
    m_tracks_symbols = true;
    m_shows_code_controls = true;
    m_scan_crop = cg::RectMake(0, 0, 1, 1);
    m_camera_view_transform = cg::AffineTransformIdentity;
    m_camera_flash_mode = 0;
    // Quality 3 selects the 640x480 preset through presetFor.
    m_video_quality = 3;
    m_camera_device = 0;
    if (auto device = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo)) {
        switch (device->position()) {
        case media::CaptureDevicePosition::Back: m_camera_device = 0; break;
        case media::CaptureDevicePosition::Front: m_camera_device = 1; break;
        default: m_camera_device = -1; break;
        }
    }
    m_scanner = CodeImageScanner::create();
    // The scanner checks every third line in each direction; the reader view made in viewDidLoad
    // wraps this same scanner.
    m_scanner->setSymbology(SymbologyAll, ConfigXDensity, 3);
    m_scanner->setSymbology(SymbologyAll, ConfigYDensity, 3);
}

// True only for source type 1, and only when the platform reports a camera.
bool CodeReaderViewController::isSourceTypeAvailable(int sourceType)
{
    return sourceType == 1 && media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera);
}

bool CodeReaderViewController::isCameraDeviceAvailable(int cameraDevice)
{
    return media::ImagePickerController::isCameraDeviceAvailable(cameraDevice);
}

bool CodeReaderViewController::isFlashAvailableForCameraDevice(int cameraDevice)
{
    return media::ImagePickerController::isFlashAvailableForCameraDevice(cameraDevice);
}

// Capture mode 1 is the only one offered, the same value setCameraCaptureMode accepts.
std::vector<int> CodeReaderViewController::availableCaptureModesForCameraDevice(int cameraDevice)
{
    if (isCameraDeviceAvailable(cameraDevice))
        return { 1 };
    return {};
}

// Reports an assertion failure naming the property and value; the setters below call it for any
// value except the one they support and store nothing.
void CodeReaderViewController::refuse(const char* property, int value)
{
    ns::assertFail("-[CodeReaderViewController set...]", __LINE__,
        ns::format("attempt to set unsupported value (%d) for %@ property", value, ns::str(property)));
}

void CodeReaderViewController::setSourceType(int type) { if (type != 1) refuse("sourceType", type); }
void CodeReaderViewController::setAllowsEditing(bool allows) { if (allows) refuse("allowsEditing", 1); }
void CodeReaderViewController::setAllowsImageEditing(bool allows) { if (allows) refuse("allowsImageEditing", 1); }
void CodeReaderViewController::setShowsCameraControls(bool shows) { if (shows) refuse("showsCameraControls", 1); }
void CodeReaderViewController::setCameraMode(int mode) { if (mode != 1) refuse("cameraMode", mode); }
void CodeReaderViewController::setTakesPicture(bool takes) { if (takes) refuse("takesPicture", 1); }
void CodeReaderViewController::setCameraCaptureMode(int mode) { if (mode != 1) refuse("cameraCaptureMode", mode); }

// Calling view() loads the view on first use, running loadView and viewDidLoad, which create
// m_reader_view; a null reader view after that is an assertion failure.
std::shared_ptr<CodeReaderView> CodeReaderViewController::readerView()
{
    view();
    if (!m_reader_view)
        ns::assertFail("-[CodeReaderViewController readerView]", __LINE__, "readerView");
    return m_reader_view;
}

// Storing the value first lets viewDidLoad apply it later; the reader view only gets it now if it
// already exists.
void CodeReaderViewController::setTracksSymbols(bool tracks)
{
    m_tracks_symbols = tracks;
    if (m_reader_view)
        m_reader_view->setTracksSymbols(tracks);
}

void CodeReaderViewController::setEnableCache(bool enable)
{
    m_enable_cache = enable;
    if (m_reader_view)
        m_reader_view->setEnableCache(enable);
}

void CodeReaderViewController::setScanCrop(cg::Rect crop)
{
    m_scan_crop = crop;
    if (m_reader_view)
        m_reader_view->setScanCrop(crop);
}

void CodeReaderViewController::setCameraViewTransform(const cg::AffineTransform& transform)
{
    m_camera_view_transform = transform;
    if (m_reader_view)
        m_reader_view->setPreviewTransform(transform);
}

// The previous overlay always leaves its superview; the new one is added only once the view is
// loaded, otherwise viewDidLoad adds it. Passing null just removes the old one.
void CodeReaderViewController::setCameraOverlayView(std::shared_ptr<ui::View> overlay)
{
    auto previous = m_camera_overlay_view;
    if (previous)
        previous->removeFromSuperview();
    m_camera_overlay_view = std::move(overlay);
    if (isViewLoaded() && m_camera_overlay_view)
        view()->addSubview(m_camera_overlay_view);
}

// Device 1 means the front camera and 0 the back; any other number gives null. The first video
// device found at that position is returned, or null when none matches.
std::shared_ptr<media::CaptureDevice> CodeReaderViewController::deviceFor(int cameraDevice) const
{
    media::CaptureDevicePosition position;
    if (cameraDevice == 1)
        position = media::CaptureDevicePosition::Front;
    else if (cameraDevice == 0)
        position = media::CaptureDevicePosition::Back;
    else
        return nullptr;
    for (const auto& device : media::CaptureDevice::devicesWithMediaType(media::MediaTypeVideo))
        if (device->position() == position)
            return device;
    return nullptr;
}

// When no device matches, the reader view keeps its current camera, though m_camera_device still
// records the request for the next viewDidLoad.
void CodeReaderViewController::setCameraDevice(int device)
{
    m_camera_device = device;
    if (!m_reader_view)
        return;
    if (auto found = deviceFor(device))
        m_reader_view->setDevice(found);
}

void CodeReaderViewController::setCameraFlashMode(int mode)
{
    m_camera_flash_mode = mode;
    if (m_reader_view)
        m_reader_view->setTorchMode(torchModeFor(mode));
}

void CodeReaderViewController::setVideoQuality(int quality)
{
    m_video_quality = quality;
    if (m_reader_view)
        initVideoQuality();
}

// The session keeps its previous preset when it is null, the quality has no preset, or the session
// refuses the preset; only a log line records that.
void CodeReaderViewController::initVideoQuality()
{
    if (!m_reader_view) {
        ns::assertFail("-[CodeReaderViewController initVideoQuality]", __LINE__, "readerView");
        return;
    }
    const char* preset = presetFor(m_video_quality);
    auto session = m_reader_view->session();
    if (session && preset && session->canSetSessionPreset(preset)) {
        ns::trace(ns::format("CodeReaderViewController: set session preset=%@", ns::str(preset)));
        session->setSessionPreset(preset);
    } else {
        ns::log(ns::format("CodeReaderViewController: unable to set session preset=%@", preset ? ns::str(preset) : ns::str("(null)")));
    }
}

// With no delegate nothing happens and the controller stays on screen; a delegate that handles
// cancel decides, otherwise the controller dismisses itself.
void CodeReaderViewController::cancel()
{
    auto delegate = m_reader_delegate.lock();
    if (!delegate)
        return;
    if (delegate->implementsImagePickerControllerDidCancel())
        delegate->imagePickerControllerDidCancel(*this);
    else
        dismissModalViewControllerAnimated(true);
}

void CodeReaderViewController::info()
{
    showHelpWithReason("INFO");
}

// Does nothing before the view has loaded.
void CodeReaderViewController::takePicture()
{
    if (m_reader_view)
        m_reader_view->captureReader()->captureFrame();
}

// A fixed 320 by 480 root view; viewDidLoad makes it resize with its container in both directions.
void CodeReaderViewController::loadView()
{
    setView(ui::View::create(cg::RectMake(0, 0, 320, 480)));
}

void CodeReaderViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto view = this->view();
    view->setBackgroundColor(cg::Color::blackColor());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    m_reader_view = CodeReaderView::initWithImageScanner(m_scanner);
    cg::Rect frame = view->bounds();
    unsigned autoresizing = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    auto parent = parentViewController();
    // True when this controller is the parent's modal controller.
    bool presentedModally = parent && parent->modalViewController().get() == this;
    // 54 points are left at the bottom for the controls bar, the height initControls gives it;
    // with bounds 480 tall the reader view becomes 426 tall and the bar starts at y 426.
    if (m_shows_code_controls || presentedModally) {
        frame.size.height -= 54;
        autoresizing |= ui::ViewAutoresizingFlexibleBottomMargin;
    }
    m_reader_view->setFrame(frame);
    m_reader_view->setAutoresizingMask(autoresizing);

    // The camera is replaced only when the requested one exists and differs from the reader view's
    // current device.
    if (auto device = deviceFor(m_camera_device); device && device != m_reader_view->device())
        m_reader_view->setDevice(device);
    m_reader_view->setTorchMode(torchModeFor(m_camera_flash_mode));
    initVideoQuality();
    // The reader view holds its delegate as a weak pointer, so it does not keep this controller
    // alive.
    m_reader_view->setReaderDelegate(std::static_pointer_cast<CodeReaderViewController>(shared()));
    m_reader_view->setScanCrop(m_scan_crop);
    m_reader_view->setPreviewTransform(m_camera_view_transform);
    m_reader_view->setTracksSymbols(m_tracks_symbols);
    m_reader_view->setEnableCache(m_enable_cache);
    view->addSubview(m_reader_view);

    // A black view over the preview's frame; viewWillAppear shows it fully opaque and
    // readerViewDidStart fades it out once the camera runs.
    m_shutter = ui::View::create(m_reader_view->frame());
    m_shutter->setBackgroundColor(cg::Color::blackColor());
    m_shutter->setOpaque(false);
    m_shutter->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    view->addSubview(m_shutter);

    // Added after the reader view and shutter so it lies above both; an overlay that already has a
    // superview raises an assertion failure and is not added.
    if (m_camera_overlay_view) {
        if (m_camera_overlay_view->superview())
            ns::assertFail("-[CodeReaderViewController viewDidLoad]", __LINE__, "!cameraOverlayView.superview");
        else
            view->addSubview(m_camera_overlay_view);
    }
    initControls();
}

// Runs on load and on each appearance, so changing m_shows_code_controls takes effect at the next
// appearance: off removes the bar, an existing bar is brought to the front, and otherwise a
// 54-point toolbar with Cancel, a flexible space and an info button is built.
void CodeReaderViewController::initControls()
{
    auto view = this->view();
    if (!m_shows_code_controls) {
        if (m_controls) {
            m_controls->removeFromSuperview();
            m_controls.reset();
        }
        return;
    }
    if (m_controls) {
        if (m_controls->superview() != view.get())
            ns::assertFail("-[CodeReaderViewController initControls]", __LINE__, "controls.superview == view");
        view->bringSubviewToFront(m_controls.get());
        return;
    }
    cg::Rect r = view->bounds();
    m_controls = ui::View::create(cg::RectMake(r.origin.x, r.size.height - 54, r.size.width, 54));
    m_controls->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleTopMargin);
    m_controls->setBackgroundColor(cg::Color::blackColor());

    auto toolbar = ui::Toolbar::create(cg::RectMake(r.origin.x, 0, r.size.width, 54));
    toolbar->setBarStyle(ui::BarStyle::Black);
    toolbar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The button actions hold the controller weakly, so the toolbar inside its view cannot keep it
    // alive.
    std::weak_ptr<CodeReaderViewController> weak = std::static_pointer_cast<CodeReaderViewController>(shared());
    auto cancelItem = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancel();
    });
    auto space = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    auto infoButton = ui::Button::buttonWithType(ui::ButtonType::InfoLight);
    infoButton->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto self = weak.lock())
            self->info();
    }, ui::ControlEventTouchUpInside);
    auto infoItem = ui::BarButtonItem::createWithCustomView(infoButton);
    toolbar->setItems({ cancelItem, space, infoItem });
    m_controls->addSubview(toolbar);
    view->addSubview(m_controls);
}

// The reader view gets the current orientation with zero duration before starting; start is
// deferred 0.001 seconds through a request targeted at the reader view, which viewDidDisappear and
// cleanup can cancel.
void CodeReaderViewController::viewWillAppear(bool animated)
{
    ns::trace(ns::format("CodeReaderViewController: willAppear: anim=%d orient=%d", int(animated), int(interfaceOrientation())));
    initControls();
    ui::ViewController::viewWillAppear(animated);
    m_reader_view->willRotateToInterfaceOrientation(int(interfaceOrientation()), 0);
    std::weak_ptr<CodeReaderView> weakView = m_reader_view;
    ns::performAfterDelay(m_reader_view.get(), [weakView] {
        if (auto view = weakView.lock())
            view->start();
    }, 0.001);
    // Each appearance brings back the opaque shutter, hiding the preview until the camera reports
    // that it started.
    m_shutter->setAlpha(1);
    m_shutter->setHidden(false);
    auto& application = ui::Application::sharedApplication();
    // The flag records that this controller hid the status bar, so only it shows the bar again; a
    // bar already hidden is left alone.
    if (!m_did_hide_status_bar && wantsFullScreenLayout() && !application.isStatusBarHidden()) {
        application.setStatusBarHidden(true, ui::StatusBarAnimation::Fade);
        m_did_hide_status_bar = true;
    }
}

// Reading is switched off as the view goes away; the camera itself runs until viewDidDisappear
// stops it.
void CodeReaderViewController::viewWillDisappear(bool animated)
{
    if (m_reader_view)
        m_reader_view->captureReader()->setEnableReader(false);
    if (m_did_hide_status_bar) {
        ui::Application::sharedApplication().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
        m_did_hide_status_bar = false;
    }
    ui::ViewController::viewWillDisappear(animated);
}

void CodeReaderViewController::viewDidDisappear(bool animated)
{
    if (m_reader_view) {
        // A start still scheduled must not run the camera again.
        ns::cancelPreviousPerformRequests(m_reader_view.get());
        m_reader_view->stop();
    }
    ui::ViewController::viewDidDisappear(animated);
}

// Clearing the flag here keeps viewWillDisappear from showing the status bar a second time.
void CodeReaderViewController::dismissModalViewControllerAnimated(bool animated)
{
    if (m_did_hide_status_bar) {
        ui::Application::sharedApplication().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
        m_did_hide_status_bar = false;
    }
    ui::ViewController::dismissModalViewControllerAnimated(animated);
}

void CodeReaderViewController::viewDidUnload()
{
    if (m_camera_overlay_view)
        m_camera_overlay_view->removeFromSuperview();
    cleanup();
    ui::ViewController::viewDidUnload();
}

// Runs from the destructor and from viewDidUnload, and skips any member already gone. The delegate
// is cleared before stop, so nothing reported while stopping reaches this controller.
void CodeReaderViewController::cleanup()
{
    if (m_camera_overlay_view)
        m_camera_overlay_view->removeFromSuperview();
    m_camera_sim.reset();
    if (m_reader_view) {
        ns::cancelPreviousPerformRequests(m_reader_view.get());
        m_reader_view->setReaderDelegate({});
        m_reader_view->stop();
    }
    m_reader_view.reset();
    m_controls.reset();
    m_shutter.reset();
}

// Tests the orientation's bit in the mask; with mask 2, orientation 1 gives (2 >> 1) & 1 = 1 and
// orientation 2 gives 0. The range check keeps the shift within 0 to 31.
bool CodeReaderViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    int n = int(orientation);
    return n >= 0 && n < 32 && (m_supported_orientations_mask >> n) & 1;
}

void CodeReaderViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration)
{
    ns::trace(ns::format("CodeReaderViewController: willRotate: orient=%d #%g", int(orientation), duration));
    // Tells didRotateFromInterfaceOrientation that the reader view already received the new
    // orientation.
    m_rotating = true;
    if (m_reader_view)
        m_reader_view->willRotateToInterfaceOrientation(int(orientation), duration);
}

void CodeReaderViewController::willAnimateRotationToInterfaceOrientation(int orientation, double duration)
{
    ns::trace(ns::format("CodeReaderViewController: willAnimateRotation: orient=%d #%g", orientation, duration));
    if (m_help_controller)
        m_help_controller->willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_reader_view)
        m_reader_view->setNeedsLayout();
}

// When no willRotate call came first, the reader view is given the current orientation with zero
// duration and laid out again; the flag is cleared in both cases.
void CodeReaderViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation fromOrientation)
{
    ns::trace(ns::format("CodeReaderViewController: didRotate(%d): orient=%d", int(m_rotating), int(fromOrientation)));
    if (!m_rotating && m_reader_view) {
        m_reader_view->willRotateToInterfaceOrientation(int(interfaceOrientation()), 0);
        m_reader_view->setNeedsLayout();
    }
    m_rotating = false;
}

// Results without a delegate are dropped. The dictionary holds only what is present: the picture
// under the original-image key and the symbols under the results key.
void CodeReaderViewController::readerViewDidReadSymbols(CodeReaderView&, const std::shared_ptr<CodeSymbolSet>& symbols,
    const std::shared_ptr<cg::Image>& image)
{
    auto delegate = m_reader_delegate.lock();
    if (!delegate)
        return;
    std::vector<ns::Dictionary::Entry> entries;
    if (image)
        entries.push_back({ ns::str(media::ImagePickerControllerOriginalImage), media::ImageObject::create(image) });
    if (symbols)
        entries.push_back({ ns::str(CodeReaderControllerResults), symbols });
    delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, ns::Dictionary::create(std::move(entries)));
}

// Fades the shutter out over 0.25 seconds and then hides it; nothing happens if it is gone or
// already hidden, and the blocks hold it weakly so teardown during the fade is harmless.
void CodeReaderViewController::readerViewDidStart(CodeReaderView&)
{
    if (!m_shutter || m_shutter->isHidden())
        return;
    std::weak_ptr<ui::View> shutter = m_shutter;
    ui::View::animateWithDuration(0.25, [shutter] {
        if (auto view = shutter.lock())
            view->setAlpha(0);
    }, [shutter](bool) {
        if (auto view = shutter.lock())
            view->setHidden(true);
    });
}

// Only one help screen at a time; a request while one is shown is ignored. Its viewWillAppear is
// called by hand because its view is added directly as a subview, then it fades in.
void CodeReaderViewController::showHelpWithReason(const std::string& reason)
{
    if (m_help_controller)
        return;
    m_help_controller = CodeHelpController::initWithReason(reason);
    m_help_controller->setDelegate(std::static_pointer_cast<CodeReaderViewController>(shared()));
    m_help_controller->setWantsFullScreenLayout(true);
    auto helpView = m_help_controller->view();
    helpView->setAlpha(0);
    helpView->setFrame(view()->bounds());
    m_help_controller->viewWillAppear(true);
    view()->addSubview(helpView);
    ui::View::beginAnimations("CodeHelp");
    helpView->setAlpha(1);
    ui::View::commitAnimations();
}

// A help controller other than the current one raises an assertion failure and is left alone;
// otherwise it fades out, and removeHelp runs when the animation stops.
void CodeReaderViewController::helpControllerDidFinish(CodeHelpController& help)
{
    if (&help != m_help_controller.get()) {
        ns::assertFail("-[CodeReaderViewController helpControllerDidFinish:]", __LINE__, "help == helpController");
        return;
    }
    help.viewWillDisappear(true);
    std::weak_ptr<CodeReaderViewController> weak = std::static_pointer_cast<CodeReaderViewController>(shared());
    ui::View::beginAnimations("CodeHelp");
    ui::View::setAnimationDidStopSelector([weak](const std::string& animationID, bool, void*) {
        if (auto self = weak.lock())
            self->removeHelp(animationID);
    });
    help.view()->setAlpha(0);
    ui::View::commitAnimations();
}

// Only the animation named "CodeHelp" removes the help, and a second call after removal finds no
// controller and returns.
void CodeReaderViewController::removeHelp(const std::string& animationID)
{
    if (animationID != "CodeHelp" || !m_help_controller)
        return;
    m_help_controller->view()->removeFromSuperview();
    m_help_controller.reset();
}

} // namespace reader
