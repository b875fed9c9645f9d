// The session: credentials and cookies kept for the process's life, and saved credentials.
#include "http/http_request_internal.h"

#include "http/http_download_cache.h"

#include <algorithm>

namespace http {

namespace {

// Guards both session credential lists. It is recursive because the store methods hold it while
// calling the matching remove method, which takes it again. It is heap-allocated and never
// deleted, so it is never destroyed at exit.
std::recursive_mutex& credentialStoreLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
// Guards g_session_cookies. Like the credential lock, it is never destroyed.
std::recursive_mutex& cookieStoreLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Server credentials for this session. Store methods remove an equal entry before appending, so
// each credentials value appears at most once and the newest entry is last.
std::vector<HttpRequest::SessionCredentials>& sessionCredentialsStore()
{
    static auto* store = new std::vector<HttpRequest::SessionCredentials>;
    return *store;
}
// Proxy credentials, kept under the same rules as the server list but in a separate list.
std::vector<HttpRequest::SessionCredentials>& sessionProxyCredentialsStore()
{
    static auto* store = new std::vector<HttpRequest::SessionCredentials>;
    return *store;
}
// Created on first use by whichever cookie method runs first, always while cookieStoreLock is
// held.
std::vector<net::HTTPCookie>* g_session_cookies = nullptr;

} // namespace

// Adding an entry whose credentials are already listed replaces the old one. For example, storing
// the same credentials twice leaves one entry, now at the end.
void HttpRequest::storeAuthenticationCredentialsInSessionStore(const SessionCredentials& entry)
{
    std::lock_guard lock(credentialStoreLock());
    removeAuthenticationCredentialsFromSessionStore(entry.credentials);
    sessionCredentialsStore().push_back(entry);
}

void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    std::lock_guard lock(credentialStoreLock());
    auto& store = sessionCredentialsStore();
    // Entries are matched on their credentials alone. Host, URL and realm are ignored, so removing
    // drops an entry whatever it was stored for.
    auto found = std::find_if(store.begin(), store.end(), [&](const SessionCredentials& entry) { return entry.credentials == credentials; });
    if (found != store.end())
        store.erase(found);
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& entry)
{
    std::lock_guard lock(credentialStoreLock());
    removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    sessionProxyCredentialsStore().push_back(entry);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    std::lock_guard lock(credentialStoreLock());
    auto& store = sessionProxyCredentialsStore();
    auto found = std::find_if(store.begin(), store.end(), [&](const SessionCredentials& entry) { return entry.credentials == credentials; });
    if (found != store.end())
        store.erase(found);
}

// Returns the first entry whose host and port equal the request's proxy. Realm and credentials are
// not compared here.
std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials() const
{
    // Without a proxy there is nobody to give proxy credentials to.
    if (proxyHost.empty())
        return std::nullopt;
    std::lock_guard lock(credentialStoreLock());
    for (const auto& entry : sessionProxyCredentialsStore()) {
        if (entry.host == proxyHost && entry.port == proxyPort)
            return entry;
    }
    return std::nullopt;
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionAuthenticationCredentials() const
{
    std::lock_guard lock(credentialStoreLock());
    auto target = url();
    if (!target)
        return std::nullopt;
    std::optional<SessionCredentials> partial;
    for (const auto& entry : sessionCredentialsStore()) {
        bool exact = entry.url && entry.url->isEqual(*target);
        if (!exact) {
            // Once a fallback is held, later non-exact entries are skipped, so the earliest one
            // wins. Entries without a URL never match.
            if (partial || !entry.url)
                continue;
            bool sameHost = entry.url->host() == target->host() && entry.url->port() == target->port() && entry.url->scheme() == target->scheme();
            if (!sameHost)
                continue;
        }
        // The realm filter applies only when both the request and the entry have a realm.
        if (!authenticationRealm.empty() && entry.authenticationRealm && authenticationRealm != *entry.authenticationRealm)
            continue;
        // The credential filter applies only when the request has both a username and a password.
        // An entry without credentials is then rejected.
        if (!username.empty() && !password.empty() && (!entry.credentials || entry.credentials->username != username || entry.credentials->password != password))
            continue;
        if (exact)
            return entry;
        partial = entry;
    }
    return partial;
}

namespace {

// Server spaces set the protocol; proxySpace sets proxyType "HTTP" instead. Lookups must pass the
// same four values used when saving to reach the same entry.
net::URLProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    net::URLProtectionSpace space;
    space.host = host;
    space.port = port;
    space.protocol = protocol;
    space.realm = realm;
    return space;
}

net::URLProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm)
{
    net::URLProtectionSpace space;
    space.host = host;
    space.port = port;
    space.proxyType = "HTTP";
    space.realm = realm;
    return space;
}

} // namespace

// Saved as the default credential in the shared credential storage, outside the session lists.
void HttpRequest::saveCredentials(const net::URLCredential& credential, const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credential, serverSpace(host, port, protocol, realm));
}

void HttpRequest::saveCredentialsForProxy(const net::URLCredential& credential, const std::string& host, int port, const std::string& realm)
{
    net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credential, proxySpace(host, port, realm));
}

std::optional<net::URLCredential> HttpRequest::savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return net::URLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(serverSpace(host, port, protocol, realm));
}

std::optional<net::URLCredential> HttpRequest::savedCredentialsForProxy(const std::string& host, int port, const std::string& realm)
{
    return net::URLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(proxySpace(host, port, realm));
}

// Looks up the saved credential first and then removes exactly that one. Nothing happens when none
// is saved.
void HttpRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    if (auto saved = savedCredentialsForHost(host, port, protocol, realm))
        net::URLCredentialStorage::sharedCredentialStorage().removeCredential(*saved, serverSpace(host, port, protocol, realm));
}

void HttpRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm)
{
    if (auto saved = savedCredentialsForProxy(host, port, realm))
        net::URLCredentialStorage::sharedCredentialStorage().removeCredential(*saved, proxySpace(host, port, realm));
}

// Returns a copy, so changes made by the caller do not reach the store.
std::vector<net::HTTPCookie> HttpRequest::sessionCookies()
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    return *g_session_cookies;
}

// Each old session cookie is deleted from the shared cookie storage before the list is replaced.
// The new cookies are only listed here, not added to that storage.
void HttpRequest::setSessionCookies(std::vector<net::HTTPCookie> cookies)
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    for (const auto& cookie : *g_session_cookies)
        net::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookie(cookie);
    *g_session_cookies = std::move(cookies);
}

// A cookie with the same domain, path and name replaces the listed one. The newcomer is appended
// at the end.
void HttpRequest::addSessionCookie(const net::HTTPCookie& cookie)
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    auto found = std::find_if(g_session_cookies->begin(), g_session_cookies->end(), [&](const net::HTTPCookie& listed) {
        return listed.domain == cookie.domain && listed.path == cookie.path && listed.name == cookie.name;
    });
    if (found != g_session_cookies->end())
        g_session_cookies->erase(found);
    g_session_cookies->push_back(cookie);
}

void HttpRequest::clearSession()
{
    {
        // The credential lock is released before setSessionCookies takes the cookie lock, so this
        // method never holds both at once.
        std::lock_guard lock(credentialStoreLock());
        sessionCredentialsStore().clear();
    }
    setSessionCookies({});
    // Cached responses stored with the session policy are dropped. This step is skipped when there
    // is no default cache.
    if (auto cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(HttpCacheStorageSession);
}

} // namespace http
