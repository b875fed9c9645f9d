// HttpDownloadCache: HTTP responses kept on disk, so that a request can be answered from them,
// revalidate them with a conditional request, or fall back on them when its load fails.
//
// Layout under the storage path: "SessionStore" and "PermanentStore", each holding per URL a
// headers file (<KEY>.cachedheaders, a property list of the response's header fields plus
// "X-HttpRequest-Expires" and "X-HttpRequest-Response-Status-Code") and a body file
// (<KEY>.<extension of the URL's path, or html>). KEY is the upper-case hex MD5 of the URL
// without one trailing "/".
//
// Rules:
//  - Every operation that touches paths or files holds the recursive access lock, and never
//    takes a request's own lock while holding it (requests call the cache under theirs).
//  - An entry is replaced whole: body and headers are written under temporary names and renamed
//    into place, headers last, after the old headers went. A store that fails, or a process that
//    dies while storing, leaves the old entry or none, never new headers beside another body.
//  - Any "no-store" or "no-cache" directive of Cache-Control (or Pragma "no-cache") forbids
//    storing while the cache respects those headers.
//  - Failures to make, list or empty a store raise ns::Exception with the names below; failures
//    to write or remove one entry are silent and leave no usable entry.
#pragma once

#include "http/http_request.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace http {

enum HttpCachePolicy : int {
    HttpCachePolicyDefault = 0,
    HttpCachePolicyNoRead = 1,
    HttpCachePolicyNoWrite = 2,
    HttpCachePolicyRevalidateIfStale = 4,
    HttpCachePolicyRevalidateAlways = 8,
    HttpCachePolicyUseCacheIfPresent = 16,
    HttpCachePolicyNeverLoad = 32,
    HttpCachePolicyCacheOnFailure = 64,
};

enum HttpCacheStoragePolicy : int {
    HttpCacheStorageSession = 0,
    HttpCacheStoragePermanent = 1,
};

inline constexpr const char* CachedExpiresKey = "X-HttpRequest-Expires";
inline constexpr const char* CachedStatusCodeKey = "X-HttpRequest-Response-Status-Code";

// What a request asks of its download cache; another cache class can take this one's place.
class HttpCacheDelegate {
public:
    virtual ~HttpCacheDelegate() = default;
    virtual int defaultCachePolicy() const = 0;
    virtual std::shared_ptr<ns::Date> expiryDateForRequest(const HttpRequest& request, double maxAge) = 0;
    virtual void updateExpiryForRequest(const HttpRequest& request, double maxAge) = 0;
    virtual bool canUseCachedDataForRequest(const HttpRequest& request) = 0;
    virtual void removeCachedDataForRequest(const HttpRequest& request) = 0;
    virtual bool isCachedDataCurrentForRequest(const HttpRequest& request) = 0;
    virtual void storeResponseForRequest(const HttpRequest& request, double maxAge) = 0;
    virtual void removeCachedDataForURL(const ns::URL& url) = 0;
    virtual std::shared_ptr<ns::Dictionary> cachedResponseHeadersForURL(const ns::URL& url) = 0;
    virtual std::shared_ptr<ns::Data> cachedResponseDataForURL(const ns::URL& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseDataForURL(const ns::URL& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const ns::URL& url) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(const HttpRequest& request) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(const HttpRequest& request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};

// A stored headers file read back: the response's own fields (the cache's two included, as
// text), its expiry and its status code.
struct CachedResponseHead {
    HeaderFields headers;
    std::optional<double> expiresSince1970;
    int statusCode = 0;
};

class HttpDownloadCache : public HttpCacheDelegate {
public:
    HttpDownloadCache();
    // Made on first call with the sandbox's Library/Caches/HttpRequestCache as its root; never released.
    static std::shared_ptr<HttpDownloadCache> sharedCache();

    std::optional<std::string> storagePath() const;
    // Empties the old root's session store, makes the root and both stores (raising
    // "FileExistsAtCachePath" or "FailedToCreateCacheDirectory"), and empties the new session store.
    void setStoragePath(std::optional<std::string> path);

    void updateExpiryForRequest(const HttpRequest& request, double maxAge) override;
    std::shared_ptr<ns::Date> expiryDateForRequest(const HttpRequest& request, double maxAge) override;
    void storeResponseForRequest(const HttpRequest& request, double maxAge) override;
    std::shared_ptr<ns::Dictionary> cachedResponseHeadersForURL(const ns::URL& url) override;
    std::shared_ptr<ns::Data> cachedResponseDataForURL(const ns::URL& url) override;
    std::optional<std::string> pathToCachedResponseDataForURL(const ns::URL& url) override;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const ns::URL& url) override;
    std::optional<std::string> pathToFile(const std::string& file);
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(const HttpRequest& request) override;
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(const HttpRequest& request) override;
    void removeCachedDataForURL(const ns::URL& url) override;
    void removeCachedDataForRequest(const HttpRequest& request) override;
    bool isCachedDataCurrentForRequest(const HttpRequest& request) override;
    int defaultCachePolicy() const override;
    // 0 is kept as HttpCachePolicyRevalidateIfStale.
    void setDefaultCachePolicy(int policy);
    // Raises "FailedToTraverseCacheDirectory" or "FailedToRemoveCacheFile".
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;
    static bool serverAllowsResponseCachingForRequest(const HttpRequest& request);
    static std::string keyForURL(const ns::URL& url);
    bool canUseCachedDataForRequest(const HttpRequest& request) override;

    std::shared_ptr<std::recursive_mutex> accessLock() const;
    void setAccessLock(std::shared_ptr<std::recursive_mutex> lock);
    bool shouldRespectCacheControlHeaders() const { return m_respect_cache_control.load(); }
    void setShouldRespectCacheControlHeaders(bool respect) { m_respect_cache_control = respect; }

    // A headers file's bytes as a request reads them; nullopt for anything that is not a
    // dictionary property list. Values that are not text are read as their description.
    static std::optional<CachedResponseHead> readCachedResponseHead(const ns::Data& bytes);
    // The header fields a cached headers dictionary gives a request.
    static HeaderFields headerFieldsFromCachedHeaders(const ns::Dictionary& headers);
    // The maximum age a Cache-Control value names, or 0.
    static double maxAgeFromCacheControl(const std::string& cacheControl);

private:
    std::optional<std::string> storePath(const std::shared_ptr<ns::URL>& url, int storagePolicy, bool headers);
    // Held while the lock is copied out: the lock itself may be replaced.
    mutable std::mutex m_lock_slot;
    std::shared_ptr<std::recursive_mutex> m_access_lock;
    std::optional<std::string> m_storage_path;
    int m_default_cache_policy = HttpCachePolicyRevalidateIfStale;
    std::atomic<bool> m_respect_cache_control { true };
};

} // namespace http
