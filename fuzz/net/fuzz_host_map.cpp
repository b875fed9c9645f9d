// The host-map text on arbitrary bytes. Beyond "no crash": every entry kept is well formed and
// points at loopback, every log line is a refusal in the promised form, and the kept entries
// written back out parse again to the same table without a complaint.
#include "fuzz/fuzz_check.h"
#include "platform/foundation/log.h"
#include "platform/net/host_map.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<char> input(data, data + size);
    std::string_view text(input.data(), input.size());

    std::vector<net::HostMapEntry> entries;
    {
        ns::testing::LogCapture capture;
        entries = net::HostMap::parse(text, "fuzz");
        for (const auto& line : capture.messages())
            check(line.starts_with("Host map (fuzz): refusing \""));
    }
    std::string written;
    for (const auto& entry : entries) {
        check(!entry.host.empty() && entry.host == net::normalizedHostName(entry.host));
        check(entry.port > 0 && entry.port <= 65535 && entry.targetPort > 0 && entry.targetPort <= 65535);
        check(entry.targetHost == "localhost" || entry.targetHost == "[::1]" || entry.targetHost.starts_with("127."));
        check(entry.host.find_first_of(":=,# \n") == std::string::npos);
        written += entry.host + ":" + std::to_string(entry.port) + "=" + entry.targetHost + ":" + std::to_string(entry.targetPort) + ",";
    }
    ns::testing::LogCapture capture;
    check(net::HostMap::parse(written, "fuzz") == entries);
    check(capture.messages().empty());
    return 0;
}
