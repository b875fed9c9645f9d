/*
 * Tests Bundle against the main bundle and against bundle folders built on disk. The fixture
 * writes .strings tables in several languages and encodings into a temporary folder, and checks
 * localized lookups as the preferred languages change. Bundle::setPreferredLanguages sets state
 * shared across tests, so the fixture clears it in TearDown. Further tests cover how
 * localizedInfoDictionary lays InfoPlist.strings over Info.plist, and what happens with missing or
 * malformed Info.plist files.
 */
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

namespace {

using ns::Bundle;

TEST(MainBundle, InfoPlistValues)
{
    auto bundle = Bundle::mainBundle();
    // For the main bundle, resources live directly in the bundle folder rather than in a
    // subfolder.
    EXPECT_EQ(bundle->bundlePath(), bundle->resourcePath());
    const std::pair<const char*, const char*> values[] = {
        { "CFBundleVersion", "1.0.0" },
        { "CFBundleShortVersionString", "1.0" },
        { "CFBundleDisplayName", "酷瓦罗" },
        { "CFBundleIdentifier", "com.diru.app" },
        { "CFBundleName", "Diru" },
    };
    // Each key is read two ways, through objectForInfoDictionaryKey and through infoDictionary,
    // and both must give the same string.
    for (const auto& [key, value] : values) {
        auto text = ns::as<ns::String>(bundle->objectForInfoDictionaryKey(key));
        ASSERT_TRUE(text) << key;
        EXPECT_EQ(text->utf8(), value) << key;
        EXPECT_TRUE(ns::isEqual(bundle->infoDictionary()->objectForKey(key), text));
    }
    EXPECT_FALSE(bundle->objectForInfoDictionaryKey("NoSuchKey"));
}

TEST(MainBundle, PathForResourceWithOrWithoutType)
{
    auto bundle = Bundle::mainBundle();
    const std::string info = bundle->resourcePath() + "/Info.plist";
    // The type may be given separately, as part of the name, or both. A name that already ends in
    // the type is not given the extension twice.
    EXPECT_EQ(bundle->pathForResource("Info", "plist"), info);
    EXPECT_EQ(bundle->pathForResource("Info.plist"), info);
    EXPECT_EQ(bundle->pathForResource("Info.plist", "plist"), info);
    // A wrong type, a missing type for a name without an extension, and an empty name all give
    // nullopt rather than a guessed path.
    EXPECT_EQ(bundle->pathForResource("Info", "png"), std::nullopt);
    EXPECT_EQ(bundle->pathForResource("Info"), std::nullopt);
    EXPECT_EQ(bundle->pathForResource("", "plist"), std::nullopt);
    // The main bundle carries no strings: the shorthand answers the key.
    EXPECT_EQ(ns::localizedString("Track parcel")->utf8(), "Track parcel");
}

// A bundle folder built per test, with strings tables in several languages and encodings.
class LocalizedStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The English table uses both comment styles, escape sequences, an unquoted key and value,
        // and a key with no value. \UD83D\UDCE6 is a surrogate pair that must join into one
        // character.
        write("en.lproj/Localizable.strings",
            "/* Titles */\n"
            "\"title\" = \"Parcels\";\n"
            "// the counter\n"
            "\"count\" = \"%d parcels\\n\\\"new\\\"\\t\\U9012\\U5982 \\UD83D\\UDCE6\";\n"
            "bare_key = bare.value;\n"
            "\"same\";\n"
            "\"only.en\" = \"English only\";\n");
        write("en.lproj/Errors.strings", "\"title\" = \"Errors\";");
        // Written with the UTF16 encoding, which puts a little-endian byte-order mark before the
        // text.
        writeEncoded("zh-Hans.lproj/Localizable.strings", "\"title\" = \"包裹\"; /* 标题 */", ns::StringEncoding::UTF16);
        // Builds a big-endian file by hand: an FE FF mark followed by UTF16BE bytes. Together with
        // the UTF16 table, this covers both byte orders of the mark.
        std::string big = std::string("\xFE\xFF", 2) + std::string(ns::str("\"base.only\" = \"基础\";")->dataUsingEncoding(ns::StringEncoding::UTF16BE)->view());
        write("Base.lproj/Localizable.strings", big);
        // The bundle is created only after every table exists.
        m_bundle = Bundle::bundleWithPath(m_folder.path());
    }
    // The preferred languages are shared across tests, so they are cleared after each test for the
    // next one.
    void TearDown() override { Bundle::setPreferredLanguages({}); }

    // An ASSERT inside a helper returns only from the helper. The calling test keeps running after
    // a failed write, but the failure is still recorded.
    void write(const std::string& name, std::string_view content) { ASSERT_TRUE(ns::writeFileAtomically(m_folder.file(name), content)); }
    void writeEncoded(const std::string& name, std::string_view text, ns::StringEncoding encoding)
    {
        write(name, ns::str(text)->dataUsingEncoding(encoding)->view());
    }
    // By default the value and table are empty, so a miss returns the key and the lookup uses the
    // default table.
    std::string lookup(const char* key, const char* value = "", const char* table = "")
    {
        return m_bundle->localizedStringForKey(key, value, table)->utf8();
    }

    diru::testing::TemporaryDirectory m_folder;
    std::shared_ptr<Bundle> m_bundle;
};

