/*
 * Writes values as JSON text, one call at a time or from whole dictionaries, arrays, strings and
 * numbers, sending the bytes to an accumulator's buffer when one is set and otherwise to the
 * delegate. Each position (before the document, at a key, between key and value, in an array,
 * done, failed) is one shared state object that supplies the separator before the next item, the
 * whitespace for readable output and the state that follows a written value. Opening a container
 * pushes the current state and enters that container's start state. Closing pops it and lets the
 * restored state move on, so a whole container counts as one value of its parent. After a failure
 * the state is WriterError, which refuses later writes and keeps the first message.
 */
#include "base/json/svc_json_stream_writer.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace base {

using jsontext::ValueKind;

namespace {

// One instance of each state type, built on first use; the language synchronises that first
// construction, and later calls return the same object, so states can be compared by address.
template <class T>
const T& writerState()
{
    static const T instance;
    return instance;
}

struct WriterStart;
struct WriterComplete;
struct WriterError;
struct WriterObjectStart;
struct WriterObjectKey;
struct WriterObjectValue;
struct WriterArrayStart;
struct WriterArrayValue;

// Before anything is written: the first complete value, scalar or container, moves the writer to
// WriterComplete.
struct WriterStart final : SvcJsonStreamWriterState {
    void transitionState(SvcJsonStreamWriter& writer) const override;
};

struct WriterComplete final : SvcJsonStreamWriterState {
    WriterComplete() : SvcJsonStreamWriterState(0, true) { }
    // Sets its own message, so any write after the document is done fails with "Stream is closed";
    // the caller then switches to WriterError.
    bool isInvalidState(SvcJsonStreamWriter& writer) const override
    {
        writer.setError("Stream is closed");
        return true;
    }
};

// After a failure nothing more is written; the first error stays.
struct WriterError final : SvcJsonStreamWriterState {
    WriterError() : SvcJsonStreamWriterState(0, true) { }
    // Reports invalid without calling setError, so the message of the first failure is not
    // replaced.
    bool isInvalidState(SvcJsonStreamWriter&) const override { return true; }
};

// Where a key goes. Any item written through prepareItem fails here, but writeString skips that
// check, so only a string can be a key. No separator comes before the first key, and
// WriterObjectValue follows each key.
struct WriterObjectStart : SvcJsonStreamWriterState {
    explicit WriterObjectStart(char separator = 0) : SvcJsonStreamWriterState(separator, false, true) { }
    bool expectingKey(SvcJsonStreamWriter& writer) const override
    {
        writer.setError("JSON object key must be string");
        return true;
    }
    void transitionState(SvcJsonStreamWriter& writer) const override;
};

// Every key after the first: the same rules, with a comma written before it.
struct WriterObjectKey final : WriterObjectStart {
    WriterObjectKey() : WriterObjectStart(',') { }
};

// Between key and value: ':' goes before the value, and readable output adds one space rather than
// a new line, giving "key": value; after the value the object wants its next key.
struct WriterObjectValue final : SvcJsonStreamWriterState {
    WriterObjectValue() : SvcJsonStreamWriterState(':') { }
    void transitionState(SvcJsonStreamWriter& writer) const override { writer.setState(&writerState<WriterObjectKey>()); }
    void appendWhitespace(SvcJsonStreamWriter& writer) const override { writer.appendBytes(" ", 1); }
};

struct WriterArrayStart final : SvcJsonStreamWriterState {
    void transitionState(SvcJsonStreamWriter& writer) const override;
};

struct WriterArrayValue final : SvcJsonStreamWriterState {
    WriterArrayValue() : SvcJsonStreamWriterState(',') { }
};

void WriterStart::transitionState(SvcJsonStreamWriter& writer) const { writer.setState(&writerState<WriterComplete>()); }
void WriterObjectStart::transitionState(SvcJsonStreamWriter& writer) const { writer.setState(&writerState<WriterObjectValue>()); }
void WriterArrayStart::transitionState(SvcJsonStreamWriter& writer) const { writer.setState(&writerState<WriterArrayValue>()); }

} // namespace

