// The service's catalogues as model objects: a courier company (`ExpressInfo`, stored in the
// courier database), a news item (`InfoObject`, cached in "infoList.info"), a deal
// (`ProductObject`, kept by the deals screen) and the service's base information
// (`BaseInfoObject`, cached in "base.info").
// Class names and field keys are part of the stored files: never rename them.
#pragma once

#include "core/model/color_object.h"
#include "core/model/kk_model.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace core {

// The service's base information.
class BaseInfoObject final : public KKModel {
public:
    // ClassName is what className() answers, and by the rule above it is the name that stored
    // files carry.
    static constexpr std::string_view ClassName = "BaseInfoObject";

    // create() is the way to build one: it passes the Blank tag to the explicit constructor, and
    // every pointer field starts nil and every integer field starts at 0.
    static std::shared_ptr<BaseInfoObject> create() { return std::make_shared<BaseInfoObject>(Blank {}); }
    explicit BaseInfoObject(Blank) { }

    std::string_view className() const override { return ClassName; }
    // Lists each member under its stored key for a FieldVisitor; a new member is visited only once
    // it is added to that list.
    void fields(FieldVisitor& visitor) override;

    // The offered version is newer than `buildVersion` (the application's build version, as
    // the toolkit's support utilities give it), compared as float values, and the update flag
    // is set. A missing appVer counts as 0.
    bool hasNewVersion(const ns::String& buildVersion) const;

    // infolist, standardex and forwardex come from the reply's "infolist_flag", "standardex_flag"
    // and "forwardex_flag" numbers; because they stay ns::Number, a missing flag stays nil rather
    // than 0.
    std::shared_ptr<ns::Number> infolist() const { return get(m_infolist); }
    void setInfolist(std::shared_ptr<ns::Number> infolist) { set(m_infolist, std::move(infolist)); }
    std::shared_ptr<ns::Number> standardex() const { return get(m_standardex); }
    void setStandardex(std::shared_ptr<ns::Number> standardex) { set(m_standardex, std::move(standardex)); }
    // updateTip holds the reply's "update_text".
    std::shared_ptr<ns::String> updateTip() const { return get(m_updateTip); }
    void setUpdateTip(std::shared_ptr<ns::String> updateTip) { set(m_updateTip, std::move(updateTip)); }
    // updateFlag is 1 or 0, taken from the reply's "update_flag"; hasNewVersion needs it to be
    // above 0.
    int32_t updateFlag() const { return get(m_updateFlag); }
    void setUpdateFlag(int32_t updateFlag) { set(m_updateFlag, updateFlag); }
    // rateURL and updateURL hold the reply's "rate_url" and "update_url" texts.
    std::shared_ptr<ns::String> rateURL() const { return get(m_rateURL); }
    void setRateURL(std::shared_ptr<ns::String> rateURL) { set(m_rateURL, std::move(rateURL)); }
    std::shared_ptr<ns::String> updateURL() const { return get(m_updateURL); }
    void setUpdateURL(std::shared_ptr<ns::String> updateURL) { set(m_updateURL, std::move(updateURL)); }
    // appVer is the offered version as a number; hasNewVersion reads it as a float and treats nil
    // as 0.
    std::shared_ptr<ns::Number> appVer() const { return get(m_appVer); }
    void setAppVer(std::shared_ptr<ns::Number> appVer) { set(m_appVer, std::move(appVer)); }
    // favoritesURL comes from the reply's "fav_url".
    std::shared_ptr<ns::String> favoritesURL() const { return get(m_favoritesURL); }
    void setFavoritesURL(std::shared_ptr<ns::String> favoritesURL) { set(m_favoritesURL, std::move(favoritesURL)); }
    std::shared_ptr<ns::Number> forwardex() const { return get(m_forwardex); }
    void setForwardex(std::shared_ptr<ns::Number> forwardex) { set(m_forwardex, std::move(forwardex)); }

private:
    std::shared_ptr<ns::Number> m_infolist;
    std::shared_ptr<ns::Number> m_standardex;
    std::shared_ptr<ns::String> m_updateTip;
    // Defaults to 0, so a blank object offers no update, whatever appVer holds.
    int32_t m_updateFlag = 0;
    std::shared_ptr<ns::String> m_rateURL;
    std::shared_ptr<ns::String> m_updateURL;
    std::shared_ptr<ns::Number> m_appVer;
    std::shared_ptr<ns::String> m_favoritesURL;
    std::shared_ptr<ns::Number> m_forwardex;
};

