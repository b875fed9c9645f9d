// The service's SQLite store: users and their push tokens, orders, the courier numbers on each
// order, every shipment's revealed tracking lines, favourite deals and pending push payloads.
// One connection behind one mutex: callers run a group of operations as one transaction with
// `transaction`, and may call the other operations only inside it. Failures throw SqliteError;
// the transaction is then rolled back.
#pragma once

#include "tools/tracking-service/sqlite.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tracking {

struct OrderRow {
    int64_t orderId;
    std::string title;
    bool done;
};

struct NumberRow {
    std::string exid;
    std::string exnum;
    int64_t seen;       // how many tracking lines this order has been sent
};

struct ProgressLine {
    std::string text;
    int64_t time;
};

struct Watcher {
    int64_t orderId;
    std::string token;
};

class TrackingStore {
public:
    explicit TrackingStore(const std::string& path);

    template<typename F>
    auto transaction(F&& body) -> decltype(body())
    {
        std::lock_guard lock(m_mutex);
        m_db.execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                m_db.execute("COMMIT");
            } else {
                auto result = body();
                m_db.execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Users. Ids are positive; an id that a client kept from an earlier store is adopted.
    int64_t registerUser(int64_t now);
    void adoptUser(int64_t uid, int64_t now);
    void setPushToken(int64_t uid, std::string_view token);

    // Orders, always of one user: another user's order is not found.
    int64_t createOrder(int64_t uid, std::string_view title, int64_t now);
    std::optional<OrderRow> order(int64_t uid, int64_t orderId);
    std::vector<OrderRow> orders(int64_t uid);
    void updateOrder(int64_t orderId, bool done, std::string_view title);
    void deleteOrder(int64_t orderId);

    // Courier numbers of an order, oldest first.
    std::vector<NumberRow> numbers(int64_t orderId);
    std::optional<NumberRow> number(int64_t orderId, std::string_view exid, std::string_view exnum);
    void addNumber(int64_t orderId, std::string_view exid, std::string_view exnum, int64_t now);
    void setSeen(int64_t orderId, std::string_view exid, std::string_view exnum, int64_t seen);
    void deleteNumber(int64_t orderId, std::string_view exid, std::string_view exnum);
    // Orders with this number whose users have a push token.
    std::vector<Watcher> watchers(std::string_view exid, std::string_view exnum);

    // Shipments: how often each was looked at, and its revealed lines, oldest first.
    int64_t ticks(std::string_view exid, std::string_view exnum);
    void setTicks(std::string_view exid, std::string_view exnum, int64_t ticks);
    std::vector<ProgressLine> lines(std::string_view exid, std::string_view exnum);
    void appendLine(std::string_view exid, std::string_view exnum, int64_t index, std::string_view text, int64_t time);

    void setFavourite(int64_t uid, std::string_view gid, bool favourite);
    // The user's favourite deals, ordered by gid.
    std::vector<std::string> favourites(int64_t uid);

    void addPush(std::string_view token, std::string_view payload);
    // Pending payloads for the token, oldest first; they are removed.
    std::vector<std::string> takePushes(std::string_view token);

private:
    void rollback();

    std::mutex m_mutex;
    Database m_db;
};

} // namespace tracking
