/*
 * Turns the stream parser's events into collections. The adapter keeps one frame per open
 * container and the values of all open containers in shared vectors, so a finished container is
 * the tail of a vector from its frame's start. On an end event that tail is moved into a new array
 * or dictionary and erased, and the container goes into its parent or, at the outermost built
 * level, to the delegate. SvcJsonParser wires a parser, an adapter and an accumulator together
 * over one whole buffer and maps the parse result to a value or an error text.
 */
#include "base/json/svc_json_parser.h"

#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace base {

SvcJsonStreamParserAdapter::SvcJsonStreamParserAdapter()
{
    // Room for typical replies, in blocks under a kilobyte: a larger request makes malloc
    // consolidate its free lists, which costs more than parsing a small reply.
    m_frames.reserve(16);
    m_values.reserve(32);
    m_entries.reserve(24);
    m_key_hashes.reserve(24);
}

// Moved straight into its place: a value goes through no intermediate Id.
template <class T>
inline void SvcJsonStreamParserAdapter::found(std::shared_ptr<T>&& value)
{
    // Values at skipped levels have no container to go into.
    if (m_frames.empty())
        return;
    // In an object the value fills the entry whose key came last.
    if (m_frames.back().object)
        m_entries.back().second = std::move(value);
    else
        m_values.emplace_back(std::move(value));
}

template <class T>
inline void SvcJsonStreamParserAdapter::found(const std::shared_ptr<T>& value)
{
    // Copies the pointer, then takes the moving path.
    found(std::shared_ptr<T>(value));
}

void SvcJsonStreamParserAdapter::parserFoundObjectStart(SvcJsonStreamParser&)
{
    // The depth counts every level, built or skipped: with levelsToSkip 1 a top-level array gets
    // no frame, and each object inside it, at depth 2, is built and handed to the delegate when it
    // ends.
    if (++m_depth > m_levels_to_skip)
        m_frames.push_back({ true, m_entries.size() });
}

void SvcJsonStreamParserAdapter::parserFoundObjectKey(SvcJsonStreamParser& parser, const std::shared_ptr<ns::String>& key)
{
    // Keys of skipped objects, and any key while an array is innermost, are dropped.
    if (!m_frames.empty() && m_frames.back().object) {
        m_entries.emplace_back(key, nullptr);
        m_key_hashes.push_back(parser.keyHash());
    }
}

void SvcJsonStreamParserAdapter::parserFoundObjectEnd(SvcJsonStreamParser& parser)
{
    // Compares the depth before the decrement, matching the pre-increment in the start events.
    if (m_depth-- <= m_levels_to_skip)
        return;
    const size_t start = m_frames.back().start;
    auto first = m_entries.begin() + static_cast<ptrdiff_t>(start);
    m_frames.pop_back();
    // Keys come from the parser as immutable Strings, with their hashes.
    auto object = ns::MutableDictionary::createWithStringKeys(std::vector<ns::Dictionary::Entry>(std::make_move_iterator(first), std::make_move_iterator(m_entries.end())),
        std::span<const size_t>(m_key_hashes).subspan(start));
    // Erasing back to the frame's start leaves the parent's entries and hashes, which lie before
    // it, in place.
    m_entries.erase(first, m_entries.end());
    m_key_hashes.resize(start);
    // No frame left means this was the outermost built level.
    if (m_frames.empty())
        m_delegate->parserFoundObject(parser, std::move(object));
    else
        found(std::move(object));
}

void SvcJsonStreamParserAdapter::parserFoundArrayStart(SvcJsonStreamParser&)
{
    if (++m_depth > m_levels_to_skip)
        m_frames.push_back({ false, m_values.size() });
}

void SvcJsonStreamParserAdapter::parserFoundArrayEnd(SvcJsonStreamParser& parser)
{
    if (m_depth-- <= m_levels_to_skip)
        return;
    auto first = m_values.begin() + static_cast<ptrdiff_t>(m_frames.back().start);
    m_frames.pop_back();
    auto array = ns::MutableArray::create(std::vector<ns::Id>(std::make_move_iterator(first), std::make_move_iterator(m_values.end())));
    m_values.erase(first, m_values.end());
    if (m_frames.empty())
        m_delegate->parserFoundArray(parser, std::move(array));
    else
        found(std::move(array));
}

void SvcJsonStreamParserAdapter::parserFoundBoolean(SvcJsonStreamParser&, bool value)
{
    found(value ? ns::Number::yes() : ns::Number::no());
}

void SvcJsonStreamParserAdapter::parserFoundNull(SvcJsonStreamParser&)
{
    found(ns::Null::null());
}

void SvcJsonStreamParserAdapter::parserFoundNumber(SvcJsonStreamParser&, std::shared_ptr<ns::Number>&& number)
{
    found(std::move(number));
}

void SvcJsonStreamParserAdapter::parserFoundString(SvcJsonStreamParser&, std::shared_ptr<ns::String>&& string)
{
    found(std::move(string));
}

ns::Id SvcJsonParser::objectWithBytes(std::string_view bytes)
{
    SvcJsonStreamParserAccumulator accumulator;
    SvcJsonStreamParserAdapter adapter;
    adapter.setDelegate(&accumulator);
    SvcJsonStreamParser parser;
    parser.setMaxDepth(m_max_depth);
    parser.setDelegate(&adapter);
    // The whole buffer is parsed in one call; WaitingForData means it ended inside a value.
    switch (parser.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    case SvcJsonStreamParser::Complete:
        return accumulator.value();
    case SvcJsonStreamParser::WaitingForData:
        m_error = "Unexpected end of input";
        return nullptr;
    case SvcJsonStreamParser::Error:
        m_error = parser.error();
        return nullptr;
    }
    // Reached only for a result outside the three cases.
    return nullptr;
}

ns::Id SvcJsonParser::objectWithData(const ns::Data* data)
{
    if (!data) {
        m_error = "Input was 'nil'";
        return nullptr;
    }
    return objectWithBytes(data->view());
}

ns::Id SvcJsonParser::objectWithString(const ns::String* string)
{
    if (!string) {
        m_error = "Input was 'nil'";
        return nullptr;
    }
    return objectWithBytes(string->text());
}

ns::Id JSONValue(std::string_view text)
{
    SvcJsonParser parser;
    // The parser and its error text end with this call; nil is the only sign of failure.
    return parser.objectWithString(text);
}

ns::Id JSONValue(const ns::String& text)
{
    return JSONValue(std::string_view(text.text()));
}

} // namespace base
