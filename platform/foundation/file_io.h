// Whole-file reads and writes. Every write that replaces a file goes through
// `writeFileAtomically`: a temporary file beside the target, fsync, rename, so a crash
// leaves either the old content or the new one, never a mix.
// Files that are their owner's alone (secrets, what the device's programs hand each other) are
// written with PrivateFileMode into a folder made by createPrivateFolder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned PrivateFolderMode = 0700;

// nullopt when the file cannot be opened or read. With a `limit`, for files that other programs
// write: only a regular file is read, and one of more than `limit` bytes (also one that grows past
// it meanwhile) is not; `refusedSize`, when given, is then set to the size found, and stays 0 when
// the file was not read for another reason.
std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::optional<size_t> limit = std::nullopt, uint64_t* refusedSize = nullptr);
// Creates missing parent folders. Answers whether the new content is in place. The file gets
// `mode` (less the umask) from its creation, so a private file is never readable by others.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode = 0644);
inline bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644)
{
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode);
}
// Plain overwrite, for callers that ask for a non-atomic write.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

// What createPrivateFolder does with a folder that is there already: leaves it as it is (it may
// be one the user named, such as the device folder), or makes it private as well.
enum class ExistingFolder { Keep, MakePrivate };
// Makes `folder` with PrivateFolderMode, and the folders it needs with the usual modes. Answers
// whether the folder is there afterwards.
bool createPrivateFolder(const std::string& folder, ExistingFolder existing = ExistingFolder::Keep);

} // namespace ns
