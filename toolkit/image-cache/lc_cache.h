// LcCache: a key-to-file cache with an expiry date per key and a property-list index, for
// pictures and small values fetched from the network.
//
// For: keeping downloaded data for a while (a day unless said otherwise) across launches, and
// reading it back as data, text, a picture, a property list or an archived object.
// Not for: memory caching or downloading (LcImageLoader downloads into it).
// Rules:
//  - Each key is the name of its file in the cache folder; the index "LcCache.plist" beside
//    them maps keys to expiry dates. The key "LcCache.plist" itself is refused. A key that would
//    name a path (empty, ".", "..", or holding "/") is stored under a digest of itself instead.
//  - Writes and deletes of files run on one serial disk queue, in the order they were asked
//    for, so the last word on a key is what stays on disk. The index is changed and saved under
//    one lock; a burst of changes saves it once, 0.3 s after the last, from the main loop.
//  - Keys whose date has passed are answered as missing (except by imageForKey, which reads the
//    file as it is); at start-up they lose their files and their index entries.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/object.h"
#include "platform/foundation/operation_queue.h"
#include "platform/graphics/image.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace toolkit {

class LcCache : public std::enable_shared_from_this<LcCache> {
public:
    static constexpr double DefaultTimeoutInterval = 86400;
    static constexpr double SaveDelay = 0.3;
    static constexpr const char* IndexFileName = "LcCache.plist";

    // The shared cache, in "<caches>/<process name>/LcCache", made on first use.
    static std::shared_ptr<LcCache> currentCache();
    // A cache over a folder of its own (made with its intermediate folders), reading its index.
    static std::shared_ptr<LcCache> create(std::string directory);
    ~LcCache();

    const std::string& directory() const { return m_directory; }
    double defaultTimeoutInterval() const { return m_default_timeout; }
    void setDefaultTimeoutInterval(double seconds) { m_default_timeout = seconds; }

    bool hasCacheForKey(const std::string& key) const;
    void removeCacheForKey(const std::string& key);
    // Queues the file's deletion and forgets the key; the index is saved by the caller.
    void removeItemFromCache(const std::string& key);
    void clearCache();

    void setData(const std::shared_ptr<ns::Data>& data, const std::string& key);
    void setData(const std::shared_ptr<ns::Data>& data, const std::string& key, double timeoutInterval);
    // Copies the file now, on the calling thread.
    void copyFilePath(const std::string& path, const std::string& key);
    void copyFilePath(const std::string& path, const std::string& key, double timeoutInterval);
    // Nil when the key is missing or expired.
    std::shared_ptr<ns::Data> dataForKey(const std::string& key) const;

    void setString(const std::string& text, const std::string& key);
    void setString(const std::string& text, const std::string& key, double timeoutInterval);
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Stored as PNG; read back from the file whatever its date.
    void setImage(const std::shared_ptr<cg::Image>& image, const std::string& key);
    void setImage(const std::shared_ptr<cg::Image>& image, const std::string& key, double timeoutInterval);
    std::shared_ptr<cg::Image> imageForKey(const std::string& key) const;
    // Stored as a binary property list; read back immutable.
    void setPlist(const ns::Id& plist, const std::string& key);
    void setPlist(const ns::Id& plist, const std::string& key, double timeoutInterval);
    ns::Id plistForKey(const std::string& key) const;
    // Stored as a keyed archive.
    void setObject(const ns::Id& object, const std::string& key);
    void setObject(const ns::Id& object, const std::string& key, double timeoutInterval);
    ns::Id objectForKey(const std::string& key) const;

    // Saves the index SaveDelay from now on the main loop, replacing a save still waiting.
    void saveAfterDelay();
    // Writes the index atomically now.
    void saveCacheDictionary();
    // Blocks until queued file writes and deletes are done (for tests and shutdown).
    void waitForDiskOperations();

    struct Token { };
    LcCache(Token, std::string directory);

private:
    std::string pathForKey(const std::string& key) const;
    void performDiskWriteOperation(std::function<void()> operation);
    void askForSave();

    const std::string m_directory;
    double m_default_timeout = DefaultTimeoutInterval;
    std::shared_ptr<ns::OperationQueue> m_disk_queue;
    // Guards the index and its saving.
    mutable std::mutex m_lock;
    // Key -> expiry, seconds since the reference date.
    std::map<std::string, double> m_index;
};

} // namespace toolkit
