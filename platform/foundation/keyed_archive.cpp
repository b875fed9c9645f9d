/*
 * Writes and reads keyed archives: an object graph flattened into a property list. Its $objects
 * array holds each encoded object once, references between objects are KeyedArchiverUID indices
 * into it, and $top maps root keys to such indices. KeyedArchiver grows $objects as encoding
 * recurses, gives an object its index before its contents, shares equal immutable strings and
 * writes one class-description entry per class name; finishEncoding serialises the result once,
 * after which encoding raises. KeyedUnarchiver checks the root's shape, then decodes by index on
 * demand, caching each result, so repeated references share one object and cycles through
 * collections are rejected. Both point m_container at the entry being coded, so keyed calls from
 * custom classes reach that object's fields.
 */
#include "platform/foundation/keyed_archive.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ns {

namespace {

// Written as $archiver and required to match exactly when reading.
constexpr std::string_view archiverName = "NSKeyedArchiver";
// Written as $version; the reader only checks that some number is present there.
constexpr long long archiveVersion = 100000;

Id uid(uint64_t value)
{
    return KeyedArchiverUID::create(value);
}

// A key starting with '$' gains another '$' so it cannot collide with reserved entries such as
// $class: "$x" is stored as "$$x", while "name" is unchanged.
std::string escapedKey(std::string_view key)
{
    return key.starts_with('$') ? "$" + std::string(key) : std::string(key);
}

// Sets a variable for one scope, even when the scope is left by an exception.
template <class T>
class ScopedValue {
public:
    // The old value is saved and the new one installed in one step; the destructor restores it, so
    // m_depth and m_container come back even when coding raises.
    ScopedValue(T& variable, T value) : m_variable(variable), m_saved(std::exchange(variable, std::move(value))) { }
    ~ScopedValue() { m_variable = std::move(m_saved); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_variable;
    T m_saved;
};

[[noreturn]] void raiseUnarchive(std::string_view method, const std::string& reason)
{
    Exception::raise(NSInvalidUnarchiveOperationException,
        "*** -[NSKeyedUnarchiver " + std::string(method) + "]: " + reason);
}

// Any corruption found while decoding objects is reported under decodeObjectForKey:, whichever
// call reached it.
[[noreturn]] void raiseCorrupt(const std::string& reason)
{
    raiseUnarchive("decodeObjectForKey:", reason);
}

// Problems with the archive's outer shape raise NSInvalidArgumentException rather than the
// unarchive exception.
[[noreturn]] void raiseIncomprehensible(const std::string& reason)
{
    Exception::raise(NSInvalidArgumentException,
        "*** -[NSKeyedUnarchiver initForReadingWithData:]: incomprehensible archive (" + reason + ")");
}

// NSDecimal as the platform archives it: a 128-bit mantissa in eight 16-bit words.
std::shared_ptr<MutableDictionary> decimalEntry(const DecimalNumber& decimal)
{
    // The digit string accumulates into one 128-bit integer, which is then split into 16-bit
    // words, low word first and each word low byte first. For example, 70000 = 0x11170 gives word
    // 0 = 0x1170 (bytes 0x70, 0x11) and word 1 = 0x0001 (bytes 0x01, 0x00).
    unsigned __int128 mantissa = 0;
    for (char digit : decimal.digits())
        mantissa = mantissa * 10 + static_cast<unsigned>(digit - '0');
    std::vector<uint8_t> bytes(16, 0);
    // Counts words up to the highest nonzero one, so 70000 has length 2 and zero has length 0.
    int length = 0;
    for (int word = 0; word < 8; ++word) {
        auto value = static_cast<uint16_t>(mantissa & 0xFFFF);
        mantissa >>= 16;
        bytes[size_t(2 * word)] = static_cast<uint8_t>(value & 0xFF);
        bytes[size_t(2 * word + 1)] = static_cast<uint8_t>(value >> 8);
        if (value)
            length = word + 1;
    }
    // NaN is written as length 0 with the negative flag set, which decodeDecimal turns back into
    // notANumber; zero is length 0 and not negative.
    bool nan = decimal.isNaN();
    return MutableDictionary::create({
        { "NS.exponent", num(nan ? 0 : decimal.exponent()) },
        { "NS.length", num(nan ? 0 : length) },
        { "NS.negative", boolean(nan || decimal.isNegative()) },
        { "NS.compact", Number::yes() },
        { "NS.mantissa.bo", num(1) },
        { "NS.mantissa", Data::create(std::move(bytes)) },
    });
}

Id decodeDecimal(const Dictionary& entry)
{
    auto exponent = entry.objectForKeyAs<Number>("NS.exponent");
    auto length = entry.objectForKeyAs<Number>("NS.length");
    auto negative = entry.objectForKeyAs<Number>("NS.negative");
    auto mantissa = entry.objectForKeyAs<Data>("NS.mantissa");
    auto byteOrder = entry.objectForKeyAs<Number>("NS.mantissa.bo");
    // NS.mantissa.bo is optional; the other four fields are required.
    if (!exponent || !length || !negative || !mantissa)
        raiseCorrupt("NSDecimalNumber lacks its NS.exponent, NS.length, NS.negative or NS.mantissa");
    long long words = length->longLongValue();
    long long power = exponent->longLongValue();
    // Ranges are checked before any byte is read: at most eight words, enough mantissa bytes to
    // hold them, and an exponent from -128 to 127.
    if (words < 0 || words > 8 || mantissa->length() < size_t(words) * 2 || power < -128 || power > 127)
        raiseCorrupt("NSDecimalNumber fields are out of range");
    if (words == 0)
        return negative->boolValue() ? Id(DecimalNumber::notANumber()) : Id(DecimalNumber::zero());
    // A missing NS.mantissa.bo, or the value 1 that decimalEntry writes, means each word's low
    // byte comes first; any other value reads each word high byte first.
    bool littleEndian = !byteOrder || byteOrder->longLongValue() == 1;
    unsigned __int128 value = 0;
    // Words are read from most significant down, and each shift moves the earlier ones up: words
    // 0x1170 and 0x0001 give 0x1, then 0x11170 = 70000.
    for (long long word = words - 1; word >= 0; --word) {
        uint8_t first = mantissa->bytes()[2 * word], second = mantissa->bytes()[2 * word + 1];
        value = (value << 16) | (littleEndian ? (second << 8 | first) : (first << 8 | second));
    }
    std::string digits;
    // Digits come out least significant first, hence the reverse below.
    for (; value; value /= 10)
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    // A nonzero length whose words are all zero still decodes to zero.
    if (digits.empty())
        return DecimalNumber::zero();
    std::reverse(digits.begin(), digits.end());
    // The value is rebuilt as text such as "-70000e-2", so the decimal parser applies the sign and
    // the exponent.
    auto decimal = DecimalNumber::decimalNumberWithString(
        (negative->boolValue() ? "-" : "") + digits + "e" + std::to_string(power));
    if (!decimal)
        raiseCorrupt("NSDecimalNumber fields are out of range");
    return decimal;
}

} // namespace

// KeyedArchiver

KeyedArchiver::KeyedArchiver()
    : m_objects(MutableArray::create({ str("$null") }))
    , m_top(MutableDictionary::create())
    , m_container(m_top)
{
}

// The root goes under the key "root", which is the key unarchiveObjectWithData reads back.
std::shared_ptr<Data> KeyedArchiver::archivedDataWithRootObject(const Id& root)
{
    KeyedArchiver archiver;
    archiver.encodeObject(root, "root");
    return archiver.encodedData();
}

// Answers whatever writeFileAtomically reports for the archive's bytes.
bool KeyedArchiver::archiveRootObject(const Id& root, const std::string& path)
{
    auto data = archivedDataWithRootObject(root);
    return writeFileAtomically(path, data->span());
}

// Maps a runtime class name to the name written into $classname and $classes; only class entries
// created after the call use it.
void KeyedArchiver::setClassName(std::string codedName, std::string_view forClass)
{
    m_class_names[std::string(forClass)] = std::move(codedName);
}

void KeyedArchiver::encodeObject(const Id& object, std::string_view key)
{
    if (m_finished)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encodeObject:forKey:]: archive already finished, cannot encode anything more");
    // nil becomes reference 0, the "$null" entry the constructor places first in $objects.
    setValue(uid(encodeReference(object)), key);
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key)
{
    setValue(Number::numberWithLongLong(value), key);
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    setValue(boolean(value), key);
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    setValue(Number::numberWithDouble(value), key);
}

