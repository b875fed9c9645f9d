// The idle time-out of URL loading, on the clock it is measured on: its arithmetic at any instant,
// and loads whose engine clock the test moves, so that no outcome depends on the machine's load.
#include "platform/foundation/data.h"
#include "platform/foundation/url.h"
#include "platform/net/curl_engine.h"
#include "platform/net/url_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Real seconds anything here may take on a loaded machine; passing tests take a fraction of it.
constexpr auto Patience = 30s;
// The loads' idle interval, on the engine's clock.
constexpr Clock::duration Interval = 10s;
// What each step of a slow body costs on the engine's clock: well inside the interval.
constexpr Clock::duration BodyStep = 4s;

TEST(CurlEngineIdleCheckTest, EndsTheLoadsWhoseIntervalPassedAndWakesAtTheNextDeadline)
{
    struct Load {
        detail::CurlEngine::TransferId id;
        Clock::duration sinceLastByte;
        Clock::duration interval;
    };
    struct Case {
        const char* name;
        std::vector<Load> loads;
        std::vector<detail::CurlEngine::TransferId> idle;
        int wait;
    };
    const Case cases[] = {
        { "nothing loading: the longest wait", {}, {}, 1000 },
        { "a deadline further off than the longest wait", { { 1, 0s, 60s } }, {}, 1000 },
        { "a deadline sooner", { { 1, 1200ms, 1500ms } }, {}, 300 },
        { "the earliest deadline, listed last", { { 1, 0s, 1500ms }, { 2, 500ms, 1s }, { 3, 1200ms, 1500ms } }, {}, 300 },
        { "the earliest deadline, listed between", { { 1, 500ms, 1s }, { 2, 1400ms, 1500ms }, { 3, 0s, 1500ms } }, {}, 100 },
        { "a part of a millisecond left waits a whole one", { { 1, 1500ms - 200us, 1500ms } }, {}, 1 },
        { "a nanosecond left", { { 1, 1500ms - 1ns, 1500ms } }, {}, 1 },
        { "the interval has just passed", { { 1, 1500ms, 1500ms } }, { 1 }, 0 },
        { "long past", { { 1, 1h, 1500ms } }, { 1 }, 0 },
        { "one ends and the others wait their turn", { { 1, 0s, 1500ms }, { 2, 2s, 1500ms }, { 3, 1s, 1s } }, { 2, 3 }, 0 },
        { "the longest interval a request may ask", { { 1, 0s, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1e6)) } }, {}, 1000 },
    };
    const auto now = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<detail::IdleLoad> loads;
        for (const auto& load : c.loads)
            loads.push_back({ load.id, now - load.sinceLastByte, load.interval });
        auto check = detail::checkIdleLoads(now, loads, 1000);
        EXPECT_EQ(check.idle, c.idle);
        EXPECT_EQ(check.waitMilliseconds, c.wait);
    }
}

// The clock the idle time-out reads, standing still unless the test moves it.
class ManualIdleClock {
public:
    ManualIdleClock()
    {
        net::testing::setIdleClock([this] {
            std::lock_guard lock(m_mutex);
            return m_now;
        });
    }
    ~ManualIdleClock() { net::testing::setIdleClock({}); }
    ManualIdleClock(const ManualIdleClock&) = delete;
    ManualIdleClock& operator=(const ManualIdleClock&) = delete;

    Clock::time_point now() const
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void set(Clock::time_point time)
    {
        std::lock_guard lock(m_mutex);
        m_now = time;
    }
    void advance(Clock::duration span)
    {
        std::lock_guard lock(m_mutex);
        m_now += span;
    }

private:
    mutable std::mutex m_mutex;
    Clock::time_point m_now = Clock::now();
};

// What the engine reports of one load. Its calls come on the network thread.
class Recorder final : public detail::TransferObserver {
public:
    // Called on the network thread with each report of the body going out.
    std::function<void(int64_t written, int64_t expected)> on_body_sent;

    void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>& response) override
    {
        std::lock_guard lock(m_mutex);
        m_status = response->statusCode();
    }
    void transferDidReceiveData(const uint8_t* bytes, size_t length) override
    {
        std::lock_guard lock(m_mutex);
        m_body.append(reinterpret_cast<const char*>(bytes), length);
        m_changed.notify_all();
    }
    void transferDidSendBodyData(int64_t written, int64_t expected) override
    {
        if (on_body_sent)
            on_body_sent(written, expected);
    }
    void transferDidComplete(const std::shared_ptr<ns::Error>& error) override
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_error = error;
        m_changed.notify_all();
    }

    bool waitForBody(size_t bytes)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, Patience, [&] { return m_body.size() >= bytes || m_ended; }) && m_body.size() >= bytes;
    }
    bool waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, Patience, [&] { return m_ended; });
    }
    bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    std::optional<long> errorCode() const
    {
        std::lock_guard lock(m_mutex);
        return m_error ? std::optional<long>(m_error->code()) : std::nullopt;
    }
    long status() const
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    std::string body() const
    {
        std::lock_guard lock(m_mutex);
        return m_body;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::shared_ptr<ns::Error> m_error;
    long m_status = 0;
    std::string m_body;
};

