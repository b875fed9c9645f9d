// ServerEngine: the client's life — creation and start-up, caches, the update loop, the
// creation of local orders, the retry pack and the upgrade from the previous version's store.
#include "core/service/server_engine.h"

#include <algorithm>

#include "core/converters/reply_converters.h"
#include "core/model/value_reading.h"
#include "core/service/service_reply.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "base/device-identity/identifier_addition.h"
#include "base/reachability/host_reachability.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_error.h"

#include <chrono>
#include "platform/foundation/whole_number.h"

namespace core {

namespace {

std::recursive_mutex s_shared_lock;
// Kept for the life of the process; reachable from here, so leak checkers do not count it.
std::shared_ptr<ServerEngine>* s_shared = new std::shared_ptr<ServerEngine>();

// The main screen in points: every device this application runs as has this one.
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 480;

std::string documentsPath(std::string_view name)
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(name));
}

std::string olderStorePath()
{
    return ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), std::string(ServerEngine::OlderStoreFileName));
}

bool isUsableUid(const std::shared_ptr<ns::String>& uid)
{
    return uid && uid->length() > 0 && !uid->isEqualToString("0");
}

// Each cache is read on its own: one damaged file must not cost the others.
template <class Read>
void readGuarded(std::string_view name, const Read& read)
{
    try {
        read();
    } catch (const std::exception& exception) {
        ns::log("[%@ unreadable: %s]", ns::str(name), std::string(exception.what()));
    }
}

} // namespace

std::shared_ptr<ServerEngine> ServerEngine::sharedServerEngine()
{
    std::lock_guard lock(s_shared_lock);
    if (!*s_shared) {
        auto engine = std::make_shared<ServerEngine>(Token {});
        *s_shared = engine;
        engine->init();
    }
    return *s_shared;
}

void ServerEngine::resetSharedServerEngine()
{
    std::shared_ptr<ServerEngine> engine;
    {
        std::lock_guard lock(s_shared_lock);
        engine = std::move(*s_shared);
        s_shared->reset();
    }
    if (engine)
        engine->shutdown();
}

ServerEngine::ServerEngine(Token)
    : m_qua(makeQua())
{
}

std::shared_ptr<ns::String> ServerEngine::makeQua()
{
    auto unixTime = ns::clampedWhole<unsigned long>(ns::currentTime() + ns::TimeIntervalSince1970AtReferenceDate);
    return ns::str(ns::format("1|%f|%@|%@|%@|%@|%@|%@|%@|%@|%@|%lu",
        static_cast<double>(toolkit::CSUtil::systemVersion()),
        toolkit::CSUtil::appName(),
        toolkit::CSUtil::buildVersion(),
        toolkit::CSUtil::currentLanguage(),
        toolkit::CSUtil::currentTimeZone(),
        ns::str(ns::format("%dx%d", ScreenWidth, ScreenHeight)),
        ns::str(ns::DeviceRecord::current().model()),
        base::IdentifierAddition::uniqueGlobalDeviceIdentifier(),
        base::IdentifierAddition::macaddress(),
        ns::str("1000"),
        unixTime));
}

void ServerEngine::init()
{
    setUid(ns::UserDefaults::standardUserDefaults()->stringForKey(UidDefaultsKey));
    ServiceRequests::install(shared_from_this());

    base::HostReachability::networkReachabilityWithHost("");
    std::weak_ptr<ServerEngine> weak = shared_from_this();
    ns::NotificationCenter::defaultCenter()->addObserver(this, base::HostReachabilityDidBecomeReachable, nullptr,
        [weak](const std::shared_ptr<ns::Notification>&) {
            if (auto self = weak.lock())
                self->networkConnected();
        });

    // The caches are read before the update loop starts: its first base information compares
    // with them.
    bool retryPackStored = false;
    readCaches();
    readGuarded(RetryPackage::FileName, [&] { retryPackStored = m_retryPackage.load(&ServerEngine::keptKeyOfBody); });
    if (retryPackStored)
        keepPendingRemovals();

    if (isOlderVerUpdate())
        runUpgrade();
    else
        startUpdateLoopThread();

    if (retryPackStored)
        networkConnected();
}

void ServerEngine::shutdown()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    if (ServiceRequests::installed().get() == this)
        ServiceRequests::install(nullptr);
    std::unique_lock lock(m_loop_lock);
    m_loop_stopping = true;
    m_loop_stop_signal = true;
    if (m_loop_wait)
        m_loop_wait->wake();
    ns::UntimedWait untimed;
    m_loop_ended.wait(lock, [this] { return !m_loop_running; });
}

