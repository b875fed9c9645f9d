// The stream's events: bytes available, the end of the stream and its errors.
#include "http/http_request_internal.h"

#include "http/http_data_compressor.h"
#include "http/http_download_cache.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/format.h"

#include <fcntl.h>
#include <unistd.h>

namespace http {

void HttpRequest::handleNetworkEvent(net::HTTPReadStream::Event event)
{
    auto keep = self();
    {
        std::lock_guard lock(m_cancelled_lock);
        if (m_complete || m_cancelled)
            return;
        switch (event) {
        case net::HTTPReadStream::EndEncountered:
            handleStreamComplete();
            break;
        case net::HTTPReadStream::ErrorOccurred:
            handleStreamError();
            break;
        case net::HTTPReadStream::HasBytesAvailable:
            handleBytesAvailable();
            break;
        }
        performThrottling();
    }
    // A redirect answered from the cache was taken on by the cache's answer itself.
    if (m_download_complete && m_needs_redirect && !m_did_use_cached_response) {
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
    } else if (m_download_complete && m_authentication_needed) {
        attemptToApplyCredentialsAndResume();
    }
}

void HttpRequest::handleBytesAvailable()
{
    if (!m_have_examined_headers) {
        readResponseHeaders();
        if (m_complete)
            return;
    }
    if (!m_read_stream || !m_read_stream->hasBytesAvailable())
        return;
    size_t size = 16384;
    if (m_content_length > 262144)
        size = 262144;
    else if (m_content_length > 65536)
        size = 65536;
    const bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses;
    // Each read inflates at once: kept small, what one read may inflate to stays small too.
    size_t readSize = throttledReadLength(inflating ? std::min<size_t>(size, 16384) : size);
    // One buffer for the life of the request: a large download reads thousands of times.
    if (m_read_buffer_size < size) {
        m_read_buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_read_buffer_size = size;
    }
    uint8_t* bytes = m_read_buffer.get();
    long got = m_read_stream->read(bytes, readSize);
    if (got < 0) {
        handleStreamError();
        return;
    }
    if (got == 0)
        return;
    size_t count = static_cast<size_t>(got);
    m_total_bytes_read += static_cast<uint64_t>(got);
    m_last_activity_time = monotonicNow();
    incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(got));
    // A redirect answer's body is never the response, nor is a challenge's: the answer to the
    // retried request follows.
    if (m_needs_redirect || m_authentication_needed)
        return;
    const bool wantsData = receivedDataIsHandedOn();
    const bool toFile = !wantsData && !downloadDestinationPath.empty();
    if (toFile && !m_file_download_output_stream) {
        bool append = false;
        if (temporaryFileDownloadPath.empty()) {
            temporaryFileDownloadPath = uniqueTemporaryPath();
        } else if (allowResumeForFileDownloads && (headerValue(m_request_headers, "Range") || (m_request && m_request->headerField("Range")))) {
            // Only a partial answer that starts where the saved bytes end continues them.
            append = m_response_status_code == 206 && [&] {
                auto range = headerValue(m_response_headers, "Content-Range");
                if (!range)
                    return false;
                unsigned long long first = 0;
                return std::sscanf(range->c_str(), "bytes %llu-", &first) == 1 && first == m_partial_download_size;
            }();
            if (!append) {
                incrementDownloadSizeBy(-static_cast<int64_t>(m_partial_download_size));
                m_download_size_reported -= static_cast<int64_t>(m_partial_download_size);
                m_partial_download_size = 0;
            }
        }
        m_append_download = append;
        if (inflating && !m_data_decompressor) {
            // Every attempt inflates with a decompressor of its own, from the body's first byte:
            // bytes kept from an earlier attempt go through it before the ones that continue them.
            m_data_decompressor = HttpDataDecompressor::decompressor();
            m_data_decompressor->setOutputLimit(inflatedFileLimit());
            if (auto failure = inflateKeptPartialDownload(append)) {
                failAndDropBody(failure);
                return;
            }
        }
        m_file_download_output_stream = net::OutputStream::outputStreamToFileAtPath(temporaryFileDownloadPath, append);
        m_file_download_output_stream->open();
    }
    std::shared_ptr<ns::Data> inflated;
    if (inflating) {
        if (!m_data_decompressor) {
            m_data_decompressor = HttpDataDecompressor::decompressor();
            // What receivers are handed is not kept, so only what is kept is bounded.
            if (!wantsData)
                m_data_decompressor->setOutputLimit(bodyLimitInMemory());
        }
        std::shared_ptr<ns::Error> failure;
        inflated = m_data_decompressor->uncompressBytes(bytes, count, &failure);
        if (failure) {
            failAndDropBody(failure);
            return;
        }
        if (!inflated)
            inflated = ns::Data::create();
    }
    if (wantsData) {
        auto request = self();
        auto delivered = inflated ? inflated : ns::Data::withBytes(bytes, count);
        performOnMain([request, delivered] { request->passOnReceivedData(delivered); });
        return;
    }
    if (toFile) {
        m_file_download_output_stream->write(bytes, count);
        if (inflated) {
            if (!m_inflated_file_download_output_stream) {
                if (temporaryUncompressedDataDownloadPath.empty())
                    temporaryUncompressedDataDownloadPath = uniqueTemporaryPath();
                m_inflated_file_download_output_stream = net::OutputStream::outputStreamToFileAtPath(temporaryUncompressedDataDownloadPath, false);
                m_inflated_file_download_output_stream->open();
            }
            m_inflated_file_download_output_stream->write(inflated->bytes(), inflated->length());
        }
        if (auto failure = m_file_download_output_stream->streamError()) {
            failAndDropBody(httpError(HttpErrorFileManagement, "Failed to write to file at path '" + temporaryFileDownloadPath + "'", failure));
        } else if (auto inflatedFailure = m_inflated_file_download_output_stream ? m_inflated_file_download_output_stream->streamError() : nullptr) {
            failAndDropBody(httpError(HttpErrorFileManagement, "Failed to write to file at path '" + temporaryUncompressedDataDownloadPath + "'", inflatedFailure));
        }
        return;
    }
    // Kept in memory, the body is bounded: a peer that sends without end fails the request.
    size_t adding = inflated ? inflated->length() : count;
    uint64_t limit = bodyLimitInMemory();
    if (m_raw_response_data->length() > limit || adding > limit - m_raw_response_data->length()) {
        failAndDropBody(bodyTooLargeError(limit, false, m_url ? m_url->absoluteString() : std::string()));
        return;
    }
    if (inflated)
        m_raw_response_data->appendBytes(inflated->bytes(), inflated->length());
    else
        m_raw_response_data->appendBytes(bytes, count);
}

