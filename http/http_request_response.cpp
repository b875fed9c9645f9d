// The response: its headers, its text encoding and its body.
#include "http/http_request_internal.h"

#include "http/http_data_compressor.h"
#include "http/http_download_cache.h"
#include "platform/foundation/clock.h"

#include <cstdlib>

namespace http {

void HttpRequest::readResponseHeaders()
{
    // Reset before the early return, so a head that is not yet complete leaves no authentication
    // marked as needed.
    m_authentication_needed = HttpAuthNotNeeded;
    auto head = m_read_stream ? m_read_stream->responseHeader() : nullptr;
    if (!head || !head->isHeaderComplete())
        return;
    m_have_examined_headers = true;
    m_response_headers = head->allHeaderFields();
    m_response_status_code = head->statusCode();
    m_response_status_message = head->statusLine();
    m_response_head = head;
    // On a usable cache entry, the transfer ends and cached data is served. Authentication,
    // cookies, sizes and connection reuse are all skipped.
    if (auto cache = m_download_cache.lock(); cache && cache->canUseCachedDataForRequest(*this)) {
        cache->updateExpiryForRequest(*this, secondsToCache);
        endTransferForCachedResponse();
        useDataFromCache();
        return;
    }
    // 401 asks for server authentication, and 407 asks for proxy authentication.
    if (m_response_status_code == 401)
        m_authentication_needed = HttpAuthHTTPNeeded;
    else if (m_response_status_code == 407)
        m_authentication_needed = HttpAuthProxyNeeded;
    // Basic credentials that were sent unchallenged and accepted are stored for the session. This
    // requires a non-empty username and password, no transport-applied authentication, and session
    // persistence.
    if (!m_authentication_needed && !m_request_authentication && authenticationScheme == "Basic" && !username.empty() && !password.empty()
        && useSessionPersistence && m_response_status_code != 401) {
        SessionCredentials entry;
        entry.credentials = std::make_shared<net::HTTPCredentials>(net::HTTPCredentials { username, password, std::nullopt });
        entry.url = m_url;
        entry.authenticationScheme = "Basic";
        storeAuthenticationCredentialsInSessionStore(entry);
    }
    parseStringEncodingFromHeaders();
    m_response_cookies.clear();
    // One cookie per Set-Cookie line: a comma inside one value never starts another cookie.
    if (auto fields = head->headerFieldValues("Set-Cookie"); !fields.empty()) {
        // One timestamp serves every cookie of this response.
        double time = ns::currentTime();
        for (const auto& field : fields) {
            if (auto cookie = net::HTTPCookie::fromSetCookie(field, *m_url, time))
                m_response_cookies.push_back(*cookie);
        }
        if (useCookiePersistence) {
            // Each cookie that setCookies returns is added as a session cookie.
            for (const auto& cookie : net::HTTPCookieStorage::sharedHTTPCookieStorage().setCookies(m_response_cookies, *m_url))
                addSessionCookie(cookie);
        }
    }
    // Sizes are counted only when no redirect will follow.
    if (!willRedirect()) {
        auto main = m_main_request.lock();
        HttpRequest& target = main ? *main : *this;
        // The flags asked are this request's own: a HEAD request counts for the request it serves.
        if (auto length = headerValue(m_response_headers, "Content-Length")) {
            // Base 0 means "0x" is read as hex and a leading 0 as octal. Text that is not a number
            // yields 0.
            unsigned long long parsed = std::strtoull(length->c_str(), nullptr, 0);
            // In this single case, the main request drops to coarse progress and receives a size
            // of 1 instead of the parsed length.
            if (main && allowCompressedResponse && parsed == 20 && showAccurateProgress && shouldResetDownloadProgress) {
                main->showAccurateProgress = false;
                main->incrementDownloadSizeBy(1);
                m_download_size_reported += 1;
            } else {
                target.m_content_length = parsed;
                if (showAccurateProgress && shouldResetDownloadProgress) {
                    // Example: length 5000 plus partial 1000 gives 6000.
                    auto size = static_cast<int64_t>(target.m_content_length + target.m_partial_download_size);
                    target.incrementDownloadSizeBy(size);
                    // Recorded so that removeDownloadProgressSoFar can take the same amount off
                    // the same target.
                    m_download_size_reported += size;
                }
            }
        } else if (showAccurateProgress && shouldResetDownloadProgress) {
            // Without Content-Length, progress becomes coarse with a size of 1, matching the
            // single step in updateDownloadProgress.
            target.showAccurateProgress = false;
            target.incrementDownloadSizeBy(1);
            m_download_size_reported += 1;
        }
    }
    if (shouldAttemptPersistentConnection) {
        auto connection = asciiLowercased(headerValue(m_response_headers, "Connection").value_or(""));
        // Reuse needs a version other than HTTP/1.0 or an explicit keep-alive, and never happens
        // with close.
        if ((head->version() != net::HTTPVersion1_0 || connection == "keep-alive") && connection != "close") {
            if (auto keepAlive = headerValue(m_response_headers, "Keep-Alive")) {
                int timeout = 0, max = 0;
                auto at = keepAlive->find("timeout=");
                if (at != std::string::npos)
                    timeout = std::atoi(keepAlive->c_str() + at + 8);
                at = keepAlive->find("max=");
                if (at != std::string::npos)
                    max = std::atoi(keepAlive->c_str() + at + 4);
                // A Keep-Alive header without max above 5 prevents reuse. Having no Keep-Alive
                // header at all allows it.
                if (max > 5) {
                    m_connection_can_be_reused = true;
                    persistentConnectionTimeoutSeconds = timeout;
                }
            } else {
                m_connection_can_be_reused = true;
            }
        }
    }
    auto request = self();
    // The headers are copied, so later changes to m_response_headers do not reach the main-thread
    // report.
    auto headers = m_response_headers;
    performOnMain([request, headers] { request->requestReceivedResponseHeaders(headers); });
}

void HttpRequest::parseStringEncodingFromHeaders()
{
    // Starts from defaultResponseEncoding, which parseMimeType may replace. The charset is empty
    // when the Content-Type header gives none.
    unsigned encoding = defaultResponseEncoding;
    std::string mime;
    auto contentType = headerValue(m_response_headers, "Content-Type");
    parseMimeType(&mime, &encoding, contentType);
    m_response_encoding = encoding;
    m_response_charset = convertibleCharset(contentType).value_or("");
}

bool HttpRequest::isResponseCompressed() const
{
    auto encoding = headerValue(m_response_headers, "Content-Encoding");
    // This is a substring match, so any value containing "gzip" counts.
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::shared_ptr<ns::Data> HttpRequest::responseData() const
{
    if (!m_raw_response_data)
        return nullptr;
    // While inflating is deferred, the stored inflated copy is returned if one exists. Otherwise
    // the data is inflated on every call and the result is not stored.
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses) {
        // Read before the body ended (or one that did not inflate): inflated for this read only.
        if (m_inflated_response_data)
            return m_inflated_response_data;
        return HttpDataDecompressor::uncompressData(*m_raw_response_data, nullptr);
    }
    return m_raw_response_data;
}

std::optional<std::string> HttpRequest::responseString() const
{
    auto data = responseData();
    if (!data)
        return std::nullopt;
    // An encoding of 0 falls back to defaultResponseEncoding.
    return decodeText(*data, m_response_encoding ? m_response_encoding : defaultResponseEncoding, m_response_charset);
}

} // namespace http
