// Answers from the download cache.
#include "http/http_request_internal.h"

#include "http/http_data_compressor.h"
#include "http/http_download_cache.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/file_manager.h"

#include <cstdlib>
#include <unistd.h>

namespace http {

bool HttpRequest::passesDataToReceivers() const
{
    {
        std::lock_guard lock(m_blocks_mutex);
        if (m_blocks.dataReceived)
            return true;
    }
    auto held = m_delegate.lock();
    return held && held->respondsToSelector(didReceiveDataSelector);
}

void HttpRequest::endTransferForCachedResponse()
{
    if (m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
    // The exchange is cut short, so its connection cannot serve another request.
    dropConnection();
    m_connection_can_be_reused = false;
    destroyReadStream();
    if (m_post_body_read_stream) {
        m_post_body_read_stream->close();
        m_post_body_read_stream = nullptr;
    }
}

void HttpRequest::useDataFromCache()
{
    auto keep = self();
    auto main = m_main_request.lock();
    HttpRequest& target = main ? *main : *this;
    auto cache = m_download_cache.lock();
    auto headers = cache ? cache->cachedResponseHeadersForURL(*m_url) : nullptr;
    auto bodyPath = cache ? cache->pathToCachedResponseDataForURL(*m_url) : std::nullopt;
    if (headers && bodyPath) {
        auto fields = HttpDownloadCache::headerFieldsFromCachedHeaders(*headers);
        m_response_status_code = std::atoi(headerValue(fields, CachedStatusCodeKey).value_or("0").c_str());
        m_did_use_cached_response = true;
        target.m_response_headers = fields;
        target.m_have_examined_headers = true;
        std::shared_ptr<ns::Error> fileError;
        if (!target.downloadDestinationPath.empty()) {
            // The caller's file is a copy: removing it must never damage the cache.
            const std::string& destination = target.downloadDestinationPath;
            std::string beside = destination + ".from-cache-" + std::to_string(::getpid());
            auto manager = ns::FileManager::defaultManager();
            ::unlink(beside.c_str());
            std::shared_ptr<ns::Error> underlying;
            if (!manager->copyItemAtPath(*bodyPath, beside, &underlying) || !replaceFile(beside, destination, &underlying)) {
                ::unlink(beside.c_str());
                fileError = httpError(HttpErrorFileManagement, "Failed to copy file from '" + *bodyPath + "' to '" + destination + "'", underlying);
            }
        } else if (auto size = fileSize(*bodyPath, nullptr); size && *size > bodyLimitInMemory()) {
            // Kept in memory, a body from the cache is bounded as one from the network is.
            target.m_raw_response_data = nullptr;
            target.m_inflated_response_data = nullptr;
            fileError = bodyTooLargeError(bodyLimitInMemory(), false, m_url->absoluteString());
        } else {
            auto body = ns::Data::dataWithContentsOfFile(*bodyPath);
            target.m_raw_response_data = ns::MutableData::create();
            target.m_inflated_response_data = nullptr;
            if (body)
                target.m_raw_response_data->appendData(*body);
        }
        target.m_content_length = std::strtoull(headerValue(fields, "Content-Length").value_or("0").c_str(), nullptr, 10);
        target.m_total_bytes_read = target.m_content_length;
        target.parseStringEncodingFromHeaders();
        target.m_response_cookies.clear();
        if (auto setCookie = headerValue(fields, "Set-Cookie")) {
            double time = ns::currentTime();
            for (const auto& field : splitSetCookieHeader(*setCookie)) {
                if (auto cookie = net::HTTPCookie::fromSetCookie(field, *m_url, time))
                    target.m_response_cookies.push_back(*cookie);
            }
        }
        if (fileError) {
            failWithError(fileError);
            return;
        }
        if (willRedirect()) {
            if (!willAskDelegateToConfirmRedirect())
                performRedirect();
            return;
        }
        // The size is told as for an answer from the network, so that the bytes reported next
        // never stand against a size nobody heard of: without a length they count as one step.
        // What a load that failed before its rescue had told goes first.
        if (target.m_download_received_reported != 0 || target.m_download_size_reported != 0)
            target.removeDownloadProgressSoFar();
        if (target.showAccurateProgress && target.shouldResetDownloadProgress) {
            int64_t size = target.m_content_length > 0 ? static_cast<int64_t>(target.m_content_length + target.m_partial_download_size) : 1;
            target.incrementDownloadSizeBy(size);
            target.m_download_size_reported += size;
        }
    }
    target.m_complete = true;
    target.m_download_complete = true;
    if (target.m_redirect_count == 0)
        target.m_original_url = target.url();
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    if (main)
        markAsFinished();
}

} // namespace http
