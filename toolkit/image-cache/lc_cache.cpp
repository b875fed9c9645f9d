/*
 * A disk cache of byte blobs stored one file per key, each with an expiry time. An in-memory index
 * maps each key to its expiry in seconds since the reference date and is guarded by m_lock. That
 * index is saved as an XML property list under IndexFileName in the cache folder. File writes and
 * deletes go through a one-at-a-time operation queue, while the index changes at once. Index saves
 * are coalesced, so a burst of setters writes the index once. The string, image, plist and object
 * helpers convert their values to data and funnel through setData.
 */
#include "toolkit/image-cache/lc_cache.h"

#include "platform/crypto/md5.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <errno.h>
#include <vector>

namespace toolkit {

namespace {

// This is the clock that expiries and the saved index dates are measured on.
double now()
{
    return ns::Date::now()->timeIntervalSinceReferenceDate();
}

const std::string& sharedDirectory()
{
    // Worked out once for the life of the process.
    static const std::string directory = ns::path::appendingPathComponent(
        ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), program_invocation_short_name), "LcCache");
    return directory;
}

} // namespace

// The instance is built on first call under the mutex, and the static keeps it alive for the rest
// of the process.
std::shared_ptr<LcCache> LcCache::currentCache()
{
    static std::mutex lock;
    static std::shared_ptr<LcCache> shared;
    std::lock_guard guard(lock);
    if (!shared)
        shared = create(sharedDirectory());
    return shared;
}

std::shared_ptr<LcCache> LcCache::create(std::string directory)
{
    // Building through make_shared gives askForSave and saveAfterDelay an owner for
    // weak_from_this.
    return std::make_shared<LcCache>(Token {}, std::move(directory));
}

LcCache::LcCache(Token, std::string directory)
    : m_directory(std::move(directory))
{
    auto files = ns::FileManager::defaultManager();
    if (auto data = ns::Data::dataWithContentsOfFile(pathForKey(IndexFileName))) {
        // A missing or unparsable index file leaves m_index empty. Entries whose key isn't a
        // string or whose value isn't a date are skipped.
        if (auto index = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*data))) {
            for (const auto& [key, value] : index->entries()) {
                auto name = ns::as<ns::String>(key);
                auto date = ns::as<ns::Date>(value);
                if (name && date)
                    m_index[name->utf8()] = date->timeIntervalSinceReferenceDate();
            }
        }
    }
    m_disk_queue = ns::OperationQueue::create();
    // One queue, one at a time: a write and a delete of one key keep the order they were asked in.
    m_disk_queue->setMaxConcurrentOperationCount(1);
    files->createDirectoryAtPath(m_directory, true);

    // Keys are gathered first and erased after the loop, because erasing inside the range-for
    // would invalidate its iterator. These files are removed synchronously, since the queue is new
    // and empty.
    std::vector<std::string> expired;
    double current = now();
    for (const auto& [key, expiry] : m_index) {
        if (expiry <= current) {
            expired.push_back(key);
            files->removeItemAtPath(pathForKey(key));
        }
    }
    for (const auto& key : expired)
        m_index.erase(key);
}

LcCache::~LcCache()
{
    // Pending delayed saves for this object are dropped, and queued writes and deletes finish
    // before the queue goes away.
    ns::cancelPreviousPerformRequests(this);
    m_disk_queue->waitUntilAllOperationsAreFinished();
}

std::string LcCache::pathForKey(const std::string& key) const
{
    // A key is its file's name, unless as a name it would reach outside the folder (or name the
    // folder itself): then the name is a digest of the key.
    bool namesAPath = key.empty() || key == "." || key == ".." || key.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
    return ns::path::appendingPathComponent(m_directory, namesAPath ? "LcCache-" + crypto::md5Hex(key) : key);
}

void LcCache::performDiskWriteOperation(std::function<void()> operation)
{
    m_disk_queue->addOperationWithBlock(std::move(operation));
}

void LcCache::waitForDiskOperations()
{
    m_disk_queue->waitUntilAllOperationsAreFinished();
}

bool LcCache::hasCacheForKey(const std::string& key) const
{
    {
        std::lock_guard guard(m_lock);
        auto found = m_index.find(key);
        // An expiry equal to now already counts as gone. Expired entries stay in the index until
        // something removes them.
        if (found == m_index.end() || found->second <= now())
            return false;
    }
    // setData records the key before its queued write runs, so this can be false until the file
    // exists.
    return ns::FileManager::defaultManager()->fileExistsAtPath(pathForKey(key));
}

void LcCache::removeCacheForKey(const std::string& key)
{
    // The index file's own name is refused as a key, so callers cannot delete it.
    if (key == IndexFileName)
        return;
    removeItemFromCache(key);
    // Unlike the setters, removal saves the index right away rather than after SaveDelay.
    saveCacheDictionary();
}

void LcCache::removeItemFromCache(const std::string& key)
{
    std::string path = pathForKey(key);
    // The file goes later on the queue, but the entry leaves the index now, so lookups miss
    // immediately.
    performDiskWriteOperation([path] { ns::FileManager::defaultManager()->removeItemAtPath(path); });
    std::lock_guard guard(m_lock);
    m_index.erase(key);
}

void LcCache::clearCache()
{
    // Keys are copied under the lock and removed afterwards, because removeItemFromCache locks
    // m_lock itself.
    std::vector<std::string> keys;
    {
        std::lock_guard guard(m_lock);
        for (const auto& entry : m_index)
            keys.push_back(entry.first);
    }
    for (const auto& key : keys)
        removeItemFromCache(key);
    saveCacheDictionary();
}