void KeyedArchiver::encodeBytes(const void* bytes, size_t length, std::string_view key)
{
    setValue(Data::withBytes(bytes, length), key);
}

// Only the first call does any work; later calls return at once and leave m_data as it is.
// Serialisation uses m_format, and a failure raises with the serialiser's description. m_finished
// is set only after success, so a failed attempt can be retried.
void KeyedArchiver::finishEncoding()
{
    if (m_finished)
        return;
    auto root = Dictionary::create({
        { "$version", Number::numberWithLongLong(archiveVersion) },
        { "$archiver", str(archiverName) },
        { "$top", m_top },
        { "$objects", m_objects },
    });
    std::shared_ptr<Error> error;
    m_data = PropertyListSerialization::dataWithPropertyList(root, m_format, &error);
    if (!m_data)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver finishEncoding]: " + error->localizedDescription());
    m_finished = true;
}

std::shared_ptr<Data> KeyedArchiver::encodedData()
{
    finishEncoding();
    return m_data;
}

void KeyedArchiver::setValue(const Id& value, std::string_view key)
{
    if (m_finished)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encode...ForKey:]: archive already finished, cannot encode anything more");
    // m_container is the top dictionary, except while encodeCoding has pointed it at the entry of
    // the object being encoded.
    m_container->setObject(value, str(escapedKey(key)));
}

