/*
 * Checks the kit's log writer. Each KKApiLog call prints a stamped "-KKAPI-" entry to standard
 * output and appends it to KKApi.log in the sandbox's Documents. The file also gets a banner each
 * time the log is opened. Cases close the log before and after through KKApiLogCloseForTesting, so
 * each one starts with a fresh open. That open is when the banner, trimming of an oversized file
 * and the file's mode are checked. Timestamps vary, so every entry is matched with regular
 * expressions.
 */
#include "partner-kit/kk-messaging/kk_api_log.h"

#include "platform/foundation/sandbox.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

using namespace kk;

namespace {

class KKApiLogTest : public ::testing::Test {
protected:
    void SetUp() override { KKApiLogCloseForTesting(); }
    void TearDown() override { KKApiLogCloseForTesting(); }

    std::string logPath() const { return ns::sandbox::documentsDirectory() + "/KKApi.log"; }
    std::string readLog() const
    {
        std::ifstream in(logPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    diru::testing::TemporarySandbox m_sandbox;
};

// A date, then hour, minute, second and milliseconds joined by colons.
const std::string Stamp = R"(\d{4}-\d{2}-\d{2}:\d{2}:\d{2}:\d{2}:\d{3})";
// Five newlines, then a BEGIN LOG line framed by ten asterisks on each side.
const std::string Banner = R"(\n\n\n\n\n\*{10} BEGIN LOG ON \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \*{10}\n)";

} // namespace

TEST_F(KKApiLogTest, EntriesCarryStampLabelAndMessageOnBothOutputs)
{
    // The label is the path's last part plus ":line ". A path ending in a slash, an empty path or
    // null gives no label.
    struct Case {
        const char* file;
        int line;
        std::string label;
    } cases[] = {
        { "partner-kit/kk-messaging/converter.cpp", 42, "converter.cpp:42 " },
        { "converter.cpp", 7, "converter.cpp:7 " },
        { "partner-kit/kk-messaging/", 9, "" },
        { "", 9, "" },
        { nullptr, 9, "" },
    };
    // The log is opened once here, so the file holds one banner and then one entry per call.
    std::string expectedFile = "^" + Banner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        ::testing::internal::CaptureStdout();
        KKApiLog(c.file, c.line, "param error: %s is %s", "text", "too long");
        std::string out = ::testing::internal::GetCapturedStdout();
        // Standard output has a space between stamp and "-KKAPI-"; the file entry below has none.
        EXPECT_TRUE(std::regex_match(out, std::regex(Stamp + " -KKAPI- " + c.label + "param error: text is too long\n"))) << out;
        expectedFile += Stamp + "-KKAPI- " + c.label + "param error: text is too long\n";
    }
    // A percent sign in an argument is text, not a format.
    ::testing::internal::CaptureStdout();
    // The argument carries %s and %n, which must reach the file literally. Only ? needs escaping
    // in the regex.
    KKApiLog(nullptr, 0, "unable to open url:%s", "mkkapi://share/to_fri?a=%s%n");
    ::testing::internal::GetCapturedStdout();
    expectedFile += Stamp + R"(-KKAPI- unable to open url:mkkapi://share/to_fri\?a=%s%n\n$)";
    std::string file = readLog();
    EXPECT_TRUE(std::regex_match(file, std::regex(expectedFile))) << file;
}

TEST_F(KKApiLogTest, AnOversizedLogKeepsItsLastHalfMebibyteOnTheNextStart)
{
    // At exactly the threshold the old content is kept whole. One byte past it, only the last
    // KKApiLogTrimKeep bytes survive, followed by the banner and the new entry.
    for (size_t size : { KKApiLogTrimThreshold, KKApiLogTrimThreshold + 1 }) {
        SCOPED_TRACE(size);
        KKApiLogCloseForTesting();
        std::string old;
        old.reserve(size);
        for (size_t i = 0; i < size; ++i)
            old.push_back(static_cast<char>('a' + i % 26));
        std::ofstream(logPath(), std::ios::binary | std::ios::trunc) << old;
        ::testing::internal::CaptureStdout();
        KKApiLog(__FILE__, __LINE__, "started");
        ::testing::internal::GetCapturedStdout();
        std::string kept = size > KKApiLogTrimThreshold ? old.substr(size - KKApiLogTrimKeep) : old;
        std::string file = readLog();
        ASSERT_GT(file.size(), kept.size());
        EXPECT_EQ(file.substr(0, kept.size()), kept);
        EXPECT_TRUE(std::regex_match(file.substr(kept.size()), std::regex(Banner + Stamp + "-KKAPI- log_file_test.cpp:\\d+ started\n")));
        // Trimming must leave no temporary file behind.
        EXPECT_FALSE(std::filesystem::exists(ns::sandbox::documentsDirectory() + "/KKApiTemp.log"));
    }
}

TEST_F(KKApiLogTest, EveryStartAddsOneBannerAndAnUnwritableFolderLeavesStandardOutput)
{
    ::testing::internal::CaptureStdout();
    KKApiLog(nullptr, 0, "first");
    KKApiLogCloseForTesting();
    KKApiLog(nullptr, 0, "second");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(readLog(), std::regex("^" + Banner + Stamp + "-KKAPI- first\n" + Banner + Stamp + "-KKAPI- second\n$"))) << readLog();

    // The log's place is taken by a folder: nothing can open it, output still flows.
    KKApiLogCloseForTesting();
    std::filesystem::remove(logPath());
    // A directory at the log's path makes every open fail. Entries must then still reach standard
    // output.
    std::filesystem::create_directory(logPath());
    ::testing::internal::CaptureStdout();
    KKApiLog(nullptr, 0, "only here");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(Stamp + " -KKAPI- only here\n"))) << out;
}

// The log holds what the kit sends and receives: it is the owner's alone, however it was made
// (new, trimmed, or left open to everyone by an older version).
TEST_F(KKApiLogTest, TheLogIsTheOwnersAloneHoweverItWasMade)
{
    // Reads the permission bits. 0600 means read and write for the owner only.
    auto mode = [&] { return static_cast<unsigned>(std::filesystem::status(logPath()).permissions()); };
    struct Case {
        const char* name;
        std::optional<size_t> olderLog;
    } cases[] = {
        { "new", std::nullopt },
        { "left open by an older version", 10 },
        { "trimmed", KKApiLogTrimThreshold + 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KKApiLogCloseForTesting();
        std::filesystem::remove(logPath());
        if (c.olderLog) {
            std::ofstream(logPath(), std::ios::binary) << std::string(*c.olderLog, 'x');
            // An existing log is first opened up to 0644, so the check covers narrowing an older
            // file's mode. The trimmed case sits one byte past the threshold to force a trim.
            std::filesystem::permissions(logPath(), std::filesystem::perms(0644));
        }
        ::testing::internal::CaptureStdout();
        KKApiLog(__FILE__, __LINE__, "started");
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(mode(), 0600u);
    }
}
