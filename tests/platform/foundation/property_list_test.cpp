/*
 * Checks that property-list serialization round-trips every value kind through both the XML and
 * the binary form. It also checks that values no property list can hold fail to write, and that
 * malformed, truncated, damaged, overly deep or exponentially expanding input comes back as a read
 * error instead of a crash. binaryPlist and binaryArray assemble binary lists byte by byte, so
 * tests can feed shapes no writer would produce. sampleTree supplies one nested dictionary that
 * the round-trip, truncation and byte-damage tests all reuse. The last test covers the array and
 * dictionary file helpers: XML output, matching root types and failed writes.
 */
#include "platform/foundation/property_list.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace ns;

namespace {

using Bytes = std::vector<uint8_t>;

// A hand-made binary property list: `objects` are encoded objects, references one byte wide.
Bytes binaryPlist(const std::vector<Bytes>& objects, uint64_t top = 0, uint8_t referenceSize = 1)
{
    // Every binary list starts with this eight-byte magic; the round-trip test uses it to tell the
    // two forms apart.
    Bytes out { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
    std::vector<uint32_t> offsets;
    for (auto& object : objects) {
        // Each object's offset is counted from the very first byte, magic included, because the
        // offset table stores absolute positions.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), object.begin(), object.end());
    }
    auto bigEndian = [&](uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The offset table starts right after the last object, and the trailer records this position.
    // Example: a single one-byte object sits at offset 8, so the table starts at 9 and the whole
    // list is 9 + 4 + 32 = 45 bytes.
    uint64_t table = out.size();
    // Each offset takes four big-endian bytes, which matches the offset size of 4 written into the
    // trailer below.
    for (uint32_t offset : offsets)
        bigEndian(offset, 4);
    // The 32-byte trailer is six unused zero bytes, the offset size, the reference size, and then
    // three 8-byte fields: object count, index of the top object and position of the offset table.
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(referenceSize);
    bigEndian(objects.size(), 8);
    bigEndian(top, 8);
    bigEndian(table, 8);
    return out;
}

// A binary array object referring to `references`.
Bytes binaryArray(const std::vector<uint64_t>& references, uint8_t referenceSize = 1)
{
    Bytes out;
    // Below 15 elements, the count fits in the low nibble of the 0xA0 array marker; a nibble of
    // 0xF means a separate count integer follows.
    if (references.size() < 15) {
        out.push_back(static_cast<uint8_t>(0xA0 | references.size()));
    } else {
        // 0x12 is an integer header whose low nibble 2 means 2^2 = 4 bytes follow. For example, 20
        // references give AF 12 00 00 00 14.
        out = { 0xAF, 0x12 };
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(references.size() >> (8 * i)));
    }
    // Each reference is written big-endian in referenceSize bytes; this must equal the reference
    // size given to binaryPlist, or the reader misaligns every later reference.
    for (uint64_t reference : references)
        for (int i = referenceSize - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(reference >> (8 * i)));
    return out;
}

// The two overloads let cases pass either raw bytes or text.
std::shared_ptr<Data> dataOf(const Bytes& bytes) { return Data::create(bytes); }
std::shared_ptr<Data> dataOf(const std::string& text) { return Data::withString(text); }

std::string repeated(const std::string& text, size_t count)
{
    std::string out;
    // Reserving the whole length up front avoids repeated growth when building the 200000-level
    // XML input.
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// Every property-list kind, nested.
std::shared_ptr<Dictionary> sampleTree()
{
    // The values sit at the edges: the smallest long long, the largest unsigned long long, empty
    // string and data, data containing a NUL and 0xFF, non-ASCII and markup characters, and empty
    // containers.
    return Dictionary::create({
        { "text", str("顺丰 <&> 😀") },
        { "empty", str("") },
        { "negative", num(-5) },
        { "large", Number::numberWithLongLong(std::numeric_limits<long long>::min()) },
        { "unsigned", Number::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()) },
        { "real", num(0.1) },
        { "yes", Number::yes() },
        { "no", Number::no() },
        { "data", Data::withString(std::string("\0\xff\x01", 3)) },
        { "noData", Data::create() },
        { "date", Date::withTimeIntervalSinceReferenceDate(-12345) }, // XML keeps whole seconds
        { "list", Array::create({ num(1), Array::create(), Dictionary::create(), Array::create({ str("deep") }) }) },
        { "nested", Dictionary::create({ { "inner", Dictionary::create({ { "k", str("v") } }) } }) },
    });
}

// Each TEST_P below runs once per format listed in the instantiation.
class PropertyListFormats : public ::testing::TestWithParam<PropertyListFormat> { };

TEST_P(PropertyListFormats, RoundTripsEveryKindNested)
{
    auto tree = sampleTree();
    std::shared_ptr<Error> error;
    auto data = PropertyListSerialization::dataWithPropertyList(tree, GetParam(), &error);
    ASSERT_TRUE(data) << describe(error);
    // Only the binary form begins with the bplist00 magic, so this also proves the requested
    // format was honoured.
    EXPECT_EQ(data->view().starts_with("bplist00"), GetParam() == PropertyListFormat::Binary);

    // The reader fills format with the form it detected; it is compared with the written form
    // below.
    PropertyListFormat format {};
    auto back = as<Dictionary>(PropertyListSerialization::propertyListWithData(*data, PropertyListMutabilityOptions::Immutable, &format, &error));
    ASSERT_TRUE(back) << describe(error);
    EXPECT_EQ(format, GetParam());
    // isEqual compares values only, so the lines below also check that each number keeps its kind.
    EXPECT_TRUE(back->isEqual(*tree)) << back->description();

    // Kinds, not only values, survive: writers downstream print them differently.
    EXPECT_EQ(back->objectForKeyAs<Number>("negative")->kind(), Number::Kind::LongLong);
    EXPECT_EQ(back->objectForKeyAs<Number>("large")->longLongValue(), std::numeric_limits<long long>::min());
    EXPECT_EQ(back->objectForKeyAs<Number>("unsigned")->kind(), Number::Kind::UnsignedLongLong);
    EXPECT_EQ(back->objectForKeyAs<Number>("unsigned")->unsignedLongLongValue(), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(back->objectForKeyAs<Number>("real")->kind(), Number::Kind::Double);
    // EXPECT_EQ on shared pointers compares identity, so booleans must come back as the shared yes
    // and no objects rather than as equal integers.
    EXPECT_EQ(back->objectForKey("yes"), Number::yes());
    EXPECT_EQ(back->objectForKey("no"), Number::no());
}

// The name generator gives each instance a readable suffix, XML or Binary, in test output.
INSTANTIATE_TEST_SUITE_P(BothForms, PropertyListFormats,
    ::testing::Values(PropertyListFormat::XML, PropertyListFormat::Binary),
    [](const auto& info) { return info.param == PropertyListFormat::XML ? "XML" : "Binary"; });

TEST(PropertyListTest, BinaryDatesKeepMicrosecondsAndSign)
{
    // The inputs cover zero, one microsecond of either sign, fractions of both signs and the
    // 32-bit second bounds. The tolerance of 1e-6 is one microsecond.
    for (double seconds : { 0.0, 0.000001, 0.5, -0.5, -0.000001, -99.75, 1234567.875, -2147483648.0, 2147483647.999999 }) {
        auto data = PropertyListSerialization::dataWithPropertyList(Array::create({ Date::withTimeIntervalSinceReferenceDate(seconds) }), PropertyListFormat::Binary);
        ASSERT_TRUE(data) << seconds;
        auto back = as<Array>(PropertyListSerialization::propertyListWithData(*data));
        ASSERT_TRUE(back) << seconds;
        EXPECT_NEAR(back->objectAtIndexAs<Date>(0)->timeIntervalSinceReferenceDate(), seconds, 1e-6) << seconds;
    }
}

TEST(PropertyListTest, MutabilityOptionsDecideWhatIsMutable)
{
    // The list is written once as XML. The reader's options alone decide mutability, since the
    // same bytes are read three times.
    auto data = PropertyListSerialization::dataWithPropertyList(
        Array::create({ Dictionary::create({ { "s", str("x") } }), Data::withString("d") }), PropertyListFormat::XML);
    ASSERT_TRUE(data);
    // containers covers the array and dictionary; leaves covers the string and data inside them.
    struct Case {
        PropertyListMutabilityOptions options;
        bool containers;
        bool leaves;
    } cases[] = {
        { PropertyListMutabilityOptions::Immutable, false, false },
        { PropertyListMutabilityOptions::MutableContainers, true, false },
        { PropertyListMutabilityOptions::MutableContainersAndLeaves, true, true },
    };
    for (auto& c : cases) {
        auto root = as<Array>(PropertyListSerialization::propertyListWithData(*data, c.options));
        ASSERT_TRUE(root);
        auto dictionary = root->objectAtIndexAs<Dictionary>(0);
        EXPECT_EQ(isKind<MutableArray>(root), c.containers);
        EXPECT_EQ(isKind<MutableDictionary>(dictionary), c.containers);
        EXPECT_EQ(isKind<MutableString>(dictionary->objectForKey("s")), c.leaves);
        EXPECT_EQ(isKind<MutableData>(root->objectAtIndex(1)), c.leaves);
    }
}

TEST(PropertyListTest, ValuesOutsidePropertyListsFailToWrite)
{
    // A plain Object subclass that is none of the property-list kinds.
    class Custom : public Object { };
    // An array that holds itself, so a writer walking the tree must stop and fail instead of
    // descending forever.
    auto selfContaining = MutableArray::create();
    selfContaining->addObject(selfContaining);
    struct Case {
        const char* name;
        Id value;
    } cases[] = {
        { "null", Null::null() },
        { "error", Error::withDescription("D", 1, "x") },
        { "custom object", std::make_shared<Custom>() },
        { "null inside an array", Array::create({ str("a"), Null::null() }) },
        { "non-string key", Dictionary::create({ { num(1), str("v") } }) },
        { "string with U+0000", str(std::string("a\0b", 3)) },
        { "date beyond the storable range", Date::distantFuture() },
        { "date beyond any calendar", Date::withTimeIntervalSinceReferenceDate(1e253) },
        { "date that is no number", Date::withTimeIntervalSinceReferenceDate(std::nan("")) },
        { "array inside itself", selfContaining },
        { "nil", nullptr },
    };
    // Every case must fail in both forms and report the write-invalid code in the Cocoa domain.
    for (auto& c : cases) {
        for (auto format : { PropertyListFormat::XML, PropertyListFormat::Binary }) {
            std::shared_ptr<Error> error;
            EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(c.value, format, &error)) << c.name;
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
            EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        }
    }
    selfContaining->removeAllObjects(); // break the cycle so the array is freed
}

TEST(PropertyListTest, MalformedInputIsAnErrorNeverACrash)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // In the binary format, the one-byte object 0x09 is the boolean true; it ends the chains
    // below.
    const Bytes boolean { 0x09 };
    const size_t deep = 100000;
    // Each link refers to the next object. With over 100000 indices, the references need four
    // bytes, hence the width 4 here and in binaryPlist.
    std::vector<Bytes> chain;
    for (size_t i = 0; i < deep; ++i)
        chain.push_back(binaryArray({ i + 1 }, 4));
    chain.push_back(boolean);
    // Every level refers twice to the next: 2^30 nodes once expanded.
    std::vector<Bytes> doubling;
    // Indices stay at or below 30, so one-byte references suffice.
    for (uint64_t i = 0; i < 30; ++i)
        doubling.push_back(binaryArray({ i + 1, i + 1 }));
    doubling.push_back(boolean);

    // Binary cases: the cycle links object 0 to 1 and back; "top out of range" names object 3 of
    // one; "count beyond the data" claims 0xFFFFFFFF elements in a six-byte object; the string
    // case claims 0x7F characters but holds one.
    struct Case {
        const char* name;
        std::shared_ptr<Data> data;
    } cases[] = {
        { "empty", Data::create() },
        { "garbage", dataOf(std::string("hello, world")) },
        { "header only", dataOf(std::string("bplist00")) },
        { "XML with crossed nesting", dataOf(header + "<array><dict></array></dict></plist>") },
        { "XML unclosed", dataOf(header + "<array><string>x</string>") },
        { "XML dictionary value without key", dataOf(header + "<dict><string>a</string></dict></plist>") },
        { "XML string not UTF-8", dataOf(header + "<string>\xff\xfe</string></plist>") },
        { "XML nested 200000 deep", dataOf(header + repeated("<dict><key>a</key>", 200000) + "<true/>" + repeated("</dict>", 200000) + "</plist>") },
        { "binary cycle", dataOf(binaryPlist({ binaryArray({ 1 }), binaryArray({ 0 }) })) },
        { "binary self reference", dataOf(binaryPlist({ binaryArray({ 0 }) })) },
        { "binary reference out of range", dataOf(binaryPlist({ binaryArray({ 7 }) })) },
        { "binary top out of range", dataOf(binaryPlist({ boolean }, 3)) },
        { "binary count beyond the data", dataOf(binaryPlist({ Bytes { 0xAF, 0x12, 0xFF, 0xFF, 0xFF, 0xFF } })) },
        { "binary nested 100000 deep", dataOf(binaryPlist(chain, 0, 4)) },
        { "binary doubling references", dataOf(binaryPlist(doubling)) },
        { "binary null marker", dataOf(binaryPlist({ Bytes { 0x00 } })) },
        { "binary set", dataOf(binaryPlist({ Bytes { 0xC1, 0x01 }, boolean })) },
        { "binary 32-byte integer", dataOf(binaryPlist({ Bytes(33, 0x15) })) },
        { "binary 2-byte real", dataOf(binaryPlist({ Bytes { 0x21, 0x00, 0x00 } })) },
        { "binary 9-byte UID", dataOf(binaryPlist({ Bytes { 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 1 } })) },
        { "binary string beyond the data", dataOf(binaryPlist({ Bytes { 0x5F, 0x10, 0x7F, 'a' } })) },
        { "binary ASCII string not UTF-8", dataOf(binaryPlist({ Bytes { 0x52, 0xFF, 0xFE } })) },
        { "binary UTF-16 lone surrogate", dataOf(binaryPlist({ Bytes { 0x61, 0xD8, 0x00 } })) },
        { "binary dictionary key not a string", dataOf(binaryPlist({ Bytes { 0xD1, 0x01, 0x01 }, boolean })) },
    };
    for (auto& c : cases) {
        std::shared_ptr<Error> error;
        // The format out-parameter is nullptr, which the reader must accept. Each case must yield
        // no object together with the read-corrupt error.
        EXPECT_FALSE(PropertyListSerialization::propertyListWithData(*c.data, PropertyListMutabilityOptions::Immutable, nullptr, &error)) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << c.name;
    }
}

TEST(PropertyListTest, NestingIsLimitedAtOneDepthInEveryForm)
{
    // Depth 1 is a single empty array, and each loop pass wraps it once more, so
    // nested(PropertyListMaximumDepth) is exactly at the limit.
    auto nested = [](size_t depth) {
        Id value = Array::create();
        for (size_t i = 1; i < depth; ++i)
            value = Array::create({ value });
        return value;
    };
    for (auto format : { PropertyListFormat::XML, PropertyListFormat::Binary }) {
        // At the limit, both writing and reading succeed; one level more makes the writer refuse.
        auto data = PropertyListSerialization::dataWithPropertyList(nested(PropertyListMaximumDepth), format);
        ASSERT_TRUE(data);
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(*data));
        EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(nested(PropertyListMaximumDepth + 1), format));
    }

    // The writer refuses this depth, so the too-deep inputs are built by hand.
    const size_t tooDeep = PropertyListMaximumDepth + 1;
    std::string xml = "<plist>" + repeated("<array>", tooDeep) + repeated("</array>", tooDeep) + "</plist>";
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(*dataOf(xml)));
    // tooDeep arrays: each of objects 0 through tooDeep - 2 refers to the next, and the last is
    // empty. References are two bytes wide, matching the size passed to binaryPlist.
    std::vector<Bytes> chain;
    for (size_t i = 1; i < tooDeep; ++i)
        chain.push_back(binaryArray({ i }, 2));
    chain.push_back(binaryArray({}));
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(*dataOf(binaryPlist(chain, 0, 2))));
}

