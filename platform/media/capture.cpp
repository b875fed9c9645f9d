/*
 * Simulates cameras. Devices are read once from an environment setting, and each one takes scenes
 * from a FrameSource. A CaptureSession with a device input ticks on a main run loop timer 30 times
 * a second while it is running, not interrupted and not inside a configuration. Each tick builds a
 * pixel buffer from the device's next scene at the preset's size and the current aim, reusing the
 * previous buffer when none of these changed, and hands one sample to every video data output,
 * which passes it to its delegate on the delegate's queue. Preview layers register with their
 * session; the latest live one draws the latest frame and narrows the aim to what the screen
 * shows.
 */
#include "platform/media/capture.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/graphics/image.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace media {

namespace {

// Reported by captureSessionClassExists; only the testing setter and resetForTesting change it.
std::atomic<bool> captureClassExists { true };

// Guards devicesRead and knownDevices, which CaptureDevice::devices fills lazily.
std::mutex devicesLock;
bool devicesRead = false;
std::vector<std::shared_ptr<CaptureDevice>> knownDevices;

// An unset or empty setting gives one back camera facing an empty scene, and "none" gives no
// camera. Otherwise the setting is a comma-separated list of side=path items, so "front=a,back=b"
// gives the back camera on b, then the front camera on a. Items without '=' and sides other than
// back and front are skipped, and a repeated side keeps its last item.
std::vector<std::shared_ptr<CaptureDevice>> devicesFromEnvironment()
{
    const char* setting = std::getenv("DIRU_CAMERA");
    if (!setting || !*setting)
        return { CaptureDevice::create(CaptureDevicePosition::Back, FrameSource::emptyScene()) };
    std::string text = setting;
    if (text == "none")
        return {};
    std::shared_ptr<CaptureDevice> back, front;
    size_t start = 0;
    // Runs once past the last comma: start is set beyond the size after the final item, including
    // an empty item left by a trailing comma.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        size_t equals = item.find('=');
        if (equals == std::string::npos)
            continue;
        std::string side = item.substr(0, equals), path = item.substr(equals + 1);
        auto source = FrameSource::fromPath(path);
        // A path that cannot be read still yields a device; the problem is logged and the camera
        // faces an empty scene.
        if (!source) {
            ns::log(ns::format("DIRU_CAMERA: cannot read pictures from %s; the camera faces an empty scene", path));
            source = FrameSource::emptyScene();
        }
        if (side == "back")
            back = CaptureDevice::create(CaptureDevicePosition::Back, source);
        else if (side == "front")
            front = CaptureDevice::create(CaptureDevicePosition::Front, source);
    }
    // The back camera comes first, so defaultDeviceWithMediaType prefers it.
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    if (back)
        devices.push_back(back);
    if (front)
        devices.push_back(front);
    return devices;
}

struct PresetSize {
    const char* name;
    double width, height; // 0: from the device (High: its largest)
};
// Matched by name. A zero size leaves the choice to the device, and frameSize then takes the
// device's first listed size.
const PresetSize presets[] = {
    { CaptureSessionPresetHigh, 0, 0 },
    { CaptureSessionPresetMedium, 480, 360 },
    { CaptureSessionPresetLow, 192, 144 },
    { CaptureSessionPreset640x480, 640, 480 },
    { CaptureSessionPresetiFrame1280x720, 1280, 720 },
    { CaptureSessionPresetiFrame960x540, 960, 540 },
};

const PresetSize* findPreset(std::string_view name)
{
    for (const auto& preset : presets)
        if (name == preset.name)
            return &preset;
    return nullptr;
}

} // namespace

bool captureSessionClassExists() { return captureClassExists.load(); }
void setCaptureSessionClassExistsForTesting(bool exists) { captureClassExists = exists; }

// Sizes are listed largest first, which is what High gets from frameSize. Only the back camera has
// a torch.
CaptureDevice::CaptureDevice(Token, CaptureDevicePosition position, std::shared_ptr<FrameSource> source)
    : m_position(position)
    , m_source(std::move(source))
    , m_frame_sizes { cg::SizeMake(1280, 720), cg::SizeMake(960, 540), cg::SizeMake(640, 480), cg::SizeMake(480, 360), cg::SizeMake(192, 144) }
    , m_has_torch(position == CaptureDevicePosition::Back)
{
}

