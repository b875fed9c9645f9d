/*
 * Checks the request and response value types and the form-value escaping set. Requests start with
 * fixed defaults, keep header fields case-insensitively in first-set order, throw ns::Exception on
 * input that would break the request head, and give copies that later changes to the mutable
 * original do not reach. Responses derive MIME type, text encoding and expected length from their
 * header fields. The escaping test pins down which characters a form value keeps unescaped.
 */
#include "platform/foundation/character_set.h"
#include "platform/foundation/data.h"
#include "platform/foundation/url.h"
#include "platform/net/url_escaping.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace net;

namespace {

std::shared_ptr<ns::URL> url(const char* text)
{
    return ns::URL::URLWithString(text);
}

TEST(URLRequestTest, DefaultsAreThePlatforms)
{
    auto request = URLRequest::requestWithURL(url("http://127.0.0.1/a"));
    EXPECT_EQ(request->className(), "NSURLRequest");
    EXPECT_EQ(request->HTTPMethod(), "GET");
    EXPECT_EQ(request->timeoutInterval(), 60);
    EXPECT_EQ(request->cachePolicy(), URLRequestCachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(request->HTTPBody(), nullptr);
    EXPECT_TRUE(request->allHTTPHeaderFields().isEmpty());
}

TEST(URLRequestTest, HeaderFieldsIgnoreCaseAndKeepTheirPlace)
{
    auto request = MutableURLRequest::requestWithURL(url("http://127.0.0.1/"));
    // Setting a name already present in any case replaces the value but keeps the first spelling
    // and place, so after content-type below the field is still Content-Type, first; addValue
    // instead joins values with ", ", giving "gzip, br".
    request->setValue("text/plain", "Content-Type");
    request->setValue("1", "X-First");
    request->setValue("application/json", "content-type");
    request->addValue("gzip", "Accept-Encoding");
    request->addValue("br", "ACCEPT-ENCODING");

    EXPECT_EQ(request->valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request->valueForHTTPHeaderField("accept-encoding"), "gzip, br");
    EXPECT_EQ(request->valueForHTTPHeaderField("X-Missing"), std::nullopt);
    const auto& fields = request->allHTTPHeaderFields().fields();
    // Three fields remain, Content-Type, X-First and Accept-Encoding, in the order each name was
    // first set.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].first, "Content-Type");
    EXPECT_EQ(fields[1].first, "X-First");
}

TEST(URLRequestTest, RejectsWhatWouldBreakTheRequestHead)
{
    auto request = MutableURLRequest::requestWithURL(url("http://127.0.0.1/"));
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Each change must throw and leave the request untouched, which the checks after the loop
    // confirm: no header field and the method still GET.
    const Case cases[] = {
        { "name with space", [&] { request->setValue("v", "Bad Name"); } },
        { "empty name", [&] { request->setValue("v", ""); } },
        { "name with line break", [&] { request->addValue("v", "X-A\r\nX-B"); } },
        { "value with line break", [&] { request->setValue("a\r\nInjected: yes", "X-A"); } },
        { "value with NUL", [&] { request->setValue(std::string_view("a\0b", 3), "X-A"); } },
        { "method with space", [&] { request->setHTTPMethod("GET /other"); } },
        { "empty method", [&] { request->setHTTPMethod(""); } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_THROW(testCase.change(), ns::Exception);
    }
    EXPECT_TRUE(request->allHTTPHeaderFields().isEmpty());
    EXPECT_EQ(request->HTTPMethod(), "GET");
}

TEST(URLRequestTest, CopiesDoNotFollowLaterChanges)
{
    auto body = ns::MutableData::create({ 'a', 'b' });
    auto request = MutableURLRequest::requestWithURL(url("http://127.0.0.1/a"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 5);
    request->setHTTPMethod("POST");
    request->setHTTPBody(body);
    request->setValue("1", "X-A");
    // Appended after setHTTPBody, yet the copy still reads "ab", so the request kept the body's
    // bytes as they were when set.
    body->appendBytes("c", 1);

    // ns::as yields null unless the object is a URLRequest; copying a mutable request gives the
    // immutable class.
    auto copy = ns::as<URLRequest>(request->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->className(), "NSURLRequest");
    request->setHTTPMethod("PUT");
    request->setValue("2", "X-A");
    request->setURL(url("http://127.0.0.1/b"));

    EXPECT_EQ(copy->HTTPMethod(), "POST");
    EXPECT_EQ(copy->HTTPBody()->view(), "ab");
    EXPECT_EQ(copy->valueForHTTPHeaderField("X-A"), "1");
    EXPECT_EQ(copy->URL()->absoluteString(), "http://127.0.0.1/a");
    EXPECT_EQ(copy->timeoutInterval(), 5);
    EXPECT_EQ(copy->cachePolicy(), URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    // Copying an immutable request hands back the same object.
    EXPECT_EQ(copy->copy(), copy);

    auto mutableCopy = ns::as<MutableURLRequest>(copy->mutableCopy());
    ASSERT_TRUE(mutableCopy);
    EXPECT_EQ(mutableCopy->HTTPBody()->view(), "ab");
}

TEST(HTTPURLResponseTest, ReadsTheBodyDescriptionFromHeaderFields)
{
    struct Case {
        std::optional<std::string> contentType;
        std::optional<std::string> contentLength;
        std::string mimeType;
        std::string encoding;
        long long length;
    };
    // The MIME type is lower-cased with parameters after ';' dropped; charset is found in any case
    // and position, quotes removed, its value keeping its case; Content-Length is read after
    // trimming spaces, and a negative, partly numeric or overflowing length gives UnknownLength.
    const Case cases[] = {
        { "text/HTML; charset=\"UTF-8\"", "12", "text/html", "UTF-8", 12 },
        { "application/json;charset=utf-8", std::nullopt, "application/json", "utf-8", URLResponse::UnknownLength },
        { "text/plain; format=flowed; CharSet=gbk", " 42 ", "text/plain", "gbk", 42 },
        { "image/png", "-5", "image/png", "", URLResponse::UnknownLength },
        { std::nullopt, "12abc", "", "", URLResponse::UnknownLength },
        { std::nullopt, "99999999999999999999999", "", "", URLResponse::UnknownLength },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.contentType.value_or("(none)") + " / " + testCase.contentLength.value_or("(none)"));
        HTTPHeaderFields fields;
        if (testCase.contentType)
            fields.setValue("Content-Type", *testCase.contentType);
        if (testCase.contentLength)
            fields.setValue("content-length", *testCase.contentLength);
        auto response = HTTPURLResponse::create(url("http://127.0.0.1/x"), 200, fields);
        EXPECT_EQ(response->MIMEType(), testCase.mimeType);
        EXPECT_EQ(response->textEncodingName(), testCase.encoding);
        EXPECT_EQ(response->expectedContentLength(), testCase.length);
        // The raw header value comes back as given, untouched by the parsing above.
        EXPECT_EQ(response->valueForHTTPHeaderField("CONTENT-TYPE"), testCase.contentType);
    }
}

TEST(URLEscapingTest, FormValueSetEscapesEverythingButUnreservedLettersDigitsAndMarks)
{
    const auto& allowed = *URLFormValueAllowedCharacterSet();
    const std::string special = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
    // Guards the table so that a lost character fails here instead of silently going untested.
    ASSERT_EQ(special.size(), 30u);
    for (char c : special) {
        char expected[4];
        // Builds the expected escape from the byte in upper-case hex, so a space becomes "%20".
        std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned char>(c));
        EXPECT_EQ(ns::percentEscape(std::string(1, c), allowed), expected) << "character '" << c << "'";
    }
    // Only ASCII letters, digits, '-', '.' and '_' pass unescaped; '~' is in the escaped list
    // above.
    const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._";
    EXPECT_EQ(ns::percentEscape(kept, allowed), kept);
    // Base64 text as the service client sends it, and text beyond ASCII byte by byte.
    EXPECT_EQ(ns::percentEscape("q+/w==", allowed), "q%2B%2Fw%3D%3D");
    EXPECT_EQ(ns::percentEscape("\xE5\x8C\x85\n", allowed), "%E5%8C%85%0A");
}

} // namespace
