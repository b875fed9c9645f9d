/*
 * Downloads each remote picture once, stores its bytes in the disk cache for a week and tells
 * waiting observers through the notification center. The loader keeps a table from an address's
 * absolute string to its connection and, on each change, publishes an immutable copy that readers
 * load without the lock. Control runs: loadImageForURL makes a connection and starts it after
 * StartDelay; the connection gathers bytes and reports to the loader as its weak delegate; the
 * loader decodes, caches and posts "Loaded-" or "LoadFailed-" plus the key on the main thread.
 * Observers register on those names with the loader as the notification's object.
 */
#include "toolkit/image-cache/lc_image_loader.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"

#include <algorithm>
#include <cstdint>

namespace toolkit {

namespace {

// FNV-1a over the text's bytes: the same number for the same text on every run and machine.
uint32_t stableHash(std::string_view text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// A function-local static, so it is built on first call; it guards the shared slot below.
std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LcImageLoader>& sharedSlot()
{
    static std::shared_ptr<LcImageLoader> loader;
    return loader;
}

} // namespace

std::shared_ptr<LcImageValue> LcImageValue::create(std::shared_ptr<cg::Image> image)
{
    return std::make_shared<LcImageValue>(Token {}, std::move(image));
}

// The connection.

std::shared_ptr<LcImageLoadConnection> LcImageLoadConnection::initWithImageURL(std::shared_ptr<ns::URL> url,
    const std::shared_ptr<LcImageLoadConnectionDelegate>& delegate)
{
    return std::make_shared<LcImageLoadConnection>(Token {}, std::move(url), delegate);
}

LcImageLoadConnection::LcImageLoadConnection(Token, std::shared_ptr<ns::URL> url, const std::shared_ptr<LcImageLoadConnectionDelegate>& delegate)
    : m_image_url(std::move(url))
    , m_response_data(ns::MutableData::create())
    , m_delegate(delegate)
{
}

void LcImageLoadConnection::start()
{
    // Without an address there is nothing to ask for, and a second start on a running connection
    // is ignored.
    if (!m_image_url || m_connection)
        return;
    auto request = net::MutableURLRequest::requestWithURL(m_image_url, net::URLRequestCachePolicy::ReturnCacheDataElseLoad, m_timeout_interval);
    request->setValue("gzip", "Accept-Encoding");
    // The connection reports to this object through shared_from_this, so a connection must already
    // be owned by a shared_ptr, as initWithImageURL makes it.
    m_connection = net::URLConnection::connectionWithRequest(request, shared_from_this(), true);
}

void LcImageLoadConnection::cancel()
{
    if (m_connection)
        m_connection->cancel();
}

void LcImageLoadConnection::didReceiveResponse(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<net::URLResponse>& response)
{
    // Callbacks from any connection other than the one this object started are dropped, here and
    // in the other three callbacks.
    if (connection != m_connection)
        return;
    m_response = response;
}

void LcImageLoadConnection::didReceiveData(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<ns::Data>& data)
{
    if (connection != m_connection || !data)
        return;
    // Written so nothing can wrap: min clamps the held length to the limit before subtracting.
    // With 16,000,000 bytes held and a limit of 16,777,216, only 777,216 more fit, so a chunk of
    // 800,000 fails the load.
    if (data->length() > MaximumDataLength - std::min(m_response_data->length(), MaximumDataLength)) {
        // A peer that sends without end fails the load instead of filling the memory.
        m_connection->cancel();
        m_response_data->setLength(0);
        // Goes through this object's own failure path with the same connection, so the identity
        // check passes and the delegate hears it like any network error.
        didFailWithError(connection, net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, m_image_url->absoluteString()));
        return;
    }
    m_response_data->appendData(*data);
}

void LcImageLoadConnection::didFinishLoading(const std::shared_ptr<net::URLConnection>& connection)
{
    if (connection != m_connection)
        return;
    // The delegate takes the connection out of its table, which may drop the last owner; this
    // holds it until the call returns.
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->imageLoadConnectionDidFinishLoading(*this);
}

void LcImageLoadConnection::didFailWithError(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<ns::Error>& error)
{
    if (connection != m_connection)
        return;
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->imageLoadConnectionDidFailWithError(*this, error);
}

// The loader.

std::shared_ptr<LcImageLoader> LcImageLoader::sharedImageLoader()
{
    // The lock makes concurrent first callers share one loader.
    std::lock_guard guard(sharedLock());
    auto& loader = sharedSlot();
    if (!loader)
        loader = create(LcCache::currentCache());
    return loader;
}

void LcImageLoader::setSharedImageLoaderForTesting(std::shared_ptr<LcImageLoader> loader)
{
    std::lock_guard guard(sharedLock());
    // Passing nil empties the slot, so the next sharedImageLoader call builds a fresh loader over
    // the shared cache.
    sharedSlot() = std::move(loader);
}

std::shared_ptr<LcImageLoader> LcImageLoader::create(std::shared_ptr<LcCache> cache)
{
    return std::make_shared<LcImageLoader>(Token {}, std::move(cache));
}

LcImageLoader::LcImageLoader(Token, std::shared_ptr<LcCache> cache)
    : m_cache(std::move(cache))
    , m_snapshot(std::make_shared<const Table>())
{
}

LcImageLoader::~LcImageLoader()
{
    // Uses the last published table: pending delayed starts are withdrawn and running downloads
    // cancelled, with no notification posted.
    for (const auto& [url, connection] : *m_snapshot.load()) {
        ns::cancelPreviousPerformRequests(connection.get());
        connection->cancel();
    }
}

std::string LcImageLoader::keyForURL(const ns::URL& url, const std::optional<std::string>& style)
{
    // The key hashes description() while the table is keyed by absoluteString(). A style adds a
    // second hash, giving "LcImageLoader-<h1>-<h2>", a key that loads here never write, since they
    // pass no style.
    std::string key = "LcImageLoader-" + std::to_string(stableHash(url.description()));
    if (style)
        key += "-" + std::to_string(stableHash(*style));
    return key;
}

std::shared_ptr<LcImageLoadConnection> LcImageLoader::loadingConnectionForURL(const ns::URL& url) const
{
    // Lock-free read of whatever table was last published; a change under way may not show yet.
    auto snapshot = m_snapshot.load();
    auto found = snapshot->find(url.absoluteString());
    return found == snapshot->end() ? nullptr : found->second;
}

std::shared_ptr<LcImageLoadConnection> LcImageLoader::loadImageForURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return nullptr;
    // A load already under way is handed back, so callers for one address share a connection.
    if (auto loading = loadingConnectionForURL(*url))
        return loading;
    auto connection = LcImageLoadConnection::initWithImageURL(url, std::static_pointer_cast<LcImageLoader>(self()));
    {
        std::lock_guard guard(m_connections_lock);
        m_table[url->absoluteString()] = connection;
        // Readers holding an older snapshot keep it unchanged; each change copies the whole table.
        m_snapshot.store(std::make_shared<const Table>(m_table));
    }
    std::weak_ptr<LcImageLoadConnection> weak = connection;
    // The delayed block holds the connection weakly, so a cancelled and dropped connection is not
    // kept alive or started; the connection pointer is the target that
    // cancelPreviousPerformRequests later matches.
    ns::performAfterDelay(connection.get(), [weak] {
        if (auto pending = weak.lock())
            pending->start();
    }, StartDelay);
    return connection;
}

