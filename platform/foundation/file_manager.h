// Files and folders: the platform's file manager and its path-text helpers.
//
// FileManager answers yes/no and hands failures back through an optional error out-parameter,
// as the platform does. Errors are in NSCocoaErrorDomain with the platform's file codes below;
// their user info names the path (NSFilePath) and carries the system's errno as an underlying
// NSPOSIXErrorDomain error. Nothing here overwrites: moving or copying onto an existing item
// fails with NSFileWriteFileExistsError. `createFileAtPath` replaces a file atomically.
// The path helpers work on text only and never touch the disk.
// Not for: reading and writing file contents (file_io.h, Data) or the sandbox's folders (sandbox.h).
#pragma once

#include "platform/foundation/object.h"

#include <memory>
#include <string>

namespace ns {

class Array;
class Data;
class Dictionary;
class Error;

inline constexpr long NSFileNoSuchFileError = 4;
inline constexpr long NSFileReadUnknownError = 256;
inline constexpr long NSFileReadNoPermissionError = 257;
inline constexpr long NSFileReadNoSuchFileError = 260;
inline constexpr long NSFileWriteUnknownError = 512;
inline constexpr long NSFileWriteNoPermissionError = 513;
inline constexpr long NSFileWriteFileExistsError = 516;
inline constexpr long NSFileWriteOutOfSpaceError = 640;
inline constexpr long NSFileWriteVolumeReadOnlyError = 642;

inline constexpr const char* NSFilePathErrorKey = "NSFilePath";

// Keys and values of `attributesOfItemAtPath`.
inline constexpr const char* NSFileSize = "NSFileSize";                         // Number (unsigned long long)
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate"; // Date
inline constexpr const char* NSFileType = "NSFileType";                         // String, one of:
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* NSFileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* NSFileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";

class FileManager final : public Object {
public:
    static std::shared_ptr<FileManager> defaultManager();

    std::string_view className() const override { return "NSFileManager"; }

    // Follow symbolic links.
    bool fileExistsAtPath(const std::string& path) const;
    bool fileExistsAtPath(const std::string& path, bool& isDirectory) const;

    // An existing folder is success only when intermediate folders are asked for.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, std::shared_ptr<Error>* error = nullptr);
    // Removes folders with everything in them.
    bool removeItemAtPath(const std::string& path, std::shared_ptr<Error>* error = nullptr);
    bool moveItemAtPath(const std::string& source, const std::string& destination, std::shared_ptr<Error>* error = nullptr);
    bool copyItemAtPath(const std::string& source, const std::string& destination, std::shared_ptr<Error>* error = nullptr);

    // The names in a folder (no "." or ".."), sorted; nil on failure.
    std::shared_ptr<Array> contentsOfDirectoryAtPath(const std::string& path, std::shared_ptr<Error>* error = nullptr) const;
    // NSFileSize, NSFileModificationDate and NSFileType of the item itself (links are not followed); nil on failure.
    std::shared_ptr<Dictionary> attributesOfItemAtPath(const std::string& path, std::shared_ptr<Error>* error = nullptr) const;

    // Writes the file (empty for nil contents) atomically, replacing one that is there.
    // Its folder must exist already.
    bool createFileAtPath(const std::string& path, const std::shared_ptr<Data>& contents);

    struct Token {};
    explicit FileManager(Token) { }
};

// Path text as the platform treats it: repeated slashes collapse, a trailing slash goes,
// the root "/" stays.
namespace path {

std::string appendingPathComponent(const std::string& path, const std::string& component);
std::string lastPathComponent(const std::string& path);
// Text after the last dot of the last component; none for names like ".profile" or "name.".
std::string pathExtension(const std::string& path);
std::string deletingLastPathComponent(const std::string& path);
std::string deletingPathExtension(const std::string& path);
// Unchanged for the root, an empty path, or an extension that is empty or holds a slash.
std::string appendingPathExtension(const std::string& path, const std::string& extension);

} // namespace path

} // namespace ns
