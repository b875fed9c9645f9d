/*
 * Checks the typed parameter dictionaries. Each class's setters write entries under fixed keys in
 * call order, and getters answer values the object keeps apart from its entries. Copies come out
 * as plain dictionaries. A table of Case rows drives the first test: each row pairs a factory with
 * a filler that calls every setter, plus the expected key order. The other tests cover nil
 * setters, the default "act" of CRSendStoryDic, and swapping the inner storage that holds the
 * entries.
 */
#include "partner-kit/open-api/cr_param_dictionaries.h"

#include "platform/foundation/number.h"
#include "platform/graphics/bitmap.h"
#include "platform/media/image_picker_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace corvo {
namespace {

// A tiny 4 by 3 bitmap is enough, because the tests only compare the image object by identity.
std::shared_ptr<cg::Image> picture() { return cg::Image::imageWithCGImage(cg::Bitmap::create(4, 3, cg::BitmapFormat::ARGBPremultiplied)); }

// One typed class: how to make it, how to fill every field (a string field gets its own key as
// its value, a picture field the given picture), and the keys in declaration order.
struct Case {
    const char* name;
    // Returns the typed object as its base class so that every row fits in one vector.
    std::function<std::shared_ptr<CRMutableDictionary>()> make;
    // Receives the base class and the picture; filler casts back to the row's own class before
    // calling its setters.
    std::function<void(CRMutableDictionary&, const std::shared_ptr<cg::Image>&)> fill;
    std::vector<std::string> keys;
    // Keys whose value is expected as an image object wrapping the picture, not as a string.
    std::vector<std::string> pictureKeys;
};

// Adapts a setter body written for one concrete class to the shared fill signature. The
// static_cast holds only because each row's make() builds that same class.
template <class T>
std::function<void(CRMutableDictionary&, const std::shared_ptr<cg::Image>&)> filler(std::function<void(T&, const std::shared_ptr<cg::Image>&)> body)
{
    return [body](CRMutableDictionary& dictionary, const std::shared_ptr<cg::Image>& image) { body(static_cast<T&>(dictionary), image); };
}

std::shared_ptr<ns::String> v(const char* text) { return ns::str(text); }

// Built once on the first call and kept for the program's life, so the rows and their lambdas
// outlive every test that uses them.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "CRAddTopicDic", [] { return CRAddTopicDic::dictionary(); }, filler<CRAddTopicDic>([](auto& d, auto&) {
             // Setters run in the listed key order, and the expected keys rely on entries staying
             // in insertion order.
             d.setParamRichtype(v("richtype"));
             d.setParamRichval(v("richval"));
             d.setParamCon(v("con"));
             d.setParamLbs_nm(v("lbs_nm"));
             d.setParamLbs_x(v("lbs_x"));
             d.setParamLbs_y(v("lbs_y"));
             d.setParamThirdSource(v("third_source"));
         }),
            { "richtype", "richval", "con", "lbs_nm", "lbs_x", "lbs_y", "third_source" }, {} },
        { "CRAddOneBlogDic", [] { return CRAddOneBlogDic::dictionary(); }, filler<CRAddOneBlogDic>([](auto& d, auto&) {
             d.setParamTitle(v("title"));
             d.setParamContent(v("content"));
         }),
            { "title", "content" }, {} },
        { "CRAddAlbumDic", [] { return CRAddAlbumDic::dictionary(); }, filler<CRAddAlbumDic>([](auto& d, auto&) {
             d.setParamAlbumname(v("albumname"));
             d.setParamAlbumdesc(v("albumdesc"));
             d.setParamPriv(v("priv"));
             d.setParamQuestion(v("question"));
             d.setParamAnswer(v("answer"));
         }),
            { "albumname", "albumdesc", "priv", "question", "answer" }, {} },
        { "CRUploadPicDic", [] { return CRUploadPicDic::dictionary(); }, filler<CRUploadPicDic>([](auto& d, auto& image) {
             d.setParamPhotodesc(v("photodesc"));
             d.setParamTitle(v("title"));
             d.setParamAlbumid(v("albumid"));
             d.setParamMobile(v("mobile"));
             d.setParamX(v("x"));
             d.setParamY(v("y"));
             // The picture is stored under "picture" as an image object, which pictureKeys marks
             // for the identity check.
             d.setParamPicture(image);
             d.setParamNeedfeed(v("needfeed"));
             d.setParamSuccessnum(v("successnum"));
             d.setParamPicnum(v("picnum"));
         }),
            { "photodesc", "title", "albumid", "mobile", "x", "y", "picture", "needfeed", "successnum", "picnum" }, { "picture" } },
        { "CRAddShareDic", [] { return CRAddShareDic::dictionary(); }, filler<CRAddShareDic>([](auto& d, auto&) {
             d.setParamTitle(v("title"));
             d.setParamUrl(v("url"));
             d.setParamComment(v("comment"));
             d.setParamSummary(v("summary"));
             d.setParamImages(v("images"));
             d.setParamType(v("type"));
             d.setParamPlayurl(v("playurl"));
             d.setParamSite(v("site"));
             d.setParamFromurl(v("fromurl"));
             d.setParamNswb(v("nswb"));
         }),
            { "title", "url", "comment", "summary", "images", "type", "playurl", "site", "fromurl", "nswb" }, {} },
        { "CRCheckPageFansDic", [] { return CRCheckPageFansDic::dictionary(); },
            filler<CRCheckPageFansDic>([](auto& d, auto&) { d.setParamPage_id(v("page_id")); }), { "page_id" }, {} },
        { "CRSetUserHeadpic", [] { return CRSetUserHeadpic::dictionary(); }, filler<CRSetUserHeadpic>([](auto& d, auto& image) {
             // The image is stored under "pic" and the file name under lowercase "filename", not
             // under keys matching the setter names.
             d.setParamImage(image);
             d.setParamFileName(v("filename"));
         }),
            { "pic", "filename" }, { "pic" } },
        { "CRMatchNickTipsDic", [] { return CRMatchNickTipsDic::dictionary(); }, filler<CRMatchNickTipsDic>([](auto& d, auto&) {
             d.setParamMatch(v("match"));
             d.setParamReqnum(v("reqnum"));
         }),
            { "match", "reqnum" }, {} },
        { "CRGetIntimateFriendsDic", [] { return CRGetIntimateFriendsDic::dictionary(); },
            filler<CRGetIntimateFriendsDic>([](auto& d, auto&) { d.setParamReqnum(v("reqnum")); }), { "reqnum" }, {} },
        { "CRListPhotoDic", [] { return CRListPhotoDic::dictionary(); }, filler<CRListPhotoDic>([](auto& d, auto&) { d.setParamAlbumid(v("albumid")); }),
            { "albumid" }, {} },
        // "act" was there from the start, so it keeps its first place when replaced.
        { "CRSendStoryDic", [] { return CRSendStoryDic::dictionary(); }, filler<CRSendStoryDic>([](auto& d, auto&) {
             d.setParamTitle(v("title"));
             d.setParamSummary(v("summary"));
             d.setParamDescription(v("description"));
             d.setParamPics(v("pics"));
             d.setParamAct(v("act"));
             d.setParamShareUrl(v("shareurl"));
         }),
            { "act", "title", "summary", "description", "pics", "shareurl" }, {} },
    };
    return all;
}

