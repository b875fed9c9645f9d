#include "platform/ui/pasteboard.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace ui {

namespace {

std::string folder()
{
    return ns::sandbox::deviceDirectory() + "/pasteboards";
}

// Letters, digits, '.', '_' and '-' stay; every other byte becomes %XX, and so does a leading
// dot, so no name can climb out of the folder or hide as (or clash with) the lock file.
std::string fileNameFor(std::string_view name)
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
    return file + ".plist";
}

std::string pathFor(std::string_view name)
{
    return folder() + "/" + fileNameFor(name);
}

// flock on the folder's lock file, shared for reading and exclusive for writing; released
// when it goes out of scope. Processes and threads alike wait for each other.
class FolderLock {
public:
    explicit FolderLock(int operation)
    {
        std::string dir = folder();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        m_fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

bool writeItems(const std::string& path, const std::shared_ptr<ns::Dictionary>& items)
{
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(items, ns::PropertyListFormat::Binary);
    return bytes && ns::writeFileAtomically(path, bytes->span());
}

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard()
{
    return pasteboardWithName(PasteboardNameGeneral, true);
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(std::string_view name, bool create)
{
    if (name.empty())
        return nullptr;
    std::string path = pathFor(name);
    FolderLock lock(create ? LOCK_EX : LOCK_SH);
    if (!lock.isLocked())
        return nullptr;
    if (!exists(path) && (!create || !writeItems(path, ns::Dictionary::create())))
        return nullptr;
    return std::make_shared<Pasteboard>(Token {}, std::string(name));
}

void Pasteboard::removePasteboardWithName(std::string_view name)
{
    if (name.empty())
        return;
    FolderLock lock(LOCK_EX);
    if (lock.isLocked())
        ::unlink(pathFor(name).c_str());
}

std::shared_ptr<ns::Data> Pasteboard::dataForPasteboardType(std::string_view type) const
{
    std::optional<std::vector<uint8_t>> bytes;
    {
        FolderLock lock(LOCK_SH);
        if (!lock.isLocked())
            return nullptr;
        bytes = ns::readFile(pathFor(m_name));
    }
    if (!bytes)
        return nullptr;
    auto items = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*ns::Data::create(std::move(*bytes))));
    return items ? items->objectForKeyAs<ns::Data>(type) : nullptr;
}

bool Pasteboard::setData(const std::shared_ptr<ns::Data>& data, std::string_view type)
{
    if (!data)
        return false;
    auto items = ns::Dictionary::create({ { type, data } });
    FolderLock lock(LOCK_EX);
    return lock.isLocked() && writeItems(pathFor(m_name), items);
}

std::shared_ptr<ns::String> Pasteboard::string() const
{
    auto data = dataForPasteboardType(PasteboardTypeUTF8PlainText);
    return data ? ns::String::withData(*data) : nullptr;
}

bool Pasteboard::setString(std::string_view text)
{
    return setData(ns::Data::withString(text), PasteboardTypeUTF8PlainText);
}

} // namespace ui
