// Bandwidth throttling's accounting on a virtual clock (periods, history, wake-up time, the upload
// and download allowances, WWAN-only mode through the reachability hook), and the Reachability
// object the WWAN mode listens to.
#include "http/http_input_stream.h"
#include "http/http_reachability.h"
#include "http/http_request.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

using namespace http;

namespace {

// Shorthands for the two flags the WWAN tests combine: Reachable alone stands for a network that
// is not WWAN, and Reachable | WWAN for a WWAN one, which is what switches the throttle's WWAN
// mode on.
constexpr net::ReachabilityFlags Reachable = net::ReachabilityFlagsReachable;
constexpr net::ReachabilityFlags WWAN = net::ReachabilityFlagsIsWWAN;

// A floor for a transfer's rate by what the throttle allowed: bytes per period of the throttle.
// Each period that ends while a stream reads leaves a wake-up time of its own (its end, or later
// when it was overdrawn), kept until the next period sets one; they are looked at on every pass of
// the main loop. On a loaded machine the virtual clock also moves while bytes are in flight, which
// is time the throttle did not give, so a rate taken from that clock comes out low; here a period
// can only go unseen (the request's own thread moved the clock past it meanwhile), which raises the
// figure. So this bounds the rate from below, and the virtual clock, which can only lower it,
// bounds it from above.
class ThrottlePeriods {
public:
    // Made just before the transfer: a wake-up time left from before it is not one of its periods.
    ThrottlePeriods()
        : m_before(http::HttpRequest::throttleWakeTime())
    {
    }
    // Samples the throttle's current wake-up time and records nothing when none is set or when it
    // still equals the one found at construction. A wake-up more than half a second past the last
    // recorded end starts a new period. A closer one is taken as the same period and only moves
    // that end later. For example, wake-ups seen at 1001.0, 1001.3 and 1002.1 leave two ends,
    // 1001.3 and 1002.1.
    void look()
    {
        auto wake = http::HttpRequest::throttleWakeTime();
        if (!wake || wake == m_before)
            return;
        // A period's allowance, and the overdraft of at most its last read: never further off.
        EXPECT_LE(*wake - ns::currentTime(), 1.25) << "a wake-up beyond the period and its overdraft";
        if (m_ends.empty() || *wake > m_ends.back() + 0.5)
            m_ends.push_back(*wake);
        else
            m_ends.back() = std::max(m_ends.back(), *wake);
    }
    // Bytes per period: those that ended, and the one the transfer ended in; never below the rate.
    double rateAtLeast(size_t bytes) const { return static_cast<double>(bytes) / static_cast<double>(m_ends.size() + 1); }

private:
    // Wake-up time at construction, empty when none was set; look() treats an equal value as not
    // new.
    std::optional<double> m_before;
    // Period ends in the order first seen, each more than half a second past the one before.
    // rateAtLeast divides by their count plus one, so 163840 bytes with nine ends gives 16384 per
    // period.
    std::vector<double> m_ends;
};

// Each test runs on a virtual clock that starts at 1000 s, with the throttle's accounting reset
// before and after it so one test's periods, history and wake-ups do not carry into the next.
// TearDown also drops any reachability flags a test forced.
class ThrottleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the test thread the main one; its run loop is what the WWAN and notification tests
        // spin to receive reachability changes.
        ns::RunLoop::setMainThread();
        HttpRequest::resetBandwidthAccountingForTesting();
    }
    void TearDown() override
    {
        HttpRequest::resetBandwidthAccountingForTesting();
        net::testing::setReachabilityFlags(std::nullopt);
    }
    // Created before SetUp runs. In tests without a transfer it moves only through advance(), so
    // times such as the period end 1001 and the wake-up 1001.5 come out exact.
    ns::testing::VirtualClock m_clock { 1000 };
};

