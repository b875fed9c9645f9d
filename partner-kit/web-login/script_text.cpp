/*
 * Builds text that can be spliced into page scripts by walking UTF-8 input byte by byte and
 * escaping what could break a literal or a line. It also checks callback names with a small state
 * machine over their characters.
 */
#include "partner-kit/web-login/script_text.h"

#include <cstdio>

namespace corvo {

namespace {

constexpr std::string_view LineSeparator = "\xE2\x80\xA8";
constexpr std::string_view ParagraphSeparator = "\xE2\x80\xA9";

std::string unicodeEscape(unsigned code)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
    return buffer;
}

} // namespace

std::string javaScriptStringLiteral(std::string_view text)
{
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The three-byte separator sequences are tested before single bytes so none of their bytes
        // is copied raw; near the end substr just yields a shorter view that fails the match.
        if (text.substr(i, 3) == LineSeparator || text.substr(i, 3) == ParagraphSeparator) {
            out += text.substr(i, 3) == LineSeparator ? "\\u2028" : "\\u2029";
            // Together with the loop's ++i this moves past all three bytes.
            i += 2;
        } else if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || c == '<') {
            out += unicodeEscape(c);
        } else {
            // Bytes of 0x80 and above fall through here unchanged, so other multi-byte UTF-8
            // characters stay whole.
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string scriptSafeJSON(std::string_view json)
{
    std::string out;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json.substr(i, 3) == LineSeparator || json.substr(i, 3) == ParagraphSeparator) {
            out += json.substr(i, 3) == LineSeparator ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            // Everything else, quotes and backslashes included, is copied as it is, so the input
            // must already be valid JSON.
            out += json[i];
        }
    }
    return out;
}

bool isPlainDottedIdentifier(std::string_view name)
{
    // True at the start and after each dot; a dot while it is true (an empty part) fails, as does
    // a digit.
    bool partStart = true;
    for (char c : name) {
        if (c == '.') {
            if (partStart)
                return false;
            partStart = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !partStart))
            return false;
        partStart = false;
    }
    // Rejects "" and a trailing dot: "app." ends with partStart true. "a.b2" passes; "a.2b" fails
    // at the 2.
    return !name.empty() && !partStart;
}

} // namespace corvo
