/*
 * Writes a dictionary or an array as JSON text: each attempt sets up a fresh stream writer with
 * this object's settings and an accumulator as its delegate, after following any proxies to their
 * values. `dataWithObject` and `stringWithObject` wrap the same bytes, and `JSONRepresentation`
 * uses the default settings.
 */
#include "base/json/svc_json_writer.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

namespace base {

std::optional<std::string> SvcJsonWriter::bytesWithObject(const ns::Id& value)
{
    // Cleared first so that a reason left by an earlier call never outlives a later success.
    m_error.clear();
    ns::Id current = value;
    // A proxy stands for its value; a proxy chain that never reaches a collection ends the loop.
    for (int hops = 0; hops < 64; ++hops) {
        SvcJsonStreamWriterAccumulator accumulator;
        SvcJsonStreamWriter writer;
        writer.setSortKeys(m_sort_keys);
        writer.setMaxDepth(m_max_depth);
        writer.setSortKeysComparator(m_sort_keys_comparator);
        writer.setHumanReadable(m_human_readable);
        // The accumulator is the delegate, so the stream writer appends to its buffer directly.
        writer.setDelegate(&accumulator);
        bool ok;
        if (auto dictionary = ns::as<ns::Dictionary>(current)) {
            ok = writer.writeObject(*dictionary);
        } else if (auto array = ns::as<ns::Array>(current)) {
            ok = writer.writeArray(*array);
        } else if (auto proxy = dynamic_cast<const JsonProxy*>(current.get())) {
            // A proxy that answers itself repeats this 64 times, then fails below with the same
            // message as a plain non-collection.
            current = proxy->proxyForJson();
            continue;
        } else {
            m_error = "Not valid type for JSON";
            return std::nullopt;
        }
        if (!ok) {
            m_error = writer.error();
            return std::nullopt;
        }
        // Moves the text out of the accumulator, which is not used again.
        return accumulator.takeData();
    }
    m_error = "Not valid type for JSON";
    return std::nullopt;
}

std::shared_ptr<ns::Data> SvcJsonWriter::dataWithObject(const ns::Id& value)
{
    auto bytes = bytesWithObject(value);
    // The reason for the failure stays in `error()`.
    if (!bytes)
        return nullptr;
    return ns::Data::withString(*bytes);
}

std::shared_ptr<ns::String> SvcJsonWriter::stringWithObject(const ns::Id& value)
{
    auto bytes = bytesWithObject(value);
    if (!bytes)
        return nullptr;
    return ns::String::withBytes(bytes->data(), bytes->size());
}

std::shared_ptr<ns::String> JSONRepresentation(const ns::Id& value)
{
    SvcJsonWriter writer;
    return writer.stringWithObject(value);
}

} // namespace base
