// ServerEngine: the request envelope, its transport and the handling of a reply up to the parser.
#include "core/service/server_engine.h"

#include "core/service/cipher_util.h"
#include "core/service/service_endpoint.h"
#include "core/service/service_reply.h"
#include "core/model/value_reading.h"
#include "core/stores/order_catalog.h"

#include "toolkit/support/cs_util.h"

#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/net/url_escaping.h"

#include <cstdlib>
#include <string_view>

namespace core {

namespace {

std::shared_ptr<net::URLRequest> makeRequest(const std::string& body)
{
    // The endpoint supplies both the address and the timeout; the cache policy is the protocol
    // default.
    auto endpoint = ServiceEndpoint::current();
    // A malformed endpoint gives a nil URL, whose load fails with -1002.
    auto request = net::MutableURLRequest::requestWithURL(ns::URL::URLWithString(endpoint.url),
        net::URLRequestCachePolicy::UseProtocolCachePolicy, endpoint.timeoutInterval);
    request->setHTTPMethod("POST");
    request->setHTTPBody(ns::Data::withString(body));
    return request;
}

// Requests whose loss would lose what the person did: kept in the retry pack until the service
// took them.
bool isKeptForResending(std::string_view cmd)
{
    // Every other command is sent once, with no record kept.
    return cmd == "delete.exnum" || cmd == "delete.order" || cmd == "update.order";
}

// Marks keys of order updates, which sendKept and endKept allow only one at a time in flight per
// order.
constexpr std::string_view UpdateKeyPrefix = "update.order|";

std::string textOf(const std::shared_ptr<ns::Dictionary>& params, std::string_view key)
{
    // A null parameter dictionary or a missing key gives an empty string; any other value is
    // turned into its text description.
    auto value = params ? params->objectForKey(key) : nullptr;
    return value ? ns::describe(value) : std::string();
}

// $DIRU_TRACE_REQUESTS set (and not "0") writes every request's envelope to the log.
bool tracesRequests()
{
    const char* setting = std::getenv("DIRU_TRACE_REQUESTS");
    // An empty value counts as unset.
    return setting && *setting && std::string_view(setting) != "0";
}

} // namespace

std::string ServerEngine::encodeURL(std::string_view text)
{
    // Escapes the text with the form-value character set so the cipher text survives inside
    // `data=`.
    return ns::percentEscape(text, *net::URLFormValueAllowedCharacterSet());
}

std::string ServerEngine::packJsonData(const std::shared_ptr<ns::Dictionary>& params, std::string_view cmd) const
{
    auto envelope = ns::MutableDictionary::create();
    envelope->setObject(m_qua, "qua");
    envelope->setObject(ns::Number::numberWithInt(2), "ver");
    envelope->setObject(ns::str(cmd), "cmd");
    auto uid = this->uid();
    // The parameters are sent only with a user id. Without one, the uid is "0" and `param` is left
    // out entirely.
    if (uid && uid->length() > 0) {
        envelope->setObject(uid, "uid");
        if (params)
            envelope->setObject(params, "param");
    } else {
        if (tracesRequests())
            ns::log("《《《《《《《《《《UID == 0》》》》》》》》》》");
        envelope->setObject(ns::str("0"), "uid");
    }
    // The envelope names the device: it reaches the log only when asked for.
    if (tracesRequests())
        ns::log("%@", envelope);
    // An empty result means JSON or encryption failed.
    return packBody(*envelope);
}

std::string ServerEngine::packBody(const ns::Dictionary& envelope)
{
    // Builds the body in three steps: JSON, then encryption, then `data=<escaped>&vkey=kvr`.
    // keptRequestOfBody undoes exactly this shape.
    auto json = base::JSONRepresentation(envelope.self());
    if (!json)
        return {};
    auto cipherText = CipherUtil::encryptWithString(json->utf8());
    if (!cipherText)
        return {};
    return "data=" + encodeURL(cipherText->utf8()) + "&vkey=kvr";
}

void ServerEngine::SendBuffer(const std::shared_ptr<ns::Dictionary>& params, std::string_view cmd)
{
    std::string body = packJsonData(params, cmd);
    if (body.empty()) {
        // Parameters that JSON cannot carry: nothing is sent, and whoever waits hears why.
        ns::log("[%@: the request cannot be written]", ns::str(cmd));
        broadcastOnMain(ErrorNotification, ns::Error::withDescription(ns::NSURLErrorDomain, net::URLErrorUnknown, "The request could not be written."));
        return;
    }
    // Commands that are not kept go straight out, with no retry record.
    if (!isKeptForResending(cmd)) {
        sendBody(body, std::string(cmd), params);
        return;
    }
    // An update of an order the service never had ("$") cannot take: its creation carries the title.
    std::string key = keptKey(cmd, params);
    // For update.order, an empty key means there is no order id or the id starts with "$". keptKey
    // returns an empty key for every delete.order, and for a delete.exnum without an order id.
    if (cmd == "update.order" && key.empty()) {
        sendBody(body, std::string(cmd), params);
        return;
    }
    // Recorded before it goes, so that neither a failed transfer nor the end of the process
    // before its answer loses it; what it supersedes is never sent again.
    m_retryPackage.supersede(key);
    // supersede drops earlier records with the same key. beginSend records the body and returns
    // the id that endKept later reports on.
    sendKept(body, std::string(cmd), params, { m_retryPackage.beginSend(body, key), key });
}

// For example, order 17 gives "update.order|17". Order 17 with exid 3 and exnum AB gives
// "delete.exnum|17|3|AB". Any other command, or an order id that is empty or starts with "$",
// gives an empty key.
std::string ServerEngine::keptKey(std::string_view cmd, const std::shared_ptr<ns::Dictionary>& params)
{
    std::string orderID = textOf(params, "order_id");
    if (orderID.empty() || orderID.starts_with('$'))
        return {};
    if (cmd == "update.order")
        return std::string(UpdateKeyPrefix) + orderID;
    if (cmd == "delete.exnum")
        return "delete.exnum|" + orderID + "|" + textOf(params, "exid") + "|" + textOf(params, "exnum");
    return {};
}

ServerEngine::KeptRequest ServerEngine::keptRequestOfBody(const std::string& body)
{
    constexpr std::string_view head = "data=", tail = "&vkey=kvr";
    std::string_view text = body;
    // Bodies that are too short, or that lack the `data=` head or the `&vkey=kvr` tail, give an
    // empty request. So does any later failure to unescape, decrypt, parse or find `cmd`.
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return {};
    auto cipherText = ns::percentUnescape(text.substr(head.size(), text.size() - head.size() - tail.size()));
    if (!cipherText)
        return {};
    auto json = CipherUtil::encrypt(*cipherText, CipherUtil::Decrypt, CipherUtil::initKey(ServiceEndpoint::RequestCipherSeed)->utf8());
    auto envelope = json ? ns::as<ns::Dictionary>(base::JSONValue(json->utf8())) : nullptr;
    auto cmd = envelope ? envelope->objectForKeyAs<ns::String>("cmd") : nullptr;
    if (!cmd)
        return {};
    // `param` is null when the request was written without a user id.
    return { cmd->utf8(), envelope->objectForKeyAs<ns::Dictionary>("param") };
}

std::string ServerEngine::keptKeyOfBody(const std::string& body)
{
    auto kept = keptRequestOfBody(body);
    // An unreadable body has no key.
    return kept.cmd.empty() ? std::string() : keptKey(kept.cmd, kept.params);
}

void ServerEngine::keepPendingRemovals()
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    // Each delete.exnum still waiting in the retry package has its number removed again from its
    // order in the catalog. A record without an order id, an exid or an exnum, or whose order is
    // not in the catalog, is skipped.
    for (const auto& body : m_retryPackage.bodies()) {
        auto kept = keptRequestOfBody(body);
        if (kept.cmd != "delete.exnum" || !kept.params)
            continue;
        std::string orderID = textOf(kept.params, "order_id"), exid = textOf(kept.params, "exid"), exnum = textOf(kept.params, "exnum");
        auto order = orderID.empty() ? nullptr : catalog->objectForOrderID(ns::str(orderID));
        if (order && !exid.empty() && !exnum.empty())
            order->removeSubExpress(ns::str(exid), ns::str(exnum));
    }
}

