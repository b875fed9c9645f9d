/*
 * Implements the file manager on POSIX calls and std::filesystem, and turns each failing errno
 * into a Cocoa-domain error through `fail`. `fail` picks a platform code from the errno and from
 * whether the call was reading, writing or neither, and keeps the POSIX error underneath.
 * `defaultManager` hands out one shared instance. Existence checks that follow links use stat,
 * while removal, moving and copying test the item itself with lstat, and attributes describe the
 * item itself too. `createFileAtPath` writes through `writeFileAtomically`. The path helpers first
 * pass text through `normalized`, then split on its last slash or dot.
 */
#include "platform/foundation/file_manager.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace ns {

namespace {

enum class Access { Read, Write, Other };

// Only Read picks the read codes; Write and Other share the write codes, except that a missing
// item under Other or Write gives NSFileNoSuchFileError (4). For example, removing a missing path
// gives ENOENT with Other, so the code is 4, while copying from one uses Read and gives 260.
long cocoaCode(int err, Access access)
{
    bool read = access == Access::Read;
    switch (err) {
    case ENOENT: return access == Access::Read ? NSFileReadNoSuchFileError : NSFileNoSuchFileError;
    case EACCES:
    case EPERM: return read ? NSFileReadNoPermissionError : NSFileWriteNoPermissionError;
    case EEXIST: return NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT: return NSFileWriteOutOfSpaceError;
    case EROFS: return NSFileWriteVolumeReadOnlyError;
    default: return read ? NSFileReadUnknownError : NSFileWriteUnknownError;
    }
}

// Answers false so that callers can `return fail(...)`.
bool fail(std::shared_ptr<Error>* error, int err, const std::string& path, Access access)
{
    // Without an out-parameter nothing is built, but the answer is still false.
    if (!error)
        return false;
    // The message quotes the path ahead of the system's text for the errno.
    std::string message = "\"" + path + "\": " + std::strerror(err);
    auto underlying = Error::withDescription(NSPOSIXErrorDomain, err, std::strerror(err));
    *error = Error::create(NSCocoaErrorDomain, cocoaCode(err, access),
        Dictionary::create({
            { NSLocalizedDescriptionKey, str(message) },
            { NSFilePathErrorKey, str(path) },
            { NSUnderlyingErrorKey, underlying },
        }));
    return false;
}

// lstat does not follow links, so a dangling symbolic link counts as present here, though
// `fileExistsAtPath` says no. On failure, errno is left for the caller to pass to `fail`.
bool itemExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const char* fileType(mode_t mode)
{
    // The tests are exclusive, so their order does not matter; a FIFO matches none of them and
    // answers NSFileTypeUnknown.
    if (S_ISREG(mode)) return NSFileTypeRegular;
    if (S_ISDIR(mode)) return NSFileTypeDirectory;
    if (S_ISLNK(mode)) return NSFileTypeSymbolicLink;
    if (S_ISSOCK(mode)) return NSFileTypeSocket;
    if (S_ISCHR(mode)) return NSFileTypeCharacterSpecial;
    if (S_ISBLK(mode)) return NSFileTypeBlockSpecial;
    return NSFileTypeUnknown;
}

// Repeated slashes collapse to one; a trailing slash goes unless it is the root.
std::string normalized(const std::string& path)
{
    // Example: "//a//b/" keeps the first slash, drops the second and the fourth, and becomes
    // "/a/b/", then "/a/b" once the trailing slash goes. "///" reduces to "/" and stays, and ""
    // stays "".
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out.push_back(c);
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

std::shared_ptr<FileManager> FileManager::defaultManager()
{
    // A function-local static, so it is made on the first call, once per process, and C++ makes
    // that first initialization thread-safe.
    static const auto manager = std::make_shared<FileManager>(Token {});
    return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const
{
    bool isDirectory;
    return fileExistsAtPath(path, isDirectory);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool& isDirectory) const
{
    struct stat st {};
    // stat follows links, so a dangling link answers false, and `isDirectory` is left untouched
    // whenever the answer is false.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, std::shared_ptr<Error>* error)
{
    // An empty path is reported as ENOENT, which under Write gives NSFileNoSuchFileError.
    if (path.empty())
        return fail(error, ENOENT, path, Access::Write);
    // Folders in the sandbox are the application's alone, as its container is on a phone.
    if (!withIntermediateDirectories) {
        // Here an existing item fails with EEXIST (516), unlike the intermediate case below.
        if (::mkdir(path.c_str(), 0700) != 0)
            return fail(error, errno, path, Access::Write);
        return true;
    }
    std::string made;
    // Iterating an fs::path gives "/" first for an absolute path, then each name, plus an empty
    // element after a trailing slash. For "/x/y" the loop makes "/", "/x" and then "/x/y"; for
    // "a/b" it makes "a", then "a/b".
    for (const auto& part : fs::path(path)) {
        std::string piece = part.string();
        if (piece.empty())
            continue;
        // The three-way join keeps an absolute path from gaining a double slash after the root.
        made = made.empty() ? piece : made == "/" ? "/" + piece : made + "/" + piece;
        // EEXIST is accepted at every level, even when a file rather than a folder is there; the
        // check after the loop catches that case for the last component.
        if (made == "/" || ::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        int err = errno;
        return fail(error, err, path, Access::Write);
    }
    // A file in the way is reported as the platform does: the item exists.
    bool isDirectory = false;
    // After the loop, a non-folder at the path is reported as EEXIST, and nothing at all as
    // ENOENT.
    if (!fileExistsAtPath(path, isDirectory) || !isDirectory)
        return fail(error, fileExistsAtPath(path) ? EEXIST : ENOENT, path, Access::Write);
    return true;
}

bool FileManager::removeItemAtPath(const std::string& path, std::shared_ptr<Error>* error)
{
    // errno still holds lstat's failure; with Other, a missing item gives code 4.
    if (!itemExists(path))
        return fail(error, errno, path, Access::Other);
    std::error_code ec;
    // remove_all removes a symbolic link itself, not what it points to, and empties folders before
    // removing them. ec.value() is passed on as the errno.
    fs::remove_all(path, ec);
    if (ec)
        return fail(error, ec.value(), path, Access::Write);
    return true;
}

bool FileManager::moveItemAtPath(const std::string& source, const std::string& destination, std::shared_ptr<Error>* error)
{
    if (!itemExists(source))
        return fail(error, errno, source, Access::Other);
    // This is checked before rename, because rename on POSIX would silently replace an existing
    // file.
    if (itemExists(destination))
        return fail(error, EEXIST, destination, Access::Write);
    if (::rename(source.c_str(), destination.c_str()) == 0)
        return true;
    // EXDEV means the two paths are on different file systems. If the copy succeeds but the
    // removal fails, the item exists at both paths, and the error describes the removal.
    if (errno != EXDEV)
        return fail(error, errno, source, Access::Write);
    // Another file system: copy, then remove the original.
    return copyItemAtPath(source, destination, error) && removeItemAtPath(source, error);
}

bool FileManager::copyItemAtPath(const std::string& source, const std::string& destination, std::shared_ptr<Error>* error)
{
    // A missing source is reported with Read (260 for ENOENT), whereas move and remove report it
    // with Other (4).
    if (!itemExists(source))
        return fail(error, errno, source, Access::Read);
    if (itemExists(destination))
        return fail(error, EEXIST, destination, Access::Write);
    std::error_code ec;
    // recursive copies whole folder trees, and copy_symlinks copies links as links instead of
    // their targets. Failures name the destination path.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        return fail(error, ec.value(), destination, Access::Write);
    return true;
}

std::shared_ptr<Array> FileManager::contentsOfDirectoryAtPath(const std::string& path, std::shared_ptr<Error>* error) const
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        fail(error, errno, path, Access::Read);
        return nullptr;
    }
    std::vector<std::string> names;
    // readdir gives entries in no set order; the sort below makes the answer stable, using
    // bytewise std::string comparison.
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<Id> items;
    items.reserve(names.size());
    for (const auto& name : names)
        items.push_back(str(name));
    return Array::create(std::move(items));
}

std::shared_ptr<Dictionary> FileManager::attributesOfItemAtPath(const std::string& path, std::shared_ptr<Error>* error) const
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        fail(error, errno, path, Access::Read);
        return nullptr;
    }
    // The seconds and the nanoseconds combine into one interval: tv_sec 100 with tv_nsec 250000000
    // gives 100.25.
    double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // Since lstat was used, NSFileSize for a link is the size of the link itself.
    return Dictionary::create({
        { NSFileSize, Number::numberWithUnsignedLongLong(static_cast<unsigned long long>(st.st_size)) },
        { NSFileModificationDate, Date::withTimeIntervalSince1970(modified) },
        { NSFileType, str(fileType(st.st_mode)) },
    });
}

bool FileManager::createFileAtPath(const std::string& path, const std::shared_ptr<Data>& contents)
{
    bool isDirectory = false;
    // Failures here give false only; this method takes no error out-parameter.
    if (path.empty() || (fileExistsAtPath(path, isDirectory) && isDirectory))
        return false;
    // A bare name such as "a" has an empty parent and skips the check; "/a" has the parent "/".
    std::string parent = path::deletingLastPathComponent(path);
    if (!parent.empty() && !(fileExistsAtPath(parent, isDirectory) && isDirectory))
        return false;
    // Nil contents write an empty file, with the default PrivateFileMode.
    if (!contents)
        return writeFileAtomically(path, std::string_view());
    return writeFileAtomically(path, contents->span());
}

namespace path {

std::string appendingPathComponent(const std::string& path, const std::string& component)
{
    if (path.empty())
        return normalized(component);
    if (component.empty())
        return normalized(path);
    // Example: "/a/" with "/b" joins to "/a///b", which normalizes to "/a/b".
    return normalized(path + "/" + component);
}

std::string lastPathComponent(const std::string& path)
{
    // Examples: "/a/b/" gives "b"; "/" gives "/"; a name with no slash, or "", comes back whole.
    std::string p = normalized(path);
    if (p == "/")
        return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string pathExtension(const std::string& path)
{
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    // "a.tar.gz" gives "gz"; ".profile" has its dot at 0 and "name." has it last, so both give
    // none.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return {};
    return last.substr(dot + 1);
}

std::string deletingLastPathComponent(const std::string& path)
{
    std::string p = normalized(path);
    if (p == "/")
        return p;
    auto slash = p.rfind('/');
    // "a" gives ""; "/a" has its slash at 0 and gives "/"; "a/b" gives "a".
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string deletingPathExtension(const std::string& path)
{
    std::string p = normalized(path);
    std::string extension = pathExtension(p);
    if (extension.empty())
        return p;
    // Example: "/a/b.txt" has the extension "txt", so 3 + 1 bytes are cut, giving "/a/b".
    return p.substr(0, p.size() - extension.size() - 1);
}

std::string appendingPathExtension(const std::string& path, const std::string& extension)
{
    std::string p = normalized(path);
    // Example: "/a/b" with "txt" gives "/a/b.txt"; "/a" with "x/y" comes back as "/a".
    if (p.empty() || p == "/" || extension.empty() || extension.find('/') != std::string::npos)
        return p;
    return p + "." + extension;
}

} // namespace path

} // namespace ns
