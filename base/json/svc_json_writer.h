// The service JSON writer's front: `SvcJsonWriter` writes a dictionary or an array as JSON
// (compact unless asked otherwise) and keeps the reason of a failure in `error`.
// `JSONRepresentation` is the one-call convenience: the text, or nil on any error.
#pragma once

#include "base/json/svc_json_stream_writer.h"

#include <memory>
#include <optional>
#include <string>

namespace ns {
class Data;
class String;
}

namespace base {

class SvcJsonWriter {
public:
    std::shared_ptr<ns::Data> dataWithObject(const ns::Id& value);
    std::shared_ptr<ns::String> stringWithObject(const ns::Id& value);
    // The bytes without wrapping them in a Data.
    std::optional<std::string> bytesWithObject(const ns::Id& value);

    bool sortKeys() const { return m_sort_keys; }
    void setSortKeys(bool value) { m_sort_keys = value; }
    bool humanReadable() const { return m_human_readable; }
    void setHumanReadable(bool value) { m_human_readable = value; }
    unsigned maxDepth() const { return m_max_depth; }
    void setMaxDepth(unsigned depth) { m_max_depth = depth; }
    const SortKeysComparator& sortKeysComparator() const { return m_sort_keys_comparator; }
    void setSortKeysComparator(SortKeysComparator comparator) { m_sort_keys_comparator = std::move(comparator); }
    const std::string& error() const { return m_error; }

private:
    bool m_sort_keys = false;
    bool m_human_readable = false;
    std::string m_error;
    unsigned m_max_depth = 32;
    SortKeysComparator m_sort_keys_comparator;
};

// Compact JSON text of a dictionary or an array, or nil on any error.
std::shared_ptr<ns::String> JSONRepresentation(const ns::Id& value);

} // namespace base
