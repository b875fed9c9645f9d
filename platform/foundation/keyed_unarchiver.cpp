/*
 * Turns a keyed archive into an object graph. The constructor accepts binary property-list data in
 * place, or re-encodes any other property list as binary. It then checks the root's `$archiver`,
 * `$version`, `$objects` and `$top` keys, and every later read goes through the one binary reader.
 * Keyed decoding looks up keys in the current container, which is `$top` at first, and follows
 * object references into the `$objects` table. Each table entry is decoded once and memoised by
 * index, with per-index states that catch cycles and a depth limit that stops runaway nesting.
 * Classed entries dispatch by class name to the built-in collection, string, data, date, null and
 * URL decoders, or to a registered class whose decode callback reads fields while the container
 * points at that entry.
 */
#include "platform/foundation/keyed_archive.h"

#include "platform/foundation/binary_plist_writer.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/keyed_archive_format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <utility>

namespace ns {

namespace {

using Kind = BinaryPropertyListReader::Kind;

// What the reader finds wrong inside the archive makes it a corrupt archive.
template <class Body>
auto readingArchive(const Body& body)
{
    // The return type is deduced from `body`. Only `PropertyListReadError` is turned into a
    // corrupt-archive raise; any other exception passes through unchanged.
    try {
        return body();
    } catch (const PropertyListReadError& error) {
        archive_format::raiseCorrupt(error.what());
    }
}

// Integers, reals and booleans all count as numbers, so `decodeBoolForKey` accepts an integer and
// `decodeInt64ForKey` accepts a real.
bool isNumberKind(Kind kind)
{
    return kind == Kind::Integer || kind == Kind::Real || kind == Kind::Boolean;
}

// Used only to name a kind in error messages; any kind not listed reports as NSObject.
const char* classNameOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Date: return "NSDate";
    case Kind::UID: return "CFKeyedArchiverUID";
    case Kind::Array: return "NSArray";
    default: return "NSObject";
    }
}

} // namespace

KeyedUnarchiver::KeyedUnarchiver(const Data& data)
{
    try {
        if (BinaryPropertyListReader::isBinary(data.span())) {
            // Read in place while the caller's data lives; a copy when it is not shared.
            m_data = std::static_pointer_cast<const Data>(data.weak_from_this().lock());
            if (!m_data)
                m_data = Data::create(data.vector());
        } else {
            // XML archives are rare and small: their values, written in binary, read as any.
            std::shared_ptr<Error> error;
            // Any property list format the serializer understands is accepted here; a parse
            // failure raises as incomprehensible, with the serializer's description when it gives
            // one.
            Id plist = PropertyListSerialization::propertyListWithData(data, PropertyListMutabilityOptions::Immutable, nullptr, &error);
            if (!plist)
                archive_format::raiseIncomprehensible(error ? error->localizedDescription() : "not a property list");
            // Re-encoding as binary lets one reader serve both input forms, so nothing below needs
            // a second code path.
            BinaryPropertyListWriter writer;
            uint64_t top = writer.addValue(*plist);
            m_data = Data::create(writer.finish(top));
        }
        // The reader borrows `m_data`'s bytes, so `m_data` must stay alive and unchanged for as
        // long as `m_reader` exists.
        m_reader.emplace(m_data->span());
    } catch (const PropertyListReadError& error) {
        archive_format::raiseIncomprehensible(std::string("The data couldn't be read because it isn't in the correct format: ") + error.what());
    } catch (const PropertyListWriteError& error) {
        archive_format::raiseIncomprehensible(error.what());
    }
    try {
        const BinaryPropertyListReader& reader = *m_reader;
        uint64_t root = reader.top();
        // Checks run in a fixed order (root kind, `$archiver`, `$version`, `$objects`, `$top`), so
        // only the first problem is reported.
        if (reader.kindOf(root) != Kind::Dictionary)
            archive_format::raiseIncomprehensible("the root is not a dictionary");
        auto archiver = reader.valueForKey(root, "$archiver");
        if (!archiver || reader.stringAt(*archiver) != archive_format::archiverName)
            archive_format::raiseIncomprehensible("$archiver is not NSKeyedArchiver");
        auto version = reader.valueForKey(root, "$version");
        // `$version` must be present and numeric, but its value is not compared.
        if (!version || !isNumberKind(reader.kindOf(*version)))
            archive_format::raiseIncomprehensible("$version is missing");
        auto objects = reader.valueForKey(root, "$objects");
        if (!objects || reader.kindOf(*objects) != Kind::Array)
            archive_format::raiseIncomprehensible("$objects is not an array");
        auto top = reader.valueForKey(root, "$top");
        if (!top || reader.kindOf(*top) != Kind::Dictionary)
            archive_format::raiseIncomprehensible("$top is not a dictionary");
        // Only reader indices are kept; the values are read lazily as keys are decoded.
        m_objects = *objects;
        m_object_count = reader.countOf(m_objects);
        m_container = *top;
    } catch (const PropertyListReadError& error) {
        archive_format::raiseIncomprehensible(error.what());
    }
    // Both vectors are indexed by UID, so every in-range reference has a slot from the start.
    m_decoded.resize(m_object_count);
    m_states.resize(m_object_count, State::Undecoded);
}

