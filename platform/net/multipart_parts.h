// What every writer of a multipart body needs to keep its parts apart.
#pragma once

#include <string>
#include <string_view>

namespace net {

// A name or file name inside a quoted part head: a quote or a line break would end the name or
// the head early and let a caller's text forge headers or parts.
std::string escapedForPartHead(std::string_view text);

// The usual boundary followed by sixteen random hex digits, for a body one of whose parts holds
// the usual boundary.
std::string randomBoundaryAfter(std::string_view usual);

} // namespace net
