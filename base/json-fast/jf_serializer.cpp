/*
 * Encodes a tree of strings, numbers, nulls, arrays and dictionaries into JSON bytes gathered in a
 * JFEncodeState, then returns them as Data or String. serialize checks its arguments, takes a
 * reset state parked on this thread (or makes one), sets the formatter and flags, and calls
 * writeObject, which recurses through writeArray, writeDictionary and writePair. Strings, numbers
 * and nulls are remembered by address in a 1024-slot table, so a repeat copies its earlier bytes;
 * containers are written again each time. The first failure stores one error and every writer then
 * returns false. The state is reset and parked again whether or not writing succeeded.
 */
#include "base/json-fast/jf_serializer.h"

#include "base/json-fast/json_decoder.h"
#include "base/json-text/json_text.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace base::jsonfast {

namespace {

// slotOf reduces addresses modulo this, and slot indexes are kept as uint16_t, which holds all
// 1024.
constexpr size_t encodeCacheSize = 1024;

// The first five values index fastClass, so their order must match it; Other is never stored
// there.
enum class Kind : uint8_t { String, Number, Dictionary, Array, Null, Other };

// Raised for the argument checks in serialize; it never returns.
[[noreturn]] void assertionFailed(const char* condition)
{
    ns::Exception::raise(ns::NSInternalInconsistencyException, ns::format("Invalid parameter not satisfying: %s", condition));
}

// Used only in error messages; a null object reads as "NULL".
std::string classNameOf(const ns::Id& object)
{
    return object ? std::string(object->className()) : std::string("NULL");
}

} // namespace

// One call's output and what it needs while writing.
struct JFEncodeState {
    // The output: a block inside the state for small documents, a heap vector past it (handed to
    // the resulting Data without a copy). The state is kept between calls, so the block is sized
    // for a whole reply: growing costs a zero-filled heap block and a copy.
    char local[32768];
    // Points at local or at heap.data() and is re-pointed after every resize; cache slots keep
    // offsets rather than pointers, so they stay valid when the output moves to the heap.
    char* out = local;
    size_t atIndex = 0;
    size_t capacity = sizeof local;
    std::vector<uint8_t> heap;
    bool onHeap = false;

    // Exact dynamic types already classified.
    const std::type_info* fastClass[5] {};

    // Texts of strings and numbers written in this call, by object. The slot keeps the object
    // alive for the call, so no later object can take its address and be written with its text.
    struct CacheSlot {
        ns::Id object;
        size_t offset = 0;
        size_t length = 0;
    };
    std::array<CacheSlot, encodeCacheSize> cache {};
    std::vector<uint16_t> usedSlots; // the slots `record` filled, so that `reset` clears only those

    // serialize replaces this with the serializer's dialect; only its error domain is read here.
    const JFDialect* dialect = &jsonFastDialect();
    unsigned serializeOptionFlags = 0;
    unsigned encodeOption = 0;
    unsigned depth = 0;
    // Holds only the first failure; fail never overwrites it.
    std::shared_ptr<ns::Error> error;
    JFFormatterBlock formatter;

    // Back to a fresh state's: no objects kept, the output in the local block again.
    void reset()
    {
        // Dropping each recorded Id releases the objects kept alive for the call, so a parked
        // state holds none.
        for (uint16_t at : usedSlots)
            cache[at] = {};
        usedSlots.clear();
        out = local;
        atIndex = 0;
        capacity = sizeof local;
        // Frees the heap block; the next call starts in the local block again.
        heap = {};
        onHeap = false;
        std::fill(std::begin(fastClass), std::end(fastClass), nullptr);
        depth = 0;
        error = nullptr;
        formatter = nullptr;
    }

    // Always returns false, so writers can return its result directly. The error code is -1 in the
    // dialect's domain.
    bool fail(std::string message)
    {
        if (!error)
            error = ns::Error::withDescription(dialect->errorDomain, -1, std::move(message));
        return false;
    }