void LcImageLoader::loadImageForURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<LcImageLoaderObserver>& observer)
{
    if (!url)
        return;
    if (observer) {
        std::string key = keyForURL(*url);
        auto center = ns::NotificationCenter::defaultCenter();
        // The loader as the object filter keeps another loader's notifications of the same name
        // from reaching this observer.
        const void* loader = static_cast<const ns::Object*>(this);
        std::weak_ptr<LcImageLoaderObserver> weak = observer;
        // The block holds the observer weakly; once it is freed the block does nothing.
        center->addObserver(observer.get(), std::string(LcImageLoaderLoadedPrefix) + key, loader, [weak](const std::shared_ptr<ns::Notification>& note) {
            if (auto receiver = weak.lock())
                receiver->imageLoaderDidLoad(note);
        });
        center->addObserver(observer.get(), std::string(LcImageLoaderLoadFailedPrefix) + key, loader, [weak](const std::shared_ptr<ns::Notification>& note) {
            if (auto receiver = weak.lock())
                receiver->imageLoaderDidFailToLoad(note);
        });
    }
    // Registration comes first, so the observer hears this load's outcome even when it joins a
    // connection already running.
    loadImageForURL(url);
}

std::shared_ptr<cg::Image> LcImageLoader::imageForURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<LcImageLoaderObserver>& observer)
{
    if (!url)
        return nullptr;
    // The cache answers imageForKey whatever the file's date, so an expired picture is still
    // returned and no reload starts.
    if (auto image = m_cache->imageForKey(keyForURL(*url)))
        return image;
    loadImageForURL(url, observer);
    return nullptr;
}

