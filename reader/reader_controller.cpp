/*
 * Runs a barcode reader on top of the platform image picker. create() configures the picker, its
 * scanner and the camera source; viewDidLoad builds the overlay controls, and viewWillAppear
 * (through initScanning) attaches them. Pictures return through didFinishPickingMediaWithInfo,
 * which either decodes one picture and reports it, or, in camera mode 2, hands each frame to
 * scanSequence. scanSequence decodes, reports and schedules the next takePicture, looping while
 * m_sampling stays true. Every delayed step goes through later(), and those steps share
 * m_sampling, m_dt_frame and the overlay views.
 */
#include "reader/reader_controller.h"

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "reader/clock.h"

#include <climits>

namespace reader {

// Hands out the picker-based reader behind the CodeReader interface, already configured by
// create().
std::shared_ptr<CodeReader> makePictureReader()
{
    return CodeReaderController::create();
}

// The scan crop starts as the unit rect, so by default the whole picture is decoded; scanImage
// multiplies its fractions by the picture's size.
CodeReaderController::CodeReaderController(Token)
    : m_scan_crop(cg::RectMake(0, 0, 1, 1))
{
}

std::shared_ptr<CodeReaderController> CodeReaderController::create()
{
    // Building through make_shared with the Token lets shared() work later; setUp runs before any
    // field below is set.
    auto controller = std::make_shared<CodeReaderController>(Token {});
    controller->setUp();
    // This picker always has a camera overlay.
    controller->m_has_overlay = true;
    // Code controls default to on exactly when there is an overlay, so setShowsCodeControls' rule
    // (no controls without an overlay) holds from the start.
    controller->m_shows_code_controls = controller->m_has_overlay;
    controller->m_scanner = CodeImageScanner::create();
    // Starts at density 2 on both axes; scanImage overrides both for each picture unless the
    // source is the camera with a nonzero camera mode.
    controller->m_scanner->setSymbology(SymbologyAll, ConfigXDensity, 2);
    controller->m_scanner->setSymbology(SymbologyAll, ConfigYDensity, 2);
    // Without a camera the picker keeps its default source, and initScanning then returns early,
    // so no overlay is attached.
    if (isSourceTypeAvailable(media::ImagePickerControllerSourceType::Camera))
        controller->setSourceType(media::ImagePickerControllerSourceType::Camera);
    return controller;
}

CodeReaderController::~CodeReaderController()
{
    // Drops delayed steps still queued for this object before the views are released.
    ns::cancelPreviousPerformRequests(this);
    cleanup();
}

void CodeReaderController::later(double delay, std::function<void(CodeReaderController&)> step)
{
    // A step runs only if the controller still exists when the delay ends; holding just a weak
    // pointer keeps queued steps, such as the sampling loop, from extending its lifetime.
    std::weak_ptr<CodeReaderController> weak = std::static_pointer_cast<CodeReaderController>(shared());
    ns::performAfterDelay(this, [weak, step] {
        if (auto self = weak.lock())
            step(*self);
    }, delay);
}

void CodeReaderController::setCameraMode(int mode)
{
    // Mode 1 is always refused with NSInvalidArgumentException, and the stored mode stays
    // unchanged.
    if (mode == 1)
        ns::Exception::raise(ns::NSInvalidArgumentException, "CodeReaderController cannot set cameraMode=Sampling when USE_PRIVATE_APIS=0");
    m_camera_mode = mode;
}

void CodeReaderController::setShowsCodeControls(bool shows)
{
    // Turning controls off is always allowed; turning them on needs m_has_overlay.
    if (shows && !m_has_overlay)
        ns::Exception::raise(ns::NSInvalidArgumentException, "CodeReaderController cannot set showsCodeControls=YES for OS<3.1");
    m_shows_code_controls = shows;
}

void CodeReaderController::viewDidLoad()
{
    media::ImagePickerController::viewDidLoad();
    // The controller is its own picker delegate, so pictures and cancels arrive in
    // didFinishPickingMediaWithInfo and didCancel.
    media::ImagePickerController::setDelegate(std::static_pointer_cast<CodeReaderController>(shared()));
    if (m_has_overlay)
        initOverlay();
}

void CodeReaderController::viewWillAppear(bool animated)
{
    initScanning();
    media::ImagePickerController::viewWillAppear(animated);
}

void CodeReaderController::viewWillDisappear(bool animated)
{
    // Clearing m_sampling ends the continuous loop: scanSequence and dumpFPS return at once when
    // it is false, so no further takePicture is scheduled.
    m_sampling = false;
    m_scanner->setEnableCache(false);
    media::ImagePickerController::viewWillDisappear(animated);
}

void CodeReaderController::viewDidUnload()
{
    cleanup();
    media::ImagePickerController::viewDidUnload();
}

// Releases every overlay object initOverlay made; it is called on view unload and on destruction,
// and viewDidLoad rebuilds them.
void CodeReaderController::cleanup()
{
    m_overlay.reset();
    m_box_view.reset();
    m_box_layer.reset();
    m_toolbar.reset();
    m_cancel_btn.reset();
    m_scan_btn.reset();
    m_space = {};
    m_info_btn.reset();
    m_help.reset();
}

void CodeReaderController::initOverlay()
{
    cg::Rect R = view()->bounds();
    m_overlay = ui::View::create(R);
    m_overlay->setBackgroundColor(cg::Color::clearColor());
    // The box view spans everything above the 54-point toolbar at the bottom; its green-bordered
    // layer is the symbol box that updateBox moves.
    m_box_view = ui::View::create(cg::RectMake(R.origin.x, R.origin.y, R.size.width, R.size.height - 54));
    m_box_layer = ui::Layer::layer();
    m_box_layer->setFrame(m_box_view->bounds());
    m_box_layer->setBorderWidth(1);
    m_box_layer->setBorderColor(cg::Color::greenColor());
    m_box_view->layer()->addSublayer(m_box_layer);

    m_toolbar = ui::Toolbar::create(cg::RectMake(R.origin.x, R.size.height - 54, R.size.width, 54));
    m_toolbar->setBarStyle(ui::BarStyle::Black);
    // Button actions capture a weak pointer so the controls never keep the controller alive.
    std::weak_ptr<CodeReaderController> weak = std::static_pointer_cast<CodeReaderController>(shared());
    m_cancel_btn = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancel();
    });
    // For a 320-point-wide view: cancel is 320/4-16 = 64, Scan is 320/2-16 = 144, and the fixed
    // space in m_space[2] is also 64, with the flexible spaces taking the rest.
    m_cancel_btn->setWidth(R.size.width / 4 - 16);
    m_scan_btn = ui::BarButtonItem::createWithTitle("Scan!", ui::BarButtonItemStyle::Done, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->scan();
    });
    m_scan_btn->setWidth(R.size.width / 2 - 16);
    m_space[0] = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    m_space[1] = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    m_space[2] = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FixedSpace);
    m_space[2]->setWidth(R.size.width / 4 - 16);
    // The controls are only created here; initScanning adds the toolbar and info button to the
    // overlay and chooses the toolbar items.
    m_info_btn = ui::Button::buttonWithType(ui::ButtonType::InfoLight);
    m_info_btn->setFrame(cg::RectMake(R.size.width - 54, R.size.height - 54, 54, 54));
    m_info_btn->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto self = weak.lock())
            self->info();
    }, ui::ControlEventTouchUpInside);
}

