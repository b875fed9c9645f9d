#include "http/http_download_cache.h"

#include "platform/crypto/md5.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace http {

namespace {

constexpr const char* SessionStore = "SessionStore";
constexpr const char* PermanentStore = "PermanentStore";
// Extension of the headers file; the body file takes its extension from the URL path.
constexpr const char* HeadersExtension = "cachedheaders";

std::string lowercasedDirective(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The value stored under `name` in any case.
ns::Id valueForName(const ns::Dictionary& headers, std::string_view name)
{
    // An exact key is tried first; only when it is missing are keys compared without regard to
    // case, and the first match met ends the scan.
    if (auto exact = headers.objectForKey(name))
        return exact;
    ns::Id found;
    headers.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool& stop) {
        if (key && net::headerNamesEqual(key->description(), name)) {
            found = value;
            stop = true;
        }
    });
    return found;
}

std::optional<std::string> textForName(const ns::Dictionary& headers, std::string_view name)
{
    auto value = valueForName(headers, name);
    if (!value)
        return std::nullopt;
    return value->description();
}

std::optional<double> numberForName(const ns::Dictionary& headers, std::string_view name)
{
    auto value = valueForName(headers, name);
    // A stored value may be a number or text; text is parsed as a double, and any other kind gives
    // nullopt.
    if (auto number = ns::as<ns::Number>(value))
        return number->doubleValue();
    if (auto text = ns::as<ns::String>(value))
        return text->doubleValue();
    return std::nullopt;
}

// Temporary names live beside the entry, so that renaming them into place never crosses file
// systems, and are hidden from lookups by their leading dot.
std::string temporaryBeside(const std::string& path)
{
    static std::atomic<unsigned long> counter { 0 };
    std::string directory = ns::path::deletingLastPathComponent(path);
    // The process id and a process-wide counter keep names apart for writers in this or another
    // process using the same store. Example: entry K.html gets a temporary named .K.html, then the
    // pid, the counter and .tmp.
    return ns::path::appendingPathComponent(directory, "." + ns::path::lastPathComponent(path) + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp");
}

// Entries keep what the server sent, Set-Cookie included: readable by the user alone.
bool writeWhole(const std::string& path, const uint8_t* bytes, size_t length)
{
    // Mode 0600 lets only the owner read; O_TRUNC replaces a leftover file of the same name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < length) {
        ssize_t wrote = ::write(fd, bytes + done, length - done);
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // The result of close counts, since a write error may surface only there.
    return ::close(fd) == 0;
}

bool copyWhole(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Copies in 64 KiB steps, retrying interrupted reads and writes; on failure both descriptors
    // are still closed and the partial destination is left for the caller to remove.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        while (done < got) {
            ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                ok = false;
                break;
            }
            done += wrote;
        }
        if (!ok)
            break;
    }
    ::close(in);
    return ::close(out) == 0 && ok;
}

std::string bodyFileName(const ns::URL& url)
{
    std::string extension = ns::path::pathExtension(url.path());
    return HttpDownloadCache::keyForURL(url) + "." + (extension.empty() ? std::string("html") : extension);
}

std::string headersFileName(const ns::URL& url)
{
    return HttpDownloadCache::keyForURL(url) + "." + HeadersExtension;
}

[[noreturn]] void raise(const char* name, const std::string& reason)
{
    // Thrown out of setStoragePath and clearCachedResponsesForStoragePolicy to their callers.
    throw ns::Exception(name, reason);
}

} // namespace

HttpDownloadCache::HttpDownloadCache()
    : m_access_lock(std::make_shared<std::recursive_mutex>())
{
    setDefaultCachePolicy(HttpCachePolicyDefault);
}

std::shared_ptr<HttpDownloadCache> HttpDownloadCache::sharedCache()
{
    // A function-local static: concurrent first calls make one cache.
    static const std::shared_ptr<HttpDownloadCache> shared = [] {
        auto cache = std::make_shared<HttpDownloadCache>();
        cache->setStoragePath(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "HttpRequestCache"));
        return cache;
    }();
    return shared;
}

std::shared_ptr<std::recursive_mutex> HttpDownloadCache::accessLock() const
{
    // The pointer is copied under m_lock_slot so a caller keeps the lock it took alive even if
    // setAccessLock replaces it meanwhile; each method then locks that copy.
    std::lock_guard slot(m_lock_slot);
    return m_access_lock;
}

