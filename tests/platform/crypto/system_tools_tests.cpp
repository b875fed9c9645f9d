// Cross-checks against independent implementations installed on the machine: md5sum and
// the openssl command. Each test skips when its tool is missing.
#include "platform/crypto/des.h"
#include "platform/crypto/hex.h"
#include "platform/crypto/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps text in single quotes, inside which the shell treats nothing as special. Each embedded
// quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A file holding the given bytes, removed when the test is done with it.
class TempFile {
public:
    // mkstemp rewrites XXXXXX in place and creates the file, reserving a unique name; the
    // descriptor is closed at once because only the path is used. If mkstemp fails, the test is
    // marked failed and m_path keeps the unreplaced pattern.
    explicit TempFile(const Bytes& contents)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "crypto-tests-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        EXPECT_GE(fd, 0) << "mkstemp failed";
        if (fd >= 0)
            close(fd);
        m_path = pattern;
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    // Copying is deleted so that exactly one object removes the file.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Standard output of a shell command, or nullopt when it could not run or exited non-zero.
std::optional<Bytes> runCommand(const std::string& command)
{
    // Standard error is discarded so that a tool's messages never mix into the captured bytes.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    Bytes output;
    uint8_t buffer[4096];
    size_t got;
    // Reads until fread returns 0 at end of output or on error, appending at most 4096 bytes per
    // pass.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.insert(output.end(), buffer, buffer + got);
    int status = pclose(pipe);
    // pclose yields the wait status; death by a signal or any non-zero exit counts as failure, and
    // the output already read is then dropped.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

bool hasCommand(const std::string& name)
{
    // command -v exits non-zero for a name the shell can't find, which runCommand turns into
    // nullopt.
    return runCommand("command -v " + name).has_value();
}

Bytes patternBytes(size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((i * 167 + seed) ^ (i >> 8));
    return bytes;
}

TEST(Md5AgainstMd5sum, FilesOfSeveralSizes)
{
    if (!hasCommand("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";

    // 55 bytes plus the padding byte and 8-byte length still fit one block, and 56 needs a second.
    // 64 is exactly one block and 0 is empty input.
    for (size_t size : { 0u, 55u, 56u, 64u, 4096u, 6007u }) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = patternBytes(size, 11);
        TempFile file(data);
        auto output = runCommand("md5sum " + shellQuote(file.path()));
        ASSERT_TRUE(output.has_value());
        // md5sum prints "<32 hex digits>  <file name>".
        ASSERT_GE(output->size(), 32u);
        // Only the first 32 characters are compared, so the file name printed after them is
        // ignored.
        EXPECT_EQ(std::string(output->begin(), output->begin() + 32), crypto::md5Hex(data));
    }
}

class DesAgainstOpenssl : public testing::Test {
protected:
    void SetUp() override
    {
        // Single DES lives in openssl's legacy provider, which some installations leave out.
        if (!hasCommand("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        // With the default padding, empty input under ECB becomes one 8-byte block, so any other
        // result, or none, means DES is unavailable.
        auto probe = runCommand("openssl enc -des-ecb -provider legacy -provider default -K 0000000000000000 -in /dev/null");
        if (!probe || probe->size() != 8)
            GTEST_SKIP() << "openssl has no legacy provider for DES";
    }

    // iv is null for ECB, which takes none. A failed run records a failure and returns an empty
    // vector, which then fails the caller's comparison too.
    static Bytes opensslEncrypt(const std::string& cipher, const Bytes& key, const Bytes* iv, const Bytes& plaintext)
    {
        TempFile input(plaintext);
        // -K passes the raw key as hex, so no password derivation takes part.
        std::string command = "openssl enc -" + cipher + " -provider legacy -provider default -K " + crypto::toHex(key);
        if (iv)
            command += " -iv " + crypto::toHex(*iv);
        command += " -in " + shellQuote(input.path());
        auto output = runCommand(command);
        EXPECT_TRUE(output.has_value()) << command;
        return output.value_or(Bytes {});
    }
};

TEST_F(DesAgainstOpenssl, CbcAndEcbAgreeForKeysAndLengths)
{
    const Bytes keys[] = {
        { 0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1 },
        { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77 }, // parity bits wrong throughout
        { 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01 }, // weak
        { 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE }, // semi-weak
    };
    const Bytes ivs[] = {
        { 0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF },
        Bytes(8, 0),
    };
    for (size_t k = 0; k < std::size(keys); ++k) {
        const Bytes& key = keys[k];
        // Keys 0 and 2 use the first IV, while keys 1 and 3 use the all-zero one.
        const Bytes& iv = ivs[k % std::size(ivs)];
        // Lengths 0, 8 and 16 are whole blocks and the rest leave a partial one. To match openssl,
        // padding must add 1 to 8 bytes, so length 7 gives 8 bytes and length 8 gives 16.
        for (size_t length : { 0u, 1u, 7u, 8u, 9u, 16u, 37u, 1000u }) {
            SCOPED_TRACE("key " + crypto::toHex(key) + ", length " + std::to_string(length));
            // The key index serves as the seed, so each key encrypts different plaintext.
            const Bytes plaintext = patternBytes(length, static_cast<unsigned>(k));

            const auto cbc = crypto::desCbcEncrypt(key, iv, plaintext);
            ASSERT_TRUE(cbc.ok());
            EXPECT_EQ(cbc.bytes(), opensslEncrypt("des-cbc", key, &iv, plaintext));

            const auto ecb = crypto::desEcbEncrypt(key, plaintext);
            ASSERT_TRUE(ecb.ok());
            EXPECT_EQ(ecb.bytes(), opensslEncrypt("des-ecb", key, nullptr, plaintext));
        }
    }
}

TEST_F(DesAgainstOpenssl, DecryptsWhatOpensslEncrypted)
{
    const Bytes key = { 0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73 };
    const Bytes iv = { 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18 };
    for (size_t length : { 0u, 5u, 8u, 23u, 64u }) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes plaintext = patternBytes(length, 99);

        // Decryption must remove openssl's padding to get the original length back; on failure the
        // error text is printed.
        const auto cbc = crypto::desCbcDecrypt(key, iv, opensslEncrypt("des-cbc", key, &iv, plaintext));
        ASSERT_TRUE(cbc.ok()) << crypto::describe(cbc.error());
        EXPECT_EQ(cbc.bytes(), plaintext);

        const auto ecb = crypto::desEcbDecrypt(key, opensslEncrypt("des-ecb", key, nullptr, plaintext));
        ASSERT_TRUE(ecb.ok()) << crypto::describe(ecb.error());
        EXPECT_EQ(ecb.bytes(), plaintext);
    }
}

} // namespace