// A limit of 10000 with 15000 counted in the period opened at 1000 overdraws it by 5000, half a
// second's worth at the limit. A measurement at 1000.5, before the period ends at 1001, therefore
// sets the wake-up to 1001 + 0.5. The same overdraft measured at 1001.2, after that end, sets
// none.
TEST_F(ThrottleTest, OverdrawnPeriodSetsWakeTimeOnlyWhenMeasuredBeforeItEnds)
{
    HttpRequest::setMaxBandwidthPerSecond(10000);
    HttpRequest::measureBandwidthUsage();  // opens the period ending at 1001
    HttpRequest::incrementBandwidthUsedInLastSecond(15000);
    m_clock.advance(0.5);
    HttpRequest::measureBandwidthUsage();
    ASSERT_TRUE(HttpRequest::throttleWakeTime());
    EXPECT_DOUBLE_EQ(*HttpRequest::throttleWakeTime(), 1001.5);

    // Reset between the halves so the first half's wake-up and period cannot satisfy or spoil the
    // second half's check.
    HttpRequest::resetBandwidthAccountingForTesting();
    HttpRequest::setMaxBandwidthPerSecond(10000);
    HttpRequest::measureBandwidthUsage();
    HttpRequest::incrementBandwidthUsedInLastSecond(15000);
    m_clock.advance(1.2);
    HttpRequest::measureBandwidthUsage();
    EXPECT_FALSE(HttpRequest::throttleWakeTime());
}

// Each loop pass counts bytes, closes a period by measuring, then moves a second ahead; the
// average is taken over the periods still in the history.
TEST_F(ThrottleTest, HistoryAveragesRecentPeriodsAndDropsStaleOnes)
{
    std::vector<unsigned long> averages;
    for (unsigned long used : { 1000UL, 2000UL, 4000UL }) {
        HttpRequest::incrementBandwidthUsedInLastSecond(used);
        HttpRequest::measureBandwidthUsage();
        averages.push_back(HttpRequest::averageBandwidthUsedPerSecond());
        m_clock.advance(1);
    }
    // Integer averages: 1000, then (1000 + 2000) / 2 = 1500, then 7000 / 3 truncated to 2333.
    EXPECT_EQ(averages, (std::vector<unsigned long> { 1000, 1500, 2333 }));

    for (unsigned long used : { 8000UL, 16000UL }) {
        HttpRequest::incrementBandwidthUsedInLastSecond(used);
        HttpRequest::measureBandwidthUsage();
        m_clock.advance(1);
    }
    // History 1000 2000 4000 8000 16000; the last period ended 3.5 s before this measurement:
    // the four oldest go.
    HttpRequest::incrementBandwidthUsedInLastSecond(500);
    m_clock.advance(3.5);
    HttpRequest::measureBandwidthUsage();
    // Only 16000 and the 500 just measured remain: 16500 / 2 = 8250.
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), (16000UL + 500UL) / 2);
    // Nothing counted: the history empties.
    m_clock.advance(2);
    HttpRequest::measureBandwidthUsage();
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 0UL);
}

// Upload reads get at most a quarter of the limit (14800 / 4 = 3700), at most what is left of the
// period's allowance (14800 - 14000 = 800), and at most what was asked (100). Past the limit a
// read still gets one byte, and the stream sleeps until the period ends. With no limit the whole
// request passes.
TEST_F(ThrottleTest, UploadReadsGetTheAllowanceOfTheMoment)
{
    struct Case {
        unsigned long limit;
        unsigned long used;
        size_t asked;
        size_t granted;
        bool sleepsUntilPeriodEnd;
    };
    const Case cases[] = {
        { 14800, 0, 65536, 3700, false },
        { 14800, 14000, 65536, 800, false },
        { 14800, 15000, 65536, 1, true },
        { 14800, 0, 100, 100, false },
        { 0, 0, 65536, 65536, false },  // no limit: passed through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " limit, " + std::to_string(c.used) + " used");
        HttpRequest::resetBandwidthAccountingForTesting();
        HttpRequest::setMaxBandwidthPerSecond(c.limit);
        HttpRequest::measureBandwidthUsage();
        HttpRequest::incrementBandwidthUsedInLastSecond(c.used);
        EXPECT_EQ(HttpInputStream::allowedReadLength(c.asked), c.granted);
        if (c.sleepsUntilPeriodEnd) {
            ASSERT_TRUE(HttpRequest::throttleWakeTime());
            // The over-limit read sets the wake-up to the end of the period opened just above, one
            // second after it began.
            EXPECT_DOUBLE_EQ(*HttpRequest::throttleWakeTime(), m_clock.now() + 1);
        } else {
            EXPECT_FALSE(HttpRequest::throttleWakeTime());
        }
    }
}