Id KeyedUnarchiver::unarchiveObjectWithData(const Data& data)
{
    KeyedUnarchiver unarchiver(data);
    // The archive's root object lives under the key "root" of `$top`.
    return unarchiver.decodeObjectForKey("root");
}

Id KeyedUnarchiver::unarchivedObjectOfClasses(const std::set<std::string, std::less<>>& allowed, const Data& data)
{
    KeyedUnarchiver unarchiver(data);
    // The allowed set is checked against the archived class name of every classed entry reached,
    // nested ones included, not just the root.
    unarchiver.setAllowedClasses(allowed);
    return unarchiver.decodeObjectForKey("root");
}

const std::set<std::string, std::less<>>& KeyedUnarchiver::propertyListClasses()
{
    // Never destroyed: threads that outlive static destruction still read archives.
    static const auto* classes = new std::set<std::string, std::less<>> { "NSArray", "NSMutableArray", "NSDictionary", "NSMutableDictionary", "NSString",
        "NSMutableString", "NSData", "NSMutableData", "NSDate" };
    return *classes;
}

Id KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path)
{
    auto bytes = readFile(path);
    // A missing or unreadable file yields nil, while readable but malformed data still raises.
    if (!bytes)
        return nullptr;
    return unarchiveObjectWithData(*Data::create(std::move(*bytes)));
}

void KeyedUnarchiver::setClass(std::string className, std::string_view forClassName)
{
    // The map is keyed by the archived name and consulted before the built-in decoders. For
    // example, `setClass("MyList", "NSArray")` sends NSArray entries to the registry's MyList
    // instead of `decodeArray`.
    m_class_names[std::string(forClassName)] = std::move(className);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const
{
    return readingArchive([&] { return valueForKey(key).has_value(); });
}

Id KeyedUnarchiver::decodeObjectForKey(std::string_view key)
{
    return readingArchive([&]() -> Id {
        auto value = valueForKey(key);
        if (!value)
            return nullptr;
        // `what` only labels the error message when the value is not a reference.
        return decodeReference(*value, "key (" + std::string(key) + ")");
    });
}

std::shared_ptr<Number> KeyedUnarchiver::numberForKey(std::string_view key, std::string_view method) const
{
    return readingArchive([&]() -> std::shared_ptr<Number> {
        auto value = valueForKey(key);
        if (!value)
            return nullptr;
        // A missing key gives nil so callers fall back to 0 or false; a present value of another
        // kind raises.
        auto number = isNumberKind(m_reader->kindOf(*value)) ? as<Number>(m_reader->scalarAt(*value)) : nullptr;
        if (!number)
            archive_format::raiseUnarchive(method, "value for key (" + std::string(key) + ") is not a number");
        return number;
    });
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) const
{
    auto number = numberForKey(key, "decodeInt64ForKey:");
    if (!number)
        return 0;
    bool fits = true;
    // The bounds are -2^63 inclusive and 2^63 exclusive, so 9223372036854775808.0 raises while
    // -9223372036854775808.0 passes; an unsigned 2^63 raises as well.
    if (number->isFloating()) {
        double value = number->doubleValue();
        fits = value >= -9223372036854775808.0 && value < 9223372036854775808.0;
    } else if (number->isUnsigned()) {
        fits = number->unsignedLongLongValue() <= uint64_t(std::numeric_limits<int64_t>::max());
    }
    if (!fits)
        archive_format::raiseUnarchive("decodeInt64ForKey:", "value (" + number->stringValue() + ") for key (" + std::string(key) + ") too large to fit in 64-bit integer");
    // Reals truncate toward zero: 3.9 becomes 3 and -3.9 becomes -3.
    return number->isFloating() ? static_cast<int64_t>(number->doubleValue()) : number->longLongValue();
}

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) const
{
    int64_t value = decodeInt64ForKey(key);
    // The 64-bit rules apply first, then the 32-bit range; for example, 3000000000 decodes as
    // int64 but raises here.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        archive_format::raiseUnarchive("decodeInt32ForKey:", "value (" + std::to_string(value) + ") for key (" + std::string(key) + ") too large to fit in 32-bit integer");
    return static_cast<int32_t>(value);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) const
{
    auto number = numberForKey(key, "decodeBoolForKey:");
    // A missing key reads as false; any non-zero number reads as true.
    return number && number->boolValue();
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) const
{
    auto number = numberForKey(key, "decodeDoubleForKey:");
    return number ? number->doubleValue() : 0;
}

