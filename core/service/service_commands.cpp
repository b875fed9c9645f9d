// ServerEngine: the service's commands and the parser of their replies.
#include "core/service/server_engine.h"

#include "core/converters/reply_converters.h"
#include "core/model/value_reading.h"
#include "core/service/service_reply.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "base/reachability/host_reachability.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace core {

namespace {

// Parameters of a request; a nil value leaves its key out.
std::shared_ptr<ns::MutableDictionary> parameters(std::initializer_list<std::pair<std::string_view, ns::Id>> entries)
{
    auto params = ns::MutableDictionary::create();
    for (const auto& [key, value] : entries) {
        if (value)
            params->setObject(value, key);
    }
    return params;
}

bool isEmpty(const std::shared_ptr<ns::String>& text)
{
    // A nil text and a zero-length one both count as empty, so callers need no separate null
    // check.
    return !text || text->length() == 0;
}

int32_t flagValue(const std::shared_ptr<ns::Number>& flag)
{
    // A missing flag reads as 0. A flag absent from both the stored and the new base info
    // therefore compares equal and asks for nothing.
    return flag ? flag->intValue() : 0;
}

// The dictionaries of an array value, in order; other elements are skipped.
std::vector<std::shared_ptr<ns::Dictionary>> dictionaries(const ns::Id& value)
{
    std::vector<std::shared_ptr<ns::Dictionary>> entries;
    auto array = ns::as<ns::Array>(value);
    // A value that is not an array gives an empty vector rather than failing, because the loop
    // guard covers the failed cast.
    for (size_t i = 0; array && i < array->count(); ++i) {
        if (auto entry = array->objectAtIndexAs<ns::Dictionary>(i))
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool hasEntries(const ns::Id& value)
{
    auto array = ns::as<ns::Array>(value);
    return array && array->count() > 0;
}

std::vector<std::shared_ptr<SubExpress>> numbersOf(const OrderBindObject& order)
{
    std::vector<std::shared_ptr<SubExpress>> numbers;
    auto list = order.subExpressArray();
    // A nil sub-express array gives no numbers, and elements that are not SubExpress are skipped.
    for (size_t i = 0; list && i < list->count(); ++i) {
        if (auto number = list->objectAtIndexAs<SubExpress>(i))
            numbers.push_back(std::move(number));
    }
    return numbers;
}

std::shared_ptr<ns::String> orderIDOf(const OrderBindObject& order)
{
    auto header = order.order();
    // Nil when the order has no header. parseQueryExpress relies on this to fall back to the id in
    // the reply.
    return header ? header->orderID() : nullptr;
}

// The commands whose replies the parser reads; replies of others are dropped.
constexpr std::array<std::string_view, 11> ParsedCommands = {
    "register", "get.baseinfo", "create.order", "get.info.list", "get.info.sub",
    "query.standardex.list", "query.forwardex.list", "query.exnum", "get.unread.list",
    "goods.unread.check", "get.goods_info.list",
};

} // namespace

void ServerEngine::RequestUID()
{
    // The reply is handled by parseRegister, which stores the id and then asks for base info.
    SendBuffer(nullptr, "register");
}

void ServerEngine::RequestBaseInfo()
{
    // Base info needs a user id, so without one the call turns into a registration request.
    // parseRegister calls back here once an id arrives.
    if (isEmpty(uid())) {
        RequestUID();
        return;
    }
    auto token = ns::as<ns::String>(ns::UserDefaults::standardUserDefaults()->objectForKey(TokenDefaultsKey));
    std::shared_ptr<ns::Dictionary> params;
    // With no stored token the request goes out with no parameters at all, rather than with an
    // empty client_id.
    if (!isEmpty(token))
        params = parameters({ { "client_id", token }, { "status", ns::Number::numberWithInt(1) } });
    SendBuffer(params, "get.baseinfo");
}

void ServerEngine::RequestServerPush(const std::shared_ptr<ns::String>& token)
{
    if (isEmpty(token))
        ns::assertFail("-[ServerEngine RequestServerPush:]", 510);
    SendBuffer(parameters({ { "client_id", token }, { "status", ns::Number::numberWithInt(1) } }), "report.pushid");
}

void ServerEngine::PostDeleteExnum(const std::shared_ptr<ns::String>& exnum, const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid)
{
    // Nil arguments are left out of the parameters instead of being sent as empty values.
    SendBuffer(parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } }), "delete.exnum");
}

void ServerEngine::PostDeleteOrder(const std::shared_ptr<ns::String>& orderID)
{
    SendBuffer(parameters({ { "order_id", orderID } }), "delete.order");
}

