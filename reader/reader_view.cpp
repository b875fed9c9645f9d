/*
 * Shows a live camera preview with zoom, a crop frame and a box that follows decoded symbols, fed
 * by a capture session and a capture reader. CodeReaderView does the geometry: layoutSubviews
 * turns bounds, orientation, image size, zoom and scan crop into m_image_scale and
 * m_effective_crop and places the preview, overlay, crop and tracking layers, and updateCrop
 * publishes the crop. CodeReaderViewImpl owns the session, device input and capture reader: start
 * and stop run the session, session notifications set m_running and lock the device, and the
 * reader's callbacks drive the tracking box and the reader delegate. initSubviews needs m_preview,
 * so the subclass creates the preview layer before calling the base.
 */
#include "reader/reader_view.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/foundation/lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/device.h"

#include <cmath>
#include <numbers>

namespace reader {

namespace {

// Gives the error's localized failure reason for logging, or "(null)" when the error, its userInfo
// or the reason is missing.
std::string failureReason(const std::shared_ptr<ns::Error>& error)
{
    if (!error || !error->userInfo())
        return "(null)";
    auto reason = error->userInfo()->objectForKey(ns::NSLocalizedFailureReasonErrorKey);
    return reason ? ns::describe(reason) : "(null)";
}

// Maps a unit-rect crop into a w x h space: (0.1,0.1,0.8,0.8) in 640x480 becomes (64,48,512,384).
cg::Rect scaledRect(const cg::Rect& r, double w, double h)
{
    return cg::RectMake(r.origin.x * w, r.origin.y * h, r.size.width * w, r.size.height * h);
}

} // namespace

// Both crop rects start as the unit rect, meaning the whole picture.
CodeReaderView::CodeReaderView()
    : View(cg::RectMake(0, 0, 320, 426))
    , m_scan_crop(cg::RectMake(0, 0, 1, 1))
    , m_effective_crop(cg::RectMake(0, 0, 1, 1))
    , m_tracking_color(cg::Color::greenColor())
{
    setBackgroundColor(cg::Color::blackColor());
    setContentMode(ui::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
}

std::shared_ptr<CodeReaderView> CodeReaderView::initWithImageScanner(std::shared_ptr<CodeImageScanner> scanner)
{
    if (!scanner) {
        // A null scanner fails an assertion and yields no view.
        ns::assertFail("-[CodeReaderView _initWithImageScanner:] scanner", __LINE__);
        return nullptr;
    }
    // The factory always builds the camera subclass; _initWithImageScanner runs after make_shared
    // so that shared() can hand out weak pointers.
    auto view = std::make_shared<CodeReaderViewImpl>(CodeReaderViewImpl::Token {});
    view->_initWithImageScanner(scanner);
    return view;
}

std::shared_ptr<CodeReaderView> CodeReaderView::create()
{
    auto scanner = CodeImageScanner::create();
    auto view = initWithImageScanner(scanner);
    if (view) {
        // Density starts at 3 on both axes; handlePinch may change it.
        scanner->setSymbology(SymbologyAll, ConfigXDensity, 3);
        scanner->setSymbology(SymbologyAll, ConfigYDensity, 3);
    }
    return view;
}

CodeReaderView::~CodeReaderView()
{
    if (m_preview)
        m_preview->removeFromSuperlayer();
}

void CodeReaderView::_initWithImageScanner(const std::shared_ptr<CodeImageScanner>&)
{
    m_tracks_symbols = true;
    // Resets the crops to the whole picture and the preview transform to identity; m_max_zoom caps
    // every setZoom.
    m_interface_orientation = 1;
    m_torch_mode = 2;
    m_scan_crop = m_effective_crop = cg::RectMake(0, 0, 1, 1);
    m_image_scale = 1;
    m_preview_transform = cg::AffineTransformIdentity;
    m_max_zoom = 2;
    std::weak_ptr<CodeReaderView> weak = std::static_pointer_cast<CodeReaderView>(shared());
    // The pinch handler keeps only a weak pointer to the view.
    m_pinch = ui::PinchGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto view = weak.lock())
            view->handlePinch();
    });
    addGestureRecognizer(m_pinch);
}

