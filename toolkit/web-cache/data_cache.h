// WdDataCache: the pictures of web addresses kept in memory and as files, for the web data
// manager (and so for every image view that loads from the web).
//
// For: a memory dictionary (address text -> data) in front of one file per address in the
// caches folder's "DataCache", named by the MD5 digest of the address; lookups at once or
// asynchronously (files read on a queue of its own), stores that write the file on another.
// Not for: downloading (WdWebDataDownloader) or deciding what to ask for (WdWebDataManager).
// Rules:
//  - Only data that decodes as a picture is stored. Files hold the data as downloaded.
//  - The memory dictionary is shared by the main thread and the writing queue, under a lock.
//    Files are replaced atomically, so the reading queue never sees half a file.
//  - Delegates of asynchronous lookups hear on the main thread; a lookup answered from memory
//    answers at once on the calling thread.
//  - The memory is emptied, and pending writes cancelled, on a memory warning and when the
//    application enters the background.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/operation_queue.h"

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace toolkit {

class WdDataCache;

// Both optional; the empty defaults mean "not interested".
class WdDataCacheDelegate {
public:
    virtual ~WdDataCacheDelegate() = default;
    virtual void dataCacheDidFindData(WdDataCache&, const std::shared_ptr<ns::Data>& data, const std::string& key, const std::any& userInfo)
    {
        (void)data, (void)key, (void)userInfo;
    }
    // `key` is nullopt when the lookup had no key.
    virtual void dataCacheDidNotFindDataForKey(WdDataCache&, const std::optional<std::string>& key, const std::any& userInfo)
    {
        (void)key, (void)userInfo;
    }
};

class WdDataCache : public std::enable_shared_from_this<WdDataCache> {
public:
    // Files older than this are removed by cleanDisk (a week).
    static constexpr double MaximumFileAge = 604800;

    // The shared cache over the sandbox's caches folder, made on first use.
    static std::shared_ptr<WdDataCache> sharedDataCache();
    // A cache over `diskCachePath`, created with its intermediate folders when missing.
    static std::shared_ptr<WdDataCache> create(std::string diskCachePath);
    ~WdDataCache();

    const std::string& diskCachePath() const { return m_disk_cache_path; }
    // The file for a key: 32 lower-case hex digits of the MD5 digest of its UTF-8 bytes.
    std::string cachePathForKey(std::string_view key) const;

    // storeData(data, key, true).
    void storeData(const std::shared_ptr<ns::Data>& data, const std::optional<std::string>& key);
    // Nothing for a nil key or data, or data that is not a picture; else into memory and, with
    // `toDisk`, written to its file on the writing queue (taken from memory when it runs).
    void storeData(const std::shared_ptr<ns::Data>& data, const std::optional<std::string>& key, bool toDisk);
    // dataFromKey(key, true).
    std::shared_ptr<ns::Data> dataFromKey(const std::optional<std::string>& key);
    // The memory entry; else, with `fromDisk`, the file read at once (and kept in memory).
    std::shared_ptr<ns::Data> dataFromKey(const std::optional<std::string>& key, bool fromDisk);
    // Memory at once, else the file read on the reading queue and the answer on the main thread.
    void queryDiskCacheForKey(const std::optional<std::string>& key, const std::shared_ptr<WdDataCacheDelegate>& delegate, std::any userInfo = {});
    // Forgets the memory entry and deletes the file.
    void removeDataForKey(const std::optional<std::string>& key);
    // Cancels pending writes and empties the memory.
    void clearMemory();
    // Cancels pending writes and deletes every file.
    void clearDisk();
    // Deletes the files not modified for MaximumFileAge.
    void cleanDisk();

    // The queue that writes files and the one that reads them, one operation at a time each.
    const std::shared_ptr<ns::OperationQueue>& cacheInQueue() const { return m_cache_in_queue; }
    const std::shared_ptr<ns::OperationQueue>& cacheOutQueue() const { return m_cache_out_queue; }

    struct Token { };
    WdDataCache(Token, std::string diskCachePath);

private:
    // What an asynchronous lookup carries to the reading queue and back to the main thread.
    struct QueryRecord {
        std::string key;
        std::shared_ptr<WdDataCacheDelegate> delegate;
        std::any userInfo;
        std::shared_ptr<ns::Data> data;
    };

    void storeKeyWithDataToDisk(const std::string& key);
    void queryDiskCacheOperation(std::shared_ptr<QueryRecord> record);
    void notifyDelegate(const std::shared_ptr<QueryRecord>& record);
    std::shared_ptr<ns::Data> memoryEntry(const std::string& key) const;
    void setMemoryEntry(const std::string& key, std::shared_ptr<ns::Data> data);

    const std::string m_disk_cache_path;
    mutable std::mutex m_mem_cache_lock;
    std::unordered_map<std::string, std::shared_ptr<ns::Data>> m_mem_cache;
    std::shared_ptr<ns::OperationQueue> m_cache_in_queue;
    std::shared_ptr<ns::OperationQueue> m_cache_out_queue;
};

} // namespace toolkit