// Lists keys in the dictionary's entry order so they can be compared with the order the setters
// were called; every key here is a string.
std::vector<std::string> keysOf(const ns::Dictionary& dictionary)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : dictionary.entries())
        keys.push_back(ns::as<ns::String>(key)->utf8());
    return keys;
}

TEST(ParamDictionaries, EverySetterFillsItsFieldAndACopyIsAPlainDictionary)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto dictionary = c.make();
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(dictionary->className(), c.name);
        // Only CRSendStoryDic starts with an entry, its default "act"; the other classes start
        // empty.
        bool story = std::string(c.name) == "CRSendStoryDic";
        EXPECT_EQ(dictionary->count(), story ? 1u : 0u);
        auto image = picture();
        c.fill(*dictionary, image);
        EXPECT_EQ(keysOf(*dictionary), c.keys);
        // Each string field holds its own key as its value, so comparing value to key shows that
        // every setter writes under the right key.
        for (const auto& key : c.keys) {
            auto value = dictionary->objectForKey(key);
            if (std::find(c.pictureKeys.begin(), c.pictureKeys.end(), key) != c.pictureKeys.end()) {
                auto object = ns::as<media::ImageObject>(value);
                ASSERT_TRUE(object) << key;
                // The wrapper holds the very image passed in, compared by pointer.
                EXPECT_EQ(object->image(), image);
            } else {
                ASSERT_TRUE(ns::as<ns::String>(value)) << key;
                EXPECT_EQ(ns::as<ns::String>(value)->utf8(), key);
            }
        }

        // userData is available on every class, and its entry comes after the class's own keys.
        dictionary->setParamUserData(ns::Number::numberWithInt(7));
        EXPECT_EQ(keysOf(*dictionary).back(), "userData");

        // mutableCopy drops the typed class: the result is a plain NSMutableDictionary, not a
        // CRMutableDictionary, with equal entries.
        auto copied = ns::as<ns::MutableDictionary>(dictionary->mutableCopy());
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->className(), "NSMutableDictionary");
        EXPECT_FALSE(std::dynamic_pointer_cast<CRMutableDictionary>(copied));
        EXPECT_TRUE(copied->isEqual(*dictionary));
        auto frozen = ns::as<ns::Dictionary>(dictionary->copy());
        EXPECT_EQ(frozen->className(), "NSDictionary");
        EXPECT_TRUE(frozen->isEqual(*dictionary));
        // The copy stands on its own.
        copied->removeAllObjects();
        // The extra 1 is the userData entry added above.
        EXPECT_EQ(dictionary->count(), c.keys.size() + 1);
    }
}