void CodeReaderView::initSubviews()
{
    // Layers, outermost first: the preview holds the overlay (half-transparent red border, sized
    // in image pixels by layoutSubviews), which holds the crop frame (blue) and the tracking box
    // (hidden until updateTracking). m_preview must already exist.
    m_overlay = ui::Layer::layer();
    m_overlay->setBackgroundColor(cg::Color::clearColor());
    m_overlay->setBorderWidth(2);
    m_overlay->setBorderColor(cg::Color(1, 0, 0, 0.5));
    m_preview->addSublayer(m_overlay);

    m_crop_layer = ui::Layer::layer();
    m_crop_layer->setBackgroundColor(cg::Color::clearColor());
    m_crop_layer->setBorderWidth(2);
    m_crop_layer->setBorderColor(cg::Color(0, 0, 1, 0.5));
    m_overlay->addSublayer(m_crop_layer);

    m_tracking = ui::Layer::layer();
    m_tracking->setOpacity(0);
    m_tracking->setBorderWidth(1);
    m_tracking->setBackgroundColor(cg::Color::clearColor());
    m_tracking->setBorderColor(m_tracking_color);
    m_overlay->addSublayer(m_tracking);

    // The fps badge stays hidden until setShowsFPS(true).
    m_fps_view = ui::View::create();
    m_fps_view->setBackgroundColor(cg::Color::colorWithWhite(0, 0.333));
    m_fps_view->layer()->setCornerRadius(12);
    m_fps_view->setHidden(true);
    addSubview(m_fps_view);

    m_fps_label = ui::Label::create(cg::RectMake(0, 0, 80, 32));
    m_fps_label->setBackgroundColor(cg::Color::clearColor());
    m_fps_label->setTextColor(cg::Color(0.333, 0.666, 1.0, 1.0));
    m_fps_label->setFont(cg::Font::systemFontOfSize(18));
    m_fps_label->setTextAlignment(cg::TextAlignment::Right);
    m_fps_view->addSubview(m_fps_label);

    // Initial zoom of 1.25, which also schedules the first layout.
    setZoom(1.25);
}

void CodeReaderView::setTracksSymbols(bool tracks)
{
    // A repeated value does nothing; a change hides any tracking box that is showing.
    if (tracks == m_tracks_symbols)
        return;
    m_tracks_symbols = tracks;
    resetTracking();
}

void CodeReaderView::setTrackingColor(std::optional<cg::Color> color)
{
    // An empty optional leaves the color unchanged; a color set before initSubviews is stored and
    // applied there.
    if (!color)
        return;
    m_tracking_color = *color;
    if (m_tracking)
        m_tracking->setBorderColor(*color);
}

void CodeReaderView::setShowsFPS(bool shows)
{
    if (shows == m_shows_fps)
        return;
    m_shows_fps = shows;
    if (m_fps_view)
        m_fps_view->setHidden(!shows);
}

void CodeReaderView::setZoom(double zoom)
{
    // NaN counts as no zoom.
    if (!(zoom >= 1))
        zoom = 1;
    // Zoom is held within [1, m_max_zoom]: 0.5 becomes 1, and with a limit of 2, 3 becomes 2. An
    // unchanged value skips the layout.
    if (zoom > m_max_zoom)
        zoom = m_max_zoom;
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    setNeedsLayout();
}

void CodeReaderView::setZoom(double zoom, bool animated)
{
    ui::Transaction::begin();
    if (animated) {
        // An animated zoom uses a 0.1 s linear transaction; otherwise implicit layer animations
        // are turned off.
        ui::Transaction::setAnimationDuration(0.1);
        ui::Transaction::setAnimationTimingFunction(ui::MediaTimingFunction::Linear);
    } else {
        ui::Transaction::setDisableActions(true);
    }
    setZoom(zoom);
    // Layout runs now, inside the open transaction, so the layer changes take its timing.
    layoutIfNeeded();
    ui::Transaction::commit();
}

void CodeReaderView::setScanCrop(cg::Rect crop)
{
    if (crop == m_scan_crop)
        return;
    m_scan_crop = crop;
    setNeedsLayout();
}