    void grow(size_t needed)
    {
        // Adds 1024 bytes of slack and rounds up to whole 32768-byte blocks. For example, needed
        // 40000 gives 73791 / 32768 = 2 blocks, so 65536 bytes.
        size_t size = ((needed + 1024 + 32767) / 32768) * 32768;
        if (!onHeap) {
            heap.resize(size);
            // On the first move only the atIndex bytes written so far are copied out of local.
            std::memcpy(heap.data(), local, atIndex);
            onHeap = true;
        } else {
            heap.resize(size);
        }
        // resize may move the buffer, so out is read again after each growth.
        out = reinterpret_cast<char*>(heap.data());
        capacity = size;
    }
    void reserve(size_t extra)
    {
        if (atIndex + extra > capacity)
            grow(atIndex + extra);
    }
    void put(const char* bytes, size_t n)
    {
        reserve(n);
        std::memcpy(out + atIndex, bytes, n);
        atIndex += n;
    }
    void put(char c)
    {
        reserve(1);
        out[atIndex++] = c;
    }

    void indent()
    {
        // At depth 2 this writes "\n" followed by four spaces, which is 5 bytes.
        reserve(1 + 2 * depth);
        out[atIndex++] = '\n';
        std::memset(out + atIndex, ' ', 2 * depth);
        atIndex += 2 * depth;
    }

    Kind kindOf(const ns::Object& object)
    {
        // Matches only the exact dynamic type; any other class of a kind already cached goes
        // through the checks below.
        const std::type_info* type = &typeid(object);
        for (int k = 0; k < 5; ++k)
            if (fastClass[k] == type)
                return static_cast<Kind>(k);
        Kind kind = Kind::Other;
        // asString is tried first, so an object that answers it is written as a string whatever
        // else it is.
        if (object.asString())
            kind = Kind::String;
        else if (dynamic_cast<const ns::Number*>(&object))
            kind = Kind::Number;
        else if (dynamic_cast<const ns::Dictionary*>(&object))
            kind = Kind::Dictionary;
        else if (dynamic_cast<const ns::Array*>(&object))
            kind = Kind::Array;
        else if (dynamic_cast<const ns::Null*>(&object))
            kind = Kind::Null;
        // Only the first exact type seen for each kind is kept, and reset clears the table for
        // every call.
        if (kind != Kind::Other && !fastClass[static_cast<int>(kind)])
            fastClass[static_cast<int>(kind)] = type;
        return kind;
    }

    static size_t slotOf(const void* address)
    {
        const auto p = reinterpret_cast<uintptr_t>(address);
        // For example, address 0x1000 gives (8 ^ 0) + 256 = 264, so slot 264.
        return (((p >> 9) ^ (p >> 21)) + (p >> 4)) % encodeCacheSize;
    }

    void record(const ns::Id& object, size_t start)
    {
        const size_t at = slotOf(object.get());
        CacheSlot& slot = cache[at];
        // An index is pushed only when its slot is empty, so it appears once in usedSlots. A slot
        // held by another object is overwritten, evicting that object.
        if (!slot.object)
            usedSlots.push_back(static_cast<uint16_t>(at));
        // Stored under the key passed in, which is the original object when its formatter's
        // replacement was written.
        slot.object = object;
        slot.offset = start;
        slot.length = atIndex - start;
    }

    bool writeString(const ns::String& string)
    {
        std::string_view text = string.text();
        // Applies to every string written in this call, keys included; serialize keeps it apart
        // from CollectionObj.
        const bool quotes = !(encodeOption & JFEncodeOptionStringObjTrimQuotes);
        // Reserves the worst-case escaped length plus two quotes up front, so escapeInto writes
        // straight into out.
        reserve(text.size() * jsontext::maxEscapedPerByte + 2);
        if (quotes)
            out[atIndex++] = '"';
        jsontext::EscapeOptions escape;
        escape.escapeSlash = serializeOptionFlags & JFSerializeEscapeSlash;
        escape.escapeNonASCII = serializeOptionFlags & JFSerializeEscapeNonASCII;
        size_t written = jsontext::escapeInto(text.data(), text.size(), out + atIndex, escape);
        // escapeInto reports failure with SIZE_MAX, and the whole call then fails.
        if (written == SIZE_MAX)
            return fail("Error converting UTF8.");
        atIndex += written;
        if (quotes)
            out[atIndex++] = '"';
        return true;
    }

