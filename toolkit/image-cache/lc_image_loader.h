// LcImageLoader: downloads a remote picture once per address, keeps it in the disk cache for a
// week and announces it to whoever waits for that address; LcImageLoadConnection is one such
// download.
//
// For: image views and buttons that show a remote picture (LcImageView, LcImageButton), and
// anybody who wants a picture by address with a notification when it is there.
// Not for: pictures of the web data cache (WdWebDataManager), or data that is not a picture.
// Rules:
//  - Two loads of one address share one connection; both observers hear the one notification.
//  - Notifications ("kLcImageLoaderNotificationLoaded-<key>" or "...LoadFailed-<key>", object
//    the loader, user info "image" or "error" and "imageURL") are posted on the main thread.
//  - A body that does not decode as a picture fails with code 406 in the address's host's
//    domain, and nothing is stored. The HTTP status itself is not looked at.
//  - Keys are "LcImageLoader-<hash>" with a hash of the address's text that is the same on every
//    run and machine (the keys name files that outlive the process).
//  - The table of connections changes under a lock; readers take an immutable snapshot.
#pragma once

#include "toolkit/image-cache/lc_cache.h"

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/net/url_connection.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace toolkit {

class LcImageLoadConnection;

inline constexpr std::string_view LcImageLoaderLoadedPrefix = "kLcImageLoaderNotificationLoaded-";
inline constexpr std::string_view LcImageLoaderLoadFailedPrefix = "kLcImageLoaderNotificationLoadFailed-";

// A picture as a notification's user-info value.
class LcImageValue final : public ns::Object {
public:
    static std::shared_ptr<LcImageValue> create(std::shared_ptr<cg::Image> image);
    std::string_view className() const override { return "UIImage"; }
    const std::shared_ptr<cg::Image>& image() const { return m_image; }

    struct Token { };
    LcImageValue(Token, std::shared_ptr<cg::Image> image) : m_image(std::move(image)) { }

private:
    std::shared_ptr<cg::Image> m_image;
};

// Both optional: the empty defaults mean "not interested".
class LcImageLoaderObserver {
public:
    virtual ~LcImageLoaderObserver() = default;
    virtual void imageLoaderDidLoad(const std::shared_ptr<ns::Notification>&) { }
    virtual void imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>&) { }
};

class LcImageLoadConnectionDelegate {
public:
    virtual ~LcImageLoadConnectionDelegate() = default;
    virtual void imageLoadConnectionDidFinishLoading(LcImageLoadConnection&) { }
    virtual void imageLoadConnectionDidFailWithError(LcImageLoadConnection&, const std::shared_ptr<ns::Error>&) { }
};

class LcImageLoadConnection final : public net::URLConnectionDelegate, public std::enable_shared_from_this<LcImageLoadConnection> {
public:
    static constexpr double DefaultTimeoutInterval = 30;
    // A body longer than this fails the load with URLErrorDataLengthExceedsMaximum.
    static constexpr size_t MaximumDataLength = size_t(16) << 20;

    static std::shared_ptr<LcImageLoadConnection> initWithImageURL(std::shared_ptr<ns::URL> url,
        const std::shared_ptr<LcImageLoadConnectionDelegate>& delegate);
    // Asks for the address (cached data first, gzip accepted) and starts at once.
    void start();
    void cancel();

    const std::shared_ptr<ns::URL>& imageURL() const { return m_image_url; }
    const std::shared_ptr<net::URLResponse>& response() const { return m_response; }
    const std::shared_ptr<ns::MutableData>& responseData() const { return m_response_data; }
    double timeoutInterval() const { return m_timeout_interval; }
    void setTimeoutInterval(double seconds) { m_timeout_interval = seconds; }
    std::shared_ptr<LcImageLoadConnectionDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<LcImageLoadConnectionDelegate>& delegate) { m_delegate = delegate; }

    void didReceiveResponse(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<net::URLResponse>&) override;
    void didReceiveData(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Data>&) override;
    void didFinishLoading(const std::shared_ptr<net::URLConnection>&) override;
    void didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>&) override;

    struct Token { };
    LcImageLoadConnection(Token, std::shared_ptr<ns::URL> url, const std::shared_ptr<LcImageLoadConnectionDelegate>& delegate);

private:
    std::shared_ptr<ns::URL> m_image_url;
    std::shared_ptr<net::URLResponse> m_response;
    std::shared_ptr<ns::MutableData> m_response_data;
    std::shared_ptr<net::URLConnection> m_connection;
    double m_timeout_interval = DefaultTimeoutInterval;
    std::weak_ptr<LcImageLoadConnectionDelegate> m_delegate;
};

class LcImageLoader final : public ns::Object, public LcImageLoadConnectionDelegate {
public:
    static constexpr double StoredFor = 604800;
    static constexpr double StartDelay = 0.01;

    // The shared loader over the shared cache, made on first use.
    static std::shared_ptr<LcImageLoader> sharedImageLoader();
    // Tests put a loader over a cache of their own in its place (nil: back to the usual one).
    static void setSharedImageLoaderForTesting(std::shared_ptr<LcImageLoader> loader);
    static std::shared_ptr<LcImageLoader> create(std::shared_ptr<LcCache> cache);
    ~LcImageLoader() override;
    std::string_view className() const override { return "LcImageLoader"; }

    // The cache key of an address (and style).
    static std::string keyForURL(const ns::URL& url, const std::optional<std::string>& style = std::nullopt);

    // The connection loading the address, made (and started 0.01 s later) when there is none.
    std::shared_ptr<LcImageLoadConnection> loadImageForURL(const std::shared_ptr<ns::URL>& url);
    // Registers the observer for the address's notifications, then loads. Nothing for nil.
    void loadImageForURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<LcImageLoaderObserver>& observer);
    // The cached picture; else starts loading for the observer and answers nil.
    std::shared_ptr<cg::Image> imageForURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<LcImageLoaderObserver>& observer);
    void removeObserver(const LcImageLoaderObserver* observer);
    void removeObserver(const LcImageLoaderObserver* observer, const ns::URL& url);
    bool hasLoadedImageURL(const ns::URL& url) const;
    bool isLoadingImageURL(const ns::URL& url) const;
    void clearCacheForURL(const ns::URL& url, const std::optional<std::string>& style = std::nullopt);
    void cancelLoadForURL(const std::shared_ptr<ns::URL>& url);

    const std::shared_ptr<LcCache>& cache() const { return m_cache; }

    void imageLoadConnectionDidFinishLoading(LcImageLoadConnection& connection) override;
    void imageLoadConnectionDidFailWithError(LcImageLoadConnection& connection, const std::shared_ptr<ns::Error>& error) override;

    struct Token { };
    LcImageLoader(Token, std::shared_ptr<LcCache> cache);

private:
    using Table = std::map<std::string, std::shared_ptr<LcImageLoadConnection>>;

    std::shared_ptr<LcImageLoadConnection> loadingConnectionForURL(const ns::URL& url) const;
    void cleanUpConnection(LcImageLoadConnection& connection);
    void removeFromTable(const ns::URL& url);
    void finish(LcImageLoadConnection& connection, const std::string& name, std::shared_ptr<ns::Dictionary> userInfo);

    std::shared_ptr<LcCache> m_cache;
    std::mutex m_connections_lock;
    Table m_table;
    // What readers see without the lock.
    std::atomic<std::shared_ptr<const Table>> m_snapshot;
};

} // namespace toolkit
