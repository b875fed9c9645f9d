#include "platform/ui/device_store.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/property_list.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace ui::detail {

DeviceFolderLock::DeviceFolderLock(const std::string& folder, const std::string& lockFileName, int operation)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    m_fd = ::open((folder + "/" + lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

DeviceFolderLock::~DeviceFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool writeBinaryPropertyList(const std::string& path, const ns::Id& propertyList)
{
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(propertyList, ns::PropertyListFormat::Binary);
    return bytes && ns::writeFileAtomically(path, bytes->span());
}

} // namespace ui::detail