void CodeReaderController::initScanning()
{
    // Nothing to arrange unless there is an overlay, the picker uses the camera and initOverlay
    // has run.
    if (!m_has_overlay || sourceType() != media::ImagePickerControllerSourceType::Camera || !m_overlay)
        return;
    // Our overlay replaces the camera overlay when showing our controls or when none is set;
    // otherwise an overlay set from outside is kept, so O may not be m_overlay.
    if (m_shows_code_controls || !cameraOverlayView())
        setCameraOverlayView(m_overlay);
    auto O = cameraOverlayView();
    if (m_shows_code_controls) {
        // The toolbar's superview tells whether both were already added, so repeated appearances
        // add them only once.
        if (!m_toolbar->superview()) {
            m_overlay->addSubview(m_toolbar);
            m_overlay->addSubview(m_info_btn);
        }
        setShowsCameraControls(false);
    } else {
        m_toolbar->removeFromSuperview();
        m_info_btn->removeFromSuperview();
        // System camera controls come back only when our own overlay is the one installed.
        if (O == m_overlay)
            setShowsCameraControls(true);
    }
    view()->setUserInteractionEnabled(true);
    // Only camera mode 2 samples continuously; any other mode takes single pictures through the
    // Scan button.
    m_sampling = m_camera_mode == 2;
    if (m_sampling) {
        m_toolbar->setItems({ m_cancel_btn, m_space[0] });
        // Frame timing restarts here, so the first interval measured by scanImage begins now.
        m_t_frame = clockTicks();
        m_dt_frame = 0;
        m_box_layer->setOpacity(0);
        // The box view moves into whichever overlay is current, at index 0 beneath the toolbar,
        // and starts invisible.
        if (m_box_view->superview() && m_box_view->superview() != O.get())
            m_box_view->removeFromSuperview();
        if (!m_box_view->superview() && O)
            O->insertSubviewAtIndex(m_box_view, 0);
        m_scanner->setEnableCache(m_enable_cache);
        // The first picture comes after 2 s and the first fps log after 4 s; from then on
        // scanSequence and dumpFPS reschedule themselves.
        later(2.0, [](CodeReaderController& self) { self.takePicture(); });
        later(4.0, [](CodeReaderController& self) { self.dumpFPS(); });
    } else {
        // Outside sampling, the Scan button stays disabled for 0.5 s after appearing, and the box
        // view is not shown.
        m_scan_btn->setEnabled(false);
        m_toolbar->setItems({ m_cancel_btn, m_space[0], m_scan_btn, m_space[1], m_space[2] });
        later(0.5, [](CodeReaderController& self) { self.reenable(); });
        m_box_view->removeFromSuperview();
    }
}

