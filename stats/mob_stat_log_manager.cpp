/*
 * Keeps the statistics log in user defaults under LogKey as a dictionary of three arrays: events
 * "ev", crash records "ex" and sessions "pr". Sessions, events and sends run in order on one
 * serial queue and hold m_lock; each reads a copy of the stored log, changes it and writes the
 * whole of it back, so the defaults entry is the shared state. A session that would push the log
 * past LogRollOverSize moves the log onto the LogOldKey array. A send uploads each old log and
 * then the current one as gzip JSON with a fresh header. Crash records skip the queue and, when
 * m_lock cannot be had in time, wait under LogExceptionKey until the next send merges them in.
 */
#include "stats/mob_stat_log_manager.h"

#include "base/endpoints/endpoints.h"
#include "base/json-scan/scan_json_serializer.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_controller.h"
#include "stats/mob_stat_device_info.h"
#include "stats/mob_stat_session.h"

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace stats {

namespace {

// Never destroyed: a crash signal raised while the process exits (after static destructors)
// still stores its record through the shared manager.
std::mutex& g_log_manager_lock = *new std::mutex;
std::shared_ptr<VavarMobStatLogManager>& g_log_manager = *new std::shared_ptr<VavarMobStatLogManager>;

// How long a crash record waits for a send to finish taking in those that waited before it:
// a defaults read and write, well inside the crash watchdog's time.
constexpr std::chrono::milliseconds WaitingHandOverWait { 1000 };
// Read from the crash path, which may be a signal handler.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

// A part of a stored log: the array under `key`, or an empty one when it is missing or of
// another kind (damaged defaults).
std::shared_ptr<ns::MutableArray> arrayPart(const ns::Dictionary& log, std::string_view key)
{
    // A mutable copy, so callers can change the part without touching the object held by the
    // defaults.
    if (auto array = ns::as<ns::Array>(log.objectForKey(key)))
        return ns::as<ns::MutableArray>(array->mutableCopy());
    return ns::MutableArray::create();
}

std::string stringValue(const ns::Id& value)
{
    if (auto string = ns::as<ns::String>(value))
        return string->utf8();
    return {};
}

double doubleValue(const ns::Id& value)
{
    if (auto number = ns::as<ns::Number>(value))
        return number->doubleValue();
    return 0;
}

// nullptr when serialization fails; callers then count a size of 0 or give up the send.
std::shared_ptr<ns::Data> toJSON(const ns::Dictionary& dictionary)
{
    return base::jsonscan::ScanJSONSerializer::serializer()->serializeDictionary(dictionary);
}

// Adds `object` to the array stored in the defaults under `key` (a new one when there is none).
void appendToStoredArray(ns::UserDefaults& defaults, std::string_view key, const ns::Id& object)
{
    // Builds a new array from the stored one. Writing to disk is left to the caller's synchronize.
    auto array = ns::MutableArray::create();
    if (auto stored = defaults.arrayForKey(key))
        array->addObjectsFromArray(*stored);
    array->addObject(object);
    defaults.setObject(array, key);
}

} // namespace

// Created lazily under the lock; every caller gets the same instance until the test reset clears
// it.
std::shared_ptr<VavarMobStatLogManager> VavarMobStatLogManager::sharedManager()
{
    std::lock_guard lock(g_log_manager_lock);
    if (!g_log_manager)
        g_log_manager = std::make_shared<VavarMobStatLogManager>();
    return g_log_manager;
}

// The manager is taken out under the lock and drained outside it, so its queued blocks, which
// capture a raw `this`, finish before it can be released.
void VavarMobStatLogManager::resetSharedManagerForTesting()
{
    std::shared_ptr<VavarMobStatLogManager> manager;
    {
        std::lock_guard lock(g_log_manager_lock);
        manager = std::move(g_log_manager);
    }
    if (manager)
        manager->waitUntilIdle();
}

// Seeds the defaults with an empty log only when no log is stored, and leaves an existing one
// untouched.
VavarMobStatLogManager::VavarMobStatLogManager()
    : m_queue(ns::dispatch::Queue::createSerial("stats.log"))
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (!defaults->objectForKey(LogKey)) {
        defaults->setObject(createBlankLog(), LogKey);
        defaults->synchronize();
    }
}

