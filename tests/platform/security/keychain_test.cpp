// The keychain keeps generic passwords in one private file of the sandbox. These cases hold it
// to the platform's result codes, to what a damaged file leaves behind (the sound items, a copy
// kept aside, one log line), and to changes from several writers at once losing nothing.
#include "platform/security/keychain.h"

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
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace security;

// Copies each char of the text into one byte, so secrets compare as raw byte vectors; Chinese text
// becomes its UTF-8 bytes.
std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

// Builds a GenericPassword with the given service, account and secret, and an empty attribute map
// as the fourth field.
GenericPassword password(std::string service, std::string account, std::string_view secret)
{
    return { std::move(service), std::move(account), bytes(secret), {} };
}

// Returns only the permission bits (mask 0777), so the file-type bits do not spoil a compare
// against 0600 or 0700; a failed stat is recorded as a test failure and yields 0 from the zeroed
// struct.
unsigned modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Lists the files directly in the folder (not in subfolders) whose names start with the prefix the
// keychain gives a damaged file it sets aside.
std::vector<std::string> damagedCopies(const std::string& folder)
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("credentials.plist.damaged-"))
            copies.push_back(entry.path().string());
    return copies;
}

TEST(KeychainTest, AddFindUpdateDeleteAnswerThePlatformCodes)
{
    diru::testing::TemporarySandbox sandbox;
    auto keychain = Keychain::applicationKeychain();
    EXPECT_EQ(keychain.path(), ns::sandbox::root() + "/Library/Keychains/credentials.plist");
    // Before anything is added there is no file, and the query reports "not found" rather than an
    // I/O error; a null output asks only for the code.
    EXPECT_EQ(keychain.copyMatching({}, nullptr), errSecItemNotFound) << "no file yet";

    auto first = password("api.parcels.test", "alice", "s3cret");
    first.attributes = { { "label", "快递 API" }, { "comment", "signed in 2026" } };
    EXPECT_EQ(keychain.add(first), errSecSuccess);
    // Service plus account is the key: the same pair with a different secret is a duplicate and is
    // not stored.
    EXPECT_EQ(keychain.add(password("api.parcels.test", "alice", "other")), errSecDuplicateItem);
    EXPECT_EQ(keychain.add(password("api.parcels.test", "bob", "hunter2")), errSecSuccess);
    EXPECT_EQ(keychain.add(password("proxy.test:8080", "alice", "p")), errSecSuccess);

    // Private from the start; a second keychain over the same file sees the same items.
    EXPECT_EQ(modeOf(keychain.path()), 0600u);
    EXPECT_EQ(modeOf(ns::sandbox::root() + "/Library/Keychains"), 0700u);
    // A second keychain built on the same path reads the file itself, so it sees what the first
    // wrote without sharing any memory with it.
    Keychain again(keychain.path());
    EXPECT_EQ(again.find("api.parcels.test", "alice"), first);

    std::vector<GenericPassword> found;
    // Both "api.parcels.test" items match; the checks below expect alice before bob.
    EXPECT_EQ(again.copyMatching({ .service = "api.parcels.test" }, &found), errSecSuccess);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].account, "alice");
    EXPECT_EQ(found[1].account, "bob");
    // An account-only query matches across services: alice under "api.parcels.test" and under
    // "proxy.test:8080". The size of 2 rather than 4 shows the output vector is replaced, not
    // appended to.
    EXPECT_EQ(again.copyMatching({ .account = "alice" }, &found), errSecSuccess);
    EXPECT_EQ(found.size(), 2u);
    // Positional braces fill the service, then the account; nullopt means any account.
    EXPECT_EQ(again.copyMatching({ "nobody.test", std::nullopt }, nullptr), errSecItemNotFound);

    // The update replaces the secret and merges attributes: "label" stays and "comment" is
    // overwritten, as the check of the map below shows.
    EXPECT_EQ(keychain.update({ "api.parcels.test", "alice" }, { bytes("new"), { { "comment", "changed" } } }), errSecSuccess);
    auto changed = keychain.find("api.parcels.test", "alice");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->data, bytes("new"));
    EXPECT_EQ(changed->attributes, (std::map<std::string, std::string> { { "label", "快递 API" }, { "comment", "changed" } }));
    EXPECT_EQ(keychain.find("api.parcels.test", "bob")->data, bytes("hunter2")) << "only the matching item changed";
    // Updating a pair that is not stored reports "not found" and adds nothing.
    EXPECT_EQ(keychain.update({ "api.parcels.test", "carol" }, { bytes("x"), {} }), errSecItemNotFound);

    // A service-only query removes both alice and bob; the second call finds nothing left to
    // remove.
    EXPECT_EQ(keychain.remove({ .service = "api.parcels.test" }), errSecSuccess);
    EXPECT_EQ(keychain.remove({ .service = "api.parcels.test" }), errSecItemNotFound);
    EXPECT_FALSE(keychain.find("api.parcels.test", "bob"));
    EXPECT_TRUE(keychain.find("proxy.test:8080", "alice"));
}