TEST(ParamDictionaries, NilLeavesTheEarlierValueAndKeptValuesOutliveTheirEntries)
{
    // A nil setter neither removes nor replaces the earlier entry, and a nil picture adds no entry
    // at all.
    auto upload = CRUploadPicDic::dictionary();
    upload->setParamMobile(ns::str("13800000000"));
    upload->setParamMobile(nullptr);
    upload->setParamPicture(nullptr);
    EXPECT_EQ(keysOf(*upload), std::vector<std::string> { "mobile" });
    EXPECT_EQ(ns::as<ns::String>(upload->objectForKey("mobile"))->utf8(), "13800000000");

    // Every getter answers its own kept value, whatever happens to the entry.
    for (const char* key : { "mobile", "needfeed", "successnum", "picnum" })
        upload->setObject(ns::str("first"), key);
    // These entries already hold "first", so the setters overwrite existing keys; mobile keeps its
    // earlier setter value.
    upload->setParamNeedfeed(ns::str(std::string(64, 'n')));
    upload->setParamSuccessnum(ns::str(std::string(64, 's')));
    upload->setParamPicnum(ns::str(std::string(64, 'p')));
    // Overwriting through setObject and then clearing with removeAllObjects changes only the
    // entries, not the values the getters return.
    for (const char* key : { "mobile", "needfeed", "successnum", "picnum" })
        upload->setObject(ns::str("replaced"), key);
    upload->removeAllObjects();
    EXPECT_EQ(upload->paramMobile()->utf8(), "13800000000");
    EXPECT_EQ(upload->paramNeedfeed()->utf8(), std::string(64, 'n'));
    EXPECT_EQ(upload->paramSuccessnum()->utf8(), std::string(64, 's'));
    EXPECT_EQ(upload->paramPicnum()->utf8(), std::string(64, 'p'));

    auto story = CRSendStoryDic::dictionary();
    // A new story already has "act" set to CRSendStoryDefaultAct, and its entry holds the same
    // text.
    EXPECT_EQ(story->paramAct()->utf8(), CRSendStoryDefaultAct);
    EXPECT_EQ(ns::as<ns::String>(story->objectForKey("act"))->utf8(), "进入应用");
    // Nil leaves the default in place, while a real value replaces the existing entry, keeping the
    // count at 1.
    story->setParamAct(nullptr);
    EXPECT_EQ(ns::as<ns::String>(story->objectForKey("act"))->utf8(), "进入应用");
    story->setParamAct(ns::str("打开"));
    EXPECT_EQ(story->count(), 1u);
    EXPECT_EQ(ns::as<ns::String>(story->objectForKey("act"))->utf8(), "打开");

    // A nil userData adds no entry.
    story->setParamUserData(nullptr);
    EXPECT_FALSE(story->objectForKey("userData"));
}

TEST(ParamDictionaries, TheEntriesLiveInTheirOwnInnerStorage)
{
    // Building from arrays of objects and keys is refused for this class and yields nothing.
    EXPECT_FALSE(CRMutableDictionary::initWithObjects(ns::Array::create({ ns::str("v") }), ns::Array::create({ ns::str("k") })));
    auto blog = CRAddOneBlogDic::dictionary();
    blog->setParamTitle(ns::str("标题"));
    // The entries live in an inner NSMutableDictionary that the object exposes.
    auto inner = blog->innerDictionary();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->className(), "NSMutableDictionary");
    EXPECT_EQ(ns::as<ns::String>(inner->objectForKey("title"))->utf8(), "标题");

    auto other = ns::MutableDictionary::create({ { "content", ns::str("正文") } });
    // After the swap, the given dictionary's entries are the object's entries and later writes
    // land in it, so other holds "content" and "k".
    blog->setInnerDictionary(other);
    EXPECT_EQ(keysOf(*blog), std::vector<std::string> { "content" });
    blog->setObject(ns::str("x"), "k");
    EXPECT_EQ(other->count(), 2u) << "writes reach the storage given";
    // Null storage leaves no entries, yet a later setter still writes one.
    blog->setInnerDictionary(nullptr);
    EXPECT_EQ(blog->count(), 0u);
    blog->setParamContent(ns::str("again"));
    EXPECT_EQ(blog->count(), 1u);
    EXPECT_EQ(blog->paramTitle()->utf8(), "标题") << "the kept value is the object's, not the storage's";
}

} // namespace
} // namespace corvo
