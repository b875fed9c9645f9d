/*
 * Converts between property-list bytes and object values in both directions. Reading sends binary
 * data to BinaryPropertyListReader; any other data gets a nesting pre-scan, then libplist's
 * parser, whose tree Reader turns into values. Writing sends binary to BinaryPropertyListWriter,
 * and for XML builds a libplist tree with writeValue. Both directions cap nesting at
 * PropertyListMaximumDepth, counting the root as depth 1. Faults inside are thrown as Failure, or
 * as the binary reader's and writer's own error types; the two public functions catch them, return
 * nil and, when given a pointer, store an NSCocoaErrorDomain error.
 */
#include "platform/foundation/property_list.h"

#include "platform/foundation/binary_plist_reader.h"
#include "platform/foundation/binary_plist_writer.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace ns {

namespace {

// Deleter for PlistHandle; plist_free releases a node together with the nodes under it, so only a
// tree's root needs owning.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
// One owned libplist tree.
using PlistHandle = std::unique_ptr<void, PlistFree>;

// libplist allocates iterators and dictionary keys with malloc.
struct MallocFree {
    // Used by readArray and readDictionary, so each iterator and key is released even when reading
    // an item throws.
    void operator()(void* memory) const { std::free(memory); }
};

// Thrown inside this file only; the public functions turn it into an ns::Error.
struct Failure {
    // Becomes the error's description: after a fixed prefix when reading, as is when writing.
    std::string reason;
};

// Every error reported here is in NSCocoaErrorDomain, with reason as its description.
std::shared_ptr<Error> makeError(long code, const std::string& reason)
{
    return Error::withDescription(NSCocoaErrorDomain, code, reason);
}

// XML nesting check: libplist's XML reader recurses per level. Counts every element
// (the <plist> root and a leaf add two levels to the containers); markup inside comments,
// CDATA and declarations does not nest, and text cannot hold a raw '<'.
void checkXMLNesting(std::string_view text)
{
    constexpr auto npos = std::string_view::npos;
    size_t depth = 0;
    // The increment searches from the position set at the end of the body, which lies past the
    // previous tag's terminator.
    for (size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        std::string_view rest = text.substr(at + 1);
        // Comments, CDATA, declarations and processing instructions are stepped over without
        // changing the depth.
        bool markup = rest.starts_with("!") || rest.starts_with("?");
        // Each kind runs to its own terminator, so a '>' inside a comment or CDATA section does
        // not end it early; an unterminated one runs to the end of the text.
        std::string_view end = rest.starts_with("!--") ? "-->" : rest.starts_with("![CDATA[") ? "]]>" : rest.starts_with("?") ? "?>" : ">";
        size_t found = text.find(end, at + 1);
        size_t close = found == npos ? text.size() : found;
        if (!markup && rest.starts_with("/")) {
            // A stray closing tag cannot push depth below zero, where a size_t would wrap.
            if (depth > 0)
                --depth;
        } else if (!markup && text[close - 1] != '/' && ++depth > PropertyListMaximumDepth + 2) {
            throw Failure { "property list is nested too deeply" };
        }
        // Resumes past the terminator; with none, the position becomes the text's size and the
        // next search ends the loop.
        at = found == npos ? text.size() : found + end.size();
    }
}

// Reading a libplist tree into values.

class Reader {
public:
    // Immutable gives immutable arrays and dictionaries; any other option gives mutable ones, and
    // MutableContainersAndLeaves also makes strings and data mutable.
    explicit Reader(PropertyListMutabilityOptions options) : m_options(options) { }

    Id read(plist_t node, size_t depth)
    {
        // The root comes in at depth 1 and each container passes depth + 1 to its items, so a
        // chain of PropertyListMaximumDepth levels reads and one more fails.
        if (depth > PropertyListMaximumDepth)
            throw Failure { "property list is nested too deeply" };
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value ? Number::yes() : Number::no();
        }
        // libplist keeps signed and unsigned integers alike as PLIST_UINT; readInteger recovers
        // the sign.
        case PLIST_UINT:
            return readInteger(node);
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return Number::numberWithDouble(value);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return string(text, length);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            // A null pointer or zero length gives empty data rather than a range built from null.
            std::vector<uint8_t> content = bytes && length ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t> {};
            if (m_options == PropertyListMutabilityOptions::MutableContainersAndLeaves)
                return MutableData::create(std::move(content));
            return Data::create(std::move(content));
        }
        case PLIST_DATE:
            return Date::withTimeIntervalSinceReferenceDate(dateValue(node));
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return KeyedArchiverUID::create(value);
        }
        case PLIST_ARRAY:
            return readArray(node, depth);
        case PLIST_DICT:
            return readDictionary(node, depth);
        case PLIST_NONE:
            break;
        }
        throw Failure { "property list holds a value of unknown type" };
    }