// One news section or news item.
class InfoObject final : public KKModel {
public:
    static constexpr std::string_view ClassName = "InfoObject";

    static std::shared_ptr<InfoObject> create() { return std::make_shared<InfoObject>(Blank {}); }
    explicit InfoObject(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;
    // "nextNode: %@ | title: %@ | desc: %@ |link: %@|sid: %@ | image %@"
    std::string description() const override;

    // The answer depends on linkUrl alone.
    bool hasLinkURL() const;

    // desc holds the reply's "text" key; sid, below, holds its "sub_id".
    std::shared_ptr<ns::String> desc() const { return get(m_desc); }
    void setDesc(std::shared_ptr<ns::String> desc) { set(m_desc, std::move(desc)); }
    std::shared_ptr<ns::String> title() const { return get(m_title); }
    void setTitle(std::shared_ptr<ns::String> title) { set(m_title, std::move(title)); }
    // image holds the reply's "img" text.
    std::shared_ptr<ns::String> image() const { return get(m_image); }
    void setImage(std::shared_ptr<ns::String> image) { set(m_image, std::move(image)); }
    std::shared_ptr<ns::String> sid() const { return get(m_sid); }
    void setSid(std::shared_ptr<ns::String> sid) { set(m_sid, std::move(sid)); }
    // linkUrl is empty text, not nil, when the reply sends null for "direct_url".
    std::shared_ptr<ns::String> linkUrl() const { return get(m_linkUrl); }
    void setLinkUrl(std::shared_ptr<ns::String> linkUrl) { set(m_linkUrl, std::move(linkUrl)); }
    // Unlike ExpressInfo's colour text, this is a ColorObject parsed from the hex text; it is nil
    // when that text does not parse.
    std::shared_ptr<ColorObject> color() const { return get(m_color); }
    void setColor(std::shared_ptr<ColorObject> color) { set(m_color, std::move(color)); }
    // DataObject::toInfoObject never fills nextNode; the field list visits it as an array of plain
    // objects.
    std::shared_ptr<ns::Array> nextNode() const { return get(m_nextNode); }
    void setNextNode(std::shared_ptr<ns::Array> nextNode) { set(m_nextNode, std::move(nextNode)); }
    // isBold keeps the low eight bits of the reply's "isbold" integer, so 1 stays 1 and 256
    // becomes 0.
    signed char isBold() const { return get(m_isBold); }
    void setIsBold(signed char isBold) { set(m_isBold, isBold); }

private:
    std::shared_ptr<ns::String> m_desc;
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_image;
    std::shared_ptr<ns::String> m_sid;
    std::shared_ptr<ns::String> m_linkUrl;
    std::shared_ptr<ColorObject> m_color;
    std::shared_ptr<ns::Array> m_nextNode;
    signed char m_isBold = 0;
};

// One deal of the deals list.
class ProductObject final : public KKModel {
public:
    static constexpr std::string_view ClassName = "ProductObject";

