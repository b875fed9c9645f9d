#include "platform/net/url_connection.h"

#include "platform/foundation/clock.h"
#include "platform/net/curl_engine.h"
#include "platform/net/url_error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>

namespace net {

namespace {

std::mutex s_synchronous_answer_lock;
testing::SynchronousAnswer s_synchronous_answer;

// A body handed over whole is held in memory until the load ends: a peer that sends without end
// (or a small compressed body that inflates without end) fails its load, not the process.
constexpr size_t UsualWholeBodyLimit = size_t(64) << 20;
std::atomic<size_t> s_whole_body_limit { UsualWholeBodyLimit };

// Gathers a whole body up to the bound; past it, the load is ended (the engine ends a transfer
// whose observer throws) and completes with -1103 instead of its own error.
class WholeBody {
public:
    explicit WholeBody(const URLRequest& request)
        : m_url(request.URL() ? request.URL()->absoluteString() : std::string())
    {
    }
    void append(const uint8_t* bytes, size_t length)
    {
        const size_t limit = s_whole_body_limit.load();
        if (length > limit - std::min(m_bytes.size(), limit)) {
            m_tooLarge = true;
            m_bytes = {};
            throw std::length_error("a body handed over whole is past its bound of " + std::to_string(limit) + " bytes");
        }
        m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    }
    std::shared_ptr<ns::Error> outcome(const std::shared_ptr<ns::Error>& error) const
    {
        return m_tooLarge ? URLErrorWithCode(URLErrorDataLengthExceedsMaximum, m_url) : error;
    }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::string m_url;
    std::vector<uint8_t> m_bytes;
    bool m_tooLarge = false;
};

std::shared_ptr<URLRequest> snapshot(const std::shared_ptr<URLRequest>& request, const char* what)
{
    if (!request)
        ns::Exception::raise(ns::NSInvalidArgumentException, std::string(what) + ": the request is nil");
    return ns::as<URLRequest>(request->copy());
}

// Collects a whole reply on the network thread and hands it to the queue in one piece.
class AsynchronousObserver final : public detail::TransferObserver {
public:
    AsynchronousObserver(const URLRequest& request, std::shared_ptr<ns::OperationQueue> queue, URLConnection::CompletionHandler handler)
        : m_queue(std::move(queue))
        , m_handler(std::move(handler))
        , m_body(request)
    {
    }

    void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>& response) override { m_response = response; }
    void transferDidReceiveData(const uint8_t* bytes, size_t length) override { m_body.append(bytes, length); }
    void transferDidComplete(const std::shared_ptr<ns::Error>& transferError) override
    {
        auto error = m_body.outcome(transferError);
        std::shared_ptr<URLResponse> response = error ? nullptr : m_response;
        auto data = error ? nullptr : ns::Data::create(m_body.take());
        // The handler leaves with the operation, so whatever it holds is released on the queue.
        auto queue = std::move(m_queue);
        queue->addOperationWithBlock([handler = std::move(m_handler), response, data, error] { handler(response, data, error); });
    }

private:
    std::shared_ptr<ns::OperationQueue> m_queue;
    URLConnection::CompletionHandler m_handler;
    std::shared_ptr<HTTPURLResponse> m_response;
    WholeBody m_body;
};

struct SynchronousResult {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::shared_ptr<HTTPURLResponse> response;
    std::vector<uint8_t> bytes;
    std::shared_ptr<ns::Error> error;
};

class SynchronousObserver final : public detail::TransferObserver {
public:
    SynchronousObserver(const URLRequest& request, std::shared_ptr<SynchronousResult> result)
        : m_result(std::move(result))
        , m_body(request)
    {
    }

    void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>& response) override { m_result->response = response; }
    void transferDidReceiveData(const uint8_t* bytes, size_t length) override { m_body.append(bytes, length); }
    void transferDidComplete(const std::shared_ptr<ns::Error>& error) override
    {
        auto bytes = m_body.take();
        // Handed to the waiting caller with the result, which ends it once it runs again: the
        // load stops counting as work before then, and a virtual clock must not take that
        // moment for a pause.
        ns::detail::beginWork();
        std::lock_guard lock(m_result->mutex);
        m_result->bytes = std::move(bytes);
        m_result->error = m_body.outcome(error);
        m_result->done = true;
        m_result->condition.notify_all();
    }

private:
    // Written on the network thread; the waiting caller reads it only once `done` is set.
    std::shared_ptr<SynchronousResult> m_result;
    WholeBody m_body;
};

} // namespace