// Answers the object's index in $objects, encoding it the first time it is seen; an Id already
// recorded answers its earlier index without encoding again.
uint64_t KeyedArchiver::encodeReference(const Id& object)
{
    if (!object)
        return 0;
    if (auto found = m_object_uids.find(object); found != m_object_uids.end())
        return found->second;
    auto* coding = dynamic_cast<const Coding*>(object.get());
    auto* string = dynamic_cast<const String*>(object.get());
    // Immutable strings without Coding are shared by content rather than by identity, so two
    // String objects with the same UTF-8 text get one index. The string itself is stored as a
    // plain property-list value, and no depth limit applies.
    if (!coding && string && !dynamic_cast<const MutableString*>(string)) {
        auto [found, added] = m_string_uids.try_emplace(string->utf8(), m_objects->count());
        if (added)
            m_objects->addObject(object);
        return found->second;
    }
    // The depth counts nested encodeReference calls, so deeply nested graphs raise instead of
    // exhausting the stack.
    if (m_depth >= KeyedArchiveMaximumDepth)
        Exception::raise(NSInvalidArchiveOperationException, "*** -[NSKeyedArchiver encodeObject:forKey:]: object graph is nested too deeply");

    // The index is taken before the contents, so references back to the object find it.
    uint64_t index = m_objects->count();
    m_object_uids.emplace(object, index);
    // A placeholder keeps the slot while the contents are encoded, since nested objects and class
    // entries are appended after it; the finished entry replaces it below.
    m_objects->addObject(Null::null());
    ScopedValue depth(m_depth, m_depth + 1);
    Id entry = coding ? encodeCoding(*object, *coding) : encodeBuiltIn(*object);
    m_objects->replaceObjectAtIndex(index, entry);
    return index;
}

