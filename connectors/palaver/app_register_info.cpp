/*
 * Archives and restores a registered partner application's record with keyed coding. eachField
 * lists every member once with its key, and both encodeWithCoder and initWithCoder walk that list,
 * so keys and field types cannot drift apart between the two directions. fromArchive registers the
 * class, then decodes with an allow-list limited to property-list classes and this record, and
 * turns any decoding exception or wrong root type into nil.
 */
#include "connectors/palaver/app_register_info.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/string.h"

#include <type_traits>

namespace palaver {

namespace {

void encodeText(ns::KeyedArchiver& coder, const AppRegisterInfo::Text& value, std::string_view key)
{
    // An absent value is encoded as a nil object, so decodeText reads it back as absent.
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
    // Example: -1 becomes 0xFFFFFFFF, and 2^32 + 5 becomes 5.
    return static_cast<uint32_t>(coder.decodeInt64ForKey(key));
}

} // namespace

std::string AppRegisterInfo::description() const
{
    // Absent fields print as "(null)", e.g. "{ name:Chat appid:(null)}".
    return "{ name:" + appName.value_or("(null)") + " appid:" + appID.value_or("(null)") + "}";
}

namespace {

// Every field with its key, in the order an archive is written. A field's type picks how it
// is coded.
template <class Info, class Visit>
void eachField(Info& info, Visit visit)
{
    // The field's declared type chooses the coding in the visitors: bool, uint32_t (stored as a
    // 64-bit integer) or Text. Adding a member here is enough to both archive and restore it.
    visit(info.appAddedByUser, "added");
    visit(info.appID, "appID");
    visit(info.appIdentifier, "appIdentifier");
    visit(info.appName, "appName");
    visit(info.appName4ZhTw, "appName4ZhTw");
    visit(info.appName4EnUs, "appName4EnUs");
    visit(info.appDescription, "description");
    visit(info.appDescription4EnUs, "description4EnUs");
    visit(info.appDescription4ZhTw, "description4ZhTw");
    visit(info.appInstallUrl, "appurl");
    visit(info.needUpdateInfo, "needUpdateInfo");
    visit(info.needUpdateIcon, "needUpdateIcon");
    visit(info.needUpdateWatermark, "needUpdateWaterMark");
    visit(info.appInfoVer, "appInfoVer");
    visit(info.appIconUrl, "appiconurl");
    visit(info.appWatermarkUrl, "appwatermarkurl");
    visit(info.lastUpdateInfoTime, "lastUpdateInfoTime");
    visit(info.lastUpdateWatermarkTime, "lastUpdateWatermarkTime");
    visit(info.lastUpdateIconTime, "lastUpdateIconTime");
}

} // namespace

void AppRegisterInfo::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    eachField(*this, [&](const auto& value, std::string_view key) {
        using Field = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Field, bool>)
            coder.encodeBool(value, key);
        else if constexpr (std::is_same_v<Field, uint32_t>)
            coder.encodeInt64(value, key);
        else {
            // Any member of another type fails to compile until it gets a branch in both visitors.
            static_assert(std::is_same_v<Field, AppRegisterInfo::Text>);
            encodeText(coder, value, key);
        }
    });
}

void AppRegisterInfo::initWithCoder(ns::KeyedUnarchiver& coder)
{
    eachField(*this, [&](auto& value, std::string_view key) {
        using Field = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Field, bool>)
            value = coder.decodeBoolForKey(key);
        else if constexpr (std::is_same_v<Field, uint32_t>)
            value = decodeUInt32(coder, key);
        else {
            static_assert(std::is_same_v<Field, AppRegisterInfo::Text>);
            value = decodeText(coder, key);
        }
    });
}

void AppRegisterInfo::registerClass()
{
    // The factory and decoder let the unarchiver build an AppRegisterInfo by name and fill it
    // through initWithCoder.
    ns::ClassRegistry::shared().registerClass({
        .name = std::string(ClassName),
        .parent = {},
        .create = [] { return std::make_shared<AppRegisterInfo>(); },
        .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) { static_cast<AppRegisterInfo&>(object).initWithCoder(coder); },
    });
}

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::fromArchive(const ns::Data& data)
{
    // Runs before every decode, so the class is known to the registry whenever an archive is read.
    registerClass();
    // Another program wrote it: nothing is made but the record and what its fields hold.
    static const auto classes = [] {
        // Built once, on the first call, and shared by later calls: the property-list classes plus
        // this record's name.
        auto allowed = ns::KeyedUnarchiver::propertyListClasses();
        allowed.insert(std::string(ClassName));
        return allowed;
    }();
    try {
        // A root of any other allowed class, such as a bare dictionary, becomes nil through
        // ns::as.
        return ns::as<AppRegisterInfo>(ns::KeyedUnarchiver::unarchivedObjectOfClasses(classes, data));
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

} // namespace palaver
