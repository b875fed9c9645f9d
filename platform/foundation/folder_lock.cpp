#include "platform/foundation/folder_lock.h"

#include "platform/foundation/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ns {

FolderLock::FolderLock(const std::string& folder, const std::string& lockFileName, int operation)
{
    // A folder that is not ours alone (someone else's, made first in a shared place) holds nothing.
    if (!createPrivateFolder(folder))
        return;
    m_fd = ::open((folder + "/" + lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, PrivateFileMode);
    if (m_fd < 0)
        return;
    while (::flock(m_fd, operation) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace ns