void CodeReaderView::setPreviewTransform(const cg::AffineTransform& transform)
{
    m_preview_transform = transform;
    setNeedsLayout();
}

void CodeReaderView::setImageSize(cg::Size size)
{
    ns::trace(ns::format("CodeReaderView: imageSize=%@", size));
    m_image_size = size;
    // Sizes arrive from the capture reader's size observer; the preview bounds follow at once and
    // layoutSubviews recomputes the scale.
    if (m_preview)
        m_preview->setBounds(cg::RectMake(0, 0, size.width, size.height));
    setNeedsLayout();
}

void CodeReaderView::willRotateToInterfaceOrientation(int orientation, double duration)
{
    // Only stores the orientation and duration; the next layoutSubviews animates over that
    // duration and then sets it back to 0.
    if (orientation == m_interface_orientation)
        return;
    ns::trace(ns::format("CodeReaderView: orient=%d #%g", orientation, duration));
    m_interface_orientation = orientation;
    m_animation_duration = duration;
}

void CodeReaderView::start()
{
    // m_started guards the begin/end pair, so orientation notifications are begun and ended once
    // per run.
    if (m_started)
        return;
    m_started = true;
    resetTracking();
    if (m_fps_label)
        m_fps_label->setText("--- fps ");
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
}

void CodeReaderView::stop()
{
    if (!m_started)
        return;
    m_started = false;
    ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
}