private:
    Id string(const char* text, uint64_t length)
    {
        // A null text reads as the empty string; String::withBytes answering nil for bad UTF-8
        // becomes a Failure.
        auto value = String::withBytes(text ? text : "", text ? length : 0);
        if (!value)
            throw Failure { "property list holds a string that is not valid UTF-8" };
        if (m_options == PropertyListMutabilityOptions::MutableContainersAndLeaves)
            return value->mutableCopy();
        return value;
    }

    // libplist answers a date as its seconds truncated toward zero and the magnitude of the
    // fraction. XML dates hold whole seconds, so the sign of the seconds is the date's.
    static double dateValue(plist_t node)
    {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Example: seconds -1 with microseconds 500000 gives -1.5; seconds 2 with 250000 gives
        // 2.25.
        return seconds < 0 ? seconds - microseconds / 1e6 : seconds + microseconds / 1e6;
    }

    static Id readInteger(plist_t node)
    {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Values up to INT64_MAX read as signed whatever their stored width. Above it the same
        // bits differ by width: 18446744073709551615 from an 8-byte node matches the probe and
        // reads as -1, from a 16-byte node it stays unsigned.
        if (value <= uint64_t(std::numeric_limits<int64_t>::max()))
            return Number::numberWithLongLong(static_cast<long long>(value));
        // libplist keeps the sign only as the integer's stored width, which it compares but does
        // not expose: a node equal to a freshly made (signed, 8-byte) one is negative.
        PlistHandle probe(plist_new_uint(value));
        if (plist_compare_node_value(node, probe.get()))
            return Number::numberWithLongLong(static_cast<long long>(value));
        return Number::numberWithUnsignedLongLong(value);
    }

    Id readArray(plist_t node, size_t depth)
    {
        std::vector<Id> items;
        items.reserve(plist_array_get_size(node));
        plist_array_iter raw = nullptr;
        plist_array_new_iter(node, &raw);
        // Owned at once so the iterator is freed on every exit, a throw from read() included; a
        // null item marks the end.
        std::unique_ptr<void, MallocFree> iterator(raw);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, raw, &item);
            if (!item)
                break;
            items.push_back(read(item, depth + 1));
        }
        if (m_options == PropertyListMutabilityOptions::Immutable)
            return Array::create(std::move(items));
        return MutableArray::create(std::move(items));
    }

    Id readDictionary(plist_t node, size_t depth)
    {
        // XML has no UID element: a UID is written, and read back, as {"CF$UID": n}.
        if (plist_dict_get_size(node) == 1) {
            // Only a one-entry dictionary whose CF$UID value is an integer becomes a UID; any
            // other dictionary holding CF$UID stays a dictionary.
            plist_t value = plist_dict_get_item(node, "CF$UID");
            if (value && plist_get_node_type(value) == PLIST_UINT) {
                uint64_t uid = 0;
                plist_get_uint_val(value, &uid);
                return KeyedArchiverUID::create(uid);
            }
        }
        std::vector<Dictionary::Entry> entries;
        entries.reserve(plist_dict_get_size(node));
        plist_dict_iter raw = nullptr;
        plist_dict_new_iter(node, &raw);
        std::unique_ptr<void, MallocFree> iterator(raw);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, raw, &rawKey, &item);
            // Owned before the end check, so the call that yields no item also frees any key it
            // returned.
            std::unique_ptr<char, MallocFree> key(rawKey);
            if (!item)
                break;
            // The length comes from strlen, so a key ends at its first NUL byte.
            auto keyString = String::withBytes(rawKey ? rawKey : "", rawKey ? std::strlen(rawKey) : 0);
            if (!keyString)
                throw Failure { "property list holds a dictionary key that is not valid UTF-8" };
            entries.emplace_back(keyString, read(item, depth + 1));
        }
        if (m_options == PropertyListMutabilityOptions::Immutable)
            return Dictionary::create(std::move(entries));
        return MutableDictionary::create(std::move(entries));
    }

    PropertyListMutabilityOptions m_options;
};

// Writing values into a libplist tree, for XML; binary_plist_writer.h writes binary.

