/*
 * Looks up MIME types by file extension in a table built once from /etc/mime.types, where each
 * line names a type followed by its extensions. Table keys and queried extensions are both
 * lowercased, so lookups ignore case.
 */
#include "platform/net/mime_types.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace net {

namespace {

std::string lowercasedExtension(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

const std::unordered_map<std::string, std::string>& table()
{
    // Read once: the table does not change while the process runs.
    static const auto* map = [] {
        auto* made = new std::unordered_map<std::string, std::string>;
        std::ifstream file("/etc/mime.types");
        std::string line;
        // A missing or unreadable file yields no lines, which leaves the table empty so that every
        // lookup gives nullopt.
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string type, extension;
            words >> type;
            while (words >> extension)
                made->emplace(lowercasedExtension(extension), type);
        }
        return made;
    }();
    return *map;
}

} // namespace

std::optional<std::string> mimeTypeForPathExtension(std::string_view extension)
{
    if (extension.empty())
        return std::nullopt;
    auto found = table().find(lowercasedExtension(extension));
    if (found == table().end())
        return std::nullopt;
    return found->second;
}

} // namespace net