// A separator of 0, as at an object's first key, writes nothing.
void SvcJsonStreamWriterState::appendSeparator(SvcJsonStreamWriter& writer) const
{
    if (m_separator)
        writer.appendBytes(&m_separator, 1);
}

// Readable output: a new line, then two spaces per open container; an item at depth 2 starts with
// "\n" and four spaces.
void SvcJsonStreamWriterState::appendWhitespace(SvcJsonStreamWriter& writer) const
{
    writer.appendBytes("\n", 1);
    for (size_t i = 0; i < writer.stateStack().size(); ++i)
        writer.appendBytes("  ", 2);
}

SvcJsonStreamWriter::SvcJsonStreamWriter()
    : m_state(&writerState<WriterStart>())
{
    // Reserves the stack for the depth limit as it stands now, so nesting within that limit does
    // not reallocate.
    m_state_stack.reserve(m_max_depth);
}

void SvcJsonStreamWriter::appendBytes(const char* bytes, size_t length)
{
    // The accumulator wins. Without one, the delegate is called unchecked, so it must be set.
    if (m_accumulator) {
        m_accumulator->buffer().append(bytes, length);
        return;
    }
    m_delegate->writerAppendBytes(*this, bytes, length);
}

// Records the message, enters the error state and returns false, so callers can return its result
// directly.
bool SvcJsonStreamWriter::fail(std::string message)
{
    m_error = std::move(message);
    m_state = &writerState<WriterError>();
    return false;
}

// Runs before every scalar and container opener. The position is checked first, then the separator
// and whitespace are written. At top level the stack is empty, so there is no leading new line.
bool SvcJsonStreamWriter::prepareItem()
{
    if ((m_state->mayBeInvalid() && m_state->isInvalidState(*this)) || (m_state->mayExpectKey() && m_state->expectingKey(*this))) {
        m_state = &writerState<WriterError>();
        return false;
    }
    appendSeparator();
    if (m_human_readable && !m_state_stack.empty())
        m_state->appendWhitespace(*this);
    return true;
}

bool SvcJsonStreamWriter::open(bool object)
{
    // prepareItem runs in the parent's position, so a comma or colon lands before the bracket.
    if (!prepareItem())
        return false;
    m_state_stack.push_back(m_state);
    if (object)
        m_state = &writerState<WriterObjectStart>();
    else
        m_state = &writerState<WriterArrayStart>();
    // Depth is counted after the push: with a limit of 32, the 33rd nested open fails. A limit of
    // 0 means no limit.
    if (m_max_depth && m_state_stack.size() > m_max_depth)
        return fail("Nested too deep");
    appendBytes(object ? "{" : "[", 1);
    return true;
}

// Readable trace of {"a": 1}: open writes "{"; the key gets "\n  " and "\"a\""; the value gets
// ":", " " and "1"; close writes "\n}".
bool SvcJsonStreamWriter::close(bool object)
{
    if (m_state->isInvalidState(*this)) {
        m_state = &writerState<WriterError>();
        return false;
    }
    // Only the kind of container that is open closes, and an object not between a key and its value.
    bool closes = object ? (m_state == &writerState<WriterObjectStart>() || m_state == &writerState<WriterObjectKey>())
                         : (m_state == &writerState<WriterArrayStart>() || m_state == &writerState<WriterArrayValue>());
    if (!closes)
        return fail(object ? "No open object to close here" : "No open array to close here");
    const SvcJsonStreamWriterState* inside = m_state;
    m_state = m_state_stack.back();
    m_state_stack.pop_back();
    // The whitespace comes from the inner state but after the pop, so the closing bracket sits one
    // level further out.
    if (m_human_readable)
        inside->appendWhitespace(*this);
    appendBytes(object ? "}" : "]", 1);
    // The parent moves on as if one value had been written: WriterStart goes to WriterComplete,
    // and WriterObjectValue goes to WriterObjectKey.
    m_state->transitionState(*this);
    return true;
}

