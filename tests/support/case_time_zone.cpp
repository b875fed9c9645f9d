// Linked into every test executable: a case that sets its own time zone (the application's
// journeys run in the service's zone) keeps it to itself, so the cases after it in the same
// process see the zone the process started with, as they do when each runs alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

class TimeZoneRestorer : public ::testing::EmptyTestEventListener {
public:
    TimeZoneRestorer()
    {
        if (const char* zone = std::getenv("TZ"))
            m_zone = zone;
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        const char* now = std::getenv("TZ");
        if (now ? m_zone && *m_zone == now : !m_zone)
            return;
        if (m_zone)
            ::setenv("TZ", m_zone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_zone;
};

const bool timeZoneRestorerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TimeZoneRestorer);
    return true;
}();

} // namespace
