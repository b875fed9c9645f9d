/*
 * Tests KeyedArchiver and KeyedUnarchiver. The checks cover round trips of built-in values in
 * binary and XML property lists, the $archiver/$version/$objects/$top layout, and custom Coding
 * classes with shared references and cycles. They also cover allowed-class limits, class-name
 * mapping, typed top-level values, encoding faults, and damaged archives, which must raise rather
 * than crash; Python's plistlib reads the output. A custom class encodes through encodeWithCoder
 * and decodes through ClassRegistry, which first calls create and then decode; the fixture
 * registers both model classes before each test. Corrupt archives are assembled as property lists
 * by small helpers, so each case changes one thing.
 */
#include "platform/foundation/keyed_archive.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace ns;

namespace {

// A small model: an order holds items, each item points back to its order.
class ArchiveTestItem final : public Object, public Coding {
public:
    // The name written as $classname and looked up in ClassRegistry on decode; it must match the
    // registered name.
    std::string_view className() const override { return "ArchiveTestItem"; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(name, "name");
        // owner.lock() yields the order while it lives, which writes the cycle order → items →
        // item → order into the archive.
        coder.encodeObject(owner.lock(), "owner");
    }
    void initWithCoder(KeyedUnarchiver& coder)
    {
        name = as<String>(coder.decodeObjectForKey("name"));
        // Held weakly, so an item never extends the decoded order's life; only the order's own
        // holders keep it.
        owner = coder.decodeObjectForKey("owner");
    }

    std::shared_ptr<String> name;
    std::weak_ptr<Object> owner; // weak: the order owns its items
};

class ArchiveTestOrder final : public Object, public Coding {
public:
    std::string_view className() const override { return "ArchiveTestOrder"; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(number, "number");
        coder.encodeInt(count, "count");
        coder.encodeInt64(weight, "weight");
        coder.encodeDouble(price, "price");
        coder.encodeBool(paid, "paid");
        coder.encodeBytes(token.data(), token.size(), "token");
        coder.encodeObject(items, "items");
        coder.encodeObject(primary, "primary");
        coder.encodeInt(7, "$class"); // a caller's key that looks reserved
    }
    void initWithCoder(KeyedUnarchiver& coder)
    {
        number = as<String>(coder.decodeObjectForKey("number"));
        count = coder.decodeIntForKey("count");
        weight = coder.decodeInt64ForKey("weight");
        price = coder.decodeDoubleForKey("price");
        paid = coder.decodeBoolForKey("paid");
        // decodeBytesForKey returns null for an absent key, which leaves token empty.
        if (auto bytes = coder.decodeBytesForKey("token"))
            token = bytes->vector();
        items = as<Array>(coder.decodeObjectForKey("items"));
        primary = as<ArchiveTestItem>(coder.decodeObjectForKey("primary"));
        // The caller's own "$class" integer must come back as 7, separate from the class reference
        // the archive keeps under the same name.
        dollar = coder.decodeIntForKey("$class");
    }

    std::shared_ptr<String> number;
    int count = 0;
    int64_t weight = 0;
    double price = 0;
    bool paid = false;
    std::vector<uint8_t> token;
    std::shared_ptr<Array> items;
    std::shared_ptr<ArchiveTestItem> primary;
    int dollar = 0;
};

// Registers T under name, with parent as its ancestor. create makes a default instance; decode
// then casts it to T and fills it through initWithCoder.
template <class T>
void registerArchiveClass(const char* name, const char* parent)
{
    ClassRegistry::shared().registerClass({
        .name = name,
        .parent = parent,
        .create = [] { return std::make_shared<T>(); },
        .decode = [](Object& object, KeyedUnarchiver& coder) { static_cast<T&>(object).initWithCoder(coder); },
    });
}

class KeyedArchiveTest : public ::testing::Test {
protected:
    // Runs before every test, so each test can decode both model classes.
    void SetUp() override
    {
        registerArchiveClass<ArchiveTestOrder>("ArchiveTestOrder", "ArchiveTestModel");
        registerArchiveClass<ArchiveTestItem>("ArchiveTestItem", "ArchiveTestModel");
    }

    // first appears twice in items and again as primary, and both items point back to the order,
    // so decoding must keep identity and close a cycle. count and weight check a negative int and
    // the largest int64.
    static std::shared_ptr<ArchiveTestOrder> makeOrder()
    {
        auto order = std::make_shared<ArchiveTestOrder>();
        order->number = str("SF1234567890");
        order->count = -3;
        order->weight = std::numeric_limits<int64_t>::max();
        order->price = 12.5;
        order->paid = true;
        order->token = { 0, 1, 255 };
        auto first = std::make_shared<ArchiveTestItem>();
        first->name = str("书");
        first->owner = order;
        auto second = std::make_shared<ArchiveTestItem>();
        second->name = str("笔");
        second->owner = order;
        order->items = Array::create({ first, second, first });
        order->primary = first;
        return order;
    }

