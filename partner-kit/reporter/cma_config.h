// CMAConfig: the statistics reporter's settings, one shared instance read by the reporter's,
// the store's and the dispatcher's queues: numbers and switches are atomics, texts sit behind
// a lock. CMADataConfigHolder: the two configurations the collection server may send back in a
// reply (type 1 the reporter's own, type 2 the application's), applied, kept in the event store
// across launches, and whose versions every session environment reports.
#pragma once

#include "platform/foundation/collections.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvo {

class CMAConfig {
public:
    static CMAConfig& getInstance();

    std::atomic<int> reportStrategy { 3 };
    std::atomic<unsigned> maxStoreEventCount { 1024 };
    std::atomic<unsigned> sessionTimeoutSecs { 30 };
    std::atomic<bool> statEnable { true };
    std::atomic<bool> debugEnable { false };
    std::atomic<bool> smartReporting { true };
    std::atomic<unsigned> maxSendRetryCount { 3 };
    std::atomic<bool> autoExceptionCaught { true };
    std::atomic<unsigned> minBatchReportCount { 30 };
    std::atomic<unsigned> sendPeriodMinutes { 1440 };
    std::atomic<unsigned> maxLoadEventCount { 30 };
    std::atomic<unsigned> maxParallelTimingEvents { 1024 };

    std::optional<std::string> appkey() const;
    void setAppkey(std::optional<std::string> key);
    std::string channel() const;
    void setChannel(std::string channel);
    std::optional<std::string> kk() const;
    void setKk(std::optional<std::string> account);

    // The application configuration's value for `key`, else `fallback`.
    ns::Id getCustomProperty(std::string_view key, ns::Id fallback) const;

    // Back to the defaults (tests).
    void reset();

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_appkey;
    std::string m_channel = "appstore";
    std::optional<std::string> m_kk;
};

struct CMADataConfig {
    unsigned type = 0;
    std::string content; // JSON text
    std::string md5;
    unsigned version = 0;

    // Sets "v" to the version.
    void encodeWithNoContent(ns::MutableDictionary& into) const;
    // A reply's record {"c": object, "v": number, "m": string}; false when one is missing or of another kind.
    bool decode(const ns::Dictionary& record);
};

class CMADataConfigHolder {
public:
    // Creates the shared holder once, applying the stored configurations and then running
    // `block`; later calls answer it and ignore the block.
    static std::shared_ptr<CMADataConfigHolder> initSingleton(const std::function<void()>& block);
    // nil before initSingleton.
    static std::shared_ptr<CMADataConfigHolder> getInstance();

    ns::Id getAppProperty(std::string_view key) const;
    void setConfig(const CMADataConfig& config);
    // "cfg": {"1": {"v": ...}, "2": {"v": ...}}, an empty object for a missing configuration.
    void encode(ns::MutableDictionary& into) const;
    std::optional<CMADataConfig> getConfig(unsigned type) const;
    void updateConfig(const ns::Dictionary& record, unsigned type);
    void updateOnlineConfig(const ns::Id& reply);

    // Forgets the shared holder (tests).
    static void resetForTesting();

private:
    mutable std::mutex m_lock;
    std::optional<CMADataConfig> m_sdk_cfg;
    std::optional<CMADataConfig> m_app_cfg;
    std::shared_ptr<ns::Dictionary> m_app_properties;
};

} // namespace corvo
