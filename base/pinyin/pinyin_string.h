// pinyinString: the initial letters of a text's Chinese characters, for finding a courier
// company by typing initials ("快递" gives "KD"). Latin letters are kept as they are; every
// other character, and any character outside U+4E00..U+9FA5, gives nothing. A pure function
// over a fixed table; any thread may call it.
#pragma once

#include "platform/foundation/string.h"

#include <memory>

namespace base {

// A new mutable string (empty for an empty text), or nil when no memory can be had for it.
std::shared_ptr<ns::MutableString> pinyinString(const ns::String& text);

} // namespace base
