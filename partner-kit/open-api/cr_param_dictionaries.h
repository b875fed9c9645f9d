// The typed parameter dictionaries of the session's open-API calls: each is a mutable dictionary
// whose entries are the call's form fields, filled through named setters so that a caller cannot
// misspell a field. A call takes a plain mutable copy of the entries.
//
// Rules:
//  - Entries live in an inner dictionary of the object's own; the primitives forward to it.
//  - A setter given a value keeps it and stores it under the field's key; given nil it does
//    nothing (an earlier entry stays).
//  - Every kept value is owned, so a getter's answer stays alive when its entry is replaced.
//  - `initWithObjects` makes nothing: a typed dictionary is made with `dictionary()` only.
//  - Copies (copy, mutableCopy) are plain platform dictionaries with the same entries.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/graphics/image.h"

#include <memory>
#include <string_view>

namespace corvo {

// Declared inline constexpr, so every file that includes this header refers to one shared
// definition of this pointer.
inline constexpr const char* CRSendStoryDefaultAct = "进入应用";

// Every primitive below forwards to m_dictionary, so code that takes any platform dictionary reads
// and writes the inner entries through this object.
class CRMutableDictionary : public ns::MutableDictionary {
public:
    static std::shared_ptr<CRMutableDictionary> create();
    // Never an object: these dictionaries are made empty and filled through their setters.
    static std::shared_ptr<CRMutableDictionary> initWithObjects(const std::shared_ptr<ns::Array>& objects, const std::shared_ptr<ns::Array>& keys);

    // Each typed subclass overrides this with its own name, so the answer tells which dictionary a
    // caller holds.
    std::string_view className() const override { return "CRMutableDictionary"; }
    size_t count() const override { return m_dictionary->count(); }
    // Declaring these two overloads hides every other objectForKey of the base inside this class;
    // the using-declaration after them brings those back.
    ns::Id objectForKey(const ns::Id& key) const override { return m_dictionary->objectForKey(key); }
    ns::Id objectForKey(std::string_view key) const override { return m_dictionary->objectForKey(key); }
    using ns::Dictionary::objectForKey;
    // The body's bool is passed straight through, so setting it stops the inner enumeration; the
    // order is the inner dictionary's.
    void enumerateKeysAndObjects(const std::function<void(const ns::Id&, const ns::Id&, bool&)>& body) const override
    {
        m_dictionary->enumerateKeysAndObjects(body);
    }
    // Read from the inner dictionary, so after setInnerDictionary the count is the new storage's
    // and does not continue the old one's.
    uint64_t mutationCount() const override { return m_dictionary->mutationCount(); }
    // A raw set writes the entry only: setObject(x, "title") on a typed dictionary leaves
    // paramTitle() answering the value kept earlier.
    void setObject(const ns::Id& object, const ns::Id& key) override { m_dictionary->setObject(object, key); }
    using ns::MutableDictionary::setObject;
    // Removing an entry leaves the typed field, so the matching getter still answers the old value
    // while the entry is gone.
    void removeObjectForKey(const ns::Id& key) override { m_dictionary->removeObjectForKey(key); }
    using ns::MutableDictionary::removeObjectForKey;
    // Clears only the entries; typed fields and paramUserData keep their values.
    void removeAllObjects() override { m_dictionary->removeAllObjects(); }

    // Anything the caller wants carried along; also stored under "userData", which a call takes
    // as its user data instead of sending it. nil changes nothing.
    void setParamUserData(const ns::Id& userData);
    // Answers the kept value, which stays even if the "userData" entry is later removed or
    // overwritten through setObject.
    const ns::Id& paramUserData() const { return m_param_user_data; }
    // The inner storage (named apart from the typed classes' factory `dictionary()`); nil gives
    // an empty one.
    const std::shared_ptr<ns::MutableDictionary>& innerDictionary() const { return m_dictionary; }
    // Replaces the storage only; typed fields keep what earlier setters gave them, so getters and
    // entries can disagree after a swap.
    void setInnerDictionary(std::shared_ptr<ns::MutableDictionary> dictionary);