    // Reads an archive as a plain property list, so tests can inspect its raw layout.
    static std::shared_ptr<Dictionary> plistOf(const Data& archive)
    {
        return as<Dictionary>(PropertyListSerialization::propertyListWithData(archive));
    }
};

// Covers each built-in kind in both output formats. Mutable kinds decode as mutable and immutable
// ones do not. Number::yes() and Null::null() come back as the same shared objects. An unsigned
// long long keeps its kind, and decimals keep their exact text.
TEST_F(KeyedArchiveTest, BuiltInValuesRoundTripInBothForms)
{
    auto shared = str("shared");
    auto root = Dictionary::create({
        { "string", str("中通 😀") },
        { "dollarNull", str("$null") }, // text, not the nil entry
        { "mutableString", MutableString::create("grow") },
        { "int", num(-42) },
        { "unsigned", Number::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()) },
        { "double", num(0.1) },
        { "yes", Number::yes() },
        { "data", Data::withString("abc") },
        { "mutableData", MutableData::create({ 1, 2 }) },
        { "date", Date::withTimeIntervalSinceReferenceDate(123456.789) },
        { "null", Null::null() },
        { "decimal", DecimalNumber::decimalNumberWithString("-1234567890123456789012345.678") },
        { "tiny", DecimalNumber::decimalNumberWithString("0.000001") },
        { "nan", DecimalNumber::notANumber() },
        { "array", Array::create({ shared, shared, Array::create() }) },
        { "mutableArray", MutableArray::create({ num(1) }) },
        { "mutableDictionary", MutableDictionary::create({ { "k", str("v") } }) },
        { "numberKeys", Dictionary::create({ { num(1), str("one") } }) },
    });
    for (auto format : { PropertyListFormat::Binary, PropertyListFormat::XML }) {
        KeyedArchiver archiver;
        archiver.setOutputFormat(format);
        archiver.encodeObject(root, "root");
        auto data = archiver.encodedData();
        ASSERT_TRUE(data);
        // Binary property lists start with the "bplist00" header; XML ones must not.
        EXPECT_EQ(data->view().starts_with("bplist00"), format == PropertyListFormat::Binary);

        auto back = as<Dictionary>(KeyedUnarchiver::unarchiveObjectWithData(*data));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*root)) << back->description();
        EXPECT_TRUE(isKind<MutableString>(back->objectForKey("mutableString")));
        EXPECT_FALSE(isKind<MutableString>(back->objectForKey("string")));
        EXPECT_TRUE(isKind<MutableData>(back->objectForKey("mutableData")));
        EXPECT_TRUE(isKind<MutableArray>(back->objectForKey("mutableArray")));
        EXPECT_FALSE(isKind<MutableArray>(back->objectForKey("array")));
        EXPECT_TRUE(isKind<MutableDictionary>(back->objectForKey("mutableDictionary")));
        EXPECT_EQ(back->objectForKey("yes"), Number::yes());
        EXPECT_EQ(back->objectForKey("null"), Null::null());
        EXPECT_EQ(back->objectForKeyAs<Number>("unsigned")->kind(), Number::Kind::UnsignedLongLong);
        for (const char* key : { "decimal", "tiny" }) {
            auto decimal = back->objectForKeyAs<DecimalNumber>(key);
            ASSERT_TRUE(decimal) << key;
            EXPECT_EQ(decimal->stringValue(), root->objectForKeyAs<DecimalNumber>(key)->stringValue());
        }
        EXPECT_TRUE(back->objectForKeyAs<DecimalNumber>("nan")->isNaN());
        auto array = back->objectForKeyAs<Array>("array");
        // shared is stored twice in the array, and pointer equality shows it was archived once and
        // decoded once.
        EXPECT_EQ(array->objectAtIndex(0), array->objectAtIndex(1)) << "one object, one UID";
    }
}

// Equal immutable strings are stored once, even when distinct arrays hold them. Each class
// description is stored once and referenced. $objects begins with the "$null" entry, and $top maps
// "root" to a UID whose value indexes $objects.
TEST_F(KeyedArchiveTest, LayoutIsThePlatformKeyedArchive)
{
    // Two equal strings, not one object: immutable strings are shared by value.
    auto data = KeyedArchiver::archivedDataWithRootObject(
        Array::create({ MutableArray::create({ str("twice") }), MutableArray::create({ str("twice") }) }));
    auto archive = plistOf(*data);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->objectForKeyAs<String>("$archiver")->utf8(), "NSKeyedArchiver");
    EXPECT_EQ(archive->objectForKeyAs<Number>("$version")->longLongValue(), 100000);
    auto objects = archive->objectForKeyAs<Array>("$objects");
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->objectAtIndexAs<String>(0)->utf8(), "$null");
    auto root = archive->objectForKeyAs<Dictionary>("$top")->objectForKeyAs<KeyedArchiverUID>("root");
    ASSERT_TRUE(root);

    size_t strings = 0;
    std::vector<std::string> mutableArrayClasses;
    size_t mutableArrayClassEntries = 0;
    for (Id object : *objects) {
        if (auto string = as<String>(object); string && string->utf8() == "twice")
            ++strings;
        auto entry = as<Dictionary>(object);
        // Counts the NSMutableArray class descriptions and collects their $classes chain.
        if (entry && entry->objectForKey("$classname") && entry->objectForKeyAs<String>("$classname")->utf8() == "NSMutableArray") {
            ++mutableArrayClassEntries;
            for (Id name : *entry->objectForKeyAs<Array>("$classes"))
                mutableArrayClasses.push_back(as<String>(name)->utf8());
        }
    }
    EXPECT_EQ(strings, 1u);
    EXPECT_EQ(mutableArrayClassEntries, 1u) << "class entries are shared by reference";
    EXPECT_EQ(mutableArrayClasses, (std::vector<std::string> { "NSMutableArray", "NSArray", "NSObject" }));
    auto rootEntry = objects->objectAtIndexAs<Dictionary>(root->value());
    ASSERT_TRUE(rootEntry);
    EXPECT_EQ(rootEntry->objectForKeyAs<Array>("NS.objects")->count(), 2u);
    EXPECT_TRUE(isKind<KeyedArchiverUID>(rootEntry->objectForKey("$class")));
}

