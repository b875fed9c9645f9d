/*
 * Tests conversion between KK messages and URLs. KKApiMessageUtil::URLWithMessage checks each
 * object against its limits and builds a share URL with base64 fields in the query, and
 * messageWithURL parses the request and response URLs that come back on the application's scheme.
 * Before each test the fixture closes the log, resets the pasteboard manager, sets the scheme and
 * captures stdout; afterwards it undoes each of these, so large data left on a pasteboard does not
 * carry over to the next test. Each refusal is checked through the last log line it leaves.
 */
#include "partner-kit/kk-messaging/kk_api_converter.h"
#include "partner-kit/kk-messaging/kk_api_log.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "tests/partner-kit/kk-messaging/kk_log_reading.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kk;

namespace {

class KKMessageURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Closed both here and in TearDown, so that each test starts and ends with no log open.
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        // Built URLs take their callback_name from this scheme, and asViewURL below builds replies
        // on it.
        KKApiDatastore::instance().setScheme("KK0000A1B2");
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        // Clears the scheme so that later tests see none set.
        KKApiDatastore::instance().setScheme(std::nullopt);
    }

    // Reads the newest line written through the KK log.
    static std::string lastLogMessage() { return kk_testing::lastLogMessage(); }

    diru::testing::TemporarySandbox m_sandbox;
};

// Concatenates count copies of unit; with a three-byte character such as "包", the byte length is
// three times count.
std::string repeated(std::string_view unit, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Fills count bytes with 0x5a; only the size matters for the limit checks.
std::shared_ptr<ns::Data> bytes(size_t count) { return ns::Data::create(std::vector<uint8_t>(count, 0x5a)); }

std::shared_ptr<ns::URL> link(std::string_view text) { return ns::URL::URLWithString(text); }

// KK answers a shared message by opening the same query on the application's scheme.
std::shared_ptr<ns::URL> asViewURL(const std::shared_ptr<ns::URL>& sent)
{
    // Reuses the whole query of the sent URL on the view path; it dereferences query(), so the
    // sent URL must have one.
    return ns::URL::URLWithString("KK0000A1B2://request_from_kk/view?" + *sent->query());
}

} // namespace

TEST_F(KKMessageURLTest, LimitsHoldAtEachBoundaryWithTheirLogLines)
{
    // Each helper builds an object that can break exactly one limit, with every other field valid.
    auto text = [](std::string body) { return KKApiTextObject::objectWithText(std::move(body)); };
    auto titled = [&](std::string title) {
        auto object = text("x");
        object->title = std::move(title);
        return object;
    };
    auto described = [&](std::string description) {
        auto object = text("x");
        object->description = std::move(description);
        return object;
    };
    // A size of 0 means no data at all rather than empty data, which is what the "nil" cases need.
    auto image = [](size_t size, size_t preview) { return KKApiImageObject::objectWithData(bytes(size), preview ? bytes(preview) : nullptr, std::nullopt, std::nullopt); };
    auto file = [](size_t size, size_t preview) { return KKApiExtendObject::objectWithData(size ? bytes(size) : nullptr, preview ? bytes(preview) : nullptr, std::nullopt, std::nullopt); };
    auto page = [](std::string title, std::string url, size_t preview) {
        // An empty url string gives a null URL, for the missing-url case.
        return KKApiURLObject::objectWithURL(url.empty() ? nullptr : link(url), std::move(title), std::nullopt, preview ? bytes(preview) : nullptr, 0);
    };
    // The host counts toward the URL length, so "link 512" pads with 512 minus host.size()
    // characters to reach exactly 512 in total.
    std::string host = "https://m.parcels.test/";
    struct Case {
        std::string name;
        std::shared_ptr<KKApiObject> object;
        std::string log;  // empty: converts
    } cases[] = {
        { "no object", nullptr, "param error: object is nil" },
        { "title 128", titled(repeated("包", 128)), "" },
        { "title 129", titled(repeated("包", 129)), "param error: title is too long" },
        { "description 512", described(repeated("d", 512)), "" },
        { "description 513", described(repeated("d", 513)), "param error: description is too long" },
        { "empty text", text(""), "param error: text is nil" },
        { "text 1536", text(repeated("裹", 1536)), "" },
        { "text 1537", text(repeated("裹", 1537)), "param error: text is too long" },
        { "image 5242880", image(KKDataLimit, KKPreviewLimit), "" },
        { "image 5242881", image(KKDataLimit + 1, 0), "param error: image data is too big" },
        { "image empty", image(0, 0), "param error: image data is nil" },
        { "image preview 1048577", image(1, KKPreviewLimit + 1), "param error: preview image data is too big" },
        { "file missing", file(0, 0), "param error: data is nil" },
        { "file 5242881", file(KKDataLimit + 1, 0), "param error: data is too big" },
        { "file preview 1048577", file(1, KKPreviewLimit + 1), "param error: preview image data is too big" },
        { "link 512", page("t", host + repeated("a", 512 - host.size()), 0), "" },
        { "link 513", page("t", host + repeated("a", 513 - host.size()), 0), "param error: url is too long" },
        { "link without url", page("t", "", 0), "param error: url is nil" },
        { "link without title", page("", host, 0), "param error: title is nil" },
        { "link preview 1048577", page("t", host, KKPreviewLimit + 1), "param error: preview image data is too big" },
        { "common without preview", KKApiCommonContentObject::objectWithLayoutType(0, ns::Array::create({ ns::str("a") }), nullptr, nullptr), "param error: image data is nil" },
        { "common preview 1048577", KKApiCommonContentObject::objectWithLayoutType(0, ns::Array::create({ ns::str("a") }), nullptr, bytes(KKPreviewLimit + 1)), "param error: preview image data is too big" },
    };
    // Each case converts on its own; a refusal must give no URL and leave its own line as the last
    // one logged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The image cases sit exactly at KKDataLimit and KKPreviewLimit and one byte past them, so
        // both sides of each limit are checked.
        auto url = KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(c.object));
        if (c.log.empty()) {
            EXPECT_TRUE(url);
        } else {
            EXPECT_FALSE(url);
            EXPECT_EQ(lastLogMessage(), c.log);
        }
    }
    // Refusals without a log line: a second text in common content, an unknown kind, no message.
    EXPECT_FALSE(KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(
        KKApiCommonContentObject::objectWithLayoutType(0, ns::Array::create({ ns::str("a"), ns::str("b") }), nullptr, bytes(1)))));
    // A result object has no share form, so it is refused.
    EXPECT_FALSE(KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(std::make_shared<KKApiResultObject>())));
    EXPECT_FALSE(KKApiMessageUtil::URLWithMessage(nullptr));
    // None of the three refusals above logs a line, so the last line is still the one from the
    // final table case.
    EXPECT_EQ(lastLogMessage(), "param error: preview image data is too big");
}

