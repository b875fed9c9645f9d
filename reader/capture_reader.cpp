/*
 * Scans camera frames for barcodes on a serial queue and reports results, frame size and frame
 * rate to the main thread. For each frame, captureOutputDidOutputSampleBuffer reads the atomic
 * state word and updates the frame timing. It then checks and locks the pixel buffer, points the
 * scan image at its luma plane and scans it under the scanner's lock. A result is claimed by
 * setting the pending bit with a compare-and-swap and posted to the main thread;
 * didReadNewSymbolsFromImage clears that bit after the delegate has seen it. setEnableReader sets
 * or clears the word, and setScanCrop with cropUpdate maps the normalised crop onto the current
 * frame size.
 */
#include "reader/capture_reader.h"

#include "platform/foundation/format.h"
#include "platform/foundation/lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "reader/clock.h"

namespace reader {

std::shared_ptr<CodeCaptureReader> CodeCaptureReader::initWithImageScanner(std::shared_ptr<CodeImageScanner> scanner)
{
    // A null scanner gives a null reader.
    if (!scanner)
        return nullptr;
    auto reader = std::make_shared<CodeCaptureReader>(Token {}, std::move(scanner));
    // The output holds its delegate weakly; the reader owns the output.
    reader->m_output->setSampleBufferDelegate(std::static_pointer_cast<media::CaptureVideoDataOutputSampleBufferDelegate>(reader),
        reader->m_queue);
    return reader;
}

std::shared_ptr<CodeCaptureReader> CodeCaptureReader::create()
{
    auto scanner = CodeImageScanner::create();
    auto reader = initWithImageScanner(scanner);
    // The densities are set after the reader is built, on the same scanner it holds.
    scanner->setSymbology(SymbologyAll, ConfigXDensity, 3);
    scanner->setSymbology(SymbologyAll, ConfigYDensity, 3);
    return reader;
}

CodeCaptureReader::CodeCaptureReader(Token, std::shared_ptr<CodeImageScanner> scanner)
    : m_output(media::CaptureVideoDataOutput::create())
    , m_scanner(std::move(scanner))
    , m_scan_crop(cg::RectMake(0, 0, 1, 1))
    , m_queue(ns::dispatch::Queue::createSerial("CodeCaptureReader"))
    , m_image(CodeImage::create())
    , m_t_frame(clockTicks())
    , m_t_fps(m_t_frame)
{
    m_image->setFormat(CodeImage::fourcc("Y800"));
    initResult();
    m_output->setAlwaysDiscardsLateVideoFrames(true);
}

CodeCaptureReader::~CodeCaptureReader()
{
    // Detaches from the output so it has no delegate or queue left pointing at this reader.
    m_output->setSampleBufferDelegate({}, nullptr);
}

void CodeCaptureReader::initResult()
{
    m_result = CodeCVImage::create();
    m_result->setFormat(CodeImage::fourcc("CV2P"));
}

std::shared_ptr<CodeCaptureDelegate> CodeCaptureReader::captureDelegate() const
{
    return ns::synchronized(m_scanner.get(), [&] { return m_delegate.lock(); });
}

void CodeCaptureReader::setCaptureDelegate(std::weak_ptr<CodeCaptureDelegate> delegate)
{
    ns::synchronized(m_scanner.get(), [&] { m_delegate = std::move(delegate); });
}

cg::Rect CodeCaptureReader::scanCrop() const
{
    return ns::synchronized(m_scanner.get(), [&] { return m_scan_crop; });
}

void CodeCaptureReader::setScanCrop(cg::Rect crop)
{
    // Only the comparison and store happen under the lock; an unchanged crop touches neither the
    // output nor the scan image.
    bool changed = ns::synchronized(m_scanner.get(), [&] {
        if (crop == m_scan_crop)
            return false;
        m_scan_crop = crop;
        return true;
    });
    if (changed) {
        // The camera shows its scene where the reader looks.
        m_output->setRectOfInterest(crop);
        // cropUpdate takes the scanner lock itself; it is called here after that lock was
        // released.
        cropUpdate();
    }
}

void CodeCaptureReader::cropUpdate()
{
    ns::synchronized(m_scanner.get(), [&] {
        // The crop is normalised, so it is scaled by the last frame's pixel size. Example: crop
        // (0.25, 0, 0.5, 1) at 640x480 gives (160, 0, 320, 480); before any frame the size is 0x0
        // and the crop is empty.
        float w = float(m_width), h = float(m_height);
        m_image->setCrop(cg::RectMake(m_scan_crop.origin.x * w, m_scan_crop.origin.y * h, m_scan_crop.size.width * w,
            m_scan_crop.size.height * h));
    });
}

void CodeCaptureReader::setEnableReader(bool enable)
{
    if (!enable) {
        // Switching off clears every bit at once, so a pending result or capture request does not
        // survive into the next enable.
        m_state.fetch_and(0);
        return;
    }
    uint32_t before = m_state.fetch_or(ReaderStateEnabled);
    // Only the off-to-on change reapplies the cache setting under the scanner lock, the same call
    // flushCache makes; enabling an enabled reader does nothing more.
    if (!(before & ReaderStateEnabled)) {
        m_state.fetch_and(~ReaderStatePending);
        ns::synchronized(m_scanner.get(), [&] { m_scanner->setEnableCache(m_enable_cache.load()); });
    }
}

void CodeCaptureReader::flushCache()
{
    ns::synchronized(m_scanner.get(), [&] { m_scanner->setEnableCache(m_enable_cache.load()); });
}

void CodeCaptureReader::captureFrame()
{
    // The bit is read by the next scanned frame, which delivers a result even with no symbols and
    // clears the bit only if it saw it.
    m_state.fetch_or(ReaderStateCapture, std::memory_order_relaxed);
}

CodeCaptureReader::ObserverToken CodeCaptureReader::addObserver(const std::string& keyPath, std::function<void()> block)
{
    std::lock_guard guard(m_observers_lock);
    // Tokens start at 1 and only count up, so a removed token is never handed out again.
    ObserverToken token = m_next_token++;
    m_observers.emplace(token, std::make_pair(keyPath, std::move(block)));
    return token;
}

bool CodeCaptureReader::removeObserver(ObserverToken token)
{
    std::lock_guard guard(m_observers_lock);
    return m_observers.erase(token) > 0;
}

size_t CodeCaptureReader::observerCount(const std::string& keyPath) const
{
    std::lock_guard guard(m_observers_lock);
    size_t n = 0;
    for (const auto& [token, entry] : m_observers)
        n += entry.first == keyPath;
    return n;
}

void CodeCaptureReader::notify(const std::string& keyPath)
{
    // The blocks are copied under the lock and run after releasing it, so a block may add or
    // remove observers without deadlocking on the non-recursive mutex.
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard guard(m_observers_lock);
        for (const auto& [token, entry] : m_observers)
            if (entry.first == keyPath)
                blocks.push_back(entry.second);
    }
    for (const auto& block : blocks)
        block();
}

