/*
 * Implements the catalogue models' field lists, which name each stored member under its underscore
 * key for the KKModel visitor. It also holds the few derived answers: whether an update is
 * offered, whether a news item has a link, a debug description, and the hit order of courier
 * companies.
 */
#include "core/model/catalog_objects.h"

#include "platform/foundation/format.h"

namespace core {

// BaseInfoObject

void BaseInfoObject::fields(FieldVisitor& visitor)
{
    // Each key must stay paired with its member, because the header ties these keys to the stored
    // files.
    visitor.field("_infolist", m_infolist);
    visitor.field("_standardex", m_standardex);
    visitor.field("_updateTip", m_updateTip);
    visitor.field("_updateFlag", m_updateFlag);
    visitor.field("_rateURL", m_rateURL);
    visitor.field("_updateURL", m_updateURL);
    visitor.field("_appVer", m_appVer);
    visitor.field("_favoritesURL", m_favoritesURL);
    visitor.field("_forwardex", m_forwardex);
}

bool BaseInfoObject::hasNewVersion(const ns::String& buildVersion) const
{
    auto offered = appVer();
    float offeredVersion = offered ? offered->floatValue() : 0.0f;
    // Example: appVer 3.2 against build "3.1" with updateFlag 1 gives true; an updateFlag of 0, or
    // a build of "3.2" or above, gives false.
    return offeredVersion > buildVersion.floatValue() && updateFlag() > 0;
}

// InfoObject

void InfoObject::fields(FieldVisitor& visitor)
{
    visitor.field("_desc", m_desc);
    visitor.field("_title", m_title);
    visitor.field("_image", m_image);
    visitor.field("_sid", m_sid);
    visitor.field("_linkUrl", m_linkUrl);
    visitor.field("_color", m_color);
    // nextNode is visited as an array of plain objects; it is the only array field among these
    // models.
    visitor.arrayField<ns::Object>("_nextNode", m_nextNode);
    visitor.field("_isBold", m_isBold);
}

std::string InfoObject::description() const
{
    return ns::format("nextNode: %@ | title: %@ | desc: %@ |link: %@|sid: %@ | image %@",
        nextNode(), title(), desc(), linkUrl(), sid(), image());
}

bool InfoObject::hasLinkURL() const
{
    // A nil link and the empty text that a null "direct_url" becomes both answer false.
    auto link = linkUrl();
    return link && link->length() > 0;
}

// ProductObject

void ProductObject::fields(FieldVisitor& visitor)
{
    visitor.field("_simg", m_simg);
    visitor.field("_title", m_title);
    visitor.field("_bimg", m_bimg);
    visitor.field("_price", m_price);
    visitor.field("_pid", m_pid);
    visitor.field("_intro", m_intro);
    visitor.field("_source", m_source);
    visitor.field("_gid", m_gid);
    visitor.field("_updateTime", m_updateTime);
    visitor.field("_purl", m_purl);
}

// ExpressInfo

void ExpressInfo::fields(FieldVisitor& visitor)
{
    visitor.field("_exid", m_exid);
    visitor.field("_desc", m_desc);
    visitor.field("_subName", m_subName);
    visitor.field("_hasqr", m_hasqr);
    visitor.field("_name", m_name);
    visitor.field("_channel", m_channel);
    visitor.field("_state", m_state);
    visitor.field("_price", m_price);
    visitor.field("_type", m_type);
    visitor.field("_kk", m_kk);
    visitor.field("_email", m_email);
    visitor.field("_queryable", m_queryable);
    visitor.field("_color", m_color);
    visitor.field("_expressTip", m_expressTip);
    visitor.field("_tel", m_tel);
    visitor.field("_hit", m_hit);
    visitor.field("_logoUrl", m_logoUrl);
    visitor.field("_url", m_url);
    visitor.field("_extra", m_extra);
    visitor.field("_isBold", m_isBold);
}

ns::ComparisonResult ExpressInfo::compareByHit(const ExpressInfo& other) const
{
    // Sorting with this puts hits 5, 2, 9 in the order 9, 5, 2.
    return hit() < other.hit() ? ns::ComparisonResult::Descending : ns::ComparisonResult::Ascending;
}

} // namespace core
