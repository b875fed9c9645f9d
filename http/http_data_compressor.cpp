/*
 * Wraps zlib's deflate and inflate in HttpDataCompressor and HttpDataDecompressor, each owning one
 * z_stream through its private Stream. An object is made by its factory, which sets the stream up;
 * chunks of one body then go through compressBytes or uncompressBytes in order, and closeStream,
 * which the destructor also runs, ends it. The static whole-data and file helpers build a fresh
 * object per body, and both file helpers share transformFile, which reads the source in fixed
 * chunks and writes each chunk's output to the destination. The decompressor counts its output
 * against a limit and records whether its last member ended, so a cut-short body is told from a
 * whole one. The process-wide size bounds live in two atomics that only the testing setter
 * changes.
 */
#include "http/http_data_compressor.h"

#include "http/http_request.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/net/byte_streams.h"
#include "platform/net/url_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace http {

namespace {

// Read size for files; a read shorter than this is taken as the last chunk of the source.
constexpr size_t FileChunk = 262144;
constexpr uint64_t UsualBodyLimitInMemory = uint64_t(64) << 20;
constexpr uint64_t UsualInflatedFileLimit = uint64_t(1) << 30;
// Atomic so that a test lowering a bound on one thread does not race with requests reading it on
// others.
std::atomic<uint64_t> s_body_limit_in_memory { UsualBodyLimitInMemory };
std::atomic<uint64_t> s_inflated_file_limit { UsualInflatedFileLimit };

std::shared_ptr<ns::Error> compressionError(std::string text, std::shared_ptr<ns::Error> underlying = nullptr)
{
    return httpError(HttpErrorCompression, std::move(text), std::move(underlying));
}

// Both directions share the file loop; `step` compresses or inflates one chunk.
template<typename Step, typename Finish>
bool transformFile(const char* verb, const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error, Step step, Finish finish)
{
    auto fail = [&](std::shared_ptr<ns::Error> failure) {
        if (error)
            *error = std::move(failure);
        return false;
    };
    // The destination is created or emptied first, with the private file mode, before the source
    // is even checked; the output stream later opens the file that already exists.
    int created = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ns::PrivateFileMode);
    if (created < 0)
        return fail(compressionError(std::string(verb) + " of " + source + " failed because we were to create a file at " + destination));
    ::close(created);
    if (!ns::FileManager::defaultManager()->fileExistsAtPath(source))
        return fail(compressionError(std::string(verb) + " of " + source + " failed the file does not exist"));
    auto input = net::InputStream::inputStreamWithFileAtPath(source);
    auto output = net::OutputStream::outputStreamToFileAtPath(destination, false);
    input->open();
    output->open();
    std::vector<uint8_t> buffer(FileChunk);
    bool finished = false;
    for (;;) {
        long got = input->read(buffer.data(), buffer.size());
        if (got < 0)
            return fail(compressionError(std::string(verb) + " of " + source + " failed because we were unable to read from the source data file", input->streamError()));
        if (got == 0)
            break;
        // A short read is treated as the end of the source, so the step is told it is the last and
        // finish is skipped. Example: a 300000-byte file reads 262144 bytes, then 37856, and the
        // second read is the last.
        bool last = static_cast<size_t>(got) < FileChunk;
        std::shared_ptr<ns::Error> stepError;
        auto chunk = step(buffer.data(), static_cast<size_t>(got), &stepError, last);
        if (stepError)
            return fail(stepError);
        finished = last;
        if (chunk && chunk->length() && output->write(chunk->bytes(), chunk->length()) < 0)
            return fail(compressionError(std::string(verb) + " of " + source + " failed because we were unable to write to the destination data file at &@", output->streamError()));
        if (last)
            break;
    }
    // Reached only when the source ended on a chunk boundary or was empty, so no short read marked
    // the end; for compression finish ends the gzip stream here, for decompression it adds
    // nothing.
    if (!finished) {
        std::shared_ptr<ns::Error> finishError;
        auto tail = finish(&finishError);
        if (finishError)
            return fail(finishError);
        if (tail && tail->length())
            output->write(tail->bytes(), tail->length());
    }
    input->close();
    output->close();
    // Checked after closing, so that a failure met while closing the output is reported as well.
    if (auto closing = output->streamError())
        return fail(compressionError(std::string(verb) + " of " + source + " failed because we were unable to write to the destination data file at &@", closing));
    return true;
}

} // namespace