void LcImageLoader::removeObserver(const LcImageLoaderObserver* observer)
{
    // With no name, this removes every registration the observer has on this loader's
    // notifications.
    ns::NotificationCenter::defaultCenter()->removeObserver(observer, std::nullopt, static_cast<const ns::Object*>(this));
}

void LcImageLoader::removeObserver(const LcImageLoaderObserver* observer, const ns::URL& url)
{
    std::string key = keyForURL(url);
    auto center = ns::NotificationCenter::defaultCenter();
    const void* loader = static_cast<const ns::Object*>(this);
    center->removeObserver(observer, std::string(LcImageLoaderLoadedPrefix) + key, loader);
    center->removeObserver(observer, std::string(LcImageLoaderLoadFailedPrefix) + key, loader);
}

bool LcImageLoader::hasLoadedImageURL(const ns::URL& url) const
{
    // Unlike imageForURL this honours expiry, so it can answer false for a picture imageForURL
    // still returns.
    return m_cache->hasCacheForKey(keyForURL(url));
}

bool LcImageLoader::isLoadingImageURL(const ns::URL& url) const
{
    return loadingConnectionForURL(url) != nullptr;
}

void LcImageLoader::clearCacheForURL(const ns::URL& url, const std::optional<std::string>& style)
{
    m_cache->removeCacheForKey(keyForURL(url, style));
}

void LcImageLoader::cancelLoadForURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return;
    auto connection = loadingConnectionForURL(*url);
    if (!connection)
        return;
    // Withdraws a start still pending, stops the download and detaches it; observers are not
    // notified.
    ns::cancelPreviousPerformRequests(connection.get());
    connection->cancel();
    cleanUpConnection(*connection);
}

void LcImageLoader::removeFromTable(const ns::URL& url)
{
    std::lock_guard guard(m_connections_lock);
    m_table.erase(url.absoluteString());
    m_snapshot.store(std::make_shared<const Table>(m_table));
}

void LcImageLoader::cleanUpConnection(LcImageLoadConnection& connection)
{
    // A connection without an address never entered the table.
    if (!connection.imageURL())
        return;
    // Detached first, so any late callback from the network stack no longer reaches the loader.
    connection.setDelegate(nullptr);
    removeFromTable(*connection.imageURL());
}

void LcImageLoader::finish(LcImageLoadConnection& connection, const std::string& name, std::shared_ptr<ns::Dictionary> userInfo)
{
    auto keep = connection.shared_from_this();
    // Out of the table before posting, so an observer that asks again from its handler gets a new
    // connection rather than this finished one.
    removeFromTable(*connection.imageURL());
    auto note = ns::Notification::notificationWithName(name, self(), std::move(userInfo));
    // Posted on the main thread, as the views expect.
    ns::runOnMain([note] { ns::NotificationCenter::defaultCenter()->postNotification(note); }, true);
    cleanUpConnection(connection);
}

void LcImageLoader::imageLoadConnectionDidFinishLoading(LcImageLoadConnection& connection)
{
    const auto& url = connection.imageURL();
    std::string key = keyForURL(*url);
    auto data = connection.responseData();
    // Success means the body decodes as a picture; the HTTP status is never consulted.
    auto image = data ? cg::Image::imageWithData(*data) : nullptr;
    if (image) {
        // The bytes as they came, not a picture encoded again.
        m_cache->setData(ns::Data::withBytes(data->bytes(), data->length()), key, StoredFor);
        finish(connection, std::string(LcImageLoaderLoadedPrefix) + key,
            ns::Dictionary::create({ { "image", LcImageValue::create(image) }, { "imageURL", url } }));
    } else {
        // No host gives an empty domain.
        auto error = ns::Error::create(url->host().value_or(""), 406);
        finish(connection, std::string(LcImageLoaderLoadFailedPrefix) + key,
            ns::Dictionary::create({ { "error", error }, { "imageURL", url } }));
    }
}

void LcImageLoader::imageLoadConnectionDidFailWithError(LcImageLoadConnection& connection, const std::shared_ptr<ns::Error>& error)
{
    const auto& url = connection.imageURL();
    std::string key = keyForURL(*url);
    auto info = ns::MutableDictionary::create();
    // A null error is left out, so the user info may hold only "imageURL".
    if (error)
        info->setObject(error, "error");
    info->setObject(url, "imageURL");
    finish(connection, std::string(LcImageLoaderLoadFailedPrefix) + key, info);
}

} // namespace toolkit
