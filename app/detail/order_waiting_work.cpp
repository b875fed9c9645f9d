/*
 * Keeps, per order, what is still on its way to or from the tracking service, and applies the
 * answers to the order list and the service. A singleton holds one heap-allocated Work per order
 * in m_work: of() makes a record, find() looks one up, forget() drops one, and
 * keepUnansweredAtEnd() or forgetAll() clear them all. dropAnswered() and keepUnanswered() both
 * pass through removeReplaced(), which takes the number an edit replaced out of the order, saves
 * the catalog and tells the service either now or at the next start. adoptOrderID(), keepOffline()
 * and deleteOrder() settle an order's creation and deletion, and the creating and deleted flags
 * decide which of them informs the service.
 */
#include "app/detail/order_waiting_work.h"

#include "app/detail/order_follow_up.h"
#include "app/detail/order_info_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/foundation/format.h"

#include <algorithm>
#include <random>

namespace app {

namespace {

// Null text reads as empty, so the title checks treat a missing title and an empty one alike.
std::string waitingText(const std::shared_ptr<ns::String>& text)
{
    return text ? text->utf8() : std::string();
}

// The number an edit replaced leaves the order (answers on their way no longer bring it back)
// and the service; at the end of life its delete waits for the next start.
void removeReplaced(core::OrderBindObject& order, const OrderWaitingWork::Number& number, bool atEnd)
{
    // Only a number confirmed by an edit carries a replaced number; for any other number the call
    // does nothing.
    if (number.replacedExnum.empty())
        return;
    auto exid = ns::str(number.replacedExid);
    auto exnum = ns::str(number.replacedExnum);
    // Once: a number the order no longer holds went with what removed it.
    if (!order.removeSubExpress(exid, exnum))
        return;
    // The catalog is saved only when the number was really removed, so a repeated call writes
    // nothing and posts no second delete.
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    auto header = order.order();
    // Without a legal header the service is not told, but the local removal and the save still
    // stand.
    if (!header || !header->isLegal())
        return;
    auto engine = core::ServerEngine::sharedServerEngine();
    // At the end of life the engine is asked to keep the delete and send it on the next start
    // instead of posting it now.
    if (atEnd)
        engine->keepDeleteExnumForNextStart(exnum, header->orderID(), exid);
    else
        engine->PostDeleteExnum(exnum, header->orderID(), exid);
}

} // namespace

// Seeded once per process; each call yields "$" followed by a number in 0..INT32_MAX, e.g.
// "$48213", and adoptOrderID reads that "$" prefix as not a service id.
std::shared_ptr<ns::String> localOrderID()
{
    static std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<int32_t> number(0, INT32_MAX);
    return ns::str(ns::format("$%d", number(generator)));
}

bool OrderWaitingWork::Work::anyQuerying() const
{
    return std::any_of(numbers.begin(), numbers.end(), [](const Number& number) { return number.querying; });
}

OrderWaitingWork::Number* OrderWaitingWork::Work::number(const std::string& exid, const std::string& exnum)
{
    auto found = std::find_if(numbers.begin(), numbers.end(), [&](const Number& number) { return number.exid == exid && number.exnum == exnum; });
    // The pointer points into numbers, so it becomes invalid as soon as add() or drop() changes
    // the vector.
    return found == numbers.end() ? nullptr : &*found;
}

OrderWaitingWork::Number& OrderWaitingWork::Work::add(const std::string& exid, const std::string& exnum)
{
    // A pair that is already waiting comes back unchanged, with its querying flag and replaced
    // number, so each pair appears at most once.
    if (auto* waiting = number(exid, exnum))
        return *waiting;
    numbers.push_back({ exid, exnum, false, {}, {} });
    return numbers.back();
}

void OrderWaitingWork::Work::drop(const std::string& exid, const std::string& exnum)
{
    // Removes every entry with this pair; a pair that is not waiting leaves the list as it was.
    std::erase_if(numbers, [&](const Number& number) { return number.exid == exid && number.exnum == exnum; });
}

void OrderWaitingWork::Work::dropAnswered()
{
    std::vector<Number> answered;
    // A number counts as answered once the order holds it, and it is copied aside before the erase
    // destroys it.
    std::erase_if(numbers, [&](const Number& number) {
        bool held = order->isExistedOrderID(ns::str(number.exid), ns::str(number.exnum));
        if (held)
            answered.push_back(number);
        return held;
    });
    // The replaced numbers go only after the erase, once the record no longer lists the answered
    // ones; atEnd is false because the application is still running.
    for (auto& number : answered)
        removeReplaced(*order, number, false);
}

OrderWaitingWork& OrderWaitingWork::shared()
{
    // A function-local static, built on first use and shared by every caller.
    static OrderWaitingWork work;
    return work;
}

OrderWaitingWork::Work* OrderWaitingWork::find(const core::OrderBindObject* order)
{
    // Records are matched by the order object's address and not by its id, so an order that has no
    // id yet is found too.
    auto found = std::find_if(m_work.begin(), m_work.end(), [order](const auto& work) { return work->order.get() == order; });
    return found == m_work.end() ? nullptr : found->get();
}

OrderWaitingWork::Work& OrderWaitingWork::of(const std::shared_ptr<core::OrderBindObject>& order)
{
    if (auto* work = find(order.get()))
        return *work;
    // Each Work lives behind a unique_ptr, so a Work& or Work* handed out stays valid while other
    // records are added; only forget() or a clear destroys it.
    m_work.push_back(std::make_unique<Work>());
    m_work.back()->order = order;
    return *m_work.back();
}

void OrderWaitingWork::forget(const core::OrderBindObject* order)
{
    std::erase_if(m_work, [order](const auto& work) { return work->order.get() == order; });
}

std::vector<OrderWaitingWork::Work*> OrderWaitingWork::leftWork()
{
    std::vector<Work*> left;
    for (auto& work : m_work)
        if (work->left)
            left.push_back(work.get());
    return left;
}

bool OrderWaitingWork::adoptOrderID(Work& work, const std::shared_ptr<ns::String>& orderID)
{
    // Cleared first, so a delete that arrives after this call no longer waits for the creation's
    // answer.
    work.creating = false;
    auto header = work.order->order();
    // Worked: "123" is legal, while "" and a local "$7" are not, so a local id is never used to
    // address the service.
    bool legal = orderID && orderID->length() > 0 && !orderID->hasPrefix("$");
    if (work.deleted || !header) {
        // Removed from the list already; what the service now holds goes too.
        if (legal)
            core::ServerEngine::sharedServerEngine()->PostDeleteOrder(orderID);
        work.clearNumbers();
        return false;
    }
    // The default title is given before the comparison below, so it counts as a change when the
    // creation carried a different title.
    if (waitingText(header->title()).empty())
        header->setTitle(toolkit::CSUtil::defaultTitle());
    header->setOrderID(orderID);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(work.order);
    // Edited while the creation was on its way: the service has the title the creation carried.
    if (legal && waitingText(header->title()) != work.sentTitle)
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
    return true;
}

void OrderWaitingWork::deleteOrder(const std::shared_ptr<core::OrderBindObject>& order)
{
    if (!order)
        return;
    // The order leaves the catalog first, whatever is still waiting for it.
    core::OrderCatalog::sharedOrderCatalog()->removeBindObject(order);
    if (auto* work = shared().find(order.get())) {
        work->deleted = true;
        // With the numbers cleared, no later answer or failure keeps them in an order that is
        // gone.
        work->clearNumbers();
        // Without its id the service cannot be told yet: deleted there once the id comes.
        if (work->creating)
            return;
    }
    auto header = order->order();
    auto orderID = header ? header->orderID() : nullptr;
    if (orderID && orderID->length() > 0)
        core::ServerEngine::sharedServerEngine()->PostDeleteOrder(orderID);
}

void OrderWaitingWork::keepOffline(Work& work)
{
    auto header = work.order->order();
    // A deleted order, or one without its header, is not brought back into the list.
    if (!header || work.deleted)
        return;
    work.creating = false;
    if (waitingText(header->title()).empty())
        header->setTitle(toolkit::CSUtil::defaultTitle());
    header->setOrderID(localOrderID());
    // Each waiting number is kept in the order with the offline tip before clearNumbers discards
    // the list.
    for (auto& number : work.numbers)
        keepUnanswered(work, number, OrderOfflineTip);
    work.clearNumbers();
    // Settled as far as any screen is concerned: the update loop creates it and queries its numbers.
    work.order->setStep(OrderInfoViewController::StepSettled);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(work.order);
}

void OrderWaitingWork::keepUnanswered(Work& work, const Number& number, const std::string& message, bool atEnd)
{
    // Stays -1 when no replaced number is found, for instance when it has already left the order.
    long place = -1;
    if (!number.replacedExnum.empty()) {
        // The place is looked up before removeReplaced runs, because after that the replaced
        // number is no longer in the list.
        auto list = work.order->subExpressArray();
        auto exid = ns::str(number.replacedExid);
        auto exnum = ns::str(number.replacedExnum);
        // Stops at the first match; a null list leaves place at -1.
        for (size_t i = 0; list && i < list->count() && place < 0; ++i)
            if (auto express = list->objectAtIndexAs<core::SubExpress>(i); express && express->matches(exid.get(), exnum.get()))
                place = static_cast<long>(i);
        removeReplaced(*work.order, number, atEnd);
    }
    OrderFollowUp::keepNumber({ work.order, number.exid, number.exnum, false }, message, place);
}

void OrderWaitingWork::keepUnansweredAtEnd()
{
    for (auto& work : m_work) {
        auto header = work->order->order();
        // Deleted orders and records without a header keep nothing.
        if (work->deleted || !header)
            continue;
        if (!header->orderID() || header->orderID()->length() == 0) {
            // Its creation's answer may still reach the service: at worst the service keeps that
            // order empty, and the update loop creates this one again after the relaunch.
            if (work->hasNumber() || !waitingText(header->title()).empty())
                keepOffline(*work);
        } else {
            bool edited = false;
            for (auto& number : work->numbers) {
                // With atEnd true, the service delete of each replaced number waits for the next
                // start.
                keepUnanswered(*work, number, OrderOfflineTip, true);
                edited = edited || !number.replacedExnum.empty();
            }
            if (work->order->step() == OrderInfoViewController::StepQuerying)
                work->order->setStep(OrderInfoViewController::StepOffline);
            // The edit's query set 4, which nothing after the relaunch would settle.
            else if (edited && work->order->step() == OrderInfoViewController::StepUpdating)
                work->order->setStep(OrderInfoViewController::StepSettled);
        }
    }
    // Every record goes, including those skipped above.
    m_work.clear();
}

} // namespace app
