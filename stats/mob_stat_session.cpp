/*
 * Keeps one usage session: start stamps the current time in milliseconds and uses that number as
 * the session id, end adds an end time only after a start, and page views are kept without their
 * "s" key. Every accessor and mutator holds the one mutex, so one thread can read a session while
 * another records into it. dictionaryRepresentation packs the fields under the short keys s, e, i,
 * p and c, and pageViews returns a copy() of the page-view list, not the live array.
 */
#include "stats/mob_stat_session.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <cmath>
#include <cstdio>

namespace stats {


double nowMilliseconds()
{
    // ns::currentTime() is offset by TimeIntervalSince1970AtReferenceDate to count from 1970, then
    // scaled and rounded to whole milliseconds; for example, 12.3456 s becomes 12345.6 and then
    // 12346.
    return std::round((ns::currentTime() + ns::TimeIntervalSince1970AtReferenceDate) * 1000);
}

VavarMobStatSession::VavarMobStatSession()
    : m_page_views(ns::MutableArray::create())
{
}

void VavarMobStatSession::start()
{
    std::lock_guard lock(m_lock);
    m_start = nowMilliseconds();
    char text[64];
    // %.0f prints the whole milliseconds with no decimals, so a start of 12346 gives the id
    // "12346", and two sessions started in the same millisecond share an id.
    std::snprintf(text, sizeof text, "%.0f", m_start);
    m_id = text;
}

void VavarMobStatSession::end()
{
    std::lock_guard lock(m_lock);
    // m_start stays -1 until start() runs, so ending an unstarted session leaves m_end at -1.
    if (m_start != -1)
        m_end = nowMilliseconds();
}

void VavarMobStatSession::addPageView(const ns::Dictionary& pageView)
{
    // The change is made on a mutable copy, so the caller's page view keeps its own "s".
    auto copy = ns::as<ns::MutableDictionary>(pageView.mutableCopy());
    copy->removeObjectForKey("s");
    std::lock_guard lock(m_lock);
    m_page_views->addObject(copy->copy());
}

std::shared_ptr<ns::Dictionary> VavarMobStatSession::dictionaryRepresentation() const
{
    std::lock_guard lock(m_lock);
    return ns::Dictionary::create({
        { "s", ns::Number::numberWithDouble(m_start) },
        { "e", ns::Number::numberWithDouble(m_end) },
        { "i", ns::str(m_id) },
        { "p", m_page_views->copy() },
        { "c", ns::Number::numberWithInt(m_log_sent_count) },
    });
}

double VavarMobStatSession::sStart() const { std::lock_guard lock(m_lock); return m_start; }
double VavarMobStatSession::sEnd() const { std::lock_guard lock(m_lock); return m_end; }
std::string VavarMobStatSession::Id() const { std::lock_guard lock(m_lock); return m_id; }
int VavarMobStatSession::logSentCount() const { std::lock_guard lock(m_lock); return m_log_sent_count; }
void VavarMobStatSession::setLogSentCount(int count) { std::lock_guard lock(m_lock); m_log_sent_count = count; }
std::shared_ptr<ns::Array> VavarMobStatSession::pageViews() const
{
    std::lock_guard lock(m_lock);
    return ns::as<ns::Array>(m_page_views->copy());
}

} // namespace stats
