// A binary property list stretched past a size by a hole between its objects and its offset
// table, written as a sparse file: it costs nothing on disk and still reads as the same value.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/property_list.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace ui::testing {

inline bool writeStretchedPropertyList(const std::string& path, const ns::Id& value, uint64_t size)
{
    auto data = ns::PropertyListSerialization::dataWithPropertyList(value, ns::PropertyListFormat::Binary);
    if (!data || data->length() < 40)
        return false;
    std::vector<uint8_t> bytes(data->bytes(), data->bytes() + data->length());
    std::vector<uint8_t> trailer(bytes.end() - 32, bytes.end());
    uint64_t tableAt = 0;
    for (int i = 24; i < 32; ++i)
        tableAt = tableAt << 8 | trailer[i];
    std::vector<uint8_t> table(bytes.begin() + static_cast<long>(tableAt), bytes.end() - 32);
    // The table moves to `size`; the trailer names its new place.
    const uint64_t newTableAt = size;
    for (int i = 0; i < 8; ++i)
        trailer[31 - i] = static_cast<uint8_t>(newTableAt >> (8 * i));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::pwrite(fd, bytes.data(), tableAt, 0) == static_cast<ssize_t>(tableAt)
        && ::pwrite(fd, table.data(), table.size(), static_cast<off_t>(newTableAt)) == static_cast<ssize_t>(table.size())
        && ::pwrite(fd, trailer.data(), trailer.size(), static_cast<off_t>(newTableAt + table.size())) == 32;
    return ::close(fd) == 0 && ok;
}

} // namespace ui::testing