void ServerEngine::readCaches()
{
    KKModel::registerModelClasses();
    readGuarded(InfoListFileName, [this] {
        auto list = ns::as<ns::Array>(ns::KeyedUnarchiver::unarchiveObjectWithFile(documentsPath(InfoListFileName)));
        for (size_t i = 0; list && i < list->count(); ++i) {
            if (!ns::isKind<InfoObject>(list->objectAtIndex(i)))
                list = nullptr;
        }
        std::lock_guard lock(m_state_lock);
        m_infoList = list;
    });
    readGuarded(BaseInfoFileName, [this] {
        auto info = ns::as<BaseInfoObject>(ns::KeyedUnarchiver::unarchiveObjectWithFile(documentsPath(BaseInfoFileName)));
        std::lock_guard lock(m_state_lock);
        m_baseInfo = info;
    });
}

bool ServerEngine::isOlderVerUpdate() const
{
    return ns::FileManager::defaultManager()->fileExistsAtPath(olderStorePath());
}

void ServerEngine::runUpgrade()
{
    auto self = shared_from_this();
    // The tip window belongs to the main thread.
    ns::runOnMain([] { toolkit::TipWindow::GetInstance()->showProgressHUDWithMessage(std::string("正在升级..")); }, true);
    ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::QueuePriority::Default), [self] {
        self->syncOrder();
        ns::runOnMain([self] {
            toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(std::string("升级完成"), toolkit::TipTypeSuccess);
            if (!self->uid())
                ns::assertFail("__20-[ServerEngine init]_block_invoke", 254);
            self->startUpdateLoopThread();
        });
    });
}

void ServerEngine::syncOrder()
{
    auto uid = this->uid();
    auto params = uid ? ns::Dictionary::create({ { "uid", uid } }) : nullptr;
    auto reading = ServiceReply::read(sendSyncData(packJsonData(params, "get.order.list")).get());
    if (!reading || reading->code != 0) {
        ns::log("[the previous version's orders could not be fetched; the upgrade runs again at the next start]");
        return;
    }
    auto data = reading->data();
    if (!data) {
        ns::log("[get.order.list reply whose data is not an object]");
        return;
    }

    auto newUid = textValue(data->objectForKey("uid"));
    if (isUsableUid(newUid)) {
        setUid(newUid);
        auto defaults = ns::UserDefaults::standardUserDefaults();
        defaults->setObject(this->uid(), UidDefaultsKey);
        defaults->synchronize();
    }

    auto rows = ns::as<ns::Array>(data->objectForKey("order_list"));
    if (rows && rows->count() > 0) {
        for (std::string_view cmd : { "query.forwardex.list", "query.standardex.list" }) {
            if (auto reply = ServiceReply::objectWithData(sendSyncData(packJsonData(nullptr, cmd)).get()))
                parserServerPackage(reply);
        }
        std::vector<std::shared_ptr<OrderBindObject>> orders;
        for (size_t i = 0; i < rows->count(); ++i) {
            auto row = rows->objectAtIndexAs<ns::Dictionary>(i);
            if (!row)
                continue;
            auto order = DataObject::toOrderBindObject(*row);
            auto header = order->order();
            auto numbers = order->subExpressArray();
            for (size_t n = 0; numbers && n < numbers->count(); ++n) {
                if (auto number = numbers->objectAtIndexAs<SubExpress>(n))
                    RequestQueryExpress(header ? header->orderID() : nullptr, number->exid(), number->exnum());
            }
            orders.push_back(std::move(order));
        }
        auto catalog = OrderCatalog::sharedOrderCatalog();
        // An upgrade run again after a failed attempt finds orders the user made here since:
        // those not yet created on the service cannot be in the fetched list, and are kept.
        for (auto& held : catalog->orderList()) {
            auto header = held->order();
            if (!header || !header->isLegal())
                orders.push_back(held);
        }
        catalog->setOrderList(std::move(orders));
        catalog->sortOrderList();
        catalog->saveList();
    }

    // Only now is the previous version's store no longer needed.
    ns::FileManager::defaultManager()->removeItemAtPath(olderStorePath());
}

void ServerEngine::startUpdateLoopThread()
{
    {
        std::lock_guard lock(m_loop_lock);
        if (m_loop_stopping || m_loop_running)
            return;
        m_loop_running = true;
    }
    auto self = shared_from_this();
    ns::Thread::detachNewThread([self] {
        struct Ending {
            ServerEngine& engine;
            ~Ending()
            {
                std::lock_guard lock(engine.m_loop_lock);
                engine.m_loop_running = false;
                engine.m_loop_ended.notify_all();
            }
        } ending { *self };
        self->StartUpdateLoop();
    }, "ServerEngine");
}