std::shared_ptr<CaptureDevice> CaptureDevice::create(CaptureDevicePosition position, std::shared_ptr<FrameSource> source)
{
    // A null source becomes an empty scene, so a device made here always has a source to read.
    return std::make_shared<CaptureDevice>(Token {}, position, source ? std::move(source) : FrameSource::emptyScene());
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices()
{
    // The environment is read only on the first call; later calls return the cached list until
    // resetForTesting clears it.
    std::lock_guard guard(devicesLock);
    if (!devicesRead) {
        knownDevices = devicesFromEnvironment();
        devicesRead = true;
    }
    return knownDevices;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(std::string_view mediaType)
{
    if (mediaType != MediaTypeVideo)
        return {};
    return devices();
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(std::string_view mediaType)
{
    auto all = devicesWithMediaType(mediaType);
    return all.empty() ? nullptr : all.front();
}

// Marks the list as read so the environment is not consulted afterwards.
void CaptureDevice::setDevicesForTesting(std::vector<std::shared_ptr<CaptureDevice>> devices)
{
    std::lock_guard guard(devicesLock);
    knownDevices = std::move(devices);
    devicesRead = true;
}

void CaptureDevice::resetForTesting()
{
    std::lock_guard guard(devicesLock);
    knownDevices.clear();
    devicesRead = false;
    captureClassExists = true;
}

std::string CaptureDevice::uniqueID() const
{
    return m_position == CaptureDevicePosition::Front ? "com.diru.camera.front" : "com.diru.camera.back";
}

// Successful locks are counted, but the lock state is a flag rather than a count, so a single
// unlock ends any number of locks.
bool CaptureDevice::lockForConfiguration(std::shared_ptr<ns::Error>* error)
{
    if (m_lock_fails) {
        if (error)
            *error = ns::Error::create(FoundationErrorDomain, -11817,
                ns::Dictionary::create({ { ns::NSLocalizedDescriptionKey, ns::str("Cannot lock the camera") } }));
        return false;
    }
    ++m_lock_count;
    m_locked = true;
    return true;
}

void CaptureDevice::unlockForConfiguration()
{
    ++m_unlock_count;
    m_locked = false;
}

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const
{
    // The front camera has a fixed focus.
    return m_position != CaptureDevicePosition::Front || mode == CaptureFocusMode::Locked;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode)
{
    // Raises unless the device is locked and the mode is supported; any mode other than Locked on
    // the front camera raises.
    if (!m_locked || !isFocusModeSupported(mode))
        ns::Exception::raise(ns::NSGenericException, "-[AVCaptureDevice setFocusMode:] - not locked or not supported");
    m_focus_mode = mode;
}

bool CaptureDevice::isTorchModeSupported(CaptureTorchMode mode) const
{
    // Off is supported on every device; other torch modes need the back camera's torch.
    return m_has_torch || mode == CaptureTorchMode::Off;
}

void CaptureDevice::setTorchMode(CaptureTorchMode mode)
{
    if (!m_locked || !isTorchModeSupported(mode))
        ns::Exception::raise(ns::NSGenericException, "-[AVCaptureDevice setTorchMode:] - not locked or not supported");
    m_torch_mode = mode;
}

std::shared_ptr<FrameSource> CaptureDevice::frameSource() const
{
    // Hands out a copy of the pointer under the lock, so the caller keeps its source alive even if
    // setFrameSource replaces it.
    std::lock_guard guard(m_source_lock);
    return m_source;
}

void CaptureDevice::setFrameSource(std::shared_ptr<FrameSource> source)
{
    std::lock_guard guard(m_source_lock);
    m_source = source ? std::move(source) : FrameSource::emptyScene();
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device, std::shared_ptr<ns::Error>* error)
{
    // The error object is built only when the caller asks for it; nullptr is returned either way.
    if (!device || device->inputFails()) {
        if (error)
            *error = ns::Error::create(FoundationErrorDomain, -11852,
                ns::Dictionary::create({ { ns::NSLocalizedDescriptionKey, ns::str("Cannot use the camera") } }));
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(Token {}, std::move(device));
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create()
{
    return std::make_shared<CaptureVideoDataOutput>(Token {});
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<ns::dispatch::Queue> queue)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
    m_queue = std::move(queue);
}

cg::Rect CaptureVideoDataOutput::rectOfInterest() const
{
    std::lock_guard guard(m_lock);
    return m_rect_of_interest;
}

void CaptureVideoDataOutput::setRectOfInterest(cg::Rect rect)
{
    std::lock_guard guard(m_lock);
    m_rect_of_interest = rect;
}

void CaptureVideoDataOutput::deliver(const std::shared_ptr<SampleBuffer>& sample)
{
    // Copies the queue and delegate under the lock, then works without it. Nothing is sent when
    // there is no queue or the delegate is gone.
    std::shared_ptr<ns::dispatch::Queue> queue;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate;
    {
        std::lock_guard guard(m_lock);
        queue = m_queue;
        delegate = m_delegate;
    }
    if (!queue || delegate.expired())
        return;
    // When late frames are discarded, the shared busy flag stays set from dispatch until the
    // delegate returns; any frame arriving in between is counted as dropped instead of being
    // queued.
    if (m_discards_late && m_busy->exchange(true)) {
        ++m_dropped;
        return;
    }
    ++m_delivered;
    auto self = std::static_pointer_cast<CaptureVideoDataOutput>(this->self());
    auto busy = m_busy;
    // The block holds the output and the busy flag so both outlive the output's other owners; the
    // delegate is locked only when the block runs, and the flag is cleared even if the delegate
    // has gone.
    ns::dispatch::async(queue, [self, delegate, sample, busy] {
        if (auto target = delegate.lock())
            target->captureOutputDidOutputSampleBuffer(*self, sample);
        busy->store(false);
    });
}

CaptureSession::CaptureSession(Token) { }

CaptureSession::~CaptureSession()
{
    // Stops the timer so the run loop stops firing it; the timer's block holds only a weak pointer
    // to the session.
    if (m_timer)
        m_timer->invalidate();
}

std::shared_ptr<CaptureSession> CaptureSession::create()
{
    return std::make_shared<CaptureSession>(Token {});
}

std::shared_ptr<CaptureDevice> CaptureSession::currentDevice() const
{
    // The first device input among the inputs is the session's camera.
    for (const auto& input : m_inputs)
        if (auto deviceInput = std::dynamic_pointer_cast<CaptureDeviceInput>(input))
            return deviceInput->device();
    return nullptr;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const
{
    // Refuses null and duplicate inputs, and any input once a device input is present, so a
    // session has at most one camera.
    return input && std::find(m_inputs.begin(), m_inputs.end(), input) == m_inputs.end() && !currentDevice();
}

void CaptureSession::addInput(std::shared_ptr<CaptureInput> input)
{
    if (!canAddInput(input))
        ns::Exception::raise(ns::NSInvalidArgumentException, "-[AVCaptureSession addInput:] Cannot add input");
    m_inputs.push_back(std::move(input));
    // Adding or removing the camera can start or stop the frame timer.
    updateTimer();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input)
{
    std::erase(m_inputs, input);
    updateTimer();
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    return output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output)
{
    if (!canAddOutput(output))
        ns::Exception::raise(ns::NSInvalidArgumentException, "-[AVCaptureSession addOutput:] Cannot add output");
    m_outputs.push_back(std::move(output));
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output)
{
    std::erase(m_outputs, output);
}

bool CaptureSession::canSetSessionPreset(std::string_view preset) const
{
    // Unknown names are refused. With no device yet, or for High, any known preset is allowed;
    // otherwise the device must list that exact size.
    const PresetSize* known = findPreset(preset);
    if (!known)
        return false;
    auto device = currentDevice();
    if (!device || known->width == 0)
        return true;
    auto sizes = device->frameSizes();
    return std::find(sizes.begin(), sizes.end(), cg::SizeMake(known->width, known->height)) != sizes.end();
}

void CaptureSession::setSessionPreset(std::string_view preset)
{
    if (!canSetSessionPreset(preset))
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("-[AVCaptureSession setSessionPreset:] Cannot set %s", std::string(preset)));
    m_preset = preset;
}

cg::Size CaptureSession::frameSize() const
{
    const PresetSize* known = findPreset(m_preset);
    auto device = currentDevice();
    // A fixed preset the current device does not list falls back to the device's first size, or
    // 640x480 if the device lists none.
    if (known && known->width != 0) {
        if (device) {
            auto sizes = device->frameSizes();
            if (std::find(sizes.begin(), sizes.end(), cg::SizeMake(known->width, known->height)) == sizes.end())
                return sizes.empty() ? cg::SizeMake(640, 480) : sizes.front();
        }
        return cg::SizeMake(known->width, known->height);
    }
    // High, an unknown or unset preset, or no fixed size: the device's largest listed size
    // (1280x720 for a default device), else 640x480.
    if (device && !device->frameSizes().empty())
        return device->frameSizes().front();
    return cg::SizeMake(640, 480);
}

// Calls nest; ticking pauses while any configuration is open.
void CaptureSession::beginConfiguration() { ++m_configuring; }

void CaptureSession::commitConfiguration()
{
    // An unmatched commit is ignored. Only closing the outermost configuration counts one
    // configuration and lets the timer restart.
    if (m_configuring == 0)
        return;
    if (--m_configuring == 0) {
        ++m_configurations;
        updateTimer();
    }
}

void CaptureSession::post(std::string_view name, std::shared_ptr<ns::Dictionary> userInfo)
{
    auto self = this->self();
    // Copies the name because the view may not outlive the call, and holds the session until the
    // notification goes out on the main thread.
    std::string copy(name);
    ns::runOnMain([self, copy, userInfo] { ns::NotificationCenter::defaultCenter()->postNotification(copy, self, userInfo); });
}

void CaptureSession::startRunning()
{
    if (m_running)
        return;
    m_running = true;
    updateTimer();
    post(CaptureSessionDidStartRunningNotification);
}

void CaptureSession::stopRunning()
{
    if (!m_running)
        return;
    m_running = false;
    updateTimer();
    post(CaptureSessionDidStopRunningNotification);
}

void CaptureSession::failWithRuntimeError(std::shared_ptr<ns::Error> error)
{
    // The runtime error is always posted, but the stop notification only if the session was
    // running; the interruption flag is left as it was.
    bool was = m_running;
    m_running = false;
    updateTimer();
    post(CaptureSessionRuntimeErrorNotification, ns::Dictionary::create({ { CaptureSessionErrorKey, error } }));
    if (was)
        post(CaptureSessionDidStopRunningNotification);
}

void CaptureSession::interrupt()
{
    // Only a running session can be interrupted; the timer stays off until endInterruption.
    if (!m_running || m_interrupted)
        return;
    m_interrupted = true;
    updateTimer();
    post(CaptureSessionWasInterruptedNotification);
}

void CaptureSession::endInterruption()
{
    if (!m_interrupted)
        return;
    m_interrupted = false;
    updateTimer();
    post(CaptureSessionInterruptionEndedNotification);
}

void CaptureSession::setRowPaddingForTesting(size_t lumaPadding, size_t chromaPadding)
{
    m_luma_padding = lumaPadding;
    m_chroma_padding = chromaPadding;
    // Clearing the last scene makes the next tick rebuild the frame with the new strides instead
    // of reusing the cached buffer.
    m_last_scene.reset();
}

void CaptureSession::updateTimer()
{
    // The timer exists exactly while the session is running, not interrupted, outside any
    // configuration and with a device input; every state change calls this to keep it so.
    bool ticking = m_running && !m_interrupted && m_configuring == 0 && currentDevice();
    if (ticking && !m_timer) {
        // The timer holds a weak pointer, so it never keeps the session alive.
        std::weak_ptr<CaptureSession> weak = std::static_pointer_cast<CaptureSession>(self());
        m_timer = ns::Timer::timerWithTimeInterval(1.0 / 30, true, [weak](ns::Timer&) {
            if (auto session = weak.lock())
                session->tick();
        });
        ns::RunLoop::main()->addTimer(m_timer, ns::RunLoopCommonModes);
    } else if (!ticking && m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

// Starts from the whole unit frame and narrows it to the visible rect of the most recently
// registered live preview. It then narrows to each video output's rect of interest, clamped to the
// unit square, skipping any output that would leave nothing. For example, a preview showing (0,
// 0.25, 1, 0.5) and an output scanning (0, 0, 0.5, 1) give (0, 0.25, 0.5, 0.5); an empty result
// falls back to the whole frame.
cg::Rect CaptureSession::aimRect() const
{
    const cg::Rect whole = cg::RectMake(0, 0, 1, 1);
    cg::Rect aim = whole;
    // What the screen shows: the latest preview layer still alive.
    for (auto it = m_previews.rbegin(); it != m_previews.rend(); ++it)
        if (auto preview = it->lock()) {
            cg::Rect shown = preview->visibleFrameRect();
            if (!cg::RectIsEmpty(shown))
                aim = cg::RectIntersection(aim, shown);
            // Only the latest live preview counts, even when its visible rect is empty.
            break;
        }
    // What the outputs scan, within it.
    for (const auto& output : m_outputs)
        if (auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output)) {
            cg::Rect scanned = cg::RectIntersection(cg::RectStandardize(video->rectOfInterest()), whole);
            cg::Rect both = cg::RectIntersection(aim, scanned);
            if (!cg::RectIsEmpty(both))
                aim = both;
        }
    return cg::RectIsEmpty(aim) ? whole : aim;
}

void CaptureSession::tick()
{
    auto device = currentDevice();
    if (!device)
        return;
    auto scene = device->frameSource()->nextScene();
    cg::Size size = frameSize();
    cg::Rect aim = aimRect();
    std::shared_ptr<PixelBuffer> frame;
    {
        std::lock_guard guard(m_frame_lock);
        // The same scene object, frame size and aim with a cached buffer: the buffer is reused so
        // delegates get identical pixels without a rebuild.
        if (scene == m_last_scene && size == m_last_size && aim == m_last_aim && m_latest)
            frame = m_latest;
    }
    if (!frame) {
        int w = int(size.width), h = int(size.height);
        auto sensor = sensorFrameFromScene(*scene, w, h, aim);
        // Rows are padded up to a multiple of 16 bytes, plus any test padding, and the chroma
        // width is first rounded up to even; width 190 gives 192 for both strides.
        size_t lumaStride = (size_t(w) + 15) / 16 * 16 + m_luma_padding;
        size_t chromaStride = (size_t(w + 1) / 2 * 2 + 15) / 16 * 16 + m_chroma_padding;
        frame = sensor ? PixelBuffer::from(*sensor, lumaStride, chromaStride) : nullptr;
        // A failed build leaves the cache untouched and delivers nothing.
        if (!frame)
            return;
        std::lock_guard guard(m_frame_lock);
        m_last_scene = scene;
        m_last_size = size;
        m_last_aim = aim;
        m_latest = frame;
        // The picture is derived lazily from m_latest, so it is dropped whenever the frame
        // changes.
        m_latest_picture.reset();
    }
    ++m_frames;
    // Every output receives the same sample, timestamped when the tick runs.
    auto sample = SampleBuffer::create(frame, ns::monotonicTime());
    for (const auto& output : m_outputs)
        if (auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output))
            video->deliver(sample);
}

std::shared_ptr<PixelBuffer> CaptureSession::latestFrame() const
{
    std::lock_guard guard(m_frame_lock);
    return m_latest;
}

std::shared_ptr<cg::Bitmap> CaptureSession::latestPicture() const
{
    std::lock_guard guard(m_frame_lock);
    // Converted at most once per frame, under the frame lock, on the first request.
    if (!m_latest_picture && m_latest)
        m_latest_picture = pictureFromPixelBuffer(*m_latest);
    return m_latest_picture;
}

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(std::shared_ptr<CaptureSession> session)
{
    auto layer = std::make_shared<CaptureVideoPreviewLayer>(Token {}, session);
    if (session) {
        // Prunes registrations whose layers are gone before adding, since the session holds only
        // weak pointers to its previews.
        std::erase_if(session->m_previews, [](const auto& weak) { return weak.expired(); });
        session->m_previews.push_back(layer);
    }
    return layer;
}

cg::Rect CaptureVideoPreviewLayer::visibleFrameRect() const
{
    // Returns the part of the frame this layer shows on screen, in the sensor's unit coordinates;
    // it returns RectNull when there is no session or nothing is visible.
    if (!m_session)
        return cg::RectNull;
    // The bounds as the layers above leave them: each clipping layer's bounds (and the topmost
    // layer's, the window or the screen) brought back into this layer's space.
    cg::Rect shown = bounds();
    cg::AffineTransform toAbove = cg::AffineTransformIdentity;
    // toAbove accumulates the transforms from this layer into each ancestor, and its inverse
    // brings that ancestor's bounds back into this layer's space. Only ancestors that mask to
    // bounds, plus the topmost layer, clip.
    for (const ui::Layer* layer = this; layer->superlayer();) {
        toAbove = cg::AffineTransformConcat(toAbove, layer->modelState().transformToSuperlayer());
        layer = layer->superlayer();
        if (layer->masksToBounds() || !layer->superlayer())
            shown = cg::RectIntersection(shown, cg::RectApplyAffineTransform(layer->bounds(), cg::AffineTransformInvert(toAbove)));
        if (cg::RectIsEmpty(shown))
            return cg::RectNull;
    }
    // Where the upright frame is drawn, and the shown part of it.
    cg::Size frame = m_session->frameSize();
    if (auto latest = m_session->latestFrame())
        frame = cg::SizeMake(latest->width(), latest->height());
    // Width and height are swapped because the sensor frame is drawn turned upright.
    cg::Rect drawn = ui::rectForContentMode(m_gravity, cg::SizeMake(frame.height, frame.width), bounds());
    if (cg::RectIsEmpty(drawn))
        return cg::RectNull;
    // Normalizes the shown part against the drawn rect and clamps it to the unit square; a drawn
    // rect (0, -50, 100, 200) showing (0, 0, 100, 100) gives (0, 0.25, 1, 0.5).
    cg::Rect upright = cg::RectIntersection(cg::RectMake((shown.origin.x - drawn.origin.x) / drawn.size.width,
                                                (shown.origin.y - drawn.origin.y) / drawn.size.height,
                                                shown.size.width / drawn.size.width, shown.size.height / drawn.size.height),
        cg::RectMake(0, 0, 1, 1));
    // For example, upright (0.1, 0.2, 0.5, 0.6) becomes (0.2, 0.4, 0.6, 0.5) in the sensor's
    // terms.
    if (cg::RectIsEmpty(upright))
        return cg::RectNull;
    // Upright, the frame's x runs down the picture and its y from the right edge to the left.
    return cg::RectMake(upright.origin.y, 1 - upright.origin.x - upright.size.width, upright.size.height, upright.size.width);
}

void CaptureVideoPreviewLayer::drawInContext(cg::Context& context)
{
    if (!m_session)
        return;
    auto picture = m_session->latestPicture();
    if (!picture)
        return;
    // The sensor stores the scene turned; shown as the platform shows a camera's picture.
    auto upright = cg::Image::imageWithCGImage(picture, 1, cg::ImageOrientation::Right);
    cg::Rect bounds = this->bounds();
    // Saving and restoring keeps the clip from leaking; the picture is fitted to the bounds by the
    // layer's gravity and cut off at them.
    context.saveGState();
    context.clipToRect(bounds);
    upright->drawInRect(ui::rectForContentMode(m_gravity, upright->size(), bounds));
    context.restoreGState();
}

} // namespace media