void ServerEngine::sendKept(const std::string& body, const std::string& cmd, const std::shared_ptr<ns::Dictionary>& about, Kept kept)
{
    if (kept.key.starts_with(UpdateKeyPrefix)) {
        std::lock_guard lock(m_updating_lock);
        // The first update for a key inserts an empty slot and is sent. A later one waiting behind
        // it replaces any update already waiting, so at most one waits per order.
        auto [on, first] = m_updating.try_emplace(kept.key);
        if (!first) {
            on->second = NextUpdate { body, cmd, about, kept };
            return;
        }
    }
    // Deletions, and the first update for a key, go straight out with their retry record.
    sendBody(body, cmd, about, nullptr, kept);
}

void ServerEngine::endKept(const Kept& kept, bool transferFailed)
{
    // The retry package learns the outcome first. Only a transfer error counts as failed.
    m_retryPackage.finishSend(kept.id, transferFailed);
    if (!kept.key.starts_with(UpdateKeyPrefix))
        return;
    std::optional<NextUpdate> next;
    {
        std::lock_guard lock(m_updating_lock);
        auto on = m_updating.find(kept.key);
        if (on == m_updating.end())
            return;
        // If an update is waiting, the key stays marked busy while that update is sent. Otherwise
        // the key is cleared so the next update goes out at once.
        next = std::move(on->second);
        if (next)
            on->second.reset();
        else
            m_updating.erase(on);
    }
    if (next)
        sendBody(next->body, next->cmd, next->about, nullptr, next->kept);
}

