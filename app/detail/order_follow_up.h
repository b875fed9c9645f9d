// OrderFollowUp: finishes what an order detail screen started when the user leaves it before the
// service has answered, as if the screen had stayed. An order whose creation is on its way joins
// the order list when its id comes and each of its waiting numbers is queried; a number whose
// query is on its way is kept with the offline message when that query fails; an order whose
// creation fails is kept with a local "$" id, its waiting numbers offline, for the update loop.
//
// What waits is the order's OrderWaitingWork record, the one the screen kept: the follow-up
// finishes the records marked `left`.
// For: the detail screen's back action (hand-over) and the shell (creation at launch, a block to
// redraw the orders tab).
// Rules:
//  - Main thread only. One follow-up per launched application; it observes "create.order",
//    "query.exnum" and "error" from its creation (before the orders tab, after the shell's own
//    failure routing) until it is destroyed.
//  - Answers are matched to their order: a creation by the order the client names in the
//    notification's user info, a query by the order's id and the number it names.
//  - Nothing is shown: no tips, no alerts; the order list is saved after every change.
//  - An order the user deleted, or left with neither title nor number, before its id came is
//    deleted on the service once the id comes.
#pragma once

#include "app/detail/order_waiting_work.h"

#include "core/model/order_objects.h"

#include "platform/foundation/notification_center.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class OrderFollowUp {
public:
    // `changed` runs after the order list changed (the orders tab redraws).
    static std::shared_ptr<OrderFollowUp> create(std::function<void()> changed);
    ~OrderFollowUp();
    OrderFollowUp(const OrderFollowUp&) = delete;
    OrderFollowUp& operator=(const OrderFollowUp&) = delete;

    // The screen showing the order is gone: its waiting work (OrderWaitingWork) is finished here.
    // A creation on its way goes on; a waiting number without an id or a creation is kept offline
    // now; a query on its way is waited for; nothing waiting, the record is forgotten.
    void followLeftOrder(const std::shared_ptr<core::OrderBindObject>& order);

    // Orders still followed.
    size_t count() const;

    // A number and its order, as kept offline.
    struct Entry {
        std::shared_ptr<core::OrderBindObject> order;
        std::string exid;
        std::string exnum;
        bool creating;
    };
    // Puts the entry's number into its order with `message` unless the order holds it already:
    // at row `at` when that is one, else at the end.
    static void keepNumber(const Entry& entry, const std::string& message, long at = -1);

    struct Token { };
    OrderFollowUp(Token, std::function<void()> changed);

private:
    void orderCreated(const std::shared_ptr<ns::Notification>& notification);
    void queried(const std::shared_ptr<ns::Notification>& notification);
    void failed(const std::shared_ptr<ns::Notification>& notification);
    void finished();

    std::function<void()> m_changed;
};

} // namespace app
