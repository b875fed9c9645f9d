// The request's body: in memory or in a file, compressed or not.
#include "http/http_request_internal.h"

#include "http/http_data_compressor.h"
#include "platform/foundation/format.h"

#include <cerrno>
#include <unistd.h>

namespace http {

// Creates the body's sink on first use and does nothing more on later calls. In disk mode that is
// a temporary path when none was given, plus a write stream whose byte count starts at 0. In
// memory mode it is an empty buffer.
void HttpRequest::setupPostBody()
{
    if (m_stream_from_disk) {
        if (m_post_body_file_path.empty()) {
            // cancelLoad removes the body file only when this flag is set, so a path the caller
            // supplied is left in place.
            m_post_body_file_path = uniqueTemporaryPath();
            m_did_create_temporary_post_data_file = true;
        }
        if (!m_post_body_write_stream) {
            m_post_body_write_stream = net::OutputStream::outputStreamToFileAtPath(m_post_body_file_path, false);
            m_post_body_write_stream->open();
            m_post_body_file_length = 0;
        }
    } else if (!m_post_body) {
        m_post_body = ns::MutableData::create();
    }
}

void HttpRequest::appendPostData(const std::shared_ptr<const ns::Data>& data)
{
    // This runs before the empty check, so even an empty append leaves a buffer or an open file
    // for buildPostBody to measure.
    setupPostBody();
    if (!data || data->length() == 0)
        return;
    if (m_stream_from_disk) {
        // The length grows only on a successful write. On failure only the first error is kept,
        // and buildPostBody turns it into the request's failure.
        if (m_post_body_write_stream->write(data->bytes(), data->length()) >= 0)
            m_post_body_file_length += data->length();
        else if (!m_body_error)
            m_body_error = httpError(HttpErrorFileManagement, "Failed to write to file at path '" + m_post_body_file_path + "'", m_post_body_write_stream->streamError());
    } else {
        m_post_body->appendData(*data);
    }
}

// Copies a file into the body in 256 KiB chunks and shows each chunk to onRead before appending
// it. A read error stops the copy but keeps the chunks already appended, and the request then
// fails when it starts.
void HttpRequest::appendPostDataFromFile(const std::string& path, const std::function<void(std::string_view)>& onRead)
{
    setupPostBody();
    auto input = net::InputStream::inputStreamWithFileAtPath(path);
    auto fail = [&](std::shared_ptr<ns::Error> underlying) {
        // A cut body is never sent: the request fails when it starts.
        if (!m_body_error)
            m_body_error = httpError(HttpErrorFileManagement, "Failed to read file at path '" + path + "'", std::move(underlying));
    };
    if (!input->open()) {
        fail(input->streamError());
        return;
    }
    std::vector<uint8_t> buffer(262144);
    for (;;) {
        long got = input->read(buffer.data(), buffer.size());
        if (got < 0) {
            fail(input->streamError());
            break;
        }
        if (got == 0)
            break;
        // The view points into the reused buffer, so it is valid only during the call.
        if (onRead)
            onRead(std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got)));
        appendPostData(ns::Data::withBytes(buffer.data(), static_cast<size_t>(got)));
    }
    input->close();
}

// In disk mode the count is given only while the write stream exists. It reads 0 before
// setupPostBody and again after buildPostBody drops the stream.
uint64_t HttpRequest::appendedPostLength() const
{
    if (m_stream_from_disk)
        return m_post_body_write_stream ? m_post_body_file_length : 0;
    return m_post_body ? m_post_body->length() : 0;
}

