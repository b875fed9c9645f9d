// The quick ways of making values must make exactly what the general ways make: strings from
// text a reader has already checked, decimals whose digits fit a uint64, dictionaries built
// from a finished list of entries, and values whose storage a thread keeps for reuse.
#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sanitizers.h"
#include "platform/foundation/string.h"
#include "platform/foundation/text_hash.h"

#include <gtest/gtest.h>

#if defined(DIRU_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ns;

namespace {

TEST(ValuesFastPaths, ValidatedTextMakesTheSameStringAsCheckedText)
{
    const std::string texts[] = { "", "uid", "0123456789abcdefXYZ", "中通快递已签收", "顺丰😀ab", std::string("a\0b", 3) };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto checked = String::create(text);
        auto validated = String::createValidated(text, checked->isAscii());
        EXPECT_EQ(validated->utf8(), checked->utf8());
        EXPECT_EQ(validated->isAscii(), checked->isAscii());
        EXPECT_EQ(validated->length(), checked->length());
        EXPECT_TRUE(validated->isEqual(*checked));
        EXPECT_EQ(validated->hash(), checked->hash());
    }
}

// A string keeps its text in its own block: every length, around the sizes whose blocks a thread
// keeps and past them, reads back whole and NUL-terminated through each accessor.
TEST(ValuesFastPaths, StringsOfEveryLengthKeepTheirText)
{
    for (size_t length : { 0, 1, 15, 16, 47, 48, 49, 63, 64, 120, 175, 176, 177, 200, 255, 256, 300, 5000 }) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        for (const auto& string : { String::create(text), String::createValidated(text, true), as<String>(MutableString::create(text)->copy()) }) {
            EXPECT_EQ(string->text(), text);
            EXPECT_EQ(string->utf8(), text);
            EXPECT_EQ(std::string(string->UTF8String()), text);
            EXPECT_EQ(string->length(), length);
        }
    }
}

// A mutable string's accessors follow each change, and an immutable copy does not.
TEST(ValuesFastPaths, MutableStringTextFollowsEachChange)
{
    auto string = MutableString::create("快递");
    const std::string& utf8 = string->utf8();
    auto before = as<String>(string->copy());
    string->appendString(" 0123456789 0123456789 0123456789 0123456789");
    string->deleteCharactersInRange({ 0, 3 });
    EXPECT_EQ(string->text(), "0123456789 0123456789 0123456789 0123456789");
    EXPECT_EQ(utf8, string->text());
    EXPECT_EQ(std::string(string->UTF8String()), string->text());
    EXPECT_TRUE(string->isAscii());
    EXPECT_EQ(before->text(), "快递");
}

// Threads reading one shared string's utf8() at once all get the one copy it keeps.
TEST(ValuesFastPaths, SharedStringGivesEveryThreadTheSameText)
{
    auto string = str("一个被多个线程同时读取的较长的字符串");
    std::vector<const std::string*> seen(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] { seen[i] = &string->utf8(); });
    for (auto& reader : readers)
        reader.join();
    for (const std::string* text : seen) {
        EXPECT_EQ(text, &string->utf8());
        EXPECT_EQ(*text, string->text());
    }
}

// The same value written with enough trailing zeros to pass 19 significant digits, which makes
// the reader take its general path.
std::string withManyDigits(const std::string& text)
{
    const std::string zeros(24, '0');
    size_t exponent = text.find_first_of("eE");
    std::string mantissa = text.substr(0, exponent);
    std::string rest = exponent == std::string::npos ? "" : text.substr(exponent);
    return mantissa + (mantissa.find('.') == std::string::npos ? "." : "") + zeros + rest;
}

TEST(ValuesFastPaths, ShortDecimalsReadAsTheGeneralPathReadsThem)
{
    const std::string e127 = "1" + std::string(127, '0');
    const std::string eMinus128 = "0." + std::string(127, '0') + "1";
    struct Case {
        std::string text;
        std::optional<std::string> canonical; // none: out of range
    } cases[] = {
        { "0", "0" },
        { "-0", "0" },
        { "000.000", "0" },
        { "0e999", "0" },
        { "00012", "12" },
        { "1500", "1500" },
        { "-1500", "-1500" },
        { "0.001", "0.001" },
        { "-2.50e-1", "-0.25" },
        { "1.5E3", "1500" },
        { "999999999999999999", "999999999999999999" },    // 18 digits
        { "1234567890123456789", "1234567890123456789" },  // 19: the most a uint64 takes here
        { "9999999999999999999", "9999999999999999999" },
        { "12345678901234567890", "12345678901234567890" }, // 20: general path
        { "18446744073709551616", "18446744073709551616" }, // 2^64, which wraps a uint64 to 0
        { "0.0000000000000000001234567890123456789", "0.0000000000000000001234567890123456789" },
        { "1e127", e127 },
        { "100e125", e127 }, // trailing zeros move into the exponent before the range check
        { "1e128", std::nullopt },
        { "1e-128", eMinus128 },
        { "0.1e-127", eMinus128 },
        { "1e-129", std::nullopt },
        { "0.01e-127", std::nullopt },
    };
    for (const auto& c : cases) {
        for (const std::string& text : { c.text, withManyDigits(c.text) }) {
            SCOPED_TRACE(text);
            auto decimal = DecimalNumber::decimalNumberWithString(text);
            ASSERT_EQ(decimal != nullptr, c.canonical.has_value());
            if (!decimal)
                continue;
            EXPECT_EQ(decimal->stringValue(), *c.canonical);
            // Normalised as the general path normalises: no leading or trailing zeros in the digits.
            const std::string& digits = decimal->digits();
            EXPECT_TRUE(digits.empty() || (digits.front() != '0' && digits.back() != '0')) << digits;
        }
    }
}

