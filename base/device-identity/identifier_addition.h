// UIDevice(IdentifierAddition): identifiers of this device for the tracking service, from the
// hardware address of the interface that plays the phone's Wi-Fi ("en0"; the device record
// names it). Pure readings of the device state; any thread.
// Failures answer nil after printing one line on standard output, the texts the service
// client's logs have always shown.
#pragma once

#include "platform/foundation/string.h"

#include <memory>

namespace base {

class IdentifierAddition {
public:
    // "0A:1B:2C:3D:4E:5F"; nil when the interface or its address cannot be read.
    static std::shared_ptr<ns::String> macaddress();
    // The digest of the hardware address followed by the main bundle's identifier; nil
    // without a hardware address (every such device would otherwise share one identifier).
    static std::shared_ptr<ns::String> uniqueDeviceIdentifier();
    // The digest of the hardware address; nil without one.
    static std::shared_ptr<ns::String> uniqueGlobalDeviceIdentifier();

    IdentifierAddition() = delete;
};

} // namespace base