// A windowBits of 31 (15 plus 16) asks zlib for a gzip wrapper. The buffer grows in 16 KiB steps
// each time deflate fills it, and the loop ends once deflate leaves room unused: 40 KiB of output
// takes buffers of 16, 32 and 48 KiB, and is then trimmed. Null or empty input is returned as it
// came.
std::shared_ptr<ns::Data> VavarMobStatLogManager::gzipDeflate(const std::shared_ptr<ns::Data>& data)
{
    if (!data || data->length() == 0)
        return data;
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    std::vector<uint8_t> out(16384);
    stream.next_in = const_cast<Bytef*>(data->bytes());
    stream.avail_in = static_cast<uInt>(data->length());
    do {
        if (stream.total_out >= out.size())
            out.resize(out.size() + 16384);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0);
    deflateEnd(&stream);
    out.resize(stream.total_out);
    return ns::Data::create(std::move(out));
}

std::shared_ptr<ns::Data> VavarMobStatLogManager::gzipInflate(const std::shared_ptr<ns::Data>& data, size_t limit)
{
    if (!data || data->length() == 0)
        return data;
    // The buffer starts at one and a half times the input, capped at `limit`: 1000 input bytes
    // start a 1500-byte buffer that grows by 500 each time it fills. A value of 47 (15 plus 32)
    // lets zlib detect either a gzip or a zlib header.
    const size_t half = data->length() / 2;
    std::vector<uint8_t> out(std::min(limit, data->length() + half));
    z_stream stream {};
    stream.next_in = const_cast<Bytef*>(data->bytes());
    stream.avail_in = static_cast<uInt>(data->length());
    if (inflateInit2(&stream, 47) != Z_OK)
        return nullptr;
    bool done = false;
    while (!done) {
        if (stream.total_out >= out.size()) {
            // Grown by half the input, at least one byte, never past the limit.
            size_t grown = std::min(limit, out.size() + std::max<size_t>(half, 1));
            // The buffer is full and already at `limit`, so the loop stops with `done` false and
            // the result is nullptr.
            if (grown <= out.size())
                break;
            out.resize(grown);
        }
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        const uLong inBefore = stream.total_in;
        const uLong outBefore = stream.total_out;
        int status = inflate(&stream, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END)
            done = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        else if (stream.total_in == inBefore && stream.total_out == outBefore)
            break; // no progress: truncated input
    }
    // nullptr for a zlib error, truncated input, or output larger than `limit`.
    if (inflateEnd(&stream) != Z_OK || !done)
        return nullptr;
    out.resize(stream.total_out);
    return ns::Data::create(std::move(out));
}

std::shared_ptr<ns::MutableDictionary> VavarMobStatLogManager::createBlankLog()
{
    return ns::MutableDictionary::create({
        { "ev", ns::MutableArray::create() },
        { "ex", ns::MutableArray::create() },
        { "pr", ns::MutableArray::create() },
    });
}

// Built anew for each send, so the time, connection, app id and session start describe the moment
// of sending, not when the entries were recorded.
std::shared_ptr<ns::Dictionary> VavarMobStatLogManager::createLogHeader()
{
    auto header = ns::MutableDictionary::create();
    header->setObject(ns::Number::numberWithDouble(nowMilliseconds()), "t");
    auto nop = VavarMobStatDeviceInfo::getNOP();
    header->setObject(ns::str(nop.value_or("")), "op");
    std::string mac = VavarMobStatDeviceInfo::getMacAddress();
    header->setObject(ns::str(mac), "d");
    header->setObject(ns::str(mac), "wl");
    auto channel = VavarMobStat::defaultStat()->channelId();
    // A missing channel and an empty one both give "AppStore".
    header->setObject(ns::str(channel.value_or("").empty() ? "AppStore" : *channel), "c");
    header->setObject(ns::Number::numberWithInt(0), "a");
    header->setObject(ns::str(VavarMobStatDeviceInfo::getBundleVersion()), "n");
    header->setObject(ns::str("iOS"), "o");
    header->setObject(ns::str(VavarMobStatDeviceInfo::getInternetConnection()), "l");
    header->setObject(ns::str(VavarMobStatDeviceInfo::platform()), "m");
    header->setObject(ns::str(appId()), "k");
    auto size = VavarMobStatDeviceInfo::getScreenResolution();
    header->setObject(ns::Number::numberWithInt(static_cast<int>(size.height)), "h");
    header->setObject(ns::Number::numberWithInt(static_cast<int>(size.width)), "w");
    header->setObject(ns::str("3.0"), "v");
    header->setObject(ns::str(""), "gl");
    header->setObject(ns::str(VavarMobStatDeviceInfo::systemVersion()), "s");
    header->setObject(ns::str(""), "cl");
    // The count of successful sends since the last reset; each success raises it by one.
    header->setObject(ns::Number::numberWithInt(_logSentIndexPerSession()), "sq");
    auto session = VavarMobStatController::sharedController()->session();
    // 0 when the controller has no session.
    header->setObject(ns::Number::numberWithDouble(session ? session->sStart() : 0), "ss");
    return header;
}

