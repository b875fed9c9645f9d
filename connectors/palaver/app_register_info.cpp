#include "connectors/palaver/app_register_info.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/string.h"

namespace palaver {

namespace {

void encodeText(ns::KeyedArchiver& coder, const AppRegisterInfo::Text& value, std::string_view key)
{
    coder.encodeObject(value ? ns::Id(ns::str(*value)) : nullptr, key);
}

AppRegisterInfo::Text decodeText(ns::KeyedUnarchiver& coder, std::string_view key)
{
    if (auto value = ns::as<ns::String>(coder.decodeObjectForKey(key)))
        return value->utf8();
    return std::nullopt;
}

// A number of another width (or a negative one) is cut to 32 bits as the platform's accessor would.
uint32_t decodeUInt32(ns::KeyedUnarchiver& coder, std::string_view key)
{
    return static_cast<uint32_t>(coder.decodeInt64ForKey(key));
}

} // namespace

std::string AppRegisterInfo::description() const
{
    return "{ name:" + appName.value_or("(null)") + " appid:" + appID.value_or("(null)") + "}";
}

void AppRegisterInfo::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    coder.encodeBool(appAddedByUser, "added");
    encodeText(coder, appID, "appID");
    encodeText(coder, appIdentifier, "appIdentifier");
    encodeText(coder, appName, "appName");
    encodeText(coder, appName4ZhTw, "appName4ZhTw");
    encodeText(coder, appName4EnUs, "appName4EnUs");
    encodeText(coder, appDescription, "description");
    encodeText(coder, appDescription4EnUs, "description4EnUs");
    encodeText(coder, appDescription4ZhTw, "description4ZhTw");
    encodeText(coder, appInstallUrl, "appurl");
    coder.encodeBool(needUpdateInfo, "needUpdateInfo");
    coder.encodeBool(needUpdateIcon, "needUpdateIcon");
    coder.encodeBool(needUpdateWatermark, "needUpdateWaterMark");
    coder.encodeInt64(appInfoVer, "appInfoVer");
    encodeText(coder, appIconUrl, "appiconurl");
    encodeText(coder, appWatermarkUrl, "appwatermarkurl");
    coder.encodeInt64(lastUpdateInfoTime, "lastUpdateInfoTime");
    coder.encodeInt64(lastUpdateWatermarkTime, "lastUpdateWatermarkTime");
    coder.encodeInt64(lastUpdateIconTime, "lastUpdateIconTime");
}

void AppRegisterInfo::initWithCoder(ns::KeyedUnarchiver& coder)
{
    appAddedByUser = coder.decodeBoolForKey("added");
    appID = decodeText(coder, "appID");
    appIdentifier = decodeText(coder, "appIdentifier");
    appName = decodeText(coder, "appName");
    appName4ZhTw = decodeText(coder, "appName4ZhTw");
    appName4EnUs = decodeText(coder, "appName4EnUs");
    appDescription = decodeText(coder, "description");
    appDescription4ZhTw = decodeText(coder, "description4ZhTw");
    appDescription4EnUs = decodeText(coder, "description4EnUs");
    appInstallUrl = decodeText(coder, "appurl");
    needUpdateInfo = coder.decodeBoolForKey("needUpdateInfo");
    needUpdateIcon = coder.decodeBoolForKey("needUpdateIcon");
    needUpdateWatermark = coder.decodeBoolForKey("needUpdateWaterMark");
    appInfoVer = decodeUInt32(coder, "appInfoVer");
    appIconUrl = decodeText(coder, "appiconurl");
    appWatermarkUrl = decodeText(coder, "appwatermarkurl");
    lastUpdateInfoTime = decodeUInt32(coder, "lastUpdateInfoTime");
    lastUpdateWatermarkTime = decodeUInt32(coder, "lastUpdateWatermarkTime");
    lastUpdateIconTime = decodeUInt32(coder, "lastUpdateIconTime");
}

void AppRegisterInfo::registerClass()
{
    ns::ClassRegistry::shared().registerClass({
        .name = std::string(ClassName),
        .parent = {},
        .create = [] { return std::make_shared<AppRegisterInfo>(); },
        .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) { static_cast<AppRegisterInfo&>(object).initWithCoder(coder); },
    });
}

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::fromArchive(const ns::Data& data)
{
    registerClass();
    try {
        return ns::as<AppRegisterInfo>(ns::KeyedUnarchiver::unarchiveObjectWithData(data));
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

} // namespace palaver
