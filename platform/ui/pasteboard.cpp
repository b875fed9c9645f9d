#include "platform/ui/pasteboard.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"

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

// The folder's lock file: shared for reading, exclusive for writing.
class FolderLock : public detail::DeviceFolderLock {
public:
    explicit FolderLock(int operation)
        : DeviceFolderLock(folder(), ".lock", operation)
    {
    }
};

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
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
    if (!exists(path) && (!create || !detail::writeBinaryPropertyList(path, ns::Dictionary::create())))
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
    return lock.isLocked() && detail::writeBinaryPropertyList(pathFor(m_name), items);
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
