/*
 * Tests the decoder's own array and dictionary classes. They can only be made through JSONDecoder,
 * decoding with mutable containers gives mutable ones, and misuse raises an ns::Exception whose
 * name and text expectRaise checks exactly. The decode helper uses a fresh decoder for each call
 * and returns null when the top-level value is not of the type asked for. The dictionary tests pin
 * the capacity table, lookups after removing keys from colliding runs, and the exact enumeration
 * order after repeated keys, partly as a digest, so a change to the hash table's layout shows up
 * here.
 */
#include "base/json-fast/json_decoder.h"

#include "platform/foundation/number.h"
#include "tests/base/json-fast/expect_raise.h"

#include <gtest/gtest.h>

namespace {

using namespace base::jsonfast;

// ns::as gives null for a value of another type, which is why each caller asserts on the result.
template <class T>
std::shared_ptr<T> decode(std::string_view text, bool mutableContainers)
{
    JSONDecoder decoder;
    auto value = mutableContainers ? decoder.mutableObjectWithUTF8String(text.data(), text.size()) : decoder.objectWithUTF8String(text.data(), text.size());
    return ns::as<T>(value);
}

using diru::testing::expectRaise;

TEST(JFCollections, OnlyTheDecoderMakesThem)
{
    // Both classes raise from allocWithZone, so a caller outside the decoder cannot create one
    // directly.
    expectRaise([] { JFArray::allocWithZone(); }, ns::NSInvalidArgumentException,
        "*** - [JFArray allocWithZone:]: The JFArray class is private to JsonFast and should not be used in this fashion.");
    expectRaise([] { JFDictionary::allocWithZone(); }, ns::NSInvalidArgumentException,
        "*** - [JFDictionary allocWithZone:]: The JFDictionary class is private to JsonFast and should not be used in this fashion.");
}

TEST(JFArray, ImmutableAndMutable)
{
    auto fixed = decode<JFArray>("[1,2,3]", false);
    ASSERT_TRUE(fixed);
    // Copying an immutable array gives back the same object.
    EXPECT_EQ(fixed->copy(), fixed);
    expectRaise([&] { fixed->objectAtIndex(3); }, ns::NSRangeException, "*** -[JFArray objectAtIndex:]: index (3) beyond bounds (3)");
    expectRaise([&] { fixed->addObject(ns::num(4)); }, ns::NSInternalInconsistencyException, "*** -[JFArray insertObject:atIndex:]: mutating method sent to immutable object");
    // A null buffer with range length 1 raises even though the range itself is within bounds.
    expectRaise([&] { fixed->getObjects(nullptr, { 0, 1 }); }, ns::NSRangeException,
        "*** -[JFArray getObjects:range:]: pointer to objects array is NULL but range length is 1");
    ns::Id buffer[4];
    // Range {1, 3} ends at index 4, past count 3; the message names that end index.
    expectRaise([&] { fixed->getObjects(buffer, { 1, 3 }); }, ns::NSRangeException, "*** -[JFArray getObjects:range:]: index (4) beyond bounds (3)");

    auto array = decode<JFArray>("[1,2,3]", true);
    ASSERT_TRUE(array);
    // Decoding sizes the array exactly to its three elements.
    EXPECT_EQ(array->capacity(), 3u);
    const uint64_t before = array->mutationCount();
    array->insertObject(ns::num(4), 3); // at the count: appends
    // One insertion past capacity 3 grows the array to 19, not to 4.
    EXPECT_EQ(array->capacity(), 19u);
    array->insertObject(ns::num(0), 0);
    array->removeObjectAtIndex(2);
    array->replaceObjectAtIndex(0, ns::num(9));
    // Each of the four mutating calls adds one to the mutation count.
    EXPECT_EQ(array->mutationCount(), before + 4);
    std::vector<long long> values;
    for (const auto& value : *array)
        values.push_back(ns::as<ns::Number>(value)->longLongValue());
    // Trace: [1,2,3], append 4 → [1,2,3,4], insert 0 at front → [0,1,2,3,4], remove index 2 →
    // [0,1,3,4], replace index 0 → [9,1,3,4].
    EXPECT_EQ(values, (std::vector<long long> { 9, 1, 3, 4 }));
    expectRaise([&] { array->insertObject(nullptr, 0); }, ns::NSInvalidArgumentException, "*** -[JFArray insertObject:atIndex:]: attempt to insert nil");
    // Insertion accepts indexes 0..count, so with count 4 the message gives 5 as the bound.
    expectRaise([&] { array->insertObject(ns::num(1), 9); }, ns::NSRangeException, "*** -[JFArray insertObject:atIndex:]: index (9) beyond bounds (5)");
    auto copied = array->copy();
    EXPECT_NE(copied, array);
    // Copying a mutable array makes a new, immutable array with equal contents.
    EXPECT_FALSE(ns::isKind<ns::MutableArray>(copied));
    EXPECT_TRUE(ns::isEqual(copied, array));

    JFFastEnumerationState state;
    ns::Id items[3];
    // Four elements in batches of three come back as 3, then 1, then 0, which ends the
    // enumeration.
    EXPECT_EQ(array->countByEnumerating(state, items, 3), 3u);
    EXPECT_EQ(array->countByEnumerating(state, items, 3), 1u);
    EXPECT_EQ(array->countByEnumerating(state, items, 3), 0u);
    // The state points at the array's mutation count, which lets a change made during enumeration
    // be detected.
    EXPECT_EQ(*state.mutationsPtr, array->mutationCount());
}

TEST(JFDictionary, CapacitiesFollowTheTable)
{
    // Count and expected capacity: zero keys get no table, and each capacity serves a range of
    // counts, e.g. 4 to 6 share 7 and 7 to 10 share 13.
    const std::pair<size_t, size_t> capacities[] = { { 0, 0 }, { 1, 3 }, { 3, 3 }, { 4, 7 }, { 6, 7 }, { 7, 13 }, { 10, 13 }, { 11, 23 } };
    for (auto [count, capacity] : capacities)
        EXPECT_EQ(JFDictionary::capacityForCount(count), capacity) << count;
    // Past the last capacity there is no table: refused, not indexed past the end.
    EXPECT_EQ(JFDictionary::capacityForCount(472907251), std::nullopt);
    // 472907251 is the largest capacity. It serves count 355569361 but not a count equal to
    // itself, just as count 7 moves past 7.
    EXPECT_EQ(JFDictionary::capacityForCount(355569361), 472907251u);

    auto dictionary = decode<JFDictionary>("{\"a\":1,\"b\":2,\"c\":3}", true);
    ASSERT_TRUE(dictionary);
    // The three decoded keys fill capacity 3. A fourth key moves the table to 7, and seven keys
    // move it to 13.
    EXPECT_EQ(dictionary->capacity(), 3u);
    dictionary->setObject(ns::num(4), "d");
    EXPECT_EQ(dictionary->capacity(), 7u);
    for (const char* key : { "e", "f", "g" })
        dictionary->setObject(ns::num(5), key);
    EXPECT_EQ(dictionary->capacity(), 13u);
    EXPECT_EQ(dictionary->count(), 7u);
    // Setting an existing key replaces its value, so the count stays 7.
    dictionary->setObject(ns::num(10), "a");
    EXPECT_EQ(dictionary->count(), 7u);
    EXPECT_EQ(dictionary->objectForKeyAs<ns::Number>("a")->longLongValue(), 10);

    auto empty = decode<JFDictionary>("{}", false);
    // An empty dictionary has capacity 0, and a lookup on it finds nothing.
    EXPECT_EQ(empty->capacity(), 0u);
    EXPECT_FALSE(empty->objectForKey("a"));
}

TEST(JFDictionary, RemovingFromACollidingRunKeepsEveryKey)
{
    // Many keys in a small table make long runs; removing from the middle must keep the rest findable.
    std::string text = "{";
    // Builds 60 keys "k0" to "k59", each mapped to its own number.
    for (int i = 0; i < 60; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    auto dictionary = decode<JFDictionary>(text, true);
    ASSERT_TRUE(dictionary);
    // Removes k0, k3, ..., k57, which is 20 keys; each removal adds one to the mutation count.
    for (int i = 0; i < 60; i += 3) {
        const uint64_t before = dictionary->mutationCount();
        dictionary->removeObjectForKey(ns::str("k" + std::to_string(i)));
        EXPECT_EQ(dictionary->mutationCount(), before + 1);
    }
    // Removing a key that is not there leaves the count at 40.
    dictionary->removeObjectForKey(ns::str("absent"));
    EXPECT_EQ(dictionary->count(), 40u);
    for (int i = 0; i < 60; ++i) {
        auto value = dictionary->objectForKeyAs<ns::Number>("k" + std::to_string(i));
        if (i % 3 == 0)
            EXPECT_FALSE(value) << i;
        else
            EXPECT_TRUE(value && value->longLongValue() == i) << i;
    }
    size_t enumerated = 0;
    auto keys = dictionary->keyEnumerator();
    // The key enumerator yields exactly the remaining 40 keys; once it is drained, allObjects has
    // nothing left to give.
    while (keys->nextObject())
        ++enumerated;
    EXPECT_EQ(enumerated, 40u);
    EXPECT_EQ(keys->allObjects()->count(), 0u);
    EXPECT_EQ(dictionary->allKeys()->count(), 40u);
}

// A key met again in the text takes the later value, and the table's order (what enumeration
// gives) is the one of removing the earlier pair and placing the key anew.
TEST(JFDictionary, RepeatedKeysKeepTheLastValueAndTheTableOrder)
{
    std::string text = "{";
    for (int i = 0; i < 30; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Four keys repeat, and k5 twice, so the final values are k5=205, k17=117, k0=100 and k29=129.
    text += "\"k5\":105,\"k17\":117,\"k0\":100,\"k29\":129,\"k5\":205}";
    auto dictionary = decode<JFDictionary>(text, false);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->count(), 30u);
    std::string order;
    dictionary->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        order += key->asString()->utf8() + "=" + std::to_string(ns::as<ns::Number>(value)->longLongValue()) + " ";
    });
    // The table's slot order after the re-placements, pinned exactly as enumerated.
    EXPECT_EQ(order, "k22=22 k7=7 k29=129 k28=28 k0=100 k27=27 k4=4 k12=12 k8=8 k1=1 k6=6 k26=26 k21=21 k25=25 k24=24 k13=13 k3=3 k23=23 k19=19 "
                     "k10=10 k11=11 k9=9 k18=18 k5=205 k15=15 k16=16 k20=20 k14=14 k17=117 k2=2 ");
    // Every key of small, crowded tables met again: the orders, as one number.
    uint64_t digest = 14695981039346656037u;
    // For sizes 1 to 14, each key in turn is repeated once with value 100: 105 tables, each
    // enumeration mixed byte by byte into an FNV-1a hash.
    for (int n = 1; n <= 14; ++n) {
        for (int again = 0; again < n; ++again) {
            std::string small = "{";
            for (int i = 0; i < n; ++i)
                small += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
            small += "\"k" + std::to_string(again) + "\":100}";
            auto table = decode<JFDictionary>(small, false);
            ASSERT_TRUE(table);
            table->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
                for (char c : key->asString()->utf8() + "=" + std::to_string(ns::as<ns::Number>(value)->longLongValue()) + " ")
                    digest = (digest ^ static_cast<uint8_t>(c)) * 1099511628211u;
            });
        }
    }
    // Pinned number: any change to hashing, probing or how a repeated key is placed again changes
    // it.
    EXPECT_EQ(digest, 4289860521825464005u);
}

