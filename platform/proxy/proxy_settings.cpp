/*
 * Chooses, in order, the proxies for one URL from a proxy settings record, comparing scheme, host
 * and exception patterns in lower case. A configured auto-configuration URL wins outright.
 * Otherwise the scheme's HTTP or HTTPS proxy comes before the SOCKS proxy, and excepted or
 * hostless URLs get none. Every non-null answer holds at least one entry, and a default (None)
 * entry stands for a direct connection.
 */
#include "platform/proxy/proxy_settings.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

std::string lowercased(std::string_view text)
{
    std::string result(text);
    // Each byte passes through unsigned char, so bytes above 127 reach tolower as valid values.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// "host" matches itself; "*.domain" matches every name under the domain.
bool isException(const std::string& host, const std::vector<std::string>& exceptions)
{
    for (const auto& raw : exceptions) {
        std::string pattern = lowercased(raw);
        if (pattern == host)
            return true;
        if (pattern.starts_with("*.")) {
            // For "*.example.org" the suffix is ".example.org": "a.example.org" matches, but
            // "example.org" does not, being no longer than the suffix; only an exact pattern
            // covers the bare domain.
            std::string_view suffix = std::string_view(pattern).substr(1);
            if (host.size() > suffix.size() && host.ends_with(suffix))
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::vector<ProxyEntry>> copyProxiesForURL(const ns::URL& url, const ns::ProxySettings& settings)
{
    if (settings.unavailable)
        return std::nullopt;
    std::vector<ProxyEntry> proxies;
    std::string scheme = lowercased(url.scheme().value_or(""));
    std::string host = lowercased(url.host().value_or(""));
    // The auto-configuration URL is listed whatever the host or exceptions are; if its text does
    // not parse as a URL, nothing is listed and the direct entry below results.
    if (settings.autoConfigURL) {
        ProxyEntry entry;
        entry.type = ProxyTypeAutoConfigurationURL;
        entry.autoConfigurationURL = ns::URL::URLWithString(*settings.autoConfigURL);
        if (entry.autoConfigurationURL)
            proxies.push_back(entry);
    } else if (!host.empty() && !isException(host, settings.exceptions)) {
        // An https URL takes the HTTPS proxy and an http URL the HTTP one; any other scheme gets
        // neither.
        const auto& server = scheme == "https" ? settings.https : scheme == "http" ? settings.http : std::nullopt;
        if (server && !server->host.empty())
            proxies.push_back({ std::string(scheme == "https" ? ProxyTypeHTTPS : ProxyTypeHTTP), server->host, server->port, nullptr });
        // SOCKS is offered only to http and https URLs, after the scheme's own proxy.
        if (settings.socks && !settings.socks->host.empty() && (scheme == "http" || scheme == "https"))
            proxies.push_back({ std::string(ProxyTypeSOCKS), settings.socks->host, settings.socks->port, nullptr });
    }
    if (proxies.empty())
        proxies.push_back({});
    return proxies;
}

std::optional<std::vector<ProxyEntry>> copyProxiesForURL(const ns::URL& url)
{
    return copyProxiesForURL(url, ns::DeviceRecord::current().proxySettings());
}

} // namespace net
