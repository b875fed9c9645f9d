#include "tools/tracking-service/reply_hold.h"

namespace tracking {

void ReplyHold::hold(std::string cmd, size_t count)
{
    std::lock_guard lock(m_lock);
    Held& held = m_held[std::move(cmd)];
    held.holding = true;
    held.remaining = count;
}

void ReplyHold::release(std::string_view cmd)
{
    {
        std::lock_guard lock(m_lock);
        auto found = m_held.find(cmd);
        if (found == m_held.end())
            return;
        found->second.holding = false;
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
        m_changed.wait(lock, [&] { return m_stopped || held.generation != generation; });
        --held.waiting;
    }
    if (m_delay.count() > 0 && !m_stopped)
        m_changed.wait_for(lock, m_delay, [this] { return m_stopped; });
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