// Hands a delegate connection's events to its run loop, and holds the connection until the end.
class URLConnection::Observer final : public detail::TransferObserver {
public:
    explicit Observer(std::shared_ptr<URLConnection> connection) : m_connection(std::move(connection)) { }

    void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>& response) override
    {
        auto connection = m_connection;
        connection->post([connection, response] { connection->deliverResponse(response); });
    }

    void transferDidReceiveData(const uint8_t* bytes, size_t length) override
    {
        // Pieces that arrive while a delivery is pending join it: one task per batch, not per read.
        bool post;
        {
            std::lock_guard lock(m_connection->m_mutex);
            if (m_connection->m_ended)
                return;
            m_connection->m_pending_data.insert(m_connection->m_pending_data.end(), bytes, bytes + length);
            post = !m_connection->m_data_delivery_posted;
            m_connection->m_data_delivery_posted = true;
        }
        if (post) {
            auto connection = m_connection;
            connection->post([connection] { connection->deliverData(); });
        }
    }

    void transferDidSendBodyData(int64_t totalWritten, int64_t totalExpected) override
    {
        // As with data: one task carries however far the body got by the time it runs.
        bool post;
        {
            std::lock_guard lock(m_connection->m_mutex);
            if (m_connection->m_ended)
                return;
            m_connection->m_body_sent = totalWritten;
            m_connection->m_body_expected = totalExpected;
            post = !m_connection->m_body_delivery_posted;
            m_connection->m_body_delivery_posted = true;
        }
        if (post) {
            auto connection = m_connection;
            connection->post([connection] { connection->deliverBodyProgress(); });
        }
    }

    void transferDidComplete(const std::shared_ptr<ns::Error>& error) override
    {
        // The last reference leaves with the task, so the connection ends on its loop's thread.
        auto connection = std::move(m_connection);
        URLConnection* target = connection.get();
        target->post([connection = std::move(connection), error] { connection->deliverCompletion(error); });
    }

private:
    std::shared_ptr<URLConnection> m_connection;
};

URLConnection::URLConnection(Token, std::shared_ptr<URLRequest> request, const std::shared_ptr<URLConnectionDelegate>& delegate)
    : m_request(std::move(request))
    , m_delegate(delegate)
{
}

void URLConnection::sendAsynchronousRequest(const std::shared_ptr<URLRequest>& request, const std::shared_ptr<ns::OperationQueue>& queue, CompletionHandler handler)
{
    auto copy = snapshot(request, "URLConnection::sendAsynchronousRequest");
    if (!queue)
        ns::Exception::raise(ns::NSInvalidArgumentException, "URLConnection::sendAsynchronousRequest: the queue is nil");
    if (!handler)
        ns::Exception::raise(ns::NSInvalidArgumentException, "URLConnection::sendAsynchronousRequest: the completion handler is empty");
    detail::CurlEngine::shared().addTransfer(copy, std::make_shared<AsynchronousObserver>(*copy, queue, std::move(handler)));
}

std::shared_ptr<ns::Data> URLConnection::sendSynchronousRequest(const std::shared_ptr<URLRequest>& request, std::shared_ptr<URLResponse>* response, std::shared_ptr<ns::Error>* error)
{
    auto copy = snapshot(request, "URLConnection::sendSynchronousRequest");
    testing::SynchronousAnswer answer;
    {
        std::lock_guard lock(s_synchronous_answer_lock);
        answer = s_synchronous_answer;
    }
    if (answer) {
        std::shared_ptr<URLResponse> ignoredResponse;
        std::shared_ptr<ns::Error> ignoredError;
        return answer(*copy, response ? response : &ignoredResponse, error ? error : &ignoredError);
    }
    auto result = std::make_shared<SynchronousResult>();
    detail::CurlEngine::shared().addTransfer(copy, std::make_shared<SynchronousObserver>(*copy, result));
    {
        // The network thread does the work; the load itself keeps a virtual clock still.
        ns::UntimedWait untimed;
        std::unique_lock lock(result->mutex);
        result->condition.wait(lock, [&] { return result->done; });
    }
    // The unit the completion handed over: this thread runs again.
    ns::detail::endWork();
    if (response)
        *response = result->error ? nullptr : result->response;
    if (error)
        *error = result->error;
    return result->error ? nullptr : ns::Data::create(std::move(result->bytes));
}

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(const std::shared_ptr<URLRequest>& request, const std::shared_ptr<URLConnectionDelegate>& delegate, bool startImmediately)
{
    auto connection = std::make_shared<URLConnection>(Token {}, snapshot(request, "URLConnection::connectionWithRequest"), delegate);
    if (startImmediately)
        connection->start();
    return connection;
}

