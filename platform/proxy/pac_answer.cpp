/*
 * Turns the text a PAC script answers into proxy entries, in the order written. parsePacAnswer
 * cuts the text at each ';' and reads each item's leading keyword. For proxy kinds it checks the
 * rest with splitHostPort before adding an entry. An item that fails a check is dropped alone, so
 * the other items still count.
 */
#include "platform/proxy/pac_answer.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

namespace {

std::string_view trimmed(std::string_view text)
{
    // Also drops CR and LF, so an answer ending in a line break still parses.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string uppercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// "host:port", "[v6]:port"; false when either is missing or the port is out of range.
bool splitHostPort(std::string_view text, std::string& host, int& port)
{
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". An empty
    // name or an empty port is refused here.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string_view name = text.substr(0, colon);
    std::string_view digits = text.substr(colon + 1);
    // A name, or an IPv6 literal in brackets; nothing else may reach a connection.
    auto allIn = [](std::string_view text, std::string_view allowed) {
        return std::all_of(text.begin(), text.end(), [&](char c) { return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos; });
    };
    // The brackets stay part of the host that is written out. A bare IPv6 address such as "::1:80"
    // fails, since ':' is not allowed outside brackets.
    if (name.front() == '[') {
        std::string_view inner = name.substr(1, name.size() - 2);
        if (name.size() < 3 || name.back() != ']' || !allIn(inner, ":.") || inner.find(':') == std::string_view::npos)
            return false;
    } else if (!allIn(name, ".-_")) {
        return false;
    }
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes no sign, so "+80" and "80x" fail, and "0" or "70000" fall outside the
    // range. host and port are written only after every check passes.
    if (error != std::errc {} || end != digits.data() + digits.size() || value < 1 || value > 65535)
        return false;
    host = std::string(name);
    port = value;
    return true;
}

} // namespace

std::vector<ProxyEntry> parsePacAnswer(std::string_view answer, bool httpsURL)
{
    std::vector<ProxyEntry> entries;
    while (!answer.empty()) {
        size_t semicolon = answer.find(';');
        std::string_view item = trimmed(answer.substr(0, semicolon));
        // At the last item, answer becomes empty and the loop ends. An empty item from ";;" or a
        // trailing ';' is skipped.
        answer = semicolon == std::string_view::npos ? std::string_view {} : answer.substr(semicolon + 1);
        if (item.empty())
            continue;
        size_t gap = item.find_first_of(" \t");
        std::string keyword = uppercased(item.substr(0, gap));
        std::string_view rest = gap == std::string_view::npos ? std::string_view {} : trimmed(item.substr(gap));
        if (keyword == "DIRECT") {
            // DIRECT followed by anything is dropped. A bare DIRECT adds a default-constructed
            // entry.
            if (rest.empty())
                entries.push_back({});
            continue;
        }
        // "PROXY a:1; DIRECT" gives an HTTPS entry for a:1 and then the direct entry when httpsURL
        // is true. It gives an HTTP entry for a:1 when httpsURL is false.
        std::string_view type;
        if (keyword == "PROXY" || keyword == "HTTP")
            type = httpsURL ? ProxyTypeHTTPS : ProxyTypeHTTP;
        else if (keyword == "HTTPS")
            type = ProxyTypeHTTPS;
        else if (keyword == "SOCKS" || keyword == "SOCKS4" || keyword == "SOCKS5")
            type = ProxyTypeSOCKS;
        else
            continue;
        ProxyEntry entry;
        if (!splitHostPort(rest, entry.host, entry.port))
            continue;
        entry.type = std::string(type);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace net