void CodeReaderController::dumpFPS()
{
    if (!m_sampling)
        return;
    // Repeats every 2 s while sampling; m_dt_frame is the smoothed number of seconds between
    // pictures, so 0.25 s logs fps=4.
    later(2.0, [](CodeReaderController& self) { self.dumpFPS(); });
    ns::trace(ns::format("CodeReaderController: fps=%g", 1 / m_dt_frame));
}

void CodeReaderController::scan()
{
    // Controls stay locked until the picture is handled; didFinishPickingMediaWithInfo re-enables
    // them 0.25 s after decoding.
    m_scan_btn->setEnabled(false);
    view()->setUserInteractionEnabled(false);
    int taken = picturesTaken();
    takePicture();
    // No camera took it (gone, or none at the chosen place): no picture will come back to
    // re-enable the controls, and the locked screen could not even be cancelled.
    if (picturesTaken() == taken)
        reenable();
}

void CodeReaderController::reenable()
{
    if (m_scan_btn)
        m_scan_btn->setEnabled(true);
    view()->setUserInteractionEnabled(true);
}

void CodeReaderController::cancel()
{
    // The cancel is reported 0.1 s later from the run loop, not inside the button action.
    later(0.1, [](CodeReaderController& self) { self.didCancel(self); });
}

void CodeReaderController::info()
{
    showHelpWithReason("INFO");
}