// Tests run from subclass to base, so a mutable string, number subclass or mutable data is matched
// before its immutable base. Immutable numbers and data are returned as plain values. Every other
// kind becomes a dictionary entry with a $class reference, and an unsupported class raises.
Id KeyedArchiver::encodeBuiltIn(const Object& object)
{
    std::shared_ptr<MutableDictionary> entry;
    std::vector<std::string> hierarchy;

    if (auto* string = dynamic_cast<const MutableString*>(&object)) {
        entry = MutableDictionary::create({ { "NS.string", str(string->utf8()) } });
        hierarchy = { "NSMutableString", "NSString", "NSObject" };
    } else if (dynamic_cast<const String*>(&object)) {
        return object.self();
    } else if (auto* decimal = dynamic_cast<const DecimalNumber*>(&object)) {
        entry = decimalEntry(*decimal);
        hierarchy = { "NSDecimalNumber", "NSNumber", "NSValue", "NSObject" };
    } else if (dynamic_cast<const Number*>(&object)) {
        return object.self();
    } else if (auto* data = dynamic_cast<const MutableData*>(&object)) {
        entry = MutableDictionary::create({ { "NS.data", Data::create(data->vector()) } });
        hierarchy = { "NSMutableData", "NSData", "NSObject" };
    } else if (dynamic_cast<const Data*>(&object)) {
        return object.self();
    } else if (auto* date = dynamic_cast<const Date*>(&object)) {
        entry = MutableDictionary::create({ { "NS.time", num(date->timeIntervalSinceReferenceDate()) } });
        hierarchy = { "NSDate", "NSObject" };
    } else if (dynamic_cast<const Null*>(&object)) {
        entry = MutableDictionary::create();
        hierarchy = { "NSNull", "NSObject" };
    } else if (auto* array = dynamic_cast<const Array*>(&object)) {
        auto references = MutableArray::create();
        // Each element is encoded in turn, so its own entry and class entry land in $objects
        // before this array's class entry.
        for (Id item : *array)
            references->addObject(uid(encodeReference(item)));
        entry = MutableDictionary::create({ { "NS.objects", references } });
        if (dynamic_cast<const MutableArray*>(&object))
            hierarchy = { "NSMutableArray", "NSArray", "NSObject" };
        else
            hierarchy = { "NSArray", "NSObject" };
    } else if (auto* dictionary = dynamic_cast<const Dictionary*>(&object)) {
        auto keys = MutableArray::create();
        auto objects = MutableArray::create();
        // Keys and objects are written as two parallel arrays; decodeDictionary pairs them again
        // by position.
        for (auto& [key, item] : dictionary->entries()) {
            keys->addObject(uid(encodeReference(key)));
            objects->addObject(uid(encodeReference(item)));
        }
        entry = MutableDictionary::create({ { "NS.keys", keys }, { "NS.objects", objects } });
        if (dynamic_cast<const MutableDictionary*>(&object))
            hierarchy = { "NSMutableDictionary", "NSDictionary", "NSObject" };
        else
            hierarchy = { "NSDictionary", "NSObject" };
    } else {
        Exception::raise(NSInvalidArgumentException,
            "-[" + std::string(object.className()) + " encodeWithCoder:]: unrecognized selector sent to instance");
    }
    // Names pass through setClassName's mapping before the class entry is looked up, so the entry
    // is shared per coded name.
    for (auto& className : hierarchy)
        className = codedClassName(className);
    // $class points at the class-description entry, which is keyed by the first, most specific,
    // name.
    entry->setObject(uid(classReference(hierarchy.front(), hierarchy)), "$class");
    return entry;
}

Id KeyedArchiver::encodeCoding(const Object& object, const Coding& coding)
{
    auto entry = MutableDictionary::create();
    {
        // The container points at the fresh entry only for this block, so the object's keyed
        // encode calls fill its own entry; it is restored before $class is added.
        ScopedValue container(m_container, entry);
        coding.encodeWithCoder(*this);
    }
    // The hierarchy comes from the class registry, and its first name serves as the class's coded
    // name.
    auto hierarchy = ClassRegistry::shared().classHierarchy(object.className());
    for (auto& className : hierarchy)
        className = codedClassName(className);
    entry->setObject(uid(classReference(hierarchy.front(), hierarchy)), "$class");
    return entry;
}

// One entry per coded name: the first hierarchy seen for a name is the one written, and later
// calls answer the same index.
uint64_t KeyedArchiver::classReference(const std::string& name, const std::vector<std::string>& hierarchy)
{
    if (auto found = m_class_uids.find(name); found != m_class_uids.end())
        return found->second;
    auto classes = MutableArray::create();
    for (auto& className : hierarchy)
        classes->addObject(str(className));
    uint64_t index = m_objects->count();
    m_objects->addObject(Dictionary::create({ { "$classname", str(name) }, { "$classes", classes } }));
    m_class_uids.emplace(name, index);
    return index;
}

std::string KeyedArchiver::codedClassName(std::string_view className) const
{
    auto found = m_class_names.find(className);
    return found == m_class_names.end() ? std::string(className) : found->second;
}

// KeyedUnarchiver