PlistHandle bigUnsigned(uint64_t value)
{
    // libplist marks an integer unsigned (written 16 bytes wide) only when it reads one that
    // large; it has no call to make one, so let it read one.
    char text[96];
    // At most 20 digits plus the markup fit in the buffer; the parsed root is the integer node
    // itself.
    int length = std::snprintf(text, sizeof text, "<plist><integer>%llu</integer></plist>", static_cast<unsigned long long>(value));
    plist_t node = nullptr;
    plist_from_xml(text, static_cast<uint32_t>(length), &node);
    if (!node)
        throw Failure { "cannot store the integer " + std::to_string(value) };
    return PlistHandle(node);
}

PlistHandle writeValue(const Object& value, size_t depth);

PlistHandle writeNumber(const Number& number)
{
    // The order matters: booleans become <true/> or <false/>, decimals and floating numbers become
    // reals through doubleValue, and only then are integers handled.
    if (number.isBoolean())
        return PlistHandle(plist_new_bool(number.boolValue()));
    if (number.kind() == Number::Kind::Decimal || number.isFloating())
        return PlistHandle(plist_new_real(number.doubleValue()));
    if (number.isUnsigned()) {
        uint64_t value = number.unsignedLongLongValue();
        // Only values above INT64_MAX need the wide form; smaller unsigned values are stored like
        // signed ones.
        if (value > uint64_t(std::numeric_limits<int64_t>::max()))
            return bigUnsigned(value);
        return PlistHandle(plist_new_uint(value));
    }
    // A negative value goes in as its two's-complement bits, e.g. -1 as 18446744073709551615 in an
    // 8-byte node, which readInteger reads back as -1.
    return PlistHandle(plist_new_uint(static_cast<uint64_t>(number.longLongValue())));
}

PlistHandle writeDate(const Date& date)
{
    auto parts = PropertyListDate::fromDate(date);
    return PlistHandle(plist_new_date(parts.seconds, parts.microseconds));
}

PlistHandle writeValue(const Object& value, size_t depth)
{
    // Depth starts at 1 as in Reader; a container holding itself recurses until this limit and
    // fails here rather than overflowing the stack.
    if (depth > PropertyListMaximumDepth)
        throw Failure { "Property list invalid for format: nested too deeply (a container inside itself?)" };
    if (auto* string = dynamic_cast<const String*>(&value)) {
        // plist_new_string takes a C string, which an embedded NUL would cut short, so such
        // strings are refused.
        if (string->text().find('\0') != std::string::npos)
            throw Failure { "Property list invalid for format: strings cannot contain U+0000" };
        return PlistHandle(plist_new_string(string->UTF8String()));
    }
    if (auto* number = dynamic_cast<const Number*>(&value))
        return writeNumber(*number);
    if (auto* data = dynamic_cast<const Data*>(&value))
        return PlistHandle(plist_new_data(reinterpret_cast<const char*>(data->bytes()), data->length()));
    if (auto* date = dynamic_cast<const Date*>(&value))
        return writeDate(*date);
    if (auto* uid = dynamic_cast<const KeyedArchiverUID*>(&value))
        return PlistHandle(plist_new_uid(uid->value()));
    if (auto* array = dynamic_cast<const Array*>(&value)) {
        PlistHandle node(plist_new_array());
        size_t count = array->count();
        for (size_t i = 0; i < count; ++i) {
            Id item = array->objectAtIndex(i);
            // release() hands each child to the array node; if a later child throws, node frees
            // the array with the children already appended.
            plist_array_append_item(node.get(), writeValue(*item, depth + 1).release());
        }
        return node;
    }
    if (auto* dictionary = dynamic_cast<const Dictionary*>(&value)) {
        PlistHandle node(plist_new_dict());
        for (auto& [key, item] : dictionary->entries()) {
            auto* keyString = dynamic_cast<const String*>(key.get());
            // A key of any other class fails, with that class named in the reason.
            if (!keyString)
                throw Failure { "Property list invalid for format: dictionary keys must be strings, not " + std::string(key->className()) };
            if (keyString->text().find('\0') != std::string::npos)
                throw Failure { "Property list invalid for format: strings cannot contain U+0000" };
            plist_dict_set_item(node.get(), keyString->UTF8String(), writeValue(*item, depth + 1).release());
        }
        return node;
    }
    throw Failure { "Property list invalid for format: property lists cannot contain objects of type '" + std::string(value.className()) + "'" };
}

// Reads a property-list file; nil when it is missing, malformed or its root is not a `T`.
template <class T>
std::shared_ptr<T> readFileRoot(const std::string& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return nullptr;
    auto data = Data::create(std::move(*bytes));
    // Parse failures are dropped: no error pointer is passed, so the caller sees only nil.
    return as<T>(PropertyListSerialization::propertyListWithData(*data));
}

} // namespace

std::shared_ptr<KeyedArchiverUID> KeyedArchiverUID::create(uint64_t value)
{
    return std::make_shared<KeyedArchiverUID>(Token {}, value);
}

