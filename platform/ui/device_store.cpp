#include "platform/ui/device_store.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"

#include <cerrno>
#include <cstdio>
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

void setAsideDamaged(const std::string& path, const std::string& why)
{
    std::string aside = path + ".corrupt";
    if (::rename(path.c_str(), aside.c_str()) == 0)
        ns::log(path + ": " + why + "; kept aside as " + aside);
    else
        ns::log(path + ": " + why + "; skipped");
}

std::string escapedFileName(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string file;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 0xf];
        }
    }
    return file;
}

} // namespace ui::detail
