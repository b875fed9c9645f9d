/*
 * Builds the set once on first call, and returns that same shared set on every call after.
 */
#include "platform/net/url_escaping.h"

namespace net {

std::shared_ptr<ns::CharacterSet> URLFormValueAllowedCharacterSet()
{
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._");
    return set;
}

} // namespace net