void CodeReaderController::didCancel(media::ImagePickerController&)
{
    // The reader delegate handles the cancel if it implements it; otherwise the picker dismisses
    // itself.
    auto delegate = m_reader_delegate.lock();
    if (delegate && delegate->implementsImagePickerControllerDidCancel())
        delegate->imagePickerControllerDidCancel(*this);
    else
        dismissModalViewControllerAnimated(true);
}

int CodeReaderController::scanImage(const std::shared_ptr<cg::Bitmap>& picture, double scale)
{
    // The frame interval is averaged even when the picture is null: the first sample is taken as
    // it is, then each new one is averaged with the previous value, so 0.2 s then 0.4 s gives 0.3
    // s.
    uint64_t now = clockTicks();
    double dt = elapsedSeconds(m_t_frame, now);
    m_dt_frame = m_dt_frame == 0 ? dt : (m_dt_frame + dt) / 2;
    m_t_frame = now;
    if (!picture)
        return 0;
    double W = picture->width(), H = picture->height();
    // Crop fractions are in landscape axes, so for a portrait picture x and y are exchanged: crop
    // (0.25,0,0.5,1) on a 480x640 picture gives (0,160,480,320).
    cg::Rect crop = W < H ? cg::RectMake(m_scan_crop.origin.y * W, m_scan_crop.origin.x * H, m_scan_crop.size.height * W, m_scan_crop.size.width * H)
                          : cg::RectMake(m_scan_crop.origin.x * W, m_scan_crop.origin.y * H, m_scan_crop.size.width * W, m_scan_crop.size.height * H);
    double cw = crop.size.width, ch = crop.size.height, M = m_max_scan_dimension;
    double w, h;
    // The longer side is limited to m_max_scan_dimension while keeping the aspect ratio: a
    // 1920x1080 crop with limit 640 becomes 640x360, and with scale 0.5 it becomes 320x180. Scale
    // 0 means no extra scaling.
    if (cw >= ch && cw > M)
        w = M, h = ch * M / cw;
    else if (ch > M)
        w = cw * M / ch, h = M;
    else
        w = cw, h = ch;
    if (scale != 0)
        w *= scale, h *= scale;
    // Densities follow the output size unless the source is the camera with a nonzero mode: above
    // 720 the density is int((size/240+1)/2), so 1200 gives 3 and 960 gives 2, while 720 or less
    // gives 1.
    if (!(sourceType() == media::ImagePickerControllerSourceType::Camera && m_camera_mode != 0)) {
        m_scanner->setSymbology(SymbologyAll, ConfigXDensity, w > 720 ? int((w / 240 + 1) / 2) : 1);
        m_scanner->setSymbology(SymbologyAll, ConfigYDensity, h > 720 ? int((h / 240 + 1) / 2) : 1);
    }
    m_last_crop = crop;
    m_last_size = cg::SizeMake(w, h);
    auto image = CodeImage::initWithCGImage(picture, crop, cg::SizeMake(w, h));
    if (!image)
        return 0;
    // Returns the scanner's count; the symbols themselves are read afterwards from
    // m_scanner->results().
    return m_scanner->scanImage(image.get());
}

std::shared_ptr<ns::Array> CodeReaderController::scanImage(const std::shared_ptr<cg::Bitmap>& picture)
{
    uint64_t start = clockTicks();
    // A retry at half size runs only when the first pass finds nothing and both sides are at least
    // 640.
    int n = scanImage(picture, 0);
    if (n == 0 && picture && picture->width() >= 640 && picture->height() >= 640)
        n = scanImage(picture, 0.5);
    std::shared_ptr<ns::MutableArray> kept;
    if (n > 0) {
        // Symbols ranked below the bar are dropped, and a higher rank raises the bar and restarts
        // the list, so only the top rank survives. Qualities 12, 15, 15 keep the two 15s, and
        // anything under 10 is dropped. A QR code ranks INT_MAX, so once one is seen only QR codes
        // remain.
        int bar = 10;
        if (auto results = m_scanner->results()) {
            for (const auto& symbol : *results) {
                int rank = symbol->type() == SymbologyQRCode ? INT_MAX : symbol->quality();
                if (rank < bar) {
                    ns::trace(ns::format("CodeReaderController:     type=%d quality=%d < %d\n", symbol->type(), symbol->quality(), bar));
                    continue;
                }
                if (rank > bar) {
                    bar = rank;
                    if (kept)
                        kept = ns::MutableArray::create();
                }
                ns::trace(ns::format("CodeReaderController:     type=%d quality=%d\n", symbol->type(), symbol->quality()));
                if (!kept)
                    kept = ns::MutableArray::create();
                kept->addObject(symbol);
            }
        }
    }
    ns::trace(ns::format("CodeReaderController: read %d filtered symbols in %gs total\n", kept ? int(kept->count()) : 0,
        elapsedSeconds(start, clockTicks())));
    // Null, not an empty array, when nothing passed.
    return kept;
}

