#include "app/detail/order_follow_up.h"

#include "app/detail/order_info_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"

#include <algorithm>
#include <random>
#include "platform/foundation/whole_number.h"

namespace app {

namespace {

using Step = OrderInfoViewController::Step;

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
    for (auto info : { notification.userInfo(), ns::as<ns::Error>(notification.object()) ? ns::as<ns::Error>(notification.object())->userInfo() : nullptr })
        if (auto order = info ? info->objectForKey(core::ServerEngine::OrderInfoKey) : nullptr)
            return order.get();
    return nullptr;
}

} // namespace

std::shared_ptr<ns::String> localOrderID()
{
    static std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<int32_t> number(0, INT32_MAX);
    return ns::str(ns::format("$%d", number(generator)));
}

std::shared_ptr<OrderFollowUp> OrderFollowUp::create(std::function<void()> changed)
{
    auto followUp = std::make_shared<OrderFollowUp>(Token {}, std::move(changed));
    auto center = ns::NotificationCenter::defaultCenter();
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

void OrderFollowUp::followCreation(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum)
{
    if (order)
        m_entries.push_back({ order, exid, exnum, true });
}

void OrderFollowUp::followQuery(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum)
{
    if (order && !exid.empty() && !exnum.empty())
        m_entries.push_back({ order, exid, exnum, false });
}

void OrderFollowUp::keepOffline(const std::shared_ptr<core::OrderBindObject>& order, const std::string& exid, const std::string& exnum)
{
    if (!order || !order->order())
        return;
    auto header = order->order();
    if (followUpText(header->title()).empty())
        header->setTitle(toolkit::CSUtil::defaultTitle());
    header->setOrderID(localOrderID());
    Entry entry { order, exid, exnum, false };
    keepNumber(entry, OrderOfflineTip);
    // Settled as far as any screen is concerned: the update loop creates it and queries its numbers.
    order->setStep(Step::StepSettled);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    finished();
}

void OrderFollowUp::keepNumber(const Entry& entry, const std::string& message)
{
    if (entry.exid.empty() || entry.exnum.empty() || entry.order->isExistedOrderID(ns::str(entry.exid), ns::str(entry.exnum)))
        return;
    auto number = core::SubExpress::create();
    number->setUpdating(0);
    number->setExid(ns::str(entry.exid));
    number->setExnum(ns::str(entry.exnum));
    number->setMsg(ns::str(message));
    number->setStatus(0);
    number->setTime(static_cast<int32_t>(ns::clampedWhole<int64_t>(ns::Date::now()->timeIntervalSince1970())));
    auto list = ns::MutableArray::create();
    if (auto old = entry.order->subExpressArray())
        for (size_t i = 0; i < old->count(); ++i)
            list->addObject(old->objectAtIndex(i));
    list->addObject(number);
    entry.order->setSubExpressArray(list);
}

void OrderFollowUp::finished()
{
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    if (m_changed)
        m_changed();
}

void OrderFollowUp::orderCreated(const std::shared_ptr<ns::Notification>& notification)
{
    auto created = createdOrderOf(*notification);
    auto orderID = ns::as<ns::String>(notification->object());
    if (!created || !orderID || orderID->length() == 0)
        return;
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.creating && e.order.get() == created; });
    if (found == m_entries.end())
        return;
    Entry entry = *found;
    m_entries.erase(found);

    auto header = entry.order->order();
    bool hasNumber = !entry.exid.empty() && !entry.exnum.empty();
    bool hasTitle = header && !followUpText(header->title()).empty();
    auto numbers = entry.order->subExpressArray();
    // Left with neither title nor number: as the back action drops such an order once it has an id.
    if (!header || (!hasNumber && !hasTitle && (!numbers || numbers->count() == 0)))
        return;
    if (!hasTitle)
        header->setTitle(toolkit::CSUtil::defaultTitle());
    header->setOrderID(orderID);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(entry.order);
    if (hasNumber && !entry.order->isExistedOrderID(ns::str(entry.exid), ns::str(entry.exnum))) {
        entry.order->setStep(Step::StepQuerying);
        entry.creating = false;
        m_entries.push_back(entry);
        core::ServerEngine::sharedServerEngine()->RequestQueryExpress(orderID, ns::str(entry.exid), ns::str(entry.exnum));
    } else {
        entry.order->setStep(Step::StepSettled);
    }
    finished();
}

void OrderFollowUp::queried(const std::shared_ptr<ns::Notification>& notification)
{
    auto result = ns::as<ns::Dictionary>(notification->object());
    std::string replied = result ? followUpText(result->objectForKey("order_id")) : std::string();
    if (replied.empty())
        return;
    bool changed = false;
    std::erase_if(m_entries, [&](const Entry& entry) {
        if (entry.creating || orderIDOf(*entry.order) != replied)
            return false;
        // Another number's answer for the same order leaves this one waiting.
        if (!entry.order->isExistedOrderID(ns::str(entry.exid), ns::str(entry.exnum)))
            return false;
        if (entry.order->step() == Step::StepQuerying)
            entry.order->setStep(Step::StepSettled);
        changed = true;
        return true;
    });
    if (changed)
        finished();
}

void OrderFollowUp::failed(const std::shared_ptr<ns::Notification>& notification)
{
    auto object = notification->object();
    auto error = ns::as<ns::Error>(object);
    auto reply = ns::as<ns::Dictionary>(object);
    auto errorInfo = error ? error->userInfo() : nullptr;
    std::string cmd = followUpText(errorInfo ? errorInfo->objectForKey("cmd") : (reply ? reply->objectForKey("cmd") : nullptr));

    if (cmd == "create.order") {
        auto created = createdOrderOf(*notification);
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.creating && e.order.get() == created; });
        if (!created || found == m_entries.end())
            return;
        Entry entry = *found;
        m_entries.erase(found);
        auto header = entry.order->order();
        bool hasNumber = !entry.exid.empty() && !entry.exnum.empty();
        if (!hasNumber && (!header || followUpText(header->title()).empty()))
            return;
        keepOffline(entry.order, entry.exid, entry.exnum);
        return;
    }
    if (cmd != "query.exnum")
        return;
    // The order a failed query was for: a transfer failure names it in its user info, a refusal
    // in its data.
    std::string failedOrder;
    std::string failedNumber;
    std::string message = OrderOfflineTip;
    if (errorInfo) {
        failedOrder = followUpText(errorInfo->objectForKey("order_id"));
    } else if (reply) {
        auto data = reply->objectForKeyAs<ns::Dictionary>("data");
        failedOrder = followUpText(data ? data->objectForKey("order_id") : nullptr);
        failedNumber = followUpText(data ? data->objectForKey("exnum") : nullptr);
        if (auto msg = followUpText(reply->objectForKey("msg")); !msg.empty())
            message = msg;
    }
    if (failedOrder.empty())
        return;
    bool changed = false;
    std::erase_if(m_entries, [&](const Entry& entry) {
        if (entry.creating || orderIDOf(*entry.order) != failedOrder || (!failedNumber.empty() && failedNumber != entry.exnum))
            return false;
        keepNumber(entry, message);
        if (entry.order->step() == Step::StepQuerying)
            entry.order->setStep(Step::StepSettled);
        changed = true;
        return true;
    });
    if (changed)
        finished();
}

} // namespace app