// With no limit a 65536-byte read passes whole, yet recordBandwidthUsage still finds those bytes
// counted and puts them in the history as its only period.
TEST_F(ThrottleTest, UnthrottledUploadReadsAreStillCounted)
{
    EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 65536u);
    HttpRequest::recordBandwidthUsage();
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 65536UL);
}

// A 20000-byte body under a limit of 14800: both reads get the quarter, 3700, because after the
// first one 11100 of the allowance is still left.
TEST_F(ThrottleTest, UploadStreamReadsNoMoreThanItsAllowance)
{
    std::string body(20000, 'x');
    auto stream = HttpInputStream::inputStreamWithData(ns::Data::withBytes(body.data(), body.size()), nullptr);
    ASSERT_TRUE(stream->open());
    HttpRequest::setMaxBandwidthPerSecond(14800);
    HttpRequest::measureBandwidthUsage();
    uint8_t buffer[65536];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 3700);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 3700);
}

// No measurement opens a period here, yet the limit applies from the first read. Each read counts
// its bytes, so after 3700 + 1300 the period has used 5000.
TEST_F(ThrottleTest, UploadStreamCountsOnlyTheBytesItRead)
{
    std::string body(5000, 'x');
    auto stream = HttpInputStream::inputStreamWithData(ns::Data::withBytes(body.data(), body.size()), nullptr);
    ASSERT_TRUE(stream->open());
    HttpRequest::setMaxBandwidthPerSecond(14800);
    uint8_t buffer[65536];
    std::vector<long> reads;
    for (int i = 0; i < 3; ++i)
        reads.push_back(stream->read(buffer, sizeof buffer));
    // The body holds 5000 bytes, so the second read gets only the 1300 left of it and the third,
    // at its end, gets 0.
    EXPECT_EQ(reads, (std::vector<long> { 3700, 1300, 0 }));
    // A response read gets a quarter of what is left: (14800 - 5000) / 4.
    EXPECT_EQ(HttpRequest::throttledReadLength(65536), 2450u);
}

// Response reads get a quarter of what is left of the limit: 10000 / 4 = 2500 and (10000 - 9000) /
// 4 = 250. At or past the limit they get one byte, not zero. 1000000 / 4 = 250000 is capped at the
// 16384 buffer, and a limit of 0 leaves the buffer whole.
TEST_F(ThrottleTest, ResponseReadsShrinkToAQuarterOfWhatIsLeft)
{
    struct Case {
        unsigned long limit;
        unsigned long used;
        size_t buffer;
        size_t read;
    };
    const Case cases[] = {
        { 0, 0, 16384, 16384 },
        { 10000, 0, 16384, 2500 },
        { 10000, 9000, 16384, 250 },
        { 10000, 10000, 16384, 1 },
        { 10000, 12000, 16384, 1 },
        { 1000000, 0, 16384, 16384 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " limit, " + std::to_string(c.used) + " used");
        HttpRequest::resetBandwidthAccountingForTesting();
        HttpRequest::setMaxBandwidthPerSecond(c.limit);
        HttpRequest::measureBandwidthUsage();
        HttpRequest::incrementBandwidthUsedInLastSecond(c.used);
        EXPECT_EQ(HttpRequest::throttledReadLength(c.buffer), c.read);
    }
}

// Turning WWAN mode on sets a limit of 14800 but throttles only while reachability says WWAN. A
// flag change reaches the throttle through the main run loop, so each switch spins that loop for
// up to 5 s until the state follows. Turning the mode off clears the limit and the throttling at
// once.
TEST_F(ThrottleTest, WWANOnlyLimitFollowsTheNetworkThroughReachability)
{
    net::testing::setReachabilityFlags(Reachable);
    HttpRequest::setShouldThrottleBandwidthForWWAN(true);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 14800UL);

    net::testing::setReachabilityFlags(Reachable | WWAN);
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([] { return HttpRequest::isBandwidthThrottled(); }, 5));
    HttpRequest::measureBandwidthUsage();
    // The 14800 limit gives an upload read its quarter, 3700.
    EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 3700u);

    net::testing::setReachabilityFlags(Reachable);
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([] { return !HttpRequest::isBandwidthThrottled(); }, 5));

    net::testing::setReachabilityFlags(Reachable | WWAN);
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([] { return HttpRequest::isBandwidthThrottled(); }, 5));
    HttpRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 0UL);
}