// Rebuilt from a blank log, so each of the three parts exists and is mutable even when the stored
// log is missing or damaged. Any other key of the stored log is dropped.
std::shared_ptr<ns::MutableDictionary> VavarMobStatLogManager::currentLogCopy()
{
    auto stored = ns::UserDefaults::standardUserDefaults()->dictionaryForKey(LogKey);
    auto log = createBlankLog();
    if (stored) {
        log->setObject(arrayPart(*stored, "ev"), "ev");
        log->setObject(arrayPart(*stored, "ex"), "ex");
        log->setObject(arrayPart(*stored, "pr"), "pr");
    }
    return log;
}

// Synchronized on each store, so the log is on disk even if the process ends right after.
void VavarMobStatLogManager::storeLog(const std::shared_ptr<ns::Dictionary>& log)
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(log, LogKey);
    defaults->synchronize();
}

std::string VavarMobStatLogManager::sessionId(const ns::Dictionary& record)
{
    return stringValue(record.objectForKey("i"));
}

// The size is measured before the earlier record with the same id is removed: stored log JSON plus
// this record's JSON. Only the first record with a matching "i" is replaced. When the sum reaches
// LogRollOverSize, the current log, already without the earlier record, is appended to LogOldKey.
// A new log then begins that holds only this record.
void VavarMobStatLogManager::_syncPutSession(const std::shared_ptr<ns::Dictionary>& record)
{
    std::lock_guard lock(m_lock);
    auto log = currentLogCopy();
    auto sessions = ns::as<ns::MutableArray>(log->objectForKey("pr"));
    auto recordJSON = toJSON(*record);
    const long size = logSize() + static_cast<long>(recordJSON ? recordJSON->length() : 0);
    const std::string id = sessionId(*record);
    for (size_t i = 0; i < sessions->count(); ++i) {
        auto stored = sessions->objectAtIndexAs<ns::Dictionary>(i);
        if (stored && sessionId(*stored) == id) {
            sessions->removeObjectAtIndex(i);
            break;
        }
    }
    if (size < LogRollOverSize) {
        sessions->addObject(record);
        storeLog(log);
        return;
    }
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // The rolled-over log keeps its events and crash records; storeLog's synchronize writes the
    // old-log list as well.
    appendToStoredArray(*defaults, LogOldKey, log);
    auto fresh = createBlankLog();
    fresh->setObject(ns::MutableArray::create({ record }), "pr");
    storeLog(fresh);
}

// The pending list lets getInprogressSession find a record that has been queued but not yet
// written. Entries are erased by pointer, so only this store's entry leaves, even when another has
// the same id.
void VavarMobStatLogManager::putSession(const std::shared_ptr<VavarMobStatSession>& session)
{
    // The record as it is now: a later change to the session belongs to a later store.
    auto record = session->dictionaryRepresentation();
    {
        std::lock_guard lock(m_state_lock);
        m_pending_sessions.push_back(record);
    }
    // Captures a raw `this`, so the manager must outlive its queued blocks;
    // resetSharedManagerForTesting drains them.
    ns::dispatch::async(m_queue, [this, record] {
        _syncPutSession(record);
        std::lock_guard lock(m_state_lock);
        std::erase(m_pending_sessions, record);
    });
}

void VavarMobStatLogManager::putInprogressSession(const std::string& id)
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(ns::str(id), LogInprogressSessionKey);
    defaults->synchronize();
}

