// The kit's timer: readings of the process clock (virtual in tests) and the seconds between two.
#pragma once

#include "platform/foundation/clock.h"

#include <cstdint>

namespace reader {

// Ticks of the host clock; one tick is a nanosecond here (timebase 1/1).
inline uint64_t clockTicks() { return static_cast<uint64_t>(ns::detail::monotonicNanos()); }

inline double elapsedSeconds(uint64_t start, uint64_t end)
{
    constexpr double numer = 1, denom = 1;
    return double(int64_t(end - start)) * numer / (denom * 1e9);
}

} // namespace reader