// The order decodes with every field intact, the repeated item as one object, and each item's
// owner as the decoded order itself.
TEST_F(KeyedArchiveTest, CustomClassesKeepFieldsIdentityAndCycles)
{
    auto order = makeOrder();
    auto data = KeyedArchiver::archivedDataWithRootObject(order);
    auto back = as<ArchiveTestOrder>(KeyedUnarchiver::unarchiveObjectWithData(*data));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->number->utf8(), "SF1234567890");
    EXPECT_EQ(back->count, -3);
    EXPECT_EQ(back->weight, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(back->price, 12.5);
    EXPECT_TRUE(back->paid);
    EXPECT_EQ(back->token, (std::vector<uint8_t> { 0, 1, 255 }));
    EXPECT_EQ(back->dollar, 7);
    ASSERT_TRUE(back->items);
    ASSERT_EQ(back->items->count(), 3u);
    auto first = back->items->objectAtIndexAs<ArchiveTestItem>(0);
    auto second = back->items->objectAtIndexAs<ArchiveTestItem>(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name->utf8(), "书");
    EXPECT_EQ(second->name->utf8(), "笔");
    EXPECT_EQ(back->items->objectAtIndex(2), first) << "shared reference decoded once";
    EXPECT_EQ(back->primary, first);
    EXPECT_EQ(first->owner.lock(), back) << "the cycle back to the order closes on the same object";

    // `$classes` carries the registered ancestry.
    auto objects = plistOf(*data)->objectForKeyAs<Array>("$objects");
    bool found = false;
    // The order's $classes must list the registered class, then its parent, then NSObject.
    for (Id object : *objects) {
        auto entry = as<Dictionary>(object);
        if (entry && entry->objectForKey("$classname") && entry->objectForKeyAs<String>("$classname")->utf8() == "ArchiveTestOrder") {
            found = true;
            EXPECT_TRUE(entry->objectForKey("$classes")->isEqual(*Array::create({ str("ArchiveTestOrder"), str("ArchiveTestModel"), str("NSObject") })));
        }
    }
    EXPECT_TRUE(found);
}

// propertyListClasses admits plain property-list kinds. Anything else, even a registered class, is
// refused before its create callback runs, as the counter shows.
TEST_F(KeyedArchiveTest, AllowedClassesRefuseEveryOtherClassBeforeMakingIt)
{
    auto plist = Dictionary::create({ { "list", Array::create({ str("a"), Data::withString("b"), Date::withTimeIntervalSinceReferenceDate(1) }) },
        { "n", Number::numberWithInt(3) } });
    auto back = KeyedUnarchiver::unarchivedObjectOfClasses(KeyedUnarchiver::propertyListClasses(), *KeyedArchiver::archivedDataWithRootObject(plist));
    EXPECT_TRUE(isEqual(back, plist));

    // A registered class nested inside a dictionary: refused, and nothing of it is made.
    static int made = 0;
    ClassRegistry::shared().registerClass({
        .name = "ArchiveTestCounted",
        .parent = "NSObject",
        .create = [] { ++made; return std::make_shared<ArchiveTestItem>(); },
        .decode = nullptr,
    });
    // Counted writes no fields. Archiving it records only its class name, which on decode leads to
    // the registered ArchiveTestCounted.
    struct Counted final : Object, Coding {
        std::string_view className() const override { return "ArchiveTestCounted"; }
        void encodeWithCoder(KeyedArchiver&) const override { }
    };
    auto hostile = KeyedArchiver::archivedDataWithRootObject(Dictionary::create({ { "x", std::make_shared<Counted>() } }));
    EXPECT_NO_THROW(KeyedUnarchiver::unarchiveObjectWithData(*hostile));
    // Unrestricted decoding does make the object, which raises the count to one.
    EXPECT_EQ(made, 1);
    try {
        KeyedUnarchiver::unarchivedObjectOfClasses(KeyedUnarchiver::propertyListClasses(), *hostile);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
        EXPECT_NE(e.reason().find("ArchiveTestCounted"), std::string::npos) << e.reason();
    }
    // Still one: the restricted decode refused the class without creating an instance.
    EXPECT_EQ(made, 1);
    // Null and URL are archive classes, not property-list ones.
    EXPECT_THROW(KeyedUnarchiver::unarchivedObjectOfClasses(KeyedUnarchiver::propertyListClasses(),
                     *KeyedArchiver::archivedDataWithRootObject(Array::create({ Null::null() }))),
        Exception);
}

