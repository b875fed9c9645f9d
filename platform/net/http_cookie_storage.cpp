/*
 * Parses Set-Cookie fields into HTTPCookie values and keeps them in a process-wide, mutex-guarded
 * store persisted as a property list under the sandbox's Library/Cookies. fromSetCookie checks the
 * name, Domain, Path, Secure and expiry against the request URL; store applies replacement, the
 * Secure-overwrite rule and count limits; matching and cookieFieldValue build the Cookie field
 * value. Each public method that touches cookies takes m_mutex and calls prepare() first, which
 * reloads the file when the sandbox root changed and drops expired cookies; methods that change
 * cookies then call save(), which rewrites the whole file. prepare, load, save, store, evictOne
 * and matching take no lock of their own.
 */
#include "platform/net/http_cookie_storage.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace net {

namespace {

// Seconds from 1970 to the reference date (2001-01-01 UTC).
constexpr double UnixToReference = 978307200;
// Longer lives are cut to this, so that arithmetic on expiry dates stays exact.
constexpr double LongestLife = 400.0 * 365 * 24 * 3600;

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmedField(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Any colon is taken as an IPv6 literal; otherwise inet_pton must accept the text as an IPv4
// address.
bool isIPAddress(const std::string& host)
{
    in_addr address {};
    return host.find(':') != std::string::npos || ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// Example.COM. gives example.com: lower case, one trailing dot dropped; empty when the URL has no
// host.
std::string hostOf(const ns::URL& url)
{
    std::string host = lowered(url.host().value_or(""));
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

bool isSecureScheme(const ns::URL& url)
{
    return url.scheme() && lowered(*url.scheme()) == "https";
}

// The path as written in the URL (not decoded), "/" when it has none.
std::string rawPath(const ns::URL& url)
{
    const std::string& text = url.absoluteString();
    size_t start = text.find("://");
    if (start == std::string::npos)
        return "/";
    size_t slash = text.find_first_of("/?#", start + 3);
    if (slash == std::string::npos || text[slash] != '/')
        return "/";
    size_t end = text.find_first_of("?#", slash);
    return text.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

// The folder of the request's path: where a cookie without a Path applies.
std::string defaultPath(const ns::URL& url)
{
    std::string path = rawPath(url);
    size_t last = path.rfind('/');
    // /a/b/c gives /a/b; /a and / give / since their only slash is the first character.
    if (last == std::string::npos || last == 0)
        return "/";
    return path.substr(0, last);
}

// The public suffix list Debian keeps current, else the one libpsl was built with; loaded once.
const psl_ctx_t* publicSuffixList()
{
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

// Whether a cookie for `domain` would reach sites of different owners: a name of the public
// suffix list, or one it does not know at all (a bare top-level name such as "test"). Without a
// list every name counts as one, so no cookie reaches wider than its own host.
bool isPublicSuffix(const std::string& domain)
{
    const psl_ctx_t* list = publicSuffixList();
    return !list || psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

bool domainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    // A match on a label boundary: a.example.com matches example.com, badexample.com does not, as
    // the character before the suffix must be a dot; an IP host matches only itself.
    return !isIPAddress(host) && host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    // /docs matches /docs/a but not /docsx, and /docs/ matches /docs/a through its own slash; the
    // index is in range because starts_with and inequality make requestPath longer.
    return requestPath.starts_with(cookiePath) && (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

// The date forms servers send in Expires, read as browsers read them: a time, a day, a month
// name and a year anywhere among the tokens. nullopt when one of them is missing or out of range.
std::optional<double> parseCookieDate(std::string_view text)
{
    static constexpr const char* months[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    std::optional<int> hour, minute, second, day, month, year;
    // Tab, space and ASCII punctuation other than ':' split tokens, so 07:28:00 stays one token.
    auto isDelimiter = [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e); };
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isDelimiter(text[i]))
            ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty())
            continue;
        // Up to four digits from `from`; end is left at the first unread index, so end == from
        // means none.
        auto digitsAt = [&](size_t from, size_t& end) {
            end = from;
            int value = 0;
            while (end < token.size() && end - from < 4 && std::isdigit(static_cast<unsigned char>(token[end])))
                value = value * 10 + (token[end++] - '0');
            return value;
        };
        size_t end = 0;
        // Each token fills the first empty slot it fits, tried as time, day, month, year. In Wed,
        // 21 Oct 2015 07:28:00 GMT, Wed and GMT fit none, 21 is the day, Oct the month, 2015 the
        // year and 07:28:00 the time.
        if (!hour) {
            int h = digitsAt(0, end);
            // A time is 1-2 digits, colon, 1-2 digits, colon, 1-2 digits; text after the seconds
            // is allowed.
            if (end >= 1 && end <= 2 && end < token.size() && token[end] == ':') {
                size_t mEnd = 0, sEnd = 0;
                int m = digitsAt(end + 1, mEnd);
                if (mEnd > end + 1 && mEnd <= end + 3 && mEnd < token.size() && token[mEnd] == ':') {
                    int s = digitsAt(mEnd + 1, sEnd);
                    if (sEnd > mEnd + 1 && sEnd <= mEnd + 3) {
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        int number = digitsAt(0, end);
        // One or two leading digits make the day only while none is set, so a later two-digit
        // token can still become the year.
        if (!day && end >= 1 && end <= 2) {
            day = number;
            continue;
        }
        if (!month && token.size() >= 3) {
            std::string prefix = lowered(token.substr(0, 3));
            for (int m = 0; m < 12; ++m) {
                if (prefix == months[m])
                    month = m + 1;
            }
            if (month)
                continue;
        }
        if (!year && end >= 2 && end <= 4)
            year = number;
    }
    if (!hour || !day || !month || !year)
        return std::nullopt;
    // 70 to 99 mean 1970 to 1999 and values below 70 get 2000 added, so 15 gives 2015; the checks
    // below run on the widened year.
    if (*year >= 70 && *year <= 99)
        *year += 1900;
    else if (*year < 70)
        *year += 2000;
    if (*day < 1 || *day > 31 || *year < 1601 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC; subtracting UnixToReference counts from the reference date
    // instead of 1970.
    return static_cast<double>(::timegm(&parts)) - UnixToReference;
}

} // namespace

// On refusal the reason goes to *why when given. Max-Age of 0 or less gives an expiry of now - 1,
// which store treats as a deletion; a usable Expires is cut to now + LongestLife; with neither,
// expiresDate is not set here.
std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view field, const ns::URL& url, double now, std::string* why)
{
    auto refuse = [&](const char* reason) -> std::optional<HTTPCookie> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::string host = hostOf(url);
    if (host.empty())
        return refuse("the URL has no host");
    // Only the text before the first ; is the name=value pair; a pair with no = is refused.
    size_t semicolon = field.find(';');
    std::string_view pair = field.substr(0, semicolon);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
        return refuse("no name=value pair");
    HTTPCookie cookie;
    cookie.name = std::string(trimmedField(pair.substr(0, equals)));
    cookie.value = std::string(trimmedField(pair.substr(equals + 1)));
    if (cookie.name.empty())
        return refuse("an empty name");
    for (char c : cookie.name + cookie.value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return refuse("a control character");
    }
    cookie.domain = host;
    cookie.path = defaultPath(url);

    std::optional<double> maxAge, expires;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon + 1);
    // Attributes are split on ; and keyed ignoring case; unknown ones are ignored and a later
    // usable one replaces an earlier one.
    while (!rest.empty()) {
        size_t next = rest.find(';');
        std::string_view attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        size_t eq = attribute.find('=');
        std::string key = lowered(trimmedField(attribute.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmedField(attribute.substr(eq + 1));
        if (key == "expires") {
            if (auto date = parseCookieDate(value))
                expires = date;
        } else if (key == "max-age") {
            // An optional minus and digits; anything else is ignored, as browsers do.
            std::string_view digits = value.starts_with('-') ? value.substr(1) : value;
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                // More than 15 digits already exceeds LongestLife, so stod never sees a larger
                // number; any negative value becomes -1 and so expires the cookie.
                double seconds = digits.size() > 15 ? LongestLife : std::min(std::stod(std::string(digits)), LongestLife);
                maxAge = value.starts_with('-') ? -1 : seconds;
            }
        } else if (key == "domain") {
            std::string domain = lowered(value);
            // Leading dots and one trailing dot go, so .Example.com. gives example.com; an
            // attribute left empty is ignored.
            while (domain.starts_with('.'))
                domain.erase(0, 1);
            if (domain.ends_with('.'))
                domain.pop_back();
            if (domain.empty())
                continue;
            // shop.example.com may name example.com but not other.com.
            if (!domainMatches(host, domain))
                return refuse("the Domain attribute does not cover the host");
            // A cookie for a public suffix would go to every site under it: only the host that
            // is that name may set it, and for itself alone.
            bool suffix = isPublicSuffix(domain);
            if (suffix && domain != host)
                return refuse("the Domain attribute is a public suffix");
            cookie.domain = domain;
            // A public suffix equal to the host, or an IP host, stays host-only, so the cookie
            // reaches no other name.
            cookie.hostOnly = suffix || isIPAddress(host);
        } else if (key == "path") {
            if (value.starts_with('/'))
                cookie.path = std::string(value);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.HTTPOnly = true;
        }
    }
    if (cookie.secure && !isSecureScheme(url))
        return refuse("a Secure cookie from a page that is not https");
    // Max-Age wins over Expires.
    if (maxAge)
        cookie.expiresDate = *maxAge <= 0 ? now - 1 : now + *maxAge;
    else if (expires)
        cookie.expiresDate = std::min(*expires, now + LongestLife);
    return cookie;
}

bool HTTPCookie::matchesURL(const ns::URL& url) const
{
    std::string host = hostOf(url);
    if (host.empty())
        return false;
    // A host-only cookie needs the exact host; others go through domainMatches. The path compared
    // is the raw one from the URL, not decoded.
    if (hostOnly ? host != domain : !domainMatches(host, domain))
        return false;
    if (secure && !isSecureScheme(url))
        return false;
    return pathMatches(rawPath(url), path);
}

HTTPCookieStorage& HTTPCookieStorage::sharedHTTPCookieStorage()
{
    // Never destroyed: loads on the network thread may use it until the process ends.
    static HTTPCookieStorage* storage = new HTTPCookieStorage;
    return *storage;
}

void HTTPCookieStorage::prepare()
{
    // The path is rebuilt from the sandbox root on each call; when it differs from the last one,
    // the cookies in memory are dropped and the new file is loaded. Expired cookies are then
    // purged; those without an expiry date stay.
    std::string path = ns::sandbox::root() + "/Library/Cookies/Cookies.plist";
    if (m_path != path) {
        m_path = path;
        m_cookies.clear();
        load();
    }
    double now = ns::currentTime();
    std::erase_if(m_cookies, [&](const Stored& stored) { return stored.cookie.expiresDate && *stored.cookie.expiresDate <= now; });
}

void HTTPCookieStorage::load()
{
    std::error_code ec;
    if (!std::filesystem::exists(*m_path, ec))
        return;
    auto bytes = ns::readFile(*m_path);
    auto list = bytes ? ns::as<ns::Array>(ns::PropertyListSerialization::propertyListWithData(*ns::Data::create(std::move(*bytes)))) : nullptr;
    // An unreadable or non-array file is renamed to .damaged and the store starts empty.
    if (!list) {
        std::string aside = *m_path + ".damaged";
        std::filesystem::rename(*m_path, aside, ec);
        ns::log("Cookie storage: " + *m_path + " is damaged; kept aside as " + aside + ", starting without cookies");
        return;
    }
    for (size_t i = 0; i < list->count(); ++i) {
        auto entry = list->objectAtIndexAs<ns::Dictionary>(i);
        // A field saved as a string or, when it was not UTF-8, as data (see save) reads back as
        // the same bytes.
        auto text = [&](const char* key) -> std::optional<std::string> {
            if (auto value = entry ? entry->objectForKeyAs<ns::String>(key) : nullptr)
                return value->utf8();
            if (auto bytes = entry ? entry->objectForKeyAs<ns::Data>(key) : nullptr)
                return std::string(bytes->view());
            return std::nullopt;
        };
        auto number = [&](const char* key) { return entry ? entry->objectForKeyAs<ns::Number>(key) : nullptr; };
        auto name = text("name"), value = text("value"), domain = text("domain"), path = text("path");
        auto expires = number("expires");
        // An entry lacking a field, with a path not starting with /, or with a non-finite expiry
        // is skipped alone; the others still load.
        if (!name || name->empty() || !value || !domain || domain->empty() || !path || !path->starts_with('/') || !expires || !std::isfinite(expires->doubleValue())) {
            ns::log("Cookie storage: skipping damaged entry " + std::to_string(i) + " of " + *m_path);
            continue;
        }
        // A missing hostOnly reads as true, missing secure and httpOnly as false; the domain is
        // lower-cased as hostOf does for hosts.
        HTTPCookie cookie { *name, *value, lowered(*domain), !number("hostOnly") || number("hostOnly")->boolValue(), *path, expires->doubleValue(),
            number("secure") && number("secure")->boolValue(), number("httpOnly") && number("httpOnly")->boolValue() };
        // store applies the checks and limits of new cookies and drops entries that expired while
        // saved.
        if (const char* why = store(cookie))
            ns::log("Cookie storage: skipping entry " + std::to_string(i) + " of " + *m_path + ": " + why);
    }
}

void HTTPCookieStorage::save()
{
    // Servers may set bytes that are not UTF-8 (a value in their own charset); as text they would
    // come back as replacement characters, so they are kept as data.
    auto textOrBytes = [](const std::string& text) -> ns::Id {
        if (ns::isValidUTF8(text))
            return ns::str(text);
        return ns::Data::create(std::vector<uint8_t>(text.begin(), text.end()));
    };
    auto list = ns::MutableArray::create();
    for (const auto& stored : m_cookies) {
        const HTTPCookie& cookie = stored.cookie;
        if (cookie.isSessionOnly())
            continue;
        list->addObject(ns::MutableDictionary::create({
            { "name", textOrBytes(cookie.name) },
            { "value", textOrBytes(cookie.value) },
            { "domain", textOrBytes(cookie.domain) },
            { "hostOnly", ns::Number::numberWithBool(cookie.hostOnly) },
            { "path", textOrBytes(cookie.path) },
            { "expires", ns::Number::numberWithDouble(*cookie.expiresDate) },
            { "secure", ns::Number::numberWithBool(cookie.secure) },
            { "httpOnly", ns::Number::numberWithBool(cookie.HTTPOnly) },
        }));
    }
    auto data = ns::PropertyListSerialization::dataWithPropertyList(list, ns::PropertyListFormat::XML);
    // The cookies sign the user in: nobody else on the machine reads them.
    if (!ns::createPrivateFolder(std::filesystem::path(*m_path).parent_path().string()) || !data
        || !ns::writeFileAtomically(*m_path, data->span(), ns::PrivateFileMode))
        ns::log("Cookie storage: cannot write " + *m_path);
}

// Returns nullptr when the cookie is stored, or when an expired cookie only deleted its match;
// else a static reason. Name, domain and path together identify the cookie replaced.
const char* HTTPCookieStorage::store(const HTTPCookie& cookie, bool fromSecureOrigin)
{
    // A line break would go out inside the Cookie field and start a field of its own.
    auto control = [](const std::string& text) { return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }); };
    if (cookie.name.empty() || control(cookie.name) || control(cookie.value))
        return "an empty name or a control character in its name or value";
    // A host-only cookie may carry a public-suffix domain, since it reaches only that host.
    if (!cookie.hostOnly && isPublicSuffix(cookie.domain))
        return "its domain is a public suffix";
    // One pass: the cookie it replaces, a Secure one it must not touch, its domain's count.
    auto same = m_cookies.end();
    size_t ofDomain = 0;
    for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
        const HTTPCookie& stored = it->cookie;
        if (stored.domain == cookie.domain)
            ++ofDomain;
        if (stored.name != cookie.name)
            continue;
        if (stored.secure && !cookie.secure && !fromSecureOrigin
            && (domainMatches(stored.domain, cookie.domain) || domainMatches(cookie.domain, stored.domain)) && pathMatches(cookie.path, stored.path))
            return "it would replace a Secure cookie";
        if (stored.domain == cookie.domain && stored.path == cookie.path)
            same = it;
    }
    // An expired cookie is never stored; it only removes the cookie it would replace, which is how
    // servers delete cookies.
    bool expired = cookie.expiresDate && *cookie.expiresDate <= ns::currentTime();
    if (same != m_cookies.end()) {
        if (expired) {
            m_cookies.erase(same);
        } else {
            // A replaced cookie keeps its age, as browsers keep its creation time.
            same->cookie = cookie;
        }
    } else if (!expired) {
        // m_next_creation grows with every insert, giving eviction and ordering an age.
        m_cookies.push_back({ cookie, m_next_creation++ });
        // ofDomain counted the domain before this insert. The domain pointer refers to the
        // argument, not to m_cookies, so it survives the erase; the new cookie itself is the
        // victim when it is its domain's only non-Secure one.
        if (ofDomain + 1 > MaxCookiesPerDomain)
            evictOne(&cookie.domain);
        // Checked after the per-domain eviction, which may already have brought the total down.
        if (m_cookies.size() > MaxCookies)
            evictOne(nullptr);
    }
    return nullptr;
}

void HTTPCookieStorage::evictOne(const std::string* domain)
{
    // The oldest of those counted (one domain's, or all), cookies that are not Secure first.
    auto victim = m_cookies.end();
    // Non-Secure cookies go first, then the smallest creation number; both calls come right after
    // an insert, so a victim exists.
    for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
        if (domain && it->cookie.domain != *domain)
            continue;
        if (victim == m_cookies.end() || (victim->cookie.secure && !it->cookie.secure)
            || (victim->cookie.secure == it->cookie.secure && it->created < victim->created))
            victim = it;
    }
    m_cookies.erase(victim);
}

// Cookies join as name=value with a semicolon and space, in the order given; one that would pass
// MaxCookieFieldBytes is left out while later, shorter ones may still fit; no cookies give
// nullopt.
std::optional<std::string> HTTPCookieStorage::cookieFieldValue(const std::vector<HTTPCookie>& cookies)
{
    std::string field;
    for (const auto& cookie : cookies) {
        // With a=1 already in the field, b=22 costs 2 + 1 + 1 + 2 = 6 bytes.
        size_t more = (field.empty() ? 0 : 2) + cookie.name.size() + 1 + cookie.value.size();
        if (field.size() + more > MaxCookieFieldBytes)
            continue;
        if (!field.empty())
            field += "; ";
        field += cookie.name + "=" + cookie.value;
    }
    return field.empty() ? std::nullopt : std::optional<std::string>(field);
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies()
{
    std::lock_guard lock(m_mutex);
    prepare();
    std::vector<HTTPCookie> result;
    for (const auto& stored : m_cookies)
        result.push_back(stored.cookie);
    return result;
}

std::vector<HTTPCookie> HTTPCookieStorage::matching(const ns::URL& url)
{
    std::vector<const Stored*> found;
    for (const auto& stored : m_cookies) {
        if (stored.cookie.matchesURL(url))
            found.push_back(&stored);
    }
    // Longer paths first, then older creation first: the order of the Cookie field.
    std::stable_sort(found.begin(), found.end(), [](const Stored* a, const Stored* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        return a->created < b->created;
    });
    std::vector<HTTPCookie> result;
    for (const Stored* stored : found)
        result.push_back(stored->cookie);
    return result;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const ns::URL& url)
{
    std::lock_guard lock(m_mutex);
    prepare();
    return matching(url);
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie)
{
    std::lock_guard lock(m_mutex);
    prepare();
    if (const char* why = store(cookie))
        ns::log(std::string("Cookie storage: refusing a cookie: ") + why);
    save();
}

std::vector<HTTPCookie> HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url)
{
    std::lock_guard lock(m_mutex);
    prepare();
    std::vector<HTTPCookie> stored;
    for (const auto& cookie : cookies) {
        // An https URL makes the origin secure, which lets a non-Secure cookie replace a Secure
        // one.
        if (const char* why = store(cookie, isSecureScheme(url)))
            ns::log("Cookie storage: refusing a cookie from " + url.absoluteString() + ": " + why);
        else
            stored.push_back(cookie);
    }
    save();
    // Accepted cookies, including expired ones that only deleted a match.
    return stored;
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie)
{
    std::lock_guard lock(m_mutex);
    prepare();
    // Matched by name, domain and path; the argument's value and expiry play no part.
    std::erase_if(m_cookies, [&](const Stored& stored) {
        return stored.cookie.name == cookie.name && stored.cookie.domain == cookie.domain && stored.cookie.path == cookie.path;
    });
    save();
}

void HTTPCookieStorage::deleteCookiesForURL(const ns::URL& url)
{
    std::lock_guard lock(m_mutex);
    prepare();
    std::erase_if(m_cookies, [&](const Stored& stored) { return stored.cookie.matchesURL(url); });
    save();
}

void HTTPCookieStorage::setCookiesFromResponse(const std::vector<std::string>& setCookieFields, const ns::URL& url)
{
    // Returns before locking, so an empty list neither loads nor rewrites the file.
    if (setCookieFields.empty())
        return;
    std::lock_guard lock(m_mutex);
    prepare();
    // One clock reading for the whole response, so every Max-Age counts from the same moment.
    double now = ns::currentTime();
    for (const auto& field : setCookieFields) {
        std::string why;
        auto cookie = HTTPCookie::fromSetCookie(field, url, now, &why);
        // A store refusal fills the reason, which a successful parse leaves empty.
        if (const char* refused = cookie ? store(*cookie, isSecureScheme(url)) : nullptr)
            why = refused;
        if (!cookie || !why.empty())
            ns::log("Cookie storage: refusing a cookie from " + url.absoluteString() + ": " + why);
    }
    save();
}

std::optional<std::string> HTTPCookieStorage::cookieHeaderForURL(const ns::URL& url)
{
    std::lock_guard lock(m_mutex);
    prepare();
    return cookieFieldValue(matching(url));
}

} // namespace net
