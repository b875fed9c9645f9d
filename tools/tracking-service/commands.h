// The tracking service's protocol logic: opens a request envelope, runs one of the eighteen
// commands against the store and answers the reply envelope. Knows nothing of HTTP.
// Rules: every request gets a reply, failures as a non-zero code with a message, never an
// exception; commands that touch the store run as one transaction each, so concurrent
// requests from many threads are safe.
#pragma once

#include "tools/tracking-service/progress.h"
#include "tools/tracking-service/store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tracking {

class TrackingService {
public:
    TrackingService(TrackingStore& store, uint64_t seed);

    // What one request came to; the HTTP front writes `reply` and logs the rest.
    struct Outcome {
        nlohmann::json reply;
        std::string cmd;
        std::string uid;
        int code { 0 };
        std::string message;
    };
    Outcome handleRequest(std::string_view body, int64_t now);

    // From now on the base information offers version `version` (empty: none newer).
    void announceVersion(std::string version) { m_announced_version = std::move(version); }

    // The next request of `cmd` is refused with `code` and `message`; the refusal names the
    // order and number the request was about (order_id, exid, exnum as sent), as a refusal of
    // one shipment does. Lets tests have a refusal the store would never give.
    void refuseNext(std::string cmd, int code, std::string message);

    // Pending push payloads for a device token, oldest first; taking them clears them.
    nlohmann::json takePendingPushes(std::string_view token);
    // Ties a device token to a user, as report.pushid does, for a device that registers over
    // plain HTTP; an unknown uid is adopted. False for an empty or too long token or a uid
    // that is not a positive integer.
    bool registerPushToken(std::string_view uid, std::string_view token, int64_t now);
    // {uid, gids}: the favourite deals of a user; nullopt when `uid` is not a positive integer.
    std::optional<nlohmann::json> favouritesOf(std::string_view uid);

private:
    struct Request;
    struct Command;
    static const Command* findCommand(std::string_view name);

    nlohmann::json doRegister(const Request&);
    nlohmann::json doBaseInfo(const Request&);
    nlohmann::json doReportPushId(const Request&);
    nlohmann::json doCreateOrder(const Request&);
    nlohmann::json doUpdateOrder(const Request&);
    nlohmann::json doDeleteOrder(const Request&);
    nlohmann::json doDeleteNumber(const Request&);
    nlohmann::json doQueryNumber(const Request&);
    nlohmann::json doUnreadList(const Request&);
    nlohmann::json doForwardingList(const Request&);
    nlohmann::json doStandardList(const Request&);
    nlohmann::json doInfoList(const Request&);
    nlohmann::json doInfoSub(const Request&);
    nlohmann::json doDeals(const Request&);
    nlohmann::json doDealsUnread(const Request&);
    nlohmann::json doCollect(const Request&);
    nlohmann::json doUncollect(const Request&);
    nlohmann::json doOrderList(const Request&);

    struct Refusal {
        int code;
        std::string message;
    };
    std::optional<Refusal> takeRefusal(std::string_view cmd);

    OrderRow ownedOrder(const Request&);
    // Lets a shipment move on by one look; answers whether new lines appeared.
    bool advance(const Courier& courier, const std::string& exnum, int64_t now);

    TrackingStore& m_store;
    Tracker m_tracker;
    std::string m_announced_version;
    std::mutex m_refusals_lock;
    std::map<std::string, Refusal, std::less<>> m_refusals;
};

} // namespace tracking
