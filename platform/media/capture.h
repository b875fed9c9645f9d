// The camera and its capture pipeline (the platform's AVCaptureDevice, AVCaptureDeviceInput,
// AVCaptureVideoDataOutput, AVCaptureSession and AVCaptureVideoPreviewLayer), as stand-ins.
//
// For: a session that, while running with a camera input, makes 30 frames a second on the
// process clock from the camera's frame source and hands each to its video data outputs'
// delegates on their queues; run-state notifications on the main thread; a preview layer that
// draws the latest frame.
// Not for: audio, stills of the session (the image picker takes stills), or real cameras.
// Rules:
//  - Devices come from DIRU_CAMERA: "none" for no camera, else "back=PATH" and/or "front=PATH"
//    (separated by a comma), each a picture file or a folder of pictures; unset, one back camera
//    facing an empty grey scene. Tests replace them with `setDevicesForTesting`.
//  - Frames are landscape sensor frames of the preset's size (640 x 480 by default), '420v',
//    with the camera's row padding; a scene is what the phone held upright sees.
//  - The camera stands for a phone held so that what its user aims at shows whole where the
//    screen shows and scans it: each frame places the scene so that what stands out in it lies
//    inside the part of the frame that the session's preview layer shows (its bounds as the
//    layers above clip them, its gravity) and that its video outputs scan (their rect of
//    interest), whatever zoom or crop made that part (sensorFrameFromScene).
//  - A frame due while an output's delegate still works on the previous one is dropped and
//    counted (late frames are always discarded).
//  - Session, device and input calls are made on the main thread; only delegates of outputs run
//    on their queues.
#pragma once

#include "platform/foundation/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/object.h"
#include "platform/media/frame_source.h"
#include "platform/media/pixel_buffer.h"
#include "platform/ui/layer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class Timer;
}

namespace media {

inline constexpr const char* MediaTypeVideo = "vide";
inline constexpr const char* MediaTypeAudio = "soun";

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureTorchMode { Off = 0, On = 1, Auto = 2 };

inline constexpr const char* CaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* CaptureSessionPresetMedium = "AVCaptureSessionPresetMedium";
inline constexpr const char* CaptureSessionPresetLow = "AVCaptureSessionPresetLow";
inline constexpr const char* CaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* CaptureSessionPresetiFrame1280x720 = "AVCaptureSessionPresetiFrame1280x720";
inline constexpr const char* CaptureSessionPresetiFrame960x540 = "AVCaptureSessionPresetiFrame960x540";

inline constexpr std::string_view CaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr std::string_view CaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline constexpr std::string_view CaptureSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
inline constexpr std::string_view CaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline constexpr std::string_view CaptureSessionInterruptionEndedNotification = "AVCaptureSessionInterruptionEndedNotification";
inline constexpr const char* CaptureSessionErrorKey = "AVCaptureSessionErrorKey";
inline constexpr const char* FoundationErrorDomain = "AVFoundationErrorDomain";

// Whether the platform has the capture session class; a test can say it has not.
bool captureSessionClassExists();
void setCaptureSessionClassExistsForTesting(bool exists);

class CaptureDevice : public ns::Object {
public:
    static std::shared_ptr<CaptureDevice> create(CaptureDevicePosition position, std::shared_ptr<FrameSource> source);
    std::string_view className() const override { return "AVCaptureDevice"; }

    // The cameras, back first.
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(std::string_view mediaType);
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(std::string_view mediaType);
    // Test hooks: replace the cameras; reset reads DIRU_CAMERA again.
    static void setDevicesForTesting(std::vector<std::shared_ptr<CaptureDevice>> devices);
    static void resetForTesting();

    CaptureDevicePosition position() const { return m_position; }
    std::string uniqueID() const;
    bool hasMediaType(std::string_view mediaType) const { return mediaType == MediaTypeVideo; }
    // The frame sizes the sensor offers, largest first.
    std::vector<cg::Size> frameSizes() const { return m_frame_sizes; }

