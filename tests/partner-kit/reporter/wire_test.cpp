/*
 * Checks the bytes the reporter sends. CMAHelper's RC4 step is compared with corvo_collector's
 * version and with python's cryptography library, and its gzip functions are round-tripped.
 * CMADispatcher::encodeBody chooses the encoding by length, and corvo_collector::readBatch reads
 * good batches and refuses broken ones. These cases use plain TEST without the reporter fixture
 * and call only static functions.
 */
#include "tests/partner-kit/reporter/reporter_support.h"

#include "corvo_collector.h"
#include "partner-kit/reporter/cma_wire_key.h"

#include <zlib.h>

namespace corvo::testing {
namespace {

// Turns bytes into a string, so they can be compared with the collector's string functions.
std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A JSON array text of exactly `size` bytes.
std::string batchOfSize(size_t size)
{
    // The head is 8 bytes and the tail 3, so size 256 gives an id of 245 x's. Any size must be at
    // least 11.
    std::string head = "[{\"ei\":\"";
    std::string tail = "\"}]";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(CMAWireTest, RC4AgreesWithAnIndependentImplementationAndUndoesItself)
{
    // The sizes include empty input and both sides of 256; the pattern i * 7 + 3 fills the bytes.
    for (size_t size : { 0, 1, 255, 256, 5000 }) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        auto original = bytes;
        // ChiperRC4 works in place. Applying it twice gives back the input, as with any stream
        // cipher under a fixed key.
        CMAHelper::ChiperRC4(bytes);
        EXPECT_EQ(text(bytes), corvo_collector::rc4(text(original))) << size;
        // An empty input has nothing to change, so only non-empty sizes must differ.
        if (size) {
            EXPECT_NE(bytes, original);
        }
        CMAHelper::ChiperRC4(bytes);
        EXPECT_EQ(bytes, original);
    }
}

TEST(CMAWireTest, GzipAndGunzipRoundTrip)
{
    std::vector<uint8_t> out;
    // An empty input or a null output answers -1.
    EXPECT_EQ(CMAHelper::GZip({}, &out), -1);
    EXPECT_EQ(CMAHelper::GZip({ 1, 2 }, nullptr), -1);
    for (size_t size : { 1, 100, 8192 * 3 + 17, 300000 }) {
        std::vector<uint8_t> input(size);
        for (size_t i = 0; i < size; ++i)
            input[i] = static_cast<uint8_t>((i * i) >> 3);
        std::vector<uint8_t> zipped, back;
        ASSERT_EQ(CMAHelper::GZip(input, &zipped), 0);
        // 0x1f 0x8b are the gzip magic bytes, so GZip writes a gzip wrapper rather than zlib's.
        EXPECT_EQ(zipped[0], 0x1f);
        EXPECT_EQ(zipped[1], 0x8b);
        ASSERT_EQ(CMAHelper::GUnzip(zipped, &back), 0) << size;
        EXPECT_EQ(back, input);
    }
    // zlib's own wrapper is read too; what is neither fails.
    std::vector<uint8_t> plain(1000, 'a'), wrapped(2000), back;
    uLongf length = wrapped.size();
    // compress writes zlib's own wrapper, which GUnzip must also read.
    ASSERT_EQ(compress(wrapped.data(), &length, plain.data(), plain.size()), Z_OK);
    wrapped.resize(length);
    ASSERT_EQ(CMAHelper::GUnzip(wrapped, &back), 0);
    EXPECT_EQ(back, plain);
    // Four arbitrary bytes and empty input both fail with -1.
    EXPECT_EQ(CMAHelper::GUnzip({ 1, 2, 3, 4 }, &back), -1);
    EXPECT_EQ(CMAHelper::GUnzip({}, &back), -1);
}

TEST(CMAWireTest, ShortBatchesGoAsTheyAreAndLongOnesCompressedWithTheirLength)
{
    // Headers the collector expects besides content-encoding.
    const std::map<std::string, std::string> base { { "connection", "keep-alive" }, { "content-type", "json" } };
    {
        // At 255 bytes the body is only enciphered, so its length stays 255.
        auto body = CMADispatcher::encodeBody(batchOfSize(255));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->contentEncoding, "rc4");
        EXPECT_EQ(body->bytes.size(), 255u);
        EXPECT_EQ(corvo_collector::rc4(text(body->bytes)), batchOfSize(255));
        auto headers = base;
        headers["content-encoding"] = body->contentEncoding;
        auto reading = corvo_collector::readBatch(headers, text(body->bytes));
        EXPECT_TRUE(reading.events) << reading.refusal;
    }
    {
        // At 256 bytes the body is gzipped and prefixed with the plain length in four big-endian
        // bytes. 00 00 01 00 is 256, followed by the gzip magic 0x1f.
        auto body = CMADispatcher::encodeBody(batchOfSize(256));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->contentEncoding, "rc4,gzip");
        const std::string plain = corvo_collector::rc4(text(body->bytes));
        EXPECT_EQ(plain.substr(0, 4), std::string("\x00\x00\x01\x00", 4));
        EXPECT_EQ(static_cast<uint8_t>(plain[4]), 0x1f);
        auto headers = base;
        headers["content-encoding"] = body->contentEncoding;
        auto reading = corvo_collector::readBatch(headers, text(body->bytes));
        ASSERT_TRUE(reading.events) << reading.refusal;
        // The decoded event keeps all 245 bytes of its id.
        EXPECT_EQ((*reading.events)[0]["ei"].get<std::string>().size(), 256u - 11);
    }