// Pending records are searched newest first, then the sessions of the current stored log. Old logs
// under LogOldKey are not searched. The answer is nullptr when no id is stored or nothing matches.
std::shared_ptr<ns::Dictionary> VavarMobStatLogManager::getInprogressSession()
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto id = defaults->stringForKey(LogInprogressSessionKey);
    if (!id)
        return nullptr;
    {
        std::lock_guard lock(m_state_lock);
        for (auto it = m_pending_sessions.rbegin(); it != m_pending_sessions.rend(); ++it) {
            if (sessionId(**it) == id->utf8())
                return *it;
        }
    }
    auto stored = defaults->dictionaryForKey(LogKey);
    if (!stored)
        return nullptr;
    auto sessions = arrayPart(*stored, "pr");
    for (const auto& item : *sessions) {
        auto record = ns::as<ns::Dictionary>(item);
        if (record && sessionId(*record) == id->utf8())
            return record;
    }
    return nullptr;
}

void VavarMobStatLogManager::_syncPutEvent(const std::shared_ptr<ns::Dictionary>& event)
{
    std::lock_guard lock(m_lock);
    auto log = currentLogCopy();
    auto events = ns::as<ns::MutableArray>(log->objectForKey("ev"));
    const std::string id = stringValue(event->objectForKey("i"));
    const std::string label = stringValue(event->objectForKey("l"));
    // Events are grouped by the hour their "t" rounds to. A stored t of 3,000,000 ms (0.83 h) and
    // a new one of 4,500,000 (1.25 h) both give 1 and merge, while 5,500,000 (1.53 h) gives 2 and
    // stays separate.
    const double hour = std::round(doubleValue(event->objectForKey("t")) / 3600000);
    bool merged = false;
    for (size_t i = 0; i < events->count() && !merged; ++i) {
        auto stored = events->objectAtIndexAs<ns::Dictionary>(i);
        if (!stored || stringValue(stored->objectForKey("i")) != id || stringValue(stored->objectForKey("l")) != label)
            continue;
        // Stored events with the same "i" and "l" in another hour are skipped.
        if (std::fabs(std::round(doubleValue(stored->objectForKey("t")) / 3600000) - hour) > 0.1)
            continue;
        auto copy = ns::as<ns::MutableDictionary>(stored->mutableCopy());
        auto count = ns::as<ns::Number>(stored->objectForKey("c"));
        // A stored event without a count counts as 0, so it becomes 1. Only the first match is
        // raised; an event without a match is appended with its own fields.
        copy->setObject(ns::Number::numberWithInt((count ? count->intValue() : 0) + 1), "c");
        events->replaceObjectAtIndex(i, copy);
        merged = true;
    }
    if (!merged)
        events->addObject(event);
    storeLog(log);
}

// Events with a duration are always appended, never merged.
void VavarMobStatLogManager::_syncPutEventWithDurationTime(const std::shared_ptr<ns::Dictionary>& event)
{
    std::lock_guard lock(m_lock);
    auto log = currentLogCopy();
    ns::as<ns::MutableArray>(log->objectForKey("ev"))->addObject(event);
    storeLog(log);
}

// Takes no lock: putException calls it with m_lock already held.
void VavarMobStatLogManager::_syncPutException(const std::shared_ptr<ns::Dictionary>& record)
{
    auto log = currentLogCopy();
    ns::as<ns::MutableArray>(log->objectForKey("ex"))->addObject(record);
    storeLog(log);
}

void VavarMobStatLogManager::putEvent(const std::shared_ptr<ns::Dictionary>& event)
{
    ns::dispatch::async(m_queue, [this, event] { _syncPutEvent(event); });
}

void VavarMobStatLogManager::putEventWithDurationTime(const std::shared_ptr<ns::Dictionary>& event)
{
    ns::dispatch::async(m_queue, [this, event] { _syncPutEventWithDurationTime(event); });
}

bool VavarMobStatLogManager::putException(const std::shared_ptr<ns::Dictionary>& record)
{
    // The lock may belong to the thread that crashed or to an upload that never ends: then the
    // record waits beside the log, where the next send takes it in.
    std::unique_lock lock(m_lock, std::defer_lock);
    // m_exception_lock_timeout is in seconds. The result is true when the record went into the log
    // directly, and otherwise the result of putWaitingException.
    if (!lock.try_lock_for(std::chrono::duration<double>(m_exception_lock_timeout)))
        return putWaitingException(record);
    _syncPutException(record);
    return true;
}