    // A public tag type, so std::make_shared can reach the public constructor while the default
    // constructor stays protected.
    struct Token { };
    // Anyone holding a Token{} can call this; it leaves m_dictionary at its fresh empty default.
    explicit CRMutableDictionary(Token) { }

protected:
    // Each subclass constructor runs this one implicitly, which is why it is protected rather than
    // private.
    CRMutableDictionary() = default;
    // Keeps `value` in `field` and stores it under `key`; nil changes nothing.
    void keep(std::string_view key, const std::shared_ptr<ns::String>& value, std::shared_ptr<ns::String>& field);
    // Pictures go into the entries as the platform's image objects.
    void keepImage(std::string_view key, const std::shared_ptr<cg::Image>& value, std::shared_ptr<cg::Image>& field);

private:
    // Made at construction, so a new object always has storage and every forwarded call has a
    // target.
    std::shared_ptr<ns::MutableDictionary> m_dictionary = ns::MutableDictionary::create();
    // Held apart from the entries; nil until setParamUserData gets a value.
    ns::Id m_param_user_data;
};

// Seven string fields; each key is its setter's name in lower case, except setParamThirdSource,
// which stores under "third_source".
class CRAddTopicDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRAddTopicDic> dictionary();
    std::string_view className() const override { return "CRAddTopicDic"; }

    // Each setter passes its own field by reference, so keep can assign the field and write the
    // entry in one call.
    void setParamRichtype(const std::shared_ptr<ns::String>& value) { keep("richtype", value, m_richtype); }
    void setParamRichval(const std::shared_ptr<ns::String>& value) { keep("richval", value, m_richval); }
    void setParamCon(const std::shared_ptr<ns::String>& value) { keep("con", value, m_con); }
    void setParamLbs_nm(const std::shared_ptr<ns::String>& value) { keep("lbs_nm", value, m_lbs_nm); }
    void setParamLbs_x(const std::shared_ptr<ns::String>& value) { keep("lbs_x", value, m_lbs_x); }
    void setParamLbs_y(const std::shared_ptr<ns::String>& value) { keep("lbs_y", value, m_lbs_y); }
    void setParamThirdSource(const std::shared_ptr<ns::String>& value) { keep("third_source", value, m_third_source); }
    // Getters read the kept fields, not the entries; nil means no setter has received a value yet.
    const std::shared_ptr<ns::String>& paramRichtype() const { return m_richtype; }
    const std::shared_ptr<ns::String>& paramRichval() const { return m_richval; }
    const std::shared_ptr<ns::String>& paramCon() const { return m_con; }
    const std::shared_ptr<ns::String>& paramLbs_nm() const { return m_lbs_nm; }
    const std::shared_ptr<ns::String>& paramLbs_x() const { return m_lbs_x; }
    const std::shared_ptr<ns::String>& paramLbs_y() const { return m_lbs_y; }
    const std::shared_ptr<ns::String>& paramThirdSource() const { return m_third_source; }

    struct Token { };
    // This class's own Token hides the base's inside it; the base part is built by the base's
    // protected default constructor.
    explicit CRAddTopicDic(Token) { }

private:
    // Each field is null until its setter gets a non-nil value.
    std::shared_ptr<ns::String> m_richtype;
    std::shared_ptr<ns::String> m_richval;
    std::shared_ptr<ns::String> m_con;
    std::shared_ptr<ns::String> m_lbs_nm;
    std::shared_ptr<ns::String> m_lbs_x;
    std::shared_ptr<ns::String> m_lbs_y;
    std::shared_ptr<ns::String> m_third_source;
};

// Two string fields, stored under "title" and "content".
class CRAddOneBlogDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRAddOneBlogDic> dictionary();
    std::string_view className() const override { return "CRAddOneBlogDic"; }

    void setParamTitle(const std::shared_ptr<ns::String>& value) { keep("title", value, m_title); }
    void setParamContent(const std::shared_ptr<ns::String>& value) { keep("content", value, m_content); }
    const std::shared_ptr<ns::String>& paramTitle() const { return m_title; }
    const std::shared_ptr<ns::String>& paramContent() const { return m_content; }

    struct Token { };
    explicit CRAddOneBlogDic(Token) { }

