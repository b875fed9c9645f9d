#include "platform/foundation/character_set.h"
#include "platform/foundation/url.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ns::URL;

std::string show(const std::optional<std::string>& value) { return value ? *value : "<nil>"; }
std::string show(const std::optional<int>& value) { return value ? std::to_string(*value) : "<nil>"; }

struct ParseCase {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
};

TEST(URLParsing, SplitsComponents)
{
    const ParseCase cases[] = {
        { "http://user:pa%20ss@example.com:8080/a/b%20c/d.txt?x=1&y=%32#frag",
            "http", "user", "pa%20ss", "example.com", "8080", "/a/b c/d.txt", "x=1&y=%32", "frag" },
        { "https://example.com", "https", "<nil>", "<nil>", "example.com", "<nil>", "", "<nil>", "<nil>" },
        { "https://example.com/", "https", "<nil>", "<nil>", "example.com", "<nil>", "/", "<nil>", "<nil>" },
        { "HTTP://Example.COM/Dir/", "HTTP", "<nil>", "<nil>", "Example.COM", "<nil>", "/Dir", "<nil>", "<nil>" },
        { "http://[::1]:8080/status", "http", "<nil>", "<nil>", "::1", "8080", "/status", "<nil>", "<nil>" },
        { "http://[2001:db8::7]/", "http", "<nil>", "<nil>", "2001:db8::7", "<nil>", "/", "<nil>", "<nil>" },
        { "http://[v7.fe:80]/", "http", "<nil>", "<nil>", "v7.fe:80", "<nil>", "/", "<nil>", "<nil>" },
        { "http://example.com:/x", "http", "<nil>", "<nil>", "example.com", "<nil>", "/x", "<nil>", "<nil>" },
        { "ftp://anonymous@ftp.example.org/pub/", "ftp", "anonymous", "<nil>", "ftp.example.org", "<nil>", "/pub", "<nil>", "<nil>" },
        { "ftp://a%40b:@host", "ftp", "a@b", "", "host", "<nil>", "", "<nil>", "<nil>" },
        { "http://example.com/?#", "http", "<nil>", "<nil>", "example.com", "<nil>", "/", "", "" },
        { "mailto:someone@example.com", "mailto", "<nil>", "<nil>", "<nil>", "<nil>", "someone@example.com", "<nil>", "<nil>" },
        { "diru://track?no=123&from=a/b?c", "diru", "<nil>", "<nil>", "track", "<nil>", "", "no=123&from=a/b?c", "<nil>" },
        { "file:///tmp/a%20b.txt", "file", "<nil>", "<nil>", "<nil>", "<nil>", "/tmp/a b.txt", "<nil>", "<nil>" },
        { "http://%E5%BF%AB.example/%E9%80%92", "http", "<nil>", "<nil>", "快.example", "<nil>", "/递", "<nil>", "<nil>" },
        { "relative/path:x?q", "<nil>", "<nil>", "<nil>", "<nil>", "<nil>", "relative/path:x", "q", "<nil>" },
        { "//host.only", "<nil>", "<nil>", "<nil>", "host.only", "<nil>", "", "<nil>", "<nil>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->description(), c.text);
        EXPECT_EQ(show(url->scheme()), c.scheme);
        EXPECT_EQ(show(url->user()), c.user);
        EXPECT_EQ(show(url->password()), c.password);
        EXPECT_EQ(show(url->host()), c.host);
        EXPECT_EQ(show(url->port()), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(show(url->query()), c.query);
        EXPECT_EQ(show(url->fragment()), c.fragment);
    }
}

TEST(URLParsing, RejectsTextThatIsNotAURL)
{
    const char* texts[] = {
        "",
        "http://exa mple.com/",
        "http://example.com/a b",
        " http://example.com/",
        "http://example.com/\"quoted\"",
        "http://example.com/<tag>",
        "http://example.com/a\\b",
        "http://example.com/a|b",
        "http://example.com/{x}",
        "http://example.com/a^b",
        "http://example.com/`",
        "http://example.com/a\tb",
        "http://example.com/快",
        "http://example.com/%zz",
        "http://example.com/%4",
        "http://example.com/a%",
        "http://example.com/#a#b",
        "http://example.com/a[0]",
        "http://example.com/?a[]=1",
        "http://ex[ample.com/",
        "http://[::1/",
        "http://[::g]/",
        "http://[::1]x/",
        "http://example.com:80a/",
        "http://a@b@c/",
        "1http://example.com/",
        "://example.com",
        "a_b:c",
    };
    for (const char* text : texts)
        EXPECT_FALSE(URL::URLWithString(text)) << '"' << text << '"';
}

TEST(URLParsing, PathPiecesSpecifierAndEquality)
{
    auto url = URL::URLWithString("http://h/a/b%2Fc/archive.tar.gz/?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string> { "/", "a", "b/c", "archive.tar.gz" }));
    EXPECT_EQ(url->lastPathComponent(), "archive.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");
    EXPECT_EQ(url->resourceSpecifier(), "//h/a/b%2Fc/archive.tar.gz/?q#f");
    EXPECT_FALSE(url->isFileURL());
    EXPECT_EQ(URL::URLWithString("http://h")->pathComponents(), std::vector<std::string> {});
    EXPECT_EQ(URL::URLWithString("http://h/")->lastPathComponent(), "/");
    EXPECT_EQ(URL::URLWithString("a/b")->resourceSpecifier(), "a/b");

    auto same = URL::URLWithString("http://h/a/b%2Fc/archive.tar.gz/?q#f");
    EXPECT_TRUE(url->isEqual(*same));
    EXPECT_EQ(url->hash(), same->hash());
    EXPECT_FALSE(url->isEqual(*URL::URLWithString("http://h/a/b%2fc/archive.tar.gz/?q#f")));
    EXPECT_FALSE(url->isEqual(*ns::str(url->absoluteString())));
}

struct Resolution {
    const char* reference;
    const char* expected;
};

// RFC 3986 section 5.4, against its base "http://a/b/c/d;p?q".
TEST(URLResolution, NormalAndAbnormalExamples)
{
    const Resolution examples[] = {
        { "g:h", "g:h" }, { "g", "http://a/b/c/g" }, { "./g", "http://a/b/c/g" }, { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" }, { "//g", "http://g" }, { "?y", "http://a/b/c/d;p?y" }, { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" }, { "g#s", "http://a/b/c/g#s" }, { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" }, { "g;x", "http://a/b/c/g;x" }, { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { "", "http://a/b/c/d;p?q" }, { ".", "http://a/b/c/" }, { "./", "http://a/b/c/" }, { "..", "http://a/b/" },
        { "../", "http://a/b/" }, { "../g", "http://a/b/g" }, { "../..", "http://a/" }, { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        // Abnormal examples.
        { "../../../g", "http://a/g" }, { "../../../../g", "http://a/g" }, { "/./g", "http://a/g" },
        { "/../g", "http://a/g" }, { "g.", "http://a/b/c/g." }, { ".g", "http://a/b/c/.g" }, { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" }, { "./../g", "http://a/b/g" }, { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" }, { "g/../h", "http://a/b/c/h" }, { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" }, { "g?y/./x", "http://a/b/c/g?y/./x" }, { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" }, { "g#s/../x", "http://a/b/c/g#s/../x" }, { "http:g", "http:g" },
    };
    auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    for (const auto& example : examples) {
        auto resolved = URL::URLWithString(example.reference, base);
        ASSERT_TRUE(resolved) << '"' << example.reference << '"';
        EXPECT_EQ(resolved->absoluteString(), example.expected) << '"' << example.reference << '"';
    }
}

TEST(URLResolution, EdgesOfTheBase)
{
    EXPECT_EQ(URL::URLWithString("g", URL::URLWithString("http://a"))->absoluteString(), "http://a/g");
    EXPECT_EQ(URL::URLWithString("g", nullptr)->absoluteString(), "g");
    EXPECT_FALSE(URL::URLWithString("a b", URL::URLWithString("http://a/")));
}

TEST(FileURL, EscapesThePathAndMarksFolders)
{
    auto file = URL::fileURLWithPath("/no/such/a b%.txt");
    EXPECT_EQ(file->absoluteString(), "file:///no/such/a%20b%25.txt");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/no/such/a b%.txt");

    diru::testing::TemporaryDirectory folder;
    EXPECT_EQ(URL::fileURLWithPath(folder.path())->absoluteString(), "file://" + folder.path() + "/");

    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(URL::fileURLWithPath("rel/x")->path(), std::string(cwd) + "/rel/x");
}

TEST(URLAppending, EscapesTheComponentAndKeepsQueryAndFragment)
{
    const Resolution cases[] = {
        { "http://h", "http://h/a%20b%3F%23/c" },
        { "http://h/x", "http://h/x/a%20b%3F%23/c" },
        { "http://h/x/?q=1#f", "http://h/x/a%20b%3F%23/c?q=1#f" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(URL::URLWithString(c.reference)->URLByAppendingPathComponent("a b?#/c")->absoluteString(), c.expected);
}

TEST(PercentEscapes, LegalCharactersStayAndTheRestIsEscaped)
{
    const std::string legal = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:/?#[]@";
    EXPECT_EQ(ns::stringByAddingPercentEscapes(legal), legal);
    EXPECT_EQ(ns::stringByAddingPercentEscapes(" \"%<>\\^`{|}\x7F\n"), "%20%22%25%3C%3E%5C%5E%60%7B%7C%7D%7F%0A");
    EXPECT_EQ(ns::stringByAddingPercentEscapes("快递 📦"), "%E5%BF%AB%E9%80%92%20%F0%9F%93%A6");

    auto letters = ns::CharacterSet::letterCharacterSet();
    EXPECT_EQ(ns::percentEscape("a-快/1", *letters), "a%2D快%2F%31");
    EXPECT_EQ(ns::percentEscape("a\xFF", *letters), "a%FF");
}

TEST(PercentEscapes, UnescapingNeedsWellFormedEscapesAndUTF8)
{
    using namespace std::string_literals;
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "a%20b", "a b" },
        { "%E5%BF%AB%e9%80%92", "快递" },
        { "plain+text", "plain+text" },
        { "%00", "\0"s },
        { "%", std::nullopt },
        { "%2", std::nullopt },
        { "%zz", std::nullopt },
        { "%FF", std::nullopt },
        { "%C0%AF", std::nullopt },
        { "%ED%A0%80", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ns::percentUnescape(text), expected) << text;
}

} // namespace
