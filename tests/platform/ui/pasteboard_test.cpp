#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"
#include "platform/ui/pasteboard.h"
#include "tests/platform/ui/stretched_plist.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using ui::Pasteboard;

class PasteboardTest : public ::testing::Test {
protected:
    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(PasteboardTest, NamedPasteboardExistsFromCreationUntilRemoval)
{
    EXPECT_EQ(Pasteboard::pasteboardWithName("org.example.slot", false), nullptr);
    auto created = Pasteboard::pasteboardWithName("org.example.slot", true);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name(), "org.example.slot");
    EXPECT_EQ(created->dataForPasteboardType("any"), nullptr);

    auto found = Pasteboard::pasteboardWithName("org.example.slot", false);
    ASSERT_TRUE(found);
    ASSERT_TRUE(created->setString("shared"));
    EXPECT_EQ(found->string()->utf8(), "shared") << "every call reads the store afresh";

    Pasteboard::removePasteboardWithName("org.example.slot");
    EXPECT_EQ(Pasteboard::pasteboardWithName("org.example.slot", false), nullptr);
    EXPECT_EQ(found->string(), nullptr);
    EXPECT_EQ(Pasteboard::pasteboardWithName("", true), nullptr);
}

TEST_F(PasteboardTest, SettingDataReplacesEveryType)
{
    auto board = Pasteboard::pasteboardWithName("types", true);
    ASSERT_TRUE(board);
    auto bytes = ns::Data::withString(std::string("\0\x01\xff", 3));
    ASSERT_TRUE(board->setData(bytes, "org.example.binary"));
    ASSERT_TRUE(board->dataForPasteboardType("org.example.binary"));
    EXPECT_TRUE(board->dataForPasteboardType("org.example.binary")->isEqual(*bytes));
    EXPECT_EQ(board->string(), nullptr);

    ASSERT_TRUE(board->setString("快递单号"));
    EXPECT_EQ(board->string()->utf8(), "快递单号");
    EXPECT_EQ(board->dataForPasteboardType("org.example.binary"), nullptr);

    EXPECT_FALSE(board->setData(nullptr, "org.example.binary"));
    EXPECT_EQ(board->string()->utf8(), "快递单号") << "a refused write loses nothing";
}

TEST_F(PasteboardTest, GeneralPasteboardAlwaysExistsAndPersistenceIsRemembered)
{
    auto general = Pasteboard::generalPasteboard();
    ASSERT_TRUE(general);
    EXPECT_EQ(general->name(), ui::PasteboardNameGeneral);
    EXPECT_FALSE(general->isPersistent());
    general->setPersistent(true);
    EXPECT_TRUE(general->isPersistent());
}

TEST_F(PasteboardTest, AnyNameStaysInsideTheFolderAndApartFromOthers)
{
    const char* names[] = { "../escape", "a/b", "/etc/passwd", ".lock", "..", ".", "%41", "A", "a b", "名字" };
    for (const char* name : names) {
        auto board = Pasteboard::pasteboardWithName(name, true);
        ASSERT_TRUE(board) << name;
        ASSERT_TRUE(board->setString(name)) << name;
    }
    for (const char* name : names) {
        auto board = Pasteboard::pasteboardWithName(name, false);
        ASSERT_TRUE(board) << name;
        EXPECT_EQ(board->string()->utf8(), name);
    }
    // Nothing but the pasteboards folder was written in the device folder.
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(ns::sandbox::deviceDirectory()))
        entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, std::set<std::string> { "pasteboards" });
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ns::sandbox::deviceDirectory() + "/pasteboards"))
        files += entry.is_regular_file() && entry.path().filename() != ".lock";
    EXPECT_EQ(files, std::size(names));
}