// Only shrinks the body. With 1000 bytes appended, truncatePostBody(400) keeps the first 400,
// while 1000 or more changes nothing.
void HttpRequest::truncatePostBody(uint64_t length)
{
    if (!m_stream_from_disk) {
        if (m_post_body && length < m_post_body->length())
            m_post_body->setLength(static_cast<size_t>(length));
        return;
    }
    if (!m_post_body_write_stream || length >= m_post_body_file_length)
        return;
    // The stream only appends: closed (which writes out what it holds), cut, and opened again.
    auto fail = [&](std::shared_ptr<ns::Error> underlying) {
        if (!m_body_error)
            m_body_error = httpError(HttpErrorFileManagement, "Failed to write to file at path '" + m_post_body_file_path + "'", std::move(underlying));
    };
    m_post_body_write_stream->close();
    if (auto failure = m_post_body_write_stream->streamError())
        fail(failure);
    if (::truncate(m_post_body_file_path.c_str(), static_cast<off_t>(length)) != 0)
        fail(ns::Error::create(ns::NSPOSIXErrorDomain, errno));
    m_post_body_write_stream = net::OutputStream::outputStreamToFileAtPath(m_post_body_file_path, true);
    if (!m_post_body_write_stream->open())
        fail(m_post_body_write_stream->streamError());
    // The count is set even when a step above failed. The recorded error then fails the request in
    // buildPostBody.
    m_post_body_file_length = length;
}

// Runs once, because m_have_built_post_body is set only at the end, after every step has
// succeeded. HEADRequest sets the flag beforehand, so a HEAD request sends no body.
void HttpRequest::buildPostBody()
{
    if (m_have_built_post_body)
        return;
    // Errors recorded by appendPostData, appendPostDataFromFile or truncatePostBody surface here,
    // before anything is sent.
    if (m_body_error) {
        failWithError(m_body_error);
        return;
    }
    if (!m_post_body_file_path.empty()) {
        if (m_post_body_write_stream) {
            // Closing writes out the bytes still buffered, so the size measured below covers the
            // whole body. The stream is dropped whether or not closing failed.
            m_post_body_write_stream->close();
            if (auto failure = m_post_body_write_stream->streamError()) {
                m_post_body_write_stream = nullptr;
                failWithError(httpError(HttpErrorFileManagement, "Failed to write to file at path '" + m_post_body_file_path + "'", failure));
                return;
            }
            m_post_body_write_stream = nullptr;
        }
        std::string measured = m_post_body_file_path;
        if (shouldCompressRequestBody) {
            // The compressed copy goes into a second temporary file, which is made only while no
            // such path exists.
            if (m_compressed_post_body_file_path.empty()) {
                m_compressed_post_body_file_path = uniqueTemporaryPath();
                std::shared_ptr<ns::Error> failure;
                if (!HttpDataCompressor::compressDataFromFile(m_post_body_file_path, m_compressed_post_body_file_path, &failure)) {
                    failWithError(failure);
                    return;
                }
            }
            measured = m_compressed_post_body_file_path;
        }
        std::shared_ptr<ns::Error> failure;
        auto size = fileSize(measured, &failure);
        if (!size) {
            failWithError(httpError(HttpErrorFileManagement, "Failed to get attributes for file at path '" + measured + "'", failure));
            return;
        }
        // Content-Length counts the bytes actually sent: those of the compressed file when
        // compressing, otherwise those of the written file.
        m_post_length = *size;
    } else {
        // An empty body is not compressed, so it gives a length of 0 and no Content-Length header.
        if (shouldCompressRequestBody && m_post_body && m_post_body->length()) {
            std::shared_ptr<ns::Error> failure;
            m_compressed_post_body = HttpDataCompressor::compressData(*m_post_body, &failure);
            if (failure) {
                failWithError(failure);
                return;
            }
            m_post_length = m_compressed_post_body ? m_compressed_post_body->length() : 0;
        } else {
            m_post_length = m_post_body ? m_post_body->length() : 0;
        }
    }
    if (m_post_length > 0) {
        // A body on GET, DELETE or HEAD turns the method into POST. A GET with 10 bytes goes out
        // as POST with Content-Length 10, while a PUT keeps its method.
        if (m_method == "GET" || m_method == "DELETE" || m_method == "HEAD")
            setRequestMethod("POST");
        addRequestHeader("Content-Length", ns::format("%llu", static_cast<unsigned long long>(m_post_length)));
    }
    m_have_built_post_body = true;
}

} // namespace http
