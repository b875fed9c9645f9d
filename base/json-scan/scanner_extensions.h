// Additions to the platform's text scanner: the current character, single-character scans,
// stepping back, and C and C++ comments (NSGenericException for a nested or unterminated one).
#pragma once

#include <memory>
#include <string>

namespace ns {
class Scanner;
class String;
}

namespace base::jsonscan {

// The text from the scan location on.
std::shared_ptr<ns::String> remainingString(const ns::Scanner& scanner);
// The UTF-16 unit at the location, 0 at the end.
char16_t currentCharacter(const ns::Scanner& scanner);
// The same, moving past it.
char16_t scanCharacter(ns::Scanner& scanner);
// Moves past the unit only when it is `character`.
bool scanCharacter(ns::Scanner& scanner, char16_t character);
// Moves the location back by `count`; NSGenericException "Backtracked too far." before the start.
void backtrack(ns::Scanner& scanner, size_t count);
// After "/*", the text up to "*/", both markers consumed.
bool scanCStyleComment(ns::Scanner& scanner, std::string* into = nullptr);
// After "//", the text up to the first line break; the line breaks after it are consumed.
bool scanCPlusPlusStyleComment(ns::Scanner& scanner, std::string* into = nullptr);

} // namespace base::jsonscan