TEST_F(PasteboardTest, DamagedStoreIsSetAsideAndReadsAsEmpty)
{
    auto board = Pasteboard::pasteboardWithName("damaged", true);
    ASSERT_TRUE(board);
    const std::string path = ns::sandbox::deviceDirectory() + "/pasteboards/damaged.plist";
    ASSERT_TRUE(std::filesystem::exists(path));
    for (const std::string& content : { std::string("not a property list"), std::string("bplist00\xff\xff", 10), std::string("<plist><string>x</string></plist>") }) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(board->dataForPasteboardType("any"), nullptr);
        EXPECT_EQ(board->string(), nullptr);
        EXPECT_TRUE(board->items().empty());
        EXPECT_EQ(ns::readFile(path + ".corrupt"), std::vector<uint8_t>(content.begin(), content.end())) << "kept aside to be looked at";
        EXPECT_TRUE(Pasteboard::pasteboardWithName("damaged", false)) << "the pasteboard itself goes on";
    }
    EXPECT_TRUE(board->setString("mended"));
    EXPECT_EQ(board->string()->utf8(), "mended");

    // Items that are not dictionaries are skipped; the others stay.
    auto mixed = ns::Array::create({ ns::Dictionary::create({ { "a", ns::str("1") } }), ns::str("stray"), ns::Dictionary::create({ { "b", ns::str("2") } }) });
    ASSERT_TRUE(ns::writeFileAtomically(path, ns::PropertyListSerialization::dataWithPropertyList(mixed, ns::PropertyListFormat::Binary)->span()));
    auto items = board->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->objectForKeyAs<ns::String>("b")->utf8(), "2");
}

// Any program writes pasteboards: one larger than any exchange is not read at all.
TEST_F(PasteboardTest, AFileLargerThanAnyExchangeIsNotRead)
{
    auto board = Pasteboard::pasteboardWithName("huge", true);
    ASSERT_TRUE(board);
    const std::string path = ns::sandbox::deviceDirectory() + "/pasteboards/huge.plist";
    auto items = ns::Array::create({ ns::Dictionary::create({ { "text", ns::str("inside") } }) });
    for (uint64_t size : { uint64_t { 1000 }, uint64_t { ui::detail::DeviceFileLimit } + 1 }) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(ui::testing::writeStretchedPropertyList(path, items, size));
        ns::testing::LogCapture log;
        bool refused = size > ui::detail::DeviceFileLimit;
        auto read = board->items();
        EXPECT_EQ(read.empty() ? "" : read[0]->objectForKeyAs<ns::String>("text")->utf8(), refused ? "" : "inside");
        EXPECT_EQ(log.messages().empty(), !refused);
        for (const auto& message : log.messages())
            EXPECT_EQ(message, path + ": " + std::to_string(std::filesystem::file_size(path)) + " bytes, more than the 67108864 a device file may hold; not read");
    }
    EXPECT_TRUE(board->setString("replaced"));
    EXPECT_EQ(board->string()->utf8(), "replaced");
}

// What pasteboards hold is their owner's alone.
TEST_F(PasteboardTest, FilesAreTheOwnersAlone)
{
    auto mode = [](const std::string& path) { return static_cast<unsigned>(std::filesystem::status(path).permissions()); };
    auto named = Pasteboard::pasteboardWithName("private", true);
    ASSERT_TRUE(named);
    auto unique = Pasteboard::pasteboardWithUniqueName();
    ASSERT_TRUE(unique);
    ASSERT_TRUE(named->setString("secret"));
    ASSERT_TRUE(unique->addItems({ ns::Dictionary::create({ { "token", ns::str("t") } }) }));
    const std::string folder = ns::sandbox::deviceDirectory() + "/pasteboards";
    EXPECT_EQ(mode(folder), 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
}

TEST_F(PasteboardTest, ItemsKeepTheirOrderAndSingleValueCallsReadTheFirst)
{
    auto board = Pasteboard::pasteboardWithName("items", true);
    ASSERT_TRUE(board);
    auto plist = ns::Dictionary::create({ { "k", ns::Array::create({ ns::Number::numberWithInt(1) }) } });
    Pasteboard::Items items = {
        ns::Dictionary::create({ { "org.example.record", plist }, { "public.utf8-plain-text", ns::str("第一") } }),
        ns::Dictionary::create({ { "org.example.data", ns::Data::withString("bytes") } }),
    };
    ASSERT_TRUE(board->setItems(items));
    ASSERT_TRUE(board->addItems({ ns::Dictionary::create({ { "org.example.third", ns::str("3") } }) }));
    auto read = board->items();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[0]->isEqual(*items[0]));
    EXPECT_TRUE(read[1]->isEqual(*items[1]));
    EXPECT_EQ(read[2]->objectForKeyAs<ns::String>("org.example.third")->utf8(), "3");

    EXPECT_TRUE(ns::isEqual(board->valueForPasteboardType("org.example.record"), plist));
    EXPECT_EQ(board->valueForPasteboardType("org.example.data"), nullptr) << "only the first item answers";
    EXPECT_EQ(board->string()->utf8(), "第一");
    EXPECT_EQ(board->dataForPasteboardType("public.utf8-plain-text")->length(), 6u) << "a string answers its UTF-8 bytes";
    EXPECT_EQ(board->dataForPasteboardType("org.example.record"), nullptr);
    EXPECT_TRUE(board->containsPasteboardTypes({ "none", "org.example.record" }));
    EXPECT_FALSE(board->containsPasteboardTypes({ "org.example.third" }));

    EXPECT_FALSE(board->setItems({ ns::Dictionary::create({ { "x", ns::Null::null() } }) })) << "no property list";
    EXPECT_EQ(board->items().size(), 3u) << "a refused write loses nothing";
    ASSERT_TRUE(board->updateItems([](Pasteboard::Items& current) { current.erase(current.begin()); }));
    EXPECT_EQ(board->items().size(), 2u);
    ASSERT_TRUE(board->setItems({}));
    EXPECT_TRUE(board->items().empty());
    EXPECT_EQ(board->valueForPasteboardType("org.example.data"), nullptr);
}