private:
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_content;
};

// Five string fields, each keyed as its setter's name in lower case.
class CRAddAlbumDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRAddAlbumDic> dictionary();
    std::string_view className() const override { return "CRAddAlbumDic"; }

    void setParamAlbumname(const std::shared_ptr<ns::String>& value) { keep("albumname", value, m_albumname); }
    void setParamAlbumdesc(const std::shared_ptr<ns::String>& value) { keep("albumdesc", value, m_albumdesc); }
    void setParamPriv(const std::shared_ptr<ns::String>& value) { keep("priv", value, m_priv); }
    void setParamQuestion(const std::shared_ptr<ns::String>& value) { keep("question", value, m_question); }
    void setParamAnswer(const std::shared_ptr<ns::String>& value) { keep("answer", value, m_answer); }
    const std::shared_ptr<ns::String>& paramAlbumname() const { return m_albumname; }
    const std::shared_ptr<ns::String>& paramAlbumdesc() const { return m_albumdesc; }
    const std::shared_ptr<ns::String>& paramPriv() const { return m_priv; }
    const std::shared_ptr<ns::String>& paramQuestion() const { return m_question; }
    const std::shared_ptr<ns::String>& paramAnswer() const { return m_answer; }

    struct Token { };
    explicit CRAddAlbumDic(Token) { }

private:
    std::shared_ptr<ns::String> m_albumname;
    std::shared_ptr<ns::String> m_albumdesc;
    std::shared_ptr<ns::String> m_priv;
    std::shared_ptr<ns::String> m_question;
    std::shared_ptr<ns::String> m_answer;
};

// Ten fields: nine strings go through keep and one picture through keepImage; x and y are given as
// strings, not numbers.
class CRUploadPicDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRUploadPicDic> dictionary();
    std::string_view className() const override { return "CRUploadPicDic"; }

    void setParamPhotodesc(const std::shared_ptr<ns::String>& value) { keep("photodesc", value, m_photodesc); }
    void setParamTitle(const std::shared_ptr<ns::String>& value) { keep("title", value, m_title); }
    void setParamAlbumid(const std::shared_ptr<ns::String>& value) { keep("albumid", value, m_albumid); }
    void setParamMobile(const std::shared_ptr<ns::String>& value) { keep("mobile", value, m_mobile); }
    void setParamX(const std::shared_ptr<ns::String>& value) { keep("x", value, m_x); }
    void setParamY(const std::shared_ptr<ns::String>& value) { keep("y", value, m_y); }
    // Unlike the nine text setters, this keeps a cg::Image, so paramPicture() answers the graphics
    // object and not the entry's stored form.
    void setParamPicture(const std::shared_ptr<cg::Image>& value) { keepImage("picture", value, m_picture); }
    void setParamNeedfeed(const std::shared_ptr<ns::String>& value) { keep("needfeed", value, m_needfeed); }
    void setParamSuccessnum(const std::shared_ptr<ns::String>& value) { keep("successnum", value, m_successnum); }
    void setParamPicnum(const std::shared_ptr<ns::String>& value) { keep("picnum", value, m_picnum); }
    const std::shared_ptr<ns::String>& paramPhotodesc() const { return m_photodesc; }
    const std::shared_ptr<ns::String>& paramTitle() const { return m_title; }
    const std::shared_ptr<ns::String>& paramAlbumid() const { return m_albumid; }
    const std::shared_ptr<ns::String>& paramMobile() const { return m_mobile; }
    const std::shared_ptr<ns::String>& paramX() const { return m_x; }
    const std::shared_ptr<ns::String>& paramY() const { return m_y; }
    const std::shared_ptr<cg::Image>& paramPicture() const { return m_picture; }
    const std::shared_ptr<ns::String>& paramNeedfeed() const { return m_needfeed; }
    const std::shared_ptr<ns::String>& paramSuccessnum() const { return m_successnum; }
    const std::shared_ptr<ns::String>& paramPicnum() const { return m_picnum; }

    struct Token { };
    explicit CRUploadPicDic(Token) { }