// setClassName makes the archiver write LegacyItem in place of ArchiveTestItem. Decoding then
// fails unless the unarchiver maps LegacyItem back with setClass.
TEST_F(KeyedArchiveTest, ClassNamesMapBothWays)
{
    KeyedArchiver archiver;
    archiver.setClassName("LegacyItem", "ArchiveTestItem");
    auto item = std::make_shared<ArchiveTestItem>();
    item->name = str("x");
    archiver.encodeObject(item, "root");
    auto data = archiver.encodedData();

    try {
        KeyedUnarchiver::unarchiveObjectWithData(*data);
        ADD_FAILURE() << "decoded a class that is not registered";
    } catch (const Exception& exception) {
        EXPECT_EQ(exception.name(), NSInvalidUnarchiveOperationException);
        EXPECT_EQ(exception.reason(), "*** -[NSKeyedUnarchiver decodeObjectForKey:]: cannot decode object of class (LegacyItem)");
    }

    KeyedUnarchiver unarchiver(*data);
    unarchiver.setClass("ArchiveTestItem", "LegacyItem");
    auto back = as<ArchiveTestItem>(unarchiver.decodeObjectForKey("root"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name->utf8(), "x");
}

// encodedData finishes the archive, and any encoding after it raises. Absent keys decode as 0 or
// null. A value decoded as the wrong kind raises: 2^40 does not fit in 32 bits, the string key
// holds a reference, and the int key holds no reference.
TEST_F(KeyedArchiveTest, TypedValuesAtTheTopLevel)
{
    KeyedArchiver archiver;
    archiver.encodeInt32(std::numeric_limits<int32_t>::min(), "int32");
    archiver.encodeInt64(int64_t(1) << 40, "int64");
    archiver.encodeFloat(1.5f, "float");
    archiver.encodeBool(false, "no");
    archiver.encodeObject(str("s"), "string");
    archiver.encodeObject(nullptr, "nothing");
    auto data = archiver.encodedData();
    EXPECT_THROW(archiver.encodeInt(1, "late"), Exception);

    KeyedUnarchiver unarchiver(*data);
    EXPECT_EQ(unarchiver.decodeInt32ForKey("int32"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(unarchiver.decodeInt64ForKey("int64"), int64_t(1) << 40);
    EXPECT_EQ(unarchiver.decodeFloatForKey("float"), 1.5f);
    EXPECT_TRUE(unarchiver.containsValueForKey("no"));
    EXPECT_FALSE(unarchiver.decodeBoolForKey("no"));
    EXPECT_FALSE(unarchiver.decodeObjectForKey("nothing"));
    EXPECT_FALSE(unarchiver.containsValueForKey("absent"));
    EXPECT_EQ(unarchiver.decodeIntForKey("absent"), 0);
    EXPECT_FALSE(unarchiver.decodeBytesForKey("absent"));
    EXPECT_THROW(unarchiver.decodeInt32ForKey("int64"), Exception) << "does not fit in 32 bits";
    EXPECT_THROW(unarchiver.decodeIntForKey("string"), Exception) << "a reference is not a number";
    EXPECT_THROW(unarchiver.decodeObjectForKey("int32"), Exception) << "a number is not a reference";
}

// Plain has no Coding, so archiving it inside an array raises NSInvalidArgumentException.
TEST_F(KeyedArchiveTest, ObjectsThatCannotArchiveRaise)
{
    class Plain : public Object { };
    try {
        KeyedArchiver::archivedDataWithRootObject(Array::create({ std::make_shared<Plain>() }));
        ADD_FAILURE() << "archived an object without Coding";
    } catch (const Exception& exception) {
        EXPECT_EQ(exception.name(), NSInvalidArgumentException);
    }
}

// unarchiveObjectWithFile returns null for a missing file instead of raising.
TEST_F(KeyedArchiveTest, FilesRoundTripAndMissingFilesAreNil)
{
    diru::testing::TemporaryDirectory folder;
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(makeOrder(), folder.file("order.archive")));
    auto back = as<ArchiveTestOrder>(KeyedUnarchiver::unarchiveObjectWithFile(folder.file("order.archive")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->number->utf8(), "SF1234567890");
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(folder.file("missing.archive")));
}

// Checks that Python's plistlib reads binary and XML archives of a dictionary holding a string, a
// number and a URL, following the UIDs through the layout. One command passes both files to the
// script, and any failed assert makes the exit status nonzero.
TEST_F(KeyedArchiveTest, PythonPlistlibReadsOurArchives)
{
    // Skipped rather than failed when python3 is not on the PATH.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    diru::testing::TemporaryDirectory folder;
    const char* script = R"(
import plistlib, sys
for path in sys.argv[1:]:
  archive = plistlib.load(open(path, 'rb'))
  assert archive['$archiver'] == 'NSKeyedArchiver', archive['$archiver']
  assert archive['$version'] == 100000
  objects = archive['$objects']
  assert objects[0] == '$null'
  # Binary lists have a UID type; XML spells a UID as {'CF$UID': n}.
  def follow(uid):
      return objects[uid.data if isinstance(uid, plistlib.UID) else uid['CF$UID']]
  root = follow(archive['$top']['root'])
  assert follow(root['$class'])['$classname'] == 'NSDictionary'
  keys = [follow(uid) for uid in root['NS.keys']]
  values = [follow(uid) for uid in root['NS.objects']]
  assert dict(zip(keys, values))['greeting'] == 'hello 你好', dict(zip(keys, values))
  # A URL is an NSURL entry: its text under NS.relative, NS.base the $null reference.
  link = values[keys.index('link')]
  assert follow(link['$class'])['$classname'] == 'NSURL'
  assert follow(link['NS.base']) == '$null'
  assert follow(link['NS.relative']) == 'https://m.parcels.test/track?no=SF1&lang=zh', link
)";
    ASSERT_TRUE(writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    auto root = Dictionary::create({ { "count", num(2) }, { "greeting", str("hello 你好") }, { "link", URL::URLWithString("https://m.parcels.test/track?no=SF1&lang=zh") } });
    std::string command = "python3 " + folder.file("check.py");
    for (auto format : { PropertyListFormat::Binary, PropertyListFormat::XML }) {
        KeyedArchiver archiver;
        archiver.setOutputFormat(format);
        archiver.encodeObject(root, "root");
        std::string path = folder.file(format == PropertyListFormat::Binary ? "binary.archive" : "xml.archive");
        ASSERT_TRUE(archiver.encodedData()->writeToFile(path));
        command += " " + path;
    }
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Decodes a 10000-record archive back equal to the original, then has plistlib read it. A binary
// property list's 32-byte trailer holds the offset-integer size and the object-reference size at
// its bytes 6 and 7, which are raw[-26] and raw[-25]; both must be 3.
TEST_F(KeyedArchiveTest, PythonPlistlibReadsALargeArchive)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    // Over 65536 objects and bytes, so references and offsets take three bytes.
    const int count = 10000;
    std::vector<Id> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Dictionary::create({ { "number", str("SF" + std::to_string(1000000000 + i)) }, { "count", num(i) }, { "note", str("已签收") } }));
    auto root = MutableArray::create(std::move(records));
    auto data = KeyedArchiver::archivedDataWithRootObject(root);
    auto back = KeyedUnarchiver::unarchiveObjectWithData(*data);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*root));

    diru::testing::TemporaryDirectory folder;
    const char* script = R"(
