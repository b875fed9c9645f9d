#include "tools/https-service/https_service.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tools {

HTTPSService::HTTPSService(const std::string& certificateFile, const std::string& keyFile)
    : m_server(certificateFile.c_str(), keyFile.c_str())
{
    // One request per connection: a connection kept alive holds its worker thread (and so stop())
    // for the whole keep-alive timeout. Local services gain nothing from reuse.
    m_server.set_keep_alive_max_count(1);
    m_server.set_payload_max_length(MaxRequestBodyBytes);
}

HTTPSService::~HTTPSService()
{
    stop();
}

int HTTPSService::start(int port)
{
    if (!isValid() || m_thread.joinable())
        return -1;
    // Binding also listens, so connections wait in the backlog until the thread serves them.
    bool bound = port == 0 ? (m_port = m_server.bind_to_any_port("127.0.0.1")) > 0 : m_server.bind_to_port("127.0.0.1", port);
    if (!bound)
        return m_port = -1;
    if (port != 0)
        m_port = port;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, ended] {
        m_server.listen_after_bind();
        *ended = true;
    });
    // stop() only reaches a server that runs: wait for the thread to take up the socket, so that
    // a stop right after start cannot be missed.
    while (!m_server.is_running() && !*ended)
        std::this_thread::yield();
    return m_port;
}

bool HTTPSService::listen(int port)
{
    if (!isValid())
        return false;
    m_port = port;
    return m_server.listen("127.0.0.1", port);
}

void HTTPSService::stop()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tools