TEST(PropertyListTest, SharedReferencesThatStayWithinBoundsAreRead)
{
    // Writers share equal strings; that must keep working under the expansion guard.
    Bytes text { 0x51, 'x' };
    // Object 0 is [1, 1], object 1 is [2, 2, 2] and object 2 is the one-character ASCII string
    // "x". Expanded, that is 2 × 3 = 6 leaves from one string object.
    auto root = as<Array>(PropertyListSerialization::propertyListWithData(
        *dataOf(binaryPlist({ binaryArray({ 1, 1 }), binaryArray({ 2, 2, 2 }), text }))));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isEqual(*Array::create({ Array::create({ str("x"), str("x"), str("x") }), Array::create({ str("x"), str("x"), str("x") }) })));
}

TEST(PropertyListTest, EveryTruncationOfABinaryListIsAnError)
{
    auto data = PropertyListSerialization::dataWithPropertyList(sampleTree(), PropertyListFormat::Binary);
    ASSERT_TRUE(data);
    // Every prefix, from empty up to one byte short of the whole list, must be rejected.
    for (size_t length = 0; length < data->length(); ++length)
        EXPECT_FALSE(PropertyListSerialization::propertyListWithData(*data->subdataWithRange(0, length))) << length;
}

TEST(PropertyListTest, DamagedBytesReadAsSomethingOrAnErrorNeverACrash)
{
    auto data = PropertyListSerialization::dataWithPropertyList(sampleTree(), PropertyListFormat::Binary);
    ASSERT_TRUE(data);
    // Starting at 8 keeps the bplist00 magic intact, so every damaged copy goes to the binary
    // reader.
    for (size_t at = 8; at < data->length(); ++at) {
        for (uint8_t value : { 0x00, 0x0F, 0x7F, 0xFF }) {
            Bytes bytes = data->vector();
            bytes[at] = value;
            std::shared_ptr<Error> error;
            Id back = PropertyListSerialization::propertyListWithData(*dataOf(bytes), PropertyListMutabilityOptions::Immutable, nullptr, &error);
            // Either outcome is allowed, as long as one of them happens and nothing crashes.
            EXPECT_TRUE(back || error) << at;
        }
    }
}

