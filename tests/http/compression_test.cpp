// Body compression: our gzip read by gzip(1), gzip's and zlib-wrapped data read by us, files.
#include "http/http_data_compressor.h"
#include "http/http_request.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <zlib.h>

using namespace http;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 7 + i / 13) % 251);
    return text;
}

class CompressionTest : public ::testing::Test {
protected:
    std::string m_dir = ::testing::TempDir() + "/compression-" + std::to_string(::getpid());
    void SetUp() override { std::system(("mkdir -p " + m_dir).c_str()); }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
};

TEST_F(CompressionTest, GzipReadsWhatWeWriteAndWeReadGzipAndZlib)
{
    for (size_t size : { size_t { 1 }, size_t { 1000 }, size_t { 262144 }, size_t { 262145 } }) {
        auto source = pattern(size);
        std::shared_ptr<ns::Error> error;
        auto packed = HttpDataCompressor::compressData(*ns::Data::withString(source), &error);
        ASSERT_TRUE(packed) << size;
        EXPECT_EQ(packed->bytes()[0], 0x1F);
        EXPECT_EQ(packed->bytes()[1], 0x8B);
        writeFile(m_dir + "/ours.gz", std::string(packed->view()));
        ASSERT_EQ(std::system(("gzip -dc " + m_dir + "/ours.gz > " + m_dir + "/ours").c_str()), 0);
        EXPECT_EQ(readFile(m_dir + "/ours"), source) << size;

        writeFile(m_dir + "/theirs", source);
        ASSERT_EQ(std::system(("gzip -kf " + m_dir + "/theirs").c_str()), 0);
        auto theirs = HttpDataDecompressor::uncompressData(*ns::Data::withString(readFile(m_dir + "/theirs.gz")), &error);
        ASSERT_TRUE(theirs) << size;
        EXPECT_EQ(theirs->view(), source);

        uLongf bound = compressBound(static_cast<uLong>(size));
        std::string zlibbed(bound, '\0');
        compress(reinterpret_cast<Bytef*>(zlibbed.data()), &bound, reinterpret_cast<const Bytef*>(source.data()), static_cast<uLong>(size));
        zlibbed.resize(bound);
        auto inflated = HttpDataDecompressor::uncompressData(*ns::Data::withString(zlibbed), &error);
        ASSERT_TRUE(inflated);
        EXPECT_EQ(inflated->view(), source);
    }
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(HttpDataCompressor::compressData(*ns::Data::create(), &error));
    EXPECT_FALSE(error);
}

TEST_F(CompressionTest, ChunkByChunkInflationGivesWhatWholeInflationGives)
{
    // Highly compressible: a few input bytes inflate to far more than the buffer a chunk starts
    // with. Cut before its trailer (a response cut short), the last chunk still gives all it
    // holds, but the stream never ends: whole inflation of it is an error, not a shorter body.
    std::string source(200000, 'z');
    for (size_t i = 0; i < source.size(); i += 997)
        source[i] = 'y';
    auto full = HttpDataCompressor::compressData(*ns::Data::withString(source), nullptr);
    for (size_t cut : { size_t { 0 }, size_t { 8 }, size_t { 12 }, full->length() / 2 }) {
        auto packed = full->subdataWithRange(0, full->length() - cut);
        std::shared_ptr<ns::Error> wholeError;
        auto whole = HttpDataDecompressor::uncompressData(*packed, &wholeError);
        if (cut == 0) {
            ASSERT_TRUE(whole);
            EXPECT_EQ(whole->view(), source);
        } else {
            EXPECT_FALSE(whole) << cut;
            ASSERT_TRUE(wholeError) << cut;
            EXPECT_EQ(wholeError->code(), HttpErrorCompression);
            EXPECT_EQ(wholeError->localizedDescription(), "Decompression of data failed with code -5");
        }
        for (size_t chunk : { size_t { 1 }, size_t { 4 }, size_t { 64 }, size_t { 4096 } }) {
            auto decompressor = HttpDataDecompressor::decompressor();
            std::string out;
            for (size_t at = 0; at < packed->length(); at += chunk) {
                std::shared_ptr<ns::Error> error;
                auto piece = decompressor->uncompressBytes(packed->bytes() + at, std::min(chunk, packed->length() - at), &error);
                ASSERT_FALSE(error) << chunk;
                if (piece)
                    out += piece->view();
            }
            EXPECT_EQ(decompressor->streamEnded(), cut == 0) << "cut " << cut << " chunk " << chunk;
            EXPECT_TRUE(source.starts_with(out)) << "cut " << cut << " chunk " << chunk;
            if (cut <= 8) {
                EXPECT_EQ(out.size(), source.size()) << "cut " << cut << " chunk " << chunk;
            }
        }
    }
}