bool VavarMobStatLogManager::putWaitingException(const std::shared_ptr<ns::Dictionary>& record)
{
    if (m_waiting_write_hook)
        m_waiting_write_hook();
    // A send holds this lock only to read and remove the key, never across an upload. When it
    // is not let go in time (or this thread crashed inside the hand-over, which will never
    // finish), the record is written all the same: better than not at all.
    std::unique_lock lock(m_waiting_lock, std::defer_lock);
    // No wait when this thread owns the hand-over, since it crashed inside takeInWaitingExceptions
    // and the lock will never be released. A failed try_lock_for still goes on to write.
    if (m_waiting_owner.load() != std::this_thread::get_id())
        (void)lock.try_lock_for(WaitingHandOverWait);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    appendToStoredArray(*defaults, LogExceptionKey, record);
    // The result is the synchronize result.
    return defaults->synchronize();
}

// Runs with m_lock held, from _syncSendAllLog, so no queued store overwrites the merged log. The
// owner id marks this thread for putWaitingException. Release clears it on every return, including
// when nothing is waiting.
void VavarMobStatLogManager::takeInWaitingExceptions()
{
    std::lock_guard lock(m_waiting_lock);
    m_waiting_owner.store(std::this_thread::get_id());
    struct Release {
        std::atomic<std::thread::id>& owner;
        ~Release() { owner.store(std::thread::id()); }
    } release { m_waiting_owner };
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto waiting = defaults->arrayForKey(LogExceptionKey);
    if (!waiting)
        return;
    auto log = currentLogCopy();
    auto records = ns::as<ns::MutableArray>(log->objectForKey("ex"));
    // Only dictionaries are merged; anything else under the key is dropped when the key is
    // removed.
    for (const auto& record : *waiting) {
        if (ns::as<ns::Dictionary>(record))
            records->addObject(record);
    }
    if (m_take_in_hook)
        m_take_in_hook();
    // The merged log is written and the key removed before one synchronize.
    defaults->setObject(log, LogKey);
    defaults->removeObjectForKey(LogExceptionKey);
    defaults->synchronize();
}

void VavarMobStatLogManager::sendLog(bool)
{
    // The flag is ignored. The send queues behind earlier puts, so it includes them.
    ns::dispatch::async(m_queue, [this] { _syncSendAllLog(); });
}

void VavarMobStatLogManager::_syncSendAllLog()
{
    std::lock_guard lock(m_lock);
    // Waiting crash records are merged first, so they travel with this upload.
    takeInWaitingExceptions();
    // Set before the Wi-Fi check, so a send skipped for want of Wi-Fi still records a send time.
    setLastSendTimestamp(nowMilliseconds());
    if (VavarMobStat::defaultStat()->logSendWifiOnly() && VavarMobStatDeviceInfo::getInternetConnection() != "wifi")
        return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // Each old log is sent on its own. Those that fail are kept in their order, and entries that
    // are not dictionaries are dropped.
    if (auto old = defaults->arrayForKey(LogOldKey)) {
        auto kept = ns::MutableArray::create();
        for (const auto& item : *old) {
            auto log = ns::as<ns::Dictionary>(item);
            if (!log)
                continue; // not a log at all: nothing to send or keep
            if (!_syncSendLog(log))
                kept->addObject(log);
        }
        defaults->setObject(kept, LogOldKey);
    }
    // The current log is cleared only after its own upload succeeds.
    if (_syncSendLog(currentLogCopy()))
        storeLog(createBlankLog());
    defaults->synchronize();
}

bool VavarMobStatLogManager::_syncSendLog(const std::shared_ptr<ns::Dictionary>& stored)
{
    // Only the three parts plus the header are sent; any other stored key is left out.
    auto log = createBlankLog();
    log->setObject(arrayPart(*stored, "ev"), "ev");
    log->setObject(arrayPart(*stored, "ex"), "ex");
    log->setObject(arrayPart(*stored, "pr"), "pr");
    log->setObject(createLogHeader(), "he");
    auto json = toJSON(*log);
    auto body = json ? gzipDeflate(json) : nullptr;
    if (!body || body->length() == 0)
        return false;
    auto endpoint = base::endpoints::find("statistics");
    auto url = ns::URL::URLWithString("http://" + std::string(endpoint->host) + "/app.gif");
    // A 10-second timeout on a synchronous request, which blocks the queue and holds m_lock for
    // the whole upload.
    auto request = net::MutableURLRequest::requestWithURL(url, net::URLRequestCachePolicy::UseProtocolCachePolicy, 10);
    request->setHTTPMethod("POST");
    request->setHTTPBody(body);
    std::shared_ptr<net::URLResponse> response;
    std::shared_ptr<ns::Error> error;
    net::URLConnection::sendSynchronousRequest(request, &response, &error);
    auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
    // No HTTP response or a status other than 200 counts as a failure, so the caller keeps the
    // log.
    if (!http || http->statusCode() != 200)
        return false;
    // Posted on the queue's thread; the controller passes it to the main thread.
    ns::NotificationCenter::defaultCenter()->postNotification(SuccessSendNotification);
    // Raised after each successful send, so the next header carries the next "sq".
    _setLogSentIndexPerSession(_logSentIndexPerSession() + 1);
    return true;
}

