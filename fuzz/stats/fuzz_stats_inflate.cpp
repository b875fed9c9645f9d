// Arbitrary bytes into the statistics inflater: it answers bytes within the cap or nil, and
// always ends.
#include "platform/foundation/data.h"
#include "stats/mob_stat_log_manager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    constexpr size_t Cap = 1 << 20;
    auto out = stats::VavarMobStatLogManager::gzipInflate(ns::Data::withBytes(bytes, size), Cap);
    if (out && out->length() > Cap && size > 0)
        std::abort();
    return 0;
}
