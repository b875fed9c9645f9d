// The detail screen's order update flow: creating the order, querying its numbers and taking
// the service's results and failures.
#include "app/detail/order_info_view_controller.h"

#include "app/detail/order_waiting_work.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/whole_number.h"

namespace app {

namespace {


// Which request an "error" result was for: a reply names its command; a transfer failure may
// carry it in its user info.
std::string failedCommand(const ns::Id& object)
{
    std::shared_ptr<ns::Dictionary> info;
    if (auto reply = ns::as<ns::Dictionary>(object))
        info = reply;
    else if (auto error = ns::as<ns::Error>(object))
        info = error->userInfo();
    auto cmd = info ? info->objectForKeyAs<ns::String>("cmd") : nullptr;
    return cmd ? cmd->utf8() : std::string();
}

} // namespace

std::shared_ptr<ns::String> OrderInfoViewController::titleOrDefault() const
{
    const std::string& text = m_titleTextFiled ? m_titleTextFiled->text() : std::string();
    return text.empty() ? toolkit::CSUtil::defaultTitle() : ns::str(text);
}

void OrderInfoViewController::sendOrderCreation(const std::shared_ptr<ns::String>& title)
{
    // One creation per order: while one is on its way nothing more is sent, and what was asked
    // meanwhile (a number confirmed, the title edited, a delete) goes on when its id arrives.
    auto& work = OrderWaitingWork::shared().of(m_data);
    if (work.creating)
        return;
    work.creating = true;
    work.sentTitle = textOf(title);
    core::ServerEngine::sharedServerEngine()->RequestOrderID(title, m_data);
}

bool OrderInfoViewController::isCreatingOrder() const
{
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    return work && work->creating;
}

bool OrderInfoViewController::isAboutThisOrder(const ns::Notification& notification) const
{
    auto info = notification.userInfo();
    if (!info)
        if (auto error = ns::as<ns::Error>(notification.object()))
            info = error->userInfo();
    return info && info->objectForKey(core::ServerEngine::OrderInfoKey).get() == m_data.get();
}

void OrderInfoViewController::requestNewExpress()
{
    auto header = m_data->order();
    // An edit of a number the order holds: "编辑单号" names the number and sets 4, which a result
    // may have settled since; an add (the picker, a scanned code) starts at 0.
    bool editing = !m_delExnum.empty() && m_data->step() != StepIdle;
    if (editing || (m_data->step() == StepUpdating && m_tmpExnum.empty())) {
        if (m_delExnum == m_tmpExnum || m_tmpExnum.empty()) {
            // Only the remark changed: nothing goes to the service and nothing is left to delete.
            m_delExnum.clear();
            m_data->setStep(StepSettled);
            reloadData();
        } else {
            if (header && !header->isLegal() && !isEmpty(header->orderID())) {
                replaceEditedNumberLocally();
            } else {
                // The new number waits for its answer as an added one does, naming the number it
                // replaces: whoever takes the answer (this screen, the follow-up after back, the
                // end of life) finishes the edit.
                auto& number = OrderWaitingWork::shared().of(m_data).add(m_tmpExid, m_tmpExnum);
                number.querying = true;
                number.replacedExid = m_tmpExid;
                number.replacedExnum = m_delExnum;
                if (auto old = m_data->subExpressArray())
                    for (size_t i = 0; i < old->count(); ++i)
                        if (auto express = old->objectAtIndexAs<core::SubExpress>(i); express && textOf(express->exnum()) == m_delExnum) {
                            number.replacedExid = textOf(express->exid());
                            break;
                        }
                m_data->forgetRemoval(ns::str(m_tmpExid), ns::str(m_tmpExnum));
                m_delExnum.clear();
            }
            core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), ns::str(m_tmpExid), ns::str(m_tmpExnum));
        }
        return;
    }
    // A new number: it waits until it is in the order, whatever answers before it (the order's
    // creation may have answered while the courier was picked).
    if (m_tmpExid.empty() || m_tmpExnum.empty())
        return;
    // It waits beside any number confirmed before it, each for its own answer; confirmed again
    // after the person removed it, its answers count once more.
    auto& work = OrderWaitingWork::shared().of(m_data);
    work.add(m_tmpExid, m_tmpExnum).querying = false;
    m_data->forgetRemoval(ns::str(m_tmpExid), ns::str(m_tmpExnum));
    m_data->setStep(StepIdle);
    if (!isEmpty(header ? header->orderID() : nullptr)) {
        requestSyncExpress();
        return;
    }
    auto title = titleOrDefault();
    if (header)
        header->setTitle(title);
    m_titleTextFiled->setText(title->utf8());
    sendOrderCreation(title);
}