void CodeReaderView::layoutSubviews()
{
    cg::Rect B = bounds();
    // An empty view has nothing to lay out, and its zero sizes would be divided by below.
    if (B.size.width == 0 || B.size.height == 0)
        return;
    ui::Transaction::begin();
    if (m_animation_duration != 0) {
        ui::Transaction::setAnimationDuration(m_animation_duration);
        ui::Transaction::setAnimationTimingFunction(ui::MediaTimingFunction::EaseInEaseOut);
    } else {
        ui::Transaction::setDisableActions(true);
    }
    View::layoutSubviews();

    m_fps_view->setFrame(cg::RectMake(B.size.width - 80, B.size.height - 32, 92, 44));

    // S is the view size in the image's axes; orientations 1 and 2 exchange width and height.
    cg::Size S = (m_interface_orientation == 1 || m_interface_orientation == 2) ? cg::SizeMake(B.size.height, B.size.width)
                                                                                  : cg::SizeMake(B.size.width, B.size.height);
    // Aspect fill uses the smaller pixels-per-point ratio, so the image covers the view. Bounds
    // 320x426 in orientation 1 give S = 426x320; a 640x480 image gives sx ≈ 1.502 and sy = 1.5, so
    // the scale is 1.5, and zoom 1.25 makes it 1.2 image pixels per point.
    double sx = m_image_size.width / S.width, sy = m_image_size.height / S.height;
    m_image_scale = sx < sy ? sx : sy;
    if (m_image_scale == 0)
        m_image_scale = 1;
    m_image_scale /= m_zoom;

    // The crop shrinks toward the center by 1/zoom: at zoom 1.25, z = 0.8 and d = 0.1, so the full
    // crop becomes (0.1,0.1,0.8,0.8).
    double z = 1 / m_zoom, d = (1 - z) / 2;
    cg::Rect Z = cg::RectMake(m_scan_crop.origin.x * z + d, m_scan_crop.origin.y * z + d, m_scan_crop.size.width * z,
        m_scan_crop.size.height * z);
    cg::Size V;
    // V is the visible fraction of the image on each axis, centered; the axis that fills the view
    // sees z of it. In the example sx > sy, so V = (426*1.2/640, 0.8) ≈ (0.799, 0.8).
    if (sx < sy && m_image_size.height != 0)
        V = cg::SizeMake(z, S.height * m_image_scale / m_image_size.height);
    else if (m_image_size.width != 0)
        V = cg::SizeMake(S.width * m_image_scale / m_image_size.width, z);
    else
        V = cg::SizeMake(1, 1);
    cg::Rect visible = cg::RectMake((1 - V.width) / 2, (1 - V.height) / 2, V.width, V.height);
    cg::Rect effective = cg::RectIntersection(Z, visible);
    // The crop actually scanned is the zoomed crop clipped to what is visible; if the two do not
    // meet, the zoomed crop is used unclipped.
    m_effective_crop = cg::RectIsNull(effective) ? Z : effective;
    m_zoomed_crop = Z;
    m_visible_rect = visible;

    // S becomes the image size in points: about 533x400 in the example.
    if (m_image_size.width != 0 && m_image_size.height != 0)
        S = cg::SizeMake(m_image_size.width / m_image_scale, m_image_size.height / m_image_scale);

    // The preview takes S with its sides exchanged, is centered in the view, and is rotated by the
    // orientation angle on top of m_preview_transform. Orientation 1 turns a full circle, the same
    // as none, and values outside 1-4 add no turn.
    m_preview->setBounds(cg::RectMake(0, 0, S.height, S.width));
    m_preview->setPosition(cg::PointMake(B.size.width / 2, B.size.height / 2));
    double angle = 0;
    switch (m_interface_orientation) {
    case 1: angle = 2 * std::numbers::pi; break;
    case 2: angle = std::numbers::pi; break;
    case 3: angle = 3 * std::numbers::pi / 2; break;
    case 4: angle = std::numbers::pi / 2; break;
    }
    m_preview->setAffineTransform(cg::AffineTransformRotate(m_preview_transform, angle));

    // The overlay is sized in image pixels, turned a quarter and scaled by 1/m_image_scale, so one
    // image pixel lands on the preview; border widths are multiplied by the scale so they show at
    // a constant width in points.
    if (m_image_size.width != 0 && m_image_size.height != 0)
        m_overlay->setBounds(cg::RectMake(0, 0, m_image_size.width, m_image_size.height));
    else
        m_overlay->setBounds(cg::RectMake(0, 0, S.width, S.height));
    m_overlay->setPosition(cg::PointMake(S.height / 2, S.width / 2));
    m_overlay->setAffineTransform(
        cg::AffineTransformScale(cg::AffineTransformMakeRotation(std::numbers::pi / 2), 1 / m_image_scale, 1 / m_image_scale));

    m_tracking->setBorderWidth(m_image_scale);
    m_preview->setBackgroundColor(cg::Color(1, 1, 0, 1));
    m_overlay->setBorderWidth(2 * m_image_scale);
    m_crop_layer->setBorderWidth(2 * m_image_scale);
    m_crop_layer->setFrame(scaledRect(m_effective_crop, m_image_size.width, m_image_size.height));

    ns::trace(ns::format("CodeReaderView: layoutSubviews: bounds=%@ orient=%d image=%@ crop=%@ zoom=%g\n=> preview=%@ crop=(z%@ p%@ %@ i%@) scale=%g %c %g = 1/%g",
        B.size, m_interface_orientation, m_image_size, m_scan_crop, m_zoom, S, Z, visible, m_effective_crop, m_crop_layer->frame(), sx,
        sx > sy ? '>' : '<', sy, 1 / m_image_scale));

    // The tracking box is parked on the new crop, and updateCrop publishes the crop before the
    // transaction commits.
    resetTracking();
    updateCrop();
    ui::Transaction::commit();
    m_animation_duration = 0;
}

void CodeReaderView::resetTracking()
{
    if (!m_tracking || !m_overlay)
        return;
    // Running animations are dropped, and the box is parked, hidden, on the effective crop without
    // an implicit animation.
    m_tracking->removeAllAnimations();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    cg::Size size = m_overlay->bounds().size;
    m_tracking->setFrame(scaledRect(m_effective_crop, size.width, size.height));
    m_tracking->setOpacity(0);
    ui::Transaction::commit();
}