TEST(PropertyListTest, CollectionFilesReadAndWriteXML)
{
    diru::testing::TemporaryDirectory folder;
    auto array = Array::create({ str("a"), num(2), Dictionary::create({ { "k", Number::yes() } }) });
    std::string path = folder.file("list.plist");
    // Both atomic and direct writes must produce the same readable XML file.
    for (bool atomically : { true, false }) {
        ASSERT_TRUE(array->writeToFile(path, atomically));
        auto text = readFile(path);
        ASSERT_TRUE(text);
        EXPECT_TRUE(std::string(text->begin(), text->end()).starts_with("<?xml"));
        auto back = Array::arrayWithContentsOfFile(path);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*array));
        // Reading with the wrong root type yields nothing rather than a converted object.
        EXPECT_FALSE(Dictionary::dictionaryWithContentsOfFile(path)) << "root is an array";
    }

    std::string unwritable = folder.file("unwritable.plist");
    // Writing a value that no property list can hold fails and leaves no file behind.
    EXPECT_FALSE(Array::create({ Null::null() })->writeToFile(unwritable));
    EXPECT_FALSE(std::filesystem::exists(unwritable));

    // The file is written in binary, so dictionaryWithContentsOfFile must read the binary form as
    // well as XML.
    auto dictionary = PropertyListSerialization::dataWithPropertyList(Dictionary::create({ { "k", str("v") } }), PropertyListFormat::Binary);
    ASSERT_TRUE(dictionary && dictionary->writeToFile(folder.file("dictionary.plist")));
    EXPECT_TRUE(Dictionary::dictionaryWithContentsOfFile(folder.file("dictionary.plist")));
    EXPECT_FALSE(Array::arrayWithContentsOfFile(folder.file("dictionary.plist"))) << "root is a dictionary";

    // The file holds unclosed XML, so reading it fails; the missing file fails too.
    ASSERT_TRUE(writeFileAtomically(folder.file("bad.plist"), std::string_view("<plist><array>")));
    EXPECT_FALSE(Array::arrayWithContentsOfFile(folder.file("bad.plist")));
    EXPECT_FALSE(Array::arrayWithContentsOfFile(folder.file("missing.plist")));
}

} // namespace
