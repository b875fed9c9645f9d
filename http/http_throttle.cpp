// Bandwidth throttling shared by every request of the process: one-second measurement periods,
// a wake-up time for overdrawn periods, the upload allowance, and the WWAN-only mode fed by
// reachability. Every field below is touched only under the bandwidth lock, which is not
// recursive; the upload read lock, when held, is taken before it.
#include "http/http_input_stream.h"
#include "http/http_reachability.h"
#include "http/http_request.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace http {

namespace {

// Bytes per second, the limit setShouldThrottleBandwidthForWWAN(true) applies.
constexpr unsigned long WWANBandwidthLimit = 14800;

struct Bandwidth {
    std::mutex lock;
    // 0 means no limit.
    unsigned long maxPerSecond = 0;
    unsigned long usedThisPeriod = 0;
    // Unset until the first period is recorded; a period lasts one second from when it is
    // recorded.
    std::optional<double> periodEnd;
    // Bytes per closed period; recordBandwidthUsageLocked keeps at most six entries, and average
    // is their integer mean.
    std::deque<unsigned long> history;
    unsigned long average = 0;
    // While this lies in the future, throttled read streams stay unscheduled.
    std::optional<double> wakeTime;
    bool onlyOnWWAN = false;
    // Set by reachabilityChanged to whether the network is reached over WWAN; it matters only when
    // onlyOnWWAN is set.
    bool throttlingActive = false;
    std::shared_ptr<Reachability> wwanReachability;
    // One per registration: each call observes once more.
    std::vector<ns::NotificationCenter::ObserverToken> observations;
};

// Allocated once and never deleted, so the state stays usable during static destruction.
Bandwidth& bandwidth()
{
    static Bandwidth* state = new Bandwidth;
    return *state;
}

// Serializes upload reads in allowedReadLength; it is taken before the bandwidth lock, never after
// it.
std::mutex& uploadReadLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

double now()
{
    // Wall-clock time, unlike the monotonic clock used for time-outs.
    return ns::currentTime();
}

// A limit of 0 is no limit, on every network: dividing by it is never reached.
bool throttledLocked(const Bandwidth& state)
{
    // With a limit set, WWAN-only mode throttles only while throttlingActive; otherwise the limit
    // always applies.
    return state.maxPerSecond > 0 && (state.throttlingActive || !state.onlyOnWWAN);
}

bool periodOver(const Bandwidth& state)
{
    // No period yet counts as over, so the first measurement opens one.
    return !state.periodEnd || *state.periodEnd <= now();
}

void recordBandwidthUsageLocked(Bandwidth& state)
{
    if (state.usedThisPeriod == 0) {
        // An idle period wipes the history, so the average drops straight to 0.
        state.history.clear();
    } else {
        // One stale entry goes for each whole second since the period ended.
        double t = state.periodEnd ? *state.periodEnd - now() : 0;
        // With the period ended 2.5 s ago, t goes -2.5, -1.5, -0.5, 0.5, so three entries go;
        // beyond that, entries drop only while more than five remain.
        while ((t < 0 || state.history.size() > 5) && !state.history.empty()) {
            state.history.pop_front();
            t += 1;
        }
    }
    state.history.push_back(state.usedThisPeriod);
    // The new period starts now, not where the old one ended.
    state.periodEnd = now() + 1;
    state.usedThisPeriod = 0;
    // The history is never empty here, since an entry was just pushed.
    state.average = std::accumulate(state.history.begin(), state.history.end(), 0UL) / state.history.size();
}

void measureBandwidthUsageLocked(Bandwidth& state)
{
    if (periodOver(state))
        recordBandwidthUsageLocked(state);
    if (throttledLocked(state) && state.usedThisPeriod > state.maxPerSecond) {
        double over = static_cast<double>(state.usedThisPeriod - state.maxPerSecond) / static_cast<double>(state.maxPerSecond);
        // The overdrawn fraction of the limit becomes seconds of sleep past the period end: limit
        // 1000, used 1500 gives 0.5 s after it ends.
        state.wakeTime = *state.periodEnd + over;
    }
}

// Bytes counted while no limit applied are no debt against the one that applies now: the
// period they fell in closes (into the history), and no stale wake-up time holds streams back.
void limitAppliesLocked(Bandwidth& state, bool before)
{
    // Only the change from unthrottled to throttled resets accounting.
    if (before || !throttledLocked(state))
        return;
    recordBandwidthUsageLocked(state);
    state.wakeTime.reset();
}

// What was counted ahead of a read that came up short.
void giveBackBandwidth(size_t bytes)
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    // Clamped so the unsigned counter never wraps below zero.
    state.usedThisPeriod -= std::min<unsigned long>(state.usedThisPeriod, bytes);
}