uint64_t bodyLimitInMemory()
{
    return s_body_limit_in_memory.load();
}

uint64_t inflatedFileLimit()
{
    return s_inflated_file_limit.load();
}

std::shared_ptr<ns::Error> bodyTooLargeError(uint64_t limit, bool inflated, const std::string& url)
{
    auto bound = static_cast<unsigned long long>(limit);
    if (inflated)
        return httpError(HttpErrorCompression, ns::format("Decompression of data stopped: the data inflates past its bound of %llu bytes", bound),
            net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, url));
    return httpError(HttpErrorConnectionFailure, ns::format("The response body is past its bound of %llu bytes", bound),
        net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, url));
}

void testing::setBodyLimits(std::optional<uint64_t> inMemory, std::optional<uint64_t> inflatedFile)
{
    s_body_limit_in_memory = inMemory.value_or(UsualBodyLimitInMemory);
    s_inflated_file_limit = inflatedFile.value_or(UsualInflatedFileLimit);
}

// Zero-initialised: zlib uses its default allocators when zalloc, zfree and opaque are null.
struct HttpDataCompressor::Stream {
    z_stream z {};
};
struct HttpDataDecompressor::Stream {
    z_stream z {};
};

HttpDataCompressor::HttpDataCompressor()
    : m_stream(std::make_unique<Stream>())
{
}

HttpDataCompressor::~HttpDataCompressor()
{
    closeStream();
}

std::shared_ptr<HttpDataCompressor> HttpDataCompressor::compressor()
{
    // The error from setupStream is not passed on; a compressor whose setup failed stays not
    // ready, and compressBytes then fails with Z_STREAM_ERROR.
    std::shared_ptr<HttpDataCompressor> result(new HttpDataCompressor);
    result->setupStream();
    return result;
}

std::shared_ptr<ns::Error> HttpDataCompressor::setupStream()
{
    // Setting up a ready stream does nothing; the z_stream is zeroed first so a closed stream can
    // be set up again.
    if (m_ready)
        return nullptr;
    m_stream->z = z_stream {};
    // Window bits 31 is 15 plus 16, which makes zlib write a gzip header and trailer instead of a
    // zlib wrapper; memory level 8 is zlib's default.
    int status = deflateInit2(&m_stream->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    m_ready = true;
    return nullptr;
}

std::shared_ptr<ns::Error> HttpDataCompressor::closeStream()
{
    if (!m_ready)
        return nullptr;
    m_ready = false;
    int status = deflateEnd(&m_stream->z);
    // Ending a stream that still held input reports a data error: nothing is lost by it here.
    if (status != Z_OK && status != Z_DATA_ERROR)
        return deflateErrorWithCode(status);
    return nullptr;
}

std::shared_ptr<ns::Data> HttpDataCompressor::compressBytes(const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* error, bool shouldFinish)
{
    // Empty input that does not finish has nothing to compress; empty input with shouldFinish
    // still runs deflate so the stream's trailer comes out.
    if (length == 0 && !shouldFinish)
        return nullptr;
    if (!m_ready) {
        if (error)
            *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return nullptr;
    }
    // Output starts at half the input, at least 64 bytes, and grows by that step whenever deflate
    // fills it. Example: 1000 input bytes start with 500 bytes of room; if deflate fills them the
    // buffer grows to 1000 and deflate continues at byte 500.
    size_t half = std::max<size_t>(length / 2, 64);
    std::vector<uint8_t> output(half);
    auto& z = m_stream->z;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(length);
    // Zeroed so the loop runs at least once; it ends when deflate leaves room unused, meaning it
    // has taken all input and has nothing pending for this flush mode.
    z.avail_out = 0;
    // total_out counts across the whole stream, so this call's output is measured from its value
    // at the start.
    uLong start = z.total_out;
    int status = Z_OK;
    while (z.avail_out == 0) {
        size_t produced = z.total_out - start;
        if (produced >= output.size())
            output.resize(output.size() + half);
        z.next_out = output.data() + produced;
        z.avail_out = static_cast<uInt>(output.size() - produced);
        status = deflate(&z, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means no progress was possible this round and is not a failure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (error)
                *error = deflateErrorWithCode(status);
            return nullptr;
        }
    }
    output.resize(z.total_out - start);
    return ns::Data::create(std::move(output));
}

std::shared_ptr<ns::Data> HttpDataCompressor::compressData(const ns::Data& data, std::shared_ptr<ns::Error>* error)
{
    if (data.length() == 0)
        return nullptr;
    auto compressor = HttpDataCompressor::compressor();
    std::shared_ptr<ns::Error> failure;
    auto result = compressor->compressBytes(data.bytes(), data.length(), &failure, true);
    // The stream is closed only after a successful compression; an error from closing makes the
    // whole call fail.
    if (!failure)
        failure = compressor->closeStream();
    if (failure) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return result;
}

bool HttpDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error)
{
    auto compressor = HttpDataCompressor::compressor();
    // Both lambdas capture the local compressor by reference, which outlives transformFile here.
    return transformFile("Compression", source, destination, error,
        [&](const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* failure, bool last) { return compressor->compressBytes(bytes, length, failure, last); },
        [&](std::shared_ptr<ns::Error>* failure) { return compressor->compressBytes(nullptr, 0, failure, true); });
}