void CodeReaderView::handlePinch()
{
    // The zoom at the start of a pinch is the base that the pinch scale multiplies: 1.25 pinched
    // by 1.6 asks for 2.0.
    if (m_pinch->state() == ui::GestureRecognizerState::Began)
        m_zoom0 = m_zoom;
    double p = m_zoom0 * m_pinch->scale();
    setZoom(p, true);
    if ((m_zoom < 1.5) != (p < 1.5)) {
        int density = p < 1.5 ? 3 : 2;
        auto decoder = scanner();
        // Both densities are changed while holding the scanner's lock through ns::synchronized.
        ns::synchronized(decoder.get(), [&] {
            decoder->setSymbology(SymbologyAll, ConfigXDensity, density);
            decoder->setSymbology(SymbologyAll, ConfigYDensity, density);
        });
    }
}

void CodeReaderView::didTrackSymbols(const std::shared_ptr<CodeSymbolSet>& symbols)
{
    if (!m_tracks_symbols || !symbols)
        return;
    std::shared_ptr<CodeSymbol> chosen;
    // A QR code always replaces the current choice, so the last QR code wins; otherwise the
    // highest quality wins, the first one on ties.
    for (const auto& symbol : *symbols)
        if (!chosen || symbol->type() == SymbologyQRCode || symbol->quality() > chosen->quality())
            chosen = symbol;
    updateTracking(*m_tracking, chosen);
}

void CodeReaderView::updateTracking(ui::Layer& layer, const std::shared_ptr<CodeSymbol>& symbol)
{
    if (!symbol)
        return;
    cg::Rect bounds = symbol->bounds();
    // Null bounds, or a symbol at most 32 on both sides, leave the box as it is; 40x20 still
    // counts.
    if (cg::RectIsNull(bounds) || (bounds.size.width <= 32 && bounds.size.height <= 32))
        return;
    // Bounds grow by 24 on each side. The box starts from what is on screen (the presentation
    // state) and moves three quarters of the way: a center x of 200 on screen with a target of 100
    // gives (300+200)/4 = 125.
    cg::Rect R = cg::RectInset(bounds, -24, -24);
    ui::LayerState shown = layer.presentationState();
    cg::Point p0 = shown.position;
    cg::Rect b0 = shown.bounds;
    cg::Point c = cg::PointMake((3 * cg::RectGetMidX(R) + p0.x) / 4, (3 * cg::RectGetMidY(R) + p0.y) / 4);
    cg::Rect newBounds = cg::RectMake(b0.origin.x, b0.origin.y, (3 * R.size.width + b0.size.width) / 4, (3 * R.size.height + b0.size.height) / 4);

    auto moveBounds = ui::BasicAnimation::animationWithKeyPath("bounds");
    moveBounds->setFromValue(b0);
    moveBounds->setToValue(newBounds);
    auto movePosition = ui::BasicAnimation::animationWithKeyPath("position");
    movePosition->setFromValue(p0);
    movePosition->setToValue(c);
    auto fadeIn = ui::BasicAnimation::animationWithKeyPath("opacity");
    fadeIn->setFromValue(shown.opacity);
    fadeIn->setToValue(1.0);
    // The move and fade-in take 0.2 s and hold their end values; the fade-out starts at 0.5 s and
    // ends at 1 s.
    for (const auto& a : { moveBounds, movePosition, fadeIn }) {
        a->setDuration(0.2);
        a->setFillMode(ui::FillMode::Forwards);
        a->setRemovedOnCompletion(false);
        a->setTimingFunction(ui::MediaTimingFunction::Linear);
    }
    auto fadeOut = ui::BasicAnimation::animationWithKeyPath("opacity");
    fadeOut->setFromValue(1.0);
    fadeOut->setToValue(0.0);
    fadeOut->setBeginTime(0.5);
    fadeOut->setDuration(0.5);
    fadeOut->setTimingFunction(ui::MediaTimingFunction::Linear);

    auto group = ui::AnimationGroup::animation();
    group->setAnimations({ moveBounds, movePosition, fadeIn, fadeOut });
    group->setDuration(1.0);
    group->setFillMode(ui::FillMode::Forwards);
    // After 1 s the group is removed and the layer returns to its model values, which
    // resetTracking left hidden. Adding under the same key replaces a running group, so the box
    // stays up while symbols keep arriving.
    group->setRemovedOnCompletion(true);
    layer.addAnimation(group, "tracking");
}