bool ServerEngine::isLoopStopping() const
{
    std::lock_guard lock(m_loop_lock);
    return m_loop_stopping || ns::Thread::isShutdownRequested();
}

void ServerEngine::sleepInLoop(double seconds)
{
    ns::detail::TimedWait wait;
    {
        std::lock_guard lock(m_loop_lock);
        if (m_loop_stopping)
            return;
        m_loop_wait = &wait;
    }
    ns::detail::Nanos deadline = ns::detail::addNanos(ns::detail::monotonicNanos(), ns::detail::toNanos(seconds, "ServerEngine::sleepInLoop"));
    // The condition takes no lock of ours: the waking side holds m_loop_lock while it signals.
    wait.waitUntil(deadline, [this] { return m_loop_stop_signal.load() || ns::detail::shutdownRequested(); });
    std::lock_guard lock(m_loop_lock);
    m_loop_wait = nullptr;
}

void ServerEngine::StartUpdateLoop()
{
    while (!isLoopStopping()) {
        if (base::HostReachability::networkStatus() == base::NotReachable) {
            sleepInLoop(OfflinePause);
            continue;
        }
        double pause = IdlePause;
        try {
            if (ns::currentTime() - lastUpdateTime() >= BaseInfoInterval)
                RequestBaseInfo();
            auto order = OrderCatalog::sharedOrderCatalog()->peekIlegalBindObj();
            auto uid = this->uid();
            if (order && uid && uid->length() > 0) {
                syncOrderBindObject(order);
                pause = LocalOrderPause;
            }
        } catch (const std::exception& exception) {
            // One bad pass must not end the loop for the rest of the process.
            ns::log("[update loop: %s]", std::string(exception.what()));
        }
        sleepInLoop(pause);
    }
}

bool ServerEngine::beginCreating(const OrderBindObject* order)
{
    std::lock_guard lock(m_creating_lock);
    return m_creating.insert(order).second;
}

void ServerEngine::endCreating(const OrderBindObject* order)
{
    {
        std::lock_guard lock(m_creating_lock);
        m_creating.erase(order);
    }
    m_creation_ended.notify_all();
}

bool ServerEngine::isCreatingOrder(const OrderBindObject* order) const
{
    std::lock_guard lock(m_creating_lock);
    return m_creating.contains(order);
}

bool ServerEngine::waitForCreation(const OrderBindObject* order)
{
    // Waits on the other creation's load, not on the process clock: a virtual clock may move
    // meanwhile (the load itself keeps it still until it is held somewhere).
    ns::UntimedWait untimed;
    std::unique_lock lock(m_creating_lock);
    // A creation ends within its request's time-out; the stop is looked at now and then, as the
    // stopping side does not take this lock.
    while (m_creating.contains(order)) {
        if (m_loop_stop_signal || ns::detail::shutdownRequested())
            return false;
        m_creation_ended.wait_for(lock, std::chrono::milliseconds(200));
    }
    return true;
}

void ServerEngine::syncOrderBindObject(const std::shared_ptr<OrderBindObject>& order)
{
    createOnService(order, false);
}

void ServerEngine::createForQuery(const std::shared_ptr<OrderBindObject>& order, const std::shared_ptr<ns::String>& exid,
    const std::shared_ptr<ns::String>& exnum)
{
    createOnService(order, true, exid, exnum);
}