std::shared_ptr<ns::Error> HttpDataCompressor::deflateErrorWithCode(int code)
{
    return compressionError(ns::format("Compression of data failed with code %d", code));
}

HttpDataDecompressor::HttpDataDecompressor()
    : m_stream(std::make_unique<Stream>())
{
}

HttpDataDecompressor::~HttpDataDecompressor()
{
    closeStream();
}

std::shared_ptr<HttpDataDecompressor> HttpDataDecompressor::decompressor()
{
    std::shared_ptr<HttpDataDecompressor> result(new HttpDataDecompressor);
    result->setupStream();
    return result;
}

std::shared_ptr<ns::Error> HttpDataDecompressor::setupStream()
{
    if (m_ready)
        return nullptr;
    m_stream->z = z_stream {};
    // Window bits 47 is 15 plus 32, which makes zlib detect a zlib or gzip header by itself.
    int status = inflateInit2(&m_stream->z, 47);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    m_ready = true;
    // Setup clears the per-body state; the limit set by setOutputLimit is kept.
    m_ended = false;
    m_gzip.reset();
    m_produced = 0;
    return nullptr;
}

std::shared_ptr<ns::Error> HttpDataDecompressor::closeStream()
{
    if (!m_ready)
        return nullptr;
    m_ready = false;
    int status = inflateEnd(&m_stream->z);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    return nullptr;
}

