// ServerEngine: the one client of the tracking service in the process. Screens call its
// request operations (`Request...`, `Post...`) and observe the result notifications, named
// after the commands ("query.exnum", "get.info.list", ...) or "error"; they never parse replies.
//
// Not for: the model's storage (OrderCatalog, ExpressCatalog) or the conversion of replies to
// model objects (DataObject); the client only feeds them.
// Rules:
//  - Every request is one POST of an enciphered envelope (packJsonData) to the endpoint of
//    ServiceEndpoint. Asynchronous replies are read on the shared queue of CSUtil (three at a
//    time) and parsed there; results reach observers on the main thread through
//    broadcastResult, except "RequestExpressInfoDidFinish", which the merge posts on the queue.
//  - A failed transfer, a reply that is not a JSON object with an integer `code`, and a reply
//    whose `code` is not 0 all become "error": a screen that waits for an answer always gets one.
//    The error of an unreadable reply is NSURLErrorDomain -1011 (bad server response).
//  - The client's user id, base information, news list and last base-information time are
//    guarded by one lock: they are read and replaced on the main thread, the reply queue and
//    the update-loop thread. The retry pack has its own (RetryPackage).
//  - The update loop (StartUpdateLoop) runs on its own thread on the process clock, so a test's
//    virtual clock drives it; it ends only when the client is reset (tests) or the process
//    shuts down.
//  - One shared client, made on first use (the application's start-up) and kept for the life of
//    the process; it installs itself as the model's ServiceRequests.
// Files: server_engine_life.cpp (creation, caches, the update loop, local orders, the retry pack,
// the upgrade), server_engine_transport.cpp (envelope, sending, completion up to the parser),
// server_engine_commands.cpp (the request methods), server_engine_replies.cpp (the table of
// reply readers).
#pragma once

#include "core/model/catalog_objects.h"
#include "core/model/order_objects.h"
#include "core/service/retry_package.h"
#include "core/service_requests.h"

#include "platform/ui/alert_view.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ns::detail {
class TimedWait;
}

namespace core {

class ServerEngine final : public ServiceRequests, public ui::AlertViewDelegate, public std::enable_shared_from_this<ServerEngine> {
public:
    // The result notification of every failure.
    static constexpr std::string_view ErrorNotification = "error";
    // Files in the documents folder.
    static constexpr std::string_view InfoListFileName = "infoList.info";
    static constexpr std::string_view BaseInfoFileName = "base.info";
    // The previous version's database in the caches folder: its presence asks for the upgrade.
    static constexpr std::string_view OlderStoreFileName = "kuvra.sqlite";
    static constexpr std::string_view UidDefaultsKey = "uid";
    static constexpr std::string_view TokenDefaultsKey = "token";
    static constexpr std::string_view DealsTagDefaultsKey = "pid";

    // The update loop's pauses, in seconds.
    static constexpr double OfflinePause = 20;
    static constexpr double BaseInfoInterval = 1800;
    static constexpr double LocalOrderPause = 10;
    static constexpr double IdlePause = 120;

    static std::shared_ptr<ServerEngine> sharedServerEngine();
    // Tests: stops the shared client's update loop (waiting for it to leave), its observing and
    // its place as ServiceRequests, and forgets it, so that the next use starts a new client in
    // the sandbox of the moment. The old client sends nothing more, and replies still on their
    // way to it are dropped: they would otherwise land in the next client's sandbox and defaults.
    static void resetSharedServerEngine();

    // Envelope and transport.

    // Percent-escapes everything but A-Z a-z 0-9 - . _ in UTF-8.
    static std::string encodeURL(std::string_view text);
    // The request body "data=<escaped ciphertext>&vkey=kvr" of an envelope for `cmd`. Without a
    // user id the envelope carries uid "0" and no parameters.
    std::string packJsonData(const std::shared_ptr<ns::Dictionary>& params, std::string_view cmd) const;
    // The body of an envelope already built: JSON, request cipher, escaping.
    static std::string packBody(const ns::Dictionary& envelope);
    // Sends a request and returns at once; the reply is handled on the shared queue.
    void SendBuffer(const std::shared_ptr<ns::Dictionary>& params, std::string_view cmd);
    // Sends a body and waits for the reply's data; nil when the transfer failed, with the
    // transfer's error in `error` when asked for.
    std::shared_ptr<ns::Data> sendSyncData(const std::string& body, std::shared_ptr<ns::Error>* error = nullptr) const;
    // On the main thread: posts the notification {cmd, obj} of a result record.
    void broadcastResult(const std::shared_ptr<ns::Dictionary>& result);

    // Requests.