TEST_F(KKMessageURLTest, ATextMessageRidesInTheQuery)
{
    auto object = KKApiTextObject::objectWithText("你好");
    object->title = "T";
    auto url = KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(object, 4));
    ASSERT_TRUE(url);
    // Title and text travel base64-encoded as title and file_data; type 4 adds
    // messagetype=responsefromapp, and the scheme appears as callback_name.
    EXPECT_EQ(url->absoluteString(), "mkkapi://share/to_fri?src_type=app&version=1&file_type=text&callback_type=scheme&callback_name=KK0000A1B2"
                                     "&title=VA==&file_data=5L2g5aW9&messagetype=responsefromapp");
    auto plain = KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(object, 5));
    // A type 5 message adds neither messagetype nor objectlocation to the URL.
    EXPECT_EQ(plain->absoluteString().find("messagetype"), std::string::npos);
    EXPECT_EQ(plain->absoluteString().find("objectlocation"), std::string::npos);
}

TEST_F(KKMessageURLTest, EveryKindComesBackFromAViewURLAsTheObjectSent)
{
    auto preview = ns::Data::withString("preview");
    auto image = KKApiImageObject::objectWithData(ns::Data::withString("image"), preview, "图片", "desc");
    auto file = KKApiExtendObject::objectWithData(ns::Data::withString("file"), nullptr, "file", std::nullopt);
    // "+/=" and non-ASCII text check that base64 characters and UTF-8 survive the trip through the
    // query.
    auto text = KKApiTextObject::objectWithText("text +/= 文字");
    text->description = "d";
    std::vector<std::shared_ptr<KKApiObject>> objects = {
        text, image, file,
        KKApiURLObject::objectWithURL(link("https://m.parcels.test/p?no=1&x=2"), "page", "d", preview, 0),
        KKApiAudioObject::objectWithURL(link("https://m.parcels.test/a.mp3"), "song", std::nullopt, preview),
        KKApiVideoObject::objectWithURL(link("https://m.parcels.test/v"), "clip", std::nullopt, nullptr),
        KKApiNewsObject::objectWithURL(link("https://m.parcels.test/n"), "news", std::nullopt, nullptr),
    };
    for (const auto& object : objects) {
        SCOPED_TRACE(std::string(object->className()));
        auto sent = KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(object));
        ASSERT_TRUE(sent);
        // A view URL on the application's scheme reads back as a type 1 message holding the object
        // that was sent.
        auto message = KKApiMessageUtil::messageWithURL(asViewURL(sent));
        ASSERT_TRUE(message && message->object);
        EXPECT_EQ(message->type, 1u);
        const auto& back = *message->object;
        EXPECT_EQ(back.className(), object->className());
        EXPECT_EQ(back.title, object->title);
        EXPECT_EQ(back.description, object->description);
        if (auto t = dynamic_cast<const KKApiTextObject*>(&back)) {
            EXPECT_EQ(t->text, text->text);
        }
        if (auto e = dynamic_cast<const KKApiExtendObject*>(&back)) {
            // The class names already matched above, so the sent object is cast straight to the
            // same kind.
            auto sentData = static_cast<const KKApiExtendObject&>(*object);
            EXPECT_TRUE(e->data->isEqual(*sentData.data));
            // For previews only their presence is compared, not their bytes.
            EXPECT_EQ(bool(e->previewImageData), bool(sentData.previewImageData));
        }
        if (auto u = dynamic_cast<const KKApiURLObject*>(&back)) {
            auto sentLink = static_cast<const KKApiURLObject&>(*object);
            EXPECT_EQ(u->url->absoluteString(), sentLink.url->absoluteString());
            EXPECT_EQ(u->targetContentType, sentLink.targetContentType);
            EXPECT_EQ(bool(u->previewImageData), bool(sentLink.previewImageData));
        }
    }
    // targetContentType 7 is none of the known kinds: the URL is still built, with
    // file_type=unknown.
    auto odd = KKApiURLObject::objectWithURL(link("https://m.parcels.test/"), "t", std::nullopt, nullptr, 7);
    auto sent = KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(odd));
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->absoluteString().find("file_type=unknown"), std::string::npos);

    // Common content: the archive of its dictionary form replaces the large data.
    auto common = KKApiCommonContentObject::objectWithLayoutType(1, ns::Array::create({ ns::str("段") }), nullptr, preview);
    // Common content stores an archive of its dictionary form in the large-data store under
    // file_data, its only key.
    ASSERT_TRUE(KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(common)));
    auto large = KKApiDatastore::instance().getApiLargeData();
    ASSERT_TRUE(large);
    EXPECT_EQ(large->count(), 1u);
    auto dictionary = unarchiveAs<ns::Dictionary>(large->objectForKeyAs<ns::Data>("file_data"));
    ASSERT_TRUE(dictionary);
    // The stored dictionary is compared with a fresh toDictionary, so the archive holds exactly
    // the dictionary form.
    EXPECT_TRUE(dictionary->isEqual(*common->toDictionary()));
}

