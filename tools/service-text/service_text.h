// The text helpers the local services share: their pages and redirects escape the same way.
#pragma once

#include <string>
#include <string_view>

namespace service_text {

// The value of one hex digit, either case; -1 for any other character.
int hexValue(char c);

// Everything but letters, digits and "-._~" as %XX with upper-case hex digits.
std::string escapeQueryValue(std::string_view text);

// The text with "&", "<", ">" and '"' as entities, for element text and quoted attributes.
std::string escapeHtml(std::string_view text);

} // namespace service_text
