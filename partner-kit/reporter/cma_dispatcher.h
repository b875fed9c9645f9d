// CMADispatcher: sends batches of statistics events to the collection server on its serial
// queue "HttpDispatcher", one exchange at a time, and hands a reply's configuration to the
// configuration holder. The wire: the JSON array of event texts; from 256 bytes on, its length
// as four big-endian bytes followed by its gzip form; all of it enciphered with RC4.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ns::dispatch {
class Queue;
}

namespace corvo {

class CMADispatcher {
public:
    static std::shared_ptr<CMADispatcher> getInstance();

    CMADispatcher();
    void close() { }
    const std::shared_ptr<ns::dispatch::Queue>& queue() const { return m_queue; }

    // The request body and its "Content-Encoding" for a batch; nullopt when compression failed.
    struct Body {
        std::vector<uint8_t> bytes;
        std::string contentEncoding;
    };
    static std::optional<Body> encodeBody(const std::string& jsonArrayText);

    // One synchronous exchange; the deciphered reply body (empty when none) in `reply`.
    bool nsRequest(const std::string& jsonArrayText, std::optional<std::vector<uint8_t>>* reply);
    // A batch of event texts; nothing (and no callback) for an empty one.
    void send(const std::vector<std::string>& texts, std::function<void(bool)> callback);
    void sendEvent(const std::string& eventText, std::function<void(bool)> callback) { send({ eventText }, std::move(callback)); }

private:
    std::shared_ptr<ns::dispatch::Queue> m_queue;
};

} // namespace corvo