    bool writeNumber(const ns::Number& number)
    {
        // Compared by identity with the shared yes and no objects; any other number of type 'B'
        // falls to the unsigned case and is written as a digit.
        if (&number == ns::Number::yes().get()) {
            put("true", 4);
            return true;
        }
        if (&number == ns::Number::no().get()) {
            put("false", 5);
            return true;
        }
        const char* type = number.objCType();
        // The type code must be exactly one character; a null, empty or longer code fails.
        if (!type || !type[0] || type[1])
            return fail(ns::format("NSNumber conversion error, unknown type.  Type: '%s'", type ? type : "<NULL>"));
        // One reservation covers every branch below, since each writes at most maxNumberText
        // bytes.
        reserve(jsontext::maxNumberText);
        switch (type[0]) {
        case 'c': case 'i': case 's': case 'l': case 'q':
            atIndex += jsontext::formatInt64(number.longLongValue(), out + atIndex);
            return true;
        case 'C': case 'I': case 'S': case 'L': case 'Q': case 'B':
            atIndex += jsontext::formatUInt64(number.unsignedLongLongValue(), out + atIndex);
            return true;
        case 'f': case 'd': {
            double value = number.doubleValue();
            // NaN and infinities have no JSON form.
            if (!std::isfinite(value))
                return fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
            atIndex += jsontext::formatDouble17g(value, out + atIndex);
            return true;
        }
        default:
            return fail(ns::format("NSNumber conversion error, unknown type.  Type: '%c' / 0x%2.2x", type[0], static_cast<unsigned char>(type[0])));
        }
    }

    bool enter()
    {
        // Checked before depth rises. The outer container enters at 0, so 512 nested containers
        // are written and the 513th fails.
        if (depth >= JFMaxEncodeDepth)
            return fail(ns::format("Nesting deeper than %u levels is not supported.", JFMaxEncodeDepth));
        return true;
    }

    bool writeArray(const ns::Array& array)
    {
        if (!enter())
            return false;
        const bool pretty = serializeOptionFlags & JFSerializeOptionPretty;
        put('[');
        ++depth;
        // In pretty mode an empty array becomes "[\n  \n]": the opening indent at depth 1, then
        // the closing indent at depth 0.
        if (pretty)
            indent();
        const size_t count = array.count();
        for (size_t i = 0; i < count; ++i) {
            if (i) {
                put(',');
                if (pretty)
                    indent();
            }
            // A failure returns at once with depth still raised; reset sets it back to 0 before
            // the next call.
            if (!writeObject(array.objectAtIndex(i)))
                return false;
        }
        --depth;
        if (pretty)
            indent();
        put(']');
        return true;
    }

    bool writePair(const ns::Id& key, const ns::Id& value, bool first, bool pretty)
    {
        if (!first) {
            put(',');
            if (pretty)
                indent();
        }
        // A null key or a key that is not a string fails the whole call.
        const ns::String* text = key ? key->asString() : nullptr;
        if (!text)
            return fail("Key must be a string object.");
        if (!writeString(*text))
            return false;
        if (pretty)
            put(": ", 2);
        else
            put(':');
        return writeObject(value);
    }

