// shared_udid_app COMMAND...: one launch of an application on the device. Commands, run in
// order: `value` prints "value=V code=C domain=O description=D", `optout` and `optin` change the
// opt-out. Last it prints "slot=S", the slot its record names. $DIRU_HOME is its sandbox,
// $DIRU_DEVICE_DIR the device folder it shares with the others.
#include "base/device-identity/shared_udid.h"

#include "platform/foundation/user_defaults.h"
#include "tests/base/device-identity/slot_line.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "value") == 0) {
            std::shared_ptr<ns::Error> error;
            auto value = base::SharedUDID::valueWithError(&error);
            auto description = error ? error->userInfo()->objectForKeyAs<ns::String>("description") : nullptr;
            std::printf("value=%s code=%ld domain=%s description=%s\n", value ? value->UTF8String() : "(nil)",
                error ? error->code() : -1L, error ? error->domain().c_str() : "(nil)",
                description ? description->UTF8String() : "(nil)");
        } else if (std::strcmp(argv[i], "optout") == 0 || std::strcmp(argv[i], "optin") == 0) {
            base::SharedUDID::setOptOut(std::strcmp(argv[i], "optout") == 0);
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[i]);
            return 2;
        }
    }
    diru::testing::printSlotLine();
    return 0;
}