std::shared_ptr<ns::Data> HttpDataDecompressor::uncompressBytes(const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* error)
{
    if (length == 0)
        return nullptr;
    auto fail = [&](std::shared_ptr<ns::Error> failure) -> std::shared_ptr<ns::Data> {
        if (error)
            *error = std::move(failure);
        return nullptr;
    };
    if (!m_ready)
        return fail(inflateErrorWithCode(Z_STREAM_ERROR));
    if (!m_gzip)
        m_gzip = bytes[0] == 0x1F;
    // The buffer never grows past one byte beyond what the body may still inflate to.
    const uint64_t allowed = m_limit - std::min(m_produced, m_limit);
    // The extra byte lets an overflow show. Example: limit 100 with 90 bytes already produced
    // gives allowed 10 and cap 11; filling the eleventh byte fails the body. With the default
    // limit, the uint64 maximum, cap is the size_t maximum so the +1 cannot wrap.
    const size_t cap = allowed >= std::numeric_limits<size_t>::max() - 1 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(allowed) + 1;
    // Room starts at one and a half times the input, within cap, and grows by half the input.
    // Example: 40 input bytes start with 60 bytes of room and grow by 20.
    size_t half = std::max<size_t>(length / 2, 1);
    std::vector<uint8_t> output(std::min(length + half, cap));
    auto& z = m_stream->z;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(length);
    size_t produced = 0;
    // Until the input is used up and inflate has room to spare: a full buffer may hide output
    // inflate still holds, which a later call must not be left to find.
    for (;;) {
        if (m_ended) {
            // Past the end of a member: zeros pad a gzip file, another member goes on; any other
            // byte (and anything at all after zlib data) is not part of the body.
            if (*m_gzip) {
                while (z.avail_in > 0 && *z.next_in == 0) {
                    ++z.next_in;
                    --z.avail_in;
                }
            }
            if (z.avail_in == 0)
                break;
            // A further member is taken only for gzip data; resetting with window bits 31 expects
            // a gzip header for it.
            if (!*m_gzip || inflateReset2(&z, 31) != Z_OK)
                return fail(inflateErrorWithCode(Z_DATA_ERROR));
            m_ended = false;
        }
        if (produced >= output.size()) {
            // A full buffer already at cap means more output would pass the limit.
            if (output.size() >= cap)
                return fail(bodyTooLargeError(m_limit, true));
            output.resize(std::min(output.size() + half, cap));
        }
        z.next_out = output.data() + produced;
        z.avail_out = static_cast<uInt>(output.size() - produced);
        uLong before = z.total_out;
        int status = inflate(&z, Z_NO_FLUSH);
        produced += z.total_out - before;
        if (produced > allowed)
            return fail(bodyTooLargeError(m_limit, true));
        if (status == Z_STREAM_END) {
            m_ended = true;
            continue;
        }
        // No input left and no progress: inflate waits for bytes a later chunk brings, which is
        // not an error here.
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
        // Z_BUF_ERROR with a full buffer only asks for more room, which the next round gives; any
        // other status but Z_OK fails the chunk.
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0))
            return fail(inflateErrorWithCode(status));
        // Input used up with room to spare means inflate holds nothing more for now.
        if (z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    // Kept across chunks so each later chunk sees only what remains of the limit.
    m_produced += produced;
    output.resize(produced);
    return ns::Data::create(std::move(output));
}

std::shared_ptr<ns::Data> HttpDataDecompressor::uncompressData(const ns::Data& data, std::shared_ptr<ns::Error>* error, uint64_t limit)
{
    if (data.length() == 0)
        return nullptr;
    auto decompressor = HttpDataDecompressor::decompressor();
    decompressor->setOutputLimit(limit);
    std::shared_ptr<ns::Error> failure;
    auto result = decompressor->uncompressBytes(data.bytes(), data.length(), &failure);
    // The whole body is one call here, so a stream that has not ended was cut short.
    if (!failure && !decompressor->streamEnded())
        failure = truncatedStreamError();
    if (!failure)
        failure = decompressor->closeStream();
    if (failure) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return result;
}

bool HttpDataDecompressor::uncompressDataFromFile(const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error, uint64_t limit)
{
    auto decompressor = HttpDataDecompressor::decompressor();
    decompressor->setOutputLimit(limit);
    // Set by the step, which transformFile calls only for reads that returned bytes.
    bool fed = false;
    bool done = transformFile("Decompression", source, destination, error,
        [&](const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* failure, bool) {
            fed = true;
            return decompressor->uncompressBytes(bytes, length, failure);
        },
        [](std::shared_ptr<ns::Error>*) { return std::shared_ptr<ns::Data>(); });
    // An empty file holds no stream at all; a started one must reach its end.
    if (done && fed && !decompressor->streamEnded()) {
        if (error)
            *error = truncatedStreamError();
        return false;
    }
    return done;
}

std::shared_ptr<ns::Error> HttpDataDecompressor::truncatedStreamError()
{
    // What inflate reports when it needs input that never comes.
    return inflateErrorWithCode(Z_BUF_ERROR);
}

std::shared_ptr<ns::Error> HttpDataDecompressor::inflateErrorWithCode(int code)
{
    return compressionError(ns::format("Decompression of data failed with code %d", code));
}

} // namespace http