// The byte length of the current log's JSON, or 0 when serialization fails.
int VavarMobStatLogManager::logSize()
{
    auto json = toJSON(*currentLogCopy());
    return json ? static_cast<int>(json->length()) : 0;
}

std::vector<std::shared_ptr<ns::Dictionary>> VavarMobStatLogManager::storedLogs()
{
    // The current log comes first, then the old logs in stored order, skipping entries that are
    // not dictionaries.
    std::vector<std::shared_ptr<ns::Dictionary>> logs { currentLogCopy() };
    if (auto old = ns::UserDefaults::standardUserDefaults()->arrayForKey(LogOldKey)) {
        for (const auto& item : *old) {
            if (auto log = ns::as<ns::Dictionary>(item))
                logs.push_back(log);
        }
    }
    return logs;
}

void VavarMobStatLogManager::log()
{
    (void)storedLogs();
}

void VavarMobStatLogManager::summarize()
{
    (void)storedLogs();
}

double VavarMobStatLogManager::lastSendTimestamp()
{
    auto value = ns::as<ns::Number>(ns::UserDefaults::standardUserDefaults()->objectForKey(LogLastTSKey));
    // -1 when no send time is stored or the stored value is not a number.
    return value ? value->doubleValue() : -1;
}

void VavarMobStatLogManager::setLastSendTimestamp(double milliseconds)
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setDouble(milliseconds, LogLastTSKey);
    defaults->synchronize();
}

int VavarMobStatLogManager::_logSentIndexPerSession()
{
    return static_cast<int>(ns::UserDefaults::standardUserDefaults()->integerForKey(LogIndexPerSessionKey));
}

void VavarMobStatLogManager::_setLogSentIndexPerSession(int index)
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setInteger(index, LogIndexPerSessionKey);
    defaults->synchronize();
}

// Takes m_lock so the reset cannot fall between a send's read and its increment.
void VavarMobStatLogManager::resetLogSentIndexPerSession()
{
    std::lock_guard lock(m_lock);
    _setLogSentIndexPerSession(0);
}

std::string VavarMobStatLogManager::appId() const
{
    // m_state_lock guards the app id, location and pending sessions apart from m_lock, so reading
    // them never waits for an upload.
    std::lock_guard lock(m_state_lock);
    return m_app_id;
}

void VavarMobStatLogManager::setAppId(std::string appId)
{
    std::lock_guard lock(m_state_lock);
    m_app_id = std::move(appId);
}

void VavarMobStatLogManager::asyncGetLocation()
{
    // The device's last fix stands in for the location service's first update.
    auto fix = VavarMobStatDeviceInfo::currentLocation();
    {
        std::lock_guard lock(m_state_lock);
        if (fix) {
            m_latitude = fix->latitude;
            m_longitude = fix->longitude;
            // Whole seconds, rounded: 12,345,678 ms give 12,346.
            m_timestamp = std::round(nowMilliseconds() / 1000);
        } else {
            m_latitude = 0;
            m_longitude = 0;
            // Without a fix the coordinates are zeroed and the time is -1.
            m_timestamp = -1;
        }
    }
    // A full send follows on the queue either way.
    ns::dispatch::async(m_queue, [this] { _syncSendAllLog(); });
}

void VavarMobStatLogManager::waitUntilIdle()
{
    // The empty block runs only after everything queued before it, so the call returns once that
    // work is done.
    ns::dispatch::sync(m_queue, [] { });
}

} // namespace stats
