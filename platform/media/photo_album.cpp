/*
 * Saves pictures as numbered PNG files in one album folder that several processes share. save
 * encodes the picture, makes the private folder and takes an flock on the folder's lock file.
 * Still holding the lock, it picks the number after the highest existing one and writes the file
 * atomically. writeImageToSavedPhotosAlbum runs this on the calling thread, adds each saved path
 * to a process-wide list and posts the completion to the main run loop. writeError turns every
 * failure into a Cocoa error.
 */
#include "platform/media/photo_album.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/format.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace media {

namespace {

// The in-process list of saved paths, guarded by its own mutex; the flock guards only the folder,
// across processes.
struct Record {
    std::mutex lock;
    std::vector<std::string> paths;
};

Record& record()
{
    static auto* shared = new Record();
    return *shared;
}

// Holds an exclusive flock on the album's lock file while numbering and writing.
class AlbumLock {
public:
    explicit AlbumLock(const std::string& folder)
    {
        m_fd = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ns::PrivateFileMode);
        // When the open fails, its errno is kept for the error report and the object stays
        // unlocked.
        if (m_fd < 0) {
            m_errno = errno;
            return;
        }
        // flock is retried when a signal interrupts it; any other failure keeps the errno, closes
        // the file and leaves the object unlocked.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_errno = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~AlbumLock()
    {
        // Closing the descriptor releases the flock, so the lock lasts exactly as long as this
        // object.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AlbumLock(const AlbumLock&) = delete;
    AlbumLock& operator=(const AlbumLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }
    int error() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};

std::shared_ptr<ns::Error> writeError(int posixError, std::string description)
{
    // Permission-type POSIX errors map to 513 and all others to 512; a zero code adds no
    // underlying error.
    bool denied = posixError == EACCES || posixError == EPERM || posixError == EROFS;
    auto info = ns::MutableDictionary::create();
    info->setObject(ns::String::create(description), ns::NSLocalizedDescriptionKey);
    if (posixError != 0) {
        info->setObject(ns::Error::withDescription(ns::NSPOSIXErrorDomain, posixError, std::strerror(posixError)),
            ns::NSUnderlyingErrorKey);
    }
    return ns::Error::create(ns::NSCocoaErrorDomain, denied ? FileWriteNoPermissionError : FileWriteUnknownError, info);
}

// The number after the highest "IMG_<n>.PNG" in the folder.
unsigned long nextNumber(const std::string& folder)
{
    unsigned long highest = 0;
    std::error_code ec;
    // Because ec is passed, a missing or unreadable folder ends the loop instead of throwing, and
    // numbering starts at 1.
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("IMG_") || !name.ends_with(".PNG"))
            continue;
        // Cuts the four-character prefix and suffix: "IMG_0042.PNG" gives "0042", counted as 42,
        // so the next number is 43.
        std::string digits = name.substr(4, name.size() - 8);
        // Numbers grow past four digits; a name this numbering made must count, or the next save
        // takes its number again and replaces that picture.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18)
            continue;
        // The digit check and the 18-digit cap keep stoull in range, since every 18-digit number
        // is below 2^64.
        highest = std::max(highest, static_cast<unsigned long>(std::stoull(digits)));
    }
    return highest + 1;
}

// Answers the saved file's path, or the error.
std::pair<std::string, std::shared_ptr<ns::Error>> save(const std::shared_ptr<cg::Image>& image)
{
    auto png = cg::ImagePNGRepresentation(image);
    if (!png)
        return { {}, writeError(0, "The picture could not be encoded.") };
    std::string folder = savedPhotosAlbumDirectory();
    // The user's pictures are the user's alone.
    errno = 0;
    // errno is cleared first so a stale value is not reported; if the helper leaves it at zero,
    // EACCES is reported.
    if (!ns::createPrivateFolder(folder))
        return { {}, writeError(errno ? errno : EACCES, "The album folder could not be made.") };
    // The lock is held until save returns, covering both the numbering and the write, so two
    // savers cannot pick the same number.
    AlbumLock lock(folder);
    if (!lock.isLocked())
        return { {}, writeError(lock.error(), "The album could not be written.") };
    // Padded to at least four digits: 7 gives "IMG_0007.PNG", and 12345 gives "IMG_12345.PNG".
    std::string path = folder + ns::format("/IMG_%04lu.PNG", nextNumber(folder));
    errno = 0;
    if (!ns::writeFileAtomically(path, png->span(), ns::PrivateFileMode))
        return { {}, writeError(errno, "The picture could not be written.") };
    return { path, nullptr };
}

} // namespace

std::string savedPhotosAlbumDirectory()
{
    return ns::sandbox::deviceDirectory() + "/photos";
}

void writeImageToSavedPhotosAlbum(std::shared_ptr<cg::Image> image, SavedPhotosAlbumCompletion completion)
{
    std::shared_ptr<ns::Error> error;
    if (!image) {
        error = writeError(0, "There is no picture to save.");
    } else {
        auto [path, failure] = save(image);
        error = failure;
        // Only a successful save adds its path to the test record.
        if (!error) {
            std::lock_guard guard(record().lock);
            record().paths.push_back(path);
        }
    }
    if (!completion)
        return;
    // The completion runs later on the main run loop even though the file is already written, and
    // it gets the image that was passed in, null included.
    ns::runOnMain([completion = std::move(completion), image = std::move(image), error] {
        completion(image, error);
    });
}

std::vector<std::string> savedPhotos()
{
    std::lock_guard guard(record().lock);
    return record().paths;
}

void resetSavedPhotosForTesting()
{
    std::lock_guard guard(record().lock);
    record().paths.clear();
}

} // namespace media
