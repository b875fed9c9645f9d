#include "platform/foundation/data.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/pasteboard.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(PasteboardTest, DamagedStoreReadsAsEmpty)
{
    auto board = Pasteboard::pasteboardWithName("damaged", true);
    ASSERT_TRUE(board);
    const std::string path = ns::sandbox::deviceDirectory() + "/pasteboards/damaged.plist";
    ASSERT_TRUE(std::filesystem::exists(path));
    for (const std::string& content : { std::string("not a property list"), std::string("bplist00\xff\xff", 10), std::string("<plist><array/></plist>") }) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(board->dataForPasteboardType("any"), nullptr);
        EXPECT_EQ(board->string(), nullptr);
    }
    EXPECT_TRUE(board->setString("mended"));
    EXPECT_EQ(board->string()->utf8(), "mended");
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