TEST_F(KKMessageURLTest, RequestsAndResponsesFromKK)
{
    struct Case {
        std::string url;
        int type;  // -1: no message
    } cases[] = {
        { "KK0000A1B2://request_from_kk/pick", -1 },
        { "KK0000A1B2://request_from_kk/pick?a=1", 3 },
        { "KK0000A1B2://request_from_kk/other?a=1", -1 },
        { "KK0000A1B2://elsewhere/pick?a=1", -1 },
        { "KK0000A1B2:request_from_kk?a=1", -1 },
        { "KK0000A1B2://request_from_kk/view?file_type=sticker", 1 },
        { "KK0000A1B2://response_from_kk/x?error=-2&error_description=55So5oi35Y+W5raI", 6 },
    };
    // Only request_from_kk with a query, on the pick or view path, and response_from_kk give
    // messages: pick is type 3, view is type 1 even with an unknown file_type, and a response is
    // type 6. No query, another path or host, or a missing "//" gives none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto message = KKApiMessageUtil::messageWithURL(ns::URL::URLWithString(c.url));
        if (c.type < 0) {
            EXPECT_FALSE(message);
            continue;
        }
        ASSERT_TRUE(message);
        EXPECT_EQ(message->type, unsigned(c.type));
    }
    // Reads the response case again to reach its result object; error and the base64
    // error_description fill the two fields checked below.
    auto response = KKApiMessageUtil::messageWithURL(ns::URL::URLWithString(cases[6].url));
    auto result = std::dynamic_pointer_cast<KKApiResultObject>(response->object);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "-2");
    EXPECT_EQ(result->errorDescription, "用户取消");

    // The message pasteboard is read only when the URL asks for it.
    KKApiDatastore::instance().setApiMessage(KKApiMessage::messageWithObject(KKApiTextObject::objectWithText("x"), 2));
    // With NeedToGetData=false the pasteboard is left unread and no message is returned.
    EXPECT_FALSE(KKApiMessageAndUrlConverter::messageWithUrlUsedClipboard(ns::URL::URLWithString("a://b/c?NeedToGetData=false")));
    auto stored = KKApiMessageAndUrlConverter::messageWithUrlUsedClipboard(ns::URL::URLWithString("a://b/c?NeedToGetData=true"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, 2u);
}

TEST_F(KKMessageURLTest, AURLNobodyTakesIsLogged)
{
    // openURL returns -1 when nothing can open the URL, a null URL included, and logs the URL it
    // could not open.
    EXPECT_EQ(KKOpenApiUtility::openURL(nullptr), -1);
    EXPECT_FALSE(KKOpenApiUtility::canOpenURL(nullptr));
    EXPECT_EQ(KKOpenApiUtility::openURL(ns::URL::URLWithString("mkkapi://share/to_fri?a=1")), -1);
    EXPECT_EQ(lastLogMessage(), "unable to open url:mkkapi://share/to_fri?a=1");
    EXPECT_FALSE(KKOpenApiUtility::UTF8StringWithBase64String("//79"));  // bytes that are not UTF-8
    // Three characters do not make a whole base64 group, so no data is returned.
    EXPECT_FALSE(KKOpenApiUtility::dataWithBase64EncodedString("abc"));
}
