// net::URLConnection: loads a URL request and reports the result where the caller asked.
//
// For: one HTTP(S) load at a time per connection, in three shapes —
//  - sendAsynchronousRequest: the whole reply, handed to a completion on an operation queue
//    (the main queue delivers on the main run loop);
//  - sendSynchronousRequest: the whole reply, blocking the calling thread (never the thread a
//    reply depends on);
//  - a delegate connection: the response, the data as it arrives, then finish or failure, on
//    the run loop the connection is scheduled in (by default the run loop of the thread that
//    starts it, in the default mode).
// Not for: caching (we keep none), authentication challenges or uploads that stream. Cookies
// are the shared cookie storage's (http_cookie_storage.h), sent and stored on every hop.
// Rules:
//  - A request with an Accept-Encoding field gets its body decoded (gzip, deflate).
//  - HTTP statuses are not errors: a 500 reply is a response with its data. Failures are
//    NSURLErrorDomain errors (url_error.h); the request's timeout is an idle timeout.
//  - A delegate connection keeps itself alive until it finishes, fails or is cancelled, owner
//    or not. Its delegate is not owned: once the delegate is gone, nobody is told anything.
//  - Once cancel() has returned on the scheduled loop's thread, the delegate hears nothing more.
//  - The network runs in real time: under a virtual clock, a load in flight holds virtual time
//    still until its result is handed on.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class URLConnection;

// Every method is optional: the empty default is what "not implemented" means.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void didReceiveResponse(const std::shared_ptr<URLConnection>&, const std::shared_ptr<URLResponse>&) { }
    // Data in order of arrival; the pieces together are the body.
    virtual void didReceiveData(const std::shared_ptr<URLConnection>&, const std::shared_ptr<ns::Data>&) { }
    // The request's body going out: the bytes since the last report, the total so far and the
    // whole body's length.
    virtual void didSendBodyData(const std::shared_ptr<URLConnection>&, int64_t /*bytesWritten*/, int64_t /*totalWritten*/, int64_t /*totalExpected*/) { }
    virtual void didFinishLoading(const std::shared_ptr<URLConnection>&) { }
    virtual void didFailWithError(const std::shared_ptr<URLConnection>&, const std::shared_ptr<ns::Error>&) { }
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // On failure the response and data are nil and the error says why; otherwise the error is nil
    // and the data is the body (empty, never nil, for an empty body).
    using CompletionHandler = std::function<void(const std::shared_ptr<URLResponse>&, const std::shared_ptr<ns::Data>&, const std::shared_ptr<ns::Error>&)>;

    // A nil request, queue or handler raises NSInvalidArgumentException.
    static void sendAsynchronousRequest(const std::shared_ptr<URLRequest>& request, const std::shared_ptr<ns::OperationQueue>& queue, CompletionHandler handler);
    // The body, or nil on failure. `response` and `error` may be null; a nil request raises
    // NSInvalidArgumentException.
    static std::shared_ptr<ns::Data> sendSynchronousRequest(const std::shared_ptr<URLRequest>& request, std::shared_ptr<URLResponse>* response, std::shared_ptr<ns::Error>* error);

    // With `startImmediately`, the connection is scheduled on the calling thread's run loop in the
    // default mode and starts at once. A nil request raises NSInvalidArgumentException.
    static std::shared_ptr<URLConnection> connectionWithRequest(const std::shared_ptr<URLRequest>& request, const std::shared_ptr<URLConnectionDelegate>& delegate, bool startImmediately = true);

    // Before start: where the delegate is called. Call again to add modes on the same loop.
    // A second loop, or a call after start, raises NSInvalidArgumentException.
    void scheduleInRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view mode);
    // Starts loading; later calls, and calls after cancel, do nothing.
    void start();
    // Stops loading; the delegate is told nothing more, not even a failure.
    void cancel();

    // The request as it was when the connection was made.
    const std::shared_ptr<URLRequest>& originalRequest() const { return m_request; }

    struct Token { };
    URLConnection(Token, std::shared_ptr<URLRequest> request, const std::shared_ptr<URLConnectionDelegate>& delegate);

private:
    class Observer;

    // On the scheduled loop's thread.
    void deliverResponse(const std::shared_ptr<URLResponse>& response);
    void deliverData();
    void deliverBodyProgress();
    void deliverCompletion(const std::shared_ptr<ns::Error>& error);
    bool hasEnded() const;
    // Posts `task` to the scheduled loop in its modes.
    void post(std::function<void()> task);

    const std::shared_ptr<URLRequest> m_request;
    const std::weak_ptr<URLConnectionDelegate> m_delegate;

    mutable std::mutex m_mutex;
    std::shared_ptr<ns::RunLoop> m_loop;
    std::vector<std::string> m_modes;
    bool m_started = false;
    // Finished, failed or cancelled: the delegate hears nothing more.
    bool m_ended = false;
    uint64_t m_transfer = 0;
    // Data received on the network thread and not yet handed to the delegate.
    std::vector<uint8_t> m_pending_data;
    bool m_data_delivery_posted = false;
    // The body's progress on the network thread, and how much of it the delegate has heard.
    int64_t m_body_sent = 0;
    int64_t m_body_expected = 0;
    bool m_body_delivery_posted = false;
    int64_t m_body_reported = 0;
};

namespace testing {

// Answers every synchronous request in this process, as its one reply, without the network;
// an empty function brings the network back. For test programs whose peer is a few lines in
// memory (a fuzz target refusing every upload, say), where a real exchange would cost more than
// the code it exercises.
using SynchronousAnswer = std::function<std::shared_ptr<ns::Data>(const URLRequest& request, std::shared_ptr<URLResponse>* response, std::shared_ptr<ns::Error>* error)>;
void setSynchronousAnswer(SynchronousAnswer answer);
// The bound on a body handed over whole (sendSynchronousRequest, sendAsynchronousRequest);
// nullopt brings back the usual one.
void setWholeBodyLimit(std::optional<size_t> limit);

} // namespace testing

} // namespace net
