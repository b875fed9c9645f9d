/*
 * Exercises the foundation value types through their public calls. Strings keep UTF-8 but measure,
 * cut, search and compare in UTF-16 units, backed by block-wise UTF-8 checks that must match
 * byte-by-byte references. Numbers remember their kind yet compare and hash by value across kinds.
 * Arrays and ordered dictionaries refuse nil and raise on mutation during enumeration. The
 * remaining tests cover platform-style descriptions, Error subclasses and bounded data slices.
 * Each test builds its own values, so nothing is shared between them, and table cases name the
 * failing input through the stream or SCOPED_TRACE.
 */
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace ns;

namespace {

// Chinese, an emoji (a surrogate pair in UTF-16) and ASCII.
const std::string kMixed = "顺丰😀ab";

// kMixed is two one-unit characters, the emoji's pair at units 2 and 3, then two letters: 6 units
// in all, which the substring and search tests below depend on.
TEST(StringTest, CountsUTF16Units)
{
    // Expected counts are UTF-16 units, not bytes or code points: the emoji is one code point but
    // 2 units, and the NUL counts because the string is built with an explicit length of 3.
    struct Case {
        std::string text;
        size_t length;
    } cases[] = {
        { "", 0 },
        { "abc", 3 },
        { "中通快递", 4 },
        { "😀", 2 },
        { kMixed, 6 },
        { std::string("a\0b", 3), 3 },
    };
    for (auto& c : cases) {
        auto s = String::create(c.text);
        EXPECT_EQ(s->length(), c.length) << c.text;
        // length() and the size of the utf16() buffer must agree, so the count cannot drift from
        // the stored units.
        EXPECT_EQ(s->utf16().size(), c.length) << c.text;
    }
}

TEST(StringTest, SubstringsNeverSplitASurrogatePair)
{
    auto s = String::create(kMixed);
    // Units 0 and 1 are the two Chinese characters, so a cut at 2 ends exactly before the pair.
    EXPECT_EQ(s->substringToIndex(2)->utf8(), "顺丰");
    // Index 3 falls inside the emoji's pair: the cut moves to the pair's start.
    EXPECT_EQ(s->substringToIndex(3)->utf8(), "顺丰");
    EXPECT_EQ(s->substringToIndex(4)->utf8(), "顺丰😀");
    EXPECT_EQ(s->substringFromIndex(4)->utf8(), "ab");
    // Range {1, 3} covers unit 1 and the whole pair at 2..3, giving the second Chinese character
    // and the emoji.
    EXPECT_EQ(s->substringWithRange({ 1, 3 })->utf8(), "丰😀");
    // Every cut from 0 through the length inclusive must leave valid UTF-8 on both sides.
    for (size_t i = 0; i <= s->length(); ++i) {
        EXPECT_TRUE(isValidUTF8(s->substringToIndex(i)->utf8()));
        EXPECT_TRUE(isValidUTF8(s->substringFromIndex(i)->utf8()));
    }
    // An index equal to the length (6) is accepted above; 7, one past it, raises.
    EXPECT_THROW(s->substringToIndex(7), Exception);
    // characterAtIndex returns raw units, so the emoji reads as its high and then its low
    // surrogate, with no adjustment.
    EXPECT_EQ(s->characterAtIndex(2), u'\xD83D');
    EXPECT_EQ(s->characterAtIndex(3), u'\xDE00');
    // Either half of the pair maps to the composed range starting at 2 with length 2.
    EXPECT_EQ(s->rangeOfComposedCharacterSequenceAtIndex(3), (Range { 2, 2 }));
}

TEST(StringTest, TrustedTextWithBadBytesBecomesReplacementCharacters)
{
    // create accepts invalid bytes and turns each of the two bad bytes into its own three-byte
    // replacement, keeping the good bytes around them.
    auto s = String::create("a\xff\xc0z");
    EXPECT_EQ(s->utf8(), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80")); // an encoded surrogate
    EXPECT_FALSE(isValidUTF8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80")); // above U+10FFFF
    // A NUL byte is valid UTF-8; validity does not depend on C-string termination.
    EXPECT_TRUE(isValidUTF8(std::string("\0", 1)));
}

// The check reads many bytes at a time: a fault must be found wherever it falls in a block.
TEST(StringTest, UTF8CheckFindsFaultsInsideLongRuns)
{
    const std::string ascii40(40, 'a');
    const std::string cjk = "全国范围内的快递服务，时效稳定。"; // 48 bytes of three-byte sequences
    // The 40-byte ASCII run and the 48-byte three-byte run put faults before, inside and after
    // long runs. The cuts at 21 and 9 are multiples of 3, so they end on a character boundary.
    // ascii is compared only for valid inputs.
    struct Case {
        std::string text;
        bool valid;
        bool ascii;
    } cases[] = {
        { ascii40, true, true },
        { ascii40 + "\x80", false, false },
        { std::string(17, 'a') + "é" + ascii40, true, false },
        { cjk + ascii40 + cjk, true, false },
        { cjk + "\xEF\xBF\xBF" + cjk, true, false },      // a noncharacter is still UTF-8
        { cjk + "\xF0\x9F\x98\x80" + cjk, true, false },  // four bytes between runs
        { cjk + "\xED\xA0\x80" + cjk, false, false },     // an encoded surrogate
        { cjk + "\xE0\x80\xAF" + cjk, false, false },     // overlong
        { cjk.substr(0, 21) + "\xE5\xBF" + ascii40, false, false },
        { cjk + "\xE5\xBF", false, false },               // cut short at the end
        { cjk.substr(0, 9) + "\xFF" + cjk, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UTF8Check check = checkUTF8(c.text);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(isValidUTF8(c.text), c.valid);
        if (c.valid) {
            EXPECT_EQ(check.ascii, c.ascii);
            // isAscii on the created string must agree with the scan, and valid text must come
            // back byte for byte.
            EXPECT_EQ(String::create(c.text)->isAscii(), c.ascii);
            EXPECT_EQ(String::create(c.text)->utf8(), c.text);
        }
        // withBytes returns null for invalid input instead of substituting replacement characters
        // as create does.
        EXPECT_EQ(String::withBytes(c.text.data(), c.text.size()) != nullptr, c.valid);
    }
}

// Replies mix Chinese with ASCII at every alignment; the many-bytes-at-a-time scan of such text
// must stop exactly where a byte-by-byte reading of it stops.
TEST(StringTest, PlainPrefixOfMixedTextIsExact)
{
    // This is the reference scan. It steps over ASCII bytes and over complete three-byte sequences
    // whose lead is E1 to EE other than ED. It stops at any other byte, returning the length of
    // that plain prefix.
    auto byteByByte = [](const std::string& text) {
        auto p = reinterpret_cast<const uint8_t*>(text.data());
        const size_t n = text.size();
        size_t i = 0;
        while (i < n) {
            if (p[i] < 0x80) {
                ++i;
            } else if (i + 3 <= n && p[i] >= 0xE1 && p[i] <= 0xEE && p[i] != 0xED && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
                i += 3;
            } else {
                break;
            }
        }
        return i;
    };
    // Mostly ASCII and plain three-byte characters; now and then a piece that ends the prefix.
    const std::string_view pieces[] = { "a", "7", " ", "\xE5\xBF\xAB", "\xE4\xB8\xAD", "\xEE\x80\x80",
        "\xE0\xA4\x80", "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80", "\xE5\xBF", "\xFF" };
    // The generator is a fixed-seed linear congruential one, so every run builds the same texts
    // and a failure can be replayed from the printed bytes.
    uint32_t random = 12345;
    auto next = [&](uint32_t n) {
        random = random * 1103515245 + 12345;
        // The low 8 bits are shifted away before the remainder is taken.
        return (random >> 8) % n;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // count is a target below 64 bytes and pieces are appended until the text reaches it, so
        // count 0 gives an empty text. About 7 times in 8, next(8) is nonzero and picks from the
        // first five ordinary pieces. Otherwise the pick comes from the nine pieces starting at
        // index 5, which mix plain three-byte ones with pieces that end the prefix.
        for (uint32_t count = next(64); text.size() < count;)
            text += pieces[next(8) ? next(5) : 5 + next(9)];
        // ASSERT stops the loop at the first mismatch rather than reporting thousands of texts.
        ASSERT_EQ(plainUTF8Prefix(reinterpret_cast<const uint8_t*>(text.data()), text.size()), byteByByte(text)) << ::testing::PrintToString(text);
    }
}

TEST(StringTest, SearchesAndEditsInUTF16Units)
{
    auto s = String::create(kMixed);
    // "ab" starts at 4, not 3, because the emoji before it takes two units.
    EXPECT_EQ(s->rangeOfString("ab"), (Range { 4, 2 }));
    EXPECT_EQ(s->rangeOfString("AB", { .caseInsensitive = true }), (Range { 4, 2 }));
    EXPECT_EQ(s->rangeOfString("zz").location, NotFound);
    // Searching backwards finds the last "a", at unit 4 of "a-b-a".
    EXPECT_EQ(String::create("a-b-a")->rangeOfString("a", { .backwards = true }), (Range { 4, 1 }));
    EXPECT_TRUE(s->hasPrefix("顺"));
    // An empty prefix is reported as absent.
    EXPECT_FALSE(s->hasPrefix(""));
    // Trimming removes the ideographic space as well as ASCII whitespace at both ends, but keeps
    // the inner space.
    EXPECT_EQ(String::create(" \t中 文\n\u3000")->stringByTrimmingWhitespace()->utf8(), "中 文");
    // Adjacent separators give an empty middle component, hence three parts.
    auto parts = String::create("a,,b")->componentsSeparatedByString(",");
    ASSERT_EQ(parts->count(), 3u);
    EXPECT_EQ(as<String>(parts->objectAtIndex(1))->utf8(), "");

    auto m = MutableString::create("顺丰ab");
    // Inserting at unit 2 rebuilds kMixed; deleting the two units at 2 then removes both halves of
    // the pair.
    m->insertString("😀", 2);
    EXPECT_EQ(m->utf8(), kMixed);
    m->deleteCharactersInRange({ 2, 2 });
    EXPECT_EQ(m->utf8(), "顺丰ab");
    // Copying a mutable string yields an immutable one that is still equal by content.
    EXPECT_FALSE(isKind<MutableString>(m->copy()));
    EXPECT_TRUE(isEqual(m->copy(), str("顺丰ab")));
}

TEST(StringTest, ComparesAsUTF16)
{
    // U+FF01 sorts after U+1F600 in UTF-8 but before it in UTF-16, as the platform compares.
    EXPECT_EQ(str("\uFF01")->compare(*str("😀")), ComparisonResult::Descending);
    // With numeric, digit runs compare as numbers (2 < 10); without it, '2' against '1' makes "a2"
    // the greater.
    EXPECT_EQ(str("a2")->compare(*str("a10"), { .numeric = true }), ComparisonResult::Ascending);
    EXPECT_EQ(str("a2")->compare(*str("a10")), ComparisonResult::Descending);
    EXPECT_EQ(str("ABC")->caseInsensitiveCompare(*str("abc")), ComparisonResult::Same);
}

TEST(NumberTest, RemembersItsKind)
{
    // type is the encoding letter the number reports. Bool and char both report "c", so isBoolean
    // below is what tells them apart.
    struct Case {
        std::shared_ptr<Number> number;
        const char* type;
        std::string text;
    } cases[] = {
        { Number::numberWithBool(true), "c", "1" },
        { Number::numberWithChar('A'), "c", "65" },
        { Number::numberWithInt(-2), "i", "-2" },
        { Number::numberWithUnsignedLongLong(18446744073709551615ULL), "Q", "18446744073709551615" },
        { Number::numberWithLongLong(-9223372036854775807LL - 1), "q", "-9223372036854775808" },
        { Number::numberWithDouble(0.1), "d", "0.1" },
        { Number::numberWithDouble(1.5), "d", "1.5" },
        { Number::numberWithDouble(1e100), "d", "1e+100" },
        { Number::numberWithFloat(0.1f), "f", "0.1" },
    };
    // Floating values print in shortest form: 0.1f gives "0.1" rather than the digits of its
    // widened double, and 1e100 uses exponent form.
    for (auto& c : cases) {
        EXPECT_STREQ(c.number->objCType(), c.type) << c.text;
        EXPECT_EQ(c.number->stringValue(), c.text);
        EXPECT_EQ(c.number->description(), c.text);
    }
    // numberWithBool hands back the shared yes and no instances, so the pointers are equal.
    EXPECT_EQ(Number::numberWithBool(true), Number::yes());
    EXPECT_EQ(Number::numberWithBool(false), Number::no());
    EXPECT_TRUE(Number::yes()->isBoolean());
    EXPECT_FALSE(Number::numberWithChar(1)->isBoolean());
}

TEST(NumberTest, EqualityAndHashAgreeAcrossKinds)
{
    // Int, double, unsigned char and boolean 1 must all be equal pairwise and hash alike, as
    // dictionary lookup by value needs.
    std::vector<Id> ones = { num(1), Number::numberWithDouble(1.0), Number::numberWithUnsignedChar(1), Number::yes() };
    for (auto& a : ones)
        for (auto& b : ones) {
            EXPECT_TRUE(isEqual(a, b)) << describe(a) << " vs " << describe(b);
            EXPECT_EQ(a->hash(), b->hash());
        }
    EXPECT_FALSE(isEqual(num(1), str("1")));
    // The largest unsigned 64-bit value and -1 share a bit pattern but differ by value.
    EXPECT_FALSE(isEqual(Number::numberWithUnsignedLongLong(18446744073709551615ULL), num(-1)));
    EXPECT_EQ(num(-1)->compare(*Number::numberWithUnsignedLongLong(1)), ComparisonResult::Ascending);
    // 2^53 + 1 cannot be held by a double, so the comparison must not convert the integer.
    // Converting would round it down to 2^53 and report Same instead of Descending.
    EXPECT_EQ(Number::numberWithLongLong(9007199254740993LL)->compare(*num(9007199254740992.0)), ComparisonResult::Descending);
}

TEST(NumberTest, ConversionsSaturateInsteadOfOverflowing)
{
    // Out-of-range doubles clamp to the 64-bit bounds, NaN gives 0, and fractions truncate toward
    // zero (3.9 to 3).
    EXPECT_EQ(num(1e300)->longLongValue(), INT64_MAX);
    EXPECT_EQ(num(-1e300)->longLongValue(), INT64_MIN);
    EXPECT_EQ(num(std::nan(""))->longLongValue(), 0);
    EXPECT_EQ(num(3.9)->intValue(), 3);
    // boolValue is true for any nonzero value, including 0.5.
    EXPECT_TRUE(num(0.5)->boolValue());
    EXPECT_FALSE(num(0)->boolValue());
}

TEST(CollectionsTest, ArraysHoldNoNilAndCheckBounds)
{
    auto array = MutableArray::create({ str("a"), num(2) });
    // Nil is refused by add and by create alike, whereas Null::null is an ordinary object and may
    // be stored.
    EXPECT_THROW(array->addObject(nullptr), Exception);
    EXPECT_THROW(array->objectAtIndex(2), Exception);
    EXPECT_THROW(Array::create({ str("a"), nullptr }), Exception);
    array->insertObject(Null::null(), 0);
    EXPECT_EQ(array->count(), 3u);
    EXPECT_TRUE(isNull(array->firstObject()));
    // Lookup is by equality, so the double 2.0 finds the int 2, now at index 2 after the insert at
    // 0.
    EXPECT_EQ(array->indexOfObject(Number::numberWithDouble(2.0)), 2u);
    array->removeObject(str("a"));
    EXPECT_EQ(array->count(), 2u);
}

TEST(CollectionsTest, MutationDuringEnumerationRaises)
{
    auto array = MutableArray::create({ num(1), num(2), num(3) });
    // Adding inside the block raises, and so does removing inside a range-for over the array.
    EXPECT_THROW(array->enumerateObjects([&](const Id&, size_t, bool&) { array->addObject(num(4)); }), Exception);
    EXPECT_THROW(
        {
            for (auto object : *array)
                array->removeLastObject();
        },
        Exception);

    auto dictionary = MutableDictionary::create({ { "a", num(1) }, { "b", num(2) } });
    EXPECT_THROW(dictionary->enumerateKeysAndObjects([&](const Id&, const Id&, bool&) { dictionary->setObject(num(3), "c"); }), Exception);
    // Changing the value of a key while enumerating is a mutation too.
    EXPECT_THROW(dictionary->enumerateKeysAndObjects([&](const Id& key, const Id&, bool&) { dictionary->setObject(num(9), key); }), Exception);
}

TEST(CollectionsTest, DictionariesKeepInsertionOrderAndFindByText)
{
    auto dictionary = MutableDictionary::create();
    const char* keys[] = { "qua", "ver", "cmd", "uid", "param" };
    for (int i = 0; i < 5; ++i)
        dictionary->setObject(num(i), keys[i]);
    dictionary->setObject(str("again"), "ver"); // replacing keeps the position
    // Removing a key closes its gap without reordering the rest.
    dictionary->removeObjectForKey("cmd");
    auto allKeys = dictionary->allKeys();
    ASSERT_EQ(allKeys->count(), 4u);
    EXPECT_EQ(allKeys->componentsJoinedByString(",")->utf8(), "qua,ver,uid,param");
    EXPECT_EQ(as<Number>(dictionary->objectForKey("param"))->intValue(), 4);
    // Keys may be given as a C string or a String object and find the same entry.
    EXPECT_EQ(as<Number>(dictionary->objectForKey(str("uid")))->intValue(), 3);
    EXPECT_EQ(dictionary->objectForKey("cmd"), nullptr);

    // Number keys compare by value across kinds.
    auto byNumber = MutableDictionary::create();
    byNumber->setObject(str("one"), num(1));
    EXPECT_TRUE(isEqual(byNumber->objectForKey(Number::numberWithDouble(1.0)), str("one")));

    EXPECT_THROW(dictionary->setObject(nullptr, "x"), Exception);
    // setValue with nil removes the key rather than raising like setObject, leaving 3 of the 4
    // keys.
    dictionary->setValue(nullptr, "qua");
    EXPECT_EQ(dictionary->count(), 3u);
}

TEST(CollectionsTest, LargeDictionariesFindEveryKeyAfterRemovals)
{
    auto dictionary = MutableDictionary::create();
    // Of 40 keys, every third from k0 through k39 is removed, 14 in all, leaving 26.
    for (int i = 0; i < 40; ++i)
        dictionary->setObject(num(i), ns::format("k%d", i));
    for (int i = 0; i < 40; i += 3)
        dictionary->removeObjectForKey(ns::format("k%d", i));
    for (int i = 0; i < 40; ++i) {
        auto found = as<Number>(dictionary->objectForKey(ns::format("k%d", i)));
        if (i % 3 == 0)
            EXPECT_EQ(found, nullptr) << i;
        else
            ASSERT_TRUE(found && found->intValue() == i) << i;
    }
    // Removing the first key each time drains insertion order from the front. k39 is already gone,
    // so the last two survivors are k37 and k38.
    while (dictionary->count() > 2)
        dictionary->removeObjectForKey(as<String>(dictionary->allKeys()->firstObject()));
    EXPECT_EQ(as<Number>(dictionary->objectForKey("k38"))->intValue(), 38);
    EXPECT_EQ(as<Number>(dictionary->objectForKey(str("k37")))->intValue(), 37);
}

// Growing and shrinking one key at a time passes every change of the table's index.
TEST(CollectionsTest, DictionariesFindEveryKeyAtEverySize)
{
    auto dictionary = MutableDictionary::create();
    // Checks the count, every key in [first, last) with its value, and that an absent key misses.
    // An ASSERT failure leaves only the lambda, not the test.
    auto expectAll = [&](int first, int last) {
        ASSERT_EQ(dictionary->count(), static_cast<size_t>(last - first));
        for (int i = first; i < last; ++i) {
            auto found = as<Number>(dictionary->objectForKey(ns::format("key %d", i)));
            ASSERT_TRUE(found && found->intValue() == i) << i << " of " << first << ".." << last;
        }
        ASSERT_EQ(dictionary->objectForKey("key absent"), nullptr);
    };
    for (int i = 0; i < 40; ++i) {
        dictionary->setObject(num(i), ns::format("key %d", i));
        expectAll(0, i + 1);
    }
    // Keys are removed in insertion order, oldest first.
    for (int i = 0; i < 40; ++i) {
        dictionary->removeObjectForKey(ns::format("key %d", i));
        expectAll(i + 1, 40);
    }
}

TEST(CollectionsTest, KeysAreCopiedSoLaterEditsDoNotMoveThem)
{
    auto key = MutableString::create("k");
    auto dictionary = MutableDictionary::create();
    // The dictionary keeps its own copy of the mutable key, so editing the original later leaves
    // the entry under "k".
    dictionary->setObject(num(1), key);
    key->setString("changed");
    EXPECT_NE(dictionary->objectForKey("k"), nullptr);
    EXPECT_EQ(dictionary->objectForKey("changed"), nullptr);
}

TEST(CollectionsTest, CopiesFollowThePlatform)
{
    auto immutable = Array::create({ str("a") });
    // Copying an immutable array returns the same object; mutableCopy makes a new one whose
    // additions leave the source at 1.
    EXPECT_EQ(immutable->copy(), immutable);
    auto mutableCopy = as<MutableArray>(immutable->mutableCopy());
    ASSERT_TRUE(mutableCopy);
    mutableCopy->addObject(str("b"));
    EXPECT_EQ(immutable->count(), 1u);
    auto frozen = mutableCopy->copy();
    EXPECT_FALSE(isKind<MutableArray>(frozen));
    EXPECT_TRUE(isEqual(frozen, mutableCopy));

    auto dictionary = MutableDictionary::create({ { "a", num(1) } });
    EXPECT_FALSE(isKind<MutableDictionary>(dictionary->copy()));
    // Dictionary equality compares values by value, so int 1 and double 1 match.
    EXPECT_TRUE(isEqual(dictionary->copy(), Dictionary::create({ { "a", Number::numberWithDouble(1) } })));
}

TEST(DescriptionTest, ValuesPrintAsThePlatform)
{
    // Bytes print as lowercase hex in groups of four separated by a space.
    EXPECT_EQ(Data::withString("\x0a\x1b\x2c\x3d\x4e\x5f")->description(), "<0a1b2c3d 4e5f>");
    EXPECT_EQ(Data::create()->description(), "<>");
    EXPECT_EQ(Null::null()->description(), "<null>");
    // A null Id describes as "(null)", distinct from the Null object's "<null>".
    EXPECT_EQ(describe(Id {}), "(null)");
    // Interval zero is the reference date, printed in UTC.
    EXPECT_EQ(Date::withTimeIntervalSinceReferenceDate(0)->description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Array::create({ num(1), str("two words") })->description(), "(\n    1,\n    \"two words\"\n)");
    auto nested = Dictionary::create({ { "list", Array::create({ str("中") }) }, { "k", str("v") } });
    // Each nesting level indents by four spaces, and a nested opener follows the key with extra
    // spaces. Non-ASCII text is quoted with \U escapes, plain words such as v stay unquoted, and
    // keys keep insertion order.
    EXPECT_EQ(nested->description(), "{\n    list =     (\n        \"\\U4e2d\"\n    );\n    k = v;\n}");
    auto error = Error::withDescription(NSURLErrorDomain, -1009, "offline");
    EXPECT_EQ(error->localizedDescription(), "offline");
    EXPECT_NE(error->description().find("Code=-1009"), std::string::npos);
    // Without a given description, localizedDescription is built from the domain and code.
    EXPECT_EQ(Error::create("D", 3)->localizedDescription(), "The operation couldn’t be completed. (D error 3.)");
}

// A kit's own error class, as the share kit derives one: a fixed domain, a text of its own.
class KitError final : public Error {
public:
    // create wraps make_shared, passing a default Token to the public constructor.
    static std::shared_ptr<KitError> create(long code, std::string developerDescription, std::shared_ptr<Dictionary> userInfo)
    {
        return std::make_shared<KitError>(Token {}, code, std::move(developerDescription), std::move(userInfo));
    }
    KitError(Token, long code, std::string developerDescription, std::shared_ptr<Dictionary> userInfo)
        : Error("Kit Domain", code, std::move(userInfo))
        , m_developer_description(std::move(developerDescription))
    {
    }
    std::string_view className() const override { return "KitError"; }
    // The base description uses this override, as the ErrorTest below shows.
    std::string localizedDescription() const override { return "kit: " + m_developer_description; }

private:
    std::string m_developer_description;
};

TEST(ErrorTest, SubclassesKeepTheBaseBehaviour)
{
    auto info = MutableDictionary::create({ { "error_code", num(21327) } });
    Id error = KitError::create(21327, "expired token", info);
    // The error keeps its own copy of the user info, so this later addition leaves its count at 1.
    info->setObject(str("later"), "added");

    auto base = as<Error>(error);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->className(), "KitError");
    EXPECT_EQ(base->domain(), "Kit Domain");
    EXPECT_EQ(base->userInfo()->count(), 1u) << "the user info was copied";
    EXPECT_EQ(base->localizedDescription(), "kit: expired token");
    // The base formatter writes the domain and code followed by the subclass's own
    // localizedDescription.
    EXPECT_EQ(base->description().find("Error Domain=Kit Domain Code=21327 \"kit: expired token\""), 0u) << base->description();
    EXPECT_EQ(error->copy(), error);
    auto plain = Error::create("Kit Domain", 21327, Dictionary::create({ { "error_code", num(21327) } }));
    // Equality and hash ignore the subclass and its text. A plain Error with the same domain, code
    // and user info matches in both directions.
    EXPECT_TRUE(plain->isEqual(*error));
    EXPECT_TRUE(error->isEqual(*plain));
    EXPECT_EQ(plain->hash(), error->hash());
    EXPECT_FALSE(error->isEqual(*Error::create("Kit Domain", 1)));
}

TEST(DataTest, SubdataChecksBounds)
{
    auto data = Data::withString("abcdef");
    // Ranges are location then length. 4 + 3 passes the end of 6 bytes, and SIZE_MAX + 2 would
    // wrap around, yet both must raise.
    EXPECT_EQ(data->subdataWithRange(2, 3)->view(), "cde");
    EXPECT_THROW(data->subdataWithRange(4, 3), Exception);
    EXPECT_THROW(data->subdataWithRange(SIZE_MAX, 2), Exception);
}

} // namespace