std::shared_ptr<ns::Error> HttpRequest::inflateKeptPartialDownload(bool append)
{
    // The inflated file is always written from its start (an earlier attempt's went with it).
    if (temporaryUncompressedDataDownloadPath.empty())
        temporaryUncompressedDataDownloadPath = uniqueTemporaryPath();
    m_inflated_file_download_output_stream = net::OutputStream::outputStreamToFileAtPath(temporaryUncompressedDataDownloadPath, false);
    m_inflated_file_download_output_stream->open();
    if (!append)
        return nullptr;
    auto kept = net::InputStream::inputStreamWithFileAtPath(temporaryFileDownloadPath);
    if (!kept->open())
        return httpError(HttpErrorFileManagement, "Failed to read file at path '" + temporaryFileDownloadPath + "'", kept->streamError());
    std::vector<uint8_t> buffer(16384);
    std::shared_ptr<ns::Error> failure;
    for (;;) {
        long got = kept->read(buffer.data(), buffer.size());
        if (got < 0) {
            failure = httpError(HttpErrorFileManagement, "Failed to read file at path '" + temporaryFileDownloadPath + "'", kept->streamError());
            break;
        }
        if (got == 0)
            break;
        auto piece = m_data_decompressor->uncompressBytes(buffer.data(), static_cast<size_t>(got), &failure);
        if (failure)
            break;
        if (piece && piece->length())
            m_inflated_file_download_output_stream->write(piece->bytes(), piece->length());
    }
    kept->close();
    return failure;
}

