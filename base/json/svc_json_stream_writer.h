// The event-driven writer of the service JSON codec. One shared, immutable state object per
// position decides the separator, the whitespace and what may come next; the bytes go to a
// delegate. Every failure sets `error`, answers false and ends the document.
#pragma once

#include "base/json-text/value_kind.h"

#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ns {
class Array;
class Dictionary;
class Number;
class String;
}

namespace base {

// An object that is written as another value (its `proxyForJson`).
class JsonProxy {
public:
    virtual ~JsonProxy() = default;
    virtual ns::Id proxyForJson() const = 0;
};

class SvcJsonStreamWriter;

class SvcJsonStreamWriterDelegate {
public:
    virtual ~SvcJsonStreamWriterDelegate() = default;
    virtual void writerAppendBytes(SvcJsonStreamWriter&, const char* bytes, size_t length) = 0;
};

class SvcJsonStreamWriterAccumulator final : public SvcJsonStreamWriterDelegate {
public:
    SvcJsonStreamWriterAccumulator() { m_data.reserve(8096); }
    void writerAppendBytes(SvcJsonStreamWriter&, const char* bytes, size_t length) override { m_data.append(bytes, length); }
    const std::string& data() const { return m_data; }
    // The writer appends here directly when this is its delegate.
    std::string& buffer() { return m_data; }
    std::string takeData() { return std::move(m_data); }

private:
    std::string m_data;
};

class SvcJsonStreamWriterState {
public:
    virtual ~SvcJsonStreamWriterState() = default;
    virtual bool isInvalidState(SvcJsonStreamWriter&) const { return false; }
    // Writes `separator`, when there is one.
    virtual void appendSeparator(SvcJsonStreamWriter&) const;
    virtual bool expectingKey(SvcJsonStreamWriter&) const { return false; }
    virtual void transitionState(SvcJsonStreamWriter&) const { }
    virtual void appendWhitespace(SvcJsonStreamWriter&) const;

    // Asked for every value written, so answered from data rather than by a call: the byte
    // before an item (0 for none), whether isInvalidState may answer yes (a closed or failed
    // stream), and whether expectingKey may (an object waiting for its key).
    char separator() const { return m_separator; }
    bool mayBeInvalid() const { return m_may_be_invalid; }
    bool mayExpectKey() const { return m_may_expect_key; }

protected:
    constexpr explicit SvcJsonStreamWriterState(char separator = 0, bool mayBeInvalid = false, bool mayExpectKey = false)
        : m_separator(separator), m_may_be_invalid(mayBeInvalid), m_may_expect_key(mayExpectKey)
    {
    }

private:
    char m_separator;
    bool m_may_be_invalid;
    bool m_may_expect_key;
};

using SortKeysComparator = std::function<ns::ComparisonResult(const ns::Id&, const ns::Id&)>;

class SvcJsonStreamWriter {
public:
    SvcJsonStreamWriter();

    bool writeObject(const ns::Dictionary& dictionary);
    bool writeArray(const ns::Array& array);
    bool writeObjectOpen();
    bool writeObjectClose();
    bool writeArrayOpen();
    bool writeArrayClose();
    bool writeNull();
    bool writeBool(bool value);
    bool writeValue(const ns::Id& value);
    bool writeString(const ns::String& string);
    bool writeNumber(const ns::Number& number);

    void appendBytes(const char* bytes, size_t length);

    const std::string& error() const { return m_error; }
    void setError(std::string error) { m_error = std::move(error); }
    unsigned maxDepth() const { return m_max_depth; }
    void setMaxDepth(unsigned depth) { m_max_depth = depth; }
    bool humanReadable() const { return m_human_readable; }
    void setHumanReadable(bool value) { m_human_readable = value; }
    bool sortKeys() const { return m_sort_keys; }
    void setSortKeys(bool value) { m_sort_keys = value; }
    const SortKeysComparator& sortKeysComparator() const { return m_sort_keys_comparator; }
    void setSortKeysComparator(SortKeysComparator comparator) { m_sort_keys_comparator = std::move(comparator); }
    // Not owned: the delegate outlives the writer's use.
    void setDelegate(SvcJsonStreamWriterDelegate* delegate)
    {
        m_delegate = delegate;
        m_accumulator = dynamic_cast<SvcJsonStreamWriterAccumulator*>(delegate);
    }

    const SvcJsonStreamWriterState* state() const { return m_state; }
    void setState(const SvcJsonStreamWriterState* state) { m_state = state; }
    const std::vector<const SvcJsonStreamWriterState*>& stateStack() const { return m_state_stack; }

private:
    bool fail(std::string message);
    bool prepareItem(); // the checks, separator and whitespace before a value
    void appendSeparator()
    {
        const char separator = m_state->separator();
        if (!separator)
            return;
        if (m_accumulator)
            m_accumulator->buffer().push_back(separator);
        else
            appendBytes(&separator, 1);
    }
    bool open(bool object);
    bool close(bool object);
    bool writeValue(const ns::Id& value, unsigned proxyHops); // proxyHops: proxies that led here

    static constexpr unsigned maxProxyHops = 64;

    base::jsontext::ValueKinds m_kinds;
    std::vector<char> m_scratch; // one string's escaped bytes, reused (grows, never shrinks)
    std::string m_error;
    unsigned m_max_depth = 32;
    const SvcJsonStreamWriterState* m_state;
    std::vector<const SvcJsonStreamWriterState*> m_state_stack;
    bool m_human_readable = false;
    bool m_sort_keys = false;
    SortKeysComparator m_sort_keys_comparator;
    SvcJsonStreamWriterDelegate* m_delegate = nullptr;
    SvcJsonStreamWriterAccumulator* m_accumulator = nullptr; // the delegate, when it is the plain accumulator
};

} // namespace base