// A WWAN limit of 0 means no limit: even on WWAN nothing is throttled, 50000 counted bytes leave
// no wake-up, and both read kinds get all they ask for.
TEST_F(ThrottleTest, ZeroLimitIsUnlimitedEvenOnWWAN)
{
    net::testing::setReachabilityFlags(Reachable | WWAN);
    HttpRequest::throttleBandwidthForWWANUsingLimit(0);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    HttpRequest::measureBandwidthUsage();
    HttpRequest::incrementBandwidthUsedInLastSecond(50000);
    HttpRequest::measureBandwidthUsage();
    EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 65536u);
    EXPECT_EQ(HttpRequest::throttledReadLength(16384), 16384u);
    EXPECT_FALSE(HttpRequest::throttleWakeTime());
}

// 5000000 bytes are counted in a period with no limit, then a limit of 10000 is set halfway
// through it. The next measurement must not treat those bytes as an overdraft, so there is no
// wake-up and both read kinds get the full quarter, 10000 / 4 = 2500. The WWAN case forces the
// flags first and checks the throttle at once, with no run-loop wait.
TEST_F(ThrottleTest, BytesCountedWithoutALimitAreNoDebtAgainstOneSetLater)
{
    struct Case {
        const char* name;
        std::function<void()> limit;
    };
    const Case cases[] = {
        { "limit set", [] { HttpRequest::setMaxBandwidthPerSecond(10000); } },
        { "WWAN limit on WWAN", [] {
             net::testing::setReachabilityFlags(Reachable | WWAN);
             HttpRequest::throttleBandwidthForWWANUsingLimit(10000);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest::resetBandwidthAccountingForTesting();
        HttpRequest::measureBandwidthUsage();
        HttpRequest::incrementBandwidthUsedInLastSecond(5000000);
        m_clock.advance(0.5);
        c.limit();
        ASSERT_TRUE(HttpRequest::isBandwidthThrottled());
        HttpRequest::measureBandwidthUsage();
        EXPECT_FALSE(HttpRequest::throttleWakeTime());
        EXPECT_EQ(HttpRequest::throttledReadLength(16384), 2500u);
        EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 2500u);
        // The unthrottled period still counts toward the average (beside the empty one opened first).
        EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 5000000UL / 2);
    }
}

// An overdrawn period leaves a wake-up in the future. The limit is then lifted, so a 65536-byte
// read passes whole, and put back. After the next measurement the old wake-up must not hold
// streams, and neither the overdraft nor the free read cuts the allowance below the full 2500.
TEST_F(ThrottleTest, AWakeUpSetBeforeALimitWasLiftedHoldsNothingOnceALimitAppliesAgain)
{
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> lift;
        std::function<void()> reapply;
    };
    // Forces the flags for WWAN or not, then spins the main loop up to 5 s until the throttle's
    // state matches, since the change reaches it through that loop.
    auto throttledByWWAN = [](bool wwan) {
        net::testing::setReachabilityFlags(wwan ? Reachable | WWAN : Reachable);
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return HttpRequest::isBandwidthThrottled() == wwan; }, 5));
    };
    const Case cases[] = {
        { "limit set", [] { HttpRequest::setMaxBandwidthPerSecond(10000); }, [] { HttpRequest::setMaxBandwidthPerSecond(0); },
            [] { HttpRequest::setMaxBandwidthPerSecond(10000); } },
        { "WWAN limit on WWAN", [&] {
             net::testing::setReachabilityFlags(Reachable | WWAN);
             HttpRequest::throttleBandwidthForWWANUsingLimit(10000);
         },
            [&] { throttledByWWAN(false); }, [&] { throttledByWWAN(true); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest::resetBandwidthAccountingForTesting();
        c.start();
        ASSERT_TRUE(HttpRequest::isBandwidthThrottled());
        // An overdrawn period: streams sleep until half a second after it ends.
        HttpRequest::measureBandwidthUsage();
        HttpRequest::incrementBandwidthUsedInLastSecond(15000);
        m_clock.advance(0.5);
        HttpRequest::measureBandwidthUsage();
        ASSERT_TRUE(HttpRequest::throttleWakeTime());
        // With 15000 counted against 10000 the wake-up is 1001.5, after the current 1000.5.
        ASSERT_GT(*HttpRequest::throttleWakeTime(), m_clock.now());
        // The limit goes, a read runs free, and the limit is back at once.
        c.lift();
        ASSERT_FALSE(HttpRequest::isBandwidthThrottled());
        EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 65536u);
        c.reapply();
        ASSERT_TRUE(HttpRequest::isBandwidthThrottled());
        HttpRequest::measureBandwidthUsage();
        auto wake = HttpRequest::throttleWakeTime();
        // The message, which dereferences wake, is built only when the check fails, and the check
        // fails only when wake is set.
        EXPECT_FALSE(wake && *wake > m_clock.now()) << "streams would sleep " << *wake - m_clock.now() << " s";
        EXPECT_EQ(HttpRequest::throttledReadLength(16384), 2500u);
        EXPECT_EQ(HttpInputStream::allowedReadLength(65536), 2500u);
    }
}

