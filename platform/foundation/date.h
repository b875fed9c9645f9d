// A point in time as seconds since the platform's reference date, 2001-01-01 00:00:00 UTC.
// `Date::now()` reads the process clock, so a test's virtual clock moves it too.
#pragma once

#include "platform/foundation/object.h"

namespace ns {

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr double TimeIntervalSince1970AtReferenceDate = 978307200.0;

class Date final : public Object {
public:
    static std::shared_ptr<Date> now();
    static std::shared_ptr<Date> withTimeIntervalSinceReferenceDate(double seconds);
    static std::shared_ptr<Date> withTimeIntervalSince1970(double seconds);
    static std::shared_ptr<Date> distantFuture();
    static std::shared_ptr<Date> distantPast();

    std::string_view className() const override { return "NSDate"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    // "2001-01-01 00:00:00 +0000"
    std::string description() const override;
    Id copy() const override { return self(); }

    double timeIntervalSinceReferenceDate() const { return m_seconds; }
    double timeIntervalSince1970() const { return m_seconds + TimeIntervalSince1970AtReferenceDate; }
    double timeIntervalSinceNow() const;
    double timeIntervalSinceDate(const Date& other) const { return m_seconds - other.m_seconds; }
    std::shared_ptr<Date> dateByAddingTimeInterval(double seconds) const { return withTimeIntervalSinceReferenceDate(m_seconds + seconds); }
    ComparisonResult compare(const Date& other) const;

    struct Token {};
    Date(Token, double seconds) : m_seconds(seconds) { }

private:
    double m_seconds;
};

} // namespace ns