import plistlib, sys
raw = open(sys.argv[1], 'rb').read()
assert raw[-26:-24] == bytes([3, 3]), raw[-26:-24]  # offset and reference sizes
archive = plistlib.loads(raw)
objects = archive['$objects']
root = objects[archive['$top']['root'].data]
assert objects[root['$class'].data]['$classname'] == 'NSMutableArray'
items = [objects[uid.data] for uid in root['NS.objects']]
assert len(items) == int(sys.argv[2]), len(items)
for i in (0, len(items) - 1):
    record = items[i]
    fields = {objects[k.data]: objects[v.data] for k, v in zip(record['NS.keys'], record['NS.objects'])}
    assert fields == {'number': 'SF%d' % (1000000000 + i), 'count': i, 'note': '已签收'}, fields
)";
    ASSERT_TRUE(writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    ASSERT_TRUE(data->writeToFile(folder.file("large.archive")));
    // The script also receives the record count, which it compares with the number of decoded
    // items.
    std::string command = "python3 " + folder.file("check.py") + " " + folder.file("large.archive") + " " + std::to_string(count);
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A Coding object that writes a property list of its own while it is being archived.
class ArchiveTestSnapshot final : public Object, public Coding {
public:
    std::string_view className() const override { return "ArchiveTestSnapshot"; }
    // Serializes a binary property list of its own inside encodeWithCoder and then encodes an
    // object, so the archiver's state must survive a nested serialization.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        auto inner = PropertyListSerialization::dataWithPropertyList(Array::create({ str("inner"), num(2) }), PropertyListFormat::Binary);
        coder.encodeBytes(inner->bytes(), inner->length(), "snapshot");
        coder.encodeObject(str("after"), "label");
    }
};

// Archiving the same objects before and after an unrelated archive must give identical bytes, so
// no state carries over from one archive to the next.
TEST_F(KeyedArchiveTest, ArchivesWrittenInsideAndAfterOthersStayApart)
{
    auto snapshot = std::make_shared<ArchiveTestSnapshot>();
    auto first = KeyedArchiver::archivedDataWithRootObject(Array::create({ snapshot, str("after") }));
    KeyedArchiver::archivedDataWithRootObject(makeOrder());
    auto again = KeyedArchiver::archivedDataWithRootObject(Array::create({ snapshot, str("after") }));
    EXPECT_EQ(first->vector(), again->vector());

    auto objects = plistOf(*first)->objectForKeyAs<Array>("$objects");
    ASSERT_TRUE(objects);
    bool found = false;
    for (Id object : *objects) {
        auto entry = as<Dictionary>(object);
        if (auto bytes = entry ? entry->objectForKeyAs<Data>("snapshot") : nullptr) {
            found = true;
            EXPECT_TRUE(PropertyListSerialization::propertyListWithData(*bytes)->isEqual(*Array::create({ str("inner"), num(2) })));
            // The label encoded after the nested serialization is still a UID reference, so the
            // outer archive continued normally.
            EXPECT_TRUE(isKind<KeyedArchiverUID>(entry->objectForKey("label")));
        }
    }
    EXPECT_TRUE(found);
}

