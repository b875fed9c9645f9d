#include "platform/foundation/user_defaults.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

using namespace ns;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    static std::string defaultsPath() { return sandbox::preferencesDirectory() + "/com.diru.app.plist"; }
    static std::shared_ptr<UserDefaults> defaults() { return UserDefaults::standardUserDefaults(); }

    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(UserDefaultsTest, ValuesPersistAcrossAReset)
{
    defaults()->setObject(str("顺丰"), "company");
    defaults()->setInteger(-42, "count");
    defaults()->setBool(true, "remember");
    defaults()->setDouble(2.5, "zoom");
    defaults()->setObject(Data::withString("token"), "token");
    defaults()->setObject(Array::create({ str("a"), num(1) }), "recent");
    defaults()->setObject(Dictionary::create({ { "k", str("v") } }), "settings");
    ASSERT_TRUE(defaults()->synchronize());

    auto written = readFile(defaultsPath());
    ASSERT_TRUE(written);
    EXPECT_TRUE(std::string(written->begin(), written->end()).starts_with("bplist00"));
    // Kits keep their sign-in tokens here: the file and its folder are the application's alone.
    struct stat info {};
    ASSERT_EQ(::stat(defaultsPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(sandbox::preferencesDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    UserDefaults::resetStandardUserDefaults();
    auto reread = defaults();
    EXPECT_EQ(reread->stringForKey("company")->utf8(), "顺丰");
    EXPECT_EQ(reread->integerForKey("count"), -42);
    EXPECT_TRUE(reread->boolForKey("remember"));
    EXPECT_EQ(reread->doubleForKey("zoom"), 2.5);
    EXPECT_TRUE(reread->dataForKey("token")->isEqual(*Data::withString("token")));
    EXPECT_TRUE(reread->arrayForKey("recent")->isEqual(*Array::create({ str("a"), num(1) })));
    EXPECT_EQ(reread->dictionaryForKey("settings")->objectForKeyAs<String>("k")->utf8(), "v");
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform)
{
    defaults()->setObject(str("42"), "text");
    defaults()->setObject(str("YES"), "word");
    defaults()->setInteger(7, "number");
    struct Case {
        const char* key;
        const char* string; // nullptr: nil
        long integer;
        bool flag;
        bool isArray;
    } cases[] = {
        { "text", "42", 42, true, false },
        { "word", "YES", 0, true, false },
        { "number", "7", 7, true, false },
        { "absent", nullptr, 0, false, false },
        { "AppleLanguages", nullptr, 0, false, true },
    };
    for (auto& c : cases) {
        auto string = defaults()->stringForKey(c.key);
        EXPECT_EQ(string ? string->utf8() : "(nil)", c.string ? c.string : "(nil)") << c.key;
        EXPECT_EQ(defaults()->integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(defaults()->boolForKey(c.key), c.flag) << c.key;
        EXPECT_EQ(defaults()->arrayForKey(c.key) != nullptr, c.isArray) << c.key;
        EXPECT_FALSE(defaults()->dictionaryForKey(c.key)) << c.key;
    }
}

TEST_F(UserDefaultsTest, SetCopiesIntoImmutableValues)
{
    auto list = MutableArray::create({ MutableString::create("a") });
    defaults()->setObject(list, "list");
    list->addObject(str("b"));
    as<MutableString>(list->objectAtIndex(0))->appendString("!");

    auto stored = defaults()->arrayForKey("list");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isEqual(*Array::create({ str("a") })));
    EXPECT_FALSE(isKind<MutableArray>(stored));
    EXPECT_FALSE(isKind<MutableString>(stored->objectAtIndex(0)));
}

TEST_F(UserDefaultsTest, RemovalNilAndNonPropertyListValues)
{
    defaults()->setInteger(1, "a");
    defaults()->setObject(nullptr, "a");
    EXPECT_FALSE(defaults()->objectForKey("a"));

    defaults()->setInteger(2, "b");
    defaults()->removeObjectForKey("b");
    EXPECT_FALSE(defaults()->objectForKey("b"));

    defaults()->setInteger(3, "c");
    EXPECT_THROW(defaults()->setObject(Null::null(), "c"), Exception);
    EXPECT_THROW(defaults()->setObject(Array::create({ Null::null() }), "c"), Exception);
    EXPECT_EQ(defaults()->integerForKey("c"), 3) << "a refused value leaves the old one";
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilSetAndAreNotSaved)
{
    EXPECT_TRUE(defaults()->arrayForKey("AppleLanguages")->isEqual(*Array::create({ str("zh-Hans"), str("en") })));

    defaults()->registerDefaults(*Dictionary::create({ { "sound", Number::yes() }, { "pageSize", num(20) } }));
    EXPECT_TRUE(defaults()->boolForKey("sound"));
    defaults()->setBool(false, "sound");
    EXPECT_FALSE(defaults()->boolForKey("sound"));
    defaults()->removeObjectForKey("sound");
    EXPECT_TRUE(defaults()->boolForKey("sound"));

    ASSERT_TRUE(defaults()->synchronize());
    auto saved = Dictionary::dictionaryWithContentsOfFile(defaultsPath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->count(), 0u);
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndDefaultsStartEmpty)
{
    auto arrayRoot = PropertyListSerialization::dataWithPropertyList(Array::create({ num(1) }), PropertyListFormat::Binary);
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        { "garbage", "not a property list" },
        { "truncated", std::string("bplist00\xd1\x01", 10) },
        { "array root", std::string(arrayRoot->view()) },
    };
    for (auto& c : cases) {
        UserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(writeFileAtomically(defaultsPath(), std::string_view(c.content)));
        {
            ns::testing::LogCapture log;
            EXPECT_FALSE(defaults()->objectForKey("anything")) << c.name;
            EXPECT_EQ(log.messages().size(), 1u) << c.name;
        }
        auto aside = readFile(defaultsPath() + ".corrupt");
        ASSERT_TRUE(aside) << c.name;
        EXPECT_EQ(std::string(aside->begin(), aside->end()), c.content) << c.name;
        EXPECT_FALSE(std::filesystem::exists(defaultsPath())) << c.name;

        defaults()->setInteger(5, "fresh");
        ASSERT_TRUE(defaults()->synchronize()) << c.name;
        UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(defaults()->integerForKey("fresh"), 5) << c.name;
        std::filesystem::remove(defaultsPath());
    }
}

TEST_F(UserDefaultsTest, BundleIdentifierNamesTheFile)
{
    UserDefaults::setBundleIdentifier("com.example.other");
    defaults()->setInteger(1, "x");
    bool saved = defaults()->synchronize();
    UserDefaults::setBundleIdentifier("com.diru.app");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(sandbox::preferencesDirectory() + "/com.example.other.plist"));
    EXPECT_FALSE(std::filesystem::exists(defaultsPath()));
}

TEST_F(UserDefaultsTest, ConcurrentUseKeepsEveryWrite)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            auto shared = UserDefaults::standardUserDefaults();
            for (int i = 0; i < 200; ++i) {
                shared->setInteger(i, "thread" + std::to_string(t));
                shared->integerForKey("thread" + std::to_string((t + 1) % 4));
                if (i % 50 == 0)
                    shared->synchronize();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(defaults()->synchronize());
    UserDefaults::resetStandardUserDefaults();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(defaults()->integerForKey("thread" + std::to_string(t)), 199);
}

} // namespace