void HttpDownloadCache::setAccessLock(std::shared_ptr<std::recursive_mutex> lock)
{
    std::lock_guard slot(m_lock_slot);
    // Swapping does not wait for holders of the old lock: a thread inside a method finishes under
    // the lock it took.
    m_access_lock = std::move(lock);
}

std::optional<std::string> HttpDownloadCache::storagePath() const
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    return m_storage_path;
}

void HttpDownloadCache::setStoragePath(std::optional<std::string> path)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    // The session store at the old path is emptied before leaving it, and the one at the new path
    // once it is set up, so session entries never carry over.
    clearCachedResponsesForStoragePolicy(HttpCacheStorageSession);
    m_storage_path = std::move(path);
    if (!m_storage_path)
        return;
    // Root first, so it exists before its stores are made inside it.
    for (const std::string& directory : { *m_storage_path, ns::path::appendingPathComponent(*m_storage_path, SessionStore), ns::path::appendingPathComponent(*m_storage_path, PermanentStore) }) {
        if (exists(directory)) {
            if (!isDirectory(directory))
                raise("FileExistsAtCachePath", "Cannot create a directory for the cache at '" + directory + "', because a file already exists");
            // Stores made open to others before are closed to them; the root may be the caller's.
            if (directory != *m_storage_path)
                ::chmod(directory.c_str(), 0700);
            continue;
        }
        ::mkdir(directory.c_str(), 0700);
        if (!exists(directory))
            raise("FailedToCreateCacheDirectory", "Failed to create a directory for the cache at '" + directory + "'");
    }
    clearCachedResponsesForStoragePolicy(HttpCacheStorageSession);
}

int HttpDownloadCache::defaultCachePolicy() const
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    return m_default_cache_policy;
}

void HttpDownloadCache::setDefaultCachePolicy(int policy)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    // Default is stored as RevalidateIfStale, so the getter never returns HttpCachePolicyDefault.
    m_default_cache_policy = policy == HttpCachePolicyDefault ? HttpCachePolicyRevalidateIfStale : policy;
}

std::string HttpDownloadCache::keyForURL(const ns::URL& url)
{
    std::string text = url.absoluteString();
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    auto digest = crypto::md5(std::string_view(text));
    std::string key;
    key.reserve(32);
    for (uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        key += pair;
    }
    return key;
}

double HttpDownloadCache::maxAgeFromCacheControl(const std::string& cacheControl)
{
    std::string text = lowercasedDirective(cacheControl);
    // Only the first max-age is read. Example: "public, max-age=3600" finds it at 8, moves past
    // the seven letters and the '=', and parses 3600.
    auto at = text.find("max-age");
    if (at == std::string::npos)
        return 0;
    at += 7;
    if (at < text.size() && text[at] == '=')
        ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // Plain decimal numbers only: no hexadecimal, infinities or not-a-numbers.
    size_t end = at;
    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    // An exponent is taken only when a digit follows the e, after an optional sign, so
    // "max-age=1e" parses as 1.
    if (end < text.size() && text[end] == 'e') {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+'))
            ++exponent;
        if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) {
            end = exponent;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
        }
    }
    std::string number = text.substr(at, end - at);
    if (number.empty())
        return 0;
    char* stop = nullptr;
    double value = std::strtod(number.c_str(), &stop);
    // Text strtod cannot parse, or a value that is not finite such as 1e999, counts as no max-age
    // and gives 0.
    if (stop == number.c_str() || !std::isfinite(value))
        return 0;
    return value;
}

std::shared_ptr<ns::Date> HttpDownloadCache::expiryDateForRequest(const HttpRequest& request, double maxAge)
{
    HeaderFields headers = request.responseHeaders();
    // A maxAge of 0 means none was given, so the response's own max-age is read; any non-zero
    // result, negative included, wins over Expires.
    if (maxAge == 0) {
        if (auto cacheControl = headerValue(headers, "Cache-Control"))
            maxAge = maxAgeFromCacheControl(*cacheControl);
    }
    if (maxAge != 0)
        return ns::Date::withTimeIntervalSinceReferenceDate(ns::currentTime() + maxAge);
    if (auto expires = headerValue(headers, "Expires"))
        return HttpRequest::dateFromRFC1123String(*expires);
    return nullptr;
}

