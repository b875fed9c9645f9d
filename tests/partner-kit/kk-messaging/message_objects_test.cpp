/*
 * Tests archiving of KK message objects with the keyed archiver: each object kind is wrapped in a
 * KKApiMessage, archived, read back, and its class name and fields compared with the original.
 * PeerRecord lets a test write an archive by hand under any class name, the way a peer's writer
 * would, to check how the reader treats old versions, unknown kinds and fields of the wrong type.
 * The last test runs python3's plistlib over a written archive to check the layout on disk. That
 * layout is a message whose "object" holds the bytes of a second archive, rooted at a
 * KKApiObjectCoderImpl wrapper.
 */
#include "partner-kit/kk-messaging/kk_api_object.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace kk;

namespace {

// Wraps UTF-8 text as data so that tests can compare byte contents with isEqual.
std::shared_ptr<ns::Data> bytes(std::string_view text) { return ns::Data::withString(text); }
std::shared_ptr<ns::URL> link(std::string_view text) { return ns::URL::URLWithString(text); }

// A record that writes whatever its test asks under the class name a peer would use.
class PeerRecord final : public ns::Object, public ns::Coding {
public:
    // The body runs on every encode, so the same record archives the same keys each time it is
    // written.
    PeerRecord(std::string name, std::function<void(ns::KeyedArchiver&)> body) : m_name(std::move(name)), m_body(std::move(body)) {}
    // Returning the given name makes the archive claim that class, so unarchiveAs reads it as if
    // that class had written it.
    std::string_view className() const override { return m_name; }
    void encodeWithCoder(ns::KeyedArchiver& coder) const override { m_body(coder); }

private:
    std::string m_name;
    std::function<void(ns::KeyedArchiver&)> m_body;
};

// Archives a one-off PeerRecord as the root object; the result goes straight into unarchiveAs in
// the tests below.
std::shared_ptr<ns::Data> peerArchive(std::string name, std::function<void(ns::KeyedArchiver&)> body)
{
    return ns::KeyedArchiver::archivedDataWithRootObject(std::make_shared<PeerRecord>(std::move(name), std::move(body)));
}

// Wraps the object in a message of the given type, archives it and reads it back; a failed archive
// is recorded as a test failure before the read is tried.
std::shared_ptr<KKApiMessage> roundTrip(const std::shared_ptr<KKApiObject>& object, unsigned type = 5)
{
    auto data = archiveOf(KKApiMessage::messageWithObject(object, type));
    EXPECT_TRUE(data);
    return unarchiveAs<KKApiMessage>(data);
}

} // namespace

TEST(KKMessageObjects, EveryKindArchivesUnderItsTypeAndReadsBackEqual)
{
    auto text = KKApiTextObject::objectWithText("你好 KK");
    text->title = "标题";
    auto image = KKApiImageObject::objectWithData(bytes("png"), bytes("small"), "pic", "desc");
    auto file = KKApiExtendObject::objectWithData(bytes("file bytes"), nullptr, "file", std::nullopt);
    auto audio = KKApiAudioObject::objectWithURL(link("https://m.parcels.test/a.mp3"), "song", std::nullopt, bytes("p"));
    auto video = KKApiVideoObject::objectWithURL(link("https://m.parcels.test/v"), "clip", std::nullopt, nullptr);
    auto news = KKApiNewsObject::objectWithURL(link("https://m.parcels.test/n"), "news", "d", nullptr);
    auto plain = KKApiURLObject::objectWithURL(link("https://m.parcels.test/p?x=1"), "page", std::nullopt, nullptr, 0);
    auto result = std::make_shared<KKApiResultObject>();
    result->error = "-2";
    result->errorDescription = "用户取消";

    // Pairs each object with the class name it must carry after the round trip; common content is
    // left out because it reads back under another name.
    struct Case {
        std::shared_ptr<KKApiObject> object;
        std::string_view type;
    } cases[] = {
        { text, "KKApiTextObject" }, { image, "KKApiImageObject" }, { file, "KKApiExtendObject" },
        { audio, "KKApiAudioObject" }, { video, "KKApiVideoObject" }, { news, "KKApiNewsObject" },
        { plain, "KKApiURLObject" }, { result, "KKApiResultObject" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        // Type 4 rather than the default 5, so the check below shows the message type is stored on
        // its own, apart from the object.
        auto message = roundTrip(c.object, 4);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->type, 4u);
        ASSERT_TRUE(message->object);
        // The class name read back must be the concrete kind, not the base KKApiObject.
        EXPECT_EQ(message->object->className(), c.type);
        EXPECT_EQ(message->object->title, c.object->title);
        EXPECT_EQ(message->object->description, c.object->description);
    }
    // These reads use the default type 5; dynamic_pointer_cast yields null if the wrong kind came
    // back, which would then fail on the dereference.
    auto backText = std::dynamic_pointer_cast<KKApiTextObject>(roundTrip(text)->object);
    EXPECT_EQ(backText->text, "你好 KK");
    auto backImage = std::dynamic_pointer_cast<KKApiImageObject>(roundTrip(image)->object);
    EXPECT_TRUE(backImage->data->isEqual(*bytes("png")));
    EXPECT_TRUE(backImage->previewImageData->isEqual(*bytes("small")));
    // The file object was built without a preview, and null must stay null after the round trip.
    EXPECT_FALSE(std::dynamic_pointer_cast<KKApiExtendObject>(roundTrip(file)->object)->previewImageData);
    auto backAudio = std::dynamic_pointer_cast<KKApiAudioObject>(roundTrip(audio)->object);
    // targetContentType is never passed to objectWithURL, yet audio reads back 1 and news 3, and
    // the python test below expects 2 for video, so each kind sets its own value.
    EXPECT_EQ(backAudio->targetContentType, 1);
    EXPECT_EQ(backAudio->url->absoluteString(), "https://m.parcels.test/a.mp3");
    EXPECT_EQ(std::dynamic_pointer_cast<KKApiNewsObject>(roundTrip(news)->object)->targetContentType, 3);
    auto backResult = std::dynamic_pointer_cast<KKApiResultObject>(roundTrip(result)->object);
    EXPECT_EQ(backResult->error, "-2");
    EXPECT_EQ(backResult->errorDescription, "用户取消");
}

