// Progress: the delegates, the queue, the blocks and the progress indicators.
#include "http/http_request_internal.h"

namespace http {

// Recursive mutex shared by every request's indicator updates. It is allocated once and never
// freed, so it stays usable however late it is reached. Being recursive, a thread that already
// holds it may take it again.
std::recursive_mutex& progressIndicatorLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// The delegate is read through a weak pointer twice. The first read, on the calling thread, skips
// posting when nothing answers the selector. The second read, on the main thread, consults
// whichever delegate is set at that moment.
void HttpRequest::callProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    std::weak_ptr<HttpRequest> weak = self();
    auto read = [weak, upload]() -> std::shared_ptr<HttpProgressDelegate> {
        auto request = weak.lock();
        if (!request)
            return nullptr;
        return upload ? request->uploadProgressDelegate() : request->downloadProgressDelegate();
    };
    auto first = read();
    if (!first || !first->respondsToProgressSelector(selector))
        return;
    // Read again on the main thread: a receiver cleared meanwhile hears nothing.
    auto request = self();
    // The strong capture keeps the request alive until the main-thread call runs. performOnMain
    // runs the call inline when already on the main thread.
    performOnMain([request, read, selector, call] {
        auto target = read();
        if (target && target->respondsToProgressSelector(selector))
            call(*target);
    });
}

// Only the queue's presence is checked here. Whether it answers the selector is checked on the
// main thread, against the queue held then.
void HttpRequest::callQueueProgress(HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    if (!queue())
        return;
    auto request = self();
    performOnMain([request, selector, call] {
        auto held = request->queue();
        if (held && held->respondsToProgressSelector(selector))
            call(*held);
    });
}

void HttpRequest::tellProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    // The queue hears first, then the upload or download delegate.
    callQueueProgress(selector, call);
    callProgress(upload, selector, call);
}

// The block is looked up before posting and again on the main thread, so a block cleared meanwhile
// is not called. The arguments are captured by value.
template <class B, class... Args>
void HttpRequest::callBlockOnMain(B Blocks::*field, Args... args)
{
    if (!currentBlock(field))
        return;
    auto request = self();
    performOnMain([request, field, args...] {
        if (auto current = request->currentBlock(field))
            current(args...);
    });
}

// Example: progress 250 of total 1000 divides in double to 0.25, then narrows to float.
void HttpRequest::updateProgressIndicator(bool upload, uint64_t progress, uint64_t total)
{
    // An empty total means nothing to wait for: 0 until complete, then 1.
    float fraction = total == 0 ? (m_complete ? 1.0f : 0.0f) : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    // Serialises indicator updates across threads. When already on the main thread, setProgress
    // itself runs while the lock is held.
    std::lock_guard lock(progressIndicatorLock());
    callProgress(upload, HttpProgressSelector::SetProgress, [fraction](HttpProgressDelegate& target) { target.setProgress(fraction); });
}

void HttpRequest::incrementDownloadSizeBy(int64_t amount)
{
    incrementSizeBy(false, amount);
}

void HttpRequest::incrementUploadSizeBy(int64_t amount)
{
    incrementSizeBy(true, amount);
}

void HttpRequest::incrementSizeBy(bool upload, int64_t amount)
{
    // Only upload increments accumulate here, so removeUploadProgressSoFar can reverse them.
    // Download sizes are tallied by callers in m_download_size_reported.
    if (upload)
        m_upload_size_reported += amount;
    auto request = self();
    tellProgress(upload, upload ? HttpProgressSelector::IncrementUploadSize : HttpProgressSelector::IncrementDownloadSize,
        [request, amount, upload](HttpProgressDelegate& target) {
            if (upload)
                target.requestIncrementUploadSizeBy(*request, amount);
            else
                target.requestIncrementDownloadSizeBy(*request, amount);
        });
    callBlockOnMain(upload ? &Blocks::uploadSizeIncremented : &Blocks::downloadSizeIncremented, amount);
}