bool HttpDownloadCache::serverAllowsResponseCachingForRequest(const HttpRequest& request)
{
    const auto& headers = request.responseHeaders();
    // Every directive counts: "private, no-store" forbids storing as much as "no-store" alone.
    if (auto cacheControl = headerValue(headers, "Cache-Control")) {
        std::string text = lowercasedDirective(*cacheControl);
        size_t start = 0;
        // Each comma-separated directive is trimmed, cut at any '=' and compared whole, so
        // "no-cache=set-cookie" also forbids storing while "x-no-store" does not.
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string directive = trimmed(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            directive = trimmed(directive.substr(0, directive.find('=')));
            if (directive == "no-store" || directive == "no-cache")
                return false;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (auto pragma = headerValue(headers, "Pragma")) {
        std::string text = lowercasedDirective(*pragma);
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (trimmed(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start)) == "no-cache")
                return false;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    return true;
}

std::optional<std::string> HttpDownloadCache::pathToFile(const std::string& file)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    if (!m_storage_path)
        return std::nullopt;
    // Session store first, so a session entry hides a permanent one for the same URL.
    for (const char* store : { SessionStore, PermanentStore }) {
        std::string path = ns::path::appendingPathComponent(ns::path::appendingPathComponent(*m_storage_path, store), file);
        if (exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseDataForURL(const ns::URL& url)
{
    return pathToFile(bodyFileName(url));
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseHeadersForURL(const ns::URL& url)
{
    return pathToFile(headersFileName(url));
}

std::optional<std::string> HttpDownloadCache::storePath(const std::shared_ptr<ns::URL>& url, int storagePolicy, bool headers)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    if (!m_storage_path || !url)
        return std::nullopt;
    // Any policy other than HttpCacheStorageSession maps to the permanent store.
    const char* store = storagePolicy != HttpCacheStorageSession ? PermanentStore : SessionStore;
    return ns::path::appendingPathComponent(ns::path::appendingPathComponent(*m_storage_path, store), headers ? headersFileName(*url) : bodyFileName(*url));
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseDataForRequest(const HttpRequest& request)
{
    return storePath(request.url(), request.cacheStoragePolicy, false);
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseHeadersForRequest(const HttpRequest& request)
{
    return storePath(request.url(), request.cacheStoragePolicy, true);
}

std::shared_ptr<ns::Dictionary> HttpDownloadCache::cachedResponseHeadersForURL(const ns::URL& url)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    // The lock is recursive because this path lookup takes it again through pathToFile.
    auto path = pathToCachedResponseHeadersForURL(url);
    if (!path)
        return nullptr;
    auto bytes = ns::Data::dataWithContentsOfFile(*path);
    if (!bytes)
        return nullptr;
    // A file that is not a property-list dictionary reads as no headers.
    return ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*bytes));
}

std::shared_ptr<ns::Data> HttpDownloadCache::cachedResponseDataForURL(const ns::URL& url)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    auto path = pathToCachedResponseDataForURL(url);
    if (!path)
        return nullptr;
    return ns::Data::dataWithContentsOfFile(*path);
}

void HttpDownloadCache::removeCachedDataForURL(const ns::URL& url)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    if (!m_storage_path)
        return;
    // Headers first: a body without headers is no entry.
    if (auto path = pathToCachedResponseHeadersForURL(url))
        ::unlink(path->c_str());
    if (auto path = pathToCachedResponseDataForURL(url))
        ::unlink(path->c_str());
}

void HttpDownloadCache::removeCachedDataForRequest(const HttpRequest& request)
{
    if (auto url = request.url())
        removeCachedDataForURL(*url);
}

void HttpDownloadCache::storeResponseForRequest(const HttpRequest& request, double maxAge)
{
    // What is read under the request's own lock is read before the cache's is taken: the
    // request holds its lock while it calls the cache.
    auto url = request.url();
    // Nothing is stored for a failed request, one without response headers, or one whose policy
    // has the NoWrite bit.
    if (request.error() || request.responseHeaders().empty() || (request.cachePolicy & HttpCachePolicyNoWrite))
        return;
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    int status = request.responseStatusCode();
    // Only 200 and the redirects 301, 302, 303 and 307 are stored; any other status, 304 included,
    // leaves an existing entry as it is.
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307)
        return;
    if (shouldRespectCacheControlHeaders() && !serverAllowsResponseCachingForRequest(request))
        return;
    auto headersPath = storePath(url, request.cacheStoragePolicy, true);
    auto bodyPath = storePath(url, request.cacheStoragePolicy, false);
    if (!headersPath || !bodyPath)
        return;

    auto headers = ns::MutableDictionary::create();
    bool compressed = request.isResponseCompressed();
    // A compressed response is stored without its Content-Encoding header; every other header is
    // kept as text under its own name.
    for (const auto& [name, value] : request.responseHeaders()) {
        if (compressed && net::headerNamesEqual(name, "Content-Encoding"))
            continue;
        headers->setObject(ns::str(value), name);
    }
    // The expiry goes in as seconds since 1970, which isCachedDataCurrentForRequest compares with
    // the current time.
    if (auto expires = expiryDateForRequest(request, maxAge))
        headers->setObject(ns::Number::numberWithDouble(expires->timeIntervalSince1970()), CachedExpiresKey);
    headers->setObject(ns::Number::numberWithInt(status), CachedStatusCodeKey);
    auto headerBytes = ns::PropertyListSerialization::dataWithPropertyList(headers, ns::PropertyListFormat::XML);

    // Removes the stored entry too, so a failed store leaves the URL with no entry, the previous
    // one included.
    auto dropEntry = [&] {
        ::unlink(headersPath->c_str());
        ::unlink(bodyPath->c_str());
    };
    std::string bodyTemporary = temporaryBeside(*bodyPath);
    std::string headersTemporary = temporaryBeside(*headersPath);
    bool written = false;
    if (request.redirectURL()) {
        // A redirect being followed never keeps its own body: a file download's destination
        // still holds whatever was there before.
        written = writeWhole(bodyTemporary, nullptr, 0);
    } else if (auto body = request.responseData()) {
        written = writeWhole(bodyTemporary, body->bytes(), body->length());
    } else if (!request.downloadDestinationPath.empty()) {
        written = copyWhole(request.downloadDestinationPath, bodyTemporary);
    } else {
        written = writeWhole(bodyTemporary, nullptr, 0);
    }
    if (!written || !headerBytes || !writeWhole(headersTemporary, headerBytes->bytes(), headerBytes->length())) {
        ::unlink(bodyTemporary.c_str());
        ::unlink(headersTemporary.c_str());
        dropEntry();
        return;
    }
    // The old headers go before the new body arrives, so no moment shows them beside it. The old
    // body is moved aside and freed once the new entry stands: freeing a large file is slow, and
    // the entry would be missing meanwhile.
    ::unlink(headersPath->c_str());
    std::string oldBody = temporaryBeside(*bodyPath);
    bool setAside = ::rename(bodyPath->c_str(), oldBody.c_str()) == 0;
    // If either rename fails, both final names are removed so no half entry remains; the old body
    // set aside is still freed below.
    if (::rename(bodyTemporary.c_str(), bodyPath->c_str()) != 0 || ::rename(headersTemporary.c_str(), headersPath->c_str()) != 0) {
        ::unlink(bodyTemporary.c_str());
        ::unlink(headersTemporary.c_str());
        dropEntry();
    }
    if (setAside)
        ::unlink(oldBody.c_str());
}

