// Files of a request: temporary paths, sizes, and putting a finished file in place.
#include "http/http_request_internal.h"

#include "platform/foundation/format.h"
#include "platform/foundation/sandbox.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace http {

// Only names a path and creates no file. The counter keeps two calls within one second apart,
// while the pid and the time in seconds separate processes and runs.
std::string uniqueTemporaryPath()
{
    static std::atomic<uint64_t> counter { 0 };
    return ns::sandbox::temporaryDirectory() + "/" + ns::format("http-%d-%llu-%llu", static_cast<int>(::getpid()),
        static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(std::time(nullptr)));
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    // An empty path counts as missing.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// error may be null. On failure it receives errno's code and text.
std::optional<uint64_t> fileSize(const std::string& path, std::shared_ptr<ns::Error>* error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error)
            *error = ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

// underlying must not be null, because every failure writes to it.
bool replaceFile(const std::string& from, const std::string& to, std::shared_ptr<ns::Error>* underlying)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a rename across file systems (EXDEV) falls back to copying. Any other rename error
    // fails at once.
    if (errno != EXDEV) {
        *underlying = ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        return false;
    }
    // The copy is made beside the destination, so its final rename stays on one file system and
    // replaces `to` in one step.
    std::string beside = to + ".partial-" + std::to_string(::getpid());
    auto input = net::InputStream::inputStreamWithFileAtPath(from);
    auto output = net::OutputStream::outputStreamToFileAtPath(beside, false);
    bool ok = input->open() && output->open();
    std::vector<uint8_t> buffer(262144);
    while (ok) {
        long got = input->read(buffer.data(), buffer.size());
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else if (output->write(buffer.data(), static_cast<size_t>(got)) < 0)
            ok = false;
    }
    input->close();
    output->close();
    // An error on close also counts, since closing writes out what the stream still held.
    ok = ok && !output->streamError();
    if (!ok || ::rename(beside.c_str(), to.c_str()) != 0) {
        auto failure = input->streamError() ? input->streamError() : output->streamError();
        *underlying = failure ? failure : ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        ::unlink(beside.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Either stream may be absent. Both are closed if present, and both pointers are cleared.
void HttpRequest::closeFileDownloadStreams()
{
    if (m_file_download_output_stream)
        m_file_download_output_stream->close();
    if (m_inflated_file_download_output_stream)
        m_inflated_file_download_output_stream->close();
    m_file_download_output_stream = nullptr;
    m_inflated_file_download_output_stream = nullptr;
}

} // namespace http
