// OrderWaitingWork: what each order still waits for from the service, beside its stored update
// state `step`: its creation on its way (and the title it carries), every number the user
// confirmed that has no answer yet (each with whether its own query is on its way, and the number
// it replaces when an edit confirmed it), a delete
// asked for meanwhile, and whether a detail screen still shows the order or the follow-up
// finishes the work for it.
//
// For: the order detail screen and OrderFollowUp, which read and change the same record, and the
// shell (the failure routing asks whether the shown order is being created; the end of life keeps
// what is unanswered). Not for: the stored state of an order (`step`, its numbers), nor the
// client's own guard against creating one order twice.
// Rules:
//  - Main thread only. Each order has at most one record, made when it first waits for something
//    and forgotten when nothing is left to wait for.
//  - `step` says what the screen shows; this record says what is on its way. "The creation has
//    answered" never decides alone what becomes of a number that is waiting: both are read.
//  - Every answer, failure or refusal settles the number it names, never another one.
//  - A record held by a screen is finished by that screen; one marked `left` by the follow-up.
//    A screen opened again on the order takes its record back.
#pragma once

#include "core/model/order_objects.h"

#include <memory>
#include <string>
#include <vector>

namespace app {

class OrderWaitingWork {
public:
    // A number the user confirmed that the order does not hold with an answer yet.
    struct Number {
        std::string exid;
        std::string exnum;
        // Its "query.exnum" is on its way.
        bool querying = false;
        // Confirmed by an edit: the number it replaces, which goes once this one is in the order
        // or kept for later, whether a screen still shows the order or not.
        std::string replacedExid;
        std::string replacedExnum;
    };

    struct Work {
        std::shared_ptr<core::OrderBindObject> order;
        // Its "create.order" is on its way, carrying `sentTitle`.
        bool creating = false;
        std::string sentTitle;
        // The numbers confirmed and not yet answered, oldest first.
        std::vector<Number> numbers;
        // The user deleted the order: nothing of it is kept again, and a creation on its way
        // deletes it on the service once its id comes.
        bool deleted = false;
        // No screen shows the order any more: the follow-up finishes this work.
        bool left = false;

        bool hasNumber() const { return !numbers.empty(); }
        bool anyQuerying() const;
        // The waiting number with this company and number; nil when none.
        Number* number(const std::string& exid, const std::string& exnum);
        // The number, added when it does not wait yet (not querying).
        Number& add(const std::string& exid, const std::string& exnum);
        void drop(const std::string& exid, const std::string& exnum);
        // Drops the numbers the order holds now (their answer came); the number an edit replaced
        // goes then, from the order and from the service.
        void dropAnswered();
        void clearNumbers() { numbers.clear(); }
    };

    static OrderWaitingWork& shared();

    // The order's record; nil when it waits for nothing.
    Work* find(const core::OrderBindObject* order);
    // The order's record, made when missing.
    Work& of(const std::shared_ptr<core::OrderBindObject>& order);
    void forget(const core::OrderBindObject* order);
    // The records the follow-up finishes.
    std::vector<Work*> leftWork();

    // The creation's answer `orderID` taken for the record's order: the order gets the id (and the
    // default title when it has none) and joins the order list; a title changed meanwhile is sent.
    // False when the order was deleted meanwhile: it is then deleted on the service instead.
    static bool adoptOrderID(Work& work, const std::shared_ptr<ns::String>& orderID);
    // An order the service could not create, or whose creation cannot be waited for: kept with a
    // local "$" id and the default title when it has none, each waiting number offline, in the
    // order list, for the update loop to create it and query its numbers.
    static void keepOffline(Work& work);
    // A waiting number whose answer will not come (its query failed, or the application ends):
    // kept in the order with `message`, for a refresh or the update loop to bring to the service.
    // One confirmed by an edit stands where the replaced number stood, and that one goes from the
    // order and from the service (at the next start when the application ends).
    static void keepUnanswered(Work& work, const Number& number, const std::string& message, bool atEnd = false);

    // The person deletes the order, on its screen or in the order list: it leaves the list, what
    // waited for it (its numbers, its creation's failure) brings nothing of it back, and the
    // service is told once it knows the order's id (an order it never created is not told).
    static void deleteOrder(const std::shared_ptr<core::OrderBindObject>& order);

    // The application ends: whatever still waits for an answer is kept in the order list as it
    // would be after a failure (unanswered numbers offline, uncreated orders with a local id), and
    // every record is forgotten.
    void keepUnansweredAtEnd();
    // A launch starts with nothing on its way.
    void forgetAll() { m_work.clear(); }

private:
    std::vector<std::unique_ptr<Work>> m_work;
};

// A local order id for an order the service could not create: "$" and a random number.
std::shared_ptr<ns::String> localOrderID();

} // namespace app