void HttpRequest::updateProgressIndicators()
{
    // A request that serves a main request reports nothing itself.
    if (!m_main_request.expired())
        return;
    // Without accurate progress, updates happen only once the request is complete, and only if the
    // single coarse step has not yet been given.
    if (showAccurateProgress || (m_complete && !m_updated_progress)) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

void HttpRequest::updateDownloadProgress()
{
    // Nothing is reported before the headers are read, while a redirect is pending, or while the
    // length is zero and the body is incomplete.
    if (!m_have_examined_headers || m_needs_redirect || (m_content_length == 0 && !m_complete))
        return;
    // m_partial_download_size is added to the count and to the total alike, so both share one
    // base.
    uint64_t soFar = m_total_bytes_read + m_partial_download_size;
    int64_t step;
    if (showAccurateProgress && m_content_length > 0) {
        // Example: last reported 4000, soFar 6500 gives a step of 2500.
        step = static_cast<int64_t>(soFar) - static_cast<int64_t>(m_last_bytes_read);
        if (step == 0)
            return;
    } else {
        // The coarse mode gives one step of 1, once, matching the size of 1 added in
        // readResponseHeaders when accurate progress is turned off.
        if (m_updated_progress)
            return;
        step = 1;
        m_updated_progress = true;
    }
    // Accumulated so that removeDownloadProgressSoFar can take back exactly what was reported.
    m_download_received_reported += step;
    auto request = self();
    tellProgress(false, HttpProgressSelector::DidReceiveBytes, [request, step](HttpProgressDelegate& target) { target.requestDidReceiveBytes(*request, step); });
    uint64_t total = m_content_length + m_partial_download_size;
    updateProgressIndicator(false, soFar, total);
    callBlockOnMain(&Blocks::bytesReceived, step, total);
    // Recorded only after reporting, so the next step measures from here.
    m_last_bytes_read = soFar;
}

void HttpRequest::updateUploadProgress()
{
    if (m_cancelled || m_total_bytes_sent == 0)
        return;
    // What the platform took in at once before the first count is buffered, not sent: it comes
    // off the size, so that the steps that follow add up to it.
    if (m_upload_buffer_size == 0 && m_total_bytes_sent != m_post_length) {
        // Example: post length 100000 and a first count of 32768 set the buffer size to 32768, and
        // the upload size drops by 32768. When the whole body went at once, nothing is taken off.
        m_upload_buffer_size = m_total_bytes_sent;
        if (showAccurateProgress)
            incrementUploadSizeBy(-static_cast<int64_t>(m_upload_buffer_size));
    }
    int64_t step;
    if (showAccurateProgress) {
        // Accurate mode reports only once m_last_bytes_sent is nonzero or the whole body has been
        // sent.
        if (!(m_total_bytes_sent == m_post_length || m_last_bytes_sent > 0))
            return;
        step = static_cast<int64_t>(m_total_bytes_sent) - static_cast<int64_t>(m_last_bytes_sent);
    } else {
        step = 1;
        m_updated_progress = true;
    }
    if (step == 0)
        return;
    // Accumulated so that removeUploadProgressSoFar can report its exact negation.
    m_upload_sent_reported += step;
    auto request = self();
    tellProgress(true, HttpProgressSelector::DidSendBytes, [request, step](HttpProgressDelegate& target) { target.requestDidSendBytes(*request, step); });
    uint64_t base = m_upload_buffer_size;
    // The indicator leaves out the buffered part. Example: sent 65536, base 32768, post 100000
    // gives 32768 of 67232. Both values clamp at 0 rather than wrapping below the base.
    updateProgressIndicator(true, m_total_bytes_sent > base ? m_total_bytes_sent - base : 0, m_post_length > base ? m_post_length - base : 0);
    uint64_t total = m_post_length;
    // The block receives the full post length as its total, unlike the indicator.
    callBlockOnMain(&Blocks::bytesSent, step, total);
}

void HttpRequest::removeUploadProgressSoFar()
{
    // Exactly what was reported: with the buffered part taken off, that is less than was sent.
    int64_t step = -m_upload_sent_reported;
    m_upload_sent_reported = 0;
    auto request = self();
    tellProgress(true, HttpProgressSelector::DidSendBytes, [request, step](HttpProgressDelegate& target) { target.requestDidSendBytes(*request, step); });
    updateProgressIndicator(true, 0, m_post_length);
    callBlockOnMain(&Blocks::bytesSent, step, m_post_length);
    // Adding the negation through incrementUploadSizeBy brings m_upload_size_reported back to 0.
    if (m_upload_size_reported != 0)
        incrementUploadSizeBy(-m_upload_size_reported);
}

void HttpRequest::removeDownloadProgressSoFar()
{
    // An attempt cut short is answered again whole: its bytes and the size its head announced
    // are counted again by the next attempt, so they come off first.
    if (int64_t step = -std::exchange(m_download_received_reported, 0); step != 0) {
        auto request = self();
        tellProgress(false, HttpProgressSelector::DidReceiveBytes, [request, step](HttpProgressDelegate& target) { target.requestDidReceiveBytes(*request, step); });
        callBlockOnMain(&Blocks::bytesReceived, step, m_content_length + m_partial_download_size);
        // Resetting these lets the next attempt measure from zero and lets coarse mode report its
        // single step again.
        m_last_bytes_read = 0;
        m_updated_progress = false;
    }
    if (int64_t size = std::exchange(m_download_size_reported, 0); size != 0) {
        // The size was added to the main request when there is one, so it is taken off there.
        auto main = m_main_request.lock();
        (main ? *main : *this).incrementDownloadSizeBy(-size);
    }
}

} // namespace http