void CodeCaptureReader::setFramesPerSecond(float fps)
{
    m_fps = fps;
    notify("framesPerSecond");
}

void CodeCaptureReader::setSize(cg::Size size)
{
    m_size = size;
    notify("size");
}

void CodeCaptureReader::updateFPS(float fps) { setFramesPerSecond(fps); }

void CodeCaptureReader::updateSize(cg::Size size) { setSize(size); }

void CodeCaptureReader::captureOutputDidOutputSampleBuffer(media::CaptureOutput&, const std::shared_ptr<media::SampleBuffer>& sample)
{
    uint32_t s = m_state.load();
    // Only frames arriving while the reader is enabled and has no result pending are scanned.
    // Example: state 5 (enabled and capture) gives 1 and is scanned; state 3 (enabled and pending)
    // is dropped.
    if ((s & 3) != 1)
        return;
    // The posted blocks each hold this strong pointer, keeping the reader alive until they run.
    auto self = std::static_pointer_cast<CodeCaptureReader>(this->self());

    m_image->setSequence(unsigned(m_framecnt));
    ++m_framecnt;

    uint64_t now = clockTicks();
    double dt = elapsedSeconds(m_t_frame, now);
    m_t_frame = now;
    // A gap over two seconds restarts the one-second rate window. Otherwise the first interval
    // seeds the average, so it equals that interval; later ones are averaged in pairs. Example:
    // 0.033 s then 0.040 s gives 0.0365 s.
    if (dt > 2.0) {
        m_t_fps = now;
        m_dt_frame = 0;
    } else if (m_dt_frame == 0) {
        m_dt_frame = float(dt);
    }
    m_dt_frame = float((dt + m_dt_frame) / 2);
    // At most one frame rate report per second is posted.
    if (elapsedSeconds(m_t_fps, now) >= 1.0) {
        float fps = 1 / m_dt_frame;
        ns::runOnMain([self, fps] { self->updateFPS(fps); });
        m_t_fps = now;
    }

    if (!sample || sample->numSamples() != 1 || !sample->isValid() || !sample->dataIsReady() || !sample->imageBuffer()) {
        ns::log("CodeCaptureReader: ERROR: invalid sample");
        return;
    }
    std::shared_ptr<media::PixelBuffer> buffer = sample->imageBuffer();
    if (buffer->pixelFormatType() != media::PixelFormat420v || buffer->planeCount() == 0) {
        ns::log("CodeCaptureReader: ERROR: invalid buffer format");
        return;
    }
    unsigned w = unsigned(buffer->bytesPerRowOfPlane(0)), h = unsigned(buffer->heightOfPlane(0));
    // The buffer is unlocked on every return after a successful lock.
    bool locked = buffer->lockBaseAddress(media::PixelBufferLockReadOnly) == 0;
    if (!w || !h || !locked) {
        if (locked)
            buffer->unlockBaseAddress(media::PixelBufferLockReadOnly);
        ns::log("CodeCaptureReader: ERROR: invalid buffer data");
        return;
    }
    const uint8_t* luma = buffer->baseAddressOfPlane(0);
    if (!luma) {
        ns::log("CodeCaptureReader: ERROR: invalid data");
        buffer->unlockBaseAddress(media::PixelBufferLockReadOnly);
        return;
    }
    // The row stride is the scan width: padding bytes are scanned as columns, never copied.
    m_image->setData(luma, (unsigned long)w * h);

    int ngood = -1;
    std::shared_ptr<CodeSymbolSet> syms;
    bool track = false;
    ns::synchronized(m_scanner.get(), [&] {
        // A new frame size is posted to the main thread, and the scan image's size and crop are
        // updated under the same lock as the scan, so the scan never uses a crop from an older
        // size.
        if (w != m_width || h != m_height) {
            m_width = w;
            m_height = h;
            cg::Size size = cg::SizeMake(w, h);
            ns::runOnMain([self, size] { self->updateSize(size); });
            m_image->setSize(size);
            cropUpdate();
        }
        ngood = m_scanner->scanImage(m_image.get());
        syms = m_scanner->results();
        auto delegate = m_delegate.lock();
        // Whether tracking is wanted is decided under the lock, from the delegate as it is at this
        // frame.
        track = delegate && delegate->implementsDidTrackSymbols();
    });
    now = clockTicks();

    // A negative count from the scanner skips the trace, the result and the tracking report.
    if (ngood >= 0) {
        int nraw = 0;
        if (syms) {
            // With filtering off, count gives nraw, which is used only for the trace and for
            // tracking.
            syms->setFilterSymbols(false);
            nraw = syms->count();
        }
        if (nraw > 0 || (s & ReaderStateCapture))
            ns::trace(ns::format("CodeCaptureReader: scan image: %dx%d crop=%@ ngood=%d nraw=%d st=%d", int(w), int(h),
                m_image->crop(), ngood, nraw, int(s)));
        // Switched off while this frame was scanned: nothing is handed on, and no pending mark or
        // capture request is set again behind the switch.
        bool deliver = false;
        if (ngood || (s & ReaderStateCapture)) {
            uint32_t current = m_state.load();
            while (current & ReaderStateEnabled) {
                // Clears the capture bit only if this frame saw it, so a request made during the
                // scan survives, and marks the result pending. Example: current 5 and s 5 give 3.
                // A failed exchange reloads current, and the loop gives up once the enabled bit is
                // gone.
                uint32_t next = (current & ~(s & ReaderStateCapture)) | ReaderStatePending;
                if (m_state.compare_exchange_weak(current, next)) {
                    deliver = true;
                    break;
                }
            }
        }
        if (deliver) {
            m_result->setSize(cg::SizeMake(w, h));
            m_result->setPixelBuffer(buffer);
            m_result->setSymbols(syms);
            m_t_scan = now;
            std::shared_ptr<CodeImage> result = m_result;
            ns::runOnMain([self, result] { self->didReadNewSymbolsFromImage(result); });
            // A fresh result object replaces the posted one, so the next frame never writes into
            // an image the main thread is still reading.
            initResult();
        }
        if (nraw && track)
            ns::runOnMain([self, syms] { self->didTrackSymbols(syms); });
    }

    // The scan image lets go of the luma pointer before the buffer is unlocked, so it never points
    // at unlocked memory.
    m_image->setData(nullptr, 0);
    buffer->unlockBaseAddress(media::PixelBufferLockReadOnly);
}

void CodeCaptureReader::didReadNewSymbolsFromImage(const std::shared_ptr<CodeImage>& image)
{
    // A result posted before the reader was switched off (the screen cancelled or left) goes
    // no further.
    if (!(m_state.load() & ReaderStateEnabled))
        return;
    uint64_t t0 = clockTicks();
    if (auto delegate = captureDelegate())
        delegate->captureReaderDidReadNewSymbolsFromImage(*this, image);
    // Clearing the pending bit here, after the delegate call, lets the queue start scanning frames
    // again.
    m_state.fetch_and(~ReaderStatePending);
    uint64_t t1 = clockTicks();
    ns::trace(ns::format("CodeCaptureReader: latency: delegate=%gs total=%gs", elapsedSeconds(t0, t1), elapsedSeconds(m_t_scan.load(), clockTicks())));
}

void CodeCaptureReader::didTrackSymbols(const std::shared_ptr<CodeSymbolSet>& symbols)
{
    // Tracking reports are not checked against the enabled bit.
    if (auto delegate = captureDelegate())
        delegate->captureReaderDidTrackSymbols(*this, symbols);
}

} // namespace reader
