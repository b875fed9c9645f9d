/*
 * Holds one moment as a double of seconds since the reference date. The factories convert from the
 * 1970 epoch or read the process clock through currentTime, which timeIntervalSinceNow also uses.
 * Equality, hashing and ordering all work on that one double. The description is formatted in UTC
 * by gmtime_r and strftime.
 */
#include "platform/foundation/date.h"

#include "platform/foundation/clock.h"

#include <cmath>
#include <ctime>

namespace ns {

std::shared_ptr<Date> Date::now()
{
    return withTimeIntervalSinceReferenceDate(currentTime());
}

std::shared_ptr<Date> Date::withTimeIntervalSinceReferenceDate(double seconds)
{
    return std::make_shared<Date>(Token {}, seconds);
}

std::shared_ptr<Date> Date::withTimeIntervalSince1970(double seconds)
{
    // Subtracts the 1970-to-2001 offset: 978307200 seconds since 1970 gives 0, the reference date
    // itself.
    return withTimeIntervalSinceReferenceDate(seconds - TimeIntervalSince1970AtReferenceDate);
}

std::shared_ptr<Date> Date::distantFuture()
{
    return withTimeIntervalSinceReferenceDate(63113904000.0);
}

std::shared_ptr<Date> Date::distantPast()
{
    return withTimeIntervalSinceReferenceDate(-63114076800.0);
}

bool Date::isEqual(const Object& other) const
{
    auto* date = dynamic_cast<const Date*>(&other);
    // Seconds are compared exactly, so dates even a fraction of a second apart are unequal.
    return date && date->m_seconds == m_seconds;
}

size_t Date::hash() const
{
    return std::hash<double> {}(m_seconds);
}

std::string Date::description() const
{
    // A date read from a peer's file may lie far beyond what time_t holds (or be no number):
    // it is shown as the nearest second that does.
    double whole = std::floor(timeIntervalSince1970());
    constexpr double limit = 9.0e18;
    // Clamps to ±9e18, inside the range of a 64-bit time_t. A NaN fails both tests and becomes
    // -limit.
    time_t seconds = static_cast<time_t>(whole > -limit ? (whole < limit ? whole : limit) : -limit);
    struct tm parts {};
    // Broken down as UTC, which matches the fixed "+0000" suffix in the format.
    gmtime_r(&seconds, &parts);
    char buffer[64];
    strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

double Date::timeIntervalSinceNow() const
{
    // Positive for a date in the future, negative for one in the past.
    return m_seconds - currentTime();
}

ComparisonResult Date::compare(const Date& other) const
{
    // A NaN fails both tests and so compares as Same to every date.
    if (m_seconds < other.m_seconds)
        return ComparisonResult::Ascending;
    if (m_seconds > other.m_seconds)
        return ComparisonResult::Descending;
    return ComparisonResult::Same;
}

} // namespace ns