TEST_F(LocalizedStrings, LooksUpThroughTheLanguagesAndFallsBack)
{
    ASSERT_TRUE(m_bundle);
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    };
    // With no languages set, lookups fall back to en and then to Base. A key missing from every
    // table returns the given value, or the key itself if the value is empty. An unknown table
    // also returns the key.
    const Case cases[] = {
        { {}, "title", "", "", "Parcels" },
        { {}, "count", "", "", "%d parcels\n\"new\"\t递如 📦" },
        { {}, "bare_key", "", "", "bare.value" },
        { {}, "same", "", "", "same" },
        { {}, "title", "", "Errors", "Errors" },
        { {}, "base.only", "", "", "基础" },
        { { "zh-Hans", "en" }, "title", "", "", "包裹" },
        { { "zh-Hans" }, "only.en", "", "", "English only" },
        { { "fr", "zh-Hans" }, "title", "", "", "包裹" },
        { {}, "missing", "Default text", "", "Default text" },
        { {}, "missing", "", "", "missing" },
        { {}, "title", "", "NoSuchTable", "title" },
    };
    for (const auto& c : cases) {
        Bundle::setPreferredLanguages(c.languages);
        EXPECT_EQ(lookup(c.key, c.value, c.table), c.expected) << c.key << " in " << c.table;
    }
}

TEST_F(LocalizedStrings, MalformedTableKeepsEntriesBeforeTheFaultAndSaysWhere)
{
    // The second entry has no value. Parsing stops there, so "good" is kept but "later" is lost.
    write("fr.lproj/Localizable.strings", "\"good\" = \"bon\";\n\"bad\" = ;\n\"later\" = \"plus tard\";\n");
    Bundle::setPreferredLanguages({ "fr" });
    // The capture starts before the first lookup, so the log message written while the fr table is
    // parsed is recorded.
    ns::testing::LogCapture capture;
    EXPECT_EQ(lookup("good"), "bon");
    // "later" is in no table, so the key comes back unchanged.
    EXPECT_EQ(lookup("later"), "later");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].ends_with("fr.lproj/Localizable.strings: malformed at line 2")) << capture.messages()[0];
}

TEST_F(LocalizedStrings, LocalizedInfoDictionaryLaysTheLanguagesOverInfoPlist)
{
    write("Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleDisplayName</key><string>Diru</string>"
        "<key>CFBundleName</key><string>Diru</string>"
        "<key>CFBundleVersion</key><string>1.0.0</string>"
        "</dict></plist>");
    write("en.lproj/InfoPlist.strings", "CFBundleDisplayName = \"Parcels\";\n\"NSHumanReadableCopyright\" = \"(c) us\";");
    writeEncoded("zh-Hans.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"递如\";", ns::StringEncoding::UTF16);
    // The bundle is created again after the new Info.plist and InfoPlist tables are written.
    m_bundle = Bundle::bundleWithPath(m_folder.path());
    struct Case {
        std::vector<std::string> languages;
        const char* displayName;
    } cases[] = {
        { { "zh-Hans", "en" }, "递如" },
        { { "fr" }, "Parcels" },  // no French: the development region
        { {}, "Parcels" },
    };
    for (const auto& c : cases) {
        Bundle::setPreferredLanguages(c.languages);
        auto info = m_bundle->localizedInfoDictionary();
        EXPECT_EQ(info->objectForKeyAs<ns::String>("CFBundleDisplayName")->utf8(), c.displayName);
        // Keys the chosen language lacks come from the next one, then from Info.plist.
        EXPECT_EQ(info->objectForKeyAs<ns::String>("NSHumanReadableCopyright")->utf8(), "(c) us");
        EXPECT_EQ(info->objectForKeyAs<ns::String>("CFBundleVersion")->utf8(), "1.0.0");
        // The localized view is a separate dictionary, and the base info dictionary is not changed
        // by it.
        EXPECT_EQ(m_bundle->infoDictionary()->objectForKeyAs<ns::String>("CFBundleDisplayName")->utf8(), "Diru") << "the info dictionary stays as written";
    }

    // Without any InfoPlist.strings it is the info dictionary itself.
    diru::testing::TemporaryDirectory plain;
    ASSERT_TRUE(ns::writeFileAtomically(plain.file("Info.plist"), "<plist><dict><key>CFBundleName</key><string>x</string></dict></plist>"));
    auto bundle = Bundle::bundleWithPath(plain.path());
    // This Info.plist has no XML declaration and still parses.
    EXPECT_TRUE(bundle->localizedInfoDictionary()->isEqual(*bundle->infoDictionary()));
}

TEST(Bundle, FolderWithoutOrWithBadInfoPlist)
{
    // A folder that does not exist gives no bundle at all. An existing folder without Info.plist
    // gives a bundle whose info dictionary is empty.
    EXPECT_FALSE(Bundle::bundleWithPath("/no/such/folder"));
    diru::testing::TemporaryDirectory folder;
    auto bundle = Bundle::bundleWithPath(folder.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->infoDictionary()->count(), 0u);

    // A truncated plist also gives an empty info dictionary, and logs exactly one message.
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("Info.plist"), "<plist><dict><key>x</key>"));
    ns::testing::LogCapture capture;
    EXPECT_EQ(Bundle::bundleWithPath(folder.path())->infoDictionary()->count(), 0u);
    EXPECT_EQ(capture.messages().size(), 1u);
}

} // namespace
