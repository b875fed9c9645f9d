/*
 * Extends the platform text scanner with character-level moves and comment skipping, counted in
 * UTF-16 units of the scanner's string. Each function reads or sets the scan location directly, so
 * they mix freely with the scanner's own scans. The comment scanners copy the string's units,
 * search them, hand the body out as UTF-8 and leave the location just past what they consumed; a
 * malformed C comment raises NSGenericException rather than answering false.
 */
#include "base/json-scan/scanner_extensions.h"

#include "base/json-scan/scan_data_scanner.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/scanner.h"
#include "platform/foundation/string.h"

namespace base::jsonscan {

namespace {

bool matchesAt(const std::u16string& units, size_t at, std::u16string_view text)
{
    // The size check keeps compare from throwing when `at` is past the end; a shorter tail simply
    // compares unequal.
    return units.size() >= at && units.compare(at, text.size(), text) == 0;
}

std::string utf8Of(const std::u16string& units, size_t from, size_t to)
{
    // A body that fails to convert to UTF-8 comes out as an empty string, not an error.
    return ns::fromUTF16(std::u16string_view(units).substr(from, to - from)).value_or(std::string());
}

} // namespace

std::shared_ptr<ns::String> remainingString(const ns::Scanner& scanner)
{
    return scanner.string()->substringFromIndex(scanner.scanLocation());
}

char16_t currentCharacter(const ns::Scanner& scanner)
{
    const auto& string = *scanner.string();
    return scanner.scanLocation() < string.length() ? string.characterAtIndex(scanner.scanLocation()) : 0;
}

char16_t scanCharacter(ns::Scanner& scanner)
{
    char16_t character = currentCharacter(scanner);
    if (scanner.scanLocation() < scanner.string()->length())
        scanner.setScanLocation(scanner.scanLocation() + 1);
    return character;
}

bool scanCharacter(ns::Scanner& scanner, char16_t character)
{
    // At the end the answer is false even for a requested 0, which currentCharacter would
    // otherwise match.
    if (scanner.scanLocation() >= scanner.string()->length() || currentCharacter(scanner) != character)
        return false;
    scanner.setScanLocation(scanner.scanLocation() + 1);
    return true;
}

void backtrack(ns::Scanner& scanner, size_t count)
{
    // Checked before moving, so a failed backtrack leaves the location where it was.
    if (count > scanner.scanLocation())
        ns::Exception::raise(ns::NSGenericException, "Backtracked too far.");
    scanner.setScanLocation(scanner.scanLocation() - count);
}

bool scanCStyleComment(ns::Scanner& scanner, std::string* into)
{
    const std::u16string units = scanner.string()->utf16();
    const size_t start = scanner.scanLocation();
    if (!matchesAt(units, start, u"/*"))
        return false;
    const size_t end = units.find(u"*/", start + 2);
    if (end == std::u16string::npos)
        ns::Exception::raise(ns::NSGenericException, "Started to scan a C style comment but it wasn't terminated.");
    if (units.find(u"/*", start + 2) < end)
        ns::Exception::raise(ns::NSGenericException, "C style comments should not be nested.");
    if (!matchesAt(units, end, u"*/"))
        ns::Exception::raise(ns::NSGenericException, "C style comment did not end correctly.");
    if (into)
        *into = utf8Of(units, start + 2, end);
    scanner.setScanLocation(end + 2);
    return true;
}

bool scanCPlusPlusStyleComment(ns::Scanner& scanner, std::string* into)
{
    const std::u16string units = scanner.string()->utf16();
    const size_t start = scanner.scanLocation();
    if (!matchesAt(units, start, u"//"))
        return false;
    const auto& breaks = *linebreaksCharacterSet();
    size_t end = start + 2;
    while (end < units.size() && !breaks.characterIsMember(units[end]))
        ++end;
    if (into)
        *into = utf8Of(units, start + 2, end);
    size_t after = end;
    // Every consecutive line-break unit is consumed, so blank lines after the comment are skipped
    // too.
    while (after < units.size() && breaks.characterIsMember(units[after]))
        ++after;
    scanner.setScanLocation(after);
    return true;
}

} // namespace base::jsonscan
