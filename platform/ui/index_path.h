// ui::IndexPath: a row in a section of a table (the platform's NSIndexPath with its table
// additions). A plain value, ordered by section, then row.
#pragma once

#include <compare>
#include <string>

namespace ui {

struct IndexPath {
    long section = 0;
    long row = 0;

    static IndexPath indexPathForRow(long row, long section) { return { section, row }; }
    auto operator<=>(const IndexPath&) const = default;
    // "[section, row]", for test messages and logs.
    std::string description() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }
};

} // namespace ui