private:
    std::shared_ptr<ns::String> m_photodesc;
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_albumid;
    std::shared_ptr<ns::String> m_mobile;
    std::shared_ptr<ns::String> m_x;
    std::shared_ptr<ns::String> m_y;
    std::shared_ptr<cg::Image> m_picture;
    std::shared_ptr<ns::String> m_needfeed;
    std::shared_ptr<ns::String> m_successnum;
    std::shared_ptr<ns::String> m_picnum;
};

// Ten string fields; images is set as one string, not as an array.
class CRAddShareDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRAddShareDic> dictionary();
    std::string_view className() const override { return "CRAddShareDic"; }

    void setParamTitle(const std::shared_ptr<ns::String>& value) { keep("title", value, m_title); }
    void setParamUrl(const std::shared_ptr<ns::String>& value) { keep("url", value, m_url); }
    void setParamComment(const std::shared_ptr<ns::String>& value) { keep("comment", value, m_comment); }
    void setParamSummary(const std::shared_ptr<ns::String>& value) { keep("summary", value, m_summary); }
    void setParamImages(const std::shared_ptr<ns::String>& value) { keep("images", value, m_images); }
    void setParamType(const std::shared_ptr<ns::String>& value) { keep("type", value, m_type); }
    void setParamPlayurl(const std::shared_ptr<ns::String>& value) { keep("playurl", value, m_playurl); }
    void setParamSite(const std::shared_ptr<ns::String>& value) { keep("site", value, m_site); }
    void setParamFromurl(const std::shared_ptr<ns::String>& value) { keep("fromurl", value, m_fromurl); }
    void setParamNswb(const std::shared_ptr<ns::String>& value) { keep("nswb", value, m_nswb); }
    const std::shared_ptr<ns::String>& paramTitle() const { return m_title; }
    const std::shared_ptr<ns::String>& paramUrl() const { return m_url; }
    const std::shared_ptr<ns::String>& paramComment() const { return m_comment; }
    const std::shared_ptr<ns::String>& paramSummary() const { return m_summary; }
    const std::shared_ptr<ns::String>& paramImages() const { return m_images; }
    const std::shared_ptr<ns::String>& paramType() const { return m_type; }
    const std::shared_ptr<ns::String>& paramPlayurl() const { return m_playurl; }
    const std::shared_ptr<ns::String>& paramSite() const { return m_site; }
    const std::shared_ptr<ns::String>& paramFromurl() const { return m_fromurl; }
    const std::shared_ptr<ns::String>& paramNswb() const { return m_nswb; }

    struct Token { };
    explicit CRAddShareDic(Token) { }

private:
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_url;
    std::shared_ptr<ns::String> m_comment;
    std::shared_ptr<ns::String> m_summary;
    std::shared_ptr<ns::String> m_images;
    std::shared_ptr<ns::String> m_type;
    std::shared_ptr<ns::String> m_playurl;
    std::shared_ptr<ns::String> m_site;
    std::shared_ptr<ns::String> m_fromurl;
    std::shared_ptr<ns::String> m_nswb;
};

// One string field, stored under "page_id".
class CRCheckPageFansDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRCheckPageFansDic> dictionary();
    std::string_view className() const override { return "CRCheckPageFansDic"; }

    void setParamPage_id(const std::shared_ptr<ns::String>& value) { keep("page_id", value, m_page_id); }
    const std::shared_ptr<ns::String>& paramPage_id() const { return m_page_id; }

    struct Token { };
    explicit CRCheckPageFansDic(Token) { }

private:
    std::shared_ptr<ns::String> m_page_id;
};

// One picture field and one string field, whose keys do not follow the setter names.
class CRSetUserHeadpic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRSetUserHeadpic> dictionary();
    std::string_view className() const override { return "CRSetUserHeadpic"; }

    // Stores under "pic", not "image"; setParamFileName below stores under "filename".
    void setParamImage(const std::shared_ptr<cg::Image>& value) { keepImage("pic", value, m_image); }
    void setParamFileName(const std::shared_ptr<ns::String>& value) { keep("filename", value, m_file_name); }
    const std::shared_ptr<cg::Image>& paramImage() const { return m_image; }
    const std::shared_ptr<ns::String>& paramFileName() const { return m_file_name; }

    struct Token { };
    explicit CRSetUserHeadpic(Token) { }

