/*
 * Runs two independent mechanisms that share one mutex and one condition variable. Per-command
 * holds (hold, release, wait) keep a Held record whose generation counter tells waiters a release
 * happened. The one-by-one mode (holdEach, end, waitBeforeRunning) parks a Waiting record on the
 * waiting thread's stack and lists it by pointer until a verdict arrives. Every change is made
 * under the lock and followed by notify_all after unlocking, and stop() sets a flag that satisfies
 * every wait predicate.
 */
#include "tools/tracking-service/reply_hold.h"

#include <algorithm>

namespace tracking {

void ReplyHold::hold(std::string cmd, size_t count)
{
    std::lock_guard lock(m_lock);
    // operator[] creates the record on the first hold. Holding again resets remaining but not
    // generation, so replies already waiting stay held.
    Held& held = m_held[std::move(cmd)];
    held.holding = true;
    held.remaining = count;
}

void ReplyHold::release(std::string_view cmd)
{
    {
        std::lock_guard lock(m_lock);
        auto found = m_held.find(cmd);
        // Releasing a command that was never held does nothing.
        if (found == m_held.end())
            return;
        found->second.holding = false;
        // Bumping the generation wakes every current waiter, even if hold() is called again before
        // they run.
        ++found->second.generation;
    }
    m_changed.notify_all();
}

size_t ReplyHold::waiting(std::string_view cmd) const
{
    std::lock_guard lock(m_lock);
    auto found = m_held.find(cmd);
    return found == m_held.end() ? 0 : found->second.waiting;
}

void ReplyHold::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_lock);
    m_delay = delay;
}

void ReplyHold::wait(const std::string& cmd)
{
    std::unique_lock lock(m_lock);
    auto found = m_held.find(cmd);
    if (found != m_held.end() && found->second.holding && !m_stopped) {
        Held& held = found->second;
        // The last of a counted hold: the replies after it go at once.
        if (held.remaining > 0 && --held.remaining == 0)
            held.holding = false;
        unsigned long generation = held.generation;
        ++held.waiting;
        // The predicate compares a generation snapshot, so spurious wakeups and notifications
        // meant for other commands keep this reply waiting.
        m_changed.wait(lock, [&] { return m_stopped || held.generation != generation; });
        --held.waiting;
    }
    // The delay applies to every reply, held or not, after any hold ends; wait_for returns early
    // once stopped.
    if (m_delay.count() > 0 && !m_stopped)
        m_changed.wait_for(lock, m_delay, [this] { return m_stopped; });
}

void ReplyHold::holdEach(std::string cmd)
{
    std::lock_guard lock(m_lock);
    m_held_each.insert(std::move(cmd));
}

void ReplyHold::answerEach(std::string_view cmd)
{
    {
        std::lock_guard lock(m_lock);
        if (auto found = m_held_each.find(cmd); found != m_held_each.end())
            m_held_each.erase(found);
        // Only waiters without a verdict are marked, so requests already ended keep their own
        // verdict. A default Verdict means Answer.
        for (Waiting* waiting : m_waiting_each)
            if (waiting->ticket.cmd == cmd && !waiting->verdict)
                waiting->verdict = Verdict {};
    }
    m_changed.notify_all();
}

bool ReplyHold::holdsEach() const
{
    std::lock_guard lock(m_lock);
    return !m_held_each.empty();
}

std::vector<ReplyHold::Ticket> ReplyHold::waitingEach() const
{
    std::lock_guard lock(m_lock);
    std::vector<Ticket> tickets;
    // The list keeps push order, which is the order of arrival, so the tickets come out oldest
    // first.
    for (const Waiting* waiting : m_waiting_each)
        if (!waiting->verdict)
            tickets.push_back(waiting->ticket);
    return tickets;
}

bool ReplyHold::end(unsigned long index, Verdict verdict)
{
    {
        std::lock_guard lock(m_lock);
        // Matches only a ticket that has not been ended yet, so an unknown index or a second end
        // for the same one returns false.
        auto found = std::find_if(m_waiting_each.begin(), m_waiting_each.end(), [&](const Waiting* w) { return w->ticket.index == index && !w->verdict; });
        if (found == m_waiting_each.end())
            return false;
        (*found)->verdict = std::move(verdict);
    }
    m_changed.notify_all();
    return true;
}

ReplyHold::Verdict ReplyHold::waitBeforeRunning(const std::string& cmd, std::string about)
{
    std::unique_lock lock(m_lock);
    if (m_stopped)
        return Verdict { Ending::Drop, 0, {} };
    if (!m_held_each.contains(cmd))
        return Verdict {};
    // Ticket numbers start at 1 because of the pre-increment. The record lives on this stack
    // frame, and it is erased from the list under the lock before return, so the list never holds
    // a pointer to a dead frame.
    Waiting waiting { Ticket { ++m_tickets, cmd, std::move(about) }, std::nullopt };
    m_waiting_each.push_back(&waiting);
    m_changed.wait(lock, [&] { return m_stopped || waiting.verdict.has_value(); });
    std::erase(m_waiting_each, &waiting);
    // Being woken by stop() without a verdict ends the request as Drop.
    if (!waiting.verdict)
        return Verdict { Ending::Drop, 0, {} };
    return *waiting.verdict;
}

void ReplyHold::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_changed.notify_all();
}

} // namespace tracking
