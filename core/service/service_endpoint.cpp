/*
 * Picks the endpoint the client uses. A test override, kept in a file-level optional behind a
 * mutex, wins; otherwise the URL comes from the environment, with the default time-out.
 */
#include "core/service/service_endpoint.h"

#include <cstdlib>
#include <mutex>

namespace core {

namespace {

std::mutex s_endpoint_lock;
std::optional<ServiceEndpoint> s_testing;

} // namespace

ServiceEndpoint ServiceEndpoint::current()
{
    {
        std::lock_guard lock(s_endpoint_lock);
        if (s_testing)
            return *s_testing;
    }
    // The environment is read on every call, so a change applies at the next current(). An unset
    // or empty value falls back to DefaultURL.
    const char* url = std::getenv(std::string(URLEnvironmentVariable).c_str());
    return { url && *url ? std::string(url) : std::string(DefaultURL), DefaultTimeoutInterval };
}

void ServiceEndpoint::setCurrentForTesting(std::optional<ServiceEndpoint> endpoint)
{
    std::lock_guard lock(s_endpoint_lock);
    s_testing = std::move(endpoint);
}

} // namespace core
