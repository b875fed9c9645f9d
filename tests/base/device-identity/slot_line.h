// The last line the shared-identifier test applications print: "slot=S", the slot their record
// names ("(nil)" when none), which the suites read back with readLaunchLines.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"

#include <cstdio>

namespace diru::testing {

inline void printSlotLine()
{
    auto record = ns::UserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
    auto slot = record ? record->objectForKeyAs<ns::String>("SharedUDID_slot") : nullptr;
    std::printf("slot=%s\n", slot ? slot->UTF8String() : "(nil)");
}

} // namespace diru::testing