TEST(ValuesFastPaths, DictionaryFromEntriesKeepsTheFirstPlaceAndTheLastValue)
{
    // Small tables are searched in place, larger ones through an index (a small one kept inside the
    // table, or one of its own); every form is built here, and 13 starts in the second form and
    // ends, once its duplicates are gone, in the first.
    for (int size : { 3, 10, 13, 20 }) {
        SCOPED_TRACE(size);
        std::vector<Dictionary::Entry> entries;
        for (int i = 0; i < size; ++i)
            entries.emplace_back(str(ns::format("key number %d, long enough to pass sixteen bytes", i)), num(i));
        entries.emplace_back(str("k"), num(-1));
        entries.emplace_back(str(ns::format("key number %d, long enough to pass sixteen bytes", 0)), str("again"));
        entries.emplace_back(str("k"), str("later"));
        entries.emplace_back(num(7), str("seven"));
        entries.emplace_back(Number::numberWithDouble(7.0), str("seven again")); // 7 and 7.0 are the same key
        for (bool mutableOne : { false, true }) {
            auto dictionary = mutableOne ? MutableDictionary::create(entries) : Dictionary::create(entries);
            ASSERT_EQ(dictionary->count(), static_cast<size_t>(size + 2));
            auto keys = dictionary->allKeys();
            EXPECT_TRUE(isEqual(keys->objectAtIndex(0), entries[0].first));
            EXPECT_TRUE(isEqual(keys->objectAtIndex(static_cast<size_t>(size)), str("k")));
            EXPECT_TRUE(isEqual(dictionary->objectForKey(entries[0].first), str("again")));
            EXPECT_TRUE(isEqual(dictionary->objectForKey("k"), str("later")));
            EXPECT_TRUE(isEqual(dictionary->objectForKey(num(7)), str("seven again")));
            for (int i = 1; i < size; ++i)
                ASSERT_TRUE(isEqual(dictionary->objectForKey(ns::format("key number %d, long enough to pass sixteen bytes", i)), num(i))) << i;
        }
    }
}

TEST(ValuesFastPaths, DictionaryWithStringKeysIsTheGeneralOne)
{
    for (int size : { 3, 10, 13, 20 }) {
        SCOPED_TRACE(size);
        std::vector<Dictionary::Entry> entries;
        for (int i = 0; i < size; ++i)
            entries.emplace_back(str(i % 4 ? ns::format("k%d", i) : ns::format("key number %d, long enough to pass sixteen bytes", i)), num(i));
        entries.emplace_back(str("k1"), str("again"));
        entries.emplace_back(str(ns::format("key number %d, long enough to pass sixteen bytes", 0)), str("later"));
        std::vector<size_t> hashes;
        for (auto& entry : entries)
            hashes.push_back(hashKeyText(as<String>(entry.first)->utf8()));
        auto general = MutableDictionary::create(entries);
        for (bool withHashes : { false, true }) {
            auto fast = withHashes ? MutableDictionary::createWithStringKeys(entries, hashes) : MutableDictionary::createWithStringKeys(entries);
            ASSERT_EQ(fast->count(), general->count());
            EXPECT_TRUE(fast->allKeys()->isEqual(*general->allKeys()));
            EXPECT_TRUE(fast->allValues()->isEqual(*general->allValues()));
            for (auto& [key, value] : entries)
                EXPECT_TRUE(isEqual(fast->objectForKey(key), general->objectForKey(key))) << key->description();
        }
    }
}