TEST(KKMessageObjects, CommonContentGoesAsAPlainObjectAndItsDictionaryFormRoundTrips)
{
    auto texts = ns::Array::create({ ns::str("第一段") });
    auto pictures = ns::Array::create({ bytes("jpg") });
    auto common = KKApiCommonContentObject::objectWithLayoutType(2, texts, pictures, bytes("preview"));
    common->title = "rich";
    auto message = roundTrip(common);
    ASSERT_TRUE(message && message->object);
    // Common content is not among the typed kinds: it archives under the base class name and keeps
    // only shared fields such as title.
    EXPECT_EQ(message->object->className(), "KKApiObject");
    EXPECT_EQ(message->object->title, "rich");

    // The dictionary form carries layoutType, both lists and the preview, and objectWithDictionary
    // restores all four from it.
    auto dictionary = common->toDictionary();
    auto back = KKApiCommonContentObject::objectWithDictionary(dictionary);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layoutType, 2u);
    EXPECT_TRUE(back->textArray->isEqual(*texts));
    EXPECT_TRUE(back->pictureDataArray->isEqual(*pictures));
    EXPECT_TRUE(back->previewImageData->isEqual(*bytes("preview")));

    // Absent values leave their keys out; without either list there is no object.
    auto bare = KKApiCommonContentObject::objectWithLayoutType(1, nullptr, nullptr, nullptr)->toDictionary();
    // With no lists and no preview, only the layoutType key is left in the dictionary.
    EXPECT_EQ(bare->count(), 1u);
    EXPECT_FALSE(KKApiCommonContentObject::objectWithDictionary(bare));
    // A textArray that is not an array counts as absent, so neither list is present and no object
    // results.
    EXPECT_FALSE(KKApiCommonContentObject::objectWithDictionary(ns::Dictionary::create({ { "textArray", ns::str("not a list") } })));
    // A pictureArray alone is enough to build an object, and layoutType given as the string "3" is
    // still read as the number 3.
    auto fromText = KKApiCommonContentObject::objectWithDictionary(ns::Dictionary::create({ { "pictureArray", pictures }, { "layoutType", ns::str("3") } }));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->layoutType, 3u);
}