// Two rounds each download 1 MiB with no limit and then 12 × 16384 bytes at a limit of 16384. They
// check that the free run leaves no debt and that throttled reads are cut to a quarter of the
// limit. They also check that the throttled rate lands within 15% of the limit, from below by
// counted periods and from above by virtual time between bursts.
TEST_F(ThrottleTest, AThrottledDownloadKeepsItsLimitWhateverRanBeforeIt)
{
    using Server = diru::testing::LoopbackHTTPServer;
    constexpr unsigned long Limit = 16384;
    const std::string large(1 << 20, 'u');
    const std::string small(12 * Limit, 't');
    // The server answers /large with the 1 MiB body and every other target with the small one.
    Server server([&](const Server::Request& request) { return Server::Reply { .body = request.target == "/large" ? large : small }; });
    struct Delivery {
        double time;
        size_t bytes;
    };
    std::map<std::string, ThrottlePeriods> periods;
    // Every chunk as it arrives, on the clock the throttle reads.
    auto download = [&](const std::string& path, unsigned long limit) {
        HttpRequest::setMaxBandwidthPerSecond(limit);
        // What went before at no limit is no debt: the throttled download may start at once.
        HttpRequest::measureBandwidthUsage();
        auto wake = HttpRequest::throttleWakeTime();
        // Built only on failure, which requires wake to be set, so the dereference in the message
        // is reached only then.
        EXPECT_FALSE(wake && *wake > ns::currentTime()) << path << " would sleep " << *wake - ns::currentTime() << " s";
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url(path)));
        // The virtual clock runs ahead of bytes in flight on loopback: nothing may time out on it.
        request->timeOutSeconds = 0;
        std::vector<Delivery> deliveries;
        // insert_or_assign replaces the previous round's record for this path with one made now,
        // just before the start, so its baseline is the wake-up left by the downloads before it.
        auto& seen = periods.insert_or_assign(path, ThrottlePeriods()).first->second;
        request->setDataReceivedBlock([&](const std::shared_ptr<ns::Data>& data) {
            // Each chunk is stamped with virtual time; chunks read with no virtual time passing
            // between them share a stamp, which rateAtMost uses to group them into bursts.
            deliveries.push_back({ ns::currentTime(), data->length() });
            seen.look();
        });
        bool ended = false;
        request->setCompletionBlock([&] { ended = true; });
        request->setFailedBlock([&] { ended = true; });
        request->startAsynchronous();
        EXPECT_TRUE(diru::testing::runUntilPeerAnswers([&] {
            seen.look();
            return ended;
        })) << path;
        EXPECT_FALSE(request->error()) << path;
        size_t total = 0;
        for (const auto& delivery : deliveries)
            total += delivery.bytes;
        // The callbacks must have seen the whole body, so the rate figures cover every byte.
        EXPECT_EQ(total, path == "/large" ? large.size() : small.size()) << path;
        return deliveries;
    };
    // Each period lets the limit through at once, when the stream wakes. The first burst comes
    // whenever the request is under way, so the rate is taken from the second burst to the last:
    // whole periods only. At most the rate: the clock may have moved while bytes were in flight.
    auto rateAtMost = [&](const std::vector<Delivery>& deliveries) {
        std::vector<Delivery> bursts;
        for (const auto& delivery : deliveries) {
            // Consecutive chunks with the same stamp join one burst. With bursts at 1001, 1002 and
            // 1003 of 16384 bytes each, the bytes after the second burst (16384) over 1003 - 1002
            // = 1 s give 16384 per second.
            if (bursts.empty() || bursts.back().time != delivery.time)
                bursts.push_back({ delivery.time, 0 });
            bursts.back().bytes += delivery.bytes;
        }
        // With fewer than three bursts no whole period lies between them, and the rate is reported
        // as 0, which passes the upper bound.
        if (bursts.size() < 3)
            return 0.0;
        size_t after = 0;
        for (size_t i = 2; i < bursts.size(); ++i)
            after += bursts[i].bytes;
        return static_cast<double>(after) / (bursts.back().time - bursts[1].time);
    };
    auto largestRead = [](const std::vector<Delivery>& deliveries) {
        size_t largest = 0;
        for (const auto& delivery : deliveries)
            largest = std::max(largest, delivery.bytes);
        return largest;
    };
    // Unthrottled, throttled, unthrottled, throttled: each order, in one process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto free = download("/large", 0);
        ASSERT_FALSE(free.empty());
        // Reads are not cut to a quarter of an allowance.
        EXPECT_GT(largestRead(free), Limit / 4);
        auto throttled = download("/small", Limit);
        ASSERT_FALSE(throttled.empty());
        EXPECT_LE(largestRead(throttled), Limit / 4);
        // This round's periods for /small bound the rate from below and its bursts from above,
        // each with 15% slack; throttled reads must also stay within a quarter of the limit, 4096.
        EXPECT_GE(periods["/small"].rateAtLeast(small.size()), 0.85 * Limit);
        EXPECT_LE(rateAtMost(throttled), 1.15 * Limit);
    }
    HttpRequest::setMaxBandwidthPerSecond(0);
}

