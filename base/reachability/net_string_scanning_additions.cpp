/*
 * Scanners over ASCII bytes. The digit and letter tests compare single bytes, so non-ASCII bytes
 * never match. ak_isIPAddress delegates to ipAddressFromText, so both share one grammar.
 */
#include "base/reachability/net_string_scanning_additions.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>

namespace base {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool NetStringScanningAdditions::ak_isTelephoneNumber(std::string_view text)
{
    // A lone "+" leaves the text empty and is refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool NetStringScanningAdditions::ak_hasLetters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), isLetter);
}

bool NetStringScanningAdditions::ak_isIPAddress(std::string_view text)
{
    return ipAddressFromText(text).has_value();
}

std::optional<in_addr> NetStringScanningAdditions::ipAddressFromText(std::string_view text)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        size_t start = at;
        unsigned value = 0;
        // At most three digits per part: "1234.1.1.1" stops after "123" and then fails, since the
        // next character is not a dot.
        while (at < text.size() && isDigit(text[at]) && at - start < 3)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (at != text.size())
        return std::nullopt;
    in_addr result {};
    result.s_addr = htonl(address);
    return result;
}

} // namespace base