KeyedUnarchiver::KeyedUnarchiver(const Data& data)
{
    std::shared_ptr<Error> error;
    // The data is parsed as an immutable property list; a parse failure raises with the parser's
    // description when one is given.
    Id plist = PropertyListSerialization::propertyListWithData(data, PropertyListMutabilityOptions::Immutable, nullptr, &error);
    if (!plist)
        raiseIncomprehensible(error ? error->localizedDescription() : "not a property list");
    auto root = as<Dictionary>(plist);
    if (!root)
        raiseIncomprehensible("the root is not a dictionary");
    auto archiver = root->objectForKeyAs<String>("$archiver");
    if (!archiver || archiver->utf8() != archiverName)
        raiseIncomprehensible("$archiver is not NSKeyedArchiver");
    if (!root->objectForKeyAs<Number>("$version"))
        raiseIncomprehensible("$version is missing");
    m_objects = root->objectForKeyAs<Array>("$objects");
    if (!m_objects)
        raiseIncomprehensible("$objects is not an array");
    m_top = root->objectForKeyAs<Dictionary>("$top");
    if (!m_top)
        raiseIncomprehensible("$top is not a dictionary");
    m_container = m_top;
    // Each index in $objects gets a cache slot and a state, all starting Undecoded.
    m_decoded.resize(m_objects->count());
    m_states.resize(m_objects->count(), State::Undecoded);
}

Id KeyedUnarchiver::unarchiveObjectWithData(const Data& data)
{
    KeyedUnarchiver unarchiver(data);
    return unarchiver.decodeObjectForKey("root");
}

// A file that cannot be read answers nil rather than raising; a readable but malformed file still
// raises.
Id KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return nullptr;
    return unarchiveObjectWithData(*Data::create(std::move(*bytes)));
}

// Maps an archived class name to the class used to decode it; decodeClassed checks this map before
// the built-in names, so it can override NSArray and the others.
void KeyedUnarchiver::setClass(std::string className, std::string_view forClassName)
{
    m_class_names[std::string(forClassName)] = std::move(className);
}

// True for any stored value, including reference 0, which decodes to nil.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const
{
    return valueForKey(key) != nullptr;
}

// A missing key answers nil; a present value that is not a reference raises.
Id KeyedUnarchiver::decodeObjectForKey(std::string_view key)
{
    Id reference = valueForKey(key);
    if (!reference)
        return nullptr;
    return decodeReference(reference, "key (" + std::string(key) + ")");
}

// A missing key answers null so callers can return their default; a value of another kind raises
// under the caller's method name.
std::shared_ptr<Number> KeyedUnarchiver::numberForKey(std::string_view key, std::string_view method) const
{
    Id value = valueForKey(key);
    if (!value)
        return nullptr;
    auto number = as<Number>(value);
    if (!number)
        raiseUnarchive(method, "value for key (" + std::string(key) + ") is not a number");
    return number;
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) const
{
    auto number = numberForKey(key, "decodeInt64ForKey:");
    if (!number)
        return 0;
    // Floating values are accepted when they lie in [-2^63, 2^63) and are truncated toward zero,
    // so 3.9 gives 3. Unsigned values above INT64_MAX raise.
    bool fits = true;
    if (number->isFloating()) {
        double value = number->doubleValue();
        fits = value >= -9223372036854775808.0 && value < 9223372036854775808.0;
    } else if (number->isUnsigned()) {
        fits = number->unsignedLongLongValue() <= uint64_t(std::numeric_limits<int64_t>::max());
    }
    if (!fits)
        raiseUnarchive("decodeInt64ForKey:", "value (" + number->stringValue() + ") for key (" + std::string(key) + ") too large to fit in 64-bit integer");
    return number->isFloating() ? static_cast<int64_t>(number->doubleValue()) : number->longLongValue();
}

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) const
{
    // Goes through the 64-bit checks first, then narrows: 3000000000 passes decodeInt64ForKey but
    // raises here, being above 2147483647.
    int64_t value = decodeInt64ForKey(key);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        raiseUnarchive("decodeInt32ForKey:", "value (" + std::to_string(value) + ") for key (" + std::string(key) + ") too large to fit in 32-bit integer");
    return static_cast<int32_t>(value);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) const
{
    // A missing key reads as false.
    auto number = numberForKey(key, "decodeBoolForKey:");
    return number && number->boolValue();
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) const
{
    auto number = numberForKey(key, "decodeDoubleForKey:");
    return number ? number->doubleValue() : 0;
}

