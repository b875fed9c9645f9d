/*
 * Builds the parameter dictionaries that the open-API calls send. Each typed dictionary comes from
 * its own factory through the Token pass-key. The keep helpers store a value both in a typed field
 * and under its key in the dictionary, so the two stay in step as long as values are set through
 * them.
 */
#include "partner-kit/open-api/cr_param_dictionaries.h"

#include "platform/media/image_picker_controller.h"

namespace corvo {

std::shared_ptr<CRMutableDictionary> CRMutableDictionary::create() { return ns::makeObject<CRMutableDictionary>(Token {}); }

std::shared_ptr<CRMutableDictionary> CRMutableDictionary::initWithObjects(const std::shared_ptr<ns::Array>&, const std::shared_ptr<ns::Array>&)
{
    return nullptr;
}

void CRMutableDictionary::setParamUserData(const ns::Id& userData)
{
    // A nil value is ignored, so any earlier user data stays in both the field and the "userData"
    // entry.
    if (!userData)
        return;
    m_param_user_data = userData;
    setObject(userData, "userData");
}

void CRMutableDictionary::setInnerDictionary(std::shared_ptr<ns::MutableDictionary> dictionary)
{
    // A nil argument is replaced by a fresh empty dictionary, so m_dictionary is never null after
    // this call.
    m_dictionary = dictionary ? std::move(dictionary) : ns::MutableDictionary::create();
}

void CRMutableDictionary::keep(std::string_view key, const std::shared_ptr<ns::String>& value, std::shared_ptr<ns::String>& field)
{
    // A nil value leaves both the field and the key untouched rather than removing them.
    if (!value)
        return;
    field = value;
    setObject(value, key);
}

void CRMutableDictionary::keepImage(std::string_view key, const std::shared_ptr<cg::Image>& value, std::shared_ptr<cg::Image>& field)
{
    if (!value)
        return;
    field = value;
    // The dictionary gets the image wrapped in a media::ImageObject, while the field keeps the
    // plain image.
    setObject(media::ImageObject::create(value), key);
}

std::shared_ptr<CRAddTopicDic> CRAddTopicDic::dictionary()
{
    return ns::makeObject<CRAddTopicDic>(Token {});
}

std::shared_ptr<CRAddOneBlogDic> CRAddOneBlogDic::dictionary()
{
    return ns::makeObject<CRAddOneBlogDic>(Token {});
}

std::shared_ptr<CRAddAlbumDic> CRAddAlbumDic::dictionary()
{
    return ns::makeObject<CRAddAlbumDic>(Token {});
}

std::shared_ptr<CRUploadPicDic> CRUploadPicDic::dictionary()
{
    return ns::makeObject<CRUploadPicDic>(Token {});
}

std::shared_ptr<CRAddShareDic> CRAddShareDic::dictionary()
{
    return ns::makeObject<CRAddShareDic>(Token {});
}

std::shared_ptr<CRCheckPageFansDic> CRCheckPageFansDic::dictionary()
{
    return ns::makeObject<CRCheckPageFansDic>(Token {});
}

std::shared_ptr<CRSetUserHeadpic> CRSetUserHeadpic::dictionary()
{
    return ns::makeObject<CRSetUserHeadpic>(Token {});
}

std::shared_ptr<CRMatchNickTipsDic> CRMatchNickTipsDic::dictionary()
{
    return ns::makeObject<CRMatchNickTipsDic>(Token {});
}

std::shared_ptr<CRGetIntimateFriendsDic> CRGetIntimateFriendsDic::dictionary()
{
    return ns::makeObject<CRGetIntimateFriendsDic>(Token {});
}

std::shared_ptr<CRListPhotoDic> CRListPhotoDic::dictionary()
{
    return ns::makeObject<CRListPhotoDic>(Token {});
}

std::shared_ptr<CRSendStoryDic> CRSendStoryDic::dictionary()
{
    auto made = ns::makeObject<CRSendStoryDic>(Token {});
    // This is the only factory here that presets a value: a new story dictionary starts with the
    // default act.
    made->setParamAct(ns::str(CRSendStoryDefaultAct));
    return made;
}

} // namespace corvo
