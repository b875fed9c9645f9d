/*
 * Follows orders whose waiting work has been marked left while their creation or courier-number
 * queries were still under way. create clears all shared OrderWaitingWork and then subscribes to
 * "create.order", "query.exnum" and service errors; the destructor unsubscribes. followLeftOrder
 * settles an order's work at once or marks it left. orderCreated, queried and failed then update
 * that left work and the order's step as answers arrive. Each real change goes through finished,
 * which saves the order catalog and then calls the change callback. keepNumber adds one courier
 * number to an order's list.
 */
#include "app/detail/order_follow_up.h"

#include "app/detail/order_info_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/whole_number.h"

#include <algorithm>

namespace app {

namespace {

using Step = OrderInfoViewController::Step;

// Null and NSNull give "", strings their text, and any other value its formatted description (e.g.
// 42 gives "42").
std::string followUpText(const ns::Id& value)
{
    if (!value || ns::as<ns::Null>(value))
        return {};
    if (auto text = ns::as<ns::String>(value))
        return text->utf8();
    return ns::format("%@", value);
}

std::string orderIDOf(const core::OrderBindObject& order)
{
    auto header = order.order();
    return header ? followUpText(header->orderID()) : std::string();
}

// The order a creation's answer names in its user info (or, for a transfer failure, its error's).
const ns::Object* createdOrderOf(const ns::Notification& notification)
{
    // The notification's own user info is checked first, then that of an error object. The raw
    // pointer is matched by identity against the waiting entries.
    for (auto info : { notification.userInfo(), ns::as<ns::Error>(notification.object()) ? ns::as<ns::Error>(notification.object())->userInfo() : nullptr })
        if (auto order = info ? info->objectForKey(core::ServerEngine::OrderInfoKey) : nullptr)
            return order.get();
    return nullptr;
}

} // namespace

std::shared_ptr<OrderFollowUp> OrderFollowUp::create(std::function<void()> changed)
{
    auto followUp = std::make_shared<OrderFollowUp>(Token {}, std::move(changed));
    // Work left over from before this follow-up was made is dropped, not followed.
    OrderWaitingWork::shared().forgetAll();
    auto center = ns::NotificationCenter::defaultCenter();
    // The observers are removed in the destructor, which ends the lambdas' use of this raw
    // pointer.
    auto* self = followUp.get();
    center->addObserver(self, "create.order", nullptr, [self](const auto& n) { self->orderCreated(n); });
    center->addObserver(self, "query.exnum", nullptr, [self](const auto& n) { self->queried(n); });
    center->addObserver(self, core::ServerEngine::ErrorNotification, nullptr, [self](const auto& n) { self->failed(n); });
    return followUp;
}

OrderFollowUp::OrderFollowUp(Token, std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

OrderFollowUp::~OrderFollowUp()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

size_t OrderFollowUp::count() const
{
    return OrderWaitingWork::shared().leftWork().size();
}

void OrderFollowUp::followLeftOrder(const std::shared_ptr<core::OrderBindObject>& order)
{
    auto& waiting = OrderWaitingWork::shared();
    auto* work = order ? waiting.find(order.get()) : nullptr;
    // An order with no waiting work is not touched.
    if (!work)
        return;
    auto header = order->order();
    // Deleted work whose creation is over needs nothing more.
    if (work->deleted && !work->creating) {
        waiting.forget(order.get());
        return;
    }
    // Answered numbers are dropped first, so only still-waiting numbers count below.
    work->dropAnswered();
    bool numberWaits = work->hasNumber();
    if (work->creating) {
        // Left with neither title nor number: as the back action drops such an order once it has an id.
        auto numbers = order->subExpressArray();
        // Marked deleted so that if the creation fails, failed keeps nothing for it.
        if (!numberWaits && followUpText(header ? header->title() : nullptr).empty() && (!numbers || numbers->count() == 0))
            work->deleted = true;
        // Left creating work is finished by orderCreated or failed.
        work->left = true;
    } else if (header && followUpText(header->orderID()).empty() && (numberWaits || !followUpText(header->title()).empty())) {
        // Its creation failed while the screen showed: kept, with its title and its numbers, for
        // the update loop to finish.
        OrderWaitingWork::keepOffline(*work);
        waiting.forget(order.get());
        finished();
    } else if (numberWaits) {
        // A number whose query is not on its way has nothing left to wait for: kept offline now.
        bool kept = false;
        // Only numbers with no query on its way are kept unanswered with the offline tip; querying
        // ones stay to wait for their reply.
        for (auto& number : work->numbers)
            if (!number.querying) {
                OrderWaitingWork::keepUnanswered(*work, number, OrderOfflineTip);
                kept = true;
            }
        std::erase_if(work->numbers, [](const OrderWaitingWork::Number& number) { return !number.querying; });
        if (work->hasNumber())
            work->left = true;
        else
            waiting.forget(order.get());
        // Saving and the callback happen only when a number was actually kept.
        if (kept)
            finished();
    } else {
        waiting.forget(order.get());
    }
}

void OrderFollowUp::keepNumber(const Entry& entry, const std::string& message, long at)
{
    // Nothing is added without both an id and a number, or when the order already holds that pair.
    if (entry.exid.empty() || entry.exnum.empty() || entry.order->isExistedOrderID(ns::str(entry.exid), ns::str(entry.exnum)))
        return;
    auto number = core::SubExpress::create();
    number->setUpdating(0);
    number->setExid(ns::str(entry.exid));
    number->setExnum(ns::str(entry.exnum));
    number->setMsg(ns::str(message));
    number->setStatus(0);
    // The time is whole seconds since 1970.
    number->setTime(static_cast<int32_t>(ns::clampedWhole<int64_t>(ns::Date::now()->timeIntervalSince1970())));
    // A fresh array is built from the old entries and set on the order, so the order's list is
    // replaced rather than edited in place.
    auto list = ns::MutableArray::create();
    if (auto old = entry.order->subExpressArray())
        for (size_t i = 0; i < old->count(); ++i)
            list->addObject(old->objectAtIndex(i));
    // An index inside the list inserts before that entry; a negative or too-large one appends.
    // With 3 entries, at 1 puts it second, while at 3 or -1 puts it last.
    if (at >= 0 && static_cast<size_t>(at) < list->count())
        list->insertObject(number, static_cast<size_t>(at));
    else
        list->addObject(number);
    entry.order->setSubExpressArray(list);
}

void OrderFollowUp::finished()
{
    // The catalog is saved before the callback, so the callback sees the saved state.
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    if (m_changed)
        m_changed();
}

void OrderFollowUp::orderCreated(const std::shared_ptr<ns::Notification>& notification)
{
    auto created = createdOrderOf(*notification);
    auto orderID = ns::as<ns::String>(notification->object());
    // Handled only when the order comes in the user info and a non-empty id string comes as the
    // object.
    if (!created || !orderID || orderID->length() == 0)
        return;
    auto& waiting = OrderWaitingWork::shared();
    auto* work = waiting.find(static_cast<const core::OrderBindObject*>(created));
    // Only left work whose creation is still pending is handled here.
    if (!work || !work->left || !work->creating)
        return;
    auto order = work->order;
    // If the id cannot be adopted, the work is forgotten.
    if (!OrderWaitingWork::adoptOrderID(*work, orderID)) {
        waiting.forget(order.get());
        return;
    }
    work->dropAnswered();
    if (work->hasNumber()) {
        // Each number confirmed meanwhile is queried now.
        order->setStep(Step::StepQuerying);
        // The requests are sent from a copy taken beforehand, so changes to work->numbers while
        // they go out do not affect this loop.
        auto numbers = work->numbers;
        for (auto& number : work->numbers)
            number.querying = true;
        for (auto& number : numbers)
            core::ServerEngine::sharedServerEngine()->RequestQueryExpress(orderID, ns::str(number.exid), ns::str(number.exnum));
    } else {
        // With no number waiting, the order is settled at once.
        order->setStep(Step::StepSettled);
        waiting.forget(order.get());
    }
    finished();
}

void OrderFollowUp::queried(const std::shared_ptr<ns::Notification>& notification)
{
    auto result = ns::as<ns::Dictionary>(notification->object());
    std::string replied = result ? followUpText(result->objectForKey("order_id")) : std::string();
    // A reply without an order id cannot be matched and is ignored.
    if (replied.empty())
        return;
    auto& waiting = OrderWaitingWork::shared();
    bool changed = false;
    for (auto* work : waiting.leftWork()) {
        // Creating work has no id yet, so no reply can match it.
        if (work->creating || orderIDOf(*work->order) != replied)
            continue;
        // Only the numbers now in the order are answered; another number's answer leaves the
        // rest waiting.
        size_t before = work->numbers.size();
        work->dropAnswered();
        // If nothing was dropped, the answer was for none of this order's waiting numbers.
        if (work->numbers.size() == before)
            continue;
        changed = true;
        if (work->hasNumber())
            continue;
        // Only a querying step moves to settled; any other step stays.
        if (work->order->step() == Step::StepQuerying)
            work->order->setStep(Step::StepSettled);
        waiting.forget(work->order.get());
    }
    if (changed)
        finished();
}

void OrderFollowUp::failed(const std::shared_ptr<ns::Notification>& notification)
{
    auto object = notification->object();
    auto error = ns::as<ns::Error>(object);
    auto reply = ns::as<ns::Dictionary>(object);
    auto errorInfo = error ? error->userInfo() : nullptr;
    // The command comes from the error's user info, or else from a refused reply's dictionary.
    std::string cmd = followUpText(errorInfo ? errorInfo->objectForKey("cmd") : (reply ? reply->objectForKey("cmd") : nullptr));
    auto& waiting = OrderWaitingWork::shared();

    if (cmd == "create.order") {
        auto created = createdOrderOf(*notification);
        auto* work = created ? waiting.find(static_cast<const core::OrderBindObject*>(created)) : nullptr;
        if (!work || !work->left || !work->creating)
            return;
        auto order = work->order;
        auto header = order->order();
        // Deleted work, or work with neither a number nor a title, is not kept. Either way it is
        // forgotten.
        if (!work->deleted && (work->hasNumber() || (header && !followUpText(header->title()).empty()))) {
            OrderWaitingWork::keepOffline(*work);
            finished();
        }
        waiting.forget(order.get());
        return;
    }
    if (cmd != "query.exnum")
        return;
    // The order a failed query was for: a transfer failure names it in its user info, a refusal
    // in its data.
    std::string failedOrder;
    std::string failedNumber;
    // The offline tip is the default; a refusal's own "msg" replaces it.
    std::string message = OrderOfflineTip;
    if (errorInfo) {
        failedOrder = followUpText(errorInfo->objectForKey("order_id"));
        failedNumber = followUpText(errorInfo->objectForKey("exnum"));
    } else if (reply) {
        auto data = reply->objectForKeyAs<ns::Dictionary>("data");
        failedOrder = followUpText(data ? data->objectForKey("order_id") : nullptr);
        failedNumber = followUpText(data ? data->objectForKey("exnum") : nullptr);
        if (auto msg = followUpText(reply->objectForKey("msg")); !msg.empty())
            message = msg;
    }
    // A failure that names no order cannot be matched.
    if (failedOrder.empty())
        return;
    bool changed = false;
    for (auto* work : waiting.leftWork()) {
        if (work->creating || orderIDOf(*work->order) != failedOrder)
            continue;
        // The failure settles the number it names (every querying one when it names none).
        bool settled = false;
        for (auto& number : work->numbers) {
            // With a number named, only that querying number settles; with none named, every
            // querying number does.
            if (!number.querying || (!failedNumber.empty() && failedNumber != number.exnum))
                continue;
            OrderWaitingWork::keepUnanswered(*work, number, message);
            settled = true;
        }
        if (!settled)
            continue;
        changed = true;
        work->dropAnswered();
        if (work->hasNumber())
            continue;
        // An edit's query set 4, which only a failure the shell takes for offline settles.
        if (work->order->step() == Step::StepQuerying || work->order->step() == Step::StepUpdating)
            work->order->setStep(Step::StepSettled);
        waiting.forget(work->order.get());
    }
    if (changed)
        finished();
}

} // namespace app
