// The status timer, time-outs and retries.
#include "http/http_request_internal.h"

#include "platform/foundation/format.h"

namespace http {

// Runs the status check, then drops the status timer once the request is no longer in progress, so
// the timer stops ticking.
void HttpRequest::updateStatus()
{
    checkRequestStatus();
    if (!m_in_progress && m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
}

bool HttpRequest::shouldTimeOut()
{
    // Idle time is measured on the monotonic clock; a negative last activity time means no
    // activity has been recorded yet.
    double idle = monotonicNow() - m_last_activity_time;
    // A read stream that throttling has unscheduled never times out, and neither does a request
    // with no time-out set.
    if (!m_read_stream || !m_read_stream_is_scheduled || m_last_activity_time < 0 || timeOutSeconds <= 0 || idle <= timeOutSeconds)
        return false;
    // Past the limit, a request with no body times out, as does an upload that has sent more than
    // its buffer size; any other upload gets 1.5 times the limit. With a 10 s limit and idle 12 s,
    // such an upload stays; at 16 s it times out.
    return m_post_length == 0 || (m_upload_buffer_size > 0 && m_total_bytes_sent > m_upload_buffer_size) || idle > 1.5 * timeOutSeconds;
}

void HttpRequest::checkRequestStatus()
{
    std::unique_lock lock(m_cancelled_lock);
    if (m_cancelled || m_complete)
        return;
    performThrottling();
    if (shouldTimeOut()) {
        if (m_retry_count < numberOfTimesToRetryOnTimeout) {
            // The stalled exchange goes, and its connection with it: the retry starts afresh,
            // from the bytes the closed download file holds.
            m_will_retry_request = true;
            cancelLoad();
            m_will_retry_request = false;
            updatePartialDownloadSize();
            // A partial size of 4096 gives "bytes=4096-".
            if (m_partial_download_size > 0)
                m_request->setHeaderField("Range", ns::format("bytes=%llu-", static_cast<unsigned long long>(m_partial_download_size)));
            ++m_retry_count;
            dropConnection();
            lock.unlock();
            startRequest();
            return;
        }
        // Marking the request complete makes every later status check return at the top.
        failWithError(sharedErrorFor(HttpErrorTimedOut));
        cancelLoad();
        m_complete = true;
        return;
    }
    if (m_read_stream) {
        if (m_post_length > 0) {
            m_last_bytes_sent = m_total_bytes_sent;
            m_total_bytes_sent = m_read_stream->requestBytesWritten();
            // The body stream counted these bytes against the bandwidth as it read them.
            if (m_total_bytes_sent > m_last_bytes_sent)
                m_last_activity_time = monotonicNow();
        }
        updateProgressIndicators();
    }
}

// Only a request that has never retried may retry here; a time-out retry also counts against it.
// Returns whether it restarted.
bool HttpRequest::retryUsingNewConnection()
{
    if (m_retry_count != 0)
        return false;
    m_will_retry_request = true;
    cancelLoad();
    m_will_retry_request = false;
    dropConnection();
    ++m_retry_count;
    startRequest();
    return true;
}

} // namespace http