// Faults found while encoding surface as NSInvalidArchiveOperationException when encodedData
// finishes the archive, and again on a second call: a failed archiver stays failed.
TEST_F(KeyedArchiveTest, ArchivesThatCannotBeWrittenRaiseWhenFinished)
{
    class Plain : public Object { };
    struct Case {
        const char* name;
        std::function<void(KeyedArchiver&)> encode;
    } cases[] = {
        { "string holding U+0000", [](KeyedArchiver& archiver) { archiver.encodeObject(str(std::string("a\0b", 3)), "root"); } },
        { "key holding U+0000", [](KeyedArchiver& archiver) { archiver.encodeInt(1, std::string("k\0", 2)); } },
        { "object that raised part way", [](KeyedArchiver& archiver) {
             // The array's encoding raises after "x" has been encoded, leaving a partial archive
             // behind.
             EXPECT_THROW(archiver.encodeObject(Array::create({ str("x"), std::make_shared<Plain>() }), "root"), Exception);
         } },
    };
    for (auto& c : cases) {
        KeyedArchiver archiver;
        c.encode(archiver);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                archiver.encodedData();
                ADD_FAILURE() << c.name << " finished";
            } catch (const Exception& exception) {
                EXPECT_EQ(exception.name(), NSInvalidArchiveOperationException) << c.name;
            }
        }
    }
}

// Corrupt archives, built as property lists so each case damages exactly one thing.

Id uid(uint64_t value) { return KeyedArchiverUID::create(value); }

// A minimal class description: the name and a two-step ancestry ending at NSObject.
Id classEntry(const char* name)
{
    return Dictionary::create({ { "$classname", str(name) }, { "$classes", Array::create({ str(name), str("NSObject") }) } });
}

// An array entry: NS.objects holds UIDs, and $class refers to a class description by its index.
Id arrayEntry(std::vector<Id> references, uint64_t classIndex)
{
    return Dictionary::create({ { "NS.objects", Array::create(std::move(references)) }, { "$class", uid(classIndex) } });
}

// An NSURL entry whose class is at index 2; a nil relative leaves the key out.
Id urlEntry(Id relative, Id base)
{
    // The base is stored as given; the relative text is added only when one is passed.
    auto entry = MutableDictionary::create({ { "NS.base", base }, { "$class", uid(2) } });
    if (relative)
        entry->setObject(relative, "NS.relative");
    return entry;
}

// Wraps an $objects list into a complete archive dictionary. By default $top maps "root" to index
// 1 and $archiver names NSKeyedArchiver, so each case changes just one thing.
std::shared_ptr<Data> archiveOf(std::vector<Id> objects, Id top = Dictionary::create({ { "root", uid(1) } }),
    Id archiver = str("NSKeyedArchiver"))
{
    auto root = Dictionary::create({
        { "$version", num(100000) },
        { "$archiver", archiver },
        { "$top", top },
        { "$objects", Array::create(std::move(objects)) },
    });
    return PropertyListSerialization::dataWithPropertyList(root, PropertyListFormat::Binary);
}

