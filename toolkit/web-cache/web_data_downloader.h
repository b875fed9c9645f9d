// WdWebDataDownloader: one download of a picture's address for the web data manager.
//
// For: loading the address's bytes (ignoring local caches, 15 seconds of silence fail it) and
// telling the delegate the data or the failure; announcing start and stop, which keep the
// network activity indicator on while downloads run.
// Not for: caching or sharing a download between waiters (WdWebDataManager does both).
// Rules: main thread only; `start` runs there whoever makes the downloader. The delegate is not
// owned. A normal download also proceeds while the user scrolls (common run-loop modes); a
// low-priority one only in the default mode.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/net/url_connection.h"

#include <any>
#include <cstddef>
#include <memory>
#include <string_view>

namespace toolkit {

class WdWebDataDownloader;

inline constexpr std::string_view WdWebDataDownloadStartNotification = "WdWebDataDownloadStartNotification";
inline constexpr std::string_view WdWebDataDownloadStopNotification = "WdWebDataDownloadStopNotification";

// All optional; the empty defaults mean "not interested".
class WdWebDataDownloaderDelegate {
public:
    virtual ~WdWebDataDownloaderDelegate() = default;
    virtual void dataDownloaderDidFinish(WdWebDataDownloader&) { }
    virtual void dataDownloaderDidFinishWithData(WdWebDataDownloader&, const std::shared_ptr<ns::Data>& data) { (void)data; }
    // `error` is nil when no connection could be made.
    virtual void dataDownloaderDidFailWithError(WdWebDataDownloader&, const std::shared_ptr<ns::Error>& error) { (void)error; }
};

class WdWebDataDownloader final : public net::URLConnectionDelegate, public std::enable_shared_from_this<WdWebDataDownloader> {
public:
    static constexpr double TimeoutInterval = 15;
    // A body longer than this fails the download with URLErrorDataLengthExceedsMaximum.
    static constexpr size_t MaximumDataLength = size_t(16) << 20;

    // A downloader for the address, already started (on the main thread, waited for).
    static std::shared_ptr<WdWebDataDownloader> downloaderWithURL(std::shared_ptr<ns::URL> url,
        const std::shared_ptr<WdWebDataDownloaderDelegate>& delegate, std::any userInfo = {}, bool lowPriority = false);
    // Kept for callers that tune it; downloads are not limited here.
    static void setMaxConcurrentDownloads(unsigned long count);

    void start();
    // Stops a running download; the delegate hears nothing more.
    void cancel();

    const std::shared_ptr<ns::URL>& url() const { return m_url; }
    void setUrl(std::shared_ptr<ns::URL> url) { m_url = std::move(url); }
    std::shared_ptr<WdWebDataDownloaderDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<WdWebDataDownloaderDelegate>& delegate) { m_delegate = delegate; }
    // Nil unless a download runs.
    const std::shared_ptr<net::URLConnection>& connection() const { return m_connection; }
    const std::shared_ptr<ns::MutableData>& theData() const { return m_the_data; }
    const std::any& userInfo() const { return m_user_info; }
    void setUserInfo(std::any userInfo) { m_user_info = std::move(userInfo); }
    bool lowPriority() const { return m_low_priority; }
    void setLowPriority(bool lowPriority) { m_low_priority = lowPriority; }

    // From the connection.
    void didReceiveData(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Data>& data) override;
    void didFinishLoading(const std::shared_ptr<net::URLConnection>&) override;
    void didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>& error) override;

    struct Token { };
    explicit WdWebDataDownloader(Token) { }

private:
    std::shared_ptr<ns::URL> m_url;
    std::weak_ptr<WdWebDataDownloaderDelegate> m_delegate;
    std::shared_ptr<net::URLConnection> m_connection;
    std::shared_ptr<ns::MutableData> m_the_data;
    std::any m_user_info;
    bool m_low_priority = false;
};

} // namespace toolkit
