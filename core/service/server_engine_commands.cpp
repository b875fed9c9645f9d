// ServerEngine: the service's commands — each request method builds its parameters and hands
// them to SendBuffer under its command name. Replies are read in server_engine_replies.cpp.
#include "core/service/server_engine.h"

#include "core/service/service_values.h"
#include "core/stores/order_catalog.h"

#include "base/reachability/host_reachability.h"

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_error.h"

namespace core {

using service_values::isEmpty;
using service_values::numbersOf;
using service_values::parameters;

void ServerEngine::RequestUID()
{
    // Sends no parameters; the reply is read by the parser under "register".
    SendBuffer(nullptr, "register");
}

void ServerEngine::RequestBaseInfo()
{
    // Without a user id the base information cannot be asked for, so the client registers instead
    // and the base information waits for a later call.
    if (isEmpty(uid())) {
        RequestUID();
        return;
    }
    auto token = ns::as<ns::String>(ns::UserDefaults::standardUserDefaults()->objectForKey(TokenDefaultsKey));
    std::shared_ptr<ns::Dictionary> params;
    // Without a stored push token the request carries no parameters at all, not an empty
    // client_id.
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

namespace {

// An order without an id of the service's (none, or a local "$" one) is not known there: nothing
// of it is deleted there.
bool isKnownToService(const std::shared_ptr<ns::String>& orderID)
{
    // Only a non-empty id without the local "$" prefix counts as known: "1024" passes, while nil,
    // "" and "$3" do not.
    return orderID && orderID->length() > 0 && !orderID->hasPrefix("$");
}

} // namespace

void ServerEngine::PostDeleteExnum(const std::shared_ptr<ns::String>& exnum, const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid)
{
    // A number of an order the service never had is dropped locally only; nothing is sent for it.
    if (!isKnownToService(orderID))
        return;
    SendBuffer(parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } }), "delete.exnum");
}

void ServerEngine::keepDeleteExnumForNextStart(const std::shared_ptr<ns::String>& exnum, const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid)
{
    if (!isKnownToService(orderID))
        return;
    // The body is finished now, while the client still runs, and written to the retry pack's file
    // at once, so the next start's load sends it.
    std::string body = packJsonData(parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } }), "delete.exnum");
    // An empty body means the request could not be written; nothing is kept then.
    if (!body.empty())
        m_retryPackage.append(std::move(body));
}

void ServerEngine::PostDeleteOrder(const std::shared_ptr<ns::String>& orderID)
{
    if (!isKnownToService(orderID))
        return;
    SendBuffer(parameters({ { "order_id", orderID } }), "delete.order");
}

void ServerEngine::RequestOrderID(const std::shared_ptr<ns::String>& title)
{
    SendBuffer(parameters({ { "title", title } }), "create.order");
}

bool ServerEngine::RequestOrderID(const std::shared_ptr<ns::String>& title, const std::shared_ptr<OrderBindObject>& order)
{
    // Without an order there is nothing to track, so the untracked creation goes and the answer is
    // true.
    if (!order) {
        RequestOrderID(title);
        return true;
    }
    // Another creation of this order is on its way: sending a second one could leave two orders on
    // the service.
    if (!beginCreating(order.get()))
        return false;
    std::string body = packJsonData(parameters({ { "title", title } }), "create.order");
    if (body.empty()) {
        ns::log("[create.order: the request cannot be written]");
        // The creation still ends through finishCreation, so the screen hears "error" and the
        // order stops counting as being created; true because this call took the creation.
        finishCreation(order, nullptr, ns::Error::withDescription(ns::NSURLErrorDomain, net::URLErrorUnknown, "The request could not be written."));
        return true;
    }
    // Passing the order makes its completion end the creation on the main thread just before
    // "create.order" or "error" is posted.
    sendBody(body, "create.order", nullptr, order);
    return true;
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
    // The done flag goes as a boolean number under "status", beside the id and the current title.
    SendBuffer(parameters({ { "order_id", order->orderID() }, { "status", ns::Number::numberWithBool(order->done()) }, { "title", order->title() } }), "update.order");
}

void ServerEngine::RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
    const std::shared_ptr<ns::String>& exnum)
{
    constexpr const char* method = "-[ServerEngine RequestQueryExpress:exid:exnum:]";
    if (isEmpty(orderID))
        ns::assertFail(method, 554);
    if (isEmpty(exid))
        ns::assertFail(method, 555);
    if (isEmpty(exnum))
        ns::assertFail(method, 556);

    auto catalog = OrderCatalog::sharedOrderCatalog();
    // Only a local order with the network reachable is created here; when unreachable, the query
    // below is sent with the "$" id itself.
    if (orderID && orderID->hasPrefix("$")) {
        auto probe = base::HostReachability::networkReachabilityWithHost("");
        if (probe && probe->isReachable()) {
            auto order = catalog->objectForOrderID(orderID);
            if (!order) {
                ns::log("[local order %@ is not in the order list]", orderID);
                return;
            }
            // Off the main thread too when the order is being created: this query waits for
            // that creation, and its caller must not.
            if (ns::isMainThread() || isCreatingOrder(order.get())) {
                // The new thread holds the client, so it outlives the caller's reference.
                auto self = shared_from_this();
                ns::Thread::detachNewThread([self, order, exid, exnum] { self->createForQuery(order, exid, exnum); }, "ServerEngine.create");
            } else {
                // Already off the main thread and no creation to wait for: created synchronously
                // on the calling thread.
                createForQuery(order, exid, exnum);
            }
            return;
        }
    }

    // The person asked for the number again: a delete of it still waiting is older than that.
    m_retryPackage.supersede(keptKey("delete.exnum", parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } })));
    if (auto order = catalog->objectForOrderID(orderID)) {
        // Matching numbers are marked updating before the query goes, so the screen shows them as
        // updating until the answer or the "error" comes.
        for (auto& number : numbersOf(*order)) {
            if (number->matches(exid.get(), exnum.get()))
                number->setUpdating(1);
        }
    }
    SendBuffer(parameters({ { "order_id", orderID }, { "exid", exid }, { "exnum", exnum } }), "query.exnum");
}

void ServerEngine::RequestExpressList()
{
    // Two separate requests, each answered and notified under its own command.
    SendBuffer(nullptr, "query.forwardex.list");
    SendBuffer(nullptr, "query.standardex.list");
}

void ServerEngine::RequestInfomation()
{
    SendBuffer(nullptr, "get.info.list");
}

void ServerEngine::RequestRecInfo(int32_t tag)
{
    // The tag goes as decimal text, e.g. 7 becomes "7".
    SendBuffer(parameters({ { "tagid", ns::str(ns::format("%d", tag)) } }), "get.goods_info.list");
}

void ServerEngine::RequestGoodUnread()
{
    // The stored tag is read as a long and narrowed to int before it is formatted.
    long tag = ns::UserDefaults::standardUserDefaults()->integerForKey(DealsTagDefaultsKey);
    SendBuffer(parameters({ { "tagid", ns::str(ns::format("%d", static_cast<int>(tag))) } }), "goods.unread.check");
}

void ServerEngine::RequestSubInfo(const std::shared_ptr<ns::String>& sid)
{
    SendBuffer(parameters({ { "sub_id", sid } }), "get.info.sub");
}

void ServerEngine::RequestfSetProudct(const std::shared_ptr<ns::String>& gid, bool fav)
{
    // Both commands carry the same single parameter; only the command name tells collecting from
    // uncollecting.
    SendBuffer(parameters({ { "gid", gid } }), fav ? "goods.collect" : "goods.uncollect");
}

} // namespace core
