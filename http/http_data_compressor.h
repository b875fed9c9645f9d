// HttpDataCompressor and HttpDataDecompressor: zlib with the gzip wrapper for request bodies,
// and inflation of gzip or zlib data for responses — whole, chunk by chunk, or file to file.
//
// Rules: failures are errors of HttpRequestErrorDomain with code 11 (HttpErrorCompression)
// and the zlib status in their text. Empty input gives nil without an error; input that stops
// before the end of its compressed stream is an error, never a shorter body. A stream object
// serves one gzip stream; files are read in chunks of 262144 bytes so memory stays bounded.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace http {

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
    // One chunk of a stream fed in order; input after the stream's end is ignored.
    std::shared_ptr<ns::Data> uncompressBytes(const uint8_t* bytes, size_t length, std::shared_ptr<ns::Error>* error);
    // Whether the stream reached its end marker: a body cut short never does.
    bool streamEnded() const { return m_ended; }
    // The error for a stream that stopped before its end.
    static std::shared_ptr<ns::Error> truncatedStreamError();
    static std::shared_ptr<ns::Data> uncompressData(const ns::Data& data, std::shared_ptr<ns::Error>* error);
    static bool uncompressDataFromFile(const std::string& source, const std::string& destination, std::shared_ptr<ns::Error>* error);
    static std::shared_ptr<ns::Error> inflateErrorWithCode(int code);

private:
    HttpDataDecompressor();
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_ready = false;
    bool m_ended = false;
};

} // namespace http
