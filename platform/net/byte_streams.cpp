/*
 * Implements streams that read from a file or from held data and write to a file or to a growing
 * byte vector. The factories only record a path or data; open() acquires the file, and read, write
 * and close then work under each stream's own mutex. A failure stores its error, and from then on
 * open answers false while read and write answer -1. Memory input copies from the held data at a
 * running offset; memory output appends, and data() hands the bytes out.
 */
#include "platform/net/byte_streams.h"

#include "platform/foundation/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace net {

namespace {

std::shared_ptr<ns::Error> posixError(int code, const std::string& what)
{
    return ns::Error::withDescription(ns::NSPOSIXErrorDomain, code, what + ": " + std::strerror(code));
}

} // namespace

std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(std::string path)
{
    std::shared_ptr<InputStream> stream(new InputStream);
    stream->m_path = std::move(path);
    return stream;
}

std::shared_ptr<InputStream> InputStream::inputStreamWithData(std::shared_ptr<const ns::Data> data)
{
    std::shared_ptr<InputStream> stream(new InputStream);
    // A null argument becomes empty data, so the stream still counts as a memory stream and open()
    // never tries the empty path.
    stream->m_data = data ? std::move(data) : ns::Data::create();
    return stream;
}

InputStream::~InputStream()
{
    if (m_file)
        std::fclose(m_file);
}

bool InputStream::open()
{
    std::lock_guard lock(m_mutex);
    // Opening an open stream does nothing, and a failed stream stays failed rather than retrying.
    if (m_open || m_error)
        return !m_error;
    if (!m_data) {
        m_file = std::fopen(m_path.c_str(), "rb");
        if (!m_file) {
            m_error = posixError(errno, "cannot open " + m_path);
            return false;
        }
    }
    m_open = true;
    return true;
}

void InputStream::close()
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_open = false;
}

long InputStream::read(uint8_t* buffer, size_t maxLength)
{
    std::lock_guard lock(m_mutex);
    if (!m_open || m_error)
        return -1;
    if (m_data) {
        // The offset never passes the length, so the subtraction cannot wrap: with 10 bytes,
        // offset 8 and maxLength 4, two bytes are copied and the stream is at its end.
        size_t count = std::min(maxLength, m_data->length() - m_offset);
        if (count)
            std::memcpy(buffer, m_data->bytes() + m_offset, count);
        m_offset += count;
        m_at_end = m_offset >= m_data->length();
        return static_cast<long>(count);
    }
    size_t count = std::fread(buffer, 1, maxLength, m_file);
    // A short count means either a read error or the end of the file, and ferror tells them apart;
    // errno may be 0 here, hence the EIO fallback.
    if (count < maxLength) {
        if (std::ferror(m_file)) {
            m_error = posixError(errno ? errno : EIO, "cannot read " + m_path);
            return -1;
        }
        m_at_end = true;
    }
    return static_cast<long>(count);
}

bool InputStream::hasBytesAvailable()
{
    std::lock_guard lock(m_mutex);
    return !m_error && !m_at_end;
}

std::shared_ptr<ns::Error> InputStream::streamError()
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToFileAtPath(std::string path, bool append)
{
    std::shared_ptr<OutputStream> stream(new OutputStream);
    stream->m_path = std::move(path);
    stream->m_append = append;
    return stream;
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToMemory()
{
    std::shared_ptr<OutputStream> stream(new OutputStream);
    stream->m_memory = true;
    return stream;
}

OutputStream::~OutputStream()
{
    if (m_file)
        std::fclose(m_file);
}

bool OutputStream::open()
{
    std::lock_guard lock(m_mutex);
    if (m_open || m_error)
        return !m_error;
    if (!m_memory) {
        // What is downloaded into the sandbox is the application's alone.
        int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (m_append ? O_APPEND : O_TRUNC), ns::PrivateFileMode);
        m_file = fd >= 0 ? ::fdopen(fd, m_append ? "ab" : "wb") : nullptr;
        if (!m_file) {
            // When fdopen fails the descriptor is still ours and must be closed here.
            if (fd >= 0)
                ::close(fd);
            m_error = posixError(errno, "cannot open " + m_path);
            return false;
        }
    }
    m_open = true;
    return true;
}

void OutputStream::close()
{
    std::lock_guard lock(m_mutex);
    // fclose flushes buffered bytes, so a write failure may first show up here; it is kept only if
    // no earlier error was.
    if (m_file && std::fclose(m_file) != 0 && !m_error)
        m_error = posixError(errno, "cannot write " + m_path);
    m_file = nullptr;
    m_open = false;
}

long OutputStream::write(const uint8_t* buffer, size_t length)
{
    std::lock_guard lock(m_mutex);
    if (!m_open || m_error)
        return -1;
    if (m_memory) {
        m_bytes.insert(m_bytes.end(), buffer, buffer + length);
        return static_cast<long>(length);
    }
    // A zero length skips fwrite and reports 0 written.
    if (length && std::fwrite(buffer, 1, length, m_file) != length) {
        m_error = posixError(errno ? errno : EIO, "cannot write " + m_path);
        return -1;
    }
    return static_cast<long>(length);
}

std::shared_ptr<ns::Error> OutputStream::streamError()
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::shared_ptr<ns::Data> OutputStream::data()
{
    std::lock_guard lock(m_mutex);
    // A file stream never fills m_bytes, so this gives empty data for it.
    return ns::Data::withBytes(m_bytes.data(), m_bytes.size());
}

} // namespace net