private:
    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<ns::String> m_file_name;
};

// Two string fields, stored under "match" and "reqnum".
class CRMatchNickTipsDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRMatchNickTipsDic> dictionary();
    std::string_view className() const override { return "CRMatchNickTipsDic"; }

    void setParamMatch(const std::shared_ptr<ns::String>& value) { keep("match", value, m_match); }
    void setParamReqnum(const std::shared_ptr<ns::String>& value) { keep("reqnum", value, m_reqnum); }
    const std::shared_ptr<ns::String>& paramMatch() const { return m_match; }
    const std::shared_ptr<ns::String>& paramReqnum() const { return m_reqnum; }

    struct Token { };
    explicit CRMatchNickTipsDic(Token) { }

private:
    std::shared_ptr<ns::String> m_match;
    std::shared_ptr<ns::String> m_reqnum;
};

// Uses the same "reqnum" key and setter name as CRMatchNickTipsDic, but is a separate type with
// one field.
class CRGetIntimateFriendsDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRGetIntimateFriendsDic> dictionary();
    std::string_view className() const override { return "CRGetIntimateFriendsDic"; }

    void setParamReqnum(const std::shared_ptr<ns::String>& value) { keep("reqnum", value, m_reqnum); }
    const std::shared_ptr<ns::String>& paramReqnum() const { return m_reqnum; }

    struct Token { };
    explicit CRGetIntimateFriendsDic(Token) { }

private:
    std::shared_ptr<ns::String> m_reqnum;
};

// One string field under "albumid", the same key CRUploadPicDic uses.
class CRListPhotoDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRListPhotoDic> dictionary();
    std::string_view className() const override { return "CRListPhotoDic"; }

    void setParamAlbumid(const std::shared_ptr<ns::String>& value) { keep("albumid", value, m_albumid); }
    const std::shared_ptr<ns::String>& paramAlbumid() const { return m_albumid; }

    struct Token { };
    explicit CRListPhotoDic(Token) { }

private:
    std::shared_ptr<ns::String> m_albumid;
};

// The only one with a default: a new story already holds "act" = "进入应用".
class CRSendStoryDic final : public CRMutableDictionary {
public:
    static std::shared_ptr<CRSendStoryDic> dictionary();
    std::string_view className() const override { return "CRSendStoryDic"; }

    void setParamTitle(const std::shared_ptr<ns::String>& value) { keep("title", value, m_title); }
    void setParamSummary(const std::shared_ptr<ns::String>& value) { keep("summary", value, m_summary); }
    void setParamDescription(const std::shared_ptr<ns::String>& value) { keep("description", value, m_description); }
    void setParamPics(const std::shared_ptr<ns::String>& value) { keep("pics", value, m_pics); }
    // A nil value leaves the "act" entry as it is, so the default entry survives a nil call.
    void setParamAct(const std::shared_ptr<ns::String>& value) { keep("act", value, m_act); }
    // Stores under "shareurl", all in lower case, unlike the setter name.
    void setParamShareUrl(const std::shared_ptr<ns::String>& value) { keep("shareurl", value, m_share_url); }
    const std::shared_ptr<ns::String>& paramTitle() const { return m_title; }
    const std::shared_ptr<ns::String>& paramSummary() const { return m_summary; }
    const std::shared_ptr<ns::String>& paramDescription() const { return m_description; }
    const std::shared_ptr<ns::String>& paramPics() const { return m_pics; }
    const std::shared_ptr<ns::String>& paramAct() const { return m_act; }
    const std::shared_ptr<ns::String>& paramShareUrl() const { return m_share_url; }

    struct Token { };
    explicit CRSendStoryDic(Token) { }

private:
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_summary;
    std::shared_ptr<ns::String> m_description;
    std::shared_ptr<ns::String> m_pics;
    std::shared_ptr<ns::String> m_act;
    std::shared_ptr<ns::String> m_share_url;
};

} // namespace corvo