// Uploads a 10 × 16384-byte body at a limit of 16384. The server replies with the body's size,
// which shows it arrived whole. The rate is bounded from below by the periods seen and from above
// by the sent-bytes reports on virtual time.
TEST_F(ThrottleTest, AThrottledUploadKeepsItsLimit)
{
    using Server = diru::testing::LoopbackHTTPServer;
    constexpr unsigned long Limit = 16384;
    const std::string body(10 * Limit, 'u');
    Server server([](const Server::Request& request) { return Server::Reply { .body = std::to_string(request.body.size()) }; });
    HttpRequest::setMaxBandwidthPerSecond(Limit);
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/up")));
    request->appendPostData(ns::Data::withString(body));
    // The virtual clock runs ahead of bytes in flight on loopback: nothing may time out on it.
    request->timeOutSeconds = 0;
    ThrottlePeriods periods;
    // The body's bytes as the status checks see them go, on the clock the throttle reads.
    struct Report {
        double time;
        uint64_t sent;
    };
    std::vector<Report> reports;
    // Each report adds its step to the previous report's total, so sent holds the bytes sent so
    // far; the callback's second argument is not used.
    request->setBytesSentBlock([&](int64_t step, uint64_t) { reports.push_back({ ns::currentTime(), (reports.empty() ? 0 : reports.back().sent) + step }); });
    bool ended = false;
    request->setCompletionBlock([&] { ended = true; });
    request->setFailedBlock([&] { ended = true; });
    request->startAsynchronous();
    EXPECT_TRUE(diru::testing::runUntilPeerAnswers([&] {
        periods.look();
        return ended;
    }));
    // Cleared before the ASSERTs below, which end the test early when they fail.
    HttpRequest::setMaxBandwidthPerSecond(0);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(request->error());
    EXPECT_EQ(request->responseString(), std::to_string(body.size()));
    EXPECT_GE(periods.rateAtLeast(body.size()), 0.85 * Limit);
    ASSERT_GE(reports.size(), 2u);
    // Bytes sent between the first and last reports over the virtual time between them; for
    // example, 147456 bytes over 9 s is 16384 per second.
    double rateAtMost = static_cast<double>(reports.back().sent - reports.front().sent) / (reports.back().time - reports.front().time);
    EXPECT_LE(rateAtMost, 1.15 * Limit);
}

