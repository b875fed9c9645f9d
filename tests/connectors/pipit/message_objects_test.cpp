// The Pipit message model: the word count, the checks in their order, the dictionary forms and
// what peers' "__class" values may make.
#include "connectors/pipit/message_objects.h"
#include "connectors/pipit/transfer_objects.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

namespace {

using namespace pipit;

// Joins count copies of unit; a count of 0 gives an empty string.
std::string repeat(size_t count, std::string_view unit)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Each wide unit counts one, while narrow units and blanks count a half each, rounded up once for
// the whole text: "abc" is ceil(3 / 2) = 2, "a b" likewise 2, and a text of blanks alone counts 0.
TEST(PipitMessageTest, WordCount)
{
    struct Case {
        std::string text;
        size_t count;
    };
    const Case cases[] = {
        { "abc", 2 },
        { "快递单", 3 },
        { "   \t", 0 },
        { "", 0 },
        { "\xE3\x80\x80\xE3\x80\x80", 0 },  // ideographic spaces are blanks, not wide
        { "a\xE3\x80\x80快", 2 },           // 1 wide + ceil((1 blank + 1 narrow) / 2)
        { "a b", 2 },
        { "\xF0\x9F\x98\x80", 2 },          // two UTF-16 units, each wide
        { repeat(280, "a"), 140 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pp_wordCount(ns::String::create(c.text)->utf16()), c.count) << c.text;
}

// validate returns the message of the first check that fails, or none; the cases follow the order
// the checks are made in.
TEST(PipitMessageTest, ChecksInTheirOrder)
{
    auto page = [](Text id, Text title, Text url) {
        auto object = std::make_shared<PPWebpageObject>();
        object->objectID = std::move(id);
        object->title = std::move(title);
        object->webpageUrl = std::move(url);
        return object;
    };
    auto image = [](size_t bytes) {
        auto object = PPImageObject::object();
        object->imageData = ns::Data::create(std::vector<uint8_t>(bytes));
        return object;
    };
    auto message = [](Text text, std::shared_ptr<PPImageObject> img, std::shared_ptr<PPBaseMediaObject> media) {
        auto m = PPMessageObject::message();
        m->text = std::move(text);
        m->imageObject = std::move(img);
        m->mediaObject = std::move(media);
        return m;
    };
    auto video = std::make_shared<PPVideoObject>();
    video->objectID = "v";
    video->title = "t";
    video->videoUrl = "u";
    // 256 characters, one over the 255 limit, so the video fails on its stream address alone.
    video->videoStreamUrl = repeat(256, "s");
    auto music = std::make_shared<PPMusicObject>();
    music->objectID = "m";
    music->title = "t";
    auto thumb = page("p", "t", "u");
    // 32769 bytes is one over 32 x 1024 = 32768.
    thumb->thumbnailData = ns::Data::create(std::vector<uint8_t>(32769));
    struct Case {
        const char* name;
        std::shared_ptr<PPMessageObject> message;
        Text expected;
    };
    // The limits sit at their edges: 140 wide characters pass and 141 fail; 10485760 = 10 x 1024 x
    // 1024 image bytes pass and one more fails.
    const Case cases[] = {
        { "empty", message(std::nullopt, nullptr, nullptr), "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空" },
        { "image and media", message(std::nullopt, image(1), page("p", "t", "u")), "消息中图片内容和多媒体内容不能共存" },
        { "140 wide", message(repeat(140, "快"), nullptr, nullptr), std::nullopt },
        { "141 wide", message(repeat(141, "快"), nullptr, nullptr), "消息文本内容长度必须小于140个汉字" },
        { "image at its limit", message(std::nullopt, image(10485760), nullptr), std::nullopt },
        { "image over", message(std::nullopt, image(10485761), nullptr), "消息的图片内容中，图片数据不能为空并且大小不能超过10M" },
        { "plain media", message(std::nullopt, nullptr, std::make_shared<PPBaseMediaObject>()), "不能直接发送 PPBaseMediaObject 类型的多媒体对象" },
        { "page without id", message(std::nullopt, nullptr, page(std::nullopt, std::nullopt, std::nullopt)), "多媒体对象ID不能为空且长度不能超过255" },
        { "page without title", message(std::nullopt, nullptr, page("p", std::nullopt, "u")), "多媒体内容中标题不能为空且长度不能大于1K" },
        { "thumbnail over", message(std::nullopt, nullptr, thumb), "多媒体内容中缩略图大小不能大于32K" },
        { "page without url", message(std::nullopt, nullptr, page("p", "t", std::nullopt)), "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255" },
        { "video stream over", message(std::nullopt, nullptr, video), "Video多媒体内容的videoStreamUrl长度不能超过255" },
        { "music without url", message(std::nullopt, nullptr, music), "Music多媒体内容的musicUrl不能为空并且长度不能超过255" },
        { "page", message("看", nullptr, page("p", "t", "u")), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message->validate(), c.expected) << c.name;

    // Requests and responses refuse a missing message before sending, a received provide-message
    // request raises nothing, and a send-message response may not be sent at all.
    EXPECT_EQ(PPSendMessageToPipitRequest::requestWithMessage(nullptr)->validateBeforeSend(), "请求中的消息体不能为空");
    EXPECT_EQ(PPProvideMessageForPipitResponse::responseWithMessage(nullptr)->validateBeforeSend(), "响应中的消息体不能为空");
    EXPECT_EQ(std::make_shared<PPProvideMessageForPipitRequest>()->validateAfterReceive(), std::nullopt);
    EXPECT_EQ(std::make_shared<PPSendMessageToPipitResponse>()->validateBeforeSend(), "不允许发送此种类型的数据 PPSendMessageToPipitResponse");
}

TEST(PipitMessageTest, DictionariesAndForeignClasses)
{
    auto video = std::make_shared<PPVideoObject>();
    video->objectID = "v";
    video->title = "t";
    video->videoUrl = "1";
    video->videoLowBandUrl = "2";
    video->videoStreamUrl = "3";
    video->videoLowBandStreamUrl = "4";
    auto message = PPMessageObject::message();
    message->text = "看";
    message->mediaObject = video;
    // The dictionary names its type under "__class", which is what messageWithDictionary checks on
    // the way back.
    auto dictionary = PPMessageObject::dictionaryWithMessage(*message);
    EXPECT_EQ(dictionary->objectForKeyAs<ns::String>("__class")->utf8(), "PPMessageObject");
    auto back = PPMessageObject::messageWithDictionary(dictionary);
    ASSERT_TRUE(back);
    auto videoBack = ns::as<PPVideoObject>(back->mediaObject);
    ASSERT_TRUE(videoBack);
    // The video's type and its stream addresses come back intact.
    EXPECT_EQ(videoBack->videoLowBandStreamUrl, "4");
    EXPECT_EQ(videoBack->videoStreamUrl, "3");

    // A dictionary with the given "__class" and fields that would fill either a message or a media
    // object.
    auto withClass = [](const char* name) {
        return ns::Dictionary::create({ { "__class", ns::str(name) }, { "text", ns::str("x") }, { "objectID", ns::str("o") } });
    };
    // Only "PPMessageObject" makes a message, so other SDK types, a media type, a general class
    // and an unknown name all give nothing.
    for (const char* foreign : { "PPAuthorizeRequest", "AppRegisterInfo", "NSObject", "Nope", "PPVideoObject" })
        EXPECT_FALSE(PPMessageObject::messageWithDictionary(withClass(foreign))) << foreign;
    // Likewise media objects refuse a message class, a response class and names that are no media
    // type.
    for (const char* foreign : { "PPMessageObject", "PPAuthorizeResponse", "NSObject", "Nope" })
        EXPECT_FALSE(PPBaseMediaObject::mappedMediaObjectWithDictionary(withClass(foreign))) << foreign;
    EXPECT_FALSE(PPMessageObject::messageWithDictionary(ns::Dictionary::create({ { "__class", ns::str("PPMessageObject") } }))) << "nothing in it";
    // Text stored as data still yields a message, with the text left out.
    auto textAsNumber = PPMessageObject::messageWithDictionary(ns::Dictionary::create({ { "__class", ns::str("PPMessageObject") }, { "text", ns::Data::withString("x") } }));
    ASSERT_TRUE(textAsNumber);
    EXPECT_EQ(textAsNumber->text, std::nullopt) << "a text that is no string is absent";
}

// A response's status from the pasteboard is a code only when it is a whole number in the int
// range: cut to an int, 4294967296 and 0.5 would be 0, the success that hands over a token.
TEST(PipitMessageTest, AStatusThatIsNoWholeIntIsNoSuccess)
{
    // 2^32, one half, 2^32 - 1 and a boolean are no whole int and give -99; -1.0 is whole and kept
    // as -1; an absent status leaves 0.
    const std::pair<ns::Id, int> cases[] = {
        { ns::Number::numberWithLongLong(4294967296LL), -99 },
        { ns::Number::numberWithDouble(0.5), -99 },
        { ns::Number::numberWithUnsignedLongLong(4294967295ULL), -99 },
        { ns::Number::numberWithBool(false), -99 },
        { ns::Number::numberWithDouble(-1.0), -1 },
        { ns::Number::numberWithInt(0), 0 },
        { nullptr, 0 },
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status ? status->description() : "none");
        auto dictionary = ns::MutableDictionary::create();
        dictionary->setObject(ns::str("PPAuthorizeResponse"), "__class");
        // The status is stored only when the case has one, so the last case tests a dictionary
        // without the key.
        if (status)
            dictionary->setObject(status, "statusCode");
        PPAuthorizeResponse response;
        response.loadFromDictionary(*dictionary);
        EXPECT_EQ(response.statusCode, expected);
    }
}

} // namespace
