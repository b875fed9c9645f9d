/*
 * Reads and writes whole files on POSIX descriptors: reads take an optional size limit, and writes
 * go in place or through a temporary file and a rename. Folders are made with the private folder
 * mode and checked for ownership. Writes first create missing parent folders through
 * createPrivateFolders, whose result they do not check.
 */
#include "platform/foundation/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ns {

namespace {

// Loops because write may take fewer bytes than asked; an interrupted call is retried, and any
// other error fails.
bool writeAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void makeParent(const std::string& path)
{
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        createPrivateFolders(parent.string());
}

} // namespace

std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::optional<size_t> limit, uint64_t* refusedSize)
{
    // Zeroed first, so it is non-zero only when the limit refused the file.
    if (refusedSize)
        *refusedSize = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Directories always fail; with a limit, only regular files are read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (limit && !S_ISREG(st.st_mode))) {
        ::close(fd);
        return std::nullopt;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> bytes;
    // A file whose stat size already exceeds the limit is not read at all; size keeps that value,
    // and it is reported as refused.
    if (!limit || size <= *limit) {
        bytes.reserve(static_cast<size_t>(size));
        uint8_t buffer[65536];
        // A file that grows past the limit meanwhile is refused all the same.
        while (!limit || bytes.size() <= *limit) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                return std::nullopt;
            }
            if (n == 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        // For example, limit 100 and a file stat'd at 80 that has grown to 200: the read brings
        // 200 bytes, 200 > 100 ends the loop, and size 200 is refused and reported.
        size = bytes.size();
    }
    ::close(fd);
    if (limit && size > *limit) {
        if (refusedSize)
            *refusedSize = size;
        return std::nullopt;
    }
    return bytes;
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode)
{
    makeParent(path);
    // Each thread seeds its own generator once.
    thread_local std::mt19937_64 random { std::random_device {}() };
    // The temporary sits beside the target and is named from the pid and 24 random bits, so the
    // rename stays within one folder and concurrent writers are unlikely to collide.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() & 0xffffff);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    // The data is synced before the rename, so the target name is not switched to a half-written
    // file; a failed close also counts as failure.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary is removed and the target is left as it was.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    auto parent = std::filesystem::path(path).parent_path();
    // A failure to open or sync the folder is ignored, as the file itself is already in place.
    int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    makeParent(path);
    // Truncates and rewrites the target itself, without a temporary file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, PrivateFileMode);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    return (::close(fd) == 0) && ok;
}

bool createPrivateFolder(const std::string& folder)
{
    auto parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty())
        createPrivateFolders(parent.string());
    // An existing path is accepted here and judged below.
    if (::mkdir(folder.c_str(), PrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    // Opened, not named, from here on: what is checked is what is changed.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Succeeds only for a folder owned by the effective user whose permission bits are
    // PrivateFolderMode or can be changed to it.
    bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    bool made = ours && ((info.st_mode & 07777) == PrivateFolderMode || ::fchmod(fd, PrivateFolderMode) == 0);
    ::close(fd);
    return made;
}

void createPrivateFolders(const std::string& folder)
{
    std::filesystem::path path(folder);
    std::error_code ec;
    // Stops at an empty path or an existing folder; the comparison with parent_path stops the
    // recursion at the root.
    if (path.empty() || std::filesystem::is_directory(path, ec))
        return;
    if (path.has_parent_path() && path.parent_path() != path)
        createPrivateFolders(path.parent_path().string());
    ::mkdir(path.c_str(), PrivateFolderMode);
}

} // namespace ns