// Damage to the outer frame (not a property list, a wrong $archiver, a bad $top) raises
// NSInvalidArgumentException. Damage to the entries raises NSInvalidUnarchiveOperationException.
// Cycles, nil elements, unregistered classes, missing fields, an 18-byte decimal mantissa and
// malformed URL entries are all refused.
TEST_F(KeyedArchiveTest, CorruptArchivesRaiseNeverCrash)
{
    Id null = str("$null");
    // Index 1 holds the object under test, index 2 the NSArray class where one is needed.
    std::vector<Id> deep { null, classEntry("NSArray") };
    // Entry i refers to entry i + 1 for i from 2 to 2001, and the string at 2002 ends the chain,
    // so the root at index 2 nests 2000 arrays.
    for (uint64_t i = 2; i < 2002; ++i)
        deep.push_back(arrayEntry({ uid(i + 1) }, 1));
    deep.push_back(str("bottom"));

    struct Case {
        const char* name;
        std::shared_ptr<Data> archive;
        const char* exception;
    } cases[] = {
        { "not a property list", Data::withString("garbage"), NSInvalidArgumentException },
        { "root not a dictionary", PropertyListSerialization::dataWithPropertyList(Array::create({ num(1) }), PropertyListFormat::Binary), NSInvalidArgumentException },
        { "wrong $archiver", archiveOf({ null, str("x") }, Dictionary::create({ { "root", uid(1) } }), str("SomethingElse")), NSInvalidArgumentException },
        { "$top not a dictionary", archiveOf({ null, str("x") }, Array::create({ uid(1) })), NSInvalidArgumentException },
        { "root not a reference", archiveOf({ null, str("x") }, Dictionary::create({ { "root", str("x") } })), NSInvalidUnarchiveOperationException },
        { "reference out of range", archiveOf({ null, str("x") }, Dictionary::create({ { "root", uid(9) } })), NSInvalidUnarchiveOperationException },
        { "array inside itself", archiveOf({ null, arrayEntry({ uid(1) }, 2), classEntry("NSArray") }), NSInvalidUnarchiveOperationException },
        { "two arrays inside each other", archiveOf({ null, arrayEntry({ uid(3) }, 2), classEntry("NSArray"), arrayEntry({ uid(1) }, 2) }), NSInvalidUnarchiveOperationException },
        { "nil inside an array", archiveOf({ null, arrayEntry({ uid(0) }, 2), classEntry("NSArray") }), NSInvalidUnarchiveOperationException },
        { "$class missing", archiveOf({ null, Dictionary::create({ { "NS.objects", Array::create() } }) }), NSInvalidUnarchiveOperationException },
        { "$class not a class description", archiveOf({ null, arrayEntry({}, 2), str("NSArray") }), NSInvalidUnarchiveOperationException },
        { "$class out of range", archiveOf({ null, arrayEntry({}, 99) }), NSInvalidUnarchiveOperationException },
        { "NS.objects not an array", archiveOf({ null, Dictionary::create({ { "NS.objects", str("x") }, { "$class", uid(2) } }), classEntry("NSArray") }), NSInvalidUnarchiveOperationException },
        { "keys and objects differ in count",
            archiveOf({ null, Dictionary::create({ { "NS.keys", Array::create({ uid(3) }) }, { "NS.objects", Array::create() }, { "$class", uid(2) } }), classEntry("NSDictionary"), str("k") }),
            NSInvalidUnarchiveOperationException },
        { "class not registered", archiveOf({ null, Dictionary::create({ { "$class", uid(2) } }), classEntry("Evil") }), NSInvalidUnarchiveOperationException },
        { "date without its time", archiveOf({ null, Dictionary::create({ { "$class", uid(2) } }), classEntry("NSDate") }), NSInvalidUnarchiveOperationException },
        { "decimal mantissa too long",
            archiveOf({ null,
                Dictionary::create({ { "NS.exponent", num(0) }, { "NS.length", num(9) }, { "NS.negative", Number::no() }, { "NS.mantissa", Data::create(std::vector<uint8_t>(18, 1)) }, { "$class", uid(2) } }),
                classEntry("NSDecimalNumber") }),
            NSInvalidUnarchiveOperationException },
        { "object of a type archives do not hold", archiveOf({ null, Array::create({ str("x") }) }), NSInvalidUnarchiveOperationException },
        { "arrays nested 2000 deep", archiveOf(deep, Dictionary::create({ { "root", uid(2) } })), NSInvalidUnarchiveOperationException },
        { "URL without its text", archiveOf({ null, urlEntry(Id(), uid(0)), classEntry("NSURL") }), NSInvalidUnarchiveOperationException },
        { "URL text not a string", archiveOf({ null, urlEntry(uid(3), uid(0)), classEntry("NSURL"), num(7) }), NSInvalidUnarchiveOperationException },
        { "URL text inline, not a reference", archiveOf({ null, urlEntry(str("http://a.test/"), uid(0)), classEntry("NSURL") }), NSInvalidUnarchiveOperationException },
        { "URL text not a URL", archiveOf({ null, urlEntry(uid(3), uid(0)), classEntry("NSURL"), str("http://a b/") }), NSInvalidUnarchiveOperationException },
        { "URL base not a URL", archiveOf({ null, urlEntry(uid(3), uid(3)), classEntry("NSURL"), str("x") }), NSInvalidUnarchiveOperationException },
        { "URL its own base", archiveOf({ null, urlEntry(uid(3), uid(1)), classEntry("NSURL"), str("x") }), NSInvalidUnarchiveOperationException },
    };
    // Only ns::Exception is caught; a returned value, or any other exception escaping, fails the
    // row.
    for (auto& c : cases) {
        ASSERT_TRUE(c.archive) << c.name;
        try {
            Id value = KeyedUnarchiver::unarchiveObjectWithData(*c.archive);
            ADD_FAILURE() << c.name << " decoded to " << describe(value);
        } catch (const Exception& exception) {
            EXPECT_EQ(exception.name(), c.exception) << c.name << ": " << exception.reason();
        }
    }
}