TEST(KKMessageObjects, PeerArchivesReadByVersionAndWrongTypesCountAsMissing)
{
    // A message below version 1 stays empty, whatever else it carries.
    auto old = unarchiveAs<KKApiMessage>(peerArchive("KKApiMessage", [](ns::KeyedArchiver& coder) {
        // ApiVersion 0 is below 1, so the message reads as empty and its type 3 is ignored.
        coder.encodeInt64(0, "ApiVersion");
        coder.encodeInt64(3, "type");
    }));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->type, 0u);
    EXPECT_FALSE(old->object);

    // An object archive naming an unknown type, or a message whose "object" is not data.
    auto unknown = peerArchive("KKApiObjectCoderImpl", [](ns::KeyedArchiver& coder) {
        // objectType names a kind the reader does not know, so the inner object is dropped while
        // the outer message still keeps its type.
        coder.encodeObject(ns::str("KKApiMiniProgramObject"), "objectType");
        coder.encodeInt64(1, "ApiVersion");
    });
    auto withUnknown = unarchiveAs<KKApiMessage>(peerArchive("KKApiMessage", [&](ns::KeyedArchiver& coder) {
        coder.encodeInt64(1, "ApiVersion");
        coder.encodeInt64(1, "type");
        // The unknown wrapper goes in as archived bytes, the same form a real message uses for its
        // object.
        coder.encodeObject(unknown, "object");
    }));
    ASSERT_TRUE(withUnknown);
    EXPECT_EQ(withUnknown->type, 1u);
    EXPECT_FALSE(withUnknown->object);
    auto withText = unarchiveAs<KKApiMessage>(peerArchive("KKApiMessage", [](ns::KeyedArchiver& coder) {
        // ApiVersion is stored as a string here; the message still reads, but an "object" that is
        // a string rather than data gives no object.
        coder.encodeObject(ns::str("1"), "ApiVersion");
        coder.encodeObject(ns::str("not data"), "object");
    }));
    ASSERT_TRUE(withText);
    EXPECT_FALSE(withText->object);

    // A text object whose fields have the wrong types reads with them missing.
    auto odd = unarchiveAs<KKApiObjectCoderImpl>(peerArchive("KKApiObjectCoderImpl", [](ns::KeyedArchiver& coder) {
        coder.encodeObject(ns::str("KKApiTextObject"), "objectType");
        coder.encodeInt64(1, "ApiVersion");
        // title stored as an integer and text stored as data are the wrong types, so both read as
        // missing, while description, stored as a string, is kept.
        coder.encodeInt64(7, "title");
        coder.encodeObject(bytes("x"), "text");
        coder.encodeObject(ns::str("kept"), "description");
    }));
    ASSERT_TRUE(odd && odd->obj);
    EXPECT_FALSE(odd->obj->title);
    EXPECT_FALSE(std::dynamic_pointer_cast<KKApiTextObject>(odd->obj)->text);
    EXPECT_EQ(odd->obj->description, "kept");

    // Garbage and an archive of another class are nil, never an exception.
    EXPECT_FALSE(unarchiveAs<KKApiMessage>(bytes("bplist00 garbage")));
    // An archive whose root is a KKApiAdItem is refused when a KKApiMessage is asked for.
    EXPECT_FALSE(unarchiveAs<KKApiMessage>(archiveOf(std::make_shared<KKApiAdItem>())));
}

TEST(KKMessageObjects, AdItemsReadOnlyAtVersionOne)
{
    auto item = std::make_shared<KKApiAdItem>();
    item->title = "新品";
    item->description = "desc";
    item->imageData = bytes("img");
    item->target = link("https://m.parcels.test/ad");
    // archiveOf writes the current version, which reads back with all four fields.
    auto back = unarchiveAs<KKApiAdItem>(archiveOf(item));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "新品");
    EXPECT_EQ(back->description, "desc");
    EXPECT_TRUE(back->imageData->isEqual(*bytes("img")));
    EXPECT_EQ(back->target->absoluteString(), "https://m.parcels.test/ad");

    auto later = unarchiveAs<KKApiAdItem>(peerArchive("KKApiAdItem", [](ns::KeyedArchiver& coder) {
        // A record marked version 2 still reads as an item, but its title is dropped, so fields
        // are taken only at version 1.
        coder.encodeInt64(2, "version");
        coder.encodeObject(ns::str("t"), "title");
    }));
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->title);
}

TEST(KKMessageObjects, PythonPlistlibReadsAMessageArchive)
{
    // `command -v` exits non-zero when python3 is not found, so the test is skipped rather than
    // failed.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    diru::testing::TemporaryDirectory folder;
    // The video has a preview so that the script can check the previewImageData bytes.
    auto link = KKApiVideoObject::objectWithURL(ns::URL::URLWithString("https://m.parcels.test/v?id=9"), "clip", std::nullopt, bytes("pre"));
    ASSERT_TRUE(archiveOf(KKApiMessage::messageWithObject(link, 4))->writeToFile(folder.file("message.archive")));
    // The script resolves UID references through $objects; the message's "object" field holds raw
    // bytes, which read() parses as a second archive, and the URL is its own record whose
    // NS.relative holds the string.
    const char* script = R"(
import plistlib, sys
def read(raw):
    archive = plistlib.loads(raw)
    objects = archive['$objects']
    follow = lambda uid: objects[uid.data]
    return follow, follow(archive['$top']['root'])
follow, message = read(open(sys.argv[1], 'rb').read())
assert follow(message['$class'])['$classname'] == 'KKApiMessage'
assert message['ApiVersion'] == 1 and message['type'] == 4, message
follow, wrapper = read(follow(message['object']))
assert follow(wrapper['$class'])['$classname'] == 'KKApiObjectCoderImpl'
assert follow(wrapper['objectType']) == 'KKApiVideoObject'
assert wrapper['targetContentType'] == 2
assert follow(wrapper['title']) == 'clip' and follow(wrapper['previewImageData']) == b'pre'
assert follow(follow(wrapper['url'])['NS.relative']) == 'https://m.parcels.test/v?id=9'
)";
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    // std::system returns 0 only if every assert in the script passed.
    EXPECT_EQ(std::system(("python3 " + folder.file("check.py") + " " + folder.file("message.archive")).c_str()), 0);
}