void registerLocked(Bandwidth& state)
{
    // A second registration replaces the object; notifications keep coming from the new one.
    if (state.wwanReachability)
        state.wwanReachability->stopNotifier();
    state.wwanReachability = Reachability::reachabilityForInternetConnection();
    if (state.wwanReachability)
        state.wwanReachability->startNotifier();
    // The handler calls reachabilityChanged, which takes the bandwidth lock itself.
    state.observations.push_back(ns::NotificationCenter::defaultCenter()->addObserver(&state, std::string_view(NetworkReachabilityChangedNotification), nullptr,
        [](const std::shared_ptr<ns::Notification>&) { HttpRequest::reachabilityChanged(); }));
}

} // namespace

// Measuring may close the period and set a wake time; the stream is unscheduled while that time is
// ahead and scheduled again once it has passed.
void HttpRequest::performThrottling()
{
    std::lock_guard request(m_cancelled_lock);
    if (!m_read_stream)
        return;
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    measureBandwidthUsageLocked(state);
    if (throttledLocked(state)) {
        if (state.wakeTime && *state.wakeTime > now())
            unscheduleReadStream();
        else if (state.wakeTime)
            scheduleReadStream();
    } else {
        // Throttling was switched off while the stream slept.
        scheduleReadStream();
    }
}

bool HttpRequest::isBandwidthThrottled()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    return throttledLocked(state);
}

unsigned long HttpRequest::maxBandwidthPerSecond()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    return state.maxPerSecond;
}

void HttpRequest::setMaxBandwidthPerSecond(unsigned long bytes)
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    bool before = throttledLocked(state);
    state.maxPerSecond = bytes;
    limitAppliesLocked(state, before);
}

void HttpRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes)
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    state.usedThisPeriod += bytes;
}

void HttpRequest::recordBandwidthUsage()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    recordBandwidthUsageLocked(state);
}

unsigned long HttpRequest::averageBandwidthUsedPerSecond()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    return state.average;
}

void HttpRequest::measureBandwidthUsage()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    measureBandwidthUsageLocked(state);
}

unsigned long HttpRequest::maxUploadReadLength()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    // Each upload read gets a quarter of the limit, cut to what the period has left: limit 1000
    // with 900 used gives 250, cut to 100; with 1000 used it gives 0.
    unsigned long toRead = state.maxPerSecond / 4;
    if (state.maxPerSecond > 0 && state.usedThisPeriod + toRead > state.maxPerSecond)
        toRead = state.usedThisPeriod < state.maxPerSecond ? state.maxPerSecond - state.usedThisPeriod : 0;
    // Uploads sleep until the current period ends.
    if (toRead == 0 || periodOver(state))
        state.wakeTime = state.periodEnd;
    return toRead;
}

std::optional<double> HttpRequest::throttleWakeTime()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    return state.wakeTime;
}

// Unthrottled, the whole buffer; overdrawn, one byte; otherwise a quarter of the allowance, capped
// by the buffer and at least 1. Limit 1000 with 200 used gives 200; a 128-byte buffer gives 128.
size_t HttpRequest::throttledReadLength(size_t bufferSize)
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    if (!throttledLocked(state))
        return bufferSize;
    int64_t allowance = static_cast<int64_t>(state.maxPerSecond) - static_cast<int64_t>(state.usedThisPeriod);
    if (allowance < 0)
        return 1;
    size_t quarter = static_cast<size_t>(allowance / 4);
    return std::max<size_t>(1, std::min(bufferSize, quarter));
}

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool throttle)
{
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(WWANBandwidthLimit);
        return;
    }
    // Unsubscribing takes the bandwidth lock itself, so it runs before the lock is taken here.
    unsubscribeFromNetworkReachabilityNotifications();
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    state.maxPerSecond = 0;
    state.throttlingActive = false;
    state.onlyOnWWAN = false;
}

void HttpRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit)
{
    {
        auto& state = bandwidth();
        std::lock_guard lock(state.lock);
        bool before = throttledLocked(state);
        state.onlyOnWWAN = true;
        state.maxPerSecond = limit;
        limitAppliesLocked(state, before);
        registerLocked(state);
    }
    // Run after the lock is released, since it takes the lock itself.
    reachabilityChanged();
}

void HttpRequest::registerForNetworkReachabilityNotifications()
{
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    registerLocked(state);
}

void HttpRequest::unsubscribeFromNetworkReachabilityNotifications()
{
    auto& state = bandwidth();
    // Tokens and the reachability object are moved out under the lock, then released outside it.
    std::vector<ns::NotificationCenter::ObserverToken> observations;
    std::shared_ptr<Reachability> reachability;
    {
        std::lock_guard lock(state.lock);
        observations.swap(state.observations);
        reachability = std::move(state.wwanReachability);
    }
    for (auto& token : observations)
        ns::NotificationCenter::defaultCenter()->removeObserver(std::move(token));
    // The object goes with its notifier: nothing observes it any more.
    if (reachability)
        reachability->stopNotifier();
}

bool HttpRequest::isNetworkReachableViaWWAN()
{
    // A fresh reachability object each call, independent of the registered one.
    auto reachability = Reachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachabilityStatusWWAN;
}

void HttpRequest::reachabilityChanged()
{
    // Reachability is queried before the lock is taken.
    bool wwan = isNetworkReachableViaWWAN();
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    bool before = throttledLocked(state);
    state.throttlingActive = wwan;
    limitAppliesLocked(state, before);
}

void HttpRequest::resetBandwidthAccountingForTesting()
{
    unsubscribeFromNetworkReachabilityNotifications();
    auto& state = bandwidth();
    std::lock_guard lock(state.lock);
    state.maxPerSecond = 0;
    state.usedThisPeriod = 0;
    state.periodEnd.reset();
    state.history.clear();
    state.average = 0;
    state.wakeTime.reset();
    state.onlyOnWWAN = false;
    state.throttlingActive = false;
}

// ---------------------------------------------------------------------------------------------

HttpInputStream::HttpInputStream(Token, std::shared_ptr<net::InputStream> stream, const std::shared_ptr<HttpRequest>& request)
    : m_stream(std::move(stream))
    , m_request(request)
{
    // Without a request there is no loop, and read never posts throttling.
    if (request)
        m_request_loop = request->requestLoop(&m_request_mode);
}

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithFileAtPath(std::string path, const std::shared_ptr<HttpRequest>& request)
{
    return std::make_shared<HttpInputStream>(Token {}, net::InputStream::inputStreamWithFileAtPath(std::move(path)), request);
}

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithData(std::shared_ptr<const ns::Data> data, const std::shared_ptr<HttpRequest>& request)
{
    return std::make_shared<HttpInputStream>(Token {}, net::InputStream::inputStreamWithData(std::move(data)), request);
}

size_t HttpInputStream::allowedReadLength(size_t maxLength, bool* throttled)
{
    std::lock_guard lock(uploadReadLock());
    size_t length = maxLength;
    bool applies = HttpRequest::isBandwidthThrottled();
    if (applies) {
        unsigned long allowed = HttpRequest::maxUploadReadLength();
        if (allowed <= maxLength)
            length = allowed ? allowed : 1;
    }
    // Bytes are counted before the read; read gives back what does not arrive.
    HttpRequest::incrementBandwidthUsedInLastSecond(length);
    if (throttled)
        *throttled = applies;
    return length;
}

long HttpInputStream::read(uint8_t* buffer, size_t maxLength)
{
    bool throttled = false;
    size_t length = allowedReadLength(maxLength, &throttled);
    if (throttled && m_request_loop) {
        // Weak, so a request released before the loop runs is skipped.
        std::weak_ptr<HttpRequest> request = m_request;
        m_request_loop->perform([request] {
            if (auto owner = request.lock())
                owner->performThrottling();
        }, m_request_mode);
    }
    long got = m_stream->read(buffer, length);
    // Only the bytes that go out count: the end of the body, or a failed read, gives back the rest.
    size_t read = got > 0 ? static_cast<size_t>(got) : 0;
    if (read < length)
        giveBackBandwidth(length - read);
    // The stream's own result goes back, negative on failure.
    return got;
}

} // namespace http
