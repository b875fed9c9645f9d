/*
 * Checks the KK base64 codec and the KK API URL coder and decoder. The codec is compared byte for
 * byte with Python's base64 module on random input, and its lenient decoding is pinned case by
 * case. The URL coder is tested on a round trip: a dictionary is assembled into a URL without
 * escaping, and the decoder splits that URL back into scheme, host, path and query. A second URL
 * pins how the decoder treats odd query pairs.
 */
#include "partner-kit/kk-messaging/kk_api_url_coding.h"
#include "partner-kit/kk-messaging/kk_base64.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/string.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using namespace kk;

TEST(KKBase64, MatchesPythonOnRandomBytes)
{
    // `command -v` exits nonzero when python3 is not on the PATH, so the comparison is skipped
    // rather than failed.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    diru::testing::TemporaryDirectory folder;
    // A fixed seed gives the same bytes on every run, so a mismatch reported by the script can be
    // reproduced.
    std::mt19937 random(24);
    std::string encoded;
    // The bytes of every length are written back to back into one file; the script splits them
    // again by the lengths it reads from "ours".
    std::ofstream raw(folder.file("raw"), std::ios::binary);
    // Lengths 0 to 70 cover every padding case many times; one of 4000 checks the single line.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    lengths.push_back(4000);
    for (size_t length : lengths) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        raw.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string text = kkBase64Encode(bytes.data(), bytes.size());
        // Even the 4000-byte input, which encodes to 1334 groups of 4 characters (5336
        // characters), must come out as one unbroken line.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // Length 0 skips the round trip because the decoder refuses empty text, as the next test
        // shows.
        if (length) {
            auto back = kkBase64Decode(text);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, bytes);
        }
        // A zero length gives the line "0 " with empty text, which Python's partition turns into
        // an empty string, matching b64encode of no bytes.
        encoded += std::to_string(length) + " " + text + "\n";
    }
    raw.close();
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("ours"), std::string_view(encoded)));
    const char* script = R"(
import base64, sys
raw = open(sys.argv[1], 'rb').read()
at = 0
for line in open(sys.argv[2]):
    length, _, text = line.rstrip('\n').partition(' ')
    chunk = raw[at:at + int(length)]
    at += int(length)
    assert base64.b64encode(chunk).decode() == text, (length, text)
    assert base64.b64decode(text) == chunk
)";
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    // Each Python assert raises on a mismatch, and any raise makes the process exit nonzero, so 0
    // means every line matched both ways.
    EXPECT_EQ(std::system(("python3 " + folder.file("check.py") + " " + folder.file("raw") + " " + folder.file("ours")).c_str()), 0);
}

TEST(KKBase64, DecodingIsLenientInKKsWay)
{
    struct Case {
        std::string_view text;
        // An empty optional means the decode must fail.
        std::optional<std::string_view> bytes;
    } cases[] = {
        { "aGVsbG8=", "hello" },
        { "aGVs\nbG8=", "hello" },            // line breaks are skipped
        { "aG Vs\r\nb*G8=", "hello" },        // so is every byte outside the alphabet
        { "aGVsbA==", "hell" },
        { "aGV", std::nullopt },              // three characters
        { "", std::nullopt },
        { "\n\n", std::nullopt },             // nothing left
        { "aGVsbG8", std::nullopt },
        { "aG=sbG8=", "h`,lo" },              // "=" inside is a zero digit: "aGAs"
        { "====", std::string_view("\0", 1) },  // the third "=" drops two of three bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto decoded = kkBase64Decode(c.text);
        // The ASSERT stops the loop at the first case whose success or failure differs, before
        // `*c.bytes` could be read from an empty optional.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
}

TEST(KKApiURLCoding, AssemblesAndSplitsWithoutEscaping)
{
    auto query = ns::MutableDictionary::create();
    query->setObject(ns::str("app"), "src_type");
    query->setObject(ns::str("5L2g5aW9+/=="), "title");
    query->setObject(ns::str("text"), "file_type");
    auto url = KKApiURLEncoder::urlWithScheme("mkkapi", "share", "/to_fri", query);
    ASSERT_TRUE(url);
    // The "+", "/" and "=" of the title appear as given, and the pairs keep the order in which the
    // keys were set.
    EXPECT_EQ(url->absoluteString(), "mkkapi://share/to_fri?src_type=app&title=5L2g5aW9+/==&file_type=text");
    // With no path and an empty query, the result is only scheme and host, with no "?".
    EXPECT_EQ(KKApiURLEncoder::urlWithScheme("mkkapi", "share", std::nullopt, ns::MutableDictionary::create())->absoluteString(), "mkkapi://share");
    // Without a scheme no URL is built at all.
    EXPECT_FALSE(KKApiURLEncoder::urlWithScheme(std::nullopt, "share", "/to_fri", query));

    auto decoder = KKApiURLDecoder::decoderWithUrl(url);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->scheme, "mkkapi");
    EXPECT_EQ(decoder->host, "share");
    EXPECT_EQ(decoder->path, "/to_fri");
    EXPECT_TRUE(decoder->queryItem->isEqual(*query));

    // First "=" splits; no "=" skips; a trailing "=" is an empty value; later keys win; no
    // percent-decoding.
    auto odd = KKApiURLDecoder::decoderWithUrl(ns::URL::URLWithString("corvo1://request_from_kk/view?a=b=c&flag&e=&a2=%41&a=x"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->queryItem->count(), 3u);
    EXPECT_EQ(odd->queryItem->objectForKeyAs<ns::String>("a")->utf8(), "x");
    EXPECT_EQ(odd->queryItem->objectForKeyAs<ns::String>("e")->utf8(), "");
    EXPECT_EQ(odd->queryItem->objectForKeyAs<ns::String>("a2")->utf8(), "%41");
    EXPECT_FALSE(odd->queryItem->objectForKey("flag"));
    // A null URL yields no decoder.
    EXPECT_FALSE(KKApiURLDecoder::decoderWithUrl(nullptr));
}