bool SvcJsonStreamWriter::writeObjectOpen() { return open(true); }
bool SvcJsonStreamWriter::writeObjectClose() { return close(true); }
bool SvcJsonStreamWriter::writeArrayOpen() { return open(false); }
bool SvcJsonStreamWriter::writeArrayClose() { return close(false); }

bool SvcJsonStreamWriter::writeObject(const ns::Dictionary& dictionary)
{
    if (!writeObjectOpen())
        return false;
    auto writeEntry = [this](const ns::Id& key, const ns::Id& value) {
        // A missing key or a key that is not a string fails, and the message includes the key.
        if (!key || m_kinds.of(*key) != ValueKind::String)
            return fail(ns::format("JSON object key must be string: %@", key));
        return writeString(static_cast<const ns::String&>(*key)) && writeValue(value);
    };
    // Unsorted entries follow the dictionary's own enumeration and stop at the first entry that
    // fails.
    if (!m_sort_keys) {
        bool written = true;
        dictionary.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool& stop) {
            written = writeEntry(key, value);
            stop = !written;
        });
        return written && writeObjectClose();
    }
    // Sorting works on a copy of the entries. Only an Ascending answer counts as "less", and the
    // sort is stable, so keys the comparator calls equal keep their enumeration order.
    auto entries = dictionary.entries();
    using Entry = ns::Dictionary::Entry;
    if (m_sort_keys_comparator) {
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            return m_sort_keys_comparator(a.first, b.first) == ns::ComparisonResult::Ascending;
        });
    } else {
        // Default order: string keys by compare. When either key is not a string, their described
        // text decides; such a key then fails in writeEntry.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            auto sa = ns::as<ns::String>(a.first);
            auto sb = ns::as<ns::String>(b.first);
            if (sa && sb)
                return sa->compare(*sb) == ns::ComparisonResult::Ascending;
            return ns::describe(a.first) < ns::describe(b.first);
        });
    }
    for (const auto& [key, value] : entries)
        if (!writeEntry(key, value))
            return false;
    return writeObjectClose();
}

bool SvcJsonStreamWriter::writeArray(const ns::Array& array)
{
    // On any failure this returns at once and leaves the array unclosed.
    if (!writeArrayOpen())
        return false;
    for (size_t i = 0; i < array.count(); ++i)
        if (!writeValue(array.objectAtIndex(i)))
            return false;
    return writeArrayClose();
}

bool SvcJsonStreamWriter::writeNull()
{
    if (!prepareItem())
        return false;
    appendBytes("null", 4);
    m_state->transitionState(*this);
    return true;
}

bool SvcJsonStreamWriter::writeBool(bool value)
{
    if (!prepareItem())
        return false;
    if (value)
        appendBytes("true", 4);
    else
        appendBytes("false", 5);
    m_state->transitionState(*this);
    return true;
}

bool SvcJsonStreamWriter::writeValue(const ns::Id& value)
{
    return writeValue(value, 0);
}

bool SvcJsonStreamWriter::writeValue(const ns::Id& value, unsigned proxyHops)
{
    // Each known kind goes to its writer. Other and a null Id fall through; dynamic_cast of a null
    // pointer gives null, so a null value reaches the last line and is reported as "(null)".
    if (value) {
        switch (m_kinds.of(*value)) {
        case ValueKind::Dictionary: return writeObject(static_cast<const ns::Dictionary&>(*value));
        case ValueKind::Array: return writeArray(static_cast<const ns::Array&>(*value));
        case ValueKind::String: return writeString(static_cast<const ns::String&>(*value));
        case ValueKind::Number: return writeNumber(static_cast<const ns::Number&>(*value));
        case ValueKind::Null: return writeNull();
        case ValueKind::Other: break;
        }
    }
    // A proxy is replaced by the value it supplies, and that value is written in its place. Each
    // hop counts toward maxProxyHops.
    if (auto proxy = dynamic_cast<const JsonProxy*>(value.get())) {
        // A proxy chain that never reaches a value would recurse without end.
        if (proxyHops >= maxProxyHops)
            return fail("JSON proxy chain does not end");
        return writeValue(proxy->proxyForJson(), proxyHops + 1);
    }
    return fail(ns::format("JSON serialisation not supported for %s", value ? std::string(value->className()).c_str() : "(null)"));
}