void ServerEngine::RequestOrderID(const std::shared_ptr<ns::String>& title)
{
    SendBuffer(parameters({ { "title", title } }), "create.order");
}

void ServerEngine::RequestNewExpressList()
{
    SendBuffer(nullptr, "get.unread.list");
}

void ServerEngine::RequestSetFav(const std::shared_ptr<ns::String>&, const std::shared_ptr<ns::String>&)
{
}

void ServerEngine::RequestUpdateOrder(const std::shared_ptr<OrderObject>& order)
{
    if (!order)
        return;
    // done is sent as a boolean number under the status key.
    SendBuffer(parameters({ { "order_id", order->orderID() }, { "status", ns::Number::numberWithBool(order->done()) }, { "title", order->title() } }), "update.order");
}

void ServerEngine::RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
    const std::shared_ptr<ns::String>& exnum)
{
    constexpr const char* method = "-[ServerEngine RequestQueryExpress:exid:exnum:]";
    // Each argument is checked on its own, so a failed assertion names which one was empty.
    if (isEmpty(orderID))
        ns::assertFail(method, 554);
    if (isEmpty(exid))
        ns::assertFail(method, 555);
    if (isEmpty(exnum))
        ns::assertFail(method, 556);

    auto catalog = OrderCatalog::sharedOrderCatalog();
    // Ids starting with $ belong to local orders. When the probe reports the host reachable, such
    // an order is synced through syncOrderBindObject and no query.exnum is sent. When it is
    // unreachable, the call falls through to the normal query.
    if (orderID && orderID->hasPrefix("$")) {
        auto probe = base::HostReachability::networkReachabilityWithHost("");
        if (probe && probe->isReachable()) {
            auto order = catalog->objectForOrderID(orderID);
            // A local id with no order in the catalog is logged and dropped, and nothing is sent.
            if (!order) {
                ns::log("[local order %@ is not in the order list]", orderID);
                return;
            }
            // Syncing stays off the main thread. On the main thread the work moves to a detached
            // thread that captures a shared pointer, so the engine outlives the sync. On any other
            // thread it runs inline.
            if (ns::isMainThread()) {
                auto self = shared_from_this();
                ns::Thread::detachNewThread([self, order] { self->syncOrderBindObject(order); }, "ServerEngine.create");
            } else {
                syncOrderBindObject(order);
            }
            return;
        }
    }

    // Matching numbers are flagged with setUpdating(1) before the request is sent. An id the
    // catalog does not know still sends the query.
    if (auto order = catalog->objectForOrderID(orderID)) {
        for (auto& number : numbersOf(*order)) {
            if (number->matches(exid.get(), exnum.get()))
                number->setUpdating(1);
        }
    }
    SendBuffer(parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } }), "query.exnum");
}

void ServerEngine::RequestExpressList()
{
    // Both lists are requested, and each reply refreshes only its own express types in
    // parserServerPackage.
    SendBuffer(nullptr, "query.forwardex.list");
    SendBuffer(nullptr, "query.standardex.list");
}

void ServerEngine::RequestInfomation()
{
    SendBuffer(nullptr, "get.info.list");
}

void ServerEngine::RequestRecInfo(int32_t tag)
{
    // The tag goes out as decimal text; for example, tag 12 is sent as "12".
    SendBuffer(parameters({ { "tagid", ns::str(ns::format("%d", tag)) } }), "get.goods_info.list");
}

void ServerEngine::RequestGoodUnread()
{
    // The stored tag is a long and is narrowed to int before formatting.
    long tag = ns::UserDefaults::standardUserDefaults()->integerForKey(DealsTagDefaultsKey);
    SendBuffer(parameters({ { "tagid", ns::str(ns::format("%d", static_cast<int>(tag))) } }), "goods.unread.check");
}

void ServerEngine::RequestSubInfo(const std::shared_ptr<ns::String>& sid)
{
    SendBuffer(parameters({ { "sub_id", sid } }), "get.info.sub");
}

void ServerEngine::RequestfSetProudct(const std::shared_ptr<ns::String>& gid, bool fav)
{
    // fav picks the command: true collects and false uncollects. Both send only gid.
    SendBuffer(parameters({ { "gid", gid } }), fav ? "goods.collect" : "goods.uncollect");
}

