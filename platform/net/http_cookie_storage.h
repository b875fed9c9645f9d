// net::HTTPCookie and net::HTTPCookieStorage: the device's cookies, shared by every load made
// through platform/net (URL loading and the web view that fetches through it).
//
// For: cookies that responses set (Set-Cookie) and requests send (Cookie), with the browser
// rules of the common cases — host-only and domain cookies, path prefixes, expiry by Expires or
// Max-Age, Secure (sent and set over https only) and HttpOnly (kept; no script reads cookies here).
// Not for: SameSite, third-party policies.
// Rules:
//  - One storage per sandbox: it belongs to the sandbox root in force and starts again when the
//    root changes. Cookies with an expiry are kept in Library/Cookies/Cookies.plist, written
//    atomically after each change; session cookies live as long as the process.
//  - A damaged file is set aside (".damaged" beside it) with a log line and the storage starts
//    empty; a damaged entry in a good file is skipped with a log line.
//  - A cookie replaces the one with the same name, domain and path; one set already expired
//    removes it. Expiry reads the process clock, so a virtual clock moves it.
//  - A response that is not https never replaces or shadows a Secure cookie: a cookie it sets
//    with the name of a Secure one whose domain matches (either way) and whose path covers the
//    new one's is refused.
//  - Bounds, so that no site can flood the store or make every request to it too large to be
//    taken: at most MaxCookiesPerDomain cookies per domain and MaxCookies in all (the oldest go
//    first, cookies that are not Secure before Secure ones), and a Cookie field of at most
//    MaxCookieFieldBytes (cookies that would not fit are left out, the rest still go).
//  - No cookie reaches wider than one site: a Domain that is a public suffix (by the public
//    suffix list through libpsl; a name the list does not know, such as "test", counts as one) is
//    refused unless it is the host itself, which then keeps the cookie for itself alone. A cookie
//    for a public suffix that is not host-only is never stored, whoever sets it or whichever file
//    it is read from.
//  - The cookie file is the user's alone: 0600 in a folder of 0700.
//  - Safe from any thread.
#pragma once

#include "platform/foundation/url.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct HTTPCookie {
    std::string name {};
    std::string value {};
    // Lower case, without a leading dot.
    std::string domain {};
    // Sent to `domain` only, not to its subdomains (set without a Domain attribute).
    bool hostOnly = true;
    std::string path = "/";
    // Seconds since the reference date (the process clock's); nullopt for a session cookie.
    std::optional<double> expiresDate {};
    bool secure = false;
    bool HTTPOnly = false;

    bool isSessionOnly() const { return !expiresDate; }
    bool operator==(const HTTPCookie&) const = default;

    // The cookie one Set-Cookie field value sets for a response from `url`, or nullopt (with the
    // reason in `why`) when a browser would refuse it. An expired cookie is returned as it is:
    // setting it is how a server deletes one.
    static std::optional<HTTPCookie> fromSetCookie(std::string_view field, const ns::URL& url, double now, std::string* why = nullptr);
    // Whether a request to `url` carries this cookie (expiry aside).
    bool matchesURL(const ns::URL& url) const;
};

class HTTPCookieStorage {
public:
    // Above the floors of RFC 6265 (50 per domain, 3000 in all), at what browsers keep; a field
    // of 8 KB is what servers commonly take in one header line.
    static constexpr size_t MaxCookiesPerDomain = 180;
    static constexpr size_t MaxCookies = 3000;
    static constexpr size_t MaxCookieFieldBytes = 8190;

    static HTTPCookieStorage& sharedHTTPCookieStorage();
    // The Cookie field value for `cookies` in their order ("a=1; b=2"), within
    // MaxCookieFieldBytes; nullopt when none is sent.
    static std::optional<std::string> cookieFieldValue(const std::vector<HTTPCookie>& cookies);

    // Every unexpired cookie.
    std::vector<HTTPCookie> cookies();
    // The unexpired cookies a request to `url` carries: longer paths first, then older ones first.
    std::vector<HTTPCookie> cookiesForURL(const ns::URL& url);
    void setCookie(const HTTPCookie& cookie);
    // Stores cookies a response from `url` set, under the rule for Secure cookies above; answers
    // the ones stored.
    std::vector<HTTPCookie> setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url);
    // Removes the cookie with the same name, domain and path.
    void deleteCookie(const HTTPCookie& cookie);
    // Removes every cookie a request to `url` would carry.
    void deleteCookiesForURL(const ns::URL& url);

    // Stores what the Set-Cookie field values of a response from `url` set; refused ones are logged.
    void setCookiesFromResponse(const std::vector<std::string>& setCookieFields, const ns::URL& url);
    // The Cookie field value for a request to `url` ("a=1; b=2"), or nullopt when none applies.
    std::optional<std::string> cookieHeaderForURL(const ns::URL& url);

    HTTPCookieStorage(const HTTPCookieStorage&) = delete;
    HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

private:
    HTTPCookieStorage() = default;
    struct Stored {
        HTTPCookie cookie;
        // Order of creation: among cookies of equal path length, older ones go first.
        unsigned long long created;
    };
    // With the lock held: follows the sandbox root, drops expired cookies.
    void prepare();
    void load();
    void save();
    // nullptr when stored, else why it was refused; `fromSecureOrigin` is false for a response
    // that is not https.
    const char* store(const HTTPCookie& cookie, bool fromSecureOrigin = true);
    // Makes room past a bound: within `domain`, or anywhere when nullptr.
    void evictOne(const std::string* domain);
    std::vector<HTTPCookie> matching(const ns::URL& url);

    std::mutex m_mutex;
    std::optional<std::string> m_path;
    std::vector<Stored> m_cookies;
    unsigned long long m_next_creation = 0;
};

} // namespace net