std::shared_ptr<core::SubExpress> OrderInfoViewController::offlinePlaceholder(const std::string& exid, const std::string& exnum) const
{
    auto placeholder = core::SubExpress::create();
    placeholder->setUpdating(0);
    placeholder->setExid(ns::str(exid));
    placeholder->setExnum(ns::str(exnum));
    placeholder->setMsg(ns::str(OrderOfflineTip));
    placeholder->setStatus(0);
    // Kept in 32 bits as the service's times are: the whole seconds cut to their low 32 bits,
    // which from January 2038 a cast of the seconds themselves would leave undefined.
    placeholder->setTime(static_cast<int32_t>(ns::clampedWhole<int64_t>(ns::Date::now()->timeIntervalSince1970())));
    return placeholder;
}

void OrderInfoViewController::replaceEditedNumberLocally()
{
    // Creating the order queries the numbers it holds and nothing else, and the service has
    // neither number yet: the new one takes the old one's place here, and nothing is deleted there.
    bool held = m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum));
    auto old = m_data->subExpressArray();
    auto list = ns::MutableArray::create();
    long replaced = -1;
    for (size_t i = 0; old && i < old->count(); ++i) {
        auto express = old->objectAtIndexAs<core::SubExpress>(i);
        if (replaced < 0 && express && textOf(express->exnum()) == m_delExnum) {
            replaced = static_cast<long>(i);
            // A number the order already holds is not added twice.
            if (!held)
                list->addObject(offlinePlaceholder(m_tmpExid, m_tmpExnum));
            continue;
        }
        list->addObject(old->objectAtIndex(i));
    }
    m_data->setSubExpressArray(list);
    m_data->removeSubExpress(ns::str(textOf(replaced >= 0 && old ? old->objectAtIndexAs<core::SubExpress>(static_cast<size_t>(replaced))->exid() : nullptr)), ns::str(m_delExnum));
    m_data->forgetRemoval(ns::str(m_tmpExid), ns::str(m_tmpExnum));
    // The new number has no lines to show open; rows below a dropped one move up.
    std::erase_if(m_expandCellArrray, [replaced](const ui::IndexPath& path) { return path.row == replaced; });
    if (held && replaced >= 0)
        for (auto& path : m_expandCellArrray)
            if (path.row > replaced)
                path.row -= 1;
    m_delExnum.clear();
    m_data->setStep(StepSettled);
    saveListInBackground();
    reloadData();
    layoutViews();
}

void OrderInfoViewController::settleUnlessQuerying()
{
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    m_data->setStep(work && work->anyQuerying() ? StepQuerying : StepSettled);
}

void OrderInfoViewController::requestSyncExpress()
{
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    if (m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum))) {
        if (work)
            work->drop(m_tmpExid, m_tmpExnum);
        settleUnlessQuerying();
        showTip("快递已存在..", toolkit::TipTypeWarning);
        return;
    }
    if (work)
        work->add(m_tmpExid, m_tmpExnum).querying = true;
    m_data->setStep(StepQuerying);
    core::ServerEngine::sharedServerEngine()->RequestQueryExpress(m_data->order()->orderID(), ns::str(m_tmpExid), ns::str(m_tmpExnum));
    toolkit::TipWindow::GetInstance()->showProgressHUDWithMessage(std::string("正在查询.."));
}