// Returns once the network thread has checked its loads' idleness (and done curl's due work)
// since this was called. Its loop goes round in a fixed order: new transfers, curl's work, the
// idle check, the wait. A transfer without a request ends as soon as the thread takes it in, so
// a second one, handed over after the first ended, ends only after that round's idle check;
// whatever that check ended was completed before it.
bool waitForAnIdleCheck()
{
    auto& engine = detail::CurlEngine::shared();
    for (int round = 0; round < 2; ++round) {
        auto probe = std::make_shared<Recorder>();
        engine.addTransfer(nullptr, probe);
        if (!probe->waitForEnd())
            return false;
    }
    return true;
}

std::shared_ptr<MutableURLRequest> requestFor(const std::string& url, Clock::duration interval)
{
    return MutableURLRequest::requestWithURL(ns::URL::URLWithString(url), URLRequestCachePolicy::UseProtocolCachePolicy, std::chrono::duration<double>(interval).count());
}

class CurlEngineIdleTest : public ::testing::Test {
protected:
    // Loads read the device's host map and cookies: this test's own, not the user's.
    diru::testing::TemporarySandbox m_sandbox;
    ManualIdleClock m_clock;
};

// A picture shared over a slow link: the body goes out a little at a time, each step well
// inside the interval and the whole far past it. The engine's clock moves only as each step is
// reported, right after the engine noted it, so the load is never idle for a whole interval
// however the threads are scheduled, and the body takes as long as its steps add up to.
TEST_F(CurlEngineIdleTest, ABodyGoingOutSlowlyKeepsItsLoadAlive)
{
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        reply.body = std::to_string(request.body.size());
        return reply;
    });
    std::string body(1024 * 1024, 'p');
    auto request = requestFor(server.url("/pictures"), Interval);
    request->setHTTPMethod("POST");
    request->setHTTPBody(ns::Data::withString(body));
    auto recorder = std::make_shared<Recorder>();
    const auto started = m_clock.now();
    auto steps = std::make_shared<std::atomic<int>>(0);
    recorder->on_body_sent = [this, steps](int64_t, int64_t) {
        ++*steps;
        m_clock.advance(BodyStep);
    };
    detail::CurlEngine::shared().addTransfer(request, recorder);

    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->errorCode(), std::nullopt) << "a load still sending its body was taken for idle";
    EXPECT_EQ(recorder->status(), 200);
    EXPECT_EQ(recorder->body(), std::to_string(body.size()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].body == body) << "the body arrived changed";
    // Else this would show nothing: the body went out over several whole intervals.
    EXPECT_GE(m_clock.now() - started, 3 * Interval) << "the body went out in " << steps->load() << " steps";
}

// A stalled load ends once a whole interval has passed since its last byte, not before and not
// later: bytes that came before the stall count as activity, and buy no more than an interval.
TEST_F(CurlEngineIdleTest, AStalledLoadEndsWhenItsIntervalHasPassedSinceItsLastByte)
{
    const std::string part(20000, 'x');
    struct Case {
        const char* name;
        // Before the reply goes out, the engine's clock moves on by this much.
        Clock::duration beforeTheReply;
        std::optional<std::string> replyBody;
    };
    const Case cases[] = {
        { "no reply at all", 0s, std::nullopt },
        { "the head and part of the body, half an interval in", Interval / 2, std::string(100000, 'x') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = m_clock.now();
        auto gate = std::make_shared<diru::testing::Gate>();
        Server server([&](const Server::Request&) {
            m_clock.advance(c.beforeTheReply);
            Server::Reply reply;
            reply.stall = !c.replyBody;
            reply.body = c.replyBody.value_or("");
            reply.gate = gate;
            reply.pauseAfterBodyBytes = part.size();
            return reply;
        });
        auto recorder = std::make_shared<Recorder>();
        auto id = detail::CurlEngine::shared().addTransfer(requestFor(server.url("/stall"), Interval), recorder);
        ASSERT_TRUE(server.waitForRequests(1));
        if (c.replyBody)
            ASSERT_TRUE(recorder->waitForBody(part.size()));
        // Every byte that came is noted, at the instant the clock reads now.
        ASSERT_TRUE(waitForAnIdleCheck());
        const auto lastByte = started + c.beforeTheReply;

        m_clock.set(lastByte + Interval - 1ns);
        ASSERT_TRUE(waitForAnIdleCheck());
        EXPECT_FALSE(recorder->ended()) << "ended before its interval had passed, with " << recorder->errorCode().value_or(0);

        m_clock.set(lastByte + Interval);
        ASSERT_TRUE(waitForAnIdleCheck());
        EXPECT_TRUE(recorder->ended()) << "still loading once its interval had passed";
        detail::CurlEngine::shared().cancelTransfer(id);
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->errorCode(), URLErrorTimedOut);
        gate->open();
    }
}

} // namespace