// ---------------------------------------------------------------------------------------------

class ReachabilityObjectTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::setMainThread(); }
    // Drops any flags a test forced so that later tests do not inherit them.
    void TearDown() override { net::testing::setReachabilityFlags(std::nullopt); }
};

// The internet object reports WWAN when reachable over WWAN and WiFi when reachable otherwise. It
// reports None when a connection is both required and transient, or on traffic. The local WiFi
// object reports WiFi only for flags that are both reachable and direct. Without the reachable
// flag both report None.
TEST_F(ReachabilityObjectTest, StatusFromFlags)
{
    using namespace net;
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    EXPECT_EQ(internet->key(), "InternetConnection");
    EXPECT_EQ(wifi->key(), "LocalWiFiConnection");
    struct Case {
        ReachabilityFlags flags;
        ReachabilityStatus internet;
        ReachabilityStatus wifi;
    };
    const Case cases[] = {
        { ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN, ReachabilityStatusWWAN, ReachabilityStatusNone },
        { ReachabilityFlagsReachable, ReachabilityStatusWiFi, ReachabilityStatusNone },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsTransientConnection, ReachabilityStatusNone, ReachabilityStatusNone },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired, ReachabilityStatusWiFi, ReachabilityStatusNone },
        { ReachabilityFlagsReachable | ReachabilityFlagsTransientConnection, ReachabilityStatusWiFi, ReachabilityStatusNone },
        { ReachabilityFlagsReachable | ReachabilityFlagsIsDirect | ReachabilityFlagsIsLocalAddress, ReachabilityStatusWiFi, ReachabilityStatusWiFi },
        { ReachabilityFlagsReachable | ReachabilityFlagsIsDirect | ReachabilityFlagsIsWWAN, ReachabilityStatusWWAN, ReachabilityStatusWiFi },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionOnTraffic, ReachabilityStatusNone, ReachabilityStatusNone },
        { ReachabilityFlagsIsWWAN | ReachabilityFlagsIsDirect, ReachabilityStatusNone, ReachabilityStatusNone },
        { 0, ReachabilityStatusNone, ReachabilityStatusNone },
    };
    for (const auto& c : cases) {
        // Labels a failing case with its flags as a number.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet);
        EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.wifi);
    }
}

// Each question reads the flags forced at that moment, with no notifier running, so the same
// object answers differently after each change. Flags that need a connection, on demand and with
// intervention, still count as reachable via WiFi.
TEST_F(ReachabilityObjectTest, QuestionsReadTheCurrentFlags)
{
    using namespace net;
    auto host = Reachability::reachabilityWithHostName("www.a.test");
    ASSERT_TRUE(host);
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN);
    EXPECT_TRUE(host->isReachable());
    EXPECT_TRUE(host->isReachableViaWWAN());
    EXPECT_FALSE(host->isReachableViaWiFi());
    EXPECT_EQ(host->reachabilityFlags(), ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN);
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsConnectionOnDemand
        | ReachabilityFlagsInterventionRequired);
    EXPECT_TRUE(host->isConnectionRequired());
    EXPECT_TRUE(host->connectionRequired());
    EXPECT_TRUE(host->isConnectionOnDemand());
    EXPECT_TRUE(host->isInterventionRequired());
    EXPECT_TRUE(host->isReachableViaWiFi());
    net::testing::setReachabilityFlags(0);
    EXPECT_FALSE(host->isReachable());
    EXPECT_FALSE(host->isConnectionRequired());
    EXPECT_EQ(host->currentReachabilityStatus(), ReachabilityStatusNone);
}

