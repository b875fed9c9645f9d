// The character set the service client escapes form values with, for ns::percentEscape:
// only A-Z a-z 0-9 - . _ stay as they are. Everything else is escaped, in particular the
// URL-legal characters that mean something in a URL or a form body:
// : / ? # [ ] @ ! $ & ' ( ) * + , ; = ~ and space " < > % { } | \ ^ `
//     ns::percentEscape(base64, *net::URLFormValueAllowedCharacterSet())   // "+" -> "%2B"
#pragma once

#include "platform/foundation/character_set.h"

#include <memory>

namespace net {

std::shared_ptr<ns::CharacterSet> URLFormValueAllowedCharacterSet();

} // namespace net
