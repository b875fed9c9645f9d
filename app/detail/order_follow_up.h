// OrderFollowUp: finishes what an order detail screen started when the user leaves it before the
// service has answered, as if the screen had stayed. An order whose creation is on its way joins
// the order list when its id comes and its waiting number is queried; a number whose query is on
// its way is kept with the offline message when the query fails; an order whose creation fails
// is kept with a local "$" id, its waiting number offline, for the update loop to finish.
//
// For: the detail screen's back action (hand-over) and the shell (creation at launch, a block to
// redraw the orders tab).
// Rules:
//  - Main thread only. One follow-up per launched application; it observes "create.order",
//    "query.exnum" and "error" from its creation (before the orders tab, after the shell's own
//    failure routing) until it is destroyed.
//  - Answers are matched to their order: a creation by the order the client names in the
//    notification's user info, a query by the order's id.
//  - Nothing is shown: no tips, no alerts; the order list is saved after every change.
#pragma once

#include "core/model/order_objects.h"

#include "platform/foundation/notification_center.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

// A local order id for an order the service could not create: "$" and a random number.
std::shared_ptr<ns::String> localOrderID();

class OrderFollowUp {
public:
    // `changed` runs after the order list changed (the orders tab redraws).
    static std::shared_ptr<OrderFollowUp> create(std::function<void()> changed);
    ~OrderFollowUp();
    OrderFollowUp(const OrderFollowUp&) = delete;
    OrderFollowUp& operator=(const OrderFollowUp&) = delete;

    // The order's creation is on its way; `exid` and `exnum` name the number waiting for the id
    // (empty: none). An order left with neither title nor number is dropped once created.
    void followCreation(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum);
    // The query of a number new to the order (it has its id) is on its way.
    void followQuery(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum);
    // An order the service could not create: kept now with a local id, its number offline.
    void keepOffline(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum);

    // Orders still followed.
    size_t count() const { return m_entries.size(); }

    struct Token { };
    OrderFollowUp(Token, std::function<void()> changed);

private:
    struct Entry {
        std::shared_ptr<core::OrderBindObject> order;
        std::string exid;
        std::string exnum;
        bool creating;
    };

    void orderCreated(const std::shared_ptr<ns::Notification>& notification);
    void queried(const std::shared_ptr<ns::Notification>& notification);
    void failed(const std::shared_ptr<ns::Notification>& notification);
    // Puts the entry's number into its order with `message` unless the order holds it already.
    static void keepNumber(const Entry& entry, const std::string& message);
    void finished();

    std::function<void()> m_changed;
    std::vector<Entry> m_entries;
};

} // namespace app