void HttpRequest::failAndDropBody(std::shared_ptr<ns::Error> error)
{
    // Nothing of a body that could not be taken is kept: not in memory, and no partial file,
    // not even one a resumed download could have continued.
    m_raw_response_data = nullptr;
    m_inflated_response_data = nullptr;
    closeFileDownloadStreams();
    for (std::string* path : { &temporaryFileDownloadPath, &temporaryUncompressedDataDownloadPath }) {
        if (!path->empty())
            ::unlink(path->c_str());
        path->clear();
    }
    cancelLoad();
    failWithError(std::move(error));
}

std::shared_ptr<ns::Error> HttpRequest::replaceDestination(const std::string& from, bool inflate)
{
    std::shared_ptr<ns::Error> underlying;
    if (inflate) {
        // Inflated beside the destination, which changes only when that worked.
        std::string beside = downloadDestinationPath + ".inflating-" + std::to_string(::getpid());
        std::shared_ptr<ns::Error> failure;
        if (!HttpDataDecompressor::uncompressDataFromFile(from, beside, &failure)) {
            ::unlink(beside.c_str());
            return failure;
        }
        if (!replaceFile(beside, downloadDestinationPath, &underlying)) {
            ::unlink(beside.c_str());
            return httpError(HttpErrorFileManagement, "Failed to move file from '" + beside + "' to '" + downloadDestinationPath + "'", underlying);
        }
        return nullptr;
    }
    if (!replaceFile(from, downloadDestinationPath, &underlying))
        return httpError(HttpErrorFileManagement, "Failed to move file from '" + from + "' to '" + downloadDestinationPath + "'", underlying);
    return nullptr;
}

bool HttpRequest::receivedDataIsHandedOn()
{
    {
        std::lock_guard lock(m_blocks_mutex);
        if (m_blocks.dataReceived)
            return true;
    }
    auto held = m_delegate.lock();
    return held && held->respondsToSelector(didReceiveDataSelector);
}

