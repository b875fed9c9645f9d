// net::HostMap: where the device's loads really connect. A table of host names with ports, each
// mapped to a loopback address and port, so that a load of "https://api.example.test/x" keeps
// its URL, Host header, TLS server name and cookies while the bytes go to a local service.
//
// For: every load made through platform/net (and any other libcurl user that asks for
// `curlConnectToList`), which hands the table to libcurl's connect-to. Not for: resolving names,
// proxies, or rewriting URLs — a mapped load still names the host it was given.
// Rules:
//  - Entries come from three places, later ones winning for the same host and port: the file
//    "host-map" in the device folder, the environment variable DIRU_HOST_MAP, then entries a test
//    set in-process. The file and the variable are read again whenever they change.
//  - Text form (file and variable alike): entries "host:port=127.0.0.1:port" separated by commas
//    or line breaks; blank entries and lines starting with '#' are skipped. Host names compare
//    without regard to case and without a final dot. Targets must be loopback (127.0.0.0/8,
//    "localhost" or "[::1]"): nothing mapped leaves this machine.
//  - A bad entry is refused with one log line that says which and why; the good ones still count.
//  - A host that is not in the table loads as it would without the table.
//  - Safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct HostMapEntry {
    // Lower case, no final dot.
    std::string host {};
    int port = 0;
    // "127.0.0.1", "localhost" or "[::1]" (brackets kept, as connect-to wants them).
    std::string targetHost {};
    int targetPort = 0;

    bool operator==(const HostMapEntry&) const = default;
};

class HostMap {
public:
    // The name of the map file in the device folder, and the environment variable.
    static constexpr std::string_view FileName = "host-map";
    static constexpr std::string_view EnvironmentVariable = "DIRU_HOST_MAP";

    // The entries of `text` in order; each refused entry is logged once, naming `source`.
    static std::vector<HostMapEntry> parse(std::string_view text, std::string_view source);

    static HostMap& shared();

    // The target of `host` (any case, final dot allowed) at `port`, if mapped.
    std::optional<HostMapEntry> lookup(std::string_view host, int port);
    // Every mapping in force, file first, then the environment, then test entries; one per host and port.
    std::vector<HostMapEntry> entries();

    // Test hooks: an in-process entry that wins over the file and the environment, and removing
    // them all again.
    void setEntry(const HostMapEntry& entry);
    void clearEntries();

    HostMap(const HostMap&) = delete;
    HostMap& operator=(const HostMap&) = delete;

private:
    HostMap();
    ~HostMap();
    struct State;
    std::unique_ptr<State> m_state;
};

// The mappings as libcurl's CURLOPT_CONNECT_TO lines ("host:port:target:port"), for any curl
// handle that should reach the mapped hosts as URL loading does.
std::vector<std::string> curlConnectToList();

// `host` lowered, without brackets or a final dot: the form the table compares.
std::string normalizedHostName(std::string_view host);

} // namespace net