void ServerEngine::createOnService(const std::shared_ptr<OrderBindObject>& order, bool reportTransferFailure,
    const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum)
{
    if (!order)
        return;
    bool asked = exid && exnum && exid->length() > 0 && exnum->length() > 0;
    // The update loop and a one-shot thread may both reach the same order. The number asked for
    // waits for the creation on its way instead of being dropped with this one.
    if (!beginCreating(order.get())) {
        if (!asked || !waitForCreation(order.get()))
            return;
        auto header = order->order();
        if (header && header->isLegal()) {
            // That creation queried every number the order holds.
            if (!order->isExistedOrderID(exid, exnum))
                RequestQueryExpress(header->orderID(), exid, exnum);
        } else if (header) {
            // That creation failed: the number is kept offline, as after a failure of its own.
            broadcastOnMain(ErrorNotification, namingRequest(ns::Error::withDescription(ns::NSURLErrorDomain, net::URLErrorCannotConnectToHost,
                                                                 "The order could not be created."), "query.exnum", header->orderID(), exid, exnum));
        }
        return;
    }
    struct Ending {
        ServerEngine& engine;
        const OrderBindObject* order;
        ~Ending() { engine.endCreating(order); }
    } ending { *this, order.get() };

    auto header = order->order();
    if (!header) {
        ns::log("[an order without a header cannot be created]");
        return;
    }
    if (header->isLegal()) {
        // Created meanwhile: only the number asked for is left to query.
        if (asked && !order->isExistedOrderID(exid, exnum))
            RequestQueryExpress(header->orderID(), exid, exnum);
        return;
    }

    auto params = ns::MutableDictionary::create();
    auto sentTitle = header->title();
    if (sentTitle)
        params->setObject(sentTitle, "title");
    std::shared_ptr<ns::Error> failure;
    auto localID = header->orderID();
    auto reading = ServiceReply::read(sendSyncData(packJsonData(params, "create.order"), &failure).get());
    if (failure && reportTransferFailure) {
        // The number asked for is not sent at all; without a word the screen would wait for it
        // forever and the number would be lost with it.
        broadcastOnMain(ErrorNotification, namingRequest(failure, "query.exnum", localID, exid, exnum));
        return;
    }
    // A refusal or a reply without an order id leaves the number unsent just the same: the
    // screen hears of it as it would of any other request's.
    if (reading && reading->code != 0) {
        if (reportTransferFailure)
            broadcastOnMain(ErrorNotification, reading->reply);
        return;
    }
    auto data = reading ? reading->data() : nullptr;
    auto orderID = data ? textValue(data->objectForKey("order_id")) : nullptr;
    if (!orderID || orderID->length() == 0) {
        if (reportTransferFailure)
            broadcastBadReply();
        return;
    }
    header->setOrderID(ns::str(ns::format("%@", orderID)));
    auto catalog = OrderCatalog::sharedOrderCatalog();
    auto list = catalog->orderList();
    if (std::find(list.begin(), list.end(), order) == list.end()) {
        // The person deleted the order meanwhile, which its local id could not tell the service.
        PostDeleteOrder(header->orderID());
        return;
    }
    // Saved at once: a restart before the next save would create the order a second time.
    catalog->saveList();
    // Retitled while the creation was on its way: the service has the title the creation carried.
    auto title = header->title();
    if ((title ? title->utf8() : std::string()) != (sentTitle ? sentTitle->utf8() : std::string()))
        RequestUpdateOrder(header);

    if (header->done())
        return;
    auto numbers = order->subExpressArray();
    for (size_t i = 0; numbers && i < numbers->count(); ++i) {
        if (auto number = numbers->objectAtIndexAs<SubExpress>(i))
            RequestQueryExpress(header->orderID(), number->exid(), number->exnum());
    }
    // A number just asked for is not in the order until its answer merges it.
    if (asked && !order->isExistedOrderID(exid, exnum))
        RequestQueryExpress(header->orderID(), exid, exnum);
}

void ServerEngine::networkConnected()
{
    if (base::HostReachability::networkStatus() == base::NotReachable)
        return;
    if (!ExpressCatalog::sharedExpressCatalog()->isDataExisted()) {
        ns::FileManager::defaultManager()->removeItemAtPath(ExpressCatalog::databasePath());
        RequestExpressList();
    }
    // Taken and cleared in one step, so that a failure appended meanwhile waits for the next time.
    for (auto& taken : m_retryPackage.takeForResend())
        sendKept(taken.body, {}, nullptr, { taken.id, taken.key });
}

void ServerEngine::saveInfoList()
{
    std::string path = documentsPath(InfoListFileName);
    try {
        auto list = infoList();
        if (list && !ns::KeyedArchiver::archiveRootObject(list, path))
            ns::log("[could not write %s]", path);
    } catch (const std::exception& exception) {
        ns::log("[could not write %s: %s]", path, std::string(exception.what()));
    }
}

void ServerEngine::saveExpectionPack()
{
    m_retryPackage.save();
}

void ServerEngine::removeExpectionPack()
{
    m_retryPackage.removeAll();
}

std::shared_ptr<BaseInfoObject> ServerEngine::baseInfo() const
{
    std::lock_guard lock(m_state_lock);
    return m_baseInfo;
}

std::shared_ptr<ns::Array> ServerEngine::infoList() const
{
    std::lock_guard lock(m_state_lock);
    return m_infoList;
}

std::shared_ptr<ns::String> ServerEngine::uid() const
{
    std::lock_guard lock(m_state_lock);
    return m_uid;
}

void ServerEngine::setUid(const std::shared_ptr<ns::String>& uid)
{
    auto copied = uid ? ns::as<ns::String>(uid->copy()) : nullptr;
    std::lock_guard lock(m_state_lock);
    m_uid = std::move(copied);
}

double ServerEngine::lastUpdateTime() const
{
    std::lock_guard lock(m_state_lock);
    return m_lastUpdateTime;
}

} // namespace core