std::shared_ptr<CodeSymbol> CodeReaderController::extractBestResult(bool filter)
{
    auto results = m_scanner->results();
    if (!results)
        return nullptr;
    // The filter flag is set on the shared results before they are walked; the highest quality
    // wins, and on ties the first one seen.
    results->setFilterSymbols(filter);
    std::shared_ptr<CodeSymbol> best;
    for (const auto& symbol : *results)
        if (!best || symbol->quality() > best->quality())
            best = symbol;
    return best;
}

void CodeReaderController::didFinishPickingMediaWithInfo(media::ImagePickerController&, const std::shared_ptr<ns::Dictionary>& info)
{
    auto picture = ns::as<media::ImageObject>(info->objectForKey(media::ImagePickerControllerOriginalImage));
    auto image = picture ? picture->image() : nullptr;
    bool camera = sourceType() == media::ImagePickerControllerSourceType::Camera;
    // In camera mode 2 every picture goes to scanSequence on the next run loop pass, and nothing
    // is reported from here.
    if (camera && m_camera_mode == 2) {
        if (m_sampling && image) {
            later(0.001, [image](CodeReaderController& self) { self.scanSequence(image); });
        }
        return;
    }
    auto results = scanImage(image ? image->uprightBitmap() : nullptr);
    later(0.25, [](CodeReaderController& self) { self.reenable(); });
    auto delegate = m_reader_delegate.lock();
    if (results) {
        // The results are added to a mutable copy of the picker's info, so the delegate gets the
        // original keys plus the symbols array.
        auto withResults = ns::as<ns::MutableDictionary>(info->mutableCopy());
        withResults->setObject(results, ns::str(CodeReaderControllerResults));
        if (delegate)
            delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, withResults);
        else
            dismissModalViewControllerAnimated(true);
        return;
    }
    // Retry means the picker stays up for another try: always for a library picture, and for the
    // camera only when our overlay replaces the system controls.
    bool retry = !camera || (m_has_overlay && !showsCameraControls());
    if (m_shows_help_on_fail && retry)
        showHelpWithReason("FAIL");
    // Without a delegate that handles failure, a failed read with no way to retry closes the
    // picker.
    if (delegate && delegate->implementsReaderControllerDidFailToRead())
        delegate->readerControllerDidFailToRead(*this, retry);
    else if (!retry)
        dismissModalViewControllerAnimated(true);
}

void CodeReaderController::scanSequence(const std::shared_ptr<cg::Image>& picture)
{
    if (!m_sampling)
        return;
    auto bitmap = picture->uprightBitmap();
    int n = scanImage(bitmap, 0);
    auto best = n ? extractBestResult(false) : nullptr;
    auto delegate = m_reader_delegate.lock();
    // A qualifying frame is reported in the picker's info shape: this frame under the
    // original-image key and a one-element array under the results key.
    if (best && best->count() == 0 && delegate) {
        auto info = ns::Dictionary::create({
            { ns::str(media::ImagePickerControllerOriginalImage), media::ImageObject::create(picture) },
            { ns::str(CodeReaderControllerResults), ns::Array::create({ best }) },
        });
        delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    }
    cg::Size size = cg::SizeMake(bitmap->width(), bitmap->height());
    later(0.001, [](CodeReaderController& self) { self.takePicture(); });
    // A frame with no symbol still calls updateBox, with null, so the box fades.
    if (m_tracks_symbols)
        updateBox(best, size);
}

