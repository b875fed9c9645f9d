// The kit's two percent-escaping sets. Request building escapes every reserved character;
// URLTools' set names a typographic apostrophe (U+2019) where the other has "'", and lacks "@",
// so "'" and "@" pass through its queries as they are.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvo {

// UTF-8 escaping that leaves only A-Z a-z 0-9 - . _ ~ (reserved "!*'();:@&=+$,/?%#[]" escaped).
std::string escapeRequestValue(std::string_view text);
// UTF-8 escaping that leaves A-Z a-z 0-9 - . _ ~ ' @ (reserved "!*’();:&=+$,/?%#[]" escaped).
std::string escapeURLToolsValue(std::string_view text);

class URLTools {
public:
    // base + "?" + key=value pairs joined by "&", values escaped; nil for a nil base.
    static std::shared_ptr<ns::String> GetURLWithParam(const std::shared_ptr<ns::String>& base, const std::shared_ptr<ns::Dictionary>& params);
};

} // namespace corvo