    void RequestUID();
    void RequestBaseInfo();
    void RequestServerPush(const std::shared_ptr<ns::String>& token);
    void PostDeleteExnum(const std::shared_ptr<ns::String>& exnum, const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid);
    // The application ends before the delete could go: the retry pack sends it at the next start.
    void keepDeleteExnumForNextStart(const std::shared_ptr<ns::String>& exnum, const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid);
    // An order the service never had (a local "$" id) sends nothing: one the update loop is
    // creating is deleted there once its id comes.
    void PostDeleteOrder(const std::shared_ptr<ns::String>& orderID);
    void RequestOrderID(const std::shared_ptr<ns::String>& title);
    // Creates `order` on the service under `title`, unless a creation of that order is already on
    // its way: then nothing is sent and the answer is false. One creation per order at a time, so
    // that the service never holds two orders for one. The answer is posted as "create.order"
    // with the id, a failure as "error", both with the order under OrderInfoKey in the user
    // info; the order counts as being created until that notification is posted.
    bool RequestOrderID(const std::shared_ptr<ns::String>& title, const std::shared_ptr<OrderBindObject>& order);
    static constexpr std::string_view OrderInfoKey = "order";
    // A creation of the order is on its way (its answer not yet posted).
    bool isCreatingOrder(const OrderBindObject* order) const;
    void RequestNewExpressList();
    // Does nothing.
    void RequestSetFav(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum);
    void RequestUpdateOrder(const std::shared_ptr<OrderObject>& order);
    // A local ("$") order while the network is reachable is created on the service instead
    // (it then queries its numbers itself); otherwise the number is marked updating and queried.
    void RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
        const std::shared_ptr<ns::String>& exnum) override;
    void RequestExpressList();
    void RequestInfomation();
    void RequestRecInfo(int32_t tag);
    void RequestGoodUnread();
    void RequestSubInfo(const std::shared_ptr<ns::String>& sid);
    void RequestfSetProudct(const std::shared_ptr<ns::String>& gid, bool fav);
    // The update alert (tag UpdateAlertTag) with the base information's update text; main thread.
    void showUpdateTip();
    // "立即更新" opens the base information's update address.
    void clickedButtonAtIndex(ui::AlertView& alertView, long buttonIndex) override;
    static constexpr long UpdateAlertTag = 117;

    // Turns a reply whose code was 0 into stores, caches and notifications, on the calling thread.
    void parserServerPackage(const std::shared_ptr<ns::Dictionary>& reply);

    // The client's life.

    // The update loop's body; returns only when the client is reset or the process shuts down.
    void StartUpdateLoop();
    // Creates a local order on the service, synchronously, and saves the order list with its
    // new id; then queries its numbers. An order already being created is left alone.
    void syncOrderBindObject(const std::shared_ptr<OrderBindObject>& order);
    // The upgrade's fetch of the user's orders; removes the previous version's database once
    // the fetch succeeded.
    void syncOrder();
    // The previous version's database is there.
    bool isOlderVerUpdate() const;
    // The network became reachable: completes the courier database and resends the retry pack.
    void networkConnected();
    void saveInfoList();
    void saveExpectionPack();
    void removeExpectionPack();

    // State.

    // The bodies waiting in the retry pack.
    std::vector<std::string> retryPackage() const { return m_retryPackage.bodies(); }
    std::shared_ptr<ns::String> qua() const { return m_qua; }
    std::shared_ptr<BaseInfoObject> baseInfo() const;
    // Array of InfoObject; nil when none is cached.
    std::shared_ptr<ns::Array> infoList() const;
    std::shared_ptr<ns::String> uid() const;
    void setUid(const std::shared_ptr<ns::String>& uid);
    // Seconds since the reference date of the last base information; 0 before the first.
    double lastUpdateTime() const;

    struct Token { };
    explicit ServerEngine(Token);
    ServerEngine(const ServerEngine&) = delete;
    ServerEngine& operator=(const ServerEngine&) = delete;

private:
    // The start-up: client information, user id, observing, caches, retry pack, update loop.
    void init();
    // Stops what init started (tests).
    void shutdown();

    static std::shared_ptr<ns::String> makeQua();
    void readCaches();
    void runUpgrade();
    void startUpdateLoopThread();
    bool isLoopStopping() const;
    // Sleeps on the process clock; woken early when the loop is to stop.
    void sleepInLoop(double seconds);