    // Python's own ARC4 reads the body back.
    diru::testing::TemporaryDirectory folder;
    // 300 bytes is over the threshold, so the script decrypts with ARC4, reads the 4-byte
    // big-endian length, and unpacks gzip (wbits 31). It then checks the text length against that
    // prefix.
    auto body = CMADispatcher::encodeBody(batchOfSize(300));
    std::ofstream(folder.file("body"), std::ios::binary).write(reinterpret_cast<const char*>(body->bytes.data()), static_cast<std::streamsize>(body->bytes.size()));
    // The script tries two module paths for ARC4 and ignores the warnings the library gives about
    // it.
    std::ofstream(folder.file("check.py")) << "import sys,zlib,struct,warnings\n"
                                              "warnings.simplefilter('ignore')\n"
                                              "from cryptography.hazmat.primitives.ciphers import Cipher\n"
                                              "try:\n"
                                              "  from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4\n"
                                              "except ImportError:\n"
                                              "  from cryptography.hazmat.primitives.ciphers.algorithms import ARC4\n"
                                              "key=sys.argv[2].encode()\n"
                                              "data=Cipher(ARC4(key),mode=None).decryptor().update(open(sys.argv[1],'rb').read())\n"
                                              "n=struct.unpack('>I',data[:4])[0]\n"
                                              "text=zlib.decompress(data[4:],31)\n"
                                              "assert len(text)==n,(len(text),n)\n"
                                              "print(text.decode())\n";
    // The RC4 key is passed to the script as its second argument.
    FILE* pipe = ::popen(("python3 '" + folder.file("check.py") + "' '" + folder.file("body") + "' " + CMAWireRC4Key + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[1024];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, batchOfSize(300) + "\n");
}

TEST(CMAWireTest, TheCollectorRefusesWhatIsNotASoundBatch)
{
    // A header set the collector accepts; each case below spoils one thing.
    const std::map<std::string, std::string> good { { "connection", "keep-alive" }, { "content-type", "json" }, { "content-encoding", "rc4" } };
    struct Case {
        const char* name;
        std::map<std::string, std::string> headers;
        std::string body;
        // Where the case is about one reason: the refusal gives it.
        std::string reason {};
    };
    auto withEncoding = [&](const char* encoding) {
        auto headers = good;
        headers["content-encoding"] = encoding;
        return headers;
    };
    // The brackets nest 100000 deep and are valid JSON, and encodeBody wraps them as a real body.
    // Only the depth makes the batch unsound, and the refusal must name the 64-level limit.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto nested = CMADispatcher::encodeBody("[{\"ei\":" + deep + "}]");
    ASSERT_TRUE(nested);
    // "gzip without a prefix" is two bytes, too short for the 4-byte length. "a prefix and no
    // gzip" has the length but plain text after it.
    const Case cases[] = {
        { "wrong content type", { { "connection", "keep-alive" }, { "content-type", "text/plain" }, { "content-encoding", "rc4" } }, corvo_collector::rc4("[{}]") },
        { "no encoding", withEncoding(""), corvo_collector::rc4("[{}]") },
        { "not enciphered", good, "[{}]" },
        { "an object, not an array", good, corvo_collector::rc4("{}") },
        { "an array of numbers", good, corvo_collector::rc4("[1,2]") },
        { "gzip without a prefix", withEncoding("rc4,gzip"), corvo_collector::rc4("ab") },
        { "a prefix and no gzip", withEncoding("rc4,gzip"), corvo_collector::rc4(std::string("\0\0\1\0", 4) + "plain") },
        { "empty", good, "" },
        { "an event nested 100,000 deep", withEncoding(nested->contentEncoding.c_str()), text(nested->bytes), "nested deeper than 64 levels" },
    };
    for (const auto& test : cases) {
        auto reading = corvo_collector::readBatch(test.headers, test.body);
        EXPECT_FALSE(reading.events) << test.name;
        // Every refusal carries a reason text, even when the case does not check which one.
        EXPECT_FALSE(reading.refusal.empty()) << test.name;
        if (!test.reason.empty())
            EXPECT_EQ(reading.refusal, test.reason) << test.name;
    }
}

} // namespace
} // namespace corvo::testing
