// Whole-file reads and writes. Every write that replaces a file goes through
// `writeFileAtomically`: a temporary file beside the target, fsync, rename, so a crash
// leaves either the old content or the new one, never a mix.
// Everything the sandbox and the device folder hold is their owner's alone, as an application's
// container is on a phone: files are written with PrivateFileMode unless a caller asks for
// another mode (what is meant for everyone, such as pictures of the source tree), and folders are
// made by createPrivateFolder.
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
// Creates missing parent folders with PrivateFolderMode. Answers whether the new content is in
// place. The file gets `mode` (less the umask) from its creation, so a private file is never
// readable by others, not even for a moment.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode = PrivateFileMode);
inline bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = PrivateFileMode)
{
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode);
}
// Plain overwrite, for callers that ask for a non-atomic write; a new file gets PrivateFileMode.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

// Makes `folder` and the missing folders it needs with PrivateFolderMode. A folder
// that is there already is made private too (an older version may have made it open to
// everyone), provided it is ours: one another user made first, in a place everyone may write, is
// never taken. Answers whether the folder is there afterwards, ours and private.
bool createPrivateFolder(const std::string& folder);
// Makes the missing folders of `folder` (and it) with PrivateFolderMode, leaving those there.
void createPrivateFolders(const std::string& folder);

} // namespace ns
