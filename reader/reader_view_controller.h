// The reader screens: CodeReaderViewController, the live camera reader the application presents,
// and the interface it shares with the picture-taking reader (CodeReaderController), which
// `CodeReaderViewController::create` hands out where the platform has no capture session.
//
// For: presenting a reader, tuning its scanner, and hearing its results in the shape of the
// platform image picker's callback: the frame under "UIImagePickerControllerOriginalImage", the
// symbols under "CodeReaderControllerResults".
// Not for: dismissing itself after a result (the delegate's business).
// Rules:
//  - Main thread only. The delegate is not owned.
//  - The picker-compatible properties answer as a camera picker would and refuse any other
//    value with an assertion report naming the property and the value, keeping their value.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/ui/button.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "reader/help_controller.h"
#include "reader/reader_view.h"

#include <memory>
#include <string>

namespace reader {

inline constexpr const char* CodeReaderControllerResults = "CodeReaderControllerResults";

class CodeCameraSimulator;

// The reader screens' delegate: the image picker's callbacks and one of the kit's own.
class CodeReaderDelegate {
public:
    virtual ~CodeReaderDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController& reader, const std::shared_ptr<ns::Dictionary>& info) = 0;
    virtual bool implementsImagePickerControllerDidCancel() const { return false; }
    virtual void imagePickerControllerDidCancel(ui::ViewController&) { }
    virtual bool implementsReaderControllerDidFailToRead() const { return false; }
    virtual void readerControllerDidFailToRead(ui::ViewController&, bool /*retry*/) { }
};

// What a caller needs of either reader screen.
class CodeReader {
public:
    virtual ~CodeReader() = default;
    virtual std::shared_ptr<CodeImageScanner> scanner() const = 0;
    virtual std::shared_ptr<CodeReaderDelegate> readerDelegate() const = 0;
    virtual void setReaderDelegate(std::weak_ptr<CodeReaderDelegate> delegate) = 0;
    // The screen to present (its `view` loads the screen).
    virtual std::shared_ptr<ui::ViewController> readerViewController() = 0;
};

class CodeReaderViewController final : public ui::ViewController, public CodeReader, public CodeReaderViewDelegate, public CodeHelpDelegate {
public:
    // The camera reader; without the platform's capture session, the picture-taking reader.
    static std::shared_ptr<CodeReader> create();
    static bool isSourceTypeAvailable(int sourceType);
    static bool isCameraDeviceAvailable(int cameraDevice);
    static bool isFlashAvailableForCameraDevice(int cameraDevice);
    static std::vector<int> availableCaptureModesForCameraDevice(int cameraDevice);
    ~CodeReaderViewController() override;
    std::string_view className() const override { return "CodeReaderViewController"; }

    std::shared_ptr<CodeImageScanner> scanner() const override { return m_scanner; }
    std::shared_ptr<CodeReaderDelegate> readerDelegate() const override { return m_reader_delegate.lock(); }
    void setReaderDelegate(std::weak_ptr<CodeReaderDelegate> delegate) override { m_reader_delegate = std::move(delegate); }
    std::shared_ptr<ui::ViewController> readerViewController() override { return shared(); }
    // Loads the view if needed.
    std::shared_ptr<CodeReaderView> readerView();

    const std::shared_ptr<ui::View>& cameraOverlayView() const { return m_camera_overlay_view; }
    void setCameraOverlayView(std::shared_ptr<ui::View> view);
    cg::AffineTransform cameraViewTransform() const { return m_camera_view_transform; }
    void setCameraViewTransform(const cg::AffineTransform& transform);
    cg::Rect scanCrop() const { return m_scan_crop; }
    void setScanCrop(cg::Rect crop);
    unsigned supportedOrientationsMask() const { return m_supported_orientations_mask; }
    void setSupportedOrientationsMask(unsigned mask) { m_supported_orientations_mask = mask; }
    int cameraDevice() const { return m_camera_device; }
    void setCameraDevice(int device);
    int cameraFlashMode() const { return m_camera_flash_mode; }
    void setCameraFlashMode(int mode);
    int videoQuality() const { return m_video_quality; }
    void setVideoQuality(int quality);
    bool showsCodeControls() const { return m_shows_code_controls; }
    void setShowsCodeControls(bool shows) { m_shows_code_controls = shows; }
    bool tracksSymbols() const { return m_tracks_symbols; }
    void setTracksSymbols(bool tracks);
    bool enableCache() const { return m_enable_cache; }
    void setEnableCache(bool enable);

    // Fixed picker-compatible properties.
    int sourceType() const { return 1; }
    void setSourceType(int type);
    bool allowsEditing() const { return false; }
    void setAllowsEditing(bool allows);
    bool allowsImageEditing() const { return false; }
    void setAllowsImageEditing(bool allows);
    bool showsCameraControls() const { return false; }
    void setShowsCameraControls(bool shows);
    int cameraMode() const { return 1; }
    void setCameraMode(int mode);
    bool takesPicture() const { return false; }
    void setTakesPicture(bool takes);
    int cameraCaptureMode() const { return 1; }
    void setCameraCaptureMode(int mode);
    bool showsHelpOnFail() const { return false; }
    void setShowsHelpOnFail(bool) { }
    int maxScanDimension() const { return 640; }
    void setMaxScanDimension(int) { }

    void cancel();
    void info();
    void takePicture();
    void showHelpWithReason(const std::string& reason);
    void removeHelp(const std::string& animationID);
    void initControls();
    void initVideoQuality();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    void dismissModalViewControllerAnimated(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration);
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation fromOrientation) override;

    // The reader view's delegate.
    void readerViewDidReadSymbols(CodeReaderView& view, const std::shared_ptr<CodeSymbolSet>& symbols, const std::shared_ptr<cg::Image>& image) override;
    bool implementsReaderViewDidStart() const override { return true; }
    void readerViewDidStart(CodeReaderView& view) override;
    // The help screen's delegate.
    bool implementsHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(CodeHelpController& help) override;

    const std::shared_ptr<ui::View>& controls() const { return m_controls; }
    const std::shared_ptr<ui::View>& shutter() const { return m_shutter; }
    const std::shared_ptr<CodeHelpController>& helpController() const { return m_help_controller; }

    struct Token { };
    explicit CodeReaderViewController(Token);

private:
    void _init();
    void cleanup();
    void refuse(const char* property, int value);
    std::shared_ptr<media::CaptureDevice> deviceFor(int cameraDevice) const;

    std::shared_ptr<CodeImageScanner> m_scanner;
    std::weak_ptr<CodeReaderDelegate> m_reader_delegate;
    std::shared_ptr<CodeReaderView> m_reader_view;
    std::shared_ptr<ui::View> m_camera_overlay_view;
    cg::AffineTransform m_camera_view_transform;
    cg::Rect m_scan_crop;
    unsigned m_supported_orientations_mask = 2;
    int m_camera_device = 0;
    int m_camera_flash_mode = 0;
    int m_video_quality = 3;
    bool m_shows_code_controls = true;
    bool m_tracks_symbols = true;
    bool m_enable_cache = true;
    std::shared_ptr<CodeHelpController> m_help_controller;
    std::shared_ptr<ui::View> m_controls;
    std::shared_ptr<ui::View> m_shutter;
    bool m_did_hide_status_bar = false;
    bool m_rotating = false;
    std::shared_ptr<CodeCameraSimulator> m_camera_sim;
};

} // namespace reader