    bool lockForConfiguration(std::shared_ptr<ns::Error>* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const { return m_locked; }
    bool isFocusModeSupported(CaptureFocusMode mode) const;
    CaptureFocusMode focusMode() const { return m_focus_mode; }
    // Raises NSGenericException without the configuration lock or for a mode not supported.
    void setFocusMode(CaptureFocusMode mode);
    bool hasTorch() const { return m_has_torch; }
    bool isTorchModeSupported(CaptureTorchMode mode) const;
    CaptureTorchMode torchMode() const { return m_torch_mode; }
    // Raises NSGenericException without the configuration lock or for a mode not supported.
    void setTorchMode(CaptureTorchMode mode);

    std::shared_ptr<FrameSource> frameSource() const;
    void setFrameSource(std::shared_ptr<FrameSource> source);

    // Test hooks.
    void setLockFails(bool fails) { m_lock_fails = fails; }
    void setInputFails(bool fails) { m_input_fails = fails; }
    bool inputFails() const { return m_input_fails; }
    void setHasTorch(bool has) { m_has_torch = has; }
    void setFrameSizes(std::vector<cg::Size> sizes) { m_frame_sizes = std::move(sizes); }
    int lockCount() const { return m_lock_count; }
    int unlockCount() const { return m_unlock_count; }

    struct Token { };
    CaptureDevice(Token, CaptureDevicePosition position, std::shared_ptr<FrameSource> source);

private:
    CaptureDevicePosition m_position;
    mutable std::mutex m_source_lock;
    std::shared_ptr<FrameSource> m_source;
    std::vector<cg::Size> m_frame_sizes;
    bool m_locked = false;
    bool m_lock_fails = false;
    bool m_input_fails = false;
    bool m_has_torch;
    int m_lock_count = 0;
    int m_unlock_count = 0;
    CaptureFocusMode m_focus_mode = CaptureFocusMode::AutoFocus;
    CaptureTorchMode m_torch_mode = CaptureTorchMode::Off;
};

class CaptureInput : public ns::Object {
public:
    std::string_view className() const override { return "AVCaptureInput"; }
};

class CaptureDeviceInput final : public CaptureInput {
public:
    // Nil, with an error, when the camera cannot be opened (in use, access refused).
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device, std::shared_ptr<ns::Error>* error = nullptr);
    std::string_view className() const override { return "AVCaptureDeviceInput"; }
    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }

    struct Token { };
    CaptureDeviceInput(Token, std::shared_ptr<CaptureDevice> device) : m_device(std::move(device)) { }

private:
    std::shared_ptr<CaptureDevice> m_device;
};

class CaptureOutput : public ns::Object {
public:
    std::string_view className() const override { return "AVCaptureOutput"; }
};

class CaptureVideoDataOutput;
class CaptureVideoPreviewLayer;

// The delegate of a video data output, called on the output's queue.
class CaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(CaptureOutput& output, const std::shared_ptr<SampleBuffer>& sample) = 0;
};

class CaptureVideoDataOutput final : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> create();
    std::string_view className() const override { return "AVCaptureVideoDataOutput"; }

    // A nil delegate or queue stops delivery. The delegate is not owned.
    void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<ns::dispatch::Queue> queue);
    bool alwaysDiscardsLateVideoFrames() const { return m_discards_late; }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { m_discards_late = discards; }
    // The part of each frame the output's consumer scans, normalised frame coordinates;
    // (0, 0, 1, 1), the whole frame, by default. The camera aims there as a person aims a phone.
    cg::Rect rectOfInterest() const;
    void setRectOfInterest(cg::Rect rect);
    long droppedFrameCount() const { return m_dropped.load(); }
    long deliveredFrameCount() const { return m_delivered.load(); }

    // The session's hand-over: queues the frame for the delegate, or drops it when the delegate
    // still has the previous one.
    void deliver(const std::shared_ptr<SampleBuffer>& sample);

    struct Token { };
    explicit CaptureVideoDataOutput(Token) { }

private:
    mutable std::mutex m_lock;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> m_delegate;
    std::shared_ptr<ns::dispatch::Queue> m_queue;
    bool m_discards_late = true;
    cg::Rect m_rect_of_interest { { 0, 0 }, { 1, 1 } };
    std::shared_ptr<std::atomic<bool>> m_busy = std::make_shared<std::atomic<bool>>(false);
    std::atomic<long> m_dropped { 0 };
    std::atomic<long> m_delivered { 0 };
};

class CaptureSession final : public ns::Object {
public:
    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession() override;
    std::string_view className() const override { return "AVCaptureSession"; }

    bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
    void addInput(std::shared_ptr<CaptureInput> input);
    void removeInput(const std::shared_ptr<CaptureInput>& input);
    const std::vector<std::shared_ptr<CaptureInput>>& inputs() const { return m_inputs; }
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    const std::vector<std::shared_ptr<CaptureOutput>>& outputs() const { return m_outputs; }

    // A preset the session knows whose size the current camera offers (any known preset without one).
    bool canSetSessionPreset(std::string_view preset) const;
    // Raises NSInvalidArgumentException for a preset it cannot take.
    void setSessionPreset(std::string_view preset);
    const std::string& sessionPreset() const { return m_preset; }
    // The frame size the preset gives with the current camera.
    cg::Size frameSize() const;

    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const { return m_configuring > 0; }
    // How many outermost configuration blocks were committed, for tests.
    int configurationCount() const { return m_configurations; }

    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_running; }
    bool isInterrupted() const { return m_interrupted; }

    // The latest frame made, and it as an upright-ready picture (landscape, RGB); nil before the first.
    std::shared_ptr<PixelBuffer> latestFrame() const;
    std::shared_ptr<cg::Bitmap> latestPicture() const;

    // Where new frames place the scene, normalised frame coordinates: the part of the frame the
    // latest live preview layer of this session shows on the screen, within what the video
    // outputs scan; the whole frame when nothing narrows it. Main thread.
    cg::Rect aimRect() const;

    // Test hooks: a runtime error stops the session and posts the error; an interruption stops
    // frames until it ends. Frames made so far.
    void failWithRuntimeError(std::shared_ptr<ns::Error> error);
    void interrupt();
    void endInterruption();
    long frameCount() const { return m_frames; }
    // Padding added to each luma row of new frames (the camera pads to 16 bytes by itself).
    void setRowPaddingForTesting(size_t lumaPadding, size_t chromaPadding);

    struct Token { };
    explicit CaptureSession(Token);

private:
    friend class CaptureVideoPreviewLayer;
    void post(std::string_view name, std::shared_ptr<ns::Dictionary> userInfo = nullptr);
    void updateTimer();
    void tick();
    std::shared_ptr<CaptureDevice> currentDevice() const;

    std::vector<std::shared_ptr<CaptureInput>> m_inputs;
    std::vector<std::shared_ptr<CaptureOutput>> m_outputs;
    std::string m_preset = "AVCaptureSessionPresetHigh";
    int m_configuring = 0;
    int m_configurations = 0;
    bool m_running = false;
    bool m_interrupted = false;
    std::shared_ptr<ns::Timer> m_timer;
    long m_frames = 0;
    size_t m_luma_padding = 0;
    size_t m_chroma_padding = 0;
    // The preview layers made for this session (main thread).
    std::vector<std::weak_ptr<CaptureVideoPreviewLayer>> m_previews;
    // The frame made from the last scene, reused while the scene, size and aim stay the same.
    std::shared_ptr<cg::Bitmap> m_last_scene;
    cg::Size m_last_size;
    cg::Rect m_last_aim;
    mutable std::mutex m_frame_lock;
    std::shared_ptr<PixelBuffer> m_latest;
    mutable std::shared_ptr<cg::Bitmap> m_latest_picture;
};

// Draws the session's latest frame filling its bounds (aspect fill), turned upright for a phone
// held upright.
class CaptureVideoPreviewLayer final : public ui::Layer {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);
    std::string_view className() const override { return "AVCaptureVideoPreviewLayer"; }
    const std::shared_ptr<CaptureSession>& session() const { return m_session; }
    ui::ContentMode videoGravity() const { return m_gravity; }
    void setVideoGravity(ui::ContentMode gravity) { m_gravity = gravity; }
    void drawInContext(cg::Context& context) override;
    // The part of the session's frames this layer shows on the screen, normalised frame
    // coordinates: its bounds as every clipping layer above it (and the topmost one) leaves
    // them, through the gravity and the quarter turn that shows the frame upright. Null when
    // none of it shows.
    cg::Rect visibleFrameRect() const;

    struct Token { };
    CaptureVideoPreviewLayer(Token, std::shared_ptr<CaptureSession> session) : m_session(std::move(session)) { }

private:
    std::shared_ptr<CaptureSession> m_session;
    ui::ContentMode m_gravity = ui::ContentMode::ScaleAspectFit;
};

} // namespace media