    bool writeDictionary(const ns::Dictionary& dictionary)
    {
        if (!enter())
            return false;
        const bool pretty = serializeOptionFlags & JFSerializeOptionPretty;
        put('{');
        ++depth;
        if (pretty)
            indent();
        bool written = true;
        // Compact output follows the dictionary's own enumeration order; only pretty output sorts
        // its keys.
        if (!pretty) {
            // One pointer in the closure keeps it inside std::function: no allocation per dictionary.
            struct Walk {
                JFEncodeState* state;
                bool first;
                bool written;
            } walk { this, true, true };
            dictionary.enumerateKeysAndObjects([w = &walk](const ns::Id& key, const ns::Id& value, bool& stop) {
                w->written = w->state->writePair(key, value, w->first, false);
                w->first = false;
                // Ends the enumeration at the first failed pair; walk.written carries the result
                // out.
                stop = !w->written;
            });
            written = walk.written;
        } else {
            // Every key is checked before sorting, because the comparator reads asString() without
            // a check.
            auto entries = dictionary.entries();
            for (const auto& entry : entries)
                if (!entry.first || !entry.first->asString())
                    return fail("Key must be a string object.");
            // Sorts ascending by String::compare. std::sort is not stable, so keys that compare
            // equal come out in no fixed order.
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a.first->asString()->compare(*b.first->asString()) == ns::ComparisonResult::Ascending;
            });
            for (size_t i = 0; i < entries.size() && written; ++i)
                written = writePair(entries[i].first, entries[i].second, i == 0, true);
        }
        if (!written)
            return false;
        --depth;
        if (pretty)
            indent();
        put('}');
        return true;
    }

    // `recordAs` is the object as handed in when `object` is its replacement.
    bool writeObject(const ns::Id& object, const ns::Id* recordAs = nullptr)
    {
        // Recording under the original object lets a later repeat of it hit the cache and copy the
        // replacement's text without calling the formatter again.
        const ns::Id& key = recordAs ? *recordAs : object;
        if (object) {
            const CacheSlot& slot = cache[slotOf(object.get())];
            // Hits only when the slot holds this very object; another object hashing to the same
            // slot is a miss.
            if (slot.object.get() == object.get()) {
                reserve(slot.length);
                // The earlier text lies in the same buffer before atIndex, so the source and
                // destination regions never overlap.
                std::memmove(out + atIndex, out + slot.offset, slot.length);
                atIndex += slot.length;
                return true;
            }
        }
        const size_t start = atIndex;
        // A null Id has no kind and goes to the formatter like an object of an unsupported class.
        switch (object ? kindOf(*object) : Kind::Other) {
        case Kind::String:
            if (!writeString(*object->asString()))
                return false;
            record(key, start);
            return true;
        case Kind::Number:
            if (!writeNumber(static_cast<const ns::Number&>(*object)))
                return false;
            record(key, start);
            return true;
        case Kind::Null:
            put("null", 4);
            record(key, start);
            return true;
        case Kind::Dictionary:
            // Containers are never recorded, so a repeated array or dictionary is written again in
            // full.
            return writeDictionary(static_cast<const ns::Dictionary&>(*object));
        case Kind::Array:
            return writeArray(static_cast<const ns::Array&>(*object));
        case Kind::Other:
            break;
        }
        // A replacement that is itself unsupported fails instead of calling the formatter again,
        // so formatting cannot loop.
        if (recordAs)
            return fail(ns::format("Unable to serialize object class %s that was returned by the unsupported class formatter.  Original object class was %s.",
                classNameOf(object), classNameOf(*recordAs)));
        // Without a formatter, any unsupported object fails.
        ns::Id replacement = formatter ? formatter(object) : nullptr;
        if (!replacement)
            return fail(ns::format("Unable to serialize object class %s.", classNameOf(object)));
        return writeObject(replacement, &object);
    }
};

JFSerializer::JFSerializer()
    : JFSerializer(jsonFastDialect())
{
}

// The dialect is held by pointer and must outlive the serializer.
JFSerializer::JFSerializer(const JFDialect& dialect)
    : m_dialect(&dialect)
{
}

JFSerializer::~JFSerializer() = default;

namespace {

// A finished call's state, reset, waiting for the next call on this thread: the cache alone is
// 32 KB, which every call allocated and cleared for a reply of a few kilobytes.
thread_local std::unique_ptr<JFEncodeState> t_spareState;

} // namespace

void JFSerializer::releaseState()
{
    if (!m_encode_state)
        return;
    // Reset before parking, so a parked state holds no objects. When a spare is already parked,
    // this state is freed instead.
    m_encode_state->reset();
    if (!t_spareState)
        t_spareState = std::move(m_encode_state);
    m_encode_state.reset();
}

ns::Id JFSerializer::serializeObject(const ns::Id& object, unsigned options, unsigned encodeOption, JFFormatterBlock block, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    JFSerializer serializer;
    return serializer.serialize(object, options, encodeOption, std::move(block), delegate, selector, error);
}

