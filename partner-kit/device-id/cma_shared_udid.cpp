/*
 * Forwards each static call of CMASharedUDID to one process-wide SharedUDIDFront, built on first
 * use with this front's own rules: opted-out answers cached, the slot deciding opt-out, and no uid
 * from the local record.
 */
#include "partner-kit/device-id/cma_shared_udid.h"

#include "base/device-identity/shared_udid.h"

namespace corvo {

namespace {

base::SharedUDIDFront& front()
{
    static base::SharedUDIDFront instance(base::SharedUDIDRules {
        .cacheOptedOut = true,
        .slotDecidesOptOut = true,
        .uidFromLocalRecord = false,
    });
    return instance;
}

} // namespace

std::shared_ptr<ns::String> CMASharedUDID::value()
{
    return valueWithError(nullptr);
}

std::shared_ptr<ns::String> CMASharedUDID::valueWithError(std::shared_ptr<ns::Error>* error)
{
    return front().valueWithError(error);
}

void CMASharedUDID::setOptOut(bool optOut)
{
    front().setOptOut(optOut);
}

} // namespace corvo
