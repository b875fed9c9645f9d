// net::InputStream and net::OutputStream: bytes read from a file or from memory, and written to
// a file (truncating or appending) or to memory — what a request body is streamed from and a
// download is written to.
//
// Rules:
//  - A stream must be opened before use; reading or writing a closed or failed stream gives -1.
//    A failure keeps its error (streamError()) and leaves the stream failed.
//  - read() answers the bytes read, 0 at the end; write() the bytes written.
//  - Each stream guards itself: one thread may close it while another reads.
//  - An input stream may be stood in for by a subclass (a body read held to an allowance).
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace net {

class InputStream {
public:
    static std::shared_ptr<InputStream> inputStreamWithFileAtPath(std::string path);
    static std::shared_ptr<InputStream> inputStreamWithData(std::shared_ptr<const ns::Data> data);
    virtual ~InputStream();

    // False (with an error) when the file cannot be opened.
    virtual bool open();
    virtual void close();
    virtual long read(uint8_t* buffer, size_t maxLength);
    // True until the end has been read (also before opening), false once failed.
    virtual bool hasBytesAvailable();
    virtual std::shared_ptr<ns::Error> streamError();

protected:
    InputStream() = default;

private:
    std::mutex m_mutex;
    std::string m_path;
    std::shared_ptr<const ns::Data> m_data;
    size_t m_offset = 0;
    std::FILE* m_file = nullptr;
    bool m_open = false;
    bool m_at_end = false;
    std::shared_ptr<ns::Error> m_error;
};

class OutputStream {
public:
    static std::shared_ptr<OutputStream> outputStreamToFileAtPath(std::string path, bool append);
    static std::shared_ptr<OutputStream> outputStreamToMemory();
    ~OutputStream();

    bool open();
    void close();
    long write(const uint8_t* buffer, size_t length);
    std::shared_ptr<ns::Error> streamError();
    // What a memory stream holds.
    std::shared_ptr<ns::Data> data();

private:
    OutputStream() = default;
    std::mutex m_mutex;
    std::string m_path;
    bool m_append = false;
    bool m_memory = false;
    std::vector<uint8_t> m_bytes;
    std::FILE* m_file = nullptr;
    bool m_open = false;
    std::shared_ptr<ns::Error> m_error;
};

} // namespace net