TEST(JFDictionary, MisuseRaises)
{
    auto fixed = decode<JFDictionary>("{\"a\":1}", false);
    // An immutable copy returns the same object, while mutableCopy gives a mutable dictionary.
    EXPECT_EQ(fixed->copy(), fixed);
    EXPECT_TRUE(ns::isKind<ns::MutableDictionary>(fixed->mutableCopy()));
    expectRaise([&] { fixed->setObject(ns::num(1), "b"); }, ns::NSInternalInconsistencyException,
        "*** -[JFDictionary setObject:forKey:]: mutating method sent to immutable object");
    auto dictionary = decode<JFDictionary>("{\"a\":1}", true);
    // A nil key and a nil value raise different texts; the nil-value message names the key.
    expectRaise([&] { dictionary->setObject(ns::num(1), ns::Id()); }, ns::NSInvalidArgumentException, "*** -[JFDictionary setObject:forKey:]: attempt to insert nil key");
    expectRaise([&] { dictionary->setObject(nullptr, "k"); }, ns::NSInvalidArgumentException,
        "*** -[JFDictionary setObject:forKey:]: attempt to insert nil value (key: k)");
    expectRaise([&] { dictionary->removeObjectForKey(ns::Id()); }, ns::NSInvalidArgumentException, "*** -[JFDictionary removeObjectForKey:]: attempt to remove nil key");
    auto copied = dictionary->copy();
    EXPECT_NE(copied, dictionary);
    EXPECT_TRUE(ns::isEqual(copied, dictionary));
    // Enumerating while mutating is caught.
    EXPECT_THROW(dictionary->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id&, bool&) { dictionary->setObject(ns::num(2), "z"); }), ns::Exception);
}

} // namespace