bool KeyedArchiverUID::isEqual(const Object& other) const
{
    // Equal when both are UIDs with the same value, whatever their identity.
    auto* uid = dynamic_cast<const KeyedArchiverUID*>(&other);
    return uid && uid->m_value == m_value;
}

std::string KeyedArchiverUID::description() const
{
    // Two pointers and a value of at most 20 digits fit in 96 bytes.
    char text[96];
    std::snprintf(text, sizeof text, "<CFKeyedArchiverUID %p [%p]>{value = %llu}",
        static_cast<const void*>(this), static_cast<const void*>(this), static_cast<unsigned long long>(m_value));
    return text;
}

Id PropertyListSerialization::propertyListWithData(const Data& data, PropertyListMutabilityOptions options,
    PropertyListFormat* format, std::shared_ptr<Error>* error)
{
    try {
        if (data.length() == 0)
            throw Failure { "property list is empty" };
        // libplist takes a 32-bit length, as the cast below shows, so larger data is refused
        // rather than cut.
        if (data.length() > std::numeric_limits<uint32_t>::max())
            throw Failure { "property list is too large" };
        // Binary data goes to BinaryPropertyListReader, which reports faults as
        // PropertyListReadError; any other data is handed to libplist.
        if (BinaryPropertyListReader::isBinary(data.span())) {
            BinaryPropertyListReader reader(data.span());
            Id value = reader.valueAt(reader.top(), options);
            if (format)
                *format = PropertyListFormat::Binary;
            return value;
        }
        // The pre-scan runs before libplist parses, because its parser recurses once per level.
        checkXMLNesting(data.view());
        plist_t raw = nullptr;
        plist_from_memory(reinterpret_cast<const char*>(data.bytes()), static_cast<uint32_t>(data.length()), &raw);
        PlistHandle root(raw);
        if (!root)
            throw Failure { "XML property list is malformed" };
        // format is set only on success, so a failure leaves the caller's value as it was.
        Id value = Reader(options).read(root.get(), 1);
        if (format)
            *format = PropertyListFormat::XML;
        return value;
    } catch (const PropertyListReadError& failure) {
        if (error)
            *error = makeError(NSPropertyListReadCorruptError, std::string("The data couldn't be read because it isn't in the correct format: ") + failure.what());
        return nullptr;
    } catch (const Failure& failure) {
        if (error)
            *error = makeError(NSPropertyListReadCorruptError, "The data couldn't be read because it isn't in the correct format: " + failure.reason);
        return nullptr;
    }
}

std::shared_ptr<Data> PropertyListSerialization::dataWithPropertyList(const Id& plist, PropertyListFormat format,
    std::shared_ptr<Error>* error)
{
    try {
        if (!plist)
            throw Failure { "Property list invalid for format: the property list is nil" };
        if (format == PropertyListFormat::Binary) {
            BinaryPropertyListWriter writer;
            // addValue answers the root's index, which finish() needs as the top object.
            uint64_t top = writer.addValue(*plist);
            return Data::create(writer.finish(top));
        }
        // The whole tree is built first, and root frees it on every exit.
        PlistHandle root = writeValue(*plist, 1);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(root.get(), &bytes, &length);
        if (!bytes)
            throw Failure { "the property list could not be serialized" };
        // The bytes are copied into Data before libplist's buffer is freed with its own call.
        auto data = Data::withBytes(bytes, length);
        plist_to_xml_free(bytes);
        return data;
    } catch (const PropertyListWriteError& failure) {
        if (error)
            *error = makeError(NSPropertyListWriteInvalidError, failure.what());
        return nullptr;
    } catch (const Failure& failure) {
        if (error)
            *error = makeError(NSPropertyListWriteInvalidError, failure.reason);
        return nullptr;
    }
}

// The collection members that read and write property-list files.

std::shared_ptr<Array> Array::arrayWithContentsOfFile(const std::string& path)
{
    return readFileRoot<Array>(path);
}

std::shared_ptr<Dictionary> Dictionary::dictionaryWithContentsOfFile(const std::string& path)
{
    return readFileRoot<Dictionary>(path);
}

bool Array::writeToFile(const std::string& path, bool atomically) const
{
    // Always XML; a value that cannot be serialized returns false and its error is dropped.
    auto data = PropertyListSerialization::dataWithPropertyList(self(), PropertyListFormat::XML);
    if (!data)
        return false;
    // The result is whether the chosen write call succeeded.
    return atomically ? writeFileAtomically(path, data->span()) : writeFile(path, data->span());
}

} // namespace ns
