// ServerEngine: reading the service's replies. One table names every command whose reply the
// client reads, with its reader; a reader turns the reply's `data` into stores, caches and the
// result it broadcasts. Replies of commands not in the table are dropped.
#include "core/service/server_engine.h"

#include "core/converters/reply_converters.h"
#include "core/model/value_reading.h"
#include "core/service/service_reply.h"
#include "core/service/service_values.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/whole_number.h"
#include "platform/foundation/url.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"

#include <array>

namespace core {

using service_values::isEmpty;
using service_values::numbersOf;
using service_values::parameters;

namespace {

// A list's version, compared whole: intValue would keep its low 32 bits and take 4294967296
// for 0, unchanged. A missing one counts as 0; one that is not a whole number as none.
std::optional<long long> flagValue(const std::shared_ptr<ns::Number>& flag)
{
    return flag ? ns::wholeNumber<long long>(*flag) : std::optional<long long>(0);
}

// The dictionaries of an array value, in order; other elements are skipped.
std::vector<std::shared_ptr<ns::Dictionary>> dictionariesIn(const ns::Id& value)
{
    // A value that is not an array gives an empty list, because the loop condition checks the
    // array on every pass.
    std::vector<std::shared_ptr<ns::Dictionary>> entries;
    auto array = ns::as<ns::Array>(value);
    for (size_t i = 0; array && i < array->count(); ++i) {
        if (auto entry = array->objectAtIndexAs<ns::Dictionary>(i))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// True only for an array with at least one element; a missing value or one that is not an array
// counts as empty.
bool hasEntries(const ns::Id& value)
{
    auto array = ns::as<ns::Array>(value);
    return array && array->count() > 0;
}

// Null when the order has no header, so callers must allow for a missing id.
std::shared_ptr<ns::String> orderIDOf(const OrderBindObject& order)
{
    auto header = order.order();
    return header ? header->orderID() : nullptr;
}

// Each dictionary in the array becomes one info object, in order; a missing value or one that is
// not an array gives an empty list.
std::shared_ptr<ns::MutableArray> infoObjects(const ns::Id& items)
{
    auto list = ns::MutableArray::create();
    for (auto& item : dictionariesIn(items))
        list->addObject(DataObject::toInfoObject(*item));
    return list;
}

} // namespace

// Reads one decoded reply. It finds the reader for the reply's `cmd`, requires `data` to be an
// object, and runs the reader. A reply with no command, with `data` that is not an object, or
// whose reader returns false is broadcast as a bad reply. An unknown command is ignored without
// any broadcast.
void ServerEngine::parserServerPackage(const std::shared_ptr<ns::Dictionary>& reply)
{
    using Reader = bool (ServerEngine::*)(const ReplyContext&);
    struct Entry {
        std::string_view cmd;
        Reader read;
    };
    // The array size must equal the number of entries. Both express-list commands share one
    // reader, which uses `reply.cmd` to choose which caches to clear.
    static constexpr std::array<Entry, 11> Readers = { {
        { "register", &ServerEngine::readRegister },
        { "get.baseinfo", &ServerEngine::readBaseInfo },
        { "create.order", &ServerEngine::readCreateOrder },
        { "get.info.list", &ServerEngine::readInfoList },
        { "get.info.sub", &ServerEngine::readInfoSub },
        { "query.standardex.list", &ServerEngine::readExpressList },
        { "query.forwardex.list", &ServerEngine::readExpressList },
        { "query.exnum", &ServerEngine::readQueryExpress },
        { "get.unread.list", &ServerEngine::readUnreadList },
        { "goods.unread.check", &ServerEngine::readGoodsUnread },
        { "get.goods_info.list", &ServerEngine::readGoodsList },
    } };

    // A null reply takes the same path as one without a command.
    auto cmdText = reply ? reply->objectForKeyAs<ns::String>("cmd") : nullptr;
    if (!cmdText) {
        ns::log("[reply without a command: %@]", reply);
        broadcastBadReply();
        return;
    }
    std::string_view cmd = cmdText->utf8();
    const Entry* entry = nullptr;
    for (const auto& candidate : Readers) {
        if (candidate.cmd == cmd)
            entry = &candidate;
    }
    // Unknown commands end here silently, so nothing waiting on them hears an error.
    if (!entry)
        return;
    auto data = ServiceReply { reply, 0 }.data();
    if (!data) {
        ns::log("[%@ reply whose data is not an object]", cmdText);
        broadcastBadReply();
        return;
    }
    // Each reader gets the command, the `data` object and the whole envelope; readQueryExpress
    // needs the envelope's `time`. A false return means a required field was missing.
    if (!(this->*entry->read)(ReplyContext { cmd, *data, *reply }))
        broadcastBadReply();
}

bool ServerEngine::readRegister(const ReplyContext& reply)
{
    // An empty id and the text "0" both count as no id.
    auto newUid = textValue(reply.data.objectForKey("uid"));
    if (isEmpty(newUid) || newUid->isEqualToString("0")) {
        // Asking again at once would repeat for as long as the service has no id to give;
        // the update loop asks again on its next pass.
        ns::log("[register reply without a user id]");
        return true;
    }
    // The id is set before RequestBaseInfo because packJsonData sends uid "0" and drops the
    // parameters while no id is held. It is also saved to the user defaults so a later start can
    // use it.
    setUid(newUid);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(uid(), UidDefaultsKey);
    defaults->synchronize();
    RequestBaseInfo();
    return true;
}

bool ServerEngine::readBaseInfo(const ReplyContext& reply)
{
    // The refresh time is stamped before any of the comparisons below.
    auto info = DataObject::toBaseInfo(reply.data);
    {
        std::lock_guard lock(m_state_lock);
        m_lastUpdateTime = ns::currentTime();
    }
    // The previous base info is read before `m_baseInfo` is replaced below, because every refresh
    // decision compares the old versions with the new ones.
    auto current = baseInfo();

    auto manager = ns::FileManager::defaultManager();
    std::string databasePath = ExpressCatalog::databasePath();
    if (manager->fileExistsAtPath(databasePath)) {
        // A database file whose catalog holds no data is deleted and the full express list is
        // asked for again. The per-type checks below still run.
        if (!ExpressCatalog::sharedExpressCatalog()->isDataExisted()) {
            manager->removeItemAtPath(databasePath);
            RequestExpressList();
        }
        // Each list type is asked for again only when its version changed. With no previous info,
        // the old version counts as 0 through flagValue.
        if (flagValue(current ? current->forwardex() : nullptr) != flagValue(info->forwardex()))
            SendBuffer(nullptr, "query.forwardex.list");
        if (flagValue(current ? current->standardex() : nullptr) != flagValue(info->standardex()))
            SendBuffer(nullptr, "query.standardex.list");
    } else {
        // With no database file, the full express list is requested whatever the versions are.
        RequestExpressList();
    }

    // An empty info list is always requested. A held list is requested only when its version
    // changed.
    if (hasEntries(infoList())) {
        if (flagValue(current ? current->infolist() : nullptr) != flagValue(info->infolist()))
            RequestInfomation();
    } else {
        RequestInfomation();
    }

    {
        std::lock_guard lock(m_state_lock);
        // The new info is stored under the lock only after every comparison has used the old one.
        m_baseInfo = info;
    }
    std::string path = ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(BaseInfoFileName));
    // A failed write is only logged; the new info stays in memory for this run.
    try {
        if (!ns::KeyedArchiver::archiveRootObject(info, path))
            ns::log("[could not write %s]", path);
    } catch (const ns::Exception& exception) {
        ns::log("[could not write %s: %s]", path, exception.reason());
    }
    auto build = toolkit::CSUtil::buildVersion();
    // The build number is passed as text with six decimals, for example 3.1 becomes "3.100000". A
    // missing build number passes "0.000000".
    if (info->hasNewVersion(*ns::str(ns::format("%f", build ? build->doubleValue() : 0.0)))) {
        auto self = shared_from_this();
        // The alert is shown on the main thread, and the captured shared pointer keeps the engine
        // alive until it runs.
        ns::runOnMain([self] { self->showUpdateTip(); }, true);
    }
    return true;
}

void ServerEngine::showUpdateTip()
{
    auto info = baseInfo();
    auto tip = info ? info->updateTip() : nullptr;
    // The engine is the alert's delegate through a weak pointer. The tag lets clickedButtonAtIndex
    // recognise this alert.
    auto alert = ui::AlertView::create("", tip ? tip->utf8() : std::string(), weak_from_this(), std::string("取消"), { "立即更新" });
    alert->setTag(UpdateAlertTag);
    alert->show();
}

void ServerEngine::clickedButtonAtIndex(ui::AlertView& alertView, long buttonIndex)
{
    // Only button index 1 of the update alert acts; other alerts and other buttons are ignored.
    if (alertView.tag() != UpdateAlertTag || buttonIndex != 1)
        return;
    auto info = baseInfo();
    auto address = info ? info->updateURL() : nullptr;
    // A missing or malformed address gives no URL, and nothing is opened.
    if (auto url = address ? ns::URL::URLWithString(address->utf8()) : nullptr)
        ui::Application::sharedApplication().openURL(url);
}

bool ServerEngine::readCreateOrder(const ReplyContext& reply)
{
    auto orderID = textValue(reply.data.objectForKey("order_id"));
    // Without an id the screen would give its order an id of nothing.
    if (isEmpty(orderID))
        return false;
    // The id is broadcast as text made with "%@".
    broadcastOnMain("create.order", ns::str(ns::format("%@", orderID)));
    return true;
}

bool ServerEngine::readInfoList(const ReplyContext& reply)
{
    auto list = infoObjects(reply.data.objectForKey("sub_items"));
    // An empty list leaves the stored list untouched and broadcasts nothing. The reply still
    // counts as read, so no error is sent.
    if (list->count() == 0)
        return true;
    {
        std::lock_guard lock(m_state_lock);
        // The list is stored before the broadcast, so observers that read infoList() see the new
        // one. It is saved to disk after the broadcast.
        m_infoList = list;
    }
    broadcastOnMain("get.info.list", list);
    saveInfoList();
    return true;
}

bool ServerEngine::readInfoSub(const ReplyContext& reply)
{
    auto list = infoObjects(reply.data.objectForKey("items"));
    if (list->count() == 0)
        return true;
    // The `sub_id` value is passed on as the reply gave it, under "sid".
    broadcastOnMain("get.info.sub", parameters({ { "obj", list }, { "sid", reply.data.objectForKey("sub_id") } }));
    return true;
}

bool ServerEngine::readExpressList(const ReplyContext& reply)
{
    auto list = ns::MutableArray::create();
    for (auto& item : dictionariesIn(reply.data.objectForKey("items")))
        list->addObject(DataObject::toExpressInfo(*item));
    auto catalog = ExpressCatalog::sharedExpressCatalog();
    // New entries are added first. Then the caches of the types this list covers are cleared, so
    // they are rebuilt from the catalog: the standard list clears the domestic and foreign caches,
    // and the forwarding list clears the forwarding cache.
    catalog->addExpressInfo(*list);
    if (reply.cmd == "query.standardex.list") {
        catalog->clearExpressInfoCacheWithType(ExpressInfo::Domestic);
        catalog->clearExpressInfoCacheWithType(ExpressInfo::Foreign);
    } else {
        catalog->clearExpressInfoCacheWithType(ExpressInfo::Forwarding);
    }
    // Observers are told only that this list finished; the payload is an empty string.
    broadcastOnMain(reply.cmd, ns::str(""));
    return true;
}

bool ServerEngine::readQueryExpress(const ReplyContext& reply)
{
    auto orderID = textValue(reply.data.objectForKey("order_id"));
    // Without an order id the screens could not tell which query ended, so the reply is treated as
    // bad.
    if (isEmpty(orderID))
        return false;
    auto order = OrderCatalog::sharedOrderCatalog()->objectForOrderID(orderID);
    auto exid = textValue(reply.data.objectForKey("exid"));
    auto exnum = textValue(reply.data.objectForKey("exnum"));
    // The query reached the service after the person removed its number, which the service then
    // took again: it is deleted there once more.
    if (order && exid && exnum && order->wasRemoved(exid, exnum))
        PostDeleteExnum(exnum, orderID, exid);
    // The reply time comes from the envelope, not from `data`. The merge also runs when no order
    // was found, with a null order.
    bool added = DataObject::mergeBindInfoObject(reply.data, order, reply.envelope.objectForKey("time"));
    // An order deleted while its query was under way has no id of its own any more: the
    // reply's id still tells the screens which query ended. The number tells them whose.
    auto heldID = order ? orderIDOf(*order) : nullptr;
    // For example, a merge that added something for an order still in the catalog broadcasts flag
    // "1" with that order's own id. A deleted order broadcasts flag "0" or "1" with the reply's
    // id.
    auto result = parameters({ { "flag", ns::str(ns::format("%d", added ? 1 : 0)) }, { "order_id", heldID ? heldID : orderID } });
    if (exid && exnum) {
        result->setObject(exid, "exid");
        result->setObject(exnum, "exnum");
    }
    broadcastOnMain("query.exnum", result);
    return true;
}

bool ServerEngine::readUnreadList(const ReplyContext& reply)
{
    auto orders = OrderCatalog::sharedOrderCatalog()->orderList();
    // Entries missing exid or exnum are skipped. One pair can match numbers in several orders, and
    // each match is marked read and queried again separately.
    for (auto& entry : dictionariesIn(reply.data.objectForKey("unread"))) {
        auto exid = textValue(entry->objectForKey("exid"));
        auto exnum = textValue(entry->objectForKey("exnum"));
        if (!exid || !exnum)
            continue;
        for (auto& order : orders) {
            for (auto& number : numbersOf(*order)) {
                if (!number->matches(exid.get(), exnum.get()))
                    continue;
                // The number is marked read before its query is sent.
                number->setRead(1);
                RequestQueryExpress(orderIDOf(*order), exid, exnum);
            }
        }
    }
    return true;
}

bool ServerEngine::readGoodsUnread(const ReplyContext& reply)
{
    // The count is forwarded unchanged, whatever its type.
    broadcastOnMain("goods.unread.check", reply.data.objectForKey("count"));
    return true;
}

bool ServerEngine::readGoodsList(const ReplyContext& reply)
{
    auto list = ns::MutableArray::create();
    for (auto& item : dictionariesIn(reply.data.objectForKey("info_list")))
        list->addObject(DataObject::toProductInfo(*item));
    broadcastOnMain("get.goods_info.list", parameters({ { "product", list }, { "maxid", reply.data.objectForKey("minid") } }));
    return true;
}

} // namespace core