void OrderInfoViewController::ActionGetOrderID(const ns::Id& object)
{
    // Only the answer to this screen's own creation; another screen's belongs to its order.
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    auto orderID = ns::as<ns::String>(object);
    if (!work || !work->creating || work->left || isEmpty(orderID))
        return;
    auto header = m_data->order();
    auto title = titleOrDefault();
    header->setTitle(title);
    if (m_titleTextFiled)
        m_titleTextFiled->setText(title->utf8());
    if (!OrderWaitingWork::adoptOrderID(*work, orderID)) {
        OrderWaitingWork::shared().forget(m_data.get());
        return;
    }
    // Each number confirmed meanwhile goes on now, in the order it was confirmed; with none, the
    // order is settled.
    work->dropAnswered();
    if (work->hasNumber()) {
        auto numbers = work->numbers;
        for (auto& number : numbers) {
            m_tmpExid = number.exid;
            m_tmpExnum = number.exnum;
            requestSyncExpress();
        }
    } else {
        OrderWaitingWork::shared().forget(m_data.get());
        if (m_data->step() == StepIdle)
            m_data->setStep(StepSettled);
    }
    if (isViewLoaded() && !inputView())
        updateTitleBar();
}

void OrderInfoViewController::keepOfflineOnScreen(const std::vector<OrderWaitingWork::Number>& numbers)
{
    auto& waiting = OrderWaitingWork::shared();
    // An edit's number takes the replaced one's row, whose lines it does not have.
    for (auto& number : numbers) {
        auto* work = waiting.find(m_data.get());
        if (number.replacedExnum.empty() || !work)
            continue;
        long row = -1;
        for (long i = 0; i < static_cast<long>(subExpressCount()) && row < 0; ++i)
            if (auto express = subExpressAt(i); express && textOf(express->exnum()) == number.replacedExnum && textOf(express->exid()) == number.replacedExid)
                row = i;
        OrderWaitingWork::keepUnanswered(*work, number, OrderOfflineTip);
        std::erase_if(m_expandCellArrray, [row](const ui::IndexPath& path) { return path.row == row; });
        work->drop(number.exid, number.exnum);
    }
    auto list = ns::MutableArray::create();
    if (auto old = m_data->subExpressArray())
        for (size_t i = 0; i < old->count(); ++i)
            list->addObject(old->objectAtIndex(i));
    for (auto& number : numbers) {
        if (!number.replacedExnum.empty())
            continue;
        shiftExpandedRows();
        list->addObject(offlinePlaceholder(number.exid, number.exnum));
        if (auto* work = waiting.find(m_data.get()))
            work->drop(number.exid, number.exnum);
    }
    m_data->setSubExpressArray(list);
    // Another number still on its way keeps the order querying.
    auto* work = waiting.find(m_data.get());
    if (work && work->anyQuerying())
        m_data->setStep(StepQuerying);
    else if (work && !work->hasNumber() && !work->creating)
        waiting.forget(m_data.get());
}

void OrderInfoViewController::ActionQueryEX(const ns::Id& object)
{
    auto result = ns::as<ns::Dictionary>(object);
    auto header = m_data->order();
    if (!result || !header || isEmpty(header->orderID()))
        return;
    if (ns::describe(result->objectForKey("order_id")) != header->orderID()->utf8())
        return;
    // The number the result is about, when it names one.
    std::string answeredExid = result->objectForKey("exid") ? ns::describe(result->objectForKey("exid")) : std::string();
    std::string answeredExnum = result->objectForKey("exnum") ? ns::describe(result->objectForKey("exnum")) : std::string();

    int32_t step = m_data->step();
    auto& waiting = OrderWaitingWork::shared();
    if (step == StepOffline) {
        // The failure of a waiting number's query: that number (each waiting one when the result
        // names none) is kept with the offline message.
        std::vector<OrderWaitingWork::Number> offline;
        if (auto* work = waiting.find(m_data.get()))
            for (auto& number : work->numbers)
                if (!m_data->isExistedOrderID(ns::str(number.exid), ns::str(number.exnum))
                    && (answeredExnum.empty() || (number.exnum == answeredExnum && (answeredExid.empty() || number.exid == answeredExid))))
                    offline.push_back(number);
        if (!offline.empty()) {
            keepOfflineOnScreen(offline);
            reloadData();
            layoutViews();
            return;
        }
        // Once the service has this screen's number (the order was created and queried after the
        // network came back), its result settles the order instead of adding the number again.
        // With no number of this screen waiting (the order was reopened), nothing is added.
        if (m_tmpExnum.empty() || !m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum))) {
            reloadData();
            layoutViews();
            return;
        }
        step = StepQuerying;
    }
    // The waiting numbers now in the order are answered; the others wait on.
    if (auto* work = waiting.find(m_data.get())) {
        work->dropAnswered();
        if (!work->hasNumber() && !work->creating)
            waiting.forget(m_data.get());
    }
    switch (step) {
    case StepQuerying: {
        bool wasOffline = m_data->step() == StepOffline;
        settleUnlessQuerying();
        auto flag = result->objectForKey("flag");
        if (ns::describe(flag) == "1" && !wasOffline)
            shiftExpandedRows();
        break;
    }
    case StepUpdating:
        m_data->setStep(StepSettled);
        break;
    case StepSettled:
        // A confirmed edit is finished by its waiting number (above), once that is in the order;
        // one whose panel is still open is not confirmed yet.
        break;
    default:
        // Idle: a result that someone else asked for still changes what the rows show.
        break;
    }
    reloadData();
    layoutViews();
    showTip("更新成功", toolkit::TipTypeSuccess);
}

