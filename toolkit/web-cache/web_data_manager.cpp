/*
 * Sends each request either through the data cache's lookup or straight to a download, and joins
 * all requests for one address onto one downloader kept in m_downloader_for_url. Waiting entries
 * live in two parallel vectors, so delegate i waits on downloader i. A Request rides through the
 * cache as the lookup's userInfo; a miss comes back to startDownload. When a downloader ends,
 * settleEntries removes and tells its entries, then forgetDownloader frees the address's slot.
 * cancelForDelegate cancels a downloader only when its last entry leaves.
 */
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/foundation/dispatch.h"

#include <algorithm>
#include <mutex>

namespace toolkit {

namespace {

// The test override has its own lock and never touches the lazily made real manager.
std::mutex s_testing_lock;
std::shared_ptr<WdWebDataManager> s_testing_manager;

} // namespace

std::shared_ptr<WdWebDataManager> WdWebDataManager::sharedManager()
{
    {
        std::lock_guard lock(s_testing_lock);
        if (s_testing_manager)
            return s_testing_manager;
    }
    // Made once, on first use without an override; an override set later hides it without
    // destroying it.
    static ns::Lazy<WdWebDataManager> shared([] { return create(WdDataCache::sharedDataCache()); });
    return shared.get();
}

std::shared_ptr<WdWebDataManager> WdWebDataManager::create(std::shared_ptr<WdDataCache> cache)
{
    return std::make_shared<WdWebDataManager>(Token {}, std::move(cache));
}

void WdWebDataManager::setSharedManagerForTesting(std::shared_ptr<WdWebDataManager> manager)
{
    std::lock_guard lock(s_testing_lock);
    s_testing_manager = std::move(manager);
}

WdWebDataManager::WdWebDataManager(Token, std::shared_ptr<WdDataCache> cache)
    : m_cache(std::move(cache))
{
}

std::shared_ptr<ns::Data> WdWebDataManager::dataWithURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return nullptr;
    // The key is the address's absolute text, the same key under which finished downloads are
    // stored.
    return m_cache->dataFromKey(url->absoluteString());
}

void WdWebDataManager::downloadWithURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<WdWebDataManagerDelegate>& delegate,
    bool refreshCache, bool retryFailed, bool lowPriority)
{
    if (!url || !delegate)
        return;
    // m_failed_urls holds only addresses whose download ended with nil data, so network errors are
    // tried again on the next call.
    if (!retryFailed && m_failed_urls.contains(url->absoluteString()))
        return;
    // The Request holds the delegate strongly, which keeps it alive through the cache lookup.
    Request request { delegate, url, lowPriority };
    // refreshCache skips the cache. Otherwise the cache answers through dataCacheDidFindData or
    // dataCacheDidNotFindDataForKey.
    if (refreshCache)
        startDownload(request);
    else
        m_cache->queryDiskCacheForKey(url->absoluteString(), shared_from_this(), request);
}

void WdWebDataManager::startDownload(const Request& request)
{
    const std::string& key = request.url->absoluteString();
    // operator[] makes an empty slot for a new address, which is filled on the next line. An
    // address already downloading reuses its downloader, so every waiter shares one body.
    auto& downloader = m_downloader_for_url[key];
    if (!downloader)
        downloader = WdWebDataDownloader::downloaderWithURL(request.url, shared_from_this(), {}, request.lowPriority);
    // A normal-priority waiter lifts the flag of a shared low-priority download; the flag is never
    // lowered again.
    if (!request.lowPriority && downloader->lowPriority())
        downloader->setLowPriority(false);
    // Entries are appended in pairs so the two vectors stay the same length; a delegate that asks
    // twice has two entries.
    m_delegates.push_back(request.delegate);
    m_downloaders.push_back(downloader);
}

