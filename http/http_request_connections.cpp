// Persistent connections: the pool requests share and how a request chooses its connection.
#include "http/http_request_internal.h"

namespace http {

namespace {

// Ids start at 1, so a request id of 0 means none has been assigned yet. chooseConnectionLocked
// increments both counters without taking a lock of its own.
uint64_t g_connection_id_counter = 0;
uint64_t g_request_id_counter = 0;

} // namespace

std::recursive_mutex& connectionPoolLock()
{
    // Allocated once and never destroyed, so the lock and the pool below stay usable even during
    // static destruction.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::vector<std::shared_ptr<ConnectionRecord>>& connectionPool()
{
    static auto* pool = new std::vector<std::shared_ptr<ConnectionRecord>>;
    return *pool;
}

std::optional<uint64_t> HttpRequest::connectionID() const
{
    std::lock_guard lock(connectionPoolLock());
    if (!m_connection_info)
        return std::nullopt;
    return m_connection_info->id;
}

// Copies the records by value under the lock, so the caller can read them afterwards without
// holding it.
std::vector<ConnectionRecord> HttpRequest::connectionPoolSnapshot()
{
    std::lock_guard lock(connectionPoolLock());
    std::vector<ConnectionRecord> records;
    for (const auto& record : connectionPool())
        records.push_back(*record);
    return records;
}

void HttpRequest::expirePersistentConnections()
{
    std::lock_guard lock(connectionPoolLock());
    auto& pool = connectionPool();
    double time = monotonicNow();
    for (auto it = pool.begin(); it != pool.end();) {
        auto& record = **it;
        // A record is closed only when it is idle and past its expiry. One in use, or one with no
        // expiry set, stays. failWithError sets the expiry for a connection that can be reused.
        if (!record.request && record.expires && *record.expires <= time) {
            if (record.stream)
                record.stream->close();
            net::HTTPReadStream::closeConnection(record.id);
            it = pool.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpRequest::dropConnection()
{
    std::lock_guard pool(connectionPoolLock());
    if (m_connection_info) {
        m_connection_info->request.reset();
        std::erase(connectionPool(), m_connection_info);
        net::HTTPReadStream::closeConnection(m_connection_info->id);
        m_connection_info = nullptr;
    }
}

// Picks this request's pool record: its current one if that still fits, otherwise an idle one for
// the same host, scheme and port, otherwise a new one.
void HttpRequest::chooseConnectionLocked()
{
    // Without a host or scheme, persistence is switched off for this request and stays off on
    // later calls.
    if (!m_url->host() || !m_url->scheme()) {
        m_connection_info = nullptr;
        shouldAttemptPersistentConnection = false;
    }
    if (!shouldAttemptPersistentConnection) {
        m_connection_info = nullptr;
        return;
    }
    std::string host = *m_url->host();
    std::string scheme = *m_url->scheme();
    // A missing port is keyed as 0, so an address that names its scheme's default port gets a
    // record apart from one that names no port.
    int port = m_url->port().value_or(0);
    auto& pool = connectionPool();
    if (m_connection_info) {
        if (m_connection_info->host != host || m_connection_info->scheme != scheme || m_connection_info->port != port) {
            m_connection_info = nullptr;
        } else if (m_connection_info->expires && *m_connection_info->expires < monotonicNow()) {
            std::erase(pool, m_connection_info);
            net::HTTPReadStream::closeConnection(m_connection_info->id);
            m_connection_info = nullptr;
        } else if (m_connection_info->request && m_connection_info->request != m_request_id) {
            m_connection_info = nullptr;
        }
    }
    if (!m_connection_info) {
        // There is no break, so when several idle records match, the last one in the pool is
        // taken.
        for (const auto& record : pool) {
            if (!record->request && record->host == host && record->scheme == scheme && record->port == port)
                m_connection_info = record;
        }
    }
    if (!m_connection_info) {
        auto record = std::make_shared<ConnectionRecord>();
        record->id = ++g_connection_id_counter;
        record->host = host;
        record->port = port;
        record->scheme = scheme;
        pool.push_back(record);
        m_connection_info = record;
    }
    if (!m_request_id)
        m_request_id = ++g_request_id_counter;
    // Claiming the record and clearing its expiry keeps expirePersistentConnections and other
    // requests off it until it is released.
    m_connection_info->request = m_request_id;
    m_connection_info->expires.reset();
}

} // namespace http
