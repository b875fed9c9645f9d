/*
 * Implements the reporter's settings and the holder of the configurations the server sends back.
 * CMAConfig is a function-local static whose texts are read and written under its mutex.
 * CMADataConfigHolder is a process-wide shared pointer guarded by g_holder_lock and made once by
 * initSingleton, which applies what CMAStore has kept. A reply flows from updateOnlineConfig
 * through updateConfig, where CMADataConfig::decode checks and flattens each record, to setConfig,
 * which parses the JSON content again. For type 1 that may change the report strategy or turn
 * statistics off; for type 2 it keeps the application properties that getCustomProperty reads. A
 * newer version is also written back through CMAStore.
 */
#include "partner-kit/reporter/cma_config.h"

#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/reporter/cma_store.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/whole_number.h"

#include <climits>

namespace corvo {

namespace {

// Guards only the pointer g_holder; the holder's own fields sit behind its m_lock.
std::mutex g_holder_lock;
std::shared_ptr<CMADataConfigHolder> g_holder;

// Gives the runtime class name for the log lines, or "(null)" when there is no value.
std::string classOf(const ns::Id& value)
{
    return value ? std::string(value->className()) : std::string("(null)");
}

} // namespace

// ---- CMAConfig

CMAConfig& CMAConfig::getInstance()
{
    static CMAConfig instance;
    return instance;
}

std::optional<std::string> CMAConfig::appkey() const
{
    std::lock_guard lock(m_lock);
    return m_appkey;
}

void CMAConfig::setAppkey(std::optional<std::string> key)
{
    std::lock_guard lock(m_lock);
    m_appkey = std::move(key);
}

std::string CMAConfig::channel() const
{
    std::lock_guard lock(m_lock);
    return m_channel;
}

void CMAConfig::setChannel(std::string channel)
{
    std::lock_guard lock(m_lock);
    m_channel = std::move(channel);
}

std::optional<std::string> CMAConfig::kk() const
{
    std::lock_guard lock(m_lock);
    return m_kk;
}

void CMAConfig::setKk(std::optional<std::string> account)
{
    std::lock_guard lock(m_lock);
    m_kk = std::move(account);
}

// Before initSingleton there is no holder, and with no application configuration there are no
// properties, so both cases answer `fallback`.
ns::Id CMAConfig::getCustomProperty(std::string_view key, ns::Id fallback) const
{
    auto holder = CMADataConfigHolder::getInstance();
    ns::Id value = holder ? holder->getAppProperty(key) : nullptr;
    return value ? value : fallback;
}

void CMAConfig::reset()
{
    // The numbers and switches are atomics and are set without the lock; only the three texts need
    // m_lock.
    reportStrategy = 3;
    maxStoreEventCount = 1024;
    sessionTimeoutSecs = 30;
    statEnable = true;
    debugEnable = false;
    smartReporting = true;
    maxSendRetryCount = 3;
    autoExceptionCaught = true;
    minBatchReportCount = 30;
    sendPeriodMinutes = 1440;
    maxLoadEventCount = 30;
    maxParallelTimingEvents = 1024;
    std::lock_guard lock(m_lock);
    m_appkey.reset();
    m_channel = "appstore";
    m_kk.reset();
}

// ---- CMADataConfig

void CMADataConfig::encodeWithNoContent(ns::MutableDictionary& into) const
{
    into.setObject(ns::Number::numberWithUnsignedInt(version), ns::str("v"));
}

bool CMADataConfig::decode(const ns::Dictionary& record)
{
    // All three keys must be present; a record lacking any one is rejected before any kind checks
    // and without a log line.
    ns::Id c = record.objectForKey("c"), v = record.objectForKey("v"), m = record.objectForKey("m");
    if (!c || !v || !m)
        return false;
    if (!ns::isKind<ns::Dictionary>(c)) {
        ns::log(ns::format("Not NSDictionary for decoded config content:%@", ns::str(classOf(c))));
        return false;
    }
    auto number = ns::as<ns::Number>(v);
    if (!number) {
        ns::log(ns::format("Not NSDictionary for decoded config version:%@", ns::str(classOf(v))));
        return false;
    }
    auto md5Text = ns::as<ns::String>(m);
    if (!md5Text) {
        ns::log(ns::format("Not NSDictionary for decoded config md5:%@", ns::str(classOf(m))));
        return false;
    }
    // Versions are whole numbers compared unsigned: one below zero or past 32 bits would stand
    // above every later one and shut out the configurations to come; a fraction would be cut.
    const auto remoteVersion = ns::wholeNumber<unsigned>(*number);
    if (!remoteVersion) {
        ns::log(ns::format("Config version out of range:%@", number));
        return false;
    }
    // The content dictionary is turned back into JSON text so that it can be stored as a string;
    // setConfig parses it again when it is applied.
    auto text = JSONString(ns::as<ns::Dictionary>(c));
    if (!text)
        return false;
    // The fields are assigned only after every check has passed, so a failed decode leaves this
    // object as it was.
    md5 = md5Text->utf8();
    content = text->utf8();
    version = *remoteVersion;
    return true;
}

// ---- CMADataConfigHolder

std::shared_ptr<CMADataConfigHolder> CMADataConfigHolder::initSingleton(const std::function<void()>& block)
{
    // Creation happens under g_holder_lock, but loading the stored configurations and running
    // `block` happen after the lock is released. That way setConfig, which takes the holder's own
    // lock, never runs while g_holder_lock is held.
    std::shared_ptr<CMADataConfigHolder> holder;
    {
        std::lock_guard lock(g_holder_lock);
        // A second caller gets the existing holder back, and its block is not run.
        if (g_holder)
            return g_holder;
        g_holder = std::make_shared<CMADataConfigHolder>();
        holder = g_holder;
    }
    CMAStore::getInstance()->loadConfig([&](const CMADataConfig& config) { holder->setConfig(config); });
    if (block)
        block();
    return holder;
}

std::shared_ptr<CMADataConfigHolder> CMADataConfigHolder::getInstance()
{
    std::lock_guard lock(g_holder_lock);
    return g_holder;
}

void CMADataConfigHolder::resetForTesting()
{
    std::lock_guard lock(g_holder_lock);
    g_holder.reset();
}

ns::Id CMADataConfigHolder::getAppProperty(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    return m_app_properties ? m_app_properties->objectForKey(key) : nullptr;
}

void CMADataConfigHolder::setConfig(const CMADataConfig& config)
{
    std::shared_ptr<ns::Dictionary> content;
    // Any decoder error, an ns::Exception, or content that is not a dictionary ends the call
    // before the lock is taken, so nothing held changes.
    try {
        std::shared_ptr<ns::Error> error;
        auto data = ns::Data::withString(config.content);
        ns::Id decoded = CRJSONDecoder::decoderWithParseOptions(0)->objectWithData(data, &error);
        if (error) {
            ns::log(ns::format("Decode response config JSON error :%@", error));
            return;
        }
        content = ns::as<ns::Dictionary>(decoded);
        if (!content) {
            ns::log(ns::format("Not NSDictionary for decoded response config object:%@", ns::str(classOf(decoded))));
            return;
        }
    } catch (const ns::Exception& e) {
        ns::log(ns::format("Caught %@%@", ns::str(e.name()), ns::str(e.reason())));
        return;
    }
    CMAConfig& settings = CMAConfig::getInstance();
    std::lock_guard lock(m_lock);
    // Types other than 1 and 2 are parsed but neither kept nor applied.
    if (config.type == 1) {
        m_sdk_cfg = config;
        // A missing, non-whole, zero or negative "rs" leaves the current strategy as it is.
        if (auto rs = ns::wholeNumber<int>(content->objectForKey("rs")); rs && *rs > 0)
            settings.reportStrategy = *rs;
        if (ns::Id hibernate = content->objectForKey("__HIBERNATE__")) {
            auto text = ns::str(ns::describe(hibernate));
            // The value's description is compared as a numeric string. For example "0.10.0" stands
            // above "0.5.2" because 10 > 5, so it turns statistics off, while "0.5.1" leaves them
            // on.
            if (text->compare(*ns::str("0.5.2"), { .numeric = true }) != ns::ComparisonResult::Ascending)
                settings.statEnable = false;
        }
    } else if (config.type == 2) {
        m_app_cfg = config;
        m_app_properties = content;
    }
}

void CMADataConfigHolder::encode(ns::MutableDictionary& into) const
{
    auto cfg = ns::MutableDictionary::create();
    // The lock is held while both versions are read, so the two entries come from the same moment.
    std::lock_guard lock(m_lock);
    auto one = ns::MutableDictionary::create();
    if (m_sdk_cfg)
        m_sdk_cfg->encodeWithNoContent(*one);
    auto two = ns::MutableDictionary::create();
    if (m_app_cfg)
        m_app_cfg->encodeWithNoContent(*two);
    cfg->setObject(one, ns::str("1"));
    cfg->setObject(two, ns::str("2"));
    into.setObject(cfg, ns::str("cfg"));
}

std::optional<CMADataConfig> CMADataConfigHolder::getConfig(unsigned type) const
{
    std::lock_guard lock(m_lock);
    return type == 1 ? m_sdk_cfg : type == 2 ? m_app_cfg : std::nullopt;
}

void CMADataConfigHolder::updateConfig(const ns::Dictionary& record, unsigned type)
{
    CMAConfig& settings = CMAConfig::getInstance();
    if (settings.debugEnable)
        ns::log("Start update configuration from CMA's reponse content");
    CMADataConfig config;
    if (!config.decode(record)) {
        ns::log(ns::format("[ERROR]Failed to decode config for %@", record.self()));
        return;
    }
    config.type = type;
    auto held = getConfig(type);
    // A missing configuration counts as version 0, so a remote version 0 is never applied. With
    // local 3, remote 4 is applied and stored, while remote 3 is dropped and logged only in debug.
    const unsigned local = held ? held->version : 0;
    if (local < config.version) {
        setConfig(config);
        CMAStore::getInstance()->storeConfig(config);
    } else if (settings.debugEnable) {
        ns::log(ns::format("[WARN]Local has version:%d for config:%d, while remote has version:%d", local, type, config.version));
    }
}

void CMADataConfigHolder::updateOnlineConfig(const ns::Id& reply)
{
    auto dictionary = ns::as<ns::Dictionary>(reply);
    // The reply must be a dictionary whose "cfg" is a dictionary; otherwise nothing happens.
    // Entries "1" and "2" are applied independently, so a bad one does not block the other.
    auto cfg = dictionary ? ns::as<ns::Dictionary>(dictionary->objectForKey("cfg")) : nullptr;
    if (!cfg)
        return;
    if (auto one = ns::as<ns::Dictionary>(cfg->objectForKey("1")))
        updateConfig(*one, 1);
    if (auto two = ns::as<ns::Dictionary>(cfg->objectForKey("2")))
        updateConfig(*two, 2);
}

} // namespace corvo
