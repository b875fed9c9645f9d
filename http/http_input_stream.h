// HttpInputStream: the body stream of an upload, standing in for the real stream over the body
// file or data, whose every read is held to the bandwidth allowance of the moment.
//
// Rules:
//  - Reads happen on the HTTP stream's transfer thread. The allowance decision of all upload
//    streams is serialised by one process-wide lock; the real read happens after it is released.
//  - Every read counts the length it asks the real stream for (before reading) as bandwidth used,
//    and gives back what the real stream did not return. The body's bytes are counted here only,
//    once each: the request's status check does not count them again.
//  - The request is not owned: a read after the request has gone still passes its bytes through.
//    Putting the request's stream to sleep or waking it is handed to the request's own loop, so
//    the transfer thread never holds (and never ends) the request.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/net/byte_streams.h"

#include <memory>
#include <string>

namespace http {

class HttpRequest;

class HttpInputStream final : public net::InputStream {
public:
    static std::shared_ptr<HttpInputStream> inputStreamWithFileAtPath(std::string path, const std::shared_ptr<HttpRequest>& request);
    static std::shared_ptr<HttpInputStream> inputStreamWithData(std::shared_ptr<const ns::Data> data, const std::shared_ptr<HttpRequest>& request);

    bool open() override { return m_stream->open(); }
    void close() override { m_stream->close(); }
    long read(uint8_t* buffer, size_t maxLength) override;
    bool hasBytesAvailable() override { return m_stream->hasBytesAvailable(); }
    std::shared_ptr<ns::Error> streamError() override { return m_stream->streamError(); }

    const std::shared_ptr<net::InputStream>& stream() const { return m_stream; }
    std::shared_ptr<HttpRequest> request() const { return m_request.lock(); }

    // The length one read may take now, of `maxLength` asked for; counts it as used. `throttled`
    // tells whether the allowance applied (and the request should throttle).
    static size_t allowedReadLength(size_t maxLength, bool* throttled = nullptr);

    struct Token { };
    HttpInputStream(Token, std::shared_ptr<net::InputStream> stream, const std::shared_ptr<HttpRequest>& request);

private:
    std::shared_ptr<net::InputStream> m_stream;
    std::weak_ptr<HttpRequest> m_request;
    std::shared_ptr<ns::RunLoop> m_request_loop;
    std::string m_request_mode;
};

} // namespace http
