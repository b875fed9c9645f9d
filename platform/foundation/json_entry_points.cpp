/*
 * Forwards the platform's JSON selectors to whichever entry points a library has installed, kept
 * in one process-wide EntryPoints guarded by a mutex. Each decode or encode first copies the
 * installed set under the lock, then calls through that copy with the lock released. A concurrent
 * install therefore cannot change the functions during a call, and a call with no installed
 * function answers nil. The string and data variants differ only in how they reach the bytes and
 * which Encoding flags they pass.
 */
#include "platform/foundation/json_entry_points.h"

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <mutex>

namespace ns::json {

namespace {

// Held only while copying or swapping g_entry_points, never while a library function runs.
std::mutex g_entry_points_lock;
EntryPoints g_entry_points;

// Going through installed() leaves the non-recursive mutex unlocked during the library's decode,
// so that code may itself call install or installed without deadlocking.
Id decode(std::string_view bytes, unsigned options, bool mutableContainers, std::shared_ptr<Error>* error)
{
    auto entryPoints = installed();
    return entryPoints.decode ? entryPoints.decode(bytes, options, mutableContainers, error) : nullptr;
}

Id encode(const Id& object, const EntryPoints::Encoding& encoding, std::shared_ptr<Error>* error)
{
    auto entryPoints = installed();
    return entryPoints.encode ? entryPoints.encode(object, encoding, error) : nullptr;
}

// A view of the data's own bytes with no copy; it is valid only as long as data lives.
std::string_view bytesOf(const Data& data)
{
    return { reinterpret_cast<const char*>(data.bytes()), data.length() };
}

} // namespace

EntryPoints install(EntryPoints entryPoints)
{
    std::lock_guard lock(g_entry_points_lock);
    // Swapping rather than assigning leaves the previous set in the parameter, which then becomes
    // the return value.
    std::swap(g_entry_points, entryPoints);
    return entryPoints;
}

EntryPoints installed()
{
    std::lock_guard lock(g_entry_points_lock);
    return g_entry_points;
}

Id objectFromJSONString(const String& string, unsigned options, std::shared_ptr<Error>* error) { return decode(string.text(), options, false, error); }
Id mutableObjectFromJSONString(const String& string, unsigned options, std::shared_ptr<Error>* error) { return decode(string.text(), options, true, error); }
Id objectFromJSONData(const Data& data, unsigned options, std::shared_ptr<Error>* error) { return decode(bytesOf(data), options, false, error); }
Id mutableObjectFromJSONData(const Data& data, unsigned options, std::shared_ptr<Error>* error) { return decode(bytesOf(data), options, true, error); }

std::shared_ptr<String> JSONString(const Id& object, unsigned options, std::shared_ptr<Error>* error)
{
    return JSONStringWithBlock(object, options, nullptr, error);
}

std::shared_ptr<Data> JSONData(const Id& object, unsigned options, std::shared_ptr<Error>* error)
{
    return JSONDataWithBlock(object, options, nullptr, error);
}

std::shared_ptr<String> JSONStringWithBlock(const Id& object, unsigned options, FormatterBlock block, std::shared_ptr<Error>* error)
{
    // as<String> narrows whatever the library answers; any other kind of object gives a null
    // result.
    return as<String>(encode(object, { .options = options, .asData = false, .stringRoot = false, .includeQuotes = true, .block = std::move(block) }, error));
}

std::shared_ptr<Data> JSONDataWithBlock(const Id& object, unsigned options, FormatterBlock block, std::shared_ptr<Error>* error)
{
    return as<Data>(encode(object, { .options = options, .asData = true, .stringRoot = false, .includeQuotes = true, .block = std::move(block) }, error));
}

std::shared_ptr<String> JSONStringOfString(const String& string, unsigned options, bool includeQuotes, std::shared_ptr<Error>* error)
{
    // self() supplies the string as an Id; stringRoot tells the encoder the root is a string
    // rather than a collection.
    return as<String>(encode(string.self(), { .options = options, .asData = false, .stringRoot = true, .includeQuotes = includeQuotes, .block = nullptr }, error));
}

} // namespace ns::json
