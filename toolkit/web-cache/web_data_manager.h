// WdWebDataManager: hands the picture data of web addresses to whoever waits for them, from the
// data cache when it has them, else from one download per address shared by every waiter.
//
// For: image views and buttons that show web pictures (web_cache_views.h), and any delegate
// that wants an address's data; cancelling a waiter's interest.
// Not for: decoding or showing pictures (the delegates do) or keeping the data (WdDataCache).
// Rules:
//  - Main thread only; every delegate call happens there.
//  - A waiting delegate is kept alive until it has its answer or is cancelled.
//  - An address whose download ended without data is not tried again unless asked with
//    `retryFailed`; a download that failed (network error) may be tried again at once.
//  - Cancelling stops only a waiter's share of a download: the download ends when nobody else
//    waits for it. A cache lookup already under way is not stopped.
#pragma once

#include "toolkit/web-cache/data_cache.h"
#include "toolkit/web-cache/web_data_downloader.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace toolkit {

class WdWebDataManager;

// Both optional; the empty defaults mean "not interested".
class WdWebDataManagerDelegate {
public:
    virtual ~WdWebDataManagerDelegate() = default;
    // `isCache` tells whether the data came from the cache rather than a download.
    virtual void webDataManagerDidFinishWithData(WdWebDataManager&, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::URL>& url, bool isCache)
    {
        (void)data, (void)url, (void)isCache;
    }
    // `error` is nil when the download ended without data or could not start.
    virtual void webDataManagerDidFailWithError(WdWebDataManager&, const std::shared_ptr<ns::Error>& error) { (void)error; }
};

class WdWebDataManager final : public WdDataCacheDelegate, public WdWebDataDownloaderDelegate,
                               public std::enable_shared_from_this<WdWebDataManager> {
public:
    // The shared manager over the shared cache, made on first use.
    static std::shared_ptr<WdWebDataManager> sharedManager();
    // A manager over a cache of its own.
    static std::shared_ptr<WdWebDataManager> create(std::shared_ptr<WdDataCache> cache);
    // For tests: what sharedManager answers (nil goes back to the made-on-first-use one).
    static void setSharedManagerForTesting(std::shared_ptr<WdWebDataManager> manager);

    const std::shared_ptr<WdDataCache>& dataCache() const { return m_cache; }

    // The cached data at once (memory, then file), or nil.
    std::shared_ptr<ns::Data> dataWithURL(const std::shared_ptr<ns::URL>& url);
    // Nothing for a nil address or delegate, or for an address that failed before unless
    // `retryFailed`. Without `refreshCache` the cache is asked first.
    void downloadWithURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<WdWebDataManagerDelegate>& delegate,
        bool refreshCache = false, bool retryFailed = false, bool lowPriority = false);
    // Drops the delegate's first waiting entry; a download nobody waits for any more is cancelled.
    void cancelForDelegate(const WdWebDataManagerDelegate* delegate);

    // Downloads running now, and entries waiting for them.
    size_t runningDownloadCount() const { return m_downloader_for_url.size(); }
    size_t waitingCount() const { return m_delegates.size(); }

    // From the cache and the downloaders.
    void dataCacheDidFindData(WdDataCache&, const std::shared_ptr<ns::Data>& data, const std::string& key, const std::any& userInfo) override;
    void dataCacheDidNotFindDataForKey(WdDataCache&, const std::optional<std::string>& key, const std::any& userInfo) override;
    void dataDownloaderDidFinishWithData(WdWebDataDownloader& downloader, const std::shared_ptr<ns::Data>& data) override;
    void dataDownloaderDidFailWithError(WdWebDataDownloader& downloader, const std::shared_ptr<ns::Error>& error) override;

    struct Token { };
    WdWebDataManager(Token, std::shared_ptr<WdDataCache> cache);

private:
    // What a lookup carries through the cache for the manager.
    struct Request {
        std::shared_ptr<WdWebDataManagerDelegate> delegate;
        std::shared_ptr<ns::URL> url;
        bool lowPriority = false;
    };

    void startDownload(const Request& request);
    // Takes out every entry of the downloader, last first, handing each delegate to `tell`.
    template <class Tell>
    void settleEntries(const WdWebDataDownloader& downloader, Tell tell);
    void forgetDownloader(const WdWebDataDownloader& downloader);

    std::shared_ptr<WdDataCache> m_cache;
    // Parallel lists: entry i of m_delegates waits for entry i of m_downloaders.
    std::vector<std::shared_ptr<WdWebDataManagerDelegate>> m_delegates;
    std::vector<std::shared_ptr<WdWebDataDownloader>> m_downloaders;
    // By the address's absolute text.
    std::map<std::string, std::shared_ptr<WdWebDataDownloader>> m_downloader_for_url;
    std::set<std::string> m_failed_urls;
};

} // namespace toolkit
