/*
 * Tests the binary property list writer by serializing values to bytes and parsing them back with
 * the property list reader. The helpers readBack and writeBinary wrap PropertyListSerialization in
 * each direction and print the serializer's error through gtest on failure. The builders make
 * arrays, dictionaries and byte buffers of a chosen size, so counts land on both sides of the
 * format's size limits. The tests cover round trips of every value kind, sharing of equal scalars
 * (read from the trailer's object count), byte equality with what plistutil writes, containers
 * filled in any order through BinaryPropertyListWriter directly, and identical output across
 * repeated writes.
 */
#include "platform/foundation/binary_plist_writer.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace ns;

namespace {

// Parses with the immutable option and passes nullptr for the format out-parameter. The check is
// non-fatal, so a failed parse still returns an empty Id, and callers must assert on it before
// using it.
Id readBack(const Data& data)
{
    std::shared_ptr<Error> error;
    Id value = PropertyListSerialization::propertyListWithData(data, PropertyListMutabilityOptions::Immutable, nullptr, &error);
    EXPECT_TRUE(value) << describe(error);
    return value;
}

// Serializes in the binary format. Like readBack, it only records a failure and returns the empty
// pointer, so each caller asserts on the result itself.
std::shared_ptr<Data> writeBinary(const Id& value)
{
    std::shared_ptr<Error> error;
    auto data = PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::Binary, &error);
    EXPECT_TRUE(data) << describe(error);
    return data;
}

// Builds an array holding the integers 0 to count-1 as long long numbers, so the element count is
// the only thing that varies between cases.
std::shared_ptr<Array> countingArray(size_t count)
{
    std::vector<Id> items;
    for (size_t i = 0; i < count; ++i)
        items.push_back(Number::numberWithLongLong(static_cast<long long>(i)));
    return Array::create(std::move(items));
}

// Builds a dictionary mapping "key0"→"value0", "key1"→"value1" and so on, so every key and value
// is distinct.
std::shared_ptr<Dictionary> dictionaryOf(size_t count)
{
    std::vector<Dictionary::Entry> entries;
    for (size_t i = 0; i < count; ++i)
        entries.emplace_back(str("key" + std::to_string(i)), str("value" + std::to_string(i)));
    return Dictionary::create(std::move(entries));
}

