// The proxy auto-configuration (PAC) evaluator: runs a script's FindProxyForURL(url, host) with
// the standard PAC functions, bounded in time and memory.
//
// For: a network client that fetched a PAC script and must learn which proxy to use. Not for:
// fetching the script.
// Rules:
//  - The script sees the language and the standard functions only (isPlainHostName,
//    dnsDomainIs, localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress,
//    dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange): no files, network or
//    processes.
//  - Names resolve through the host map (a mapped name answers its loopback target), then the
//    system's resolver, IPv4 only. Dates come from the process clock.
//  - Each evaluation has a heap of its own. Past `timeoutSeconds` of running (real time: a
//    looping script holds the thread, whatever the process clock says) or `memoryLimit` bytes,
//    the evaluation stops with an error.
//  - Safe from any thread.
#pragma once

#include "platform/proxy/proxy_settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct PacEvaluation {
    // What FindProxyForURL answered, as text; nullopt on any error.
    std::optional<std::string> answer;
    // Why there is no answer.
    std::string error;
};

inline constexpr size_t PacDefaultMemoryLimit = 32 * 1024 * 1024;

PacEvaluation evaluatePacScript(std::string_view script, std::string_view url, std::string_view host, double timeoutSeconds,
    size_t memoryLimit = PacDefaultMemoryLimit);

// The proxies a script gives for `url`; nullopt when the evaluation failed.
std::optional<std::vector<ProxyEntry>> executeProxyAutoConfigurationScript(std::string_view script, const ns::URL& url, double timeoutSeconds,
    size_t memoryLimit = PacDefaultMemoryLimit);

// What dnsResolve answers: the host map's target, a dotted IPv4 address, or the system's first
// IPv4 address for the name.
std::optional<std::string> pacResolveHostName(std::string_view host);

} // namespace net