void WdWebDataManager::cancelForDelegate(const WdWebDataManagerDelegate* delegate)
{
    // Matched by address, so only the delegate's first entry goes.
    auto entry = std::find_if(m_delegates.begin(), m_delegates.end(), [&](auto& d) { return d.get() == delegate; });
    if (entry == m_delegates.end())
        return;
    size_t index = static_cast<size_t>(entry - m_delegates.begin());
    auto downloader = m_downloaders[index];
    m_delegates.erase(entry);
    m_downloaders.erase(m_downloaders.begin() + static_cast<std::ptrdiff_t>(index));
    // Another entry still waits on this downloader, either another delegate or a second request of
    // this one, so it keeps running.
    if (std::find(m_downloaders.begin(), m_downloaders.end(), downloader) != m_downloaders.end())
        return;
    // After cancel the downloader tells nothing more, so settleEntries will not run for it;
    // forgetDownloader frees the address for a fresh download.
    downloader->cancel();
    forgetDownloader(*downloader);
}

void WdWebDataManager::dataCacheDidFindData(WdDataCache&, const std::shared_ptr<ns::Data>& data, const std::string& key, const std::any& userInfo)
{
    auto* request = std::any_cast<Request>(&userInfo);
    if (!request)
        return;
    // The address is rebuilt from the key. A cache hit never added an entry, so nothing is
    // removed.
    request->delegate->webDataManagerDidFinishWithData(*this, data, ns::URL::URLWithString(key), true);
}

void WdWebDataManager::dataCacheDidNotFindDataForKey(WdDataCache&, const std::optional<std::string>&, const std::any& userInfo)
{
    if (auto* request = std::any_cast<Request>(&userInfo))
        startDownload(*request);
}

template <class Tell>
void WdWebDataManager::settleEntries(const WdWebDataDownloader& downloader, Tell tell)
{
    // Walks from the end, so erasing index i leaves lower indexes in place. The size check covers
    // entries that `tell` removed, and entries appended during `tell` lie past i and are not
    // visited. Example: with [A:d1, B:d2, A:d3], settling A tells d3 first, skips index 1, then
    // tells d1.
    for (size_t i = m_downloaders.size(); i-- > 0;) {
        if (i >= m_downloaders.size() || m_downloaders[i].get() != &downloader)
            continue;
        // Copied before the erase so the delegate lives through `tell`.
        auto delegate = m_delegates[i];
        m_delegates.erase(m_delegates.begin() + static_cast<std::ptrdiff_t>(i));
        m_downloaders.erase(m_downloaders.begin() + static_cast<std::ptrdiff_t>(i));
        tell(*delegate);
    }
}

void WdWebDataManager::dataDownloaderDidFinishWithData(WdWebDataDownloader& downloader, const std::shared_ptr<ns::Data>& data)
{
    // Both are pinned, since delegates may drop outside references and forgetDownloader releases
    // the map's reference.
    auto self = shared_from_this();
    auto keep = downloader.shared_from_this();
    auto url = downloader.url();
    settleEntries(downloader, [&](WdWebDataManagerDelegate& delegate) {
        // Nil data counts as a failure with a nil error, and the address joins m_failed_urls
        // below.
        if (data)
            delegate.webDataManagerDidFinishWithData(*this, data, url, false);
        else
            delegate.webDataManagerDidFailWithError(*this, nullptr);
    });
    if (data)
        m_cache->storeData(data, url->absoluteString(), true);
    else
        m_failed_urls.insert(url->absoluteString());
    forgetDownloader(downloader);
}

void WdWebDataManager::dataDownloaderDidFailWithError(WdWebDataDownloader& downloader, const std::shared_ptr<ns::Error>& error)
{
    auto self = shared_from_this();
    auto keep = downloader.shared_from_this();
    // Each waiter hears the network error, and the address is not recorded as failed.
    settleEntries(downloader, [&](WdWebDataManagerDelegate& delegate) { delegate.webDataManagerDidFailWithError(*this, error); });
    forgetDownloader(downloader);
}

void WdWebDataManager::forgetDownloader(const WdWebDataDownloader& downloader)
{
    if (!downloader.url())
        return;
    auto found = m_downloader_for_url.find(downloader.url()->absoluteString());
    // The identity check leaves a newer downloader for the same address in place.
    if (found != m_downloader_for_url.end() && found->second.get() == &downloader)
        m_downloader_for_url.erase(found);
}

} // namespace toolkit
