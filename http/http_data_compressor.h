// HttpDataCompressor and HttpDataDecompressor: zlib with the gzip wrapper for request bodies,
// and inflation of gzip or zlib data for responses — whole, chunk by chunk, or file to file.
//
// Rules: failures are errors of HttpRequestErrorDomain with code 11 (HttpErrorCompression)
// and the zlib status in their text. Empty input gives nil without an error; input that stops
// before the end of its compressed stream is an error, never a shorter body. A gzip body of
// several members inflates whole (zero bytes may pad between and after them); anything else
// after the end of the data is an error, never dropped. A stream object serves one body; files
// are read in chunks of 262144 bytes so memory stays bounded, and what a body inflates to is
// bounded too: a small body that inflates without end is an error, not a full memory or disk.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace http {

// The most a response body may take: kept in memory (as received, or inflated) as much as URL
// loading takes of a whole body, 64 MiB; inflated into a file, 1 GiB.
uint64_t bodyLimitInMemory();
uint64_t inflatedFileLimit();
// The error of a body past `limit`: code 11 when it is what the body inflated to, else code 1
// (the exchange is ended); the platform's "exceeds maximum size" error underneath.
std::shared_ptr<ns::Error> bodyTooLargeError(uint64_t limit, bool inflated, const std::string& url = {});

namespace testing {
// Lower bounds for a test; nullopt brings back the usual one.
void setBodyLimits(std::optional<uint64_t> inMemory, std::optional<uint64_t> inflatedFile);
} // namespace testing

class HttpDataCompressor {
public:
    static std::shared_ptr<HttpDataCompressor> compressor();
    ~HttpDataCompressor();
    std::shared_ptr<ns::Error> setupStream();
    std::shared_ptr<ns::Error> closeStream();
    bool streamReady() const { return m_ready; }
    // One chunk; with `shouldFinish` the result ends the gzip stream.
    std::shared_ptr<ns::Data> compressBytes(const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* error, bool shouldFinish);
    static std::shared_ptr<ns::Data> compressData(const ns::Data& data, std::shared_ptr<ns::Error>* error);
    static bool compressDataFromFile(const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error);
    static std::shared_ptr<ns::Error> deflateErrorWithCode(int code);

private:
    HttpDataCompressor();
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_ready = false;
};

class HttpDataDecompressor {
public:
    static std::shared_ptr<HttpDataDecompressor> decompressor();
    ~HttpDataDecompressor();
    std::shared_ptr<ns::Error> setupStream();
    std::shared_ptr<ns::Error> closeStream();
    bool streamReady() const { return m_ready; }
    // One chunk of a body fed in order: further gzip members go on inflating, other bytes after
    // the end are an error.
    std::shared_ptr<ns::Data> uncompressBytes(const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* error);
    // Whether the data reached the end of its last member: a body cut short never does.
    bool streamEnded() const { return m_ended; }
    // The most the whole body may inflate to; past it uncompressBytes fails (bodyTooLargeError).
    void setOutputLimit(uint64_t limit) { m_limit = limit; }
    // The error for a stream that stopped before its end.
    static std::shared_ptr<ns::Error> truncatedStreamError();
    static std::shared_ptr<ns::Data> uncompressData(const ns::Data& data, std::shared_ptr<ns::Error>* error, uint64_t limit = bodyLimitInMemory());
    // On a failure the destination stays as far as it was written.
    static bool uncompressDataFromFile(const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error,
        uint64_t limit = inflatedFileLimit());
    static std::shared_ptr<ns::Error> inflateErrorWithCode(int code);

private:
    HttpDataDecompressor();
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_ready = false;
    bool m_ended = false;
    // Set by the first byte: only gzip data may hold further members.
    std::optional<bool> m_gzip;
    uint64_t m_limit = std::numeric_limits<uint64_t>::max();
    uint64_t m_produced = 0;
};

} // namespace http