void ServerEngine::parserServerPackage(const std::shared_ptr<ns::Dictionary>& reply)
{
    // A nil reply, or one without a text cmd, counts as malformed and is broadcast as a bad reply.
    auto cmdText = reply ? reply->objectForKeyAs<ns::String>("cmd") : nullptr;
    if (!cmdText) {
        ns::log("[reply without a command: %@]", reply);
        broadcastBadReply();
        return;
    }
    std::string_view cmd = cmdText->utf8();
    // Commands outside ParsedCommands, such as update.order or delete.order, are dropped without
    // any broadcast.
    if (std::find(ParsedCommands.begin(), ParsedCommands.end(), cmd) == ParsedCommands.end())
        return;
    // The code is set to 0 only to reach data(). Because absent or null data becomes an empty
    // dictionary, only data of another kind takes the bad-reply branch.
    auto data = ServiceReply { reply, 0 }.data();
    if (!data) {
        ns::log("[%@ reply whose data is not an object]", cmdText);
        broadcastBadReply();
        return;
    }

    if (cmd == "register") {
        parseRegister(*data);
    } else if (cmd == "get.baseinfo") {
        parseBaseInfo(*data);
    } else if (cmd == "create.order") {
        auto orderID = textValue(data->objectForKey("order_id"));
        if (isEmpty(orderID)) {
            // Without an id the screen would give its order an id of nothing.
            broadcastBadReply();
            return;
        }
        broadcastOnMain("create.order", ns::str(ns::format("%@", orderID)));
    } else if (cmd == "get.info.list") {
        auto items = dictionaries(data->objectForKey("sub_items"));
        // An empty or missing list keeps the previous info list and broadcasts nothing.
        if (items.empty())
            return;
        auto list = ns::MutableArray::create();
        for (auto& item : items)
            list->addObject(DataObject::toInfoObject(*item));
        {
            // m_infoList is shared state, so it is replaced under m_state_lock. The broadcast and
            // the save run after the lock is released.
            std::lock_guard lock(m_state_lock);
            m_infoList = list;
        }
        broadcastOnMain("get.info.list", list);
        saveInfoList();
    } else if (cmd == "get.info.sub") {
        auto items = dictionaries(data->objectForKey("items"));
        if (items.empty())
            return;
        auto list = ns::MutableArray::create();
        for (auto& item : items)
            list->addObject(DataObject::toInfoObject(*item));
        // The reply's sub_id travels with the list; a missing sub_id is left out of the payload.
        broadcastOnMain("get.info.sub", parameters({ { "obj", list }, { "sid", data->objectForKey("sub_id") } }));
    } else if (cmd == "query.standardex.list" || cmd == "query.forwardex.list") {
        auto list = ns::MutableArray::create();
        for (auto& item : dictionaries(data->objectForKey("items")))
            list->addObject(DataObject::toExpressInfo(*item));
        auto catalog = ExpressCatalog::sharedExpressCatalog();
        // Unlike the info lists, an empty items array still gets here: nothing is added, but the
        // caches are cleared and the broadcast is sent.
        catalog->addExpressInfo(*list);
        // The standard list covers the domestic and foreign types, and the forwarding list covers
        // only the forwarding type.
        if (cmd == "query.standardex.list") {
            catalog->clearExpressInfoCacheWithType(ExpressInfo::Domestic);
            catalog->clearExpressInfoCacheWithType(ExpressInfo::Foreign);
        } else {
            catalog->clearExpressInfoCacheWithType(ExpressInfo::Forwarding);
        }
        broadcastOnMain(cmd, ns::str(""));
    } else if (cmd == "query.exnum") {
        // The reply's top-level time, not a field inside data, goes to the merge. A reply with no
        // order_id becomes a bad reply.
        if (!parseQueryExpress(*data, reply->objectForKey("time")))
            broadcastBadReply();
    } else if (cmd == "get.unread.list") {
        parseUnreadList(*data);
    } else if (cmd == "goods.unread.check") {
        // The count is passed on as it is, even when nil.
        broadcastOnMain("goods.unread.check", data->objectForKey("count"));
    } else if (cmd == "get.goods_info.list") {
        auto list = ns::MutableArray::create();
        for (auto& item : dictionaries(data->objectForKey("info_list")))
            list->addObject(DataObject::toProductInfo(*item));
        broadcastOnMain("get.goods_info.list", parameters({ { "product", list }, { "maxid", data->objectForKey("minid") } }));
    }
}