TEST_F(CompressionTest, CorruptInputIsACode11Error)
{
    std::shared_ptr<ns::Error> error;
    auto packed = HttpDataCompressor::compressData(*ns::Data::withString(pattern(5000)), &error);
    std::string broken(packed->view());
    broken[20] ^= 0x55;
    broken[21] ^= 0x55;
    EXPECT_FALSE(HttpDataDecompressor::uncompressData(*ns::Data::withString(broken), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HttpRequestErrorDomain);
    EXPECT_EQ(error->code(), HttpErrorCompression);
    EXPECT_EQ(error->localizedDescription().rfind("Decompression of data failed with code", 0), 0u);
}

TEST_F(CompressionTest, FilesOfEveryAwkwardSizeRoundTripAndBadPathsSayWhy)
{
    for (size_t size : { size_t { 0 }, size_t { 262144 }, size_t { 600000 } }) {
        auto source = pattern(size);
        writeFile(m_dir + "/in", source);
        std::shared_ptr<ns::Error> error;
        ASSERT_TRUE(HttpDataCompressor::compressDataFromFile(m_dir + "/in", m_dir + "/in.gz", &error)) << size;
        ASSERT_EQ(std::system(("gzip -dc " + m_dir + "/in.gz > " + m_dir + "/check").c_str()), 0) << size;
        EXPECT_EQ(readFile(m_dir + "/check"), source);
        ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(m_dir + "/in.gz", m_dir + "/out", &error)) << size;
        EXPECT_EQ(readFile(m_dir + "/out"), source);
    }
    // A file cut short inflates to an error, not to a shorter file.
    auto packed = HttpDataCompressor::compressData(*ns::Data::withString(pattern(600000)), nullptr);
    writeFile(m_dir + "/cut.gz", std::string(packed->view().substr(0, packed->length() / 2)));
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(m_dir + "/cut.gz", m_dir + "/out", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Decompression of data failed with code -5");
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(m_dir + "/in", m_dir + "/no/such/dir/x.gz", &error));
    EXPECT_NE(error->localizedDescription().find("we were to create a file at"), std::string::npos);
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(m_dir + "/missing", m_dir + "/x.gz", &error));
    EXPECT_NE(error->localizedDescription().find("failed the file does not exist"), std::string::npos);
}

TEST_F(CompressionTest, EveryMemberInflatesAndBytesAfterTheEndAreAnError)
{
    auto gz = [](const std::string& text) { return std::string(HttpDataCompressor::compressData(*ns::Data::withString(text), nullptr)->view()); };
    std::string zlibbed(64, '\0');
    uLongf length = zlibbed.size();
    compress(reinterpret_cast<Bytef*>(zlibbed.data()), &length, reinterpret_cast<const Bytef*>("abc"), 3);
    zlibbed.resize(length);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> inflated;
    };
    const Case cases[] = {
        { "two members", gz("one,") + gz(pattern(300000)), "one," + pattern(300000) },
        { "zeros after the last member", gz("abc") + std::string(300, '\0'), std::string("abc") },
        { "zeros between members", gz("abc") + std::string(3, '\0') + gz("def"), std::string("abcdef") },
        { "text after the end", gz("abc") + "garbage", std::nullopt },
        { "text after zeros", gz("abc") + std::string(3, '\0') + "x", std::nullopt },
        { "a member cut short", gz("abc") + gz("def").substr(0, 15), std::nullopt },
        { "anything after zlib data", zlibbed + gz("def"), std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<ns::Error> error;
        auto whole = HttpDataDecompressor::uncompressData(*ns::Data::withString(testCase.bytes), &error);
        writeFile(m_dir + "/in.gz", testCase.bytes);
        std::shared_ptr<ns::Error> fileError;
        bool filed = HttpDataDecompressor::uncompressDataFromFile(m_dir + "/in.gz", m_dir + "/out", &fileError);
        // Fed a few bytes at a time, as a response arrives.
        auto decompressor = HttpDataDecompressor::decompressor();
        std::string pieces;
        std::shared_ptr<ns::Error> pieceError;
        for (size_t at = 0; at < testCase.bytes.size() && !pieceError; at += 7) {
            auto chunk = testCase.bytes.substr(at, 7);
            if (auto piece = decompressor->uncompressBytes(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &pieceError))
                pieces += piece->view();
        }
        if (testCase.inflated) {
            ASSERT_TRUE(whole) << error->localizedDescription();
            EXPECT_TRUE(whole->view() == *testCase.inflated);
            EXPECT_TRUE(filed);
            EXPECT_TRUE(readFile(m_dir + "/out") == *testCase.inflated);
            EXPECT_FALSE(pieceError);
            EXPECT_TRUE(decompressor->streamEnded());
            EXPECT_TRUE(pieces == *testCase.inflated);
            continue;
        }
        EXPECT_FALSE(whole);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), HttpErrorCompression);
        EXPECT_FALSE(filed);
        EXPECT_TRUE(pieceError || !decompressor->streamEnded());
    }
}

} // namespace