    // A request recorded in the retry pack while it is on its way: its record and its key.
    struct Kept {
        uint64_t id; // 0: none
        std::string key;
    };
    // Sends a finished body; `cmd` is the command it carries ("" for a resend of the retry pack)
    // and `about` its parameters, if any: a failed transfer names the command, order and number
    // in its "error" (user info "cmd", "order_id", "exid", "exnum"), so that only the screen
    // waiting for it acts on it, and on that number.
    // `creating`: the order this request creates ("create.order" of RequestOrderID).
    // `kept`: its record in the retry pack (id 0: none), ended by its completion.
    void sendBody(const std::string& body, const std::string& cmd, std::shared_ptr<ns::Dictionary> about = nullptr,
        std::shared_ptr<OrderBindObject> creating = nullptr, Kept kept = {});
    // Sends a body recorded in the retry pack. The updates of one order go one at a time, in
    // the order asked, so the service never takes an older one after a newer one: one asked for
    // while another is on its way waits for it, and a newer one still replaces it meanwhile.
    void sendKept(const std::string& body, const std::string& cmd, const std::shared_ptr<ns::Dictionary>& about, Kept kept);
    // The record of a kept request has ended: the next update of its order goes.
    void endKept(const Kept& kept, bool transferFailed);
    void handleCompletion(const std::string& cmd, const std::shared_ptr<ns::Dictionary>& about, const Kept& kept,
        const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error);
    // The retry pack's key of a request: what a newer request supersedes it by ("" for none).
    static std::string keptKey(std::string_view cmd, const std::shared_ptr<ns::Dictionary>& params);
    // The key of a finished body read back from the retry pack.
    static std::string keptKeyOfBody(const std::string& body);
    // The command and parameters of a finished body read back from the retry pack (no command:
    // not a body this client wrote).
    struct KeptRequest {
        std::string cmd;
        std::shared_ptr<ns::Dictionary> params;
    };
    static KeptRequest keptRequestOfBody(const std::string& body);
    // The numbers whose delete waits in the retry pack stay removed from their orders: an answer
    // read on the service before the delete reached it does not bring them back.
    void keepPendingRemovals();
    // The answer to an order's creation, told with the order; it then no longer counts as being created.
    void finishCreation(const std::shared_ptr<OrderBindObject>& order, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error);
    // Hands {cmd, obj} to broadcastResult on the main thread, without waiting; with `creating`,
    // the order's creation ends on the main thread right before the notification is posted, so
    // that no screen sees it ended before it hears the answer.
    void broadcastOnMain(std::string_view cmd, const ns::Id& obj, const std::shared_ptr<ns::Dictionary>& userInfo = nullptr,
        const std::shared_ptr<OrderBindObject>& creating = nullptr);
    // syncOrderBindObject for a number the user has just asked for: a failed transfer is told
    // as the failure of that query, so that the waiting screen keeps the number offline.
    // The number asked for (`exid`, `exnum`) is queried once the order has its id, also when it
    // is not yet among the order's numbers, and also when another creation of the order was on
    // its way.
    void createForQuery(const std::shared_ptr<OrderBindObject>& order, const std::shared_ptr<ns::String>& exid,
        const std::shared_ptr<ns::String>& exnum);
    void createOnService(const std::shared_ptr<OrderBindObject>& order, bool reportTransferFailure,
        const std::shared_ptr<ns::String>& exid = nullptr, const std::shared_ptr<ns::String>& exnum = nullptr);
    void broadcastBadReply();
    // The transfer error with the failed request's command, order id and number added to its user info.
    static std::shared_ptr<ns::Error> namingRequest(const std::shared_ptr<ns::Error>& error, const std::string& cmd, const ns::Id& orderID,
        const ns::Id& exid = nullptr, const ns::Id& exnum = nullptr);

    // Reply readers (server_engine_replies.cpp), one per command in the parser's table; false
    // when `data` lacks what the reader cannot do without (the reply then counts as unreadable).
    struct ReplyContext {
        std::string_view cmd;
        const ns::Dictionary& data;
        const ns::Dictionary& envelope;
    };
    bool readRegister(const ReplyContext& reply);
    bool readBaseInfo(const ReplyContext& reply);
    bool readCreateOrder(const ReplyContext& reply);
    bool readInfoList(const ReplyContext& reply);
    bool readInfoSub(const ReplyContext& reply);
    bool readExpressList(const ReplyContext& reply);
    bool readQueryExpress(const ReplyContext& reply);
    bool readUnreadList(const ReplyContext& reply);
    bool readGoodsUnread(const ReplyContext& reply);
    bool readGoodsList(const ReplyContext& reply);

    // Marks an order as being created; false when it already is.
    bool beginCreating(const OrderBindObject* order);
    void endCreating(const OrderBindObject* order);
    // Waits until the order is no longer being created, or the client stops; false then.
    bool waitForCreation(const OrderBindObject* order);

    const std::shared_ptr<ns::String> m_qua;
    RetryPackage m_retryPackage;

    // The orders with an update on its way, each with the update asked for meanwhile, if any.
    struct NextUpdate {
        std::string body;
        std::string cmd;
        std::shared_ptr<ns::Dictionary> about;
        Kept kept;
    };
    std::mutex m_updating_lock;
    std::map<std::string, std::optional<NextUpdate>> m_updating;

    mutable std::mutex m_state_lock;
    double m_lastUpdateTime = 0;
    std::shared_ptr<BaseInfoObject> m_baseInfo;
    std::shared_ptr<ns::Array> m_infoList;
    std::shared_ptr<ns::String> m_uid;

    mutable std::mutex m_creating_lock;
    std::condition_variable m_creation_ended;
    std::set<const OrderBindObject*> m_creating;

    mutable std::mutex m_loop_lock;
    std::condition_variable m_loop_ended;
    bool m_loop_stopping = false;
    // m_loop_stopping as the sleeping loop reads it, without a lock; also read by sending and
    // by reply handling, which a shut-down client no longer does.
    std::atomic<bool> m_loop_stop_signal { false };
    bool m_loop_running = false;
    ns::detail::TimedWait* m_loop_wait = nullptr;
};

} // namespace core
