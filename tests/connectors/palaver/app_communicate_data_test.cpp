// The exchange dictionary: what each object writes, the limits at their bounds, and what a
// received dictionary reads as, including values of the wrong type.
#include "connectors/palaver/app_communicate_data.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

namespace {

using namespace palaver;

// Concatenates count copies of unit; a count of 0 gives an empty string.
std::string repeat(size_t count, std::string_view unit = "a")
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// A valid JPEG padded (after its end marker, which decoders ignore) to exactly `size` bytes.
Bytes jpegOfSize(size_t size)
{
    // Encodes an 8 by 8 bitmap as a real JPEG so that the thumbnail check can decode it.
    auto jpeg = cg::Bitmap::create(8, 8, cg::BitmapFormat::RGBNoAlpha)->JPEGRepresentation(0.6);
    std::vector<uint8_t> bytes(jpeg->span().begin(), jpeg->span().end());
    // Pads with zero bytes up to size; a size below the encoded length would truncate the image
    // instead.
    bytes.resize(size, 0);
    return ns::Data::create(std::move(bytes));
}

std::string stringAt(const AppCommunicateData& data, std::string_view key)
{
    auto value = data.propertList() ? ns::as<ns::String>(data.propertList()->objectForKey(key)) : nullptr;
    return value ? value->utf8() : "<none>";
}

std::shared_ptr<SendMessageToPVReq> textRequest(Text text)
{
    auto request = std::make_shared<SendMessageToPVReq>();
    // bText marks the request as text, so its text field is what gets encoded.
    request->bText = true;
    request->text = std::move(text);
    return request;
}

// edit is optional; when given, it adjusts the message after the media object is set.
std::shared_ptr<SendMessageToPVReq> mediaRequest(std::shared_ptr<PVMediaObject> object, std::function<void(PVMediaMessage&)> edit = {})
{
    auto request = std::make_shared<SendMessageToPVReq>();
    request->message = PVMediaMessage::message();
    request->message->mediaObject = std::move(object);
    if (edit)
        edit(*request->message);
    return request;
}

std::shared_ptr<PVWebpageObject> page(Text url)
{
    auto object = PVWebpageObject::object();
    object->webpageUrl = std::move(url);
    return object;
}

TEST(AppCommunicateDataTest, RequestsEncodeWithinTheirLimits)
{
    auto emoticon = PVEmoticonObject::object();
    emoticon->emoticonData = ns::Data::withString("gif");
    auto extend = PVAppExtendObject::object();
    extend->extInfo = repeat(2049);
    auto bigFile = PVAppExtendObject::object();
    bigFile->fileData = ns::Data::create(std::vector<uint8_t>(10485761));
    auto auth = [](Text scope, Text state) {
        auto request = std::make_shared<SendAuthReq>();
        request->scope = std::move(scope);
        request->state = std::move(state);
        return request;
    };
    // encodes is the value ReqToData must return for that request.
    struct Case {
        const char* name;
        std::shared_ptr<BaseReq> request;
        bool encodes;
    };
    // The limits found at their bounds: text up to 10240 units, title 512, page address 10240 and
    // scope and state 1024 each. A thumbnail may be 32768 bytes and must decode as an image, so
    // 100 bytes of 7 fail. If the 5121 copies were counted as characters they would be under
    // 10240, so their failure shows that the count is in UTF-16 units. A file of 10485761 bytes
    // fails, and so does extInfo at 2049.
    const Case cases[] = {
        { "empty text", textRequest(""), false },
        { "no text", textRequest(std::nullopt), false },
        { "text at its limit", textRequest(repeat(10240)), true },
        { "text over its limit", textRequest(repeat(10241)), false },
        { "limit counts UTF-16 units", textRequest(repeat(5121, "\xF0\x9F\x98\x80")), false },
        { "thumbnail at its limit", mediaRequest(page("http://a"), [](auto& m) { m.thumbData = jpegOfSize(32768); }), true },
        { "thumbnail over its limit", mediaRequest(page("http://a"), [](auto& m) { m.thumbData = jpegOfSize(32769); }), false },
        { "thumbnail no image", mediaRequest(page("http://a"), [](auto& m) { m.thumbData = ns::Data::create(std::vector<uint8_t>(100, 7)); }), false },
        { "title at its limit", mediaRequest(page("http://a"), [](auto& m) { m.title = repeat(512); }), true },
        { "title over", mediaRequest(page("http://a"), [](auto& m) { m.title = repeat(513); }), false },
        { "description over", mediaRequest(page("http://a"), [](auto& m) { m.description = repeat(1025); }), false },
        { "page without address", mediaRequest(page(std::nullopt)), false },
        { "page address over", mediaRequest(page(repeat(10241))), false },
        { "no media object", mediaRequest(nullptr), false },
        { "emoticon bytes only", mediaRequest(emoticon), true },
        { "extInfo over", mediaRequest(extend), false },
        { "file data over", mediaRequest(bigFile), false },
        { "sign-on", auth("snsapi", repeat(1024)), true },
        { "sign-on without scope", auth(std::nullopt, "s"), false },
        { "sign-on scope over", auth(repeat(1025), "s"), false },
        { "sign-on state over", auth("snsapi", repeat(1025)), false },
        { "get message", std::make_shared<GetMessageFromPVReq>(), true },
        { "plain base request", std::make_shared<BaseReq>(), false },
        { "a response's class", std::make_shared<ShowMessageFromPVReq>(), false },
    };
    for (const auto& c : cases) {
        // Each case uses a new object, so nothing written by an earlier case can affect the next.
        AppCommunicateData data;
        EXPECT_EQ(data.ReqToData(c.request), c.encodes) << c.name;
    }
}

TEST(AppCommunicateDataTest, WritesCommonKeysAndCommandCodes)
{
    AppCommunicateData fresh;
    ASSERT_TRUE(fresh.ReqToData(textRequest("hi")));
    EXPECT_EQ(stringAt(fresh, "result"), "1") << "a new object's result is 1";
    EXPECT_EQ(stringAt(fresh, "returnFromApp"), "0");
    EXPECT_EQ(stringAt(fresh, "sdkver"), "1.2");
    // No account was set on this object, so the key is not written.
    EXPECT_EQ(stringAt(fresh, "account"), "<none>");
    EXPECT_EQ(stringAt(fresh, "scene"), "0");
    EXPECT_EQ(stringAt(fresh, "title"), "hi");

    struct Case {
        std::shared_ptr<ns::Object> object;
        bool request;
        const char* command;
    };
    auto getResp = std::make_shared<GetMessageFromPVResp>();
    getResp->bText = true;
    getResp->text = "t";
    auto auth = std::make_shared<SendAuthReq>();
    auth->scope = "s";
    // The command code written for each request and response class; a text request and a
    // GetMessageFromPVResp carrying text share 1020.
    const Case cases[] = {
        { textRequest("x"), true, "1020" },
        { mediaRequest(page("http://a")), true, "1010" },
        { auth, true, "1030" },
        { std::make_shared<GetMessageFromPVReq>(), true, "2000" },
        { getResp, false, "1020" },
        { std::make_shared<ShowMessageFromPVResp>(), false, "1070" },
        { std::make_shared<SendMessageToPVResp>(), false, "2020" },
        { std::make_shared<SendAuthResp>(), false, "2030" },
    };
    for (const auto& c : cases) {
        AppCommunicateData data;
        data.setConversationAccount("acc");
        // Requests go through ReqToData and responses through RespToData; ns::as gives the static
        // type each one needs.
        bool made = c.request ? data.ReqToData(ns::as<BaseReq>(c.object)) : data.RespToData(ns::as<BaseResp>(c.object));
        EXPECT_TRUE(made) << c.command;
        EXPECT_EQ(stringAt(data, "command"), c.command);
        EXPECT_EQ(stringAt(data, "account"), "acc");
        // scene is written only for SendMessageToPVReq requests.
        EXPECT_EQ(stringAt(data, "scene"), c.request && ns::isKind<SendMessageToPVReq>(c.object) ? "0" : "<none>") << c.command;
    }
}

TEST(AppCommunicateDataTest, MediaObjectsTravelAndComeBack)
{
    auto video = PVVideoObject::object();
    video->videoUrl = "http://v";
    video->videoLowBandUrl = "http://v/low";
    auto music = PVMusicObject::object();
    music->musicUrl = "http://m";
    music->musicLowBandUrl = "http://m/low";
    music->musicDataUrl = "http://m/data";
    music->musicLowBandDataUrl = "http://m/lowdata";
    auto image = PVImageObject::object();
    image->imageData = ns::Data::withString("pixels");
    auto extend = PVAppExtendObject::object();
    extend->extInfo = "ext";
    extend->fileData = ns::Data::withString("file");

    AppCommunicateData sent;
    ASSERT_TRUE(sent.ReqToData(mediaRequest(video, [](auto& m) { m.title = "T"; })));
    // A video travels as object type 4, with its two addresses under the shared media keys.
    EXPECT_EQ(stringAt(sent, "objectType"), "4");
    EXPECT_EQ(stringAt(sent, "mediaUrl"), "http://v");
    EXPECT_EQ(stringAt(sent, "mediaLowBandUrl"), "http://v/low");
    // Reading the written dictionary back rebuilds an object of the same class with the same
    // fields.
    auto back = AppCommunicateData::initWithPropertList(sent.propertList())->mediaMessage();
    ASSERT_TRUE(back);
    auto videoBack = ns::as<PVVideoObject>(back->mediaObject);
    ASSERT_TRUE(videoBack);
    EXPECT_EQ(videoBack->videoUrl, "http://v");
    EXPECT_EQ(videoBack->videoLowBandUrl, "http://v/low");
    EXPECT_EQ(back->title, "T");

    AppCommunicateData musicSent;
    ASSERT_TRUE(musicSent.ReqToData(mediaRequest(music)));
    EXPECT_EQ(stringAt(musicSent, "mediaLowBandUrl"), "http://m/low");
    EXPECT_EQ(stringAt(musicSent, "mediaDataUrl"), "http://m/data");
    EXPECT_EQ(stringAt(musicSent, "mediaLowBandDataUrl"), "<none>");

    AppCommunicateData imageSent;
    ASSERT_TRUE(imageSent.ReqToData(mediaRequest(image)));
    EXPECT_EQ(imageSent.fileData()->view(), "pixels") << "image bytes travel as file data";
    // Image bytes travel as file data and are not placed in the dictionary.
    EXPECT_EQ(imageSent.propertList()->objectForKey("mediaUrl"), nullptr);

    AppCommunicateData extendSent;
    ASSERT_TRUE(extendSent.ReqToData(mediaRequest(extend)));
    auto received = AppCommunicateData::initWithPropertList(extendSent.propertList());
    // File data travels outside the dictionary, so the receiver must be given it separately before
    // DataToReq can rebuild fileData.
    received->setFileData(extendSent.fileData());
    auto shown = ns::as<ShowMessageFromPVReq>(received->DataToReq());
    ASSERT_TRUE(shown);
    auto extendBack = ns::as<PVAppExtendObject>(shown->message->mediaObject);
    ASSERT_TRUE(extendBack);
    EXPECT_EQ(extendBack->fileData->view(), "file");
    EXPECT_EQ(extendBack->extInfo, "ext");

    AppCommunicateData pageSent;
    ASSERT_TRUE(pageSent.ReqToData(mediaRequest(page("http://p"))));
    // A web page message does not turn into a request on the receiving side.
    EXPECT_FALSE(AppCommunicateData::initWithPropertList(pageSent.propertList())->DataToReq()) << "only app-extension messages are shown";
}

TEST(AppCommunicateDataTest, ReceivedDictionariesReadDefensively)
{
    auto dict = [](std::initializer_list<std::pair<std::string_view, ns::Id>> entries) { return ns::Dictionary::create(entries); };
    auto s = [](const char* text) -> ns::Id { return ns::str(text); };
    struct Case {
        const char* name;
        std::shared_ptr<ns::Dictionary> received;
        // Holds a class name, compared as a string, or "" when DataToResp is expected to give
        // null.
        const char* response; // class of DataToResp, or "" for none
        int errCode;
        bool returnFromApp;
    };
    // A missing result reads as errCode 0. A result that is a number rather than a string is also
    // read as 0. A result too large for an int is clamped to INT32_MAX. returnFromApp is true only
    // for the text "1" or when it is absent alongside a string command; "0", "yes", a missing
    // command and a command that is not a string all read as false.
    const Case cases[] = {
        { "2020 without result reads as success", dict({ { "command", s("2020") } }), "SendMessageToPVResp", 0, true },
        { "2010 cancelled", dict({ { "command", s("2010") }, { "result", s("-2") }, { "returnFromApp", s("1") } }), "SendMessageToPVResp", -2, true },
        { "2030 failure", dict({ { "command", s("2030") }, { "result", s("-4") }, { "returnFromApp", s("0") } }), "SendAuthResp", -4, false },
        { "returnFromApp other text", dict({ { "command", s("2020") }, { "returnFromApp", s("yes") } }), "SendMessageToPVResp", 0, false },
        { "unknown command", dict({ { "command", s("1020") } }), "", 0, true },
        { "no command", dict({ { "result", s("-2") } }), "", 0, false },
        { "command as number", dict({ { "command", ns::Number::numberWithInt(2020) } }), "", 0, false },
        { "command as array", dict({ { "command", ns::Array::create({ s("2020") }) } }), "", 0, false },
        { "result as number", dict({ { "command", s("2020") }, { "result", ns::Number::numberWithInt(-2) } }), "SendMessageToPVResp", 0, true },
        { "huge result", dict({ { "command", s("2020") }, { "result", s("99999999999999999999") } }), "SendMessageToPVResp", INT32_MAX, true },
    };
    for (const auto& c : cases) {
        auto data = AppCommunicateData::initWithPropertList(c.received);
        auto response = data->DataToResp();
        EXPECT_EQ(response ? std::string(response->className()) : "", c.response) << c.name;
        if (response) {
            EXPECT_EQ(response->errCode, c.errCode) << c.name;
        }
        EXPECT_EQ(data->returnFromApp(), c.returnFromApp) << c.name;
    }

    // A 1010 with an objectType outside the table, or one of the wrong type, gives nothing.
    for (ns::Id type : std::vector<ns::Id> { s("6"), ns::Number::numberWithInt(7) }) {
        auto data = AppCommunicateData::initWithPropertList(dict({ { "command", s("1010") }, { "objectType", type }, { "mediaUrl", s("x") } }));
        EXPECT_FALSE(data->mediaMessage());
        EXPECT_FALSE(data->DataToReq());
    }
    auto textData = AppCommunicateData::initWithPropertList(dict({ { "command", s("1020") }, { "title", ns::Data::withString("x") } }));
    // A title that is data rather than a string reads as no text at all.
    EXPECT_EQ(textData->textMessage(), std::nullopt) << "a title that is no string is absent";
}

TEST(AppCommunicateDataTest, InternalReadersCheckTheirLimits)
{
    auto internal = PVMediaInternalMessage::message();
    // Object type 3 reads back as a music object, whose low-band data address comes from
    // mediaLowBandDataUrl.
    internal->objectType = 3;
    internal->mediaUrl = "u";
    internal->mediaLowBandDataUrl = "ld";
    internal->fileExt = "mp3";
    AppCommunicateData written;
    ASSERT_TRUE(written.MakeMediaInternalMessage(internal));
    auto read = AppCommunicateData::initWithPropertList(written.propertList())->mediaInternalMessage();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->objectType, 3u);
    EXPECT_EQ(read->mediaLowBandDataUrl, "ld");
    EXPECT_EQ(read->fileExt, "mp3");
    auto music = ns::as<PVMusicObject>(AppCommunicateData::initWithPropertList(written.propertList())->mediaMessage()->mediaObject);
    ASSERT_TRUE(music);
    EXPECT_EQ(music->musicLowBandDataUrl, "ld") << "the low-band data address is read when a peer sends it";

    internal->title = repeat(513);
    // MakeMediaInternalMessage accepts a 513-character title, and the reader rejects it because it
    // is over 512.
    ASSERT_TRUE(written.MakeMediaInternalMessage(internal)) << "the writer checks nothing";
    EXPECT_FALSE(AppCommunicateData::initWithPropertList(written.propertList())->mediaInternalMessage());

    auto auth = [](std::initializer_list<std::pair<std::string_view, ns::Id>> entries) {
        return AppCommunicateData::initWithPropertList(ns::Dictionary::create(entries));
    };
    auto ok = auth({ { "command", ns::str("1030") }, { "scope", ns::str("s") }, { "state", ns::str("st") } });
    ASSERT_TRUE(ok->authRequest());
    EXPECT_EQ(ok->authResp()->state, "st");
    // A 1030 message without a scope gives no auth request.
    EXPECT_FALSE(auth({ { "command", ns::str("1030") }, { "state", ns::str("st") } })->authRequest());
    // A state of 1025 characters makes authResp give null.
    EXPECT_FALSE(auth({ { "command", ns::str("1030") }, { "scope", ns::str("s") }, { "state", ns::str(repeat(1025)) } })->authResp());
}

} // namespace