void ServerEngine::sendBody(const std::string& body, const std::string& cmd, std::shared_ptr<ns::Dictionary> about, std::shared_ptr<OrderBindObject> creating,
    Kept kept)
{
    // After a stop, nothing is sent, and so no completion runs for this request either.
    if (m_loop_stop_signal)
        return;
    auto self = shared_from_this();
    // Completions run on the main queue. A request that creates an order goes to finishCreation,
    // and every other request goes to handleCompletion with its retry record.
    net::URLConnection::sendAsynchronousRequest(makeRequest(body), toolkit::CSUtil::mainQueue(),
        [self, cmd, about, creating, kept](const std::shared_ptr<net::URLResponse>&, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error) {
            if (creating)
                self->finishCreation(creating, data, error);
            else
                self->handleCompletion(cmd, about, kept, data, error);
        });
}

void ServerEngine::finishCreation(const std::shared_ptr<OrderBindObject>& order, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error)
{
    if (m_loop_stop_signal)
        return;
    auto info = ns::MutableDictionary::create();
    info->setObject(order, OrderInfoKey);
    // The error is named after create.order and carries the order in its user info. The order also
    // goes to broadcastOnMain, so its creation is ended on the main thread.
    auto failed = [&](const std::shared_ptr<ns::Error>& failure) {
        auto named = namingRequest(failure, "create.order", nullptr);
        auto errorInfo = ns::MutableDictionary::create();
        if (auto original = named->userInfo())
            original->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& object, bool&) { errorInfo->setObject(object, key); });
        errorInfo->setObject(order, OrderInfoKey);
        broadcastOnMain(ErrorNotification, ns::Error::create(named->domain(), named->code(), errorInfo), info, order);
    };
    if (error) {
        failed(error);
        return;
    }
    auto reading = ServiceReply::read(data.get());
    if (!reading) {
        ns::log("[create.order: unreadable reply of %lu bytes]", static_cast<unsigned long>(data ? data->length() : 0));
        failed(ServiceReply::badReplyError());
        return;
    }
    // A non-zero code broadcasts the reply dictionary itself as the error object.
    if (reading->code != 0) {
        ns::log("[login error: %@]", reading->reply->objectForKey("msg"));
        broadcastOnMain(ErrorNotification, reading->reply, info, order);
        return;
    }
    auto reply = reading->data();
    auto orderID = reply ? textValue(reply->objectForKey("order_id")) : nullptr;
    // Without an id the order would be given an id of nothing.
    if (!orderID || orderID->length() == 0) {
        ns::log("[create.order reply without an order id]");
        failed(ServiceReply::badReplyError());
        return;
    }
    broadcastOnMain("create.order", ns::str(ns::format("%@", orderID)), info, order);
}

std::shared_ptr<ns::Data> ServerEngine::sendSyncData(const std::string& body, std::shared_ptr<ns::Error>* error) const
{
    // An empty body sends nothing, returns null and leaves `error` untouched.
    if (body.empty())
        return nullptr;
    return net::URLConnection::sendSynchronousRequest(makeRequest(body), nullptr, error);
}

