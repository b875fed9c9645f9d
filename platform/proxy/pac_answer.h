// The answer of a PAC script ("PROXY h:p; SOCKS h:p; DIRECT") as typed proxy entries.
//
// Rules: entries are separated by ';' and compared without regard to case or surrounding
// spaces. "DIRECT" is a None entry; "PROXY" and "HTTP" an HTTP proxy (HTTPS for an https URL,
// which it tunnels); "HTTPS" an HTTPS proxy; "SOCKS", "SOCKS4" and "SOCKS5" a SOCKS proxy.
// An entry without a host (letters, digits, '.', '-', '_', or an IPv6 literal in brackets) and a
// port of 1 to 65535, or of a kind not listed, is skipped; an answer with no usable entry gives
// an empty list.
#pragma once

#include "platform/proxy/proxy_settings.h"

#include <string_view>
#include <vector>

namespace net {

std::vector<ProxyEntry> parsePacAnswer(std::string_view answer, bool httpsURL = false);

} // namespace net