std::shared_ptr<Data> KeyedUnarchiver::decodeBytesForKey(std::string_view key) const
{
    return readingArchive([&]() -> std::shared_ptr<Data> {
        auto value = valueForKey(key);
        if (!value)
            return nullptr;
        // Only inline data qualifies; a reference to an NSData object in `$objects` is rejected
        // here.
        if (m_reader->kindOf(*value) != Kind::Data)
            archive_format::raiseUnarchive("decodeBytesForKey:returnedLength:", "value for key (" + std::string(key) + ") is not data");
        return as<Data>(m_reader->scalarAt(*value));
    });
}

std::optional<uint64_t> KeyedUnarchiver::valueForKey(std::string_view key) const
{
    // Keys starting with '$' are looked up in escaped form, so a caller's key cannot read the
    // archive's own `$`-prefixed fields such as `$class`.
    if (key.starts_with('$'))
        return m_reader->valueForKey(m_container, archive_format::escapedKey(key));
    return m_reader->valueForKey(m_container, key);
}

// A UID, or the {"CF$UID": n} that stands for one in XML.
std::optional<uint64_t> KeyedUnarchiver::referenceOf(uint64_t object) const
{
    if (auto uid = m_reader->uidAt(object))
        return uid;
    // The XML form must be a dictionary with exactly one key, `CF$UID`, whose value is an integer.
    if (m_reader->kindOf(object) != Kind::Dictionary || m_reader->countOf(object) != 1)
        return std::nullopt;
    auto value = m_reader->valueForKey(object, "CF$UID");
    if (!value || m_reader->kindOf(*value) != Kind::Integer)
        return std::nullopt;
    return as<Number>(m_reader->scalarAt(*value))->unsignedLongLongValue();
}

Id KeyedUnarchiver::decodeReference(uint64_t object, std::string_view what)
{
    auto uid = referenceOf(object);
    if (!uid)
        archive_format::raiseCorrupt("value for " + std::string(what) + " is not an object reference");
    return decodeObjectAt(*uid);
}

Id KeyedUnarchiver::decodeObjectAt(uint64_t index)
{
    // Index 0 is never range-checked or memoised; it always decodes to nil.
    if (index == 0) // the `$null` entry
        return nullptr;
    if (index >= m_object_count)
        archive_format::raiseCorrupt("object reference (" + std::to_string(index) + ") is out of range; the archive may be corrupt");
    // Memoisation makes an object referenced from several places decode to one shared instance.
    if (m_states[index] == State::Decoded)
        return m_decoded[index];
    // Only collections and URLs are marked InProgress while they are read. Custom objects are
    // marked Decoded before their fields are read, so cycles through them resolve instead of
    // raising.
    if (m_states[index] == State::InProgress)
        archive_format::raiseCorrupt("object (" + std::to_string(index) + ") refers back to itself through a collection; the archive may be corrupt");
    if (m_depth >= KeyedArchiveMaximumDepth)
        archive_format::raiseCorrupt("objects are nested too deeply; the archive may be corrupt");
    // The scoped value restores the depth on every exit, including a raise.
    archive_format::ScopedValue depth(m_depth, m_depth + 1);

    uint64_t entry = m_reader->referenceAt(m_objects, index);
    Kind kind = m_reader->kindOf(entry);
    Id value;
    // Scalars are stored inline in `$objects` and are returned as read.
    if (kind == Kind::String || kind == Kind::Data || isNumberKind(kind))
        value = m_reader->scalarAt(entry);
    else if (kind == Kind::Dictionary)
        value = decodeClassed(index, entry);
    else
        archive_format::raiseCorrupt("object (" + std::to_string(index) + ") of type " + classNameOfKind(kind) + " cannot be decoded");
    // For custom classes this rewrites the same object `decodeCustom` already stored.
    m_decoded[index] = value;
    m_states[index] = State::Decoded;
    return value;
}

