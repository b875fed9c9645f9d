// The remote services the system reaches, each named once: the subsystems build their URLs
// from these entries, and the local stand-ins under tools/ serve under the same names, reached
// through the device's host map (platform/net/host_map.h), so URLs, Host fields, TLS names and
// cookies stay what they would be against the real service.
//
// Rules: one entry per service, added by the subsystem that first talks to it. Where the
// service's description gives a host, that host stays; where it gives none, the host is one of
// ours under ".test" (never ".invalid", which never resolves). No other code spells a remote
// host. The tracking service is not here: its address comes from DIRU_SERVICE_URL.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace base::endpoints {

struct Endpoint {
    // What the system calls the service.
    std::string_view name;
    std::string_view host;
    // The port its URLs use: 443 for https and 80 for http unless the service names another.
    int port;
    // Seconds a request may wait for the service, where the service's client names a limit; 0
    // leaves the loader's own.
    double timeout = 0;
};

// Filled as the subsystems that talk to remote services arrive.
inline constexpr std::array<Endpoint, 18> All { {
    // Where the usage statistics are uploaded (plain http, path "/app.gif").
    { "statistics", "stats.diru.test", 80 },
    // Where an application gets its statistics id; only named in a log line.
    { "statistics registration", "register.stats.diru.test", 443 },
    // The messaging and microblog partners' install pages and the microblog's authorisation host.
    { "palaver.install", "apps.palaver.test", 80 },
    { "pipit.install", "apps.pipit.test", 80 },
    { "pipit.oauth", "api.pipit.test", 443 },
    // The microblog client's download page, offered when a message finds no client.
    { "pipit.download", "download.pipit.test", 80 },
    // The tracking service's short lookup address (a number after "/" shows its route in a
    // browser), which the barcode reader's hint tells the user to type.
    { "tracking.lookup", "k.diru.test", 80 },
    // Where the partner kit's statistics reporter sends its events (plain http, path "/kkconnectutil/sdk").
    { "corvo.analysis", "analysis.corvo.test", 80 },
    // The partner kit's policy (plain http, path "/kkconnectopen/openapi/policy_conf").
    { "corvo.cgi", "cgi.corvo.test", 80 },
    // Where the partner kit's usage reports go (plain http, path "/report/report").
    { "corvo.report", "report.corvo.test", 80 },
    // The partner kit's open platform home page: the web sign-on's default redirect URI, the host
    // its network watch probes, and the web page host whose local storage takes the encrypted token.
    { "corvo.home", "www.corvo.test", 80 },
    // The login page and open-id reply (https, path prefix "/oauth2.0/").
    { "corvo.oauth", "openmobile.corvo.test", 443 },
    // The open API's https base (the calls' paths go straight after "/").
    { "corvo.openapi", "openapi.corvo.test", 443 },
    // The host of sign-on replies on the application's "corvo" + app id scheme (never connected to).
    { "corvo.signon-reply", "auth.corvo.test", 443 },
    // The KZone web host whose story page shares to friends when no KZone program takes it (https,
    // path "/open/mobile/sendstory/sdk_sendstory_v1.3.html").
    { "corvo.kzone", "kzone.corvo.test", 443 },
    // The KK messaging program's install page, handed to an application that finds no KK.
    { "kk.install", "apps.kk.corvo.test", 80 },
    // The share service's open API, one host: sign-in, user information, sharing and token
    // exchange over https, link conversion and share statistics over plain http.
    { "share.openapi", "openapi.share.diru.test", 443, 60 },
    { "share.openapi.http", "openapi.share.diru.test", 80, 60 },
} };

constexpr std::optional<Endpoint> find(std::string_view name)
{
    for (const auto& endpoint : All) {
        if (endpoint.name == name)
            return endpoint;
    }
    return std::nullopt;
}

} // namespace base::endpoints