// The transfer error with the failed request's command, order id and number added to its user info.
std::shared_ptr<ns::Error> ServerEngine::namingRequest(const std::shared_ptr<ns::Error>& error, const std::string& cmd, const ns::Id& orderID,
    const ns::Id& exid, const ns::Id& exnum)
{
    // An empty command returns the error unchanged. Otherwise the user info is copied and the
    // request's details are added.
    if (cmd.empty())
        return error;
    auto info = ns::MutableDictionary::create();
    if (auto original = error->userInfo())
        original->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& object, bool&) { info->setObject(object, key); });
    info->setObject(ns::str(cmd), "cmd");
    if (orderID)
        info->setObject(orderID, "order_id");
    // exid and exnum are added only as a pair.
    if (exid && exnum) {
        info->setObject(exid, "exid");
        info->setObject(exnum, "exnum");
    }
    return ns::Error::create(error->domain(), error->code(), info);
}

void ServerEngine::handleCompletion(const std::string& cmd, const std::shared_ptr<ns::Dictionary>& about, const Kept& kept,
    const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error)
{
    // A client that stopped leaves its records in the file: the next start sends them again.
    if (m_loop_stop_signal)
        return;
    // The retry record is closed before the reply is checked. An unreadable reply, or one with a
    // non-zero code, still counts as delivered.
    if (kept.id)
        endKept(kept, error != nullptr);
    if (error) {
        // The error names the request by the order id, exid and exnum in its parameters, when
        // there are any.
        broadcastOnMain(ErrorNotification, about ? namingRequest(error, cmd, about->objectForKey("order_id"), about->objectForKey("exid"), about->objectForKey("exnum"))
                                                 : namingRequest(error, cmd, nullptr));
        return;
    }

    auto reading = ServiceReply::read(data.get());
    if (!reading) {
        ns::log("[%@: unreadable reply of %lu bytes]", ns::str(cmd), static_cast<unsigned long>(data ? data->length() : 0));
        broadcastBadReply();
        return;
    }
    if (reading->code != 0) {
        ns::log("[login error: %@]", reading->reply->objectForKey("msg"));
        broadcastOnMain(ErrorNotification, reading->reply);
        return;
    }
    // An exception from any reader is caught here and becomes a bad-reply broadcast.
    try {
        parserServerPackage(reading->reply);
    } catch (const std::exception& exception) {
        // The stores keep what they had; the screens hear that the request came to nothing.
        ns::log("[%@: reply not handled: %s]", ns::str(cmd), std::string(exception.what()));
        broadcastBadReply();
    }
}

void ServerEngine::broadcastResult(const std::shared_ptr<ns::Dictionary>& result)
{
    auto cmd = result ? result->objectForKeyAs<ns::String>("cmd") : nullptr;
    // A result with no command, or one that arrives after a stop, is dropped.
    if (!cmd || cmd->length() == 0 || m_loop_stop_signal)
        return;
    // Observers receive the notification under the command's name, with `obj` as its object and
    // `info` as its user info.
    ns::NotificationCenter::defaultCenter()->postNotification(cmd->utf8(), result->objectForKey("obj"), result->objectForKeyAs<ns::Dictionary>("info"));
}

void ServerEngine::broadcastOnMain(std::string_view cmd, const ns::Id& obj, const std::shared_ptr<ns::Dictionary>& userInfo,
    const std::shared_ptr<OrderBindObject>& creating)
{
    auto result = ns::MutableDictionary::create();
    result->setObject(ns::str(cmd), "cmd");
    if (obj)
        result->setObject(obj, "obj");
    if (userInfo)
        result->setObject(userInfo, "info");
    auto self = shared_from_this();
    // On the main thread, an order's creation is ended before the result is posted, so observers
    // already see it as finished.
    ns::runOnMain([self, result, creating] {
        if (creating)
            self->endCreating(creating.get());
        self->broadcastResult(result);
    });
}

void ServerEngine::broadcastBadReply()
{
    // Every reply that cannot be used reaches the screens as this same error, under
    // ErrorNotification.
    broadcastOnMain(ErrorNotification, ServiceReply::badReplyError());
}

} // namespace core