ns::Id JFSerializer::serialize(const ns::Id& object, unsigned options, unsigned encodeOption, JFFormatterBlock block, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    // These argument checks raise before any state is taken.
    if (!object)
        assertionFailed("object != NULL");
    if (block && delegate)
        assertionFailed("((block != NULL) && (delegate != NULL)) == NO");
    if ((encodeOption & JFEncodeOptionCollectionObj) && (encodeOption & (JFEncodeOptionStringObj | JFEncodeOptionStringObjTrimQuotes)))
        assertionFailed("((encodeOption & JFEncodeOptionCollectionObj) != 0UL) && ((encodeOption & JFEncodeOptionStringObj) != 0UL)");
    // Releases a state left by an earlier call that raised, for example in the delegate checks
    // below.
    releaseState();
    // A formatter that encodes again from inside this call finds no spare and makes its own.
    m_encode_state = t_spareState ? std::move(t_spareState) : std::make_unique<JFEncodeState>();
    JFEncodeState& state = *m_encode_state;
    state.dialect = m_dialect;
    // Cleared first, so a successful call leaves a null error.
    if (error)
        *error = nullptr;
    if (delegate) {
        // A delegate needs a non-empty selector, and methodForSelector must answer a non-empty
        // function for it.
        if (selector.empty())
            ns::Exception::raise(ns::NSInvalidArgumentException, "The delegate argument is not NULL, but the selector argument is NULL.");
        state.formatter = delegate->methodForSelector(selector);
        if (!state.formatter)
            ns::Exception::raise(ns::NSInvalidArgumentException, "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
    } else {
        state.formatter = std::move(block);
    }
    state.serializeOptionFlags = options;
    state.encodeOption = encodeOption;

    bool written;
    // Checks the root's class up front for CollectionObj and StringObj, so no bytes are written
    // for a root of the wrong class.
    if ((encodeOption & JFEncodeOptionCollectionObj) && !ns::isKind<ns::Array>(object) && !ns::isKind<ns::Dictionary>(object))
        written = state.fail(ns::format("Unable to serialize object class %s, expected a NSArray or NSDictionary.", classNameOf(object)));
    else if ((encodeOption & JFEncodeOptionStringObj) && !object->asString())
        written = state.fail(ns::format("Unable to serialize object class %s, expected a NSString.", classNameOf(object)));
    else
        written = state.writeObject(object);

    ns::Id result;
    if (written) {
        // The low three bits choose the output: 1 gives Data and 2 gives String. Any other value,
        // such as 3, writes the whole document and then fails.
        switch (encodeOption & 7) {
        case JFEncodeToData:
            // The heap vector is cut to the written length and moved into the Data. Bytes in the
            // local block are copied, because that block is reused.
            if (state.onHeap) {
                state.heap.resize(state.atIndex);
                result = ns::Data::create(std::move(state.heap));
            } else {
                result = ns::Data::withBytes(state.out, state.atIndex);
            }
            break;
        case JFEncodeToString:
            // Passes whether the output is all ASCII along with the bytes.
            result = ns::String::createValidated({ state.out, state.atIndex }, jsontext::isAscii({ state.out, state.atIndex }));
            break;
        default:
            state.fail("Unknown encode as type.");
        }
    }
    if (error)
        *error = state.error;
    // Runs on both paths; the result holds its own bytes, so the state can be parked and reused.
    releaseState();
    return result;
}

namespace {

template <class Result>
std::shared_ptr<Result> encode(const ns::Id& object, unsigned options, unsigned encodeOption, JFFormatterBlock block, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    // Converts the result to the requested type; a failed call's null stays null.
    return ns::as<Result>(JFSerializer::serializeObject(object, options, encodeOption, std::move(block), delegate, selector, error));
}

} // namespace

// Writes the quotes, uses no options and has no error out-parameter.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::String>& string) { return JSONDataWithOptions(string, 0, true); }
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error)
{
    // 17 is Data (1) plus StringObj (16); 49 adds TrimQuotes (32).
    return encode<ns::Data>(string, options, includeQuotes ? 17 : 49, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::String>& string) { return JSONStringWithOptions(string, 0, true); }
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error)
{
    // 18 is String (2) plus StringObj (16); 50 adds TrimQuotes (32).
    return encode<ns::String>(string, options, includeQuotes ? 18 : 50, nullptr, nullptr, {}, error);
}

std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Array>& array) { return JSONDataWithOptions(array, 0); }
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Dictionary>& dictionary) { return JSONDataWithOptions(dictionary, 0); }
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, std::shared_ptr<ns::Error>* error)
{
    // 9 is Data (1) plus CollectionObj (8), and every Data overload for arrays and dictionaries
    // below passes it.
    return encode<ns::Data>(array, options, 9, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(dictionary, options, 9, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(array, options, 9, nullptr, delegate, selector, error);
}
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(dictionary, options, 9, nullptr, delegate, selector, error);
}
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterBlock block, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(array, options, 9, std::move(block), nullptr, {}, error);
}
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(dictionary, options, 9, std::move(block), nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Array>& array) { return JSONStringWithOptions(array, 0); }
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Dictionary>& dictionary) { return JSONStringWithOptions(dictionary, 0); }
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, std::shared_ptr<ns::Error>* error)
{
    // 10 is String (2) plus CollectionObj (8), and every String overload for arrays and
    // dictionaries passes it.
    return encode<ns::String>(array, options, 10, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(dictionary, options, 10, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(array, options, 10, nullptr, delegate, selector, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(dictionary, options, 10, nullptr, delegate, selector, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(array, options, 10, std::move(block), nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(dictionary, options, 10, std::move(block), nullptr, {}, error);
}

} // namespace base::jsonfast