void URLConnection::scheduleInRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view mode)
{
    if (!loop || mode.empty())
        ns::Exception::raise(ns::NSInvalidArgumentException, "URLConnection::scheduleInRunLoop: a run loop and a mode are needed");
    std::lock_guard lock(m_mutex);
    if (m_started)
        ns::Exception::raise(ns::NSInvalidArgumentException, "URLConnection::scheduleInRunLoop: the connection already started");
    if (m_loop && m_loop != loop)
        ns::Exception::raise(ns::NSInvalidArgumentException, "URLConnection::scheduleInRunLoop: the connection is scheduled on another run loop");
    m_loop = loop;
    if (std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end())
        m_modes.emplace_back(mode);
}

void URLConnection::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started || m_ended)
        return;
    if (!m_loop) {
        m_loop = ns::RunLoop::current();
        m_modes = { std::string(ns::DefaultRunLoopMode) };
    }
    m_started = true;
    m_transfer = detail::CurlEngine::shared().addTransfer(m_request, std::make_shared<Observer>(shared_from_this()));
}

void URLConnection::cancel()
{
    uint64_t transfer = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        m_pending_data.clear();
        if (m_started)
            transfer = m_transfer;
    }
    if (transfer)
        detail::CurlEngine::shared().cancelTransfer(transfer);
}

bool URLConnection::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void URLConnection::post(std::function<void()> task)
{
    std::shared_ptr<ns::RunLoop> loop;
    std::string mode;
    {
        std::lock_guard lock(m_mutex);
        loop = m_loop;
        // One task runs in one mode; several modes on one loop mean "whichever runs": the
        // default and tracking modes together are the common modes.
        mode = m_modes.size() == 1 ? m_modes.front() : std::string(ns::RunLoopCommonModes);
    }
    loop->perform(std::move(task), mode);
}

void URLConnection::deliverResponse(const std::shared_ptr<URLResponse>& response)
{
    if (hasEnded())
        return;
    if (auto delegate = m_delegate.lock())
        delegate->didReceiveResponse(shared_from_this(), response);
}

void URLConnection::deliverData()
{
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(m_mutex);
        bytes.swap(m_pending_data);
        m_data_delivery_posted = false;
        if (m_ended || bytes.empty())
            return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->didReceiveData(shared_from_this(), ns::Data::create(std::move(bytes)));
}

void URLConnection::deliverBodyProgress()
{
    int64_t sent, expected;
    {
        std::lock_guard lock(m_mutex);
        m_body_delivery_posted = false;
        if (m_ended || m_body_sent <= m_body_reported)
            return;
        sent = m_body_sent;
        expected = m_body_expected;
    }
    int64_t before = m_body_reported;
    m_body_reported = sent;
    if (auto delegate = m_delegate.lock())
        delegate->didSendBodyData(shared_from_this(), sent - before, sent, expected);
}

void URLConnection::deliverCompletion(const std::shared_ptr<ns::Error>& error)
{
    {
        // A cancel from here on has nothing to stop.
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
    }
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (error)
        delegate->didFailWithError(shared_from_this(), error);
    else
        delegate->didFinishLoading(shared_from_this());
}

void testing::setWholeBodyLimit(std::optional<size_t> limit)
{
    s_whole_body_limit = limit.value_or(UsualWholeBodyLimit);
}

void testing::setSynchronousAnswer(SynchronousAnswer answer)
{
    std::lock_guard lock(s_synchronous_answer_lock);
    s_synchronous_answer = std::move(answer);
}

} // namespace net
