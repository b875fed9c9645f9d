// Whole-file reads and writes. Every write that replaces a file goes through
// `writeFileAtomically`: a temporary file beside the target, fsync, rename, so a crash
// leaves either the old content or the new one, never a mix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// nullopt when the file cannot be opened or read.
std::optional<std::vector<uint8_t>> readFile(const std::string& path);
// Creates missing parent folders. Answers whether the new content is in place. The file gets
// `mode` (less the umask) from its creation, so a private file is never readable by others.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode = 0644);
inline bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644)
{
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode);
}
// Plain overwrite, for callers that ask for a non-atomic write.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace ns
