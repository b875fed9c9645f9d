/*
 * Holds the installed ServiceRequests under one mutex; installed hands out a shared reference that
 * stays usable if another thread replaces it meanwhile.
 */
#include "core/service_requests.h"

#include <mutex>

namespace core {

namespace {

std::mutex s_requests_lock;
std::shared_ptr<ServiceRequests> s_requests;

} // namespace

void ServiceRequests::install(std::shared_ptr<ServiceRequests> requests)
{
    std::lock_guard lock(s_requests_lock);
    s_requests = std::move(requests);
}

std::shared_ptr<ServiceRequests> ServiceRequests::installed()
{
    std::lock_guard lock(s_requests_lock);
    return s_requests;
}

} // namespace core
