/*
 * Caches picture data by key: a map in memory guarded by a mutex, in front of one file per key
 * whose name is the MD5 hex of the key. storeData fills memory at once and queues a file write on
 * a serial write queue; the write takes the data back from memory when it runs. Lookups check
 * memory first. They then read the file either at once on the caller's thread or on a serial read
 * queue, answering the delegate on the main thread and copying found data into memory. Observers
 * installed in create clear memory and cancel queued writes on a memory warning or on entering the
 * background.
 */
#include "toolkit/web-cache/data_cache.h"

#include "platform/crypto/md5.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"

namespace toolkit {

namespace {

// Decodes the whole data to decide; empty or undecodable bytes give false.
bool isPicture(const ns::Data& data)
{
    return cg::Image::imageWithData(data) != nullptr;
}

std::shared_ptr<ns::OperationQueue> serialQueue()
{
    auto queue = ns::OperationQueue::create();
    // A maximum of 1 makes each queue run its operations one at a time, in the order they were
    // added.
    queue->setMaxConcurrentOperationCount(1);
    return queue;
}

} // namespace

std::shared_ptr<WdDataCache> WdDataCache::sharedDataCache()
{
    static ns::Lazy<WdDataCache> shared([] {
        return create(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "DataCache"));
    });
    return shared.get();
}