TEST_F(PasteboardTest, FilesWrittenBeforeReadAsOneItem)
{
    // The single-item form: the root is the item itself.
    const std::string path = ns::sandbox::deviceDirectory() + "/pasteboards/org.SharedUDID.slot.0.plist";
    auto item = ns::Dictionary::create({ { "org.SharedUDID", ns::Data::withString("archive") }, { "public.utf8-plain-text", ns::Data::withString("text") } });
    ASSERT_TRUE(ns::writeFileAtomically(path, ns::PropertyListSerialization::dataWithPropertyList(item, ns::PropertyListFormat::Binary)->span()));
    auto board = Pasteboard::pasteboardWithName("org.SharedUDID.slot.0", false);
    ASSERT_TRUE(board);
    ASSERT_EQ(board->items().size(), 1u);
    EXPECT_TRUE(board->items()[0]->isEqual(*item));
    EXPECT_EQ(board->string()->utf8(), "text");
    ASSERT_TRUE(board->addItems({ ns::Dictionary::create({ { "second", ns::str("2") } }) }));
    EXPECT_EQ(board->items().size(), 2u);
    EXPECT_TRUE(board->items()[0]->isEqual(*item));
}

TEST_F(PasteboardTest, UniqueNamesNeverMeet)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto board = Pasteboard::pasteboardWithUniqueName();
        ASSERT_TRUE(board);
        EXPECT_TRUE(board->items().empty());
        names.insert(board->name());
        EXPECT_TRUE(Pasteboard::pasteboardWithName(board->name(), false)) << "it exists from its creation";
    }
    EXPECT_EQ(names.size(), 20u);
}

TEST_F(PasteboardTest, ProcessesRacingReadModifyWritesLoseNoItem)
{
    constexpr int perProcess = 60;
    std::vector<pid_t> children;
    for (const char* tag : { "left", "right" }) {
        std::string count = std::to_string(perProcess);
        std::vector<std::string> arguments { ECHO_PARTNER_PATH, "--append-items", "race", count, tag };
        std::vector<std::string> environment { "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory(), "DIRU_HOME=" + m_sandbox.path() + "/partner" };
        for (char** variable = environ; *variable; ++variable)
            environment.emplace_back(*variable);
        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        children.push_back(pid);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::string, std::vector<long long>> seen;
    for (auto& item : Pasteboard::pasteboardWithName("race", false)->items())
        item->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            seen[ns::as<ns::String>(key)->utf8()].push_back(ns::as<ns::Number>(value)->longLongValue());
        });
    std::vector<long long> expected(perProcess);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen["left"], expected);
    EXPECT_EQ(seen["right"], expected);
}

TEST_F(PasteboardTest, AnotherProcessSeesWhatOneWrote)
{
    ASSERT_TRUE(Pasteboard::pasteboardWithName("between", true));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = Pasteboard::pasteboardWithName("between", false)->setString("from the other application");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Pasteboard::pasteboardWithName("between", false)->string()->utf8(), "from the other application");
}

} // namespace