// Fills count bytes with i*7 truncated to a byte, so values wrap past 255. For example, i=37 gives
// 259, which is stored as 3. The buffer is deterministic but not constant.
std::vector<uint8_t> bytesOf(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

TEST(BinaryPropertyListTest, EveryKindRoundTripsThroughTheReader)
{
    // Includes -0.0 and NaN, which equality checks cannot tell apart from 0.0 or from themselves.
    // This is why the loop compares the raw bits of reals.
    const double reals[] = { 0.1, 1.5, -0.0, 1e300, -2.5e-300, std::numeric_limits<double>::infinity(), std::nan("") };
    struct Case {
        const char* name;
        Id value;
    } cases[] = {
        { "false", Number::no() },
        { "true", Number::yes() },
        { "zero", num(0) },
        { "one byte", num(255) },
        { "two bytes", num(256) },
        { "four bytes", Number::numberWithLongLong(65536) },
        { "eight bytes", Number::numberWithLongLong(int64_t(1) << 32) },
        { "largest signed", Number::numberWithLongLong(std::numeric_limits<long long>::max()) },
        { "minus one", num(-1) },
        { "smallest signed", Number::numberWithLongLong(std::numeric_limits<long long>::min()) },
        { "small unsigned", Number::numberWithUnsignedLongLong(7) },
        { "2^63 unsigned", Number::numberWithUnsignedLongLong(uint64_t(1) << 63) },
        { "largest unsigned", Number::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()) },
        { "real 0.1", num(reals[0]) },
        { "real that fits a float", num(reals[1]) },
        { "negative zero", num(reals[2]) },
        { "huge real", num(reals[3]) },
        { "tiny negative real", num(reals[4]) },
        { "infinity", num(reals[5]) },
        { "not a number", num(reals[6]) },
        { "float kind", Number::numberWithFloat(0.1f) },
        { "date", Date::withTimeIntervalSinceReferenceDate(-1234567.25) },
        { "empty string", str("") },
        { "14 ASCII characters", str("abcdefghijklmn") },
        { "long ASCII string", str(std::string(70000, 'x')) },
        { "non-ASCII string", str("顺丰") },
        { "non-ASCII string past 15 units", str("中通快递已签收，签收人：门卫。😀😀") },
        { "long non-ASCII string", str([] { std::string text; for (int i = 0; i < 5000; ++i) text += "快😀"; return text; }()) },
        { "empty data", Data::create() },
        { "15 bytes of data", Data::create(bytesOf(15)) },
        { "300 bytes of data", Data::create(bytesOf(300)) },
        { "small UID", KeyedArchiverUID::create(3) },
        { "four-byte UID", KeyedArchiverUID::create(70000) },
        { "empty array", Array::create() },
        { "empty dictionary", Dictionary::create() },
        { "14 elements", countingArray(14) },
        { "15 elements", countingArray(15) },
        { "70000 elements", countingArray(70000) },
        { "20 keys", dictionaryOf(20) },
        { "shared values", Array::create({ str("same"), str("same"), num(5), num(5), Dictionary::create({ { "same", str("same") } }) }) },
    };
    // The string cases around 14 and 15 units, and the array and data cases around 15, sit on both
    // sides of the point where a count no longer fits in the marker byte and must follow as a
    // separate integer.
    for (auto& c : cases) {
        auto data = writeBinary(c.value);
        ASSERT_TRUE(data) << c.name;
        // Every binary list must open with the bplist00 magic, whatever its root.
        EXPECT_TRUE(data->view().starts_with("bplist00")) << c.name;
        Id back = readBack(*data);
        ASSERT_TRUE(back) << c.name;
        auto number = as<Number>(c.value);
        // Reals, including the float-kind case, must come back as Double kind with identical bits.
        // This lets NaN and negative zero pass where isEqual would fail or miss the sign.
        if (number && number->isFloating()) {
            auto real = as<Number>(back);
            ASSERT_TRUE(real) << c.name;
            EXPECT_EQ(real->kind(), Number::Kind::Double) << c.name;
            EXPECT_EQ(std::bit_cast<uint64_t>(real->doubleValue()), std::bit_cast<uint64_t>(number->doubleValue())) << c.name;
            continue;
        }
        EXPECT_TRUE(back->isEqual(*c.value)) << c.name << ": " << describe(back).substr(0, 200);
        // Booleans must come back as the very same shared instance, which is compared by pointer
        // and not just by value.
        if (number && number->isBoolean()) {
            EXPECT_EQ(back, c.value) << c.name << " reads back as the shared instance";
        } else if (number) {
            // Integers read back as LongLong unless they are unsigned and above LLONG_MAX. For
            // example, 2^63 and UINT64_MAX come back as UnsignedLongLong, while unsigned 7 comes
            // back as LongLong.
            bool big = number->isUnsigned() && number->unsignedLongLongValue() > uint64_t(std::numeric_limits<long long>::max());
            EXPECT_EQ(as<Number>(back)->kind(), big ? Number::Kind::UnsignedLongLong : Number::Kind::LongLong) << c.name;
        }
    }
}

// Checks how many objects the writer emits. Equal strings, numbers, data and UIDs share one
// object; a real stays apart from an equal integer; a string stays apart from data with the same
// bytes; and equal containers are each written on their own.
TEST(BinaryPropertyListTest, EqualScalarsAreWrittenOnce)
{
    struct Case {
        const char* name;
        Id value;
        uint64_t objects;
    } cases[] = {
        { "equal strings", Array::create({ str("same"), str("same") }), 2 },
        { "a key equal to its value", Dictionary::create({ { "a", str("a") } }), 2 },
        { "equal integers, and a real of the same value", Array::create({ num(5), num(5), num(5.0) }), 3 },
        { "booleans", Array::create({ Number::yes(), Number::no(), Number::yes() }), 3 },
        { "equal data", Array::create({ Data::withString("x"), Data::withString("x") }), 2 },
        { "equal UIDs", Array::create({ KeyedArchiverUID::create(1), KeyedArchiverUID::create(1) }), 2 },
        { "a string and data of the same bytes", Array::create({ str("x"), Data::withString("x") }), 3 },
        { "equal containers stay apart", Array::create({ Array::create(), Array::create() }), 3 },
    };
    for (auto& c : cases) {
        auto data = writeBinary(c.value);
        ASSERT_TRUE(data) << c.name;
        // A binary plist ends with a 32-byte trailer whose bytes 8 to 15 hold the object count as
        // a big-endian integer.
        const uint8_t* trailer = data->bytes() + data->length() - 32;
        uint64_t objects = 0;
        // Folds the eight count bytes most-significant first. For "equal strings" the count is 2:
        // the array and one shared "same".
        for (int i = 8; i < 16; ++i)
            objects = objects << 8 | trailer[i];
        EXPECT_EQ(objects, c.objects) << c.name;
        EXPECT_TRUE(readBack(*data)->isEqual(*c.value)) << c.name;
    }
}

