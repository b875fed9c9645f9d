/*
 * Gives the service client's tests a loopback peer that deciphers each request, reads its command
 * and answers from a per-command script, a recorder for default-center notifications, and a
 * fixture that resets shared state around each case. openRequestBody is the single decoder: it is
 * used both to pick a reply on the server's thread and later to list what arrived. m_lock guards
 * the scripts and the hook, which the test thread writes while the server thread reads them. The
 * fixture's destructor resets the shared engine before the endpoint, reachability override, stores
 * and defaults it relies on.
 */
#include "tests/core/service/service_fixture.h"

#include "core/model/kk_model.h"
#include "core/service/cipher_util.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "base/json/svc_json_parser.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"

namespace core::testing {

// Accepts only data=<percent-escaped cipher text>&vkey=kvr and returns nullptr when any step
// fails. The length test runs before substr so the arithmetic cannot underflow: data=&vkey=kvr, 14
// characters, passes with an empty middle, and anything shorter is rejected at once.
std::shared_ptr<ns::Dictionary> openRequestBody(std::string_view body)
{
    constexpr std::string_view head = "data=";
    constexpr std::string_view tail = "&vkey=kvr";
    if (body.size() < head.size() + tail.size() || !body.starts_with(head) || !body.ends_with(tail))
        return nullptr;
    auto escaped = body.substr(head.size(), body.size() - head.size() - tail.size());
    auto cipherText = ns::percentUnescape(escaped);
    if (!cipherText)
        return nullptr;
    // Decrypt mode with the key built from the endpoint's request seed reverses what the client
    // did to the body.
    auto key = CipherUtil::initKey(ServiceEndpoint::RequestCipherSeed);
    auto json = CipherUtil::encrypt(*cipherText, CipherUtil::Decrypt, key->utf8());
    return json ? ns::as<ns::Dictionary>(base::JSONValue(*json)) : nullptr;
}

ScriptedService::ScriptedService()
{
    // replyFor runs on the server's thread. m_server is declared last, so it is destroyed before
    // the scripts, hook and lock that replyFor reads.
    m_server = std::make_unique<diru::testing::LoopbackHTTPServer>([this](const auto& request) { return replyFor(request); });
}

void ScriptedService::setData(const std::string& cmd, const std::string& data)
{
    Reply reply;
    // data is spliced in verbatim, so it must already be JSON text. A later setData or setReply
    // for the same cmd replaces this reply.
    reply.body = R"({"code":0,"msg":"","cmd":")" + cmd + R"(","data":)" + data + R"(,"time":1378000000})";
    setReply(cmd, std::move(reply));
}

void ScriptedService::setReply(const std::string& cmd, Reply reply)
{
    std::lock_guard lock(m_lock);
    m_replies[cmd] = std::move(reply);
}

void ScriptedService::setDefaultReply(Reply reply)
{
    std::lock_guard lock(m_lock);
    m_default = std::move(reply);
}

void ScriptedService::setRequestHook(std::function<void(const std::string& cmd)> hook)
{
    std::lock_guard lock(m_lock);
    m_hook = std::move(hook);
}

ScriptedService::Reply ScriptedService::replyFor(const diru::testing::LoopbackHTTPServer::Request& request)
{
    // An unreadable body or a missing cmd gives an empty name, which is looked up and echoed like
    // any other.
    auto envelope = openRequestBody(request.body);
    auto cmd = envelope ? envelope->objectForKeyAs<ns::String>("cmd") : nullptr;
    std::string name = cmd ? cmd->utf8() : std::string();
    // The hook is copied under the lock but called outside it. That lets a hook call setReply
    // itself without deadlocking on the mutex, and the lookup below then sees what it set.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_lock);
        hook = m_hook;
    }
    if (hook)
        hook(name);
    std::lock_guard lock(m_lock);
    // Order: the command's own reply, then the default reply, then an empty-data success.
    if (auto found = m_replies.find(name); found != m_replies.end())
        return found->second;
    if (m_default)
        return *m_default;
    Reply reply;
    reply.body = R"({"code":0,"msg":"","cmd":")" + name + R"(","data":{},"time":1378000000})";
    return reply;
}

std::vector<std::string> ScriptedService::commands() const
{
    std::vector<std::string> names;
    // Every call re-deciphers all recorded bodies. Unreadable ones are kept as (unreadable), so
    // positions match bodies() one to one.
    for (const auto& request : m_server->requests()) {
        auto envelope = openRequestBody(request.body);
        auto cmd = envelope ? envelope->objectForKeyAs<ns::String>("cmd") : nullptr;
        names.push_back(cmd ? cmd->utf8() : "(unreadable)");
    }
    return names;
}

size_t ScriptedService::count(std::string_view cmd) const
{
    auto names = commands();
    return std::count(names.begin(), names.end(), cmd);
}

std::vector<std::shared_ptr<ns::Dictionary>> ScriptedService::envelopes(std::string_view cmd) const
{
    std::vector<std::shared_ptr<ns::Dictionary>> found;
    // Unreadable bodies are skipped, and whole envelopes are kept so tests can check their other
    // fields.
    for (const auto& request : m_server->requests()) {
        auto envelope = openRequestBody(request.body);
        auto name = envelope ? envelope->objectForKeyAs<ns::String>("cmd") : nullptr;
        if (name && name->isEqualToString(cmd))
            found.push_back(envelope);
    }
    return found;
}

