// Text that goes into scripts run in a page: values as JavaScript string literals, and the test
// for a callback name that may be called.
#pragma once

#include <string>
#include <string_view>

namespace corvo {

// `text` (UTF-8) as a single-quoted JavaScript string literal: backslash, quotes, control
// characters, U+2028 and U+2029 and "<" escaped, so no value can end the literal or the script.
std::string javaScriptStringLiteral(std::string_view text);
// JSON text made safe to put into script text: U+2028 and U+2029 escaped (JSON allows them raw,
// older script engines end a line there).
std::string scriptSafeJSON(std::string_view json);
// A plain dotted identifier ("done", "app.login.done"): ASCII letters, digits, "_" and "$",
// no part empty or starting with a digit. Nothing else may be called from a reply.
bool isPlainDottedIdentifier(std::string_view name);

} // namespace corvo