// URLs round trip in both formats, including a file URL with spaces and non-ASCII text, and a URL
// stored twice decodes as one object.
TEST_F(KeyedArchiveTest, URLsRoundTripAndReadWithABase)
{
    auto url = URL::URLWithString("https://m.parcels.test/track?no=SF1234&lang=zh#top");
    auto file = URL::fileURLWithPath("/tmp/包裹 清单.txt");
    ASSERT_TRUE(url && file);
    auto root = Dictionary::create({ { "url", url }, { "list", MutableArray::create({ file, url }) } });
    for (auto format : { PropertyListFormat::Binary, PropertyListFormat::XML }) {
        KeyedArchiver archiver;
        archiver.setOutputFormat(format);
        archiver.encodeObject(root, "root");
        auto back = as<Dictionary>(KeyedUnarchiver::unarchiveObjectWithData(*archiver.encodedData()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*root)) << back->description();
        auto list = back->objectForKeyAs<Array>("list");
        ASSERT_TRUE(isKind<URL>(list->objectAtIndex(0)));
        EXPECT_EQ(list->objectAtIndexAs<URL>(0)->path(), "/tmp/包裹 清单.txt");
        EXPECT_EQ(list->objectAtIndex(1), back->objectForKey("url")) << "one object, one UID";
    }

    // The platform's layout: an NSURL entry whose NS.relative refers to the text, NS.base to $null.
    auto archive = plistOf(*KeyedArchiver::archivedDataWithRootObject(url));
    auto objects = archive->objectForKeyAs<Array>("$objects");
    auto entry = objects->objectAtIndexAs<Dictionary>(archive->objectForKeyAs<Dictionary>("$top")->objectForKeyAs<KeyedArchiverUID>("root")->value());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->objectForKeyAs<KeyedArchiverUID>("NS.base")->value(), 0u);
    EXPECT_EQ(objects->objectAtIndexAs<String>(entry->objectForKeyAs<KeyedArchiverUID>("NS.relative")->value())->utf8(), url->absoluteString());
    auto classDescription = objects->objectAtIndexAs<Dictionary>(entry->objectForKeyAs<KeyedArchiverUID>("$class")->value());
    EXPECT_EQ(classDescription->objectForKeyAs<String>("$classname")->utf8(), "NSURL");

    // Another program may keep a base and a reference relative to it.
    Id null = str("$null");
    // Entry 1 holds "../orders/list?page=2" relative to entry 4, an absolute base. Resolving drops
    // "me" from "/v1/users/me", then ".." drops "users", which gives "/v1/orders/list?page=2".
    auto relative = archiveOf({ null, urlEntry(uid(3), uid(4)), classEntry("NSURL"), str("../orders/list?page=2"),
        urlEntry(uid(5), uid(0)), str("https://api.parcels.test/v1/users/me") });
    auto resolved = as<URL>(KeyedUnarchiver::unarchiveObjectWithData(*relative));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "https://api.parcels.test/v1/orders/list?page=2");
}

// Every prefix shorter than the whole archive, the empty one included, must raise.
TEST_F(KeyedArchiveTest, EveryTruncationRaises)
{
    auto data = KeyedArchiver::archivedDataWithRootObject(makeOrder());
    for (size_t length = 0; length < data->length(); ++length)
        EXPECT_THROW(KeyedUnarchiver::unarchiveObjectWithData(*data->subdataWithRange(0, length)), Exception) << length;
}

// Each byte past the header is set in turn to four values. Each damaged archive must either raise
// ns::Exception or decode only to objects of the archived kinds.
TEST_F(KeyedArchiveTest, DamagedBytesDecodeOrRaiseNeverCrash)
{
    // Entries are read in place as they are decoded: damage anywhere must surface as
    // ns::Exception, whichever entry it hits.
    auto data = KeyedArchiver::archivedDataWithRootObject(Array::create({ makeOrder(), Dictionary::create({ { "k", str("值") } }), Date::withTimeIntervalSinceReferenceDate(5), URL::URLWithString("http://a.test/b") }));
    const std::vector<uint8_t> sound = data->vector();
    // Recurses through arrays; any other value must be one of the kinds the archive holds.
    std::function<bool(const Id&)> ofArchivedKinds = [&](const Id& value) {
        if (auto array = as<Array>(value)) {
            for (size_t i = 0; i < array->count(); ++i) {
                if (!ofArchivedKinds(array->objectAtIndex(i)))
                    return false;
            }
            return true;
        }
        return as<ArchiveTestOrder>(value) || as<ArchiveTestItem>(value) || as<Dictionary>(value) || as<Date>(value) || as<String>(value) || as<Number>(value) || as<URL>(value);
    };
    // Starts at byte 8, just past the "bplist00" header.
    for (size_t at = 8; at < data->length(); ++at) {
        for (uint8_t value : { 0x00, 0x0F, 0x7F, 0xFF }) {
            std::vector<uint8_t> bytes = sound;
            bytes[at] = value;
            try {
                // Damage that still decodes answers objects of the kinds that were archived (a
                // changed character leaves the tree as it was; a changed reference can point an
                // entry at another entry, "$null" included), or nil where it hit the root's key.
                // Never an object of a kind the archive does not hold.
                Id root = KeyedUnarchiver::unarchiveObjectWithData(*Data::create(std::move(bytes)));
                if (!root)
                    continue;
                EXPECT_TRUE(ofArchivedKinds(root)) << "byte " << at << " = " << int(value) << " decoded to " << describe(root);
            } catch (const Exception&) {
            }
        }
    }
}

// The unarchiver is built from a Data that is destroyed before decoding begins. Decoding still
// yields the order, so the unarchiver keeps what it needs from data whose ownership it was not
// given.
TEST_F(KeyedArchiveTest, DecodingOutlivesDataTheUnarchiverDoesNotShare)
{
    auto data = KeyedArchiver::archivedDataWithRootObject(makeOrder());
    std::unique_ptr<KeyedUnarchiver> unarchiver;
    {
        Data local(Data::Token {}, data->vector());
        unarchiver = std::make_unique<KeyedUnarchiver>(local);
    }
    auto back = as<ArchiveTestOrder>(unarchiver->decodeObjectForKey("root"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->number->utf8(), "SF1234567890");
}

} // namespace