bool ServerEngine::parseRegister(const ns::Dictionary& data)
{
    auto newUid = textValue(data.objectForKey("uid"));
    // A uid of "0" is treated the same as no uid at all.
    if (isEmpty(newUid) || newUid->isEqualToString("0")) {
        // Asking again at once would repeat for as long as the service has no id to give;
        // the update loop asks again on its next pass.
        ns::log("[register reply without a user id]");
        return false;
    }
    // The uid is set in memory and saved to user defaults before base info is requested.
    // RequestBaseInfo therefore sees a non-empty uid and does not loop back into registration.
    setUid(newUid);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(uid(), UidDefaultsKey);
    defaults->synchronize();
    RequestBaseInfo();
    return true;
}

void ServerEngine::parseBaseInfo(const ns::Dictionary& data)
{
    auto info = DataObject::toBaseInfo(data);
    {
        std::lock_guard lock(m_state_lock);
        // The update time is stamped as soon as the reply is parsed, before any follow-up request.
        m_lastUpdateTime = ns::currentTime();
    }
    // current is the base info held before this reply. It is read before m_baseInfo is replaced
    // below, which is what allows each flag to be compared old against new.
    auto current = baseInfo();

    auto manager = ns::FileManager::defaultManager();
    std::string databasePath = ExpressCatalog::databasePath();
    // When the database file exists but the catalog reports no data, the file is removed and both
    // express lists are fetched again. The per-list flags are still compared, so a changed flag
    // can add one more list request.
    if (manager->fileExistsAtPath(databasePath)) {
        if (!ExpressCatalog::sharedExpressCatalog()->isDataExisted()) {
            manager->removeItemAtPath(databasePath);
            RequestExpressList();
        }
        // For example, a stored forwardex of 3 and a new one of 4 sends query.forwardex.list. Both
        // missing read as 0 and send nothing.
        if (flagValue(current ? current->forwardex() : nullptr) != flagValue(info->forwardex()))
            SendBuffer(nullptr, "query.forwardex.list");
        if (flagValue(current ? current->standardex() : nullptr) != flagValue(info->standardex()))
            SendBuffer(nullptr, "query.standardex.list");
    } else {
        // With no database file at all, both lists are requested without comparing any flags.
        RequestExpressList();
    }

    // An empty info list is requested again every time, while a non-empty one is requested only
    // when infolist changed.
    if (hasEntries(infoList())) {
        if (flagValue(current ? current->infolist() : nullptr) != flagValue(info->infolist()))
            RequestInfomation();
    } else {
        RequestInfomation();
    }

    {
        std::lock_guard lock(m_state_lock);
        // The new info replaces the old only after every comparison above has used the old value.
        m_baseInfo = info;
    }
    std::string path = ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(BaseInfoFileName));
    // A failed archive, whether returned or thrown, is only logged. The in-memory base info has
    // already been updated.
    try {
        if (!ns::KeyedArchiver::archiveRootObject(info, path))
            ns::log("[could not write %s]", path);
    } catch (const ns::Exception& exception) {
        ns::log("[could not write %s: %s]", path, exception.reason());
    }
}

bool ServerEngine::parseQueryExpress(const ns::Dictionary& data, const ns::Id& time)
{
    auto orderID = textValue(data.objectForKey("order_id"));
    if (isEmpty(orderID))
        return false;
    auto order = OrderCatalog::sharedOrderCatalog()->objectForOrderID(orderID);
    // The order may be nil; the merge is still called, and its result sets flag to "1" when data
    // was added and to "0" otherwise.
    bool added = DataObject::mergeBindInfoObject(data, order, time);
    // An order deleted while its query was under way has no id of its own any more: the
    // reply's id still tells the screens which query ended.
    auto heldID = order ? orderIDOf(*order) : nullptr;
    broadcastOnMain("query.exnum", parameters({ { "flag", ns::str(ns::format("%d", added ? 1 : 0)) }, { "order_id", heldID ? heldID : orderID } }));
    return true;
}

void ServerEngine::parseUnreadList(const ns::Dictionary& data)
{
    // The order list is read once, before the unread entries are walked.
    auto orders = OrderCatalog::sharedOrderCatalog()->orderList();
    for (auto& entry : dictionaries(data.objectForKey("unread"))) {
        auto exid = textValue(entry->objectForKey("exid"));
        auto exnum = textValue(entry->objectForKey("exnum"));
        // Entries lacking either exid or exnum are skipped.
        if (!exid || !exnum)
            continue;
        // Every order and every matching number is visited. An unread entry bound to two orders
        // therefore marks both numbers read and sends two queries.
        for (auto& order : orders) {
            for (auto& number : numbersOf(*order)) {
                if (!number->matches(exid.get(), exnum.get()))
                    continue;
                number->setRead(1);
                RequestQueryExpress(orderIDOf(*order), exid, exnum);
            }
        }
    }
}

} // namespace core