TEST_F(ReachabilityObjectTest, KeysNameTheTarget)
{
    in_addr address {};
    ASSERT_EQ(::inet_pton(AF_INET, "192.168.1.10", &address), 1);
    // An IPv4 address keys as its dotted-quad text, and an object made from that socket address
    // uses the same key.
    EXPECT_EQ(Reachability::makeAddressKey(address), "192.168.1.10");
    sockaddr_in socketAddress {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr = address;
    auto byAddress = Reachability::reachabilityWithAddress(socketAddress);
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->key(), "192.168.1.10");

    auto one = Reachability::reachabilityWithHostName("www.a.test");
    auto two = Reachability::reachabilityWithHostName("www.a.test");
    auto other = Reachability::reachabilityWithHostName("www.b.test");
    // Objects made separately for the same host name compare equal, while one for a different host
    // does not; an empty host name gives no object.
    EXPECT_TRUE(one->isEqual(*two));
    EXPECT_FALSE(one->isEqual(*other));
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
}

// Two notifiers are started and one is dropped right away. When the flags change, only the kept
// object's notification reaches the observer, on the main thread. After stopNotifier, a further
// change posts nothing.
TEST_F(ReachabilityObjectTest, NotifiesOnTheStartingLoopAndNotOnceReleased)
{
    auto kept = Reachability::reachabilityForInternetConnection();
    auto released = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(kept->startNotifier());
    ASSERT_TRUE(released->startNotifier());
    // Only the address is kept, for comparison; it is never dereferenced.
    const void* releasedAddress = released.get();
    released = nullptr;

    std::vector<const void*> senders;
    bool offMain = false;
    auto token = ns::NotificationCenter::defaultCenter()->addObserver(this, std::string_view(NetworkReachabilityChangedNotification), nullptr,
        [&](const std::shared_ptr<ns::Notification>& notification) {
            senders.push_back(notification->object().get());
            offMain = offMain || !ns::isMainThread();
        });
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsWWAN);
    // Waits up to 10 s for the first notification.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return !senders.empty(); }, 10));
    // The kept object's report and anything the released one left were queued together.
    ns::RunLoop::main()->runUntil([] { return false; }, 0);
    EXPECT_EQ(senders, (std::vector<const void*> { kept.get() }));
    EXPECT_NE(senders.front(), releasedAddress);
    EXPECT_FALSE(offMain);
    EXPECT_TRUE(kept->isReachableViaWWAN());

    kept->stopNotifier();
    senders.clear();
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    // The same drain: any notification the stopped notifier posted would land in senders.
    ns::RunLoop::main()->runUntil([] { return false; }, 0);
    EXPECT_TRUE(senders.empty());
    ns::NotificationCenter::defaultCenter()->removeObserver(std::move(token));
}

// The notifier is started on a worker thread that spins its own run loop until the notification
// arrives, and the observer must run on that thread. The main thread changes the flags only after
// startNotifier has returned on the worker, so the change cannot come before the notifier listens.
TEST_F(ReachabilityObjectTest, NotifiesOnTheLoopOfTheThreadThatStartedIt)
{
    auto object = Reachability::reachabilityForInternetConnection();
    // Atomic because the worker writes these flags while the main thread reads them; the thread
    // ids are read only after join, which orders them.
    std::atomic<bool> started { false }, heard { false };
    std::thread::id notifierThread, heardOn;
    auto token = ns::NotificationCenter::defaultCenter()->addObserver(this, std::string_view(NetworkReachabilityChangedNotification), object.get(),
        [&](const std::shared_ptr<ns::Notification>&) {
            heardOn = std::this_thread::get_id();
            heard = true;
        });
    std::thread worker([&] {
        notifierThread = std::this_thread::get_id();
        started = object->startNotifier();
        ns::RunLoop::current()->runUntil([&] { return heard.load(); }, 30);
        object->stopNotifier();
    });
    // Waits up to 30 s for the worker to start the notifier before the flags change.
    ns::RunLoop::main()->runUntil([&] { return started.load(); }, 30);
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsWWAN);
    worker.join();
    ns::NotificationCenter::defaultCenter()->removeObserver(std::move(token));
    EXPECT_TRUE(started);
    EXPECT_TRUE(heard);
    EXPECT_EQ(heardOn, notifierThread);
}

} // namespace
