// CodeReaderController: the picture-taking reader, a camera picker (or photo library picker)
// whose pictures are decoded with the kit's scanner. Reached only where the platform has no
// capture session (CodeReaderViewController::create hands it out then).
//
// It lays its own controls over the camera ("Scan!", Cancel, an info button, a green symbol
// box), can shoot continuously in the sequence mode, and reports results in the picker's shape
// with the symbols (an array) under "CodeReaderControllerResults".
// Rules: main thread only; continuous shooting is delayed work on the main loop. Unsupported
// settings raise NSInvalidArgumentException naming the property.
#pragma once

#include "platform/media/image_picker_controller.h"
#include "platform/ui/layer.h"
#include "platform/ui/toolbar.h"
#include "reader/reader_view_controller.h"

#include <array>

namespace reader {

class CodeReaderController final : public media::ImagePickerController, public media::ImagePickerControllerDelegate, public CodeReader,
                                   public CodeHelpDelegate {
public:
    static std::shared_ptr<CodeReaderController> create();
    ~CodeReaderController() override;
    std::string_view className() const override { return "CodeReaderController"; }

    std::shared_ptr<CodeImageScanner> scanner() const override { return m_scanner; }
    std::shared_ptr<CodeReaderDelegate> readerDelegate() const override { return m_reader_delegate.lock(); }
    void setReaderDelegate(std::weak_ptr<CodeReaderDelegate> delegate) override { m_reader_delegate = std::move(delegate); }
    std::shared_ptr<ui::ViewController> readerViewController() override { return shared(); }

    bool showsCodeControls() const { return m_shows_code_controls; }
    void setShowsCodeControls(bool shows);
    bool showsHelpOnFail() const { return m_shows_help_on_fail; }
    void setShowsHelpOnFail(bool shows) { m_shows_help_on_fail = shows; }
    bool takesPicture() const { return m_takes_picture; }
    void setTakesPicture(bool takes) { m_takes_picture = takes; }
    bool enableCache() const { return m_enable_cache; }
    void setEnableCache(bool enable) { m_enable_cache = enable; }
    int cameraMode() const { return m_camera_mode; }
    void setCameraMode(int mode);
    cg::Rect scanCrop() const { return m_scan_crop; }
    void setScanCrop(cg::Rect crop) { m_scan_crop = crop; }
    int maxScanDimension() const { return m_max_scan_dimension; }
    void setMaxScanDimension(int dimension) { m_max_scan_dimension = dimension; }
    bool tracksSymbols() const { return m_tracks_symbols; }
    void setTracksSymbols(bool tracks) { m_tracks_symbols = tracks; }
    bool hasOverlay() const { return m_has_overlay; }
    bool isSampling() const { return m_sampling; }
    double dtFrame() const { return m_dt_frame; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    void scan();
    void reenable();
    void cancel();
    void info();
    void initOverlay();
    void initScanning();
    void dumpFPS();
    // Decoding: the symbols that pass (nil when none); the count found at one scale.
    std::shared_ptr<ns::Array> scanImage(const std::shared_ptr<cg::Bitmap>& picture);
    int scanImage(const std::shared_ptr<cg::Bitmap>& picture, double scale);
    std::shared_ptr<CodeSymbol> extractBestResult(bool filter);
    void scanSequence(const std::shared_ptr<cg::Image>& picture);
    void updateBox(const std::shared_ptr<CodeSymbol>& symbol, cg::Size imageSize);
    void showHelpWithReason(const std::string& reason);
    bool implementsHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(CodeHelpController& help) override;

    // The picker's delegate is this controller.
    void didFinishPickingMediaWithInfo(media::ImagePickerController& picker, const std::shared_ptr<ns::Dictionary>& info) override;
    void didCancel(media::ImagePickerController& picker) override;

    const std::shared_ptr<ui::Toolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<ui::BarButtonItem>& scanButton() const { return m_scan_btn; }
    const std::shared_ptr<ui::View>& overlay() const { return m_overlay; }
    const std::shared_ptr<ui::Layer>& boxLayer() const { return m_box_layer; }
    const std::shared_ptr<CodeHelpController>& help() const { return m_help; }
    // The scale, crop and densities of the last scan (for tests).
    cg::Rect lastCrop() const { return m_last_crop; }
    cg::Size lastSize() const { return m_last_size; }

    struct Token { };
    explicit CodeReaderController(Token);

private:
    void cleanup();
    void later(double delay, std::function<void(CodeReaderController&)> step);

    std::shared_ptr<CodeImageScanner> m_scanner;
    std::shared_ptr<CodeHelpController> m_help;
    std::shared_ptr<ui::View> m_overlay, m_box_view;
    std::shared_ptr<ui::Layer> m_box_layer;
    std::shared_ptr<ui::Toolbar> m_toolbar;
    std::shared_ptr<ui::BarButtonItem> m_cancel_btn, m_scan_btn;
    std::array<std::shared_ptr<ui::BarButtonItem>, 3> m_space;
    std::shared_ptr<ui::Button> m_info_btn;
    std::weak_ptr<CodeReaderDelegate> m_reader_delegate;
    bool m_shows_code_controls = false;
    bool m_shows_help_on_fail = true;
    bool m_takes_picture = false;
    bool m_enable_cache = true;
    int m_camera_mode = 0;
    cg::Rect m_scan_crop;
    int m_max_scan_dimension = 640;
    bool m_has_overlay = true;
    bool m_sampling = false;
    uint64_t m_t_frame = 0;
    double m_dt_frame = 0;
    bool m_tracks_symbols = true;
    cg::Rect m_last_crop;
    cg::Size m_last_size;
};

} // namespace reader
