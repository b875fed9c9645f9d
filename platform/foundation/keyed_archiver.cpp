/*
 * Turns an object graph into a keyed archive, writing each object into the binary property list as
 * soon as its fields are complete. encodeReference gives each object a UID in `$objects`:
 * immutable strings are shared by text and other objects by address. It then sends Coding objects
 * to their own encodeWithCoder and sends built-in values to encodeBuiltIn. Fields of objects still
 * being encoded wait on one shared stack, and collection references wait in m_references;
 * completeEntry writes them and pops them. finishEncoding writes `$top` from the fields left at
 * the bottom of the stack, then `$objects` and the root dictionary, and turns any write error or
 * unfinished object into NSInvalidArchiveOperationException.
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

// Keys the archiver itself writes, interned first so their indices are fixed.
enum FixedKey : uint32_t {
    // The order must match fixedKeys, because the constructor interns those in this order, so each
    // enumerator equals the key's index.
    ClassKey, ObjectsKey, KeysKey, StringKey, DataKey, TimeKey,
    ExponentKey, LengthKey, NegativeKey, CompactKey, ByteOrderKey, MantissaKey,
};
constexpr std::string_view fixedKeys[] = {
    "$class", "NS.objects", "NS.keys", "NS.string", "NS.data", "NS.time",
    "NS.exponent", "NS.length", "NS.negative", "NS.compact", "NS.mantissa.bo", "NS.mantissa",
};

// Scatters the bits of an address, whose low bits are alike.
uint64_t addressHash(const void* address)
{
    // Dropping four bits removes the bits that alignment keeps equal between objects, and the
    // multiply mixes the rest into the hash.
    return (reinterpret_cast<uintptr_t>(address) >> 4) * 0x9E3779B97F4A7C15ull;
}

} // namespace

KeyedArchiver::Value KeyedArchiver::Value::scalar(Kind kind, uint64_t bits)
{
    Value value;
    value.kind = kind;
    value.bits = bits;
    return value;
}

KeyedArchiver::Value KeyedArchiver::Value::of(Id object)
{
    Value value;
    value.kind = Kind::Object;
    value.object = std::move(object);
    return value;
}

KeyedArchiver::Value KeyedArchiver::Value::references(uint64_t start, uint64_t count)
{
    Value value;
    value.kind = Kind::References;
    value.bits = start;
    value.count = count;
    return value;
}

KeyedArchiver::IndexTable::IndexTable()
{
    // The table starts with 256 slots and always stays a power of two, so masking with size minus
    // one wraps a probe.
    m_slots.assign(256, Slot { 0, 0 });
}

template <class Matches>
uint64_t KeyedArchiver::IndexTable::find(uint64_t hash, const Matches& matches) const
{
    // Only the low 32 bits are stored and compared, so the `matches` callback makes the final
    // decision between entries whose hashes agree there.
    auto low = static_cast<uint32_t>(hash);
    size_t mask = m_slots.size() - 1;
    // Linear probing: the search ends at the first empty slot, which is safe because nothing is
    // ever removed.
    for (size_t i = low & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.index == 0)
            return absent;
        if (slot.hash == low && matches(slot.index - 1))
            return slot.index - 1;
    }
}

void KeyedArchiver::IndexTable::insert(uint64_t hash, uint64_t index)
{
    // Growth happens when the load would pass three quarters: with 256 slots, the 193rd insert
    // (772 > 768) doubles the table to 512 and reinserts every slot by its stored low hash.
    if (++m_count * 4 > m_slots.size() * 3) {
        m_old_slots.assign(m_slots.begin(), m_slots.end());
        m_slots.assign(m_old_slots.size() * 2, Slot { 0, 0 });
        for (const Slot& slot : m_old_slots) {
            if (slot.index == 0)
                continue;
            size_t i = slot.hash & (m_slots.size() - 1);
            while (m_slots[i].index != 0)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = slot;
        }
    }
    auto low = static_cast<uint32_t>(hash);
    size_t mask = m_slots.size() - 1;
    size_t i = low & mask;
    while (m_slots[i].index != 0)
        i = (i + 1) & mask;
    // The index is stored plus one so that a zeroed slot reads as empty.
    m_slots[i] = { low, static_cast<uint32_t>(index + 1) };
}

KeyedArchiver::KeyedArchiver()
{
    // `$null` takes index 0, so UID 0 stands for nil throughout.
    auto null = str("$null");
    m_objects.push_back({ null, write([&] { return m_writer.addString(null->text()); }) });
    for (std::string_view key : fixedKeys)
        keyIndex(key);
}

KeyedArchiver::~KeyedArchiver() = default;

std::shared_ptr<Data> KeyedArchiver::archivedDataWithRootObject(const Id& root)
{
    KeyedArchiver archiver;
    archiver.encodeObject(root, "root");
    return archiver.encodedData();
}

bool KeyedArchiver::archiveRootObject(const Id& root, const std::string& path)
{
    // The answer is writeFileAtomically's result; archiving failures raise before the file is
    // touched.
    auto data = archivedDataWithRootObject(root);
    return writeFileAtomically(path, data->span());
}

void KeyedArchiver::setClassName(std::string codedName, std::string_view forClass)
{
    // Clearing the caches makes classes met later look their names up again; 0 means "not cached"
    // in m_built_in_class_uids because a class never has UID 0. Class entries already in
    // m_class_uids stay under their coded names.
    m_class_names[std::string(forClass)] = std::move(codedName);
    // Classes met from now on go by the new name.
    m_coding_class_uids.clear();
    std::fill(std::begin(m_built_in_class_uids), std::end(m_built_in_class_uids), 0);
}

void KeyedArchiver::encodeObject(const Id& object, std::string_view key)
{
    // The check comes before encodeReference, so nothing is added to an archive that has already
    // been written.
    if (m_finished)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encodeObject:forKey:]: archive already finished, cannot encode anything more");
    setValue(Value::scalar(Value::Kind::Reference, encodeReference(object)), key);
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key)
{
    setValue(Value::scalar(Value::Kind::Integer, static_cast<uint64_t>(value)), key);
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    setValue(Value::scalar(Value::Kind::Boolean, value), key);
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    setValue(Value::scalar(Value::Kind::Real, std::bit_cast<uint64_t>(value)), key);
}

void KeyedArchiver::encodeBytes(const void* bytes, size_t length, std::string_view key)
{
    setValue(Value::of(Data::withBytes(bytes, length)), key);
}

void KeyedArchiver::finishEncoding()
{
    if (m_finished)
        return;
    // A recorded error skips writing, and the error is raised again on each call; m_finished stays
    // false, so encoding afterwards is not refused by the finished checks.
    if (!m_write_error) {
        try {
            auto bytes = Data::create(writeArchive());
            if (m_format == PropertyListFormat::Binary) {
                m_data = bytes;
            } else {
                // XML is rare and small: read the binary form back as values and write those.
                std::shared_ptr<Error> error;
                // The XML form is produced by reading the finished binary archive back as values
                // and serializing those in the requested format.
                Id archive = PropertyListSerialization::propertyListWithData(*bytes, PropertyListMutabilityOptions::Immutable, nullptr, &error);
                if (archive)
                    m_data = PropertyListSerialization::dataWithPropertyList(archive, m_format, &error);
                if (!m_data)
                    throw PropertyListWriteError(error->localizedDescription());
            }
        } catch (const PropertyListWriteError& error) {
            m_write_error = error.what();
        }
    }
    // Raised every time: the writer is spent or the archive incomplete.
    if (m_write_error)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver finishEncoding]: " + *m_write_error);
    m_finished = true;
}

std::shared_ptr<Data> KeyedArchiver::encodedData()
{
    finishEncoding();
    return m_data;
}

void KeyedArchiver::setValue(Value value, std::string_view key)
{
    if (m_finished)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encode...ForKey:]: archive already finished, cannot encode anything more");
    // Keys are interned, so each field holds a small index, and escaping here keeps caller keys
    // apart from `$class`.
    uint32_t index = key.starts_with('$') ? keyIndex(archive_format::escapedKey(key)) : keyIndex(key);
    // A key encoded again replaces its value; objects have few keys, so a scan is enough.
    for (size_t i = m_container; i < m_pending_fields.size(); ++i) {
        if (m_pending_fields[i].key == index) {
            m_pending_fields[i].value = std::move(value);
            return;
        }
    }
    m_pending_fields.push_back({ index, std::move(value) });
}

uint64_t KeyedArchiver::encodeReference(const Id& object)
{
    // nil becomes the `$null` reference.
    if (!object)
        return 0;
    ObjectKind kind = kindOf(*object);
    // Only immutable strings are shared by text; their lookup callback compares text, so two equal
    // strings built separately get one UID.
    if (kind == ObjectKind::String) {
        std::string_view text = object->asString()->text();
        uint64_t hash = std::hash<std::string_view> {}(text);
        uint64_t found = m_string_uids.find(hash, [&](uint64_t index) { return m_objects[index].object->asString()->text() == text; });
        if (found != IndexTable::absent)
            return found;
        uint64_t index = m_objects.size();
        m_objects.push_back({ object, write([&] { return m_writer.addString(text); }) });
        m_string_uids.insert(hash, index);
        return index;
    }
    const Object* address = object.get();
    uint64_t hash = addressHash(address);
    // Identity lookup comes before the depth check, so a reference back to an object that is
    // already being encoded (a cycle) does not count as nesting.
    uint64_t found = m_object_uids.find(hash, [&](uint64_t index) { return m_objects[index].object.get() == address; });
    if (found != IndexTable::absent)
        return found;
    if (m_depth >= KeyedArchiveMaximumDepth)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encodeObject:forKey:]: object graph is nested too deeply");

    // The index is taken before the contents, so references back to the object find it.
    uint64_t index = m_objects.size();
    // The entry stays unwritten until completeEntry runs, which is how writeArchive spots objects
    // whose encoding raised.
    m_objects.push_back({ object });
    m_object_uids.insert(hash, index);
    // ScopedValue restores the depth even when encoding raises.
    archive_format::ScopedValue depth(m_depth, m_depth + 1);
    size_t fields = m_pending_fields.size();
    size_t references = m_references.size();
    try {
        if (kind == ObjectKind::Coding)
            encodeCoding(index, *object);
        else
            encodeBuiltIn(index, kind, *object);
    } catch (...) {
        // What this object gathered goes; it stays unwritten, which finishing reports.
        m_pending_fields.resize(fields);
        m_references.resize(references);
        throw;
    }
    return index;
}

// The dynamic casts that sort an object are the same for every object of its type, and
// archives hold many objects of few types: remember the answer per type.
KeyedArchiver::ObjectKind KeyedArchiver::kindOf(const Object& object)
{
    // The cache is a linear scan over m_kinds, since archives hold few distinct types.
    const std::type_info* type = &typeid(object);
    for (auto& [known, kind] : m_kinds)
        if (known == type)
            return kind;

    ObjectKind kind = ObjectKind::Unsupported;
    // Coding is tested first, so a built-in subclass that encodes itself is treated as Coding.
    // Mutable and decimal kinds are tested before their bases, so that, for example, a
    // MutableString is not taken for a String.
    if (dynamic_cast<const Coding*>(&object))
        kind = ObjectKind::Coding;
    else if (dynamic_cast<const MutableString*>(&object))
        kind = ObjectKind::MutableString;
    else if (object.asString())
        kind = ObjectKind::String;
    else if (dynamic_cast<const DecimalNumber*>(&object))
        kind = ObjectKind::DecimalNumber;
    else if (dynamic_cast<const Number*>(&object))
        kind = ObjectKind::Number;
    else if (dynamic_cast<const MutableData*>(&object))
        kind = ObjectKind::MutableData;
    else if (dynamic_cast<const Data*>(&object))
        kind = ObjectKind::Data;
    else if (dynamic_cast<const Date*>(&object))
        kind = ObjectKind::Date;
    else if (dynamic_cast<const Null*>(&object))
        kind = ObjectKind::Null;
    else if (dynamic_cast<const MutableArray*>(&object))
        kind = ObjectKind::MutableArray;
    else if (dynamic_cast<const Array*>(&object))
        kind = ObjectKind::Array;
    else if (dynamic_cast<const MutableDictionary*>(&object))
        kind = ObjectKind::MutableDictionary;
    else if (dynamic_cast<const Dictionary*>(&object))
        kind = ObjectKind::Dictionary;
    else if (dynamic_cast<const URL*>(&object))
        kind = ObjectKind::URL;
    m_kinds.emplace_back(type, kind);
    return kind;
}

void KeyedArchiver::encodeBuiltIn(uint64_t index, ObjectKind kind, const Object& object)
{
    size_t fields = m_pending_fields.size();
    auto add = [&](uint32_t key, Value value) { m_pending_fields.push_back({ key, std::move(value) }); };
    auto integer = [](int64_t value) { return Value::scalar(Value::Kind::Integer, static_cast<uint64_t>(value)); };
    auto boolean = [](bool value) { return Value::scalar(Value::Kind::Boolean, value); };

    // kindOf answered from dynamic casts, so the static casts below are safe.
    switch (kind) {
    case ObjectKind::Number:
        // Numbers and Data go into `$objects` as plain property-list values, with no `$class` or
        // fields.
        m_objects[index].written = write([&] { return m_writer.addNumber(static_cast<const Number&>(object)); });
        return;
    case ObjectKind::Data:
        m_objects[index].written = write([&] { return m_writer.addData(static_cast<const Data&>(object).span()); });
        return;
    case ObjectKind::DecimalNumber: {
        archive_format::DecimalFields decimal = archive_format::decimalFields(static_cast<const DecimalNumber&>(object));
        add(ExponentKey, integer(decimal.exponent));
        add(LengthKey, integer(decimal.length));
        add(NegativeKey, boolean(decimal.negative));
        // NS.mantissa.bo is 1 because decimalFields always lays out the words little-endian.
        add(CompactKey, boolean(true));
        add(ByteOrderKey, integer(1));
        add(MantissaKey, Value::of(std::move(decimal.mantissa)));
        break;
    }
    case ObjectKind::Dictionary:
    case ObjectKind::MutableDictionary: {
        auto entries = static_cast<const Dictionary&>(object).entries();
        // Keys, then objects; what the contents gather lies above and is gone when they return.
        size_t count = entries.size();
        size_t keys = m_references.size();
        // The dictionary reserves 2 × count slots: keys first, then objects. With count 2 and the
        // stack at 10, keys sit at 10–11 and objects at 12–13. Nested collections push their own
        // references above these slots and trim them on completion, and indices rather than
        // pointers are used because that growth may reallocate.
        m_references.resize(keys + 2 * count);
        for (size_t i = 0; i < count; ++i) {
            uint64_t key = encodeReference(entries[i].first);
            m_references[keys + i] = key;
            uint64_t item = encodeReference(entries[i].second);
            m_references[keys + count + i] = item;
        }
        add(KeysKey, Value::references(keys, count));
        add(ObjectsKey, Value::references(keys + count, count));
        break;
    }
    case ObjectKind::Array:
    case ObjectKind::MutableArray: {
        auto& array = static_cast<const Array&>(object);
        size_t count = array.count();
        size_t objects = m_references.size();
        m_references.resize(objects + count);
        size_t i = 0;
        for (Id item : array) {
            uint64_t reference = encodeReference(item);
            m_references[objects + i++] = reference;
        }
        add(ObjectsKey, Value::references(objects, count));
        break;
    }
    case ObjectKind::MutableString:
        // A mutable string or data is copied into an immutable value under NS.string or NS.data,
        // so later changes to the original cannot alter what is written.
        add(StringKey, Value::of(str(static_cast<const String&>(object).text())));
        break;
    case ObjectKind::MutableData:
        add(DataKey, Value::of(Data::create(static_cast<const Data&>(object).vector())));
        break;
    case ObjectKind::Date:
        add(TimeKey, Value::scalar(Value::Kind::Real, std::bit_cast<uint64_t>(static_cast<const Date&>(object).timeIntervalSinceReferenceDate())));
        break;
    case ObjectKind::Null:
        break;
    case ObjectKind::URL: {
        // The absolute text is encoded as an ordinary string reference, so equal URL texts share
        // one entry, and NS.base is UID 0, nil.
        uint64_t relative = encodeReference(str(static_cast<const URL&>(object).absoluteString()));
        add(keyIndex("NS.base"), Value::scalar(Value::Kind::Reference, 0));
        add(keyIndex("NS.relative"), Value::scalar(Value::Kind::Reference, relative));
        break;
    }
    default:
        // Unsupported kinds get the platform's "unrecognized selector" message for
        // encodeWithCoder:.
        Exception::raise(NSInvalidArgumentException,
            "-[" + std::string(object.className()) + " encodeWithCoder:]: unrecognized selector sent to instance");
    }
    // `$class` is added after the contents, so the class entry is created only once the object's
    // contents have been encoded.
    add(ClassKey, Value::scalar(Value::Kind::Reference, builtInClassReference(kind)));
    completeEntry(index, fields);
}

void KeyedArchiver::encodeCoding(uint64_t index, const Object& object)
{
    // The object's fields gather above those of the objects that contain it.
    size_t fields = m_pending_fields.size();
    {
        // Setting m_container to this object's first field confines setValue's duplicate-key scan
        // to this object while encodeWithCoder runs.
        archive_format::ScopedValue container(m_container, fields);
        dynamic_cast<const Coding&>(object).encodeWithCoder(*this);
    }
    uint64_t classUid = 0;
    if (auto found = m_coding_class_uids.find(object.className()); found != m_coding_class_uids.end()) {
        classUid = found->second;
    } else {
        // Each name in the registry's ancestry goes through setClassName's mapping; the first name
        // becomes `$classname` and the whole list becomes `$classes`.
        auto hierarchy = ClassRegistry::shared().classHierarchy(object.className());
        for (auto& className : hierarchy)
            className = codedClassName(className);
        classUid = classReference(hierarchy.front(), hierarchy);
        // Caching by className() means the registry is asked once per class until setClassName
        // clears the cache.
        m_coding_class_uids.emplace(std::string(object.className()), classUid);
    }
    // Last, after whatever the object encoded; callers' own "$class" keys were escaped.
    m_pending_fields.push_back({ ClassKey, Value::scalar(Value::Kind::Reference, classUid) });
    completeEntry(index, fields);
}

uint64_t KeyedArchiver::builtInClassReference(ObjectKind kind)
{
    uint64_t& cached = m_built_in_class_uids[size_t(kind)];
    if (cached)
        return cached;
    std::vector<std::string_view> classes;
    switch (kind) {
    case ObjectKind::MutableString: classes = { "NSMutableString", "NSString", "NSObject" }; break;
    case ObjectKind::DecimalNumber: classes = { "NSDecimalNumber", "NSNumber", "NSValue", "NSObject" }; break;
    case ObjectKind::MutableData: classes = { "NSMutableData", "NSData", "NSObject" }; break;
    case ObjectKind::Date: classes = { "NSDate", "NSObject" }; break;
    case ObjectKind::Null: classes = { "NSNull", "NSObject" }; break;
    case ObjectKind::Array: classes = { "NSArray", "NSObject" }; break;
    case ObjectKind::MutableArray: classes = { "NSMutableArray", "NSArray", "NSObject" }; break;
    case ObjectKind::Dictionary: classes = { "NSDictionary", "NSObject" }; break;
    case ObjectKind::URL: classes = { "NSURL", "NSObject" }; break;
    // Only MutableDictionary reaches the default, because the other kinds return or raise in
    // encodeBuiltIn before asking for a class.
    default: classes = { "NSMutableDictionary", "NSDictionary", "NSObject" }; break;
    }
    std::vector<std::string> hierarchy;
    for (std::string_view className : classes)
        hierarchy.push_back(codedClassName(className));
    cached = classReference(hierarchy.front(), hierarchy);
    return cached;
}

uint64_t KeyedArchiver::classReference(const std::string& name, const std::vector<std::string>& hierarchy)
{
    // Class entries are keyed by coded name, so two kinds mapped to the same name share one entry.
    if (auto found = m_class_uids.find(name); found != m_class_uids.end())
        return found->second;
    auto classes = MutableArray::create();
    for (auto& className : hierarchy)
        classes->addObject(str(className));
    uint64_t index = m_objects.size();
    auto description = Dictionary::create({ { "$classname", str(name) }, { "$classes", classes } });
    // The class description is written straight away as a plain dictionary; its `$classname` and
    // `$classes` keys are the archive's own and are not escaped.
    m_objects.push_back({ description, write([&] { return m_writer.addValue(*description); }) });
    m_class_uids.emplace(name, index);
    return index;
}

std::string KeyedArchiver::codedClassName(std::string_view className) const
{
    auto found = m_class_names.find(className);
    return found == m_class_names.end() ? std::string(className) : found->second;
}

uint32_t KeyedArchiver::keyIndex(std::string_view key)
{
    if (auto found = m_key_indices.find(key); found != m_key_indices.end())
        return static_cast<uint32_t>(found->second);
    auto index = static_cast<uint32_t>(m_keys.size());
    // m_key_indices keeps its own copy of the key, so growth of m_keys does not invalidate its
    // entries.
    m_keys.emplace_back(key);
    m_key_indices.emplace(m_keys.back(), index);
    // A key's string is written at its first use in writeFields and then shared by every
    // dictionary that uses it.
    m_key_objects.push_back(unwritten);
    return index;
}

// A value that cannot go into a property list (a string holding U+0000) fails the archive,
// reported when it is finished; nothing more is written after the first failure.
template <class Body>
uint32_t KeyedArchiver::write(const Body& body)
{
    // After the first failure, nothing more is written and every entry stays unwritten; the first
    // message is what finishEncoding reports.
    if (m_write_error)
        return unwritten;
    try {
        return static_cast<uint32_t>(body());
    } catch (const PropertyListWriteError& error) {
        m_write_error = error.what();
        return unwritten;
    }
}

// Writes the object whose fields sit on the pending stack from `fields` up, and drops them.
void KeyedArchiver::completeEntry(uint64_t index, size_t fields)
{
    // The write happens even when the fields themselves are complete but an earlier failure left
    // the writer unusable; in that case the entry simply stays unwritten.
    m_objects[index].written = write([&] { return writeFields(m_pending_fields.data() + fields, m_pending_fields.size() - fields); });
    // Collections' references lie below the first one their fields name.
    for (size_t i = fields; i < m_pending_fields.size(); ++i)
        if (m_pending_fields[i].value.kind == Value::Kind::References)
            m_references.resize(std::min<size_t>(m_references.size(), m_pending_fields[i].value.bits));
    m_pending_fields.resize(fields);
}

uint64_t KeyedArchiver::writeFields(const Field* fields, size_t count)
{
    uint64_t dictionary = m_writer.addDictionary(count);
    for (size_t i = 0; i < count; ++i) {
        // A dictionary's slots hold the count keys first and then the count values, which is why
        // value i goes at count + i.
        uint32_t& key = m_key_objects[fields[i].key];
        if (key == unwritten)
            key = static_cast<uint32_t>(m_writer.addString(m_keys[fields[i].key]));
        m_writer.setReference(dictionary, i, key);
        m_writer.setReference(dictionary, count + i, writeValue(fields[i].value));
    }
    return dictionary;
}

uint64_t KeyedArchiver::writeValue(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::Reference:
        return writeUID(value.bits);
    case Value::Kind::Integer:
        return m_writer.addInteger(static_cast<int64_t>(value.bits));
    case Value::Kind::Boolean:
        return m_writer.addBoolean(value.bits != 0);
    case Value::Kind::Real:
        return m_writer.addReal(std::bit_cast<double>(value.bits));
    case Value::Kind::Object:
        return m_writer.addValue(*value.object);
    case Value::Kind::References:
        break;
    }
    // A References value becomes an array of UIDs read from its slice of m_references.
    uint64_t array = m_writer.addArray(value.count);
    for (uint64_t i = 0; i < value.count; ++i)
        m_writer.setReference(array, i, writeUID(m_references[value.bits + i]));
    return array;
}

// UIDs repeat (every object names its class): each is written once.
uint64_t KeyedArchiver::writeUID(uint64_t value)
{
    if (value >= m_uid_objects.size())
        m_uid_objects.resize(std::max<size_t>(m_objects.size(), value + 1), unwritten);
    uint32_t& object = m_uid_objects[value];
    if (object == unwritten)
        object = static_cast<uint32_t>(m_writer.addUID(value));
    return object;
}

// `$top` with whatever is left on the pending stack, `$objects` and the root that names them.
std::vector<uint8_t> KeyedArchiver::writeArchive()
{
    // An object that raised part way, or any object after a write failure, is still unwritten, and
    // this throw turns that into finishEncoding's exception.
    for (const Entry& entry : m_objects)
        if (entry.written == unwritten)
            throw PropertyListWriteError("an object's encoding did not finish");
    // The fields left at the bottom of the stack are those encoded on the archiver itself, such as
    // "root".
    uint64_t top = writeFields(m_pending_fields.data(), m_pending_fields.size());
    uint64_t objects = m_writer.addArray(m_objects.size());
    for (size_t i = 0; i < m_objects.size(); ++i)
        m_writer.setReference(objects, i, m_objects[i].written);
    // The root dictionary has four entries: slots 0–3 hold its keys and slots 4–7 hold the
    // matching values.
    uint64_t root = m_writer.addDictionary(4);
    m_writer.setReference(root, 0, m_writer.addString("$version"));
    m_writer.setReference(root, 4, m_writer.addInteger(archive_format::archiveVersion));
    m_writer.setReference(root, 1, m_writer.addString("$archiver"));
    m_writer.setReference(root, 5, m_writer.addString(archive_format::archiverName));
    m_writer.setReference(root, 2, m_writer.addString("$top"));
    m_writer.setReference(root, 6, top);
    m_writer.setReference(root, 3, m_writer.addString("$objects"));
    m_writer.setReference(root, 7, objects);
    return m_writer.finish(root);
}

} // namespace ns