// libplist writes what it reads in the same layout we write: equal bytes mean our choices
// (integer and real widths, string forms, counts, object order) are the usual ones.
TEST(BinaryPropertyListTest, MatchesWhatPlistutilWritesBack)
{
    // Skips rather than fails on machines without the plistutil tool.
    if (std::system("command -v plistutil >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "plistutil is not installed";
    diru::testing::TemporaryDirectory folder;
    struct Case {
        const char* name;
        Id value;
    } cases[] = {
        { "scalars of every kind",
            Array::create({ Number::yes(), num(-1), num(300), Number::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()),
                num(1.5), num(0.1), Date::withTimeIntervalSinceReferenceDate(86400.5), Data::create(bytesOf(20)),
                str("plain"), str("顺丰 😀"), KeyedArchiverUID::create(70000) }) },
        { "shared values and repeated keys",
            Array::create({ Dictionary::create({ { "number", str("SF1") }, { "count", num(1) } }),
                Dictionary::create({ { "number", str("SF2") }, { "count", num(1) } }), str("SF1") }) },
        { "counts from 15 on", Dictionary::create({ { "list", countingArray(300) }, { "text", str(std::string(40, 'a')) } }) },
    };
    for (auto& c : cases) {
        auto data = writeBinary(c.value);
        ASSERT_TRUE(data) << c.name;
        // Both files are rewritten for each case in the same temporary folder, so each comparison
        // sees only the current case's output.
        std::string ours = folder.file("ours.plist"), theirs = folder.file("theirs.plist");
        ASSERT_TRUE(data->writeToFile(ours));
        std::string command = "plistutil -i " + ours + " -o " + theirs + " -f bin";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        auto written = readFile(theirs);
        ASSERT_TRUE(written) << c.name;
        // plistutil re-encodes our file in binary; byte equality means every layout choice
        // matched.
        EXPECT_EQ(*written, data->vector()) << c.name;
    }
}

// The keyed archiver adds containers after what they hold, its root last of all.
TEST(BinaryPropertyListTest, ContainersMayComeBeforeOrAfterTheirContents)
{
    BinaryPropertyListWriter writer;
    // The array is added first with two empty slots, and its elements are added afterwards and
    // wired in by index.
    uint64_t leading = writer.addArray(2);
    writer.setReference(leading, 0, writer.addString("a"));
    writer.setReference(leading, 1, writer.addInteger(-7));
    uint64_t key = writer.addString("k");
    uint64_t value = writer.addUID(9);
    // A dictionary of two entries has four reference slots: keys in slots 0 and 1, values in slots
    // 2 and 3. Slot 0 therefore pairs with slot 2, and slot 1 with slot 3.
    uint64_t trailing = writer.addDictionary(2);
    writer.setReference(trailing, 0, key);
    // Slots are set out of order on purpose; only the final slot contents matter.
    writer.setReference(trailing, 2, value);
    writer.setReference(trailing, 1, writer.addString("list"));
    // The dictionary refers to the array that was added before it, so references may point
    // backward as well as forward.
    writer.setReference(trailing, 3, leading);
    // finish takes the root object's index. Here the root is the last object added, not the first.
    auto data = Data::create(writer.finish(trailing));

    auto back = as<Dictionary>(readBack(*data));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*Dictionary::create({ { "k", KeyedArchiverUID::create(9) }, { "list", Array::create({ str("a"), num(-7) }) } })))
        << back->description();
}

TEST(BinaryPropertyListTest, RepeatedWritesGiveTheSameBytes)
{
    // Writers reuse their working memory; nothing of one list may show in the next.
    auto small = Array::create({ str("x"), num(1) });
    auto large = Dictionary::create({ { "list", countingArray(5000) }, { "map", dictionaryOf(300) } });
    // The large write in between fills the writer's reused buffers, so any leftover state would
    // change the second small output.
    auto first = writeBinary(small);
    writeBinary(large);
    auto again = writeBinary(small);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->vector(), again->vector());
    // The large value must still round trip after the buffers were reused by smaller and larger
    // writes.
    EXPECT_TRUE(readBack(*writeBinary(large))->isEqual(*large));
}

} // namespace