std::shared_ptr<WdDataCache> WdDataCache::create(std::string diskCachePath)
{
    // Owning the cache through a shared_ptr makes weak_from_this and shared_from_this work. On an
    // object not so owned, shared_from_this throws std::bad_weak_ptr.
    auto cache = std::make_shared<WdDataCache>(Token {}, std::move(diskCachePath));
    std::weak_ptr<WdDataCache> weak = cache;
    // The block holds the cache weakly, so the notification center does not keep it alive.
    auto clear = [weak](const std::shared_ptr<ns::Notification>&) {
        if (auto strong = weak.lock())
            strong->clearMemory();
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    center->addObserver(cache.get(), ui::ApplicationDidReceiveMemoryWarningNotification, nullptr, clear);
    center->addObserver(cache.get(), ui::ApplicationDidEnterBackgroundNotification, nullptr, clear);
    return cache;
}

WdDataCache::WdDataCache(Token, std::string diskCachePath)
    : m_disk_cache_path(std::move(diskCachePath))
    , m_cache_in_queue(serialQueue())
    , m_cache_out_queue(serialQueue())
{
    auto files = ns::FileManager::defaultManager();
    if (!files->fileExistsAtPath(m_disk_cache_path))
        files->createDirectoryAtPath(m_disk_cache_path, true);
}

WdDataCache::~WdDataCache()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

std::string WdDataCache::cachePathForKey(std::string_view key) const
{
    return ns::path::appendingPathComponent(m_disk_cache_path, crypto::md5Hex(key));
}

std::shared_ptr<ns::Data> WdDataCache::memoryEntry(const std::string& key) const
{
    // The shared_ptr is copied under the lock, so the caller keeps the data even if the entry is
    // erased right after.
    std::lock_guard lock(m_mem_cache_lock);
    auto found = m_mem_cache.find(key);
    return found == m_mem_cache.end() ? nullptr : found->second;
}

void WdDataCache::setMemoryEntry(const std::string& key, std::shared_ptr<ns::Data> data)
{
    std::lock_guard lock(m_mem_cache_lock);
    // operator[] replaces any earlier data stored under the same key.
    m_mem_cache[key] = std::move(data);
}

void WdDataCache::storeKeyWithDataToDisk(const std::string& key)
{
    // Taken from memory when the write runs: after clearMemory there is nothing to write.
    auto data = memoryEntry(key);
    // If clearMemory or removeDataForKey ran before this queued write, the entry is gone and no
    // file is written.
    if (data)
        ns::FileManager::defaultManager()->createFileAtPath(cachePathForKey(key), data);
}

void WdDataCache::storeData(const std::shared_ptr<ns::Data>& data, const std::optional<std::string>& key)
{
    storeData(data, key, true);
}

void WdDataCache::storeData(const std::shared_ptr<ns::Data>& data, const std::optional<std::string>& key, bool toDisk)
{
    // A rejected store changes nothing, not even the memory entry.
    if (!data || !key || !isPicture(*data))
        return;
    setMemoryEntry(*key, data);
    if (!toDisk)
        return;
    // Held weakly: a write still queued after the cache is destroyed does nothing.
    std::weak_ptr<WdDataCache> weak = weak_from_this();
    m_cache_in_queue->addOperationWithBlock([weak, key = *key] {
        if (auto strong = weak.lock())
            strong->storeKeyWithDataToDisk(key);
    });
}

std::shared_ptr<ns::Data> WdDataCache::dataFromKey(const std::optional<std::string>& key)
{
    return dataFromKey(key, true);
}

std::shared_ptr<ns::Data> WdDataCache::dataFromKey(const std::optional<std::string>& key, bool fromDisk)
{
    if (!key)
        return nullptr;
    if (auto data = memoryEntry(*key))
        return data;
    if (!fromDisk)
        return nullptr;
    // This read blocks the calling thread. A missing file gives null and leaves memory unchanged.
    auto data = ns::Data::dataWithContentsOfFile(cachePathForKey(*key));
    if (data)
        setMemoryEntry(*key, data);
    return data;
}

void WdDataCache::queryDiskCacheForKey(const std::optional<std::string>& key, const std::shared_ptr<WdDataCacheDelegate>& delegate, std::any userInfo)
{
    // With no delegate, nothing is looked up and nobody is called.
    if (!delegate)
        return;
    if (!key) {
        delegate->dataCacheDidNotFindDataForKey(*this, std::nullopt, userInfo);
        return;
    }
    // A memory hit is answered synchronously on the calling thread, before this method returns.
    if (auto data = memoryEntry(*key)) {
        delegate->dataCacheDidFindData(*this, data, *key, userInfo);
        return;
    }
    auto record = std::make_shared<QueryRecord>(QueryRecord { *key, delegate, std::move(userInfo), nullptr });
    // Held strongly, unlike in storeData, so the cache lives until the read and the main-thread
    // answer have both run.
    auto self = shared_from_this();
    m_cache_out_queue->addOperationWithBlock([self, record] { self->queryDiskCacheOperation(record); });
}

void WdDataCache::queryDiskCacheOperation(std::shared_ptr<QueryRecord> record)
{
    // Runs on the read queue; a missing or unreadable file leaves data null, which becomes the
    // not-found answer.
    record->data = ns::Data::dataWithContentsOfFile(cachePathForKey(record->key));
    auto self = shared_from_this();
    ns::runOnMain([self, record] { self->notifyDelegate(record); });
}

void WdDataCache::notifyDelegate(const std::shared_ptr<QueryRecord>& record)
{
    if (record->data) {
        // Memory is filled on the main thread just before the delegate hears, so a lookup made
        // from its callback hits memory.
        setMemoryEntry(record->key, record->data);
        record->delegate->dataCacheDidFindData(*this, record->data, record->key, record->userInfo);
    } else {
        record->delegate->dataCacheDidNotFindDataForKey(*this, record->key, record->userInfo);
    }
}

void WdDataCache::removeDataForKey(const std::optional<std::string>& key)
{
    if (!key)
        return;
    {
        std::lock_guard lock(m_mem_cache_lock);
        // The block scope releases the memory lock before the file removal, so the disk work runs
        // outside the lock.
        m_mem_cache.erase(*key);
    }
    ns::FileManager::defaultManager()->removeItemAtPath(cachePathForKey(*key));
}

void WdDataCache::clearMemory()
{
    // Queued writes are cancelled. Any that still ran would find no memory entry after the clear
    // and write nothing.
    m_cache_in_queue->cancelAllOperations();
    std::lock_guard lock(m_mem_cache_lock);
    m_mem_cache.clear();
}

void WdDataCache::clearDisk()
{
    m_cache_in_queue->cancelAllOperations();
    auto files = ns::FileManager::defaultManager();
    // The folder is removed and recreated empty. Memory entries survive, so dataFromKey can still
    // answer from memory.
    files->removeItemAtPath(m_disk_cache_path);
    files->createDirectoryAtPath(m_disk_cache_path, true);
}

void WdDataCache::cleanDisk()
{
    auto files = ns::FileManager::defaultManager();
    auto names = files->contentsOfDirectoryAtPath(m_disk_cache_path);
    // A folder that cannot be listed is left alone.
    if (!names)
        return;
    // Seconds since the reference date. For example, with now at 1,000,000 the limit is 395,200: a
    // file modified at 395,000 goes, while one modified at 396,000 stays.
    double limit = ns::Date::now()->timeIntervalSinceReferenceDate() - MaximumFileAge;
    for (const auto& item : *names) {
        auto name = ns::as<ns::String>(item);
        if (!name)
            continue;
        std::string path = ns::path::appendingPathComponent(m_disk_cache_path, name->UTF8String());
        auto attributes = files->attributesOfItemAtPath(path);
        auto modified = attributes ? ns::as<ns::Date>(attributes->objectForKey(ns::NSFileModificationDate)) : nullptr;
        // Files without attributes or a modification date are kept.
        if (modified && modified->timeIntervalSinceReferenceDate() < limit)
            files->removeItemAtPath(path);
    }
}

} // namespace toolkit
