// Cross-checks against the coreutils encoders over random data. Each test skips when its tool
// is missing.
#include "base/base64/base64_codec.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>

using base::Base64Codec;

namespace {

// Standard output of a shell command, or nullopt when it could not run or exited non-zero.
std::optional<std::string> runCommand(const std::string& command)
{
    // The command runs through the shell; appending " 2>/dev/null" keeps a missing tool's
    // complaint out of the test output.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    size_t got;
    // Reads in binary-safe chunks until fread returns 0, so line feeds the tool writes are kept in
    // the result.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose gives the wait status. A failed popen, a death by signal and a non-zero exit all come
    // back as nullopt, so callers cannot tell them apart.
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// "command -v" exits non-zero when the name is not found, and runCommand turns that into nullopt.
bool hasCommand(const std::string& name) { return runCommand("command -v " + name).has_value(); }

// Byte values 0..255 come from the caller's generator, so a fixed seed gives the same inputs on
// every run.
std::string randomBytes(std::mt19937& generator, size_t count)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(generator));
    return bytes;
}

// An empty pointer maps to nullopt, so a failed encode or decode compares unequal to every string,
// the empty one included.
std::optional<std::string> bytesOf(const std::shared_ptr<ns::Data>& value)
{
    return value ? std::optional<std::string>(value->view()) : std::nullopt;
}

// webSafe picks which of our encoder and decoder pair is used. wrapsLines only feeds the test
// name, because our side compares against the unwrapped text.
struct Tool {
    const char* name;
    const char* command;     // reads the file named after it
    bool webSafe;
    bool wrapsLines;
};

// Two entries share each tool name, so each program is looked up twice, once per entry.
const Tool tools[] = {
    { "base64", "base64 -w0", false, false },
    { "base64", "base64", false, true },     // 76-column lines with line feeds
    { "basenc", "basenc --base64url -w0", true, false },
    { "basenc", "basenc --base64url", true, true },
};

class Base64SystemTools : public ::testing::TestWithParam<Tool> { };

TEST_P(Base64SystemTools, agreeOverRandomData)
{
    const Tool& tool = GetParam();
    if (!hasCommand(tool.name))
        GTEST_SKIP() << tool.name << " is not installed";
    diru::testing::TemporaryDirectory directory;
    // With a fixed seed the sizes and bytes repeat across runs, so SCOPED_TRACE(size) points at an
    // input that can be reproduced.
    std::mt19937 generator(20240611);
    std::vector<size_t> sizes;
    // Sizes 1..40 cover every remainder mod 3, and so every padding length. 57 bytes fill exactly
    // one 76-column wrapped line (57 / 3 * 4 = 76), and 58 and 59 spill into a second line.
    for (size_t n = 1; n <= 40; ++n)
        sizes.push_back(n);
    for (size_t n : { 57, 58, 59, 1000, 4097, 65536 })
        sizes.push_back(n);

    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes = randomBytes(generator, size);
        // Each size reuses one file; trunc drops the tail of a longer earlier input.
        std::string path = directory.file("input");
        // The temporary ofstream is destroyed at the end of the statement, which flushes and
        // closes the file before the tool reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        auto theirs = runCommand(std::string(tool.command) + " " + path);
        ASSERT_TRUE(theirs);

        // What we write is their text without the line breaks; what they write, we read.
        std::string unwrapped;
        // Drops every line feed, including the final newline the tool prints even with -w0.
        for (char c : *theirs)
            if (c != '\n')
                unwrapped += c;
        auto ours = tool.webSafe ? Base64Codec::webSafeEncodeBytes(bytes.data(), bytes.size(), true)
                                 : Base64Codec::encodeBytes(bytes.data(), bytes.size());
        EXPECT_EQ(bytesOf(ours), unwrapped);
        // The decoder is fed the tool's raw text, wrapping and trailing newline included, so it
        // must skip line feeds.
        auto decoded = tool.webSafe ? Base64Codec::webSafeDecodeBytes(theirs->data(), theirs->size())
                                    : Base64Codec::decodeBytes(theirs->data(), theirs->size());
        EXPECT_EQ(bytesOf(decoded), bytes);
    }
}

// The case name comes from webSafe and wrapsLines, so the four entries get four distinct names,
// e.g. basenc_url_wrapped.
INSTANTIATE_TEST_SUITE_P(Tools, Base64SystemTools, ::testing::ValuesIn(tools),
    [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.webSafe ? "basenc_url" : "base64") + (info.param.wrapsLines ? "_wrapped" : "_oneLine"); });

} // namespace
