// Choosing a request's proxy before its stream opens: the caller's, the system's settings for the
// URL, or the answer of a proxy auto-configuration (PAC) script read from a file or fetched over
// HTTP first. A pending script defers the start; startRequest follows once the script has been
// evaluated or has failed, on the request's own loop.
#include "http/http_data_compressor.h"
#include "http/http_request.h"

#include "platform/foundation/string.h"
#include "platform/proxy/pac_evaluator.h"
#include "platform/proxy/proxy_settings.h"

#include <algorithm>
#include <cctype>

namespace http {

namespace {

constexpr size_t PACReadSize = 16384;

std::string lowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool validUTF8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string latin1ToUTF8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

} // namespace

bool HttpRequest::configureProxies()
{
    std::lock_guard lock(m_cancelled_lock);
    if (m_is_pac_file_request || !proxyHost.empty() || proxyPort != 0)
        return true;
    if (!PACurl) {
        auto proxies = net::copyProxiesForURL(*m_url);
        if (!proxies) {
            m_read_stream = nullptr;
            failWithError(httpError(HttpErrorBuildingRequest, "Unable to obtain information on proxy servers needed for request"));
            return false;
        }
        if (proxies->empty())
            return true;
        const auto& first = proxies->front();
        if (first.type == net::ProxyTypeAutoConfigurationURL) {
            PACurl = first.autoConfigurationURL;
        } else {
            if (first.type != net::ProxyTypeNone) {
                proxyHost = first.host;
                proxyPort = first.port;
                proxyType = first.type;
            }
            return true;
        }
    }
    fetchPACFile();
    return false;
}

void HttpRequest::fetchPACFile()
{
    std::lock_guard lock(m_cancelled_lock);
    std::string scheme = lowercased(PACurl->scheme().value_or(""));
    if (PACurl->isFileURL()) {
        m_pac_file_read_stream = net::InputStream::inputStreamWithFileAtPath(PACurl->path());
        if (!m_pac_file_read_stream->open()) {
            endPACRead(false);
            return;
        }
        std::weak_ptr<HttpRequest> weak = self();
        // A request without a time-out waits for its script as long as it takes.
        if (timeOutSeconds > 0) {
            m_pac_read_timer = ns::Timer::timerWithTimeInterval(timeOutSeconds, false, [weak](ns::Timer&) {
                if (auto request = weak.lock())
                    request->timeOutPACRead();
            });
            m_run_loop->addTimer(m_pac_read_timer, m_run_loop_mode);
        }
        m_run_loop->perform([weak] {
            if (auto request = weak.lock())
                request->readPACFile();
        }, m_run_loop_mode);
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto fetch = HttpRequest::requestWithURL(PACurl);
    fetch->m_is_pac_file_request = true;
    fetch->timeOutSeconds = timeOutSeconds;
    if (m_synchronous) {
        fetch->startSynchronous();
        if (!fetch->error())
            runPACScript(fetch->responseString());
        startRequest();
        return;
    }
    m_pac_file_request = fetch;
    fetch->setQueuePriority(ns::Operation::QueuePriority::High);
    // The queue is one wider while the script comes: this request holds a place meanwhile.
    // Whichever way the fetch ends (finished, failed, or dropped with a cancelled request), the
    // width comes back once.
    auto widened = std::make_shared<std::atomic<bool>>(true);
    m_pac_widened_queue = widened;
    std::weak_ptr<HttpRequest> weak = self();
    std::weak_ptr<HttpRequest> weakFetch = fetch;
    auto ended = [weak, weakFetch, widened] {
        if (widened->exchange(false))
            widenSharedQueue(-1);
        auto request = weak.lock();
        auto script = weakFetch.lock();
        if (request && script)
            request->finishedDownloadingPACFile(script);
    };
    fetch->setCompletionBlock(ended);
    fetch->setFailedBlock(ended);
    fetch->startAsynchronous();
    widenSharedQueue(+1);
}

void HttpRequest::readPACFile()
{
    std::lock_guard lock(m_cancelled_lock);
    if (!m_pac_file_read_stream)
        return;
    if (!m_pac_file_data)
        m_pac_file_data = ns::MutableData::create();
    uint8_t buffer[PACReadSize];
    long got = m_pac_file_read_stream->read(buffer, sizeof buffer);
    if (got < 0) {
        endPACRead(false);
        return;
    }
    if (got == 0) {
        endPACRead(true);
        return;
    }
    m_pac_file_data->appendBytes(buffer, static_cast<size_t>(got));
    // A script is held whole in memory, so it is bounded as a body kept there: past the bound it
    // is not read on (a device file never ends) and is skipped like one that cannot be read.
    if (m_pac_file_data->length() > bodyLimitInMemory()) {
        endPACRead(false);
        return;
    }
    // One read per turn of the loop, so the time-out and a cancel can come between reads.
    std::weak_ptr<HttpRequest> weak = self();
    m_run_loop->perform([weak] {
        if (auto request = weak.lock())
            request->readPACFile();
    }, m_run_loop_mode);
}

void HttpRequest::timeOutPACRead()
{
    std::lock_guard lock(m_cancelled_lock);
    if (m_pac_file_read_stream)
        endPACRead(false);
}

void HttpRequest::endPACRead(bool reachedEnd)
{
    if (m_pac_read_timer) {
        m_pac_read_timer->invalidate();
        m_pac_read_timer = nullptr;
    }
    if (m_pac_file_read_stream)
        m_pac_file_read_stream->close();
    m_pac_file_read_stream = nullptr;
    auto data = std::exchange(m_pac_file_data, nullptr);
    if (reachedEnd && data) {
        std::string_view bytes = data->view();
        runPACScript(validUTF8(bytes) ? std::string(bytes) : latin1ToUTF8(bytes));
    }
    startRequest();
}

void HttpRequest::finishedDownloadingPACFile(const std::shared_ptr<HttpRequest>& fetch)
{
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    loop->perform([request, fetch] {
        {
            std::lock_guard lock(request->m_cancelled_lock);
            if (request->m_pac_file_request != fetch)
                return;
            request->m_pac_file_request = nullptr;
            request->m_pac_widened_queue = nullptr;
            if (!fetch->error())
                request->runPACScript(fetch->responseString());
        }
        request->startRequest();
    }, mode);
}

void HttpRequest::runPACScript(const std::optional<std::string>& script)
{
    if (!script)
        return;
    std::lock_guard lock(m_cancelled_lock);
    // A looping or hungry script is stopped: by the request's time-out, or the default one.
    double budget = timeOutSeconds > 0 ? timeOutSeconds : (defaultTimeOutSeconds() > 0 ? defaultTimeOutSeconds() : 10);
    auto proxies = net::executeProxyAutoConfigurationScript(*script, *m_url, budget);
    if (!proxies || proxies->empty())
        return;
    const auto& first = proxies->front();
    if (first.type == net::ProxyTypeNone)
        return;
    proxyHost = first.host;
    proxyPort = first.port;
    proxyType = first.type;
}

void HttpRequest::stopPACWork()
{
    if (m_pac_file_read_stream) {
        if (m_pac_read_timer) {
            m_pac_read_timer->invalidate();
            m_pac_read_timer = nullptr;
        }
        m_pac_file_read_stream->close();
        m_pac_file_read_stream = nullptr;
        m_pac_file_data = nullptr;
    } else if (m_pac_file_request) {
        auto fetch = std::exchange(m_pac_file_request, nullptr);
        if (auto widened = std::exchange(m_pac_widened_queue, nullptr); widened && widened->exchange(false))
            widenSharedQueue(-1);
        fetch->clearDelegatesAndCancel();
    }
}

} // namespace http