// Class descriptions are shared by every object of the class: each is read once.
const std::string& KeyedUnarchiver::classNameAt(uint64_t index, uint64_t classIndex)
{
    // The cache is keyed by the description's index, so many objects sharing one class entry read
    // it only once.
    if (auto found = m_entry_class_names.find(classIndex); found != m_entry_class_names.end())
        return found->second;
    uint64_t description = m_reader->referenceAt(m_objects, classIndex);
    std::optional<std::string> name;
    if (m_reader->kindOf(description) == Kind::Dictionary) {
        auto classes = m_reader->valueForKey(description, "$classes");
        // A `$classes` array must be present even though only `$classname` is used.
        if (auto className = m_reader->valueForKey(description, "$classname"); className && classes && m_reader->kindOf(*classes) == Kind::Array)
            name = m_reader->stringAt(*className);
    }
    if (!name)
        archive_format::raiseCorrupt("$class of object (" + std::to_string(index) + ") is not a class description");
    return m_entry_class_names.emplace(classIndex, std::move(*name)).first->second;
}

// The entry's value for `key`, which must be of `kind`; raises with `missing` otherwise.
uint64_t KeyedUnarchiver::entryField(uint64_t entry, std::string_view key, Kind kind, const std::string& missing) const
{
    auto value = m_reader->valueForKey(entry, key);
    // Asking for `Kind::Real` accepts any number kind, so an integer `NS.time` is valid.
    bool matches = value && (kind == Kind::Real ? isNumberKind(m_reader->kindOf(*value)) : m_reader->kindOf(*value) == kind);
    if (!matches)
        archive_format::raiseCorrupt(missing);
    return *value;
}

Id KeyedUnarchiver::decodeClassed(uint64_t index, uint64_t entry)
{
    auto classField = m_reader->valueForKey(entry, "$class");
    // `$class` must be a reference (UID or its XML form); an inline class name is rejected.
    auto classIndex = classField ? referenceOf(*classField) : std::nullopt;
    if (!classIndex)
        archive_format::raiseCorrupt("object (" + std::to_string(index) + ") has no $class reference");
    // The range is checked here because `classNameAt` reads the table entry directly.
    if (*classIndex >= m_object_count)
        archive_format::raiseCorrupt("class reference (" + std::to_string(*classIndex) + ") is out of range");
    const std::string& name = classNameAt(index, *classIndex);
    // The allowed check uses the archived name, before any `setClass` mapping is applied.
    if (m_allowed_classes && !m_allowed_classes->contains(name))
        archive_format::raiseUnarchive("decodeObjectForKey:", "value of class (" + name + ") is not one of the allowed classes");

    if (auto mapped = m_class_names.find(name); mapped != m_class_names.end())
        return decodeCustom(index, entry, mapped->second);
    if (name == "NSArray" || name == "NSMutableArray") {
        // Marking the entry InProgress before its elements are read makes an array that contains
        // itself raise instead of recursing until the depth limit.
        m_states[index] = State::InProgress;
        return decodeArray(entry, name == "NSMutableArray");
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        m_states[index] = State::InProgress;
        return decodeDictionary(entry, name == "NSMutableDictionary");
    }
    if (name == "NSString" || name == "NSMutableString") {
        // `NS.string` must be an inline string, not a reference to another object.
        auto string = as<String>(m_reader->scalarAt(entryField(entry, "NS.string", Kind::String, name + " lacks its NS.string")));
        return name == "NSMutableString" ? string->mutableCopy() : string;
    }
    if (name == "NSData" || name == "NSMutableData") {
        auto data = as<Data>(m_reader->scalarAt(entryField(entry, "NS.data", Kind::Data, name + " lacks its NS.data")));
        return name == "NSMutableData" ? data->mutableCopy() : data;
    }
    if (name == "NSDate") {
        // The number is seconds relative to the reference date.
        auto time = as<Number>(m_reader->scalarAt(entryField(entry, "NS.time", Kind::Real, "NSDate lacks its NS.time")));
        return Date::withTimeIntervalSinceReferenceDate(time->doubleValue());
    }
    if (name == "NSNull")
        return Null::null();
    if (name == "NSURL")
        return decodeURL(index, entry);
    if (name == "NSDecimalNumber") {
        // Rare enough to read as values first.
        auto fields = as<Dictionary>(m_reader->valueAt(entry));
        return archive_format::decodeDecimal(*fields);
    }
    // Any name not handled above goes to the class registry under its archived name.
    return decodeCustom(index, entry, name);
}

