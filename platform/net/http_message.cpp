/*
 * Holds one HTTP/1.x request or response head and parses a response head one line at a time.
 * Fields are kept twice: m_fields has one entry per name, with repeats joined by ", ", and m_lines
 * has each received line apart, so headerFieldValues can return Set-Cookie values unjoined.
 * setHeaderField and removeHeaderField edit m_fields and drop the matching m_lines, so the two
 * views never disagree. appendResponseHeadLine fills both views and tracks, through m_last_field,
 * the field a continuation line extends.
 */
#include "platform/net/http_message.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

// Accepts printable ASCII other than space and the separators of the HTTP token grammar; an empty
// text is never a token, so "" is refused as a method or a field name.
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c > 32 && c < 127 && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' && c != ',' && c != ';'
            && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' && c != '=' && c != '{' && c != '}';
    });
}

// Strips only spaces and tabs at both ends; CR and LF are left to callers, which refuse lines that
// still hold them.
std::string_view trimmedLine(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Compares byte by byte after std::tolower, so "content-length" matches "Content-Length" but names
// of different length never match.
bool headerNamesEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::shared_ptr<HTTPMessage> HTTPMessage::createRequest(std::string_view method, const std::shared_ptr<ns::URL>& url, std::string_view version)
{
    // Method and version are checked so neither can carry bytes that would break the request line.
    if (!isToken(method) || !url || (version != HTTPVersion1_0 && version != HTTPVersion1_1))
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it and the message is built
    // with new inside the class.
    std::shared_ptr<HTTPMessage> message(new HTTPMessage);
    message->m_is_request = true;
    message->m_method = std::string(method);
    message->m_url = url;
    message->m_version = std::string(version);
    return message;
}

std::shared_ptr<HTTPMessage> HTTPMessage::createEmptyResponse()
{
    return std::shared_ptr<HTTPMessage>(new HTTPMessage);
}

// A linear search keeps the fields in first-given order and each name in the case it was first
// given in.
HTTPMessage::HeaderFields::iterator HTTPMessage::find(std::string_view name)
{
    return std::find_if(m_fields.begin(), m_fields.end(), [&](const auto& field) { return headerNamesEqual(field.first, name); });
}

HTTPMessage::HeaderFields::const_iterator HTTPMessage::find(std::string_view name) const
{
    return std::find_if(m_fields.begin(), m_fields.end(), [&](const auto& field) { return headerNamesEqual(field.first, name); });
}

std::optional<std::string> HTTPMessage::headerField(std::string_view name) const
{
    auto found = find(name);
    if (found == m_fields.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> HTTPMessage::headerFieldValues(std::string_view name) const
{
    std::vector<std::string> values;
    // Received lines come first, so a field that arrived twice yields two values; a field set by
    // hand has no lines left and falls back to its single value in m_fields.
    for (const auto& [key, value] : m_lines) {
        if (headerNamesEqual(key, name))
            values.push_back(value);
    }
    if (values.empty()) {
        if (auto value = headerField(name))
            values.push_back(*value);
    }
    return values;
}

bool HTTPMessage::setHeaderField(std::string_view name, std::string_view value)
{
    // The NUL needs the explicit length 3 in the search set, since a plain literal would end at
    // it.
    if (!isToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    auto found = find(name);
    if (found != m_fields.end())
        found->second = std::string(value);
    else
        m_fields.emplace_back(std::string(name), std::string(value));
    // From here headerFieldValues answers the value just set rather than the received lines.
    forgetLines(name);
    return true;
}

void HTTPMessage::removeHeaderField(std::string_view name)
{
    auto found = find(name);
    if (found != m_fields.end())
        m_fields.erase(found);
    forgetLines(name);
}

void HTTPMessage::forgetLines(std::string_view name)
{
    // The lines as received no longer say what the field holds.
    std::erase_if(m_lines, [&](const auto& line) { return headerNamesEqual(line.first, name); });
}

bool HTTPMessage::appendResponseHeadLine(std::string_view line)
{
    // A request is never filled line by line, and every line after the final empty line is
    // refused.
    if (m_is_request || m_complete)
        return false;
    // Only one trailing CR LF or LF is removed; a CR, LF or NUL left inside makes the line
    // unusable.
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.find_first_of("\r\n") != std::string_view::npos || line.find('\0') != std::string_view::npos)
        return false;

    if (!m_has_status) {
        // "HTTP/1.x NNN reason"; the reason may be empty.
        if (line.size() < 12 || !line.starts_with("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
            return false;
        std::string_view code = line.substr(9, 3);
        // Three digits not starting with 0, so codes run from 100 to 999.
        if (!std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); }) || code[0] == '0')
            return false;
        // A reason, when present, must follow a space, so "HTTP/1.1 2000" is refused.
        if (line.size() > 12 && line[12] != ' ')
            return false;
        m_version = std::string(line.substr(0, 8));
        // For example, "404" gives 4*100 + 0*10 + 4 = 404.
        m_status_code = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        m_status_line = std::string(line);
        m_has_status = true;
        m_fields.clear();
        m_lines.clear();
        m_last_field.reset();
        return true;
    }
    if (line.empty()) {
        // Only a 1xx head ends with the message still open: after "100 Continue" and its empty
        // line, everything is reset and the next line must be a new status line.
        if (m_status_code >= 100 && m_status_code < 200) {
            // An interim answer: the final head follows.
            m_has_status = false;
            m_fields.clear();
            m_lines.clear();
            m_last_field.reset();
            m_status_code = 0;
            m_status_line.clear();
            return true;
        }
        // Any other status completes the head, and m_complete then refuses every later line.
        m_complete = true;
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A continuation before any field has nothing to extend and is refused.
        if (!m_last_field)
            return false;
        auto more = trimmedLine(line);
        // The extra text joins both the merged field and the last received line with one space,
        // keeping both views in step; m_lines.back() is the line that set m_last_field, since both
        // are appended together.
        for (auto* value : { &m_fields[*m_last_field].second, &m_lines.back().second }) {
            if (!more.empty()) {
                if (!value->empty())
                    *value += ' ';
                *value += more;
            }
        }
        return true;
    }
    auto colon = line.find(':');
    // The name before the colon must be a token, so "Bad Name: x" is refused.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return false;
    auto name = line.substr(0, colon);
    auto value = trimmedLine(line.substr(colon + 1));
    m_lines.emplace_back(std::string(name), std::string(value));
    auto found = find(name);
    // A repeated name is joined in m_fields: two Set-Cookie lines "a=1" and "b=2" read as "a=1,
    // b=2" through headerField, while m_lines keeps them apart.
    if (found != m_fields.end()) {
        found->second += ", ";
        found->second += value;
        m_last_field = static_cast<size_t>(found - m_fields.begin());
    } else {
        m_fields.emplace_back(std::string(name), std::string(value));
        m_last_field = m_fields.size() - 1;
    }
    return true;
}

} // namespace net