    static std::shared_ptr<ProductObject> create() { return std::make_shared<ProductObject>(Blank {}); }
    explicit ProductObject(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;

    std::shared_ptr<ns::String> simg() const { return get(m_simg); }
    void setSimg(std::shared_ptr<ns::String> simg) { set(m_simg, std::move(simg)); }
    std::shared_ptr<ns::String> title() const { return get(m_title); }
    void setTitle(std::shared_ptr<ns::String> title) { set(m_title, std::move(title)); }
    std::shared_ptr<ns::String> bimg() const { return get(m_bimg); }
    void setBimg(std::shared_ptr<ns::String> bimg) { set(m_bimg, std::move(bimg)); }
    // price is plain text here: a null "price" leaves it nil, unlike ExpressInfo::price, which
    // becomes empty text.
    std::shared_ptr<ns::String> price() const { return get(m_price); }
    void setPrice(std::shared_ptr<ns::String> price) { set(m_price, std::move(price)); }
    // pid comes from the reply's "id" key, and gid from "gid".
    std::shared_ptr<ns::String> pid() const { return get(m_pid); }
    void setPid(std::shared_ptr<ns::String> pid) { set(m_pid, std::move(pid)); }
    std::shared_ptr<ns::String> intro() const { return get(m_intro); }
    void setIntro(std::shared_ptr<ns::String> intro) { set(m_intro, std::move(intro)); }
    // source and purl hold the reply's "source" and "purl" texts.
    std::shared_ptr<ns::String> source() const { return get(m_source); }
    void setSource(std::shared_ptr<ns::String> source) { set(m_source, std::move(source)); }
    std::shared_ptr<ns::String> gid() const { return get(m_gid); }
    void setGid(std::shared_ptr<ns::String> gid) { set(m_gid, std::move(gid)); }
    // updateTime is the reply's "update_time", read through timeValue into an int32_t.
    int32_t updateTime() const { return get(m_updateTime); }
    void setUpdateTime(int32_t updateTime) { set(m_updateTime, updateTime); }
    std::shared_ptr<ns::String> purl() const { return get(m_purl); }
    void setPurl(std::shared_ptr<ns::String> purl) { set(m_purl, std::move(purl)); }

private:
    std::shared_ptr<ns::String> m_simg;
    std::shared_ptr<ns::String> m_title;
    std::shared_ptr<ns::String> m_bimg;
    std::shared_ptr<ns::String> m_price;
    std::shared_ptr<ns::String> m_pid;
    std::shared_ptr<ns::String> m_intro;
    std::shared_ptr<ns::String> m_source;
    std::shared_ptr<ns::String> m_gid;
    int32_t m_updateTime = 0;
    std::shared_ptr<ns::String> m_purl;
};

// One courier company of the catalogue; its fields are the courier database's columns.
class ExpressInfo final : public KKModel {
public:
    static constexpr std::string_view ClassName = "ExpressInfo";

    // Kind names values of the type field; toExpressInfo stores the reply's "type" integer as it
    // comes, so other values can also appear.
    enum Kind : int32_t { Domestic = 0, Foreign = 1, Forwarding = 2 };

