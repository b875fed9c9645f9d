// The connector's two string operations. Indices and ranges count UTF-16 code units, as the
// platform's strings do; a range past the end raises NSRangeException.
#pragma once

#include "platform/foundation/string.h"

#include <memory>
#include <string_view>

namespace pipit {

// The characters before `range`, then `replacement`, then the characters after `range`.
std::shared_ptr<ns::String> stringByReplacingRange(const ns::String& text, ns::Range range, std::string_view replacement);
// `text` without leading and trailing white space and line breaks.
std::shared_ptr<ns::String> trimmedString(const ns::String& text);

} // namespace pipit