void OrderInfoViewController::ActionError(const ns::Notification& notification)
{
    const ns::Id& object = notification.object();
    reloadData();
    std::string cmd = failedCommand(object);
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    if (cmd == "create.order" && work && work->creating && !work->left && isAboutThisOrder(notification)) {
        work->creating = false;
        if (auto reply = ns::as<ns::Dictionary>(object)) {
            auto msg = reply->objectForKeyAs<ns::String>("msg");
            showTip(isEmpty(msg) ? std::string("网络请求失败，请检查后重试") : msg->utf8(), toolkit::TipTypeFailed);
        }
    }
    // A transfer failure of a waiting number's query that the shell's routing did not take as
    // offline (another kind of failure, or the screen not where the routing looks): the number is
    // kept offline all the same.
    auto error = ns::as<ns::Error>(object);
    auto info = error ? error->userInfo() : nullptr;
    auto header = m_data->order();
    bool ours = info && header && header->orderID() && ns::describe(info->objectForKey("order_id")) == header->orderID()->utf8();
    std::string failedExnum = info && info->objectForKey("exnum") ? ns::describe(info->objectForKey("exnum")) : std::string();
    if (error && cmd == "query.exnum" && ours && work && work->anyQuerying() && !work->left) {
        bool waits = false;
        for (auto& number : work->numbers)
            waits = waits || (number.querying && (failedExnum.empty() || number.exnum == failedExnum) && !m_data->isExistedOrderID(ns::str(number.exid), ns::str(number.exnum)));
        if (waits) {
            m_data->setStep(StepOffline);
            auto result = ns::MutableDictionary::create();
            result->setObject(ns::str("1"), "flag");
            result->setObject(header->orderID(), "order_id");
            if (!failedExnum.empty()) {
                result->setObject(info->objectForKey("exid"), "exid");
                result->setObject(info->objectForKey("exnum"), "exnum");
            }
            ActionQueryEX(result);
            core::OrderCatalog::sharedOrderCatalog()->saveList();
        }
    }
    // A confirmed edit whose query failed was kept offline above with its waiting number, in
    // the replaced number's place; nothing else of it is left here.
}

void OrderInfoViewController::updateExpressInfo()
{
    auto header = m_data->order();
    bool sent = false;
    auto list = m_data->subExpressArray();
    for (size_t i = 0; list && i < list->count(); ++i) {
        auto express = list->objectAtIndexAs<core::SubExpress>(i);
        if (!express || express->status() == 1)
            continue;
        core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), express->exid(), express->exnum());
        sent = true;
    }
    if (sent) {
        m_data->setStep(StepUpdating);
        reloadData();
    }
}

void OrderInfoViewController::deleteOrder()
{
    OrderWaitingWork::deleteOrder(m_data);
}

} // namespace app
