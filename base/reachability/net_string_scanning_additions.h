// NSString(NetStringScanningAdditions): whole-text tests the reachability probe uses to tell an
// address from a host name. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include <netinet/in.h>

namespace base {

class NetStringScanningAdditions {
public:
    // An optional '+' followed by one or more ASCII digits, nothing else.
    static bool ak_isTelephoneNumber(std::string_view text);
    // At least one ASCII letter.
    static bool ak_hasLetters(std::string_view text);
    // Four decimal numbers of one to three digits, each 0 to 255, joined by dots.
    static bool ak_isIPAddress(std::string_view text);

    // The address `ak_isIPAddress` accepted, its parts read as the decimals it checked
    // ("010" is ten); nullopt for anything it refuses.
    static std::optional<in_addr> ipAddressFromText(std::string_view text);

    NetStringScanningAdditions() = delete;
};

} // namespace base
