// One usage session: when it started and ended, the page views seen in it and how many uploads
// succeeded while it lasted. Times are milliseconds since 1970 held as doubles.
#pragma once

#include "platform/foundation/collections.h"

#include <memory>
#include <mutex>
#include <string>

namespace stats {

// Now, as round(seconds since 1970 x 1000), from the process clock.
double nowMilliseconds();

class VavarMobStatSession {
public:
    VavarMobStatSession();

    void start();
    // Only a started session ends.
    void end();
    // Keeps a copy without the start key "s".
    void addPageView(const ns::Dictionary& pageView);

    // {s, e, i, p, c}.
    std::shared_ptr<ns::Dictionary> dictionaryRepresentation() const;

    double sStart() const;
    double sEnd() const;
    std::string Id() const;
    int logSentCount() const;
    void setLogSentCount(int count);
    std::shared_ptr<ns::Array> pageViews() const;

private:
    mutable std::mutex m_lock;
    double m_start = -1;
    double m_end = -1;
    std::string m_id;
    int m_log_sent_count = 0;
    std::shared_ptr<ns::MutableArray> m_page_views;
};

} // namespace stats