TEST(ValuesFastPaths, DictionaryFromEntriesCopiesKeysAndRefusesNil)
{
    auto key = MutableString::create("k");
    auto dictionary = MutableDictionary::create(std::vector<Dictionary::Entry> { { key, num(1) } });
    key->setString("changed");
    EXPECT_NE(dictionary->objectForKey("k"), nullptr);
    EXPECT_EQ(dictionary->objectForKey("changed"), nullptr);

    EXPECT_THROW(Dictionary::create(std::vector<Dictionary::Entry> { { str("a"), num(1) }, { str("b"), nullptr } }), Exception);
    EXPECT_THROW(MutableDictionary::create(std::vector<Dictionary::Entry> { { nullptr, num(1) } }), Exception);
}

// Each thread keeps the blocks of the values it drops for the next values it makes. Values cross
// threads freely; a thread that ends gives its kept blocks back (the leak checker watches).
TEST(ValuesFastPaths, ValuesMadeOnOneThreadMayBeDroppedOnAnother)
{
    auto make = [](int round) {
        std::vector<Id> values;
        for (int i = 0; i < 500; ++i) {
            values.push_back(str(ns::format("value %d of round %d", i, round)));
            values.push_back(DecimalNumber::fromMantissa(static_cast<uint64_t>(i) + 1, -2, false));
            values.push_back(MutableArray::create({ num(i) }));
            values.push_back(MutableDictionary::create({ { "i", num(i) } }));
        }
        return values;
    };
    auto check = [](const std::vector<Id>& values, int round) {
        for (int i = 0; i < 500; ++i) {
            const Id* v = &values[static_cast<size_t>(i) * 4];
            ASSERT_EQ(as<String>(v[0])->utf8(), ns::format("value %d of round %d", i, round));
            ASSERT_EQ(as<DecimalNumber>(v[1])->compareDecimal(*DecimalNumber::fromMantissa(static_cast<uint64_t>(i) + 1, -2, false)), ComparisonResult::Same);
            ASSERT_EQ(as<Number>(as<Array>(v[2])->objectAtIndex(0))->intValue(), i);
            ASSERT_EQ(as<Number>(as<Dictionary>(v[3])->objectForKey("i"))->intValue(), i);
        }
    };

    std::vector<Id> fromWorker;
    std::thread worker([&] {
        make(0); // made and dropped here: the worker now keeps their blocks
        fromWorker = make(1);
    });
    worker.join();
    check(fromWorker, 1);
    fromWorker.clear(); // dropped here, on a thread that has not made any values yet

    auto first = make(2);
    first.resize(first.size() / 2);
    auto second = make(3); // partly in reused blocks
    check(second, 3);
    std::thread([values = std::move(second)]() mutable { values.clear(); }).join();
}

// The blocks a running thread keeps are still its memory, not leaks: the leak checker must find
// every one of them (it does not read memory that is marked off limits).
TEST(ValuesFastPaths, BlocksKeptByARunningThreadAreNoLeak)
{
#if defined(DIRU_ADDRESS_SANITIZER)
    std::promise<void> kept, done;
    std::thread worker([&] {
        {
            // Gone with its own buffer, so that nothing but the kept list points at the blocks.
            std::vector<Id> values;
            for (int i = 0; i < 100; ++i)
                values.push_back(str(ns::format("value %d", i)));
        }
        kept.set_value();
        done.get_future().wait();
    });
    kept.get_future().wait();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    done.set_value();
    worker.join();
#else
    GTEST_SKIP() << "needs the leak checker of the sanitizer build";
#endif
}

// A dropped value's memory stays off limits however many values a burst drops, kept for reuse
// or not, so that a use after free still shows.
TEST(ValuesFastPaths, DroppedValuesAreOffLimits)
{
#if defined(DIRU_ADDRESS_SANITIZER)
    std::vector<const void*> addresses;
    {
        std::vector<Id> values;
        for (int i = 0; i < 20000; ++i) {
            values.push_back(str(ns::format("value %d", i)));
            addresses.push_back(values.back().get());
        }
    }
    for (const void* address : addresses)
        ASSERT_TRUE(__asan_address_is_poisoned(address));
#else
    GTEST_SKIP() << "needs the address sanitizer build";
#endif
}

// So does the text a dropped string kept after itself, for every size of block, kept or not.
TEST(ValuesFastPaths, DroppedStringTextIsOffLimits)
{
#if defined(DIRU_ADDRESS_SANITIZER)
    std::vector<const char*> texts;
    {
        std::vector<std::shared_ptr<String>> strings;
        for (size_t length = 1; length < 400; length += 7) {
            strings.push_back(str(std::string(length, 'x')));
            texts.push_back(strings.back()->UTF8String());
        }
    }
    for (const char* text : texts)
        ASSERT_TRUE(__asan_address_is_poisoned(text));
#else
    GTEST_SKIP() << "needs the address sanitizer build";
#endif
}

} // namespace
