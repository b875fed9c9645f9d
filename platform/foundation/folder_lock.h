// ns::FolderLock: flock on a lock file in a private folder, for the stores whose files several
// processes (or threads) read and replace.
//
// Rules: the folder is made private (createPrivateFolder, file_io.h), the lock file with
// PrivateFileMode; a folder that cannot be ours alone is not locked. The lock is shared to read and exclusive to change, waited for alike by
// processes and threads, and released when the lock goes out of scope. A lock that could not be
// taken answers isLocked() false.
#pragma once

#include <string>

namespace ns {

class FolderLock {
public:
    // operation is LOCK_SH or LOCK_EX (<sys/file.h>).
    FolderLock(const std::string& folder, const std::string& lockFileName, int operation);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ns
