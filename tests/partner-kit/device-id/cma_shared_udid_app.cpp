// cma_shared_udid_app COMMAND...: one launch of an application on the device. Commands, run in
// order: `value` asks the reporter's front and `basevalue` the foundation's, each printing
// "value=V code=C description=D"; `optout` and `optin` change the reporter front's opt-out;
// `uid=U` stores U under the top-level user-defaults key "SharedUDID_appUID". Last it prints
// "slot=S", the slot its record names. $DIRU_HOME is its sandbox, $DIRU_DEVICE_DIR the device
// folder it shares with the others.
#include "base/device-identity/shared_udid.h"
#include "partner-kit/device-id/cma_shared_udid.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/user_defaults.h"
#include "tests/base/device-identity/slot_line.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print(const std::shared_ptr<ns::String>& value, const std::shared_ptr<ns::Error>& error)
{
    auto description = error ? error->userInfo()->objectForKeyAs<ns::String>("description") : nullptr;
    std::printf("value=%s code=%ld description=%s\n", value ? value->UTF8String() : "(nil)", error ? error->code() : -1L,
        description ? description->UTF8String() : "(nil)");
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::shared_ptr<ns::Error> error;
        if (std::strcmp(argv[i], "value") == 0) {
            auto value = corvo::CMASharedUDID::valueWithError(&error);
            print(value, error);
        } else if (std::strcmp(argv[i], "basevalue") == 0) {
            auto value = base::SharedUDID::valueWithError(&error);
            print(value, error);
        } else if (std::strcmp(argv[i], "optout") == 0 || std::strcmp(argv[i], "optin") == 0) {
            corvo::CMASharedUDID::setOptOut(std::strcmp(argv[i], "optout") == 0);
        } else if (std::strncmp(argv[i], "uid=", 4) == 0) {
            auto defaults = ns::UserDefaults::standardUserDefaults();
            defaults->setObject(ns::str(argv[i] + 4), "SharedUDID_appUID");
            defaults->synchronize();
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[i]);
            return 2;
        }
    }
    diru::testing::printSlotLine();
    return 0;
}
