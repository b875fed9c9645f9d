// CodeReaderView: the live camera preview of the reader kit. It shows the camera picture
// filling its bounds, zooms with a pinch, outlines the scan crop and the symbol seen last, can
// show the frame rate, and hands decoded symbols to its delegate.
//
// For: the reader screen's whole view. `create`/`initWithImageScanner` hand out the camera view
// (CodeReaderViewImpl), which owns the capture session, the camera and the capture reader.
// Not for: decoding (the capture reader) or still pictures.
// Rules:
//  - Main thread only; results and tracking arrive there from the capture reader. The only lock
//    taken here is the scanner's own, while a pinch changes the scan densities.
//  - Coordinates: view points; image space is the camera frame as delivered (landscape,
//    `imageSize` pixels); crops are normalised image space, (0, 0, 1, 1) the whole frame.
//  - The delegate is not owned. Observations of the capture reader are balanced: each is
//    registered once and removed when the view goes.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/capture.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "reader/capture_reader.h"

#include <memory>

namespace reader {

class CodeReaderView;

class CodeReaderViewDelegate {
public:
    virtual ~CodeReaderViewDelegate() = default;
    virtual void readerViewDidReadSymbols(CodeReaderView& view, const std::shared_ptr<CodeSymbolSet>& symbols,
        const std::shared_ptr<cg::Image>& image) = 0;
    virtual bool implementsReaderViewDidStart() const { return false; }
    virtual void readerViewDidStart(CodeReaderView&) { }
    virtual bool implementsReaderViewDidStop() const { return false; }
    virtual void readerViewDidStopWithError(CodeReaderView&, const std::shared_ptr<ns::Error>&) { }
};

class CodeReaderView : public ui::View {
public:
    // The camera view, with a new scanner scanning every third line both ways.
    static std::shared_ptr<CodeReaderView> create();
    // The camera view over the given scanner (must not be nil).
    static std::shared_ptr<CodeReaderView> initWithImageScanner(std::shared_ptr<CodeImageScanner> scanner);
    ~CodeReaderView() override;
    std::string_view className() const override { return "CodeReaderView"; }

    virtual std::shared_ptr<CodeImageScanner> scanner() const = 0;
    std::shared_ptr<CodeReaderViewDelegate> readerDelegate() const { return m_reader_delegate.lock(); }
    void setReaderDelegate(std::weak_ptr<CodeReaderViewDelegate> delegate) { m_reader_delegate = std::move(delegate); }
    const std::shared_ptr<CodeCaptureReader>& captureReader() const { return m_capture_reader; }
    cg::Rect scanCrop() const { return m_scan_crop; }
    void setScanCrop(cg::Rect crop);
    cg::Rect effectiveCrop() const { return m_effective_crop; }
    cg::AffineTransform previewTransform() const { return m_preview_transform; }
    void setPreviewTransform(const cg::AffineTransform& transform);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void setZoom(double zoom, bool animated);
    double maxZoom() const { return m_max_zoom; }
    void setMaxZoom(double zoom) { m_max_zoom = zoom; }
    cg::Color trackingColor() const { return m_tracking_color; }
    void setTrackingColor(std::optional<cg::Color> color);
    bool tracksSymbols() const { return m_tracks_symbols; }
    void setTracksSymbols(bool tracks);
    bool allowsPinchZoom() const { return m_pinch->isEnabled(); }
    void setAllowsPinchZoom(bool allows) { m_pinch->setEnabled(allows); }
    bool showsFPS() const { return m_shows_fps; }
    virtual void setShowsFPS(bool shows);
    int torchMode() const { return m_torch_mode; }
    virtual void setTorchMode(int mode) { m_torch_mode = mode; }
    int interfaceOrientation() const { return m_interface_orientation; }
    double animationDuration() const { return m_animation_duration; }
    double imageScale() const { return m_image_scale; }
    cg::Size imageSize() const { return m_image_size; }
    bool isStarted() const { return m_started; }
    bool isRunning() const { return m_running; }
    bool isLocked() const { return m_locked; }

    virtual std::shared_ptr<media::CaptureDevice> device() const = 0;
    virtual void setDevice(std::shared_ptr<media::CaptureDevice> device) = 0;
    virtual std::shared_ptr<media::CaptureSession> session() const = 0;
    virtual bool enableCache() const = 0;
    virtual void setEnableCache(bool enable) = 0;

    void setImageSize(cg::Size size);
    void willRotateToInterfaceOrientation(int orientation, double duration);
    virtual void start();
    virtual void stop();
    virtual void flushCache() { }
    virtual void updateCrop() { }
    void resetTracking();
    void handlePinch();
    void updateTracking(ui::Layer& layer, const std::shared_ptr<CodeSymbol>& symbol);
    void didTrackSymbols(const std::shared_ptr<CodeSymbolSet>& symbols);
    void layoutSubviews() override;

