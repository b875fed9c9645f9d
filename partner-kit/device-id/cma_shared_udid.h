// CMASharedUDID: the statistics reporter's front of the device's shared identifier (the
// protocol of 100 "org.SharedUDID.slot.N" pasteboards, see base/device-identity). It walks the
// same slots under the same lock as the foundation's front and answers alike, except that:
//  - an opted-out answer (forty zeros, code 1) is kept for the process like any other;
//  - opted out locally, the slot carrying this application's uid decides: opted out only when
//    that slot is dated too;
//  - its uid comes only from the top-level user-defaults key "SharedUDID_appUID", else it is
//    fresh for each call.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <memory>

namespace corvo {

class CMASharedUDID {
public:
    static std::shared_ptr<ns::String> value();
    static std::shared_ptr<ns::String> valueWithError(std::shared_ptr<ns::Error>* error);
    static void setOptOut(bool optOut);

    CMASharedUDID() = delete;
};

} // namespace corvo