void LcCache::setData(const std::shared_ptr<ns::Data>& data, const std::string& key)
{
    setData(data, key, m_default_timeout);
}

void LcCache::setData(const std::shared_ptr<ns::Data>& data, const std::string& key, double timeoutInterval)
{
    // Null data, such as a failed PNG or plist conversion, stores nothing.
    if (key == IndexFileName || !data)
        return;
    std::string path = pathForKey(key);
    performDiskWriteOperation([data, path] { data->writeToFile(path, true); });
    {
        std::lock_guard guard(m_lock);
        // Example: a timeout of 3600 at now = 1000 stores 4600, and lookups succeed while now is
        // below 4600.
        m_index[key] = now() + timeoutInterval;
    }
    askForSave();
}

void LcCache::copyFilePath(const std::string& path, const std::string& key)
{
    copyFilePath(path, key, m_default_timeout);
}

void LcCache::copyFilePath(const std::string& path, const std::string& key, double timeoutInterval)
{
    if (key == IndexFileName)
        return;
    // Written through the disk queue's order: a pending write of the key must not land after it.
    waitForDiskOperations();
    auto files = ns::FileManager::defaultManager();
    files->removeItemAtPath(pathForKey(key));
    // If the copy fails, the old file is already removed and the index entry is left as it was.
    if (!files->copyItemAtPath(path, pathForKey(key)))
        return;
    {
        std::lock_guard guard(m_lock);
        m_index[key] = now() + timeoutInterval;
    }
    askForSave();
}

std::shared_ptr<ns::Data> LcCache::dataForKey(const std::string& key) const
{
    if (!hasCacheForKey(key))
        return nullptr;
    return ns::Data::dataWithContentsOfFile(pathForKey(key));
}

void LcCache::setString(const std::string& text, const std::string& key)
{
    setString(text, key, m_default_timeout);
}

void LcCache::setString(const std::string& text, const std::string& key, double timeoutInterval)
{
    setData(ns::Data::withString(text), key, timeoutInterval);
}

std::optional<std::string> LcCache::stringForKey(const std::string& key) const
{
    auto data = dataForKey(key);
    if (!data)
        return std::nullopt;
    auto text = ns::String::withData(*data);
    if (!text)
        return std::nullopt;
    return text->utf8();
}

void LcCache::setImage(const std::shared_ptr<cg::Image>& image, const std::string& key)
{
    setImage(image, key, m_default_timeout);
}

void LcCache::setImage(const std::shared_ptr<cg::Image>& image, const std::string& key, double timeoutInterval)
{
    setData(cg::ImagePNGRepresentation(image), key, timeoutInterval);
}

std::shared_ptr<cg::Image> LcCache::imageForKey(const std::string& key) const
{
    // Unlike the other getters, this reads the file without consulting the index, so expiry is not
    // checked.
    auto data = ns::Data::dataWithContentsOfFile(pathForKey(key));
    return data ? cg::Image::imageWithData(*data) : nullptr;
}

void LcCache::setPlist(const ns::Id& plist, const std::string& key)
{
    setPlist(plist, key, m_default_timeout);
}

void LcCache::setPlist(const ns::Id& plist, const std::string& key, double timeoutInterval)
{
    // Values are stored as binary property lists, while the index file is XML.
    setData(ns::PropertyListSerialization::dataWithPropertyList(plist, ns::PropertyListFormat::Binary), key, timeoutInterval);
}

ns::Id LcCache::plistForKey(const std::string& key) const
{
    auto data = dataForKey(key);
    return data ? ns::PropertyListSerialization::propertyListWithData(*data) : nullptr;
}

void LcCache::setObject(const ns::Id& object, const std::string& key)
{
    setObject(object, key, m_default_timeout);
}

void LcCache::setObject(const ns::Id& object, const std::string& key, double timeoutInterval)
{
    setData(ns::KeyedArchiver::archivedDataWithRootObject(object), key, timeoutInterval);
}

ns::Id LcCache::objectForKey(const std::string& key) const
{
    auto data = dataForKey(key);
    return data ? ns::KeyedUnarchiver::unarchiveObjectWithData(*data) : nullptr;
}

void LcCache::askForSave()
{
    // The weak pointer lets the cache be destroyed before the main-thread block runs.
    std::weak_ptr<LcCache> weak = weak_from_this();
    ns::runOnMain([weak] {
        if (auto self = weak.lock())
            self->saveAfterDelay();
    }, true);
}

void LcCache::saveAfterDelay()
{
    // Cancelling restarts the SaveDelay wait on each call, so the index is written once setters
    // pause.
    ns::cancelPreviousPerformRequests(this);
    std::weak_ptr<LcCache> weak = weak_from_this();
    ns::performAfterDelay(this, [weak] {
        if (auto self = weak.lock())
            self->saveCacheDictionary();
    }, SaveDelay);
}

void LcCache::saveCacheDictionary()
{
    // The lock is held through serialising and writing, so the saved index is one consistent
    // snapshot. This write runs on the calling thread, not the disk queue.
    std::lock_guard guard(m_lock);
    auto index = ns::MutableDictionary::create();
    for (const auto& [key, expiry] : m_index)
        index->setObject(ns::Date::withTimeIntervalSinceReferenceDate(expiry), key);
    if (auto data = ns::PropertyListSerialization::dataWithPropertyList(index, ns::PropertyListFormat::XML))
        data->writeToFile(pathForKey(IndexFileName), true);
}

} // namespace toolkit