void CodeReaderController::updateBox(const std::shared_ptr<CodeSymbol>& symbol, cg::Size imageSize)
{
    ui::Transaction::begin();
    ui::Transaction::setAnimationDuration(0.3);
    ui::Transaction::setAnimationTimingFunction(ui::MediaTimingFunction::Linear);
    // Without a symbol the box fades in steps: opacity halves on each call while above 0.1 (1,
    // 0.5, 0.25, 0.125, 0.0625) and then drops to 0.
    double A = m_box_layer->opacity();
    if (!symbol) {
        if (A > 0.1)
            m_box_layer->setOpacity(A / 2);
        else if (A != 0)
            m_box_layer->setOpacity(0);
    } else {
        cg::Rect r = symbol->bounds();
        if (r.size.width > 16 && r.size.height > 16) {
            // Bounds larger than 16 on both sides are shifted by the crop origin scaled to the
            // image size, taking the crop's x and y crosswise, and grown by 16 on each side.
            r = cg::RectOffset(r, m_scan_crop.origin.y * imageSize.width, m_scan_crop.origin.x * imageSize.height);
            r = cg::RectInset(r, -16, -16);
            // A visible box moves three quarters of the way to the new rect: a new x of 100 with
            // an old x of 60 gives (300+60)/4 = 90.
            if (A > 0.25) {
                cg::Rect cur = m_box_layer->frame();
                r = cg::RectMake((3 * r.origin.x + cur.origin.x) / 4, (3 * r.origin.y + cur.origin.y) / 4,
                    (3 * r.size.width + cur.size.width) / 4, (3 * r.size.height + cur.size.height) / 4);
            }
            m_box_layer->setFrame(r);
            m_box_layer->setOpacity(1);
        }
    }
    ui::Transaction::commit();
}

void CodeReaderController::showHelpWithReason(const std::string& reason)
{
    // Any help already shown is removed first, so at most one help controller is held.
    if (m_help) {
        m_help->view()->removeFromSuperview();
        m_help.reset();
    }
    m_help = CodeHelpController::initWithReason(reason);
    m_help->setDelegate(std::static_pointer_cast<CodeReaderController>(shared()));
    if (sourceType() == media::ImagePickerControllerSourceType::Camera) {
        // Help over the camera stops the sampling loop; helpControllerDidFinish restarts it
        // through initScanning.
        m_sampling = false;
        m_scanner->setEnableCache(false);
        auto helpView = m_help->view();
        helpView->setAlpha(0);
        auto O = cameraOverlayView();
        auto host = O ? O : view();
        // A fixed 320x480 rect is converted into the host's coordinates, and the help fades in
        // over the camera overlay, or over the picker's view when none is set.
        helpView->setFrame(host->convertRectFromView(cg::RectMake(0, 0, 320, 480), nullptr));
        host->addSubview(helpView);
        ui::View::beginAnimations("CodeHelp");
        helpView->setAlpha(1);
        ui::View::commitAnimations();
    } else {
        presentModalViewController(m_help, true);
    }
}

void CodeReaderController::helpControllerDidFinish(CodeHelpController& help)
{
    if (sourceType() == media::ImagePickerControllerSourceType::Camera) {
        ui::View::beginAnimations("CodeHelp");
        // The help view is only faded out, not removed; the next showHelpWithReason removes it.
        help.view()->setAlpha(0);
        ui::View::commitAnimations();
        initScanning();
    } else {
        help.dismissModalViewControllerAnimated(true);
    }
}

} // namespace reader