void HttpRequest::handleStreamComplete()
{
    if (m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
    m_download_complete = true;
    if (!m_have_examined_headers)
        readResponseHeaders();
    if (m_did_use_cached_response)
        return;
    std::shared_ptr<ns::Error> fileError;
    {
        std::lock_guard progress(progressIndicatorLock());
        m_last_bytes_sent = m_total_bytes_sent;
        if (m_read_stream)
            m_total_bytes_sent = m_read_stream->requestBytesWritten();
        m_complete = true;
        if (m_content_length == 0)
            m_content_length = m_total_bytes_read;
        updateProgressIndicators();
        if (m_post_body_read_stream) {
            m_post_body_read_stream->close();
            m_post_body_read_stream = nullptr;
        }
        // A compressed body inflated as it came must have reached its stream's end: one cut
        // short is an unreadable body, never a whole one.
        bool inflatedBodyCut = m_data_decompressor && !m_data_decompressor->streamEnded() && !m_needs_redirect && !m_authentication_needed;
        m_data_decompressor = nullptr;
        if (inflatedBodyCut)
            fileError = HttpDataDecompressor::truncatedStreamError();
        if (m_did_create_temporary_post_data_file && !m_authentication_needed) {
            removeTemporaryFile(m_post_body_file_path);
            removeTemporaryFile(m_compressed_post_body_file_path);
        }
        // An answer with no body still leaves its (empty) file: nothing arrived to make one.
        if (temporaryFileDownloadPath.empty() && !downloadDestinationPath.empty() && !m_needs_redirect && !m_authentication_needed && !receivedDataIsHandedOn())
            temporaryFileDownloadPath = uniqueTemporaryPath();
        if (!temporaryFileDownloadPath.empty() && !m_authentication_needed) {
            closeFileDownloadStreams();
            if (m_needs_redirect) {
                // A redirect answer's bytes never land; a partial file stays for the next hop.
                if (!allowResumeForFileDownloads)
                    removeTemporaryFile(temporaryFileDownloadPath);
                removeTemporaryFile(temporaryUncompressedDataDownloadPath);
            } else if (!fileExists(temporaryFileDownloadPath)) {
                // An empty answer wrote nothing: the destination becomes an empty file.
                int empty = ::open(temporaryFileDownloadPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ns::PrivateFileMode);
                if (empty >= 0)
                    ::close(empty);
                fileError = replaceDestination(temporaryFileDownloadPath, false);
                temporaryFileDownloadPath.clear();
            } else if (isResponseCompressed()) {
                if (shouldWaitToInflateCompressedResponses) {
                    fileError = replaceDestination(temporaryFileDownloadPath, true);
                } else {
                    if (!fileError)
                        fileError = replaceDestination(temporaryUncompressedDataDownloadPath, false);
                    if (fileError)
                        ::unlink(temporaryUncompressedDataDownloadPath.c_str());
                    temporaryUncompressedDataDownloadPath.clear();
                }
                ::unlink(temporaryFileDownloadPath.c_str());
                temporaryFileDownloadPath.clear();
            } else {
                fileError = replaceDestination(temporaryFileDownloadPath, false);
                if (fileError)
                    ::unlink(temporaryFileDownloadPath.c_str());
                temporaryFileDownloadPath.clear();
            }
        }
        // Kept compressed in memory, the body is inflated on demand: it must inflate whole.
        if (!fileError && !m_needs_redirect && !m_authentication_needed && downloadDestinationPath.empty() && isResponseCompressed()
            && shouldWaitToInflateCompressedResponses && m_raw_response_data && m_raw_response_data->length() > 0)
            m_inflated_response_data = HttpDataDecompressor::uncompressData(*m_raw_response_data, &fileError, bodyLimitInMemory());
        // A body that failed is not kept in part.
        if (fileError) {
            m_raw_response_data = nullptr;
            m_inflated_response_data = nullptr;
        }
        // A body handed to data receivers was never kept: storing would keep an empty one.
        if (auto cache = m_download_cache.lock(); cache && !m_did_use_cached_response && !fileError && !passesDataToReceivers())
            cache->storeResponseForRequest(*this, secondsToCache);
    }
    {
        std::lock_guard pool(connectionPoolLock());
        if (!m_connection_can_be_reused)
            unscheduleReadStream();
        if (m_connection_info) {
            m_connection_info->request.reset();
            m_connection_info->expires = monotonicNow() + persistentConnectionTimeoutSeconds;
            if (!m_connection_can_be_reused) {
                std::erase(connectionPool(), m_connection_info);
                net::HTTPReadStream::closeConnection(m_connection_info->id);
            }
        }
    }
    destroyReadStream();
    // A challenge is answered (or the request fails) once this event is handled.
    if (m_needs_redirect || m_authentication_needed)
        return;
    if (fileError) {
        failWithError(fileError);
    } else {
        requestFinished();
    }
    markAsFinished();
}

void HttpRequest::handleStreamError()
{
    auto streamError = m_read_stream ? m_read_stream->streamError() : nullptr;
    if (m_error) {
        cancelLoad();
    } else {
        bool lost = streamError
            && ((streamError->domain() == ns::NSPOSIXErrorDomain && (streamError->code() == net::POSIXErrorBrokenPipe || streamError->code() == net::POSIXErrorNotConnected))
                || (streamError->domain() == net::StreamErrorDomainCFNetwork && streamError->code() == net::StreamErrorNetworkConnectionLost));
        if (lost && retryUsingNewConnection())
            return;
        std::string text = "A connection failure occurred";
        if (streamError && streamError->domain() == net::OSStatusErrorDomain && streamError->code() >= -9818 && streamError->code() <= -9800)
            text = ns::format("%s: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date)", text.c_str());
        cancelLoad();
        failWithError(httpError(HttpErrorConnectionFailure, text, streamError));
    }
    checkRequestStatus();
}

} // namespace http