    // toExpressInfo starts from this all-nil, all-zero company and fills it from the reply.
    static std::shared_ptr<ExpressInfo> create() { return std::make_shared<ExpressInfo>(Blank {}); }
    explicit ExpressInfo(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;

    // The larger hit (the latest pick) first: Descending when this hit is smaller, else Ascending.
    ns::ComparisonResult compareByHit(const ExpressInfo& other) const;

    std::shared_ptr<ns::String> exid() const { return get(m_exid); }
    void setExid(std::shared_ptr<ns::String> exid) { set(m_exid, std::move(exid)); }
    std::shared_ptr<ns::String> desc() const { return get(m_desc); }
    void setDesc(std::shared_ptr<ns::String> desc) { set(m_desc, std::move(desc)); }
    // subName comes from the reply's "subtitle" key.
    std::shared_ptr<ns::String> subName() const { return get(m_subName); }
    void setSubName(std::shared_ptr<ns::String> subName) { set(m_subName, std::move(subName)); }
    // hasqr is 1 or 0, taken from the reply's "hasqr" flag.
    int32_t hasqr() const { return get(m_hasqr); }
    void setHasqr(int32_t hasqr) { set(m_hasqr, hasqr); }
    std::shared_ptr<ns::String> name() const { return get(m_name); }
    void setName(std::shared_ptr<ns::String> name) { set(m_name, std::move(name)); }
    // channel, expressTip and hit are not read by DataObject::toExpressInfo and keep their blank
    // values after it.
    std::shared_ptr<ns::String> channel() const { return get(m_channel); }
    void setChannel(std::shared_ptr<ns::String> channel) { set(m_channel, std::move(channel)); }
    // state, kk, email, tel and extra each hold the reply's text under the same key.
    std::shared_ptr<ns::String> state() const { return get(m_state); }
    void setState(std::shared_ptr<ns::String> state) { set(m_state, std::move(state)); }
    // price is empty text, not nil, when the reply sends null.
    std::shared_ptr<ns::String> price() const { return get(m_price); }
    void setPrice(std::shared_ptr<ns::String> price) { set(m_price, std::move(price)); }
    int32_t type() const { return get(m_type); }
    void setType(int32_t type) { set(m_type, type); }
    std::shared_ptr<ns::String> kk() const { return get(m_kk); }
    void setKk(std::shared_ptr<ns::String> kk) { set(m_kk, std::move(kk)); }
    std::shared_ptr<ns::String> email() const { return get(m_email); }
    void setEmail(std::shared_ptr<ns::String> email) { set(m_email, std::move(email)); }
    // queryable is the reply's "queryable" flag converted to signed char, so it is 0 or 1.
    signed char queryable() const { return get(m_queryable); }
    void setQueryable(signed char queryable) { set(m_queryable, queryable); }
    // color is kept as the reply's text, without parsing.
    std::shared_ptr<ns::String> color() const { return get(m_color); }
    void setColor(std::shared_ptr<ns::String> color) { set(m_color, std::move(color)); }
    std::shared_ptr<ns::String> expressTip() const { return get(m_expressTip); }
    void setExpressTip(std::shared_ptr<ns::String> expressTip) { set(m_expressTip, std::move(expressTip)); }
    std::shared_ptr<ns::String> tel() const { return get(m_tel); }
    void setTel(std::shared_ptr<ns::String> tel) { set(m_tel, std::move(tel)); }
    // hit is the value compareByHit orders by, larger first.
    int32_t hit() const { return get(m_hit); }
    void setHit(int32_t hit) { set(m_hit, hit); }
    // logoUrl comes from the reply's "logo_url".
    std::shared_ptr<ns::String> logoUrl() const { return get(m_logoUrl); }
    void setLogoUrl(std::shared_ptr<ns::String> logoUrl) { set(m_logoUrl, std::move(logoUrl)); }
    std::shared_ptr<ns::String> url() const { return get(m_url); }
    void setUrl(std::shared_ptr<ns::String> url) { set(m_url, std::move(url)); }
    std::shared_ptr<ns::String> extra() const { return get(m_extra); }
    void setExtra(std::shared_ptr<ns::String> extra) { set(m_extra, std::move(extra)); }
    signed char isBold() const { return get(m_isBold); }
    void setIsBold(signed char isBold) { set(m_isBold, isBold); }

private:
    std::shared_ptr<ns::String> m_exid;
    std::shared_ptr<ns::String> m_desc;
    std::shared_ptr<ns::String> m_subName;
    int32_t m_hasqr = 0;
    std::shared_ptr<ns::String> m_name;
    std::shared_ptr<ns::String> m_channel;
    std::shared_ptr<ns::String> m_state;
    std::shared_ptr<ns::String> m_price;
    int32_t m_type = 0;
    std::shared_ptr<ns::String> m_kk;
    std::shared_ptr<ns::String> m_email;
    signed char m_queryable = 0;
    std::shared_ptr<ns::String> m_color;
    std::shared_ptr<ns::String> m_expressTip;
    std::shared_ptr<ns::String> m_tel;
    // Starts at 0, so a company that was never given a hit sorts after any company with a positive
    // hit.
    int32_t m_hit = 0;
    std::shared_ptr<ns::String> m_logoUrl;
    std::shared_ptr<ns::String> m_url;
    std::shared_ptr<ns::String> m_extra;
    signed char m_isBold = 0;
};

} // namespace core
