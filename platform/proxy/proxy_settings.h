// net proxies: which proxy carries a load of a URL under the system's proxy settings, as typed
// entries that PAC answers share.
//
// For: a network client choosing a proxy before it connects. Not for: connecting through it
// (the HTTP stream does that) or evaluating PAC scripts (pac_evaluator.h).
// Rules:
//  - The settings are the device record's entry (ns::DeviceRecord::proxySettings), none by
//    default; the environment's proxy variables never apply.
//  - HTTP is a plain proxy; HTTPS is the same plain proxy, tunnelling https URLs with CONNECT
//    (no TLS to the proxy); SOCKS is SOCKS5.
#pragma once

#include "platform/foundation/device_record.h"
#include "platform/foundation/url.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::string_view ProxyTypeNone = "None";
inline constexpr std::string_view ProxyTypeHTTP = "HTTP";
inline constexpr std::string_view ProxyTypeHTTPS = "HTTPS";
inline constexpr std::string_view ProxyTypeSOCKS = "SOCKS";
inline constexpr std::string_view ProxyTypeAutoConfigurationURL = "AutoConfigurationURL";

struct ProxyEntry {
    std::string type { ProxyTypeNone };
    std::string host {};
    int port = 0;
    // For ProxyTypeAutoConfigurationURL: where the script is.
    std::shared_ptr<ns::URL> autoConfigurationURL {};

    bool operator==(const ProxyEntry& other) const
    {
        return type == other.type && host == other.host && port == other.port
            && (autoConfigurationURL ? other.autoConfigurationURL && autoConfigurationURL->description() == other.autoConfigurationURL->description()
                                     : !other.autoConfigurationURL);
    }
};

// The proxies for `url` under `settings`, in the order to try; one None entry for a direct
// connection. nullopt when the settings are unavailable.
std::optional<std::vector<ProxyEntry>> copyProxiesForURL(const ns::URL& url, const ns::ProxySettings& settings);
// The same under the device's settings.
std::optional<std::vector<ProxyEntry>> copyProxiesForURL(const ns::URL& url);

} // namespace net
