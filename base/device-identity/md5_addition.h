// NSString(MD5Addition): the MD5 digest of a text as 32 lower-case hex digits. Pure; any thread.
#pragma once

#include "platform/foundation/string.h"

#include <memory>
#include <string_view>

namespace base {

class MD5Addition {
public:
    // The digest of the UTF-8 bytes up to the first zero byte; nil for an empty text.
    static std::shared_ptr<ns::String> stringFromMD5(std::string_view text);

    MD5Addition() = delete;
};

} // namespace base