void HttpDownloadCache::updateExpiryForRequest(const HttpRequest& request, double maxAge)
{
    auto url = request.url();
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    // The headers file is taken from the store named by the request's storage policy, not searched
    // in both stores as lookups do; a missing or unreadable file, or no expiry to set, leaves it
    // untouched.
    auto headersPath = storePath(url, request.cacheStoragePolicy, true);
    if (!headersPath)
        return;
    auto bytes = ns::Data::dataWithContentsOfFile(*headersPath);
    if (!bytes)
        return;
    auto stored = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*bytes));
    if (!stored)
        return;
    auto expires = expiryDateForRequest(request, maxAge);
    if (!expires)
        return;
    auto headers = std::static_pointer_cast<ns::MutableDictionary>(stored->mutableCopy());
    headers->setObject(ns::Number::numberWithDouble(expires->timeIntervalSince1970()), CachedExpiresKey);
    auto rewritten = ns::PropertyListSerialization::dataWithPropertyList(headers, ns::PropertyListFormat::XML);
    if (!rewritten)
        return;
    std::string temporary = temporaryBeside(*headersPath);
    // Only the expiry changes; the rewritten list replaces the file by rename, and a failed write
    // or rename removes the temporary.
    if (!writeWhole(temporary, rewritten->bytes(), rewritten->length()) || ::rename(temporary.c_str(), headersPath->c_str()) != 0)
        ::unlink(temporary.c_str());
}

