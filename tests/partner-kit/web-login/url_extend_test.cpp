// The web login's URL text operations, as the page and the browser hand them over: the two
// parsers' differences, escaping of values, and text that does not decode.
#include "partner-kit/web-login/script_text.h"
#include "partner-kit/web-login/url_extend.h"

#include <gtest/gtest.h>

namespace {

// Renders a dictionary as "[key=value]" pairs in the order enumerateKeysAndObjects visits them, so
// one string check covers content and order; an empty dictionary gives "".
std::string text(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    std::string out;
    // The stop flag is never set, so every pair is visited.
    dictionary->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) { out += "[" + key->description() + "=" + value->description() + "]"; });
    return out;
}

TEST(URLExtendTest, ParsersDifferOnKeysSeparatorsAndPieces)
{
    struct Case {
        std::string text;
        std::string afterHash;  // dictionaryByParseUrlFromSeparator "#"
        std::string wholeText;  // parseURLParams
    };
    // Rows trace the differences: parseURLParams splits the whole text on "&", so its first key
    // keeps the scheme and host, while the hash parser reads only what follows "#" and gives
    // nothing when there is none; pieces with no "=" are dropped by both, but an empty key
    // survives only in parseURLParams; only the first "=" splits, giving k=v=w; parseURLParams
    // decodes values but not its first key; an escape that does not decode stays as written; a
    // repeated key keeps its last value, so dup=1,2,3 gives dup=3.
    const Case cases[] = {
        { "auth://h#access_token=T&expires_in=7776000&openid=O", "[access_token=T][expires_in=7776000][openid=O]", "[auth://h#access_token=T][expires_in=7776000][openid=O]" },
        { "auth://h?access_token=T", "", "[auth://h?access_token=T]" },
        { "#a%20b=c%20d&e=f", "[a b=c d][e=f]", "[#a%20b=c d][e=f]" },
        { "#novalue&=x&k=v=w&k2=v2", "[k=v=w][k2=v2]", "[=x][k=v=w][k2=v2]" },
        { "auth://h#access_token=QUJD==&expires_in=60", "[access_token=QUJD==][expires_in=60]", "[auth://h#access_token=QUJD==][expires_in=60]" },
        { "#bad=%E4%B8&odd=%zz&ok=%E4%BD%A0", "[bad=%E4%B8][odd=%zz][ok=你]", "[#bad=%E4%B8][odd=%zz][ok=你]" },
        { "#dup=1&dup=2&dup=3", "[dup=3]", "[#dup=1][dup=3]" },
        { "", "", "" },
        { "#", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(corvo::dictionaryByParseUrlFromSeparator(c.text, "#")), c.afterHash) << c.text;
        EXPECT_EQ(text(corvo::parseURLParams(c.text)), c.wholeText) << c.text;
    }
    // With "?" as the separator, "#" is plain text, so y stays inside the value of x.
    EXPECT_EQ(text(corvo::dictionaryByParseUrlFromSeparator("auth://h?x=1#y", "?")), "[x=1#y]");
}

TEST(URLExtendTest, ValuesAreEscapedOnceAndUrlsBuiltInOrder)
{
    // ":" and "/" become %3A and %2F while "." is kept.
    EXPECT_EQ(corvo::stringByEncodeUrl("auth://www.corvo.test"), "auth%3A%2F%2Fwww.corvo.test");
    // Already escaped text is not escaped twice; an escape that does not decode is escaped as text.
    EXPECT_EQ(corvo::stringByEncodeUrl("a%20b"), "a%20b");
    // A "%" not followed by two hex digits is itself escaped to %25, unlike "a%20b" above.
    EXPECT_EQ(corvo::stringByEncodeUrl("100%"), "100%25");
    // Every reserved character and the space are percent-coded, the space as %20 rather than "+";
    // a non-ASCII character is coded byte by byte from its UTF-8 form, and "~" is kept.
    EXPECT_EQ(corvo::stringByEncodeUrl("!*'();:@&=+$,/?%#[] 你~"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%E4%BD%A0~");

    auto params = ns::Dictionary::create({ { "response_type", ns::str("token") }, { "redirect_uri", ns::str("auth://www.corvo.test") }, { "scope", ns::str("a,b") } });
    // Parameters follow the dictionary's insertion order, and each value is escaped by the same
    // rules, so "," becomes %2C.
    EXPECT_EQ(corvo::generateUrlString("https://h/m_authorize", params)->utf8(), "https://h/m_authorize?response_type=token&redirect_uri=auth%3A%2F%2Fwww.corvo.test&scope=a%2Cb");
    // An empty dictionary still appends "?", while nullptr appends nothing.
    EXPECT_EQ(corvo::generateUrlString("https://h/x", ns::Dictionary::create())->utf8(), "https://h/x?");
    EXPECT_EQ(corvo::generateUrlString("https://h/x", nullptr)->utf8(), "https://h/x");
    // Spaces, tabs, CR and LF go from both ends, but the inner space stays.
    EXPECT_EQ(corvo::trim(*ns::str(" \n\t a b \r\n"))->utf8(), "a b");
}

TEST(ScriptTextTest, CallbackNamesAndLiterals)
{
    // A name passes only as dot-separated segments of ASCII letters, digits, "_" and "$", none
    // empty and none starting with a digit.
    for (const char* name : { "done", "app.login.done", "_a$.b1", "$" })
        EXPECT_TRUE(corvo::isPlainDottedIdentifier(name)) << name;
    for (const char* name : { "", ".", "a.", ".a", "a..b", "1a", "a.1b", "alert(1)", "a;b", "a b", "a[0]", "a-b", "你", "a\nb" })
        EXPECT_FALSE(corvo::isPlainDottedIdentifier(name)) << name;

    EXPECT_EQ(corvo::javaScriptStringLiteral("A"), "'A'");
    EXPECT_EQ(corvo::javaScriptStringLiteral("'); alert(1); ('\\\"</script>"), "'\\'); alert(1); (\\'\\\\\\\"\\u003c/script>'");
    EXPECT_EQ(corvo::javaScriptStringLiteral("a\nb\x01\xE2\x80\xA8\xE2\x80\xA9你"), "'a\\u000ab\\u0001\\u2028\\u2029你'");
    // Only the two line-separator characters are escaped; the JSON quotes are left alone.
    EXPECT_EQ(corvo::scriptSafeJSON("{\"a\":\"x\xE2\x80\xA8y\xE2\x80\xA9\"}"), "{\"a\":\"x\\u2028y\\u2029\"}");
}

} // namespace
