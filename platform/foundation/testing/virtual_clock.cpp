/*
 * Ties a virtual process clock to this object's life: the constructor installs it at a start time
 * in nanoseconds, the destructor uninstalls it. advance turns the span into a target on the
 * monotonic clock and hands it to the main run loop on the main thread, or moves the clock
 * directly elsewhere.
 */
#include "platform/foundation/testing/virtual_clock.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"

#include <chrono>
#include <cmath>

namespace ns::testing {

namespace {

detail::Nanos wallNanos(double secondsSinceReferenceDate)
{
    if (!std::isfinite(secondsSinceReferenceDate))
        Exception::raise(NSInvalidArgumentException, "VirtualClock: the start time is not finite");
    // Rounded to whole nanoseconds, so 1.5 seconds becomes 1,500,000,000.
    return static_cast<detail::Nanos>(std::llround(secondsSinceReferenceDate * 1e9));
}

} // namespace

// currentTime() is evaluated before the delegated constructor installs the clock, so it is still
// the real time.
VirtualClock::VirtualClock()
    : VirtualClock(currentTime())
{
}

VirtualClock::VirtualClock(double secondsSinceReferenceDate)
{
    detail::installVirtualClock(wallNanos(secondsSinceReferenceDate));
}

VirtualClock::~VirtualClock()
{
    detail::uninstallVirtualClock();
}

double VirtualClock::now() const
{
    return currentTime();
}

void VirtualClock::advance(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        Exception::raise(NSInvalidArgumentException, "VirtualClock::advance: time only moves forward");
    detail::Nanos target = detail::addNanos(detail::monotonicNanos(), detail::toNanos(seconds, "VirtualClock::advance"));
    if (isMainThread())
        RunLoop::main()->advanceVirtualClockTo(target);
    else
        detail::moveVirtualClockTo(target);
}

} // namespace ns::testing
