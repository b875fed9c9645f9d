// CodeCaptureReader: turns the camera's video frames into barcode results.
//
// For: the live reader. It owns a video data output whose delegate it is, scans the luma plane
// of each frame in place with a CodeImageScanner on its own serial queue ("CodeCaptureReader"),
// and hands results, the frame size and the frame rate to the main thread.
// Not for: showing anything (the reader view) or colour pictures (CodeCVImage, on demand).
// Rules:
//  - At most one result is in flight to the main thread; frames arriving meanwhile are dropped
//    after one atomic read. `state` is one atomic word: 1 enabled, 2 result pending, 4 capture
//    requested. Switched off, it hands on no result: neither one still on its way to the main
//    thread nor one from the frame being scanned at that moment.
//  - The scanner lock is the scanner object's own recursive lock (ns::synchronized on it): it
//    guards the decoder and its results, the frame geometry with the scan image's size and crop,
//    the delegate, and cache resets. Others changing the scanner's settings take it too.
//  - Everything reaching the delegate or the observers of `size` and `framesPerSecond` is posted
//    to the main thread without waiting; the queue never blocks on the main thread.
//  - The delegate is not owned. Observers register and remove themselves by token.
#pragma once

#include "platform/foundation/dispatch.h"
#include "platform/graphics/geometry.h"
#include "platform/media/capture.h"
#include "reader/cv_image.h"
#include "reader/image.h"
#include "reader/scanner.h"
#include "reader/symbols.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace reader {

class CodeCaptureReader;

class CodeCaptureDelegate {
public:
    virtual ~CodeCaptureDelegate() = default;
    virtual void captureReaderDidReadNewSymbolsFromImage(CodeCaptureReader& reader, const std::shared_ptr<CodeImage>& image) = 0;
    // Optional: tracking reports go only to a delegate that answers true.
    virtual bool implementsDidTrackSymbols() const { return false; }
    virtual void captureReaderDidTrackSymbols(CodeCaptureReader&, const std::shared_ptr<CodeSymbolSet>&) { }
};

inline constexpr uint32_t ReaderStateEnabled = 1;
inline constexpr uint32_t ReaderStatePending = 2;
inline constexpr uint32_t ReaderStateCapture = 4;

class CodeCaptureReader final : public ns::Object, public media::CaptureVideoDataOutputSampleBufferDelegate {
public:
    static std::shared_ptr<CodeCaptureReader> initWithImageScanner(std::shared_ptr<CodeImageScanner> scanner);
    // With a new scanner scanning every third line both ways.
    static std::shared_ptr<CodeCaptureReader> create();
    ~CodeCaptureReader() override;
    std::string_view className() const override { return "CodeCaptureReader"; }

    std::shared_ptr<media::CaptureOutput> captureOutput() const { return m_output; }
    std::shared_ptr<media::CaptureVideoDataOutput> videoOutput() const { return m_output; }
    std::shared_ptr<CodeCaptureDelegate> captureDelegate() const;
    void setCaptureDelegate(std::weak_ptr<CodeCaptureDelegate> delegate);
    const std::shared_ptr<CodeImageScanner>& scanner() const { return m_scanner; }
    cg::Rect scanCrop() const;
    void setScanCrop(cg::Rect crop);
    // Main thread. The setters are plain stores that the observers hear.
    cg::Size size() const { return m_size; }
    void setSize(cg::Size size);
    float framesPerSecond() const { return m_fps; }
    void setFramesPerSecond(float fps);
    bool enableCache() const { return m_enable_cache.load(); }
    void setEnableCache(bool enable) { m_enable_cache = enable; }
    bool enableReader() const { return m_state.load() & ReaderStateEnabled; }
    void setEnableReader(bool enable);
    void willStartRunning() { setEnableReader(true); }
    void willStopRunning() { setEnableReader(false); }
    void flushCache();
    void captureFrame();
    void cropUpdate();

    // Observation of "size" and "framesPerSecond": the block runs on the main thread after each change.
    using ObserverToken = uint64_t;
    ObserverToken addObserver(const std::string& keyPath, std::function<void()> block);
    // False for a token not registered (already removed).
    bool removeObserver(ObserverToken token);
    size_t observerCount(const std::string& keyPath) const;

    // The video output's delegate call, on the reader's queue.
    void captureOutputDidOutputSampleBuffer(media::CaptureOutput& output, const std::shared_ptr<media::SampleBuffer>& sample) override;

    // For tests.
    uint32_t state() const { return m_state.load(); }
    int framecnt() const { return m_framecnt; }
    float dtFrame() const { return m_dt_frame; }
    const std::shared_ptr<ns::dispatch::Queue>& queue() const { return m_queue; }
    const std::shared_ptr<CodeImage>& scanImage() const { return m_image; }

    struct Token { };
    CodeCaptureReader(Token, std::shared_ptr<CodeImageScanner> scanner);

private:
    void initResult();
    void didReadNewSymbolsFromImage(const std::shared_ptr<CodeImage>& image);
    void didTrackSymbols(const std::shared_ptr<CodeSymbolSet>& symbols);
    void updateFPS(float fps);
    void updateSize(cg::Size size);
    void notify(const std::string& keyPath);

    std::shared_ptr<media::CaptureVideoDataOutput> m_output;
    std::weak_ptr<CodeCaptureDelegate> m_delegate;      // guarded by the scanner lock
    std::shared_ptr<CodeImageScanner> m_scanner;
    cg::Rect m_scan_crop;                               // guarded by the scanner lock
    cg::Size m_size;                                    // main thread
    float m_fps = 0;                                    // main thread
    std::atomic<bool> m_enable_cache { true };
    std::shared_ptr<ns::dispatch::Queue> m_queue;
    std::shared_ptr<CodeImage> m_image;
    std::shared_ptr<CodeCVImage> m_result;              // the queue's
    std::atomic<uint32_t> m_state { 0 };
    int m_framecnt = 0;                                 // the queue's
    unsigned m_width = 0, m_height = 0;                 // guarded by the scanner lock
    uint64_t m_t_frame, m_t_fps;
    std::atomic<uint64_t> m_t_scan { 0 };
    float m_dt_frame = 0;
    mutable std::mutex m_observers_lock;
    std::map<ObserverToken, std::pair<std::string, std::function<void()>>> m_observers;
    ObserverToken m_next_token = 1;
};

} // namespace reader
