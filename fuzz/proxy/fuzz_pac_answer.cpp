// A PAC script's answer on arbitrary bytes. Beyond "no crash": every entry is of a known type,
// a proxy entry has a host of name characters (or an IPv6 literal) and a port in range, a direct entry names nothing,
// and the entries written back out as an answer parse again to the same list.
#include "fuzz/fuzz_check.h"
#include "platform/proxy/pac_answer.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<char> input(data, data + size);
    std::string_view text(input.data(), input.size());
    for (bool https : { false, true }) {
        auto entries = net::parsePacAnswer(text, https);
        std::string written;
        for (const auto& entry : entries) {
            if (entry.type == net::ProxyTypeNone) {
                check(entry.host.empty() && entry.port == 0);
                written += "DIRECT; ";
                continue;
            }
            check(entry.type == net::ProxyTypeHTTP || entry.type == net::ProxyTypeHTTPS || entry.type == net::ProxyTypeSOCKS);
            check(!https || entry.type != net::ProxyTypeHTTP);
            check(!entry.host.empty());
            for (char c : entry.host)
                check(std::isalnum(static_cast<unsigned char>(c)) || std::string_view(".-_[]:").find(c) != std::string_view::npos);
            check(entry.port >= 1 && entry.port <= 65535);
            written += (entry.type == net::ProxyTypeSOCKS ? "SOCKS " : entry.type == net::ProxyTypeHTTPS ? "HTTPS " : "PROXY ") + entry.host + ":"
                + std::to_string(entry.port) + "; ";
        }
        check(net::parsePacAnswer(written, https) == entries);
    }
    return 0;
}