std::vector<std::string> ScriptedService::bodies() const
{
    std::vector<std::string> found;
    for (const auto& request : m_server->requests())
        found.push_back(request.body);
    return found;
}

NotificationRecorder::NotificationRecorder(std::vector<std::string> names)
{
    for (const auto& name : names) {
        // Every registration uses this as the observer, so the one removeObserver in the
        // destructor drops them all. Callbacks may come on any thread, hence the lock and the
        // onMainThread flag.
        ns::NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this](const std::shared_ptr<ns::Notification>& notification) {
            std::lock_guard lock(m_lock);
            m_records.push_back({ notification->name(), notification->object(), ns::isMainThread(), notification->userInfo() });
        });
    }
}

NotificationRecorder::~NotificationRecorder()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

std::vector<NotificationRecorder::Record> NotificationRecorder::records() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy taken under the lock, so the searches below need not hold it.
    return m_records;
}

std::vector<std::string> NotificationRecorder::names() const
{
    std::vector<std::string> names;
    for (const auto& record : records())
        names.push_back(record.name);
    return names;
}

size_t NotificationRecorder::count(std::string_view name) const
{
    auto all = names();
    return std::count(all.begin(), all.end(), name);
}

ns::Id NotificationRecorder::last(std::string_view name) const
{
    auto all = records();
    // Searches newest first, so the latest post of the name wins.
    for (auto record = all.rbegin(); record != all.rend(); ++record) {
        if (record->name == name)
            return record->object;
    }
    return nullptr;
}

std::shared_ptr<ns::Dictionary> NotificationRecorder::lastUserInfo(std::string_view name) const
{
    auto all = records();
    for (auto record = all.rbegin(); record != all.rend(); ++record) {
        if (record->name == name)
            return record->userInfo;
    }
    return nullptr;
}

long errorCode(const ns::Id& object)
{
    auto error = ns::as<ns::Error>(object);
    // Returns 0 both for a non-error and for an error from another domain.
    return error && error->domain() == ns::NSURLErrorDomain ? error->code() : 0;
}

ServiceTest::ServiceTest()
{
    // Stores and defaults start empty, and model classes are registered before any parsing. The
    // hardware address is the same in every case, and the client starts offline.
    OrderCatalog::resetSharedOrderCatalog();
    ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    KKModel::registerModelClasses();
    ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E });
    setOnline(false);
}

ServiceTest::~ServiceTest()
{
    // The engine goes first, and settle lets its work finish while the endpoint and the
    // reachability override still exist. A second settle follows clearing them. This body runs
    // before m_service is destroyed, so the peer stays up throughout.
    ServerEngine::resetSharedServerEngine();
    settle();
    ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    settle();
    ns::DeviceRecord::current().reset();
    OrderCatalog::resetSharedOrderCatalog();
    ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
}

std::shared_ptr<ServerEngine> ServiceTest::startEngine(const std::string& url, double timeoutInterval)
{
    ServiceEndpoint::setCurrentForTesting(ServiceEndpoint { url, timeoutInterval });
    return ServerEngine::sharedServerEngine();
}

std::shared_ptr<ServerEngine> ServiceTest::startSteadyEngine(double timeoutInterval)
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // A stored user id and replies for the four commands the engine asks for, with update_flag 0,
    // are in place before the engine starts.
    defaults->setObject(ns::str("1234"), ServerEngine::UidDefaultsKey);
    m_service.setData("get.baseinfo", R"({"app_ver":"1.0","forwardex_flag":1,"standardex_flag":1,"infolist_flag":1,"update_flag":0})");
    m_service.setData("query.forwardex.list", R"({"items":[{"exid":"fw","name":"转运四方","type":2}]})");
    m_service.setData("query.standardex.list", R"({"items":[{"exid":"sf","name":"顺丰速运","type":0,"queryable":1},{"exid":"dhl","name":"DHL","type":1}]})");
    m_service.setData("get.info.list", R"({"sub_items":[{"sub_id":"1","title":"快递新闻"}]})");
    auto engine = startEngine(m_service.url(), timeoutInterval);
    engine->RequestBaseInfo();
    // Still offline at this point. On a timeout, EXPECT_TRUE records the failure and the engine is
    // still returned.
    EXPECT_TRUE(runUntil([&] { return engine->infoList() && ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }));
    // The network goes up only once the data is in, and settle lets the change be handled before
    // the test proceeds.
    setOnline(true);
    settle();
    return engine;
}

void ServiceTest::setOnline(bool online)
{
    net::testing::setReachabilityFlags(online ? net::ReachabilityFlagsReachable : 0);
}

bool ServiceTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void ServiceTest::settle()
{
    // Nothing makes the predicate true: the run returns once the process has settled and the
    // virtual clock has reached the timeout.
    ns::RunLoop::main()->runUntil([] { return false; }, 1);
}

std::string ServiceTest::documentsFile(std::string_view name)
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(name));
}

} // namespace core::testing
