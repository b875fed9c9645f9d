// The web login's URL text operations: trimming, escaping a query value, and the two query
// parsers (they differ: one unescapes keys and answers empty when its separator is absent, the
// other takes the text as a whole and leaves keys as they are).
//
// Rules: nothing here fails on any input. A piece without "=" is skipped; an escape that does not
// decode to UTF-8 is kept as it stands.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvo {

// Without leading and trailing white space and line breaks.
std::shared_ptr<ns::String> trim(const ns::String& text);
// Percent escapes removed (when they decode), then everything but A-Z a-z 0-9 - . _ ~ escaped.
std::string stringByEncodeUrl(std::string_view text);
// The pairs after the first `separator` ("?", "#"): unescaped key = unescaped value (all after
// the first "=") for pieces with a non-empty key. Empty when the separator does not occur.
std::shared_ptr<ns::Dictionary> dictionaryByParseUrlFromSeparator(std::string_view text, std::string_view separator);
// The pairs of the whole text: key as written = unescaped value (all after the first "=");
// pieces without "=" name nothing; later keys replace earlier ones.
std::shared_ptr<ns::MutableDictionary> parseURLParams(std::string_view text);
// base + "?" + key=escaped value pairs in the dictionary's order; the base alone without params.
std::shared_ptr<ns::String> generateUrlString(std::string_view base, const std::shared_ptr<ns::Dictionary>& params);

} // namespace corvo
