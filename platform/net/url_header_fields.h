// HTTP header fields as requests and responses carry them: names compare without regard to
// case, order of arrival is kept, and a repeated field is one field whose values are joined by
// ", " (as the platform joins them). Names must be HTTP tokens and values must not break a line;
// anything else raises NSInvalidArgumentException, so no caller can smuggle a header in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // Replaces the field's value (keeping its place), or adds the field.
    void setValue(std::string_view name, std::string_view value);
    // Joins `value` to the field's value with ", ", or adds the field.
    void addValue(std::string_view name, std::string_view value);
    void removeField(std::string_view name);

    const std::vector<Field>& fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.empty(); }

    static bool isValidName(std::string_view name);
    static bool isValidValue(std::string_view value);

private:
    std::vector<Field>::iterator find(std::string_view name);
    static void check(std::string_view name, std::string_view value);

    std::vector<Field> m_fields;
};

} // namespace net