std::shared_ptr<Data> KeyedUnarchiver::decodeBytesForKey(std::string_view key) const
{
    Id value = valueForKey(key);
    if (!value)
        return nullptr;
    auto data = as<Data>(value);
    if (!data)
        raiseUnarchive("decodeBytesForKey:returnedLength:", "value for key (" + std::string(key) + ") is not data");
    return data;
}

Id KeyedUnarchiver::valueForKey(std::string_view key) const
{
    // The same escaping as the archiver, so "$x" reads the stored "$$x".
    if (key.starts_with('$'))
        return m_container->objectForKey(std::string_view(escapedKey(key)));
    return m_container->objectForKey(key);
}

Id KeyedUnarchiver::decodeReference(const Id& reference, std::string_view what)
{
    auto uid = as<KeyedArchiverUID>(reference);
    if (!uid)
        raiseCorrupt("value for " + std::string(what) + " is not an object reference");
    return decodeObjectAt(uid->value());
}

// Decoded indices answer their cached object. An index still InProgress is being decoded higher up
// this call chain, which only collections allow, so meeting it again means a cycle and raises.
Id KeyedUnarchiver::decodeObjectAt(uint64_t index)
{
    if (index == 0) // the `$null` entry
        return nullptr;
    if (index >= m_objects->count())
        raiseCorrupt("object reference (" + std::to_string(index) + ") is out of range; the archive may be corrupt");
    if (m_states[index] == State::Decoded)
        return m_decoded[index];
    if (m_states[index] == State::InProgress)
        raiseCorrupt("object (" + std::to_string(index) + ") refers back to itself through a collection; the archive may be corrupt");
    if (m_depth >= KeyedArchiveMaximumDepth)
        raiseCorrupt("objects are nested too deeply; the archive may be corrupt");
    ScopedValue depth(m_depth, m_depth + 1);

    Id entry = m_objects->objectAtIndex(index);
    Id value;
    // Plain property-list values stand for themselves and are cached like any other entry.
    if (isKind<String>(entry) || isKind<Number>(entry) || isKind<Data>(entry)) {
        value = entry;
    } else if (auto dictionary = as<Dictionary>(entry)) {
        value = decodeClassed(index, dictionary);
    } else {
        raiseCorrupt("object (" + std::to_string(index) + ") of type " + std::string(entry->className()) + " cannot be decoded");
    }
    // For custom classes this repeats the store decodeCustom made before reading the fields; the
    // object is the same.
    m_decoded[index] = value;
    m_states[index] = State::Decoded;
    return value;
}

Id KeyedUnarchiver::decodeClassed(uint64_t index, const std::shared_ptr<Dictionary>& entry)
{
    // The $class reference must point inside $objects at a dictionary with a string $classname and
    // an array $classes.
    auto classReference = entry->objectForKeyAs<KeyedArchiverUID>("$class");
    if (!classReference)
        raiseCorrupt("object (" + std::to_string(index) + ") has no $class reference");
    if (classReference->value() >= m_objects->count())
        raiseCorrupt("class reference (" + std::to_string(classReference->value()) + ") is out of range");
    auto classEntry = as<Dictionary>(m_objects->objectAtIndex(classReference->value()));
    auto classNameValue = classEntry ? classEntry->objectForKeyAs<String>("$classname") : nullptr;
    if (!classNameValue || !classEntry->objectForKeyAs<Array>("$classes"))
        raiseCorrupt("$class of object (" + std::to_string(index) + ") is not a class description");
    const std::string& name = classNameValue->utf8();

    if (auto mapped = m_class_names.find(name); mapped != m_class_names.end())
        return decodeCustom(index, entry, mapped->second);
    if (name == "NSArray" || name == "NSMutableArray") {
        // Only collections are marked InProgress, since their elements are decoded before the
        // result exists; an element referring back to this array then reaches the InProgress check
        // and raises.
        m_states[index] = State::InProgress;
        return decodeArray(*entry, name == "NSMutableArray");
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        m_states[index] = State::InProgress;
        return decodeDictionary(*entry, name == "NSMutableDictionary");
    }
    if (name == "NSString" || name == "NSMutableString") {
        auto string = entry->objectForKeyAs<String>("NS.string");
        if (!string)
            raiseCorrupt(name + " lacks its NS.string");
        // The stored string is immutable, so a mutable copy is made when the archive asks for
        // NSMutableString.
        return name == "NSMutableString" ? string->mutableCopy() : string;
    }
    if (name == "NSData" || name == "NSMutableData") {
        auto data = entry->objectForKeyAs<Data>("NS.data");
        if (!data)
            raiseCorrupt(name + " lacks its NS.data");
        return name == "NSMutableData" ? data->mutableCopy() : data;
    }
    if (name == "NSDate") {
        auto time = entry->objectForKeyAs<Number>("NS.time");
        if (!time)
            raiseCorrupt("NSDate lacks its NS.time");
        return Date::withTimeIntervalSinceReferenceDate(time->doubleValue());
    }
    if (name == "NSNull")
        return Null::null();
    if (name == "NSDecimalNumber")
        return decodeDecimal(*entry);
    // Any other name is decoded through the class registry.
    return decodeCustom(index, entry, name);
}

