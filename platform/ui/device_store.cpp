/*
 * Shared-store file helpers. readDeviceFile reads a file of at most DeviceFileLimit bytes and
 * explains a larger one. writeBinaryPropertyList serializes to binary and replaces the file
 * atomically with private mode. setAsideDamaged renames a bad file beside itself, and
 * escapedFileName maps any name to a single file name.
 */
#include "platform/ui/device_store.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"

#include <cstdio>

namespace ui::detail {

std::optional<std::vector<uint8_t>> readDeviceFile(const std::string& path, std::string* refusal)
{
    uint64_t size = 0;
    // The byte count that comes back in `size` is compared with DeviceFileLimit, and only a caller
    // that passes `refusal` is told why.
    auto bytes = ns::readFile(path, DeviceFileLimit, &size);
    if (size > DeviceFileLimit && refusal)
        *refusal = std::to_string(size) + " bytes, more than the " + std::to_string(DeviceFileLimit) + " a device file may hold; not read";
    return bytes;
}

bool writeBinaryPropertyList(const std::string& path, const ns::Id& propertyList)
{
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(propertyList, ns::PropertyListFormat::Binary);
    return bytes && ns::writeFileAtomically(path, bytes->span(), ns::PrivateFileMode);
}

void setAsideDamaged(const std::string& path, const std::string& why)
{
    // rename replaces an earlier .corrupt copy; if the rename fails, the file stays where it is
    // and only the log says so.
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
        // A dot is kept only past the first byte, so ".x" becomes "%2Ex", and "a/b" becomes
        // "a%2Fb".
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