// The camera view.

void CodeReaderViewImpl::_initWithImageScanner(const std::shared_ptr<CodeImageScanner>& scanner)
{
    // Base defaults come first; then the session, notifications, device, capture reader and
    // output, and only then initSubviews, which needs the session for the preview layer.
    CodeReaderView::_initWithImageScanner(scanner);
    m_session = media::CaptureSession::create();
    auto center = ns::NotificationCenter::defaultCenter();
    const void* object = m_session.get();
    // Observers are registered for this session object only; an interruption counts as a stop and
    // its end as a start. The destructor removes them.
    auto on = [this, center, object](std::string_view name, void (CodeReaderViewImpl::*handler)(const std::shared_ptr<ns::Notification>&)) {
        center->addObserver(this, name, object, [this, handler](const std::shared_ptr<ns::Notification>& n) { (this->*handler)(n); });
    };
    on(media::CaptureSessionRuntimeErrorNotification, &CodeReaderViewImpl::onVideoError);
    on(media::CaptureSessionDidStartRunningNotification, &CodeReaderViewImpl::onVideoStart);
    on(media::CaptureSessionDidStopRunningNotification, &CodeReaderViewImpl::onVideoStop);
    on(media::CaptureSessionWasInterruptedNotification, &CodeReaderViewImpl::onVideoStop);
    on(media::CaptureSessionInterruptionEndedNotification, &CodeReaderViewImpl::onVideoStart);

    setDevice(media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo));

    // The capture reader decodes session frames and calls this view back as its capture delegate.
    m_capture_reader = CodeCaptureReader::initWithImageScanner(scanner);
    m_capture_reader->setCaptureDelegate(std::static_pointer_cast<CodeCaptureDelegate>(std::static_pointer_cast<CodeReaderViewImpl>(shared())));
    m_session->addOutput(m_capture_reader->captureOutput());
    // 640x480 is requested only where the session accepts it.
    if (m_session->canSetSessionPreset(media::CaptureSessionPreset640x480))
        m_session->setSessionPreset(media::CaptureSessionPreset640x480);
    std::weak_ptr<CodeReaderViewImpl> weak = std::static_pointer_cast<CodeReaderViewImpl>(shared());
    // Image size changes from the reader drive setImageSize; the observer holds only a weak
    // pointer.
    m_size_observer = m_capture_reader->addObserver("size", [weak] {
        if (auto view = weak.lock())
            view->setImageSize(view->m_capture_reader->size());
    });
    initSubviews();
}

void CodeReaderViewImpl::initSubviews()
{
    auto preview = media::CaptureVideoPreviewLayer::layerWithSession(m_session);
    cg::Rect b = bounds();
    preview->setBounds(cg::RectMake(0, 0, b.size.width, b.size.height));
    preview->setPosition(cg::PointMake(b.size.width / 2, b.size.height / 2));
    preview->setVideoGravity(ui::ContentMode::ScaleAspectFill);
    m_preview = preview;
    layer()->addSublayer(m_preview);
    CodeReaderView::initSubviews();
}

CodeReaderViewImpl::~CodeReaderViewImpl()
{
    // Observers are removed and queued lockDevice retries cancelled before the reader is disabled,
    // its delegate cleared and the session stopped.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    ns::cancelPreviousPerformRequests(this);
    if (m_fps_observer)
        m_capture_reader->removeObserver(m_fps_observer);
    if (m_size_observer)
        m_capture_reader->removeObserver(m_size_observer);
    if (m_capture_reader) {
        m_capture_reader->setEnableReader(false);
        m_capture_reader->setCaptureDelegate({});
    }
    if (m_session && m_session->isRunning())
        m_session->stopRunning();
}

void CodeReaderViewImpl::updateCrop()
{
    CodeReaderView::updateCrop();
    // The capture reader scans only the effective crop computed by layoutSubviews.
    if (m_capture_reader)
        m_capture_reader->setScanCrop(effectiveCrop());
}