Id KeyedUnarchiver::decodeArray(uint64_t entry, bool isMutable)
{
    uint64_t references = entryField(entry, "NS.objects", Kind::Array, "NS.objects of an array is not an array");
    uint64_t count = m_reader->countOf(references);
    std::vector<Id> items;
    items.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Each element is a reference; a reference to index 0 decodes to nil and is rejected as
        // corrupt.
        Id item = decodeReference(m_reader->referenceAt(references, i), "NS.objects");
        if (!item)
            archive_format::raiseCorrupt("an array holds a nil object");
        items.push_back(std::move(item));
    }
    if (isMutable)
        return MutableArray::create(std::move(items));
    return Array::create(std::move(items));
}

Id KeyedUnarchiver::decodeDictionary(uint64_t entry, bool isMutable)
{
    auto keys = m_reader->valueForKey(entry, "NS.keys");
    auto objects = m_reader->valueForKey(entry, "NS.objects");
    if (!keys || !objects || m_reader->kindOf(*keys) != Kind::Array || m_reader->kindOf(*objects) != Kind::Array)
        archive_format::raiseCorrupt("NS.keys or NS.objects of a dictionary is not an array");
    // Keys and objects are paired by position, so the two arrays must have equal counts.
    uint64_t count = m_reader->countOf(*keys);
    if (count != m_reader->countOf(*objects))
        archive_format::raiseCorrupt("a dictionary has " + std::to_string(count) + " keys but " + std::to_string(m_reader->countOf(*objects)) + " objects");
    std::vector<Dictionary::Entry> entries;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Keys go through the same reference path as values, so a key may be any decodable object,
        // subject to the allowed classes.
        Id key = decodeReference(m_reader->referenceAt(*keys, i), "NS.keys");
        Id object = decodeReference(m_reader->referenceAt(*objects, i), "NS.objects");
        if (!key || !object)
            archive_format::raiseCorrupt("a dictionary holds a nil key or object");
        entries.emplace_back(std::move(key), std::move(object));
    }
    if (isMutable)
        return MutableDictionary::create(std::move(entries));
    return Dictionary::create(std::move(entries));
}

Id KeyedUnarchiver::decodeURL(uint64_t index, uint64_t entry)
{
    m_states[index] = State::InProgress; // a base that leads back here is corrupt
    auto relativeField = m_reader->valueForKey(entry, "NS.relative");
    if (!relativeField)
        archive_format::raiseCorrupt("NSURL lacks its NS.relative");
    auto relative = as<String>(decodeReference(*relativeField, "NS.relative"));
    if (!relative)
        archive_format::raiseCorrupt("NS.relative of an NSURL is not a string");
    std::shared_ptr<URL> base;
    // `NS.base` is optional; a reference to index 0 yields a nil base and is accepted.
    if (auto baseField = m_reader->valueForKey(entry, "NS.base")) {
        Id decoded = decodeReference(*baseField, "NS.base");
        base = as<URL>(decoded);
        if (decoded && !base)
            archive_format::raiseCorrupt("NS.base of an NSURL is not a URL");
    }
    // The relative string is resolved against the base, and a string the URL parser refuses raises
    // as corrupt.
    auto url = URL::URLWithString(relative->utf8(), base);
    if (!url)
        archive_format::raiseCorrupt("NS.relative of an NSURL is not a URL");
    return url;
}

Id KeyedUnarchiver::decodeCustom(uint64_t index, uint64_t entry, const std::string& className)
{
    // An unregistered name raises as corrupt rather than returning nil.
    auto descriptor = ClassRegistry::shared().classNamed(className);
    if (!descriptor)
        archive_format::raiseCorrupt("cannot decode object of class (" + className + ")");
    Id object = descriptor->create();
    if (!object)
        archive_format::raiseCorrupt("class (" + className + ") made no object");
    // Registered before its contents are read, so references back to it find it.
    m_decoded[index] = object;
    m_states[index] = State::Decoded;
    if (descriptor->decode) {
        // While the callback runs, keyed decoding reads this entry's fields; the previous
        // container comes back afterwards, even if the callback raises.
        archive_format::ScopedValue container(m_container, entry);
        descriptor->decode(*object, *this);
    }
    return object;
}

} // namespace ns