    // The layers and views, for the screen and for tests.
    const std::shared_ptr<ui::Layer>& preview() const { return m_preview; }
    const std::shared_ptr<ui::Layer>& overlay() const { return m_overlay; }
    const std::shared_ptr<ui::Layer>& tracking() const { return m_tracking; }
    const std::shared_ptr<ui::Layer>& cropLayer() const { return m_crop_layer; }
    const std::shared_ptr<ui::View>& fpsView() const { return m_fps_view; }
    const std::shared_ptr<ui::Label>& fpsLabel() const { return m_fps_label; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinch() const { return m_pinch; }
    // The zoomed crop and the visible rectangle of the last layout (normalised image space).
    cg::Rect zoomedCrop() const { return m_zoomed_crop; }
    cg::Rect visibleRect() const { return m_visible_rect; }

protected:
    CodeReaderView();
    virtual void _initWithImageScanner(const std::shared_ptr<CodeImageScanner>& scanner);
    virtual void initSubviews();

    std::weak_ptr<CodeReaderViewDelegate> m_reader_delegate;
    std::shared_ptr<CodeCaptureReader> m_capture_reader;
    std::shared_ptr<ui::Layer> m_preview;
    bool m_shows_fps = false;
    int m_torch_mode = 2;
    int m_interface_orientation = 1;
    bool m_started = false;
    bool m_running = false;
    bool m_locked = false;

private:
    cg::Rect m_scan_crop;
    cg::Rect m_effective_crop;
    cg::AffineTransform m_preview_transform;
    double m_zoom = 1;
    double m_zoom0 = 1;
    double m_max_zoom = 2;
    cg::Color m_tracking_color;
    bool m_tracks_symbols = true;
    double m_animation_duration = 0;
    std::shared_ptr<ui::Layer> m_overlay;
    std::shared_ptr<ui::Layer> m_tracking;
    std::shared_ptr<ui::Layer> m_crop_layer;
    std::shared_ptr<ui::View> m_fps_view;
    std::shared_ptr<ui::Label> m_fps_label;
    std::shared_ptr<ui::PinchGestureRecognizer> m_pinch;
    double m_image_scale = 1;
    cg::Size m_image_size;
    cg::Rect m_zoomed_crop;
    cg::Rect m_visible_rect;
};

// The camera view: a capture session with one camera input and the capture reader's output,
// the preview layer, and the watch on the session's run state.
class CodeReaderViewImpl final : public CodeReaderView, public CodeCaptureDelegate {
public:
    ~CodeReaderViewImpl() override;
    std::string_view className() const override { return "CodeReaderViewImpl"; }

    std::shared_ptr<CodeImageScanner> scanner() const override { return m_capture_reader->scanner(); }
    std::shared_ptr<media::CaptureDevice> device() const override { return m_device; }
    void setDevice(std::shared_ptr<media::CaptureDevice> device) override;
    std::shared_ptr<media::CaptureSession> session() const override { return m_session; }
    const std::shared_ptr<media::CaptureInput>& input() const { return m_input; }
    bool enableCache() const override { return m_capture_reader->enableCache(); }
    void setEnableCache(bool enable) override { m_capture_reader->setEnableCache(enable); }
    void setTorchMode(int mode) override;
    void setShowsFPS(bool shows) override;
    void start() override;
    void stop() override;
    void flushCache() override { m_capture_reader->flushCache(); }
    void updateCrop() override;
    void configureDevice();
    void lockDevice();
    void onVideoStart(const std::shared_ptr<ns::Notification>& notification);
    void onVideoStop(const std::shared_ptr<ns::Notification>& notification);
    void onVideoError(const std::shared_ptr<ns::Notification>& notification);

    // The capture reader's delegate.
    bool implementsDidTrackSymbols() const override { return true; }
    void captureReaderDidTrackSymbols(CodeCaptureReader& reader, const std::shared_ptr<CodeSymbolSet>& symbols) override;
    void captureReaderDidReadNewSymbolsFromImage(CodeCaptureReader& reader, const std::shared_ptr<CodeImage>& image) override;

    // The image orientation a result picture gets for a device orientation and an interface
    // orientation (used when the device lies flat or does not know).
    static int imageOrientationFor(int deviceOrientation, int interfaceOrientation);

    struct Token { };
    explicit CodeReaderViewImpl(Token) { }

private:
    friend class CodeReaderView;
    void _initWithImageScanner(const std::shared_ptr<CodeImageScanner>& scanner) override;
    void initSubviews() override;

    std::shared_ptr<media::CaptureSession> m_session;
    std::shared_ptr<media::CaptureDevice> m_device;
    std::shared_ptr<media::CaptureInput> m_input;
    CodeCaptureReader::ObserverToken m_size_observer = 0;
    CodeCaptureReader::ObserverToken m_fps_observer = 0;
};

} // namespace reader