void CodeReaderViewImpl::setDevice(std::shared_ptr<media::CaptureDevice> device)
{
    // The old input is kept so that it is removed in the same configuration block in which the new
    // one is added.
    auto oldInput = m_input;
    m_device = std::move(device);
    m_input.reset();
    if (m_device) {
        std::shared_ptr<ns::Error> error;
        std::shared_ptr<media::CaptureInput> input;
        // A device without video, or a failed input, leaves neither device nor input; in the first
        // case the logged error stays null.
        if (m_device->hasMediaType(media::MediaTypeVideo))
            input = media::CaptureDeviceInput::create(m_device, &error);
        if (input) {
            m_input = input;
        } else {
            // The camera cannot be used (in use, access refused): the view goes on without frames.
            ns::log(ns::format("CodeReaderView: cannot use the camera: %@", error));
            m_device.reset();
        }
    }
    m_session->beginConfiguration();
    if (oldInput)
        m_session->removeInput(oldInput);
    if (m_input)
        m_session->addInput(m_input);
    m_session->commitConfiguration();
}

void CodeReaderViewImpl::setTorchMode(int mode)
{
    CodeReaderView::setTorchMode(mode);
    // The mode is always stored, but it reaches the device now only while running and supported;
    // otherwise configureDevice applies it at the next lock.
    if (m_running && m_device && m_device->isTorchModeSupported(media::CaptureTorchMode(mode))) {
        try {
            m_device->setTorchMode(media::CaptureTorchMode(mode));
        } catch (const ns::Exception&) {
            // The camera refused it; the requested mode stays stored.
        }
    }
}

void CodeReaderViewImpl::setShowsFPS(bool shows)
{
    if (shows == m_shows_fps)
        return;
    CodeReaderView::setShowsFPS(shows);
    // At most one observer is held; an id of 0 means none, which the destructor's check also
    // relies on.
    if (shows && !m_fps_observer) {
        std::weak_ptr<CodeReaderViewImpl> weak = std::static_pointer_cast<CodeReaderViewImpl>(shared());
        m_fps_observer = m_capture_reader->addObserver("framesPerSecond", [weak] {
            if (auto view = weak.lock())
                view->fpsLabel()->setText(ns::format("%.2ffps ", double(view->m_capture_reader->framesPerSecond())));
        });
    } else if (!shows && m_fps_observer) {
        m_capture_reader->removeObserver(m_fps_observer);
        m_fps_observer = 0;
    }
}

void CodeReaderViewImpl::start()
{
    if (m_started)
        return;
    CodeReaderView::start();
    // m_running is set by the start notification, not here; the reader is enabled right after the
    // session is told to start.
    m_session->startRunning();
    m_capture_reader->setEnableReader(true);
}

void CodeReaderViewImpl::stop()
{
    if (!m_started)
        return;
    CodeReaderView::stop();
    // The reverse of start: the reader stops before the session.
    m_capture_reader->setEnableReader(false);
    m_session->stopRunning();
}

void CodeReaderViewImpl::configureDevice()
{
    if (!m_device)
        return;
    // Runs only after a successful lock: continuous autofocus where supported, then the stored
    // torch mode.
    if (m_device->isFocusModeSupported(media::CaptureFocusMode::ContinuousAutoFocus))
        m_device->setFocusMode(media::CaptureFocusMode::ContinuousAutoFocus);
    if (m_device->isTorchModeSupported(media::CaptureTorchMode(m_torch_mode)))
        m_device->setTorchMode(media::CaptureTorchMode(m_torch_mode));
}

void CodeReaderViewImpl::lockDevice()
{
    // A retry left over from an earlier run must not lock a camera that is not running.
    if (!m_running || m_locked || !m_device)
        return;
    // On failure the error is logged and the lock is retried every 0.5 s while running;
    // onVideoStop and onVideoError cancel a pending retry.
    std::shared_ptr<ns::Error> error;
    if (m_device->lockForConfiguration(&error)) {
        m_locked = true;
        configureDevice();
        return;
    }
    ns::log(ns::format("CodeReaderView: failed to lock device: %@", error));
    std::weak_ptr<CodeReaderViewImpl> weak = std::static_pointer_cast<CodeReaderViewImpl>(shared());
    ns::performAfterDelay(this, [weak] {
        if (auto view = weak.lock())
            view->lockDevice();
    }, 0.5);
}