bool HttpDownloadCache::isCachedDataCurrentForRequest(const HttpRequest& request)
{
    auto url = request.url();
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    if (!m_storage_path || !url)
        return false;
    auto cached = cachedResponseHeadersForURL(*url);
    if (!cached || !pathToCachedResponseDataForURL(*url))
        return false;
    // A 304 answer confirms the entry at once, before validators and expiry are looked at.
    if (request.responseStatusCode() == 304)
        return true;
    // Judged as soon as the answer's headers are known: a changed answer must never be
    // replaced by the old body, whether or not its own body has arrived yet.
    if (!request.responseHeaders().empty()) {
        for (const char* name : { "Etag", "Last-Modified" }) {
            auto mine = headerValue(request.responseHeaders(), name);
            // Both validators must be present on both sides and equal as text, so a response with
            // an Etag but no Last-Modified is never current.
            auto theirs = textForName(*cached, name);
            if (!mine || !theirs || *mine != *theirs)
                return false;
        }
    }
    if (shouldRespectCacheControlHeaders()) {
        auto expires = numberForName(*cached, CachedExpiresKey);
        // An entry stored without an expiry is stale whenever Cache-Control is respected.
        return expires && *expires >= ns::Date::withTimeIntervalSinceReferenceDate(ns::currentTime())->timeIntervalSince1970();
    }
    return true;
}

bool HttpDownloadCache::canUseCachedDataForRequest(const HttpRequest& request)
{
    // Bits are tested in a fixed order: NoRead refuses, NeverLoad accepts even without an entry,
    // then an entry must exist; UseCacheIfPresent accepts, CacheOnFailure accepts once the request
    // is complete, and the revalidating policies defer to isCachedDataCurrentForRequest,
    // RevalidateAlways only after response headers arrived.
    int policy = request.cachePolicy;
    if (policy & HttpCachePolicyNoRead)
        return false;
    if (policy & HttpCachePolicyNeverLoad)
        return true;
    auto url = request.url();
    if (!url)
        return false;
    if (!cachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url))
        return false;
    if (policy & HttpCachePolicyUseCacheIfPresent)
        return true;
    if (request.complete() && (policy & HttpCachePolicyCacheOnFailure))
        return true;
    if (policy & HttpCachePolicyRevalidateIfStale)
        return isCachedDataCurrentForRequest(request);
    if (policy & HttpCachePolicyRevalidateAlways) {
        if (request.responseHeaders().empty())
            return false;
        return isCachedDataCurrentForRequest(request);
    }
    return false;
}

void HttpDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy)
{
    auto lock = accessLock();
    std::lock_guard hold(*lock);
    if (!m_storage_path)
        return;
    // Only the store for the given policy is emptied; a failed listing or removal throws and
    // leaves the remaining items in place.
    std::string store = ns::path::appendingPathComponent(*m_storage_path, storagePolicy != HttpCacheStorageSession ? PermanentStore : SessionStore);
    if (!isDirectory(store))
        return;
    auto manager = ns::FileManager::defaultManager();
    auto names = manager->contentsOfDirectoryAtPath(store);
    if (!names)
        raise("FailedToTraverseCacheDirectory", "Listing cache directory failed at path '" + store + "'");
    for (const auto& name : *names) {
        if (!manager->removeItemAtPath(ns::path::appendingPathComponent(store, name->description())))
            raise("FailedToRemoveCacheFile", "Failed to remove cached data at path '" + store + "'");
    }
}

std::optional<CachedResponseHead> HttpDownloadCache::readCachedResponseHead(const ns::Data& bytes)
{
    auto headers = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(bytes));
    if (!headers)
        return std::nullopt;
    CachedResponseHead head;
    head.headers = headerFieldsFromCachedHeaders(*headers);
    // An expiry that is not a finite number, and a status outside 0 to 999, stay unset instead of
    // being guessed.
    if (auto expires = numberForName(*headers, CachedExpiresKey); expires && std::isfinite(*expires))
        head.expiresSince1970 = expires;
    if (auto status = numberForName(*headers, CachedStatusCodeKey); status && std::isfinite(*status) && *status >= 0 && *status < 1000)
        head.statusCode = static_cast<int>(*status);
    return head;
}

HeaderFields HttpDownloadCache::headerFieldsFromCachedHeaders(const ns::Dictionary& headers)
{
    HeaderFields fields;
    headers.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        if (!key || !value)
            return;
        // Only text goes on the wire: a collection stored by another writer is not a field.
        if (ns::as<ns::Array>(value) || ns::as<ns::Dictionary>(value) || ns::as<ns::Data>(value))
            return;
        // Keys and values are taken by their description, so stored numbers become text fields.
        fields.emplace_back(key->description(), value->description());
    });
    return fields;
}

} // namespace http