bool SvcJsonStreamWriter::writeString(const ns::String& string)
{
    // Keys are strings too: only a closed stream refuses one.
    if (m_state->mayBeInvalid() && m_state->isInvalidState(*this)) {
        m_state = &writerState<WriterError>();
        return false;
    }
    appendSeparator();
    if (m_human_readable && !m_state_stack.empty())
        m_state->appendWhitespace(*this);
    std::string_view text = string.text();
    if (m_accumulator) {
        base::jsontext::appendQuoted(m_accumulator->buffer(), text);
        m_state->transitionState(*this);
        return true;
    }
    // Worst case, every byte escapes to maxEscapedPerByte bytes, plus two quotes. For 10 bytes
    // that is 10 × maxEscapedPerByte + 2. The scratch buffer only grows and is reused.
    const size_t room = text.size() * base::jsontext::maxEscapedPerByte + 2;
    if (m_scratch.size() < room)
        m_scratch.resize(room);
    char* out = m_scratch.data();
    out[0] = '"';
    // escapeInto returns the escaped length, so the closing quote goes right after the escaped
    // text.
    size_t length = base::jsontext::escapeInto(text.data(), text.size(), out + 1);
    out[length + 1] = '"';
    appendBytes(out, length + 2);
    m_state->transitionState(*this);
    return true;
}

bool SvcJsonStreamWriter::writeNumber(const ns::Number& number)
{
    // The shared yes and no numbers are recognised by address and written as true and false. Any
    // other number goes on as a number.
    if (&number == ns::Number::yes().get())
        return writeBool(true);
    if (&number == ns::Number::no().get())
        return writeBool(false);
    if (!prepareItem())
        return false;
    auto* decimal = number.kind() == ns::Number::Kind::Decimal ? static_cast<const ns::DecimalNumber*>(&number) : nullptr;
    // Every NaN is refused, not only the decimal one: "nan" is not JSON.
    if ((decimal && decimal->isNaN()) || (!decimal && std::isnan(number.doubleValue())))
        return fail("NaN is not a valid number in JSON");
    // Infinity is checked only for non-decimal floating numbers.
    if (!decimal && number.isFloating() && std::isinf(number.doubleValue()))
        return fail(number.doubleValue() > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON");
    char buffer[base::jsontext::maxNumberText];
    size_t length;
    // Declared outside the switch so that `text` still points at live characters when appendBytes
    // runs.
    std::string decimalText;
    const char* text = buffer;
    // The first character of the type encoding picks the form: the upper-case codes are unsigned
    // integers and the lower-case ones signed integers. Anything else goes to the decimal or
    // double path.
    switch (number.objCType()[0]) {
    case 'C': case 'I': case 'L': case 'Q': case 'S':
        length = base::jsontext::formatUInt64(number.unsignedLongLongValue(), buffer);
        break;
    case 'c': case 'i': case 'l': case 'q': case 's':
        length = base::jsontext::formatInt64(number.longLongValue(), buffer);
        break;
    default:
        // With an accumulator, decimal text goes straight into its buffer without a temporary
        // string.
        if (decimal && m_accumulator) {
            decimal->appendStringValue(m_accumulator->buffer());
            m_state->transitionState(*this);
            return true;
        }
        if (decimal) {
            decimalText = decimal->stringValue();
            text = decimalText.data();
            length = decimalText.size();
        } else {
            length = base::jsontext::formatDouble17g(number.doubleValue(), buffer);
        }
    }
    appendBytes(text, length);
    m_state->transitionState(*this);
    return true;
}

} // namespace base
