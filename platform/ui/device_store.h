// The device folder's small shared stores: a lock file taken with flock (ns::FolderLock), and
// binary property lists replaced atomically beside it.
//
// For: the stores several processes on the device share through files (the URL scheme registry,
// the named pasteboards), so that each reads and replaces its file the same way.
// Not for: the application's own files (its sandbox, user defaults), which one process owns.
// Rules:
//  - writeBinaryPropertyList replaces the file atomically (file_io.h); false when the object is
//    no property list or the file could not be written.
//  - A damaged file is never deleted: setAsideDamaged renames it to "<name>.corrupt" (replacing
//    an older one) with a log line, so that it can be looked at while the store goes on.
//  - escapedFileName turns any name into one file name: letters, digits, '.', '_' and '-' stay;
//    every other byte becomes %XX, and so does a leading dot, so no name can climb out of its
//    folder or hide as (or clash with) a lock file.
//  - The stores' files are their owner's alone: folders made for them are private, files too
//    (ns::createPrivateFolder, ns::PrivateFileMode).
//  - Any program on the device writes these files: readDeviceFile reads none larger than
//    DeviceFileLimit, a few times the largest exchange (a message's 10 MiB of data beside as
//    much user information), and says why instead.
#pragma once

#include "platform/foundation/object.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::detail {

inline constexpr size_t DeviceFileLimit = 64u << 20;

// The file's bytes; nullopt when it cannot be read, and also, with `refusal` set to a sentence
// saying so (nothing read), when it holds more than DeviceFileLimit bytes.
std::optional<std::vector<uint8_t>> readDeviceFile(const std::string& path, std::string* refusal = nullptr);
bool writeBinaryPropertyList(const std::string& path, const ns::Id& propertyList);
void setAsideDamaged(const std::string& path, const std::string& why);
std::string escapedFileName(std::string_view name);

} // namespace ui::detail