void CodeReaderViewImpl::onVideoStart(const std::shared_ptr<ns::Notification>& notification)
{
    ns::trace(ns::format("CodeReaderView: onVideoStart: running=%d %@", int(m_running), notification));
    // Repeated start notifications are ignored; each run begins unlocked and locks the device
    // again.
    if (m_running)
        return;
    m_running = true;
    m_locked = false;
    lockDevice();
    if (auto delegate = readerDelegate(); delegate && delegate->implementsReaderViewDidStart())
        delegate->readerViewDidStart(*this);
}

void CodeReaderViewImpl::onVideoStop(const std::shared_ptr<ns::Notification>& notification)
{
    ns::trace(ns::format("CodeReaderView: onVideoStop: %@", notification));
    if (!m_running)
        return;
    m_running = false;
    // A held lock is released; with no lock a retry may still be queued, so it is cancelled.
    if (m_locked && m_device)
        m_device->unlockForConfiguration();
    else
        ns::cancelPreviousPerformRequests(this);
    m_locked = false;
    if (auto delegate = readerDelegate(); delegate && delegate->implementsReaderViewDidStop())
        delegate->readerViewDidStopWithError(*this, nullptr);
}

void CodeReaderViewImpl::onVideoError(const std::shared_ptr<ns::Notification>& notification)
{
    ns::log(ns::format("CodeReaderView: onVideoError: %@", notification));
    if (m_running) {
        // m_started is cleared too, so a later start() runs the session again.
        m_started = false;
        m_running = false;
        // Only a lock this view holds is released; a pending retry goes with the run.
        if (m_locked && m_device)
            m_device->unlockForConfiguration();
        m_locked = false;
        ns::cancelPreviousPerformRequests(this);
    }
    std::shared_ptr<ns::Error> error;
    // The error comes from the notification's userInfo when present; without a delegate that
    // handles stops, it is logged instead.
    if (auto info = notification->userInfo())
        error = ns::as<ns::Error>(info->objectForKey(media::CaptureSessionErrorKey));
    if (auto delegate = readerDelegate(); delegate && delegate->implementsReaderViewDidStop())
        delegate->readerViewDidStopWithError(*this, error);
    else
        ns::log(ns::format("CodeReaderView: ERROR during capture: %@: %@", ns::str(error ? error->localizedDescription() : std::string()),
            ns::str(failureReason(error))));
}

void CodeReaderViewImpl::captureReaderDidTrackSymbols(CodeCaptureReader&, const std::shared_ptr<CodeSymbolSet>& symbols)
{
    didTrackSymbols(symbols);
}

int CodeReaderViewImpl::imageOrientationFor(int deviceOrientation, int interfaceOrientation)
{
    // Device orientations outside 1-4 fall back to the interface orientation with 3 and 4
    // exchanged; the result then maps 4 to 1, 3 to 0, 2 to 2 and anything else to 3. Device 0 with
    // interface 3 gives 4 and then 1.
    int orientation = deviceOrientation;
    if (orientation < 1 || orientation > 4)
        orientation = interfaceOrientation == 3 ? 4 : interfaceOrientation == 4 ? 3 : interfaceOrientation;
    switch (orientation) {
    case 4: return 1;
    case 3: return 0;
    case 2: return 2;
    default: return 3;
    }
}

void CodeReaderViewImpl::captureReaderDidReadNewSymbolsFromImage(CodeCaptureReader&, const std::shared_ptr<CodeImage>& image)
{
    auto symbols = image->symbols();
    ns::trace(ns::format("CodeReaderView: scanned %d symbols: %@", symbols ? symbols->count() : 0, image));
    auto delegate = readerDelegate();
    // Without a reader delegate, no picture is built.
    if (!delegate)
        return;
    int orientation = imageOrientationFor(int(ui::Device::currentDevice().orientation()), m_interface_orientation);
    auto picture = image->UIImageWithOrientation(orientation);
    delegate->readerViewDidReadSymbols(*this, symbols, picture);
}

} // namespace reader