TEST(KeychainTest, DamagedFileIsKeptAsideAndItsSoundItemsStay)
{
    // One well-formed item: a dictionary with service "s", the given account and the secret "pw".
    auto sound = [](const char* account) {
        return ns::Dictionary::create({ { "service", ns::str("s") }, { "account", ns::str(account) }, { "data", ns::Data::withString("pw") } });
    };
    // Serialises any root object to binary property-list bytes.
    auto plist = [](ns::Id root) { return ns::PropertyListSerialization::dataWithPropertyList(root, ns::PropertyListFormat::Binary)->vector(); };
    // Wraps the entries as the array under the "items" key of a root dictionary.
    auto items = [&](std::vector<ns::Id> entries) { return plist(ns::Dictionary::create({ { "items", ns::Array::create(std::move(entries)) } })); };
    // Cutting off the last 9 bytes leaves a binary property list that cannot be parsed; the input
    // must be longer than 9 bytes.
    auto truncated = [](std::vector<uint8_t> file) {
        file.resize(file.size() - 9);
        return file;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::string> kept;  // accounts still there
    } cases[] = {
        { "not a property list", bytes("garbage\x01\x02"), {} },
        { "truncated", truncated(items({ sound("a") })), {} },
        { "no items", plist(ns::Array::create({ ns::num(1) })), {} },
        { "an item that is not a dictionary", items({ sound("a"), ns::str("x"), sound("b") }), { "a", "b" } },
        { "an item without its secret",
            items({ sound("a"), ns::Dictionary::create({ { "service", ns::str("s") }, { "account", ns::str("c") } }) }), { "a" } },
        { "attributes that are not text",
            items({ ns::Dictionary::create({ { "service", ns::str("s") }, { "account", ns::str("d") }, { "data", ns::Data::create() },
                        { "attributes", ns::Dictionary::create({ { "label", ns::num(3) } }) } }),
                sound("a") }),
            { "a" } },
        { "the same item twice", items({ sound("a"), sound("a"), sound("b") }), { "a", "b" } },
    };
    // Each case uses a new folder, so copies set aside in earlier cases are not counted.
    for (const auto& c : cases) {
        diru::testing::TemporaryDirectory folder;
        Keychain keychain(folder.file("credentials.plist"));
        // Writes the damaged bytes directly to the path, past the keychain, so the first read
        // meets them.
        ASSERT_TRUE(ns::writeFileAtomically(keychain.path(), c.file));
        // The capture starts before the first read, so it catches the one line logged when the
        // file is mended.
        ns::testing::LogCapture capture;
        std::vector<GenericPassword> found;
        // The return code is ignored here; the case checks which accounts survive, in file order,
        // with duplicates collapsed.
        keychain.copyMatching({}, &found);
        std::vector<std::string> accounts;
        for (const auto& item : found)
            accounts.push_back(item.account);
        EXPECT_EQ(accounts, c.kept) << c.name;

        auto copies = damagedCopies(folder.path());
        ASSERT_EQ(copies.size(), 1u) << c.name;
        // The copy set aside must hold exactly the bytes that were written, and be private like
        // the keychain file.
        EXPECT_EQ(ns::readFile(copies[0]), c.file) << c.name;
        EXPECT_EQ(modeOf(copies[0]), 0600u) << c.name;
        ASSERT_EQ(capture.messages().size(), 1u) << c.name;
        EXPECT_NE(capture.messages()[0].find("kept aside as " + copies[0]), std::string::npos) << capture.messages()[0];

        // Mended once: the next calls read a sound file and log nothing more.
        EXPECT_EQ(keychain.add(password("s", "new", "pw")), errSecSuccess) << c.name;
        EXPECT_EQ(keychain.copyMatching({ .account = "new" }, nullptr), errSecSuccess) << c.name;
        EXPECT_EQ(capture.messages().size(), 1u) << c.name;
        EXPECT_EQ(damagedCopies(folder.path()).size(), 1u) << c.name;
    }
}

TEST(KeychainTest, FileThatCannotBeReadIsLeftAlone)
{
    diru::testing::TemporaryDirectory folder;
    Keychain keychain(folder.file("credentials.plist"));
    // A directory at the file's path exists but cannot be read as a file. Unlike unparsable bytes,
    // this failure gives errSecIO, and nothing is moved aside.
    std::filesystem::create_directory(keychain.path()); // exists, but reads fail
    EXPECT_EQ(keychain.add(password("s", "a", "pw")), errSecIO);
    EXPECT_EQ(keychain.copyMatching({}, nullptr), errSecIO);
    EXPECT_TRUE(std::filesystem::is_directory(keychain.path()));
    EXPECT_TRUE(damagedCopies(folder.path()).empty());
}

TEST(KeychainTest, WritersAtOnceLoseNothing)
{
    diru::testing::TemporaryDirectory folder;
    const std::string path = folder.file("credentials.plist");
    // With 4 writers of 10 items each, the file should end with 40 distinct accounts such as
    // "2-7".
    constexpr int writers = 4, each = 10;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            // Each thread opens its own keychain, so the writers can only coordinate through the
            // file.
            Keychain keychain(path); // a keychain of its own, as another process would have
            for (int i = 0; i < each; ++i)
                EXPECT_EQ(keychain.add(password("s", std::to_string(writer) + "-" + std::to_string(i), "pw")), errSecSuccess);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<GenericPassword> found;
    // A fresh keychain reads the final file; any count below 40 means one writer's save replaced
    // another's items.
    EXPECT_EQ(Keychain(path).copyMatching({}, &found), errSecSuccess);
    EXPECT_EQ(found.size(), size_t(writers * each));
}

} // namespace
