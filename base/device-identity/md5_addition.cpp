#include "base/device-identity/md5_addition.h"

#include "platform/crypto/md5.h"
#include "platform/foundation/format.h"

namespace base {

std::shared_ptr<ns::String> MD5Addition::stringFromMD5(std::string_view text)
{
    if (text.empty())
        return nullptr;
    // The digest has always been taken of the C string, which ends at a zero byte.
    text = text.substr(0, text.find('\0'));
    std::string digest;
    digest.reserve(32);
    for (uint8_t byte : crypto::md5(text))
        digest += ns::format("%02x", byte);
    return ns::str(digest);
}

} // namespace base
