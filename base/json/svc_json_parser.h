// The service JSON reader's front: `SvcJsonParser` parses a whole document into mutable
// dictionaries and arrays (numbers as decimal numbers, true/false as the shared booleans,
// null as ns::Null) and keeps the reason of a failure in `error`. `JSONValue` is the
// one-call convenience the service client uses: the collection, or nil on any error.
#pragma once

#include "base/json/svc_json_stream_parser.h"

#include "platform/foundation/collections.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class Data;
}

namespace base {

class SvcJsonStreamParserAdapterDelegate {
public:
    virtual ~SvcJsonStreamParserAdapterDelegate() = default;
    virtual void parserFoundArray(SvcJsonStreamParser&, std::shared_ptr<ns::MutableArray> array) = 0;
    virtual void parserFoundObject(SvcJsonStreamParser&, std::shared_ptr<ns::MutableDictionary> object) = 0;
};

// Keeps the finished top-level collection.
class SvcJsonStreamParserAccumulator final : public SvcJsonStreamParserAdapterDelegate {
public:
    void parserFoundArray(SvcJsonStreamParser&, std::shared_ptr<ns::MutableArray> array) override { m_value = std::move(array); }
    void parserFoundObject(SvcJsonStreamParser&, std::shared_ptr<ns::MutableDictionary> object) override { m_value = std::move(object); }
    const ns::Id& value() const { return m_value; }
    void setValue(ns::Id value) { m_value = std::move(value); }

private:
    ns::Id m_value;
};

// Builds collections from the parser's events. The values of every open container wait in
// scratch vectors reused across the whole parse; a container is made, in one piece, when it
// ends. A later duplicate key replaces the earlier value, which keeps its position.
// Containers at the first `levelsToSkip` levels are not built: the delegate gets the ones
// below them, one by one. Keys must be immutable Strings, as the parser's are: the objects take
// them without a copy.
class SvcJsonStreamParserAdapter final : public SvcJsonStreamParserDelegate {
public:
    SvcJsonStreamParserAdapter();

    void parserFoundObjectStart(SvcJsonStreamParser&) override;
    void parserFoundObjectKey(SvcJsonStreamParser&, const std::shared_ptr<ns::String>& key) override;
    void parserFoundObjectEnd(SvcJsonStreamParser&) override;
    void parserFoundArrayStart(SvcJsonStreamParser&) override;
    void parserFoundArrayEnd(SvcJsonStreamParser&) override;
    void parserFoundBoolean(SvcJsonStreamParser&, bool value) override;
    void parserFoundNull(SvcJsonStreamParser&) override;
    void parserFoundNumber(SvcJsonStreamParser&, std::shared_ptr<ns::Number>&& number) override;
    void parserFoundString(SvcJsonStreamParser&, std::shared_ptr<ns::String>&& string) override;

    // Not owned: the accumulator outlives the parse.
    void setDelegate(SvcJsonStreamParserAdapterDelegate* delegate) { m_delegate = delegate; }
    SvcJsonStreamParserAdapterDelegate* delegate() const { return m_delegate; }
    unsigned levelsToSkip() const { return m_levels_to_skip; }
    void setLevelsToSkip(unsigned levels) { m_levels_to_skip = levels; }

private:
    // An open container being built: its kind and where its values start in m_values or m_entries.
    struct Frame {
        bool object;
        size_t start;
    };
    template <class T>
    void found(std::shared_ptr<T>&& value);
    template <class T>
    void found(const std::shared_ptr<T>& value);

    unsigned m_depth = 0;
    std::vector<Frame> m_frames;
    std::vector<ns::Id> m_values;                  // the open arrays' values, innermost last
    std::vector<ns::Dictionary::Entry> m_entries;  // the open objects' entries; the last may wait for its value
    std::vector<size_t> m_key_hashes;              // the hash of each entry's key, from the parser
    SvcJsonStreamParserAdapterDelegate* m_delegate = nullptr;
    unsigned m_levels_to_skip = 0;
};

class SvcJsonParser {
public:
    // The collection, or nil with the reason in `error`.
    ns::Id objectWithData(const ns::Data* data);
    ns::Id objectWithBytes(std::string_view bytes);
    ns::Id objectWithString(const ns::String* string);
    ns::Id objectWithString(std::string_view text) { return objectWithBytes(text); }

    unsigned maxDepth() const { return m_max_depth; }
    void setMaxDepth(unsigned depth) { m_max_depth = depth; }
    const std::string& error() const { return m_error; }
    void setError(std::string error) { m_error = std::move(error); }

private:
    unsigned m_max_depth = 32;
    std::string m_error;
};

// The parsed collection, or nil on any error.
ns::Id JSONValue(std::string_view text);
ns::Id JSONValue(const ns::String& text);

} // namespace base
