/*
 * Keeps fields in a vector in order of first arrival; every lookup is a linear scan matching names
 * without regard to ASCII case. A name therefore appears once whatever its case, and it keeps the
 * spelling it was first added with. setValue and addValue check the name and value before touching
 * the vector, so a call that raises leaves the fields unchanged.
 */
#include "platform/net/url_header_fields.h"

#include "platform/foundation/object.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

// Lengths are compared first; the cast to unsigned char keeps bytes above 127 within what
// std::tolower accepts.
bool sameFieldName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool HTTPHeaderFields::isValidName(std::string_view name)
{
    // These are the HTTP token symbols besides letters and digits; an empty name is rejected.
    static constexpr std::string_view tokenSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || tokenSymbols.find(c) != std::string_view::npos;
    });
}

bool HTTPHeaderFields::isValidValue(std::string_view value)
{
    // Only CR, LF and NUL are refused; tabs and other control bytes pass.
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void HTTPHeaderFields::check(std::string_view name, std::string_view value)
{
    if (!isValidName(name))
        ns::Exception::raise(ns::NSInvalidArgumentException, "HTTP header field name is not a token: \"" + std::string(name) + "\"");
    if (!isValidValue(value))
        ns::Exception::raise(ns::NSInvalidArgumentException, "HTTP header field value of \"" + std::string(name) + "\" holds a line break or NUL");
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::find(std::string_view name)
{
    return std::find_if(m_fields.begin(), m_fields.end(), [name](const Field& field) { return sameFieldName(field.first, name); });
}

std::optional<std::string> HTTPHeaderFields::valueForHTTPHeaderField(std::string_view name) const
{
    for (const auto& field : m_fields) {
        if (sameFieldName(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

void HTTPHeaderFields::setValue(std::string_view name, std::string_view value)
{
    check(name, value);
    if (auto it = find(name); it != m_fields.end())
        it->second = value;
    else
        m_fields.emplace_back(name, value);
}

void HTTPHeaderFields::addValue(std::string_view name, std::string_view value)
{
    check(name, value);
    if (auto it = find(name); it != m_fields.end()) {
        // With "Accept: a" already present, addValue("accept", "b") leaves one field "Accept: a,
        // b".
        it->second += ", ";
        it->second += value;
    } else {
        m_fields.emplace_back(name, value);
    }
}

void HTTPHeaderFields::removeField(std::string_view name)
{
    // Removes every field whose name matches, in any case.
    std::erase_if(m_fields, [name](const Field& field) { return sameFieldName(field.first, name); });
}

} // namespace net