Id KeyedUnarchiver::decodeArray(const Dictionary& entry, bool isMutable)
{
    auto references = entry.objectForKeyAs<Array>("NS.objects");
    if (!references)
        raiseCorrupt("NS.objects of an array is not an array");
    std::vector<Id> items;
    items.reserve(references->count());
    for (Id reference : *references) {
        Id item = decodeReference(reference, "NS.objects");
        // Reference 0 decodes to nil, which an array cannot hold, so it counts as corruption.
        if (!item)
            raiseCorrupt("an array holds a nil object");
        items.push_back(std::move(item));
    }
    if (isMutable)
        return MutableArray::create(std::move(items));
    return Array::create(std::move(items));
}

Id KeyedUnarchiver::decodeDictionary(const Dictionary& entry, bool isMutable)
{
    auto keys = entry.objectForKeyAs<Array>("NS.keys");
    auto objects = entry.objectForKeyAs<Array>("NS.objects");
    if (!keys || !objects)
        raiseCorrupt("NS.keys or NS.objects of a dictionary is not an array");
    // Keys and objects pair by position, so unequal counts mean the archive is corrupt.
    if (keys->count() != objects->count())
        raiseCorrupt("a dictionary has " + std::to_string(keys->count()) + " keys but " + std::to_string(objects->count()) + " objects");
    std::vector<Dictionary::Entry> entries;
    entries.reserve(keys->count());
    for (size_t i = 0; i < keys->count(); ++i) {
        Id key = decodeReference(keys->objectAtIndex(i), "NS.keys");
        // The key is decoded before its object, matching the order the archiver encoded them.
        Id object = decodeReference(objects->objectAtIndex(i), "NS.objects");
        if (!key || !object)
            raiseCorrupt("a dictionary holds a nil key or object");
        entries.emplace_back(std::move(key), std::move(object));
    }
    if (isMutable)
        return MutableDictionary::create(std::move(entries));
    return Dictionary::create(std::move(entries));
}

// Unlike collections, the new object is cached as Decoded before its fields are read, so a cycle
// through custom objects gives the partly decoded object instead of raising. A class without a
// decode function is returned just as create made it.
Id KeyedUnarchiver::decodeCustom(uint64_t index, const std::shared_ptr<Dictionary>& entry, const std::string& className)
{
    auto descriptor = ClassRegistry::shared().classNamed(className);
    if (!descriptor)
        raiseCorrupt("cannot decode object of class (" + className + ")");
    Id object = descriptor->create();
    if (!object)
        raiseCorrupt("class (" + className + ") made no object");
    // Registered before its contents are read, so references back to it find it.
    m_decoded[index] = object;
    m_states[index] = State::Decoded;
    if (descriptor->decode) {
        // While the class's decode function runs, keyed reads see this object's entry; the top
        // container is restored afterwards, even when decoding raises.
        ScopedValue container(m_container, entry);
        descriptor->decode(*object, *this);
    }
    return object;
}

} // namespace ns
