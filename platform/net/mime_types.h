// MIME types by file extension, from the system's media-types table (/etc/mime.types).
// Extensions compare without regard to case; an unknown or empty extension gives nullopt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

std::optional<std::string> mimeTypeForPathExtension(std::string_view extension);

} // namespace net
