// palaver::AppRegisterInfo: one registered partner application as the Palaver side keeps it,
// archived with keyed archiving under fixed keys ("needUpdateWaterMark", "added", "appurl" ...).
//
// Rules: registered in the class registry as "AppRegisterInfo" (registerClass); a value of
// another type than a field's counts as absent; fromArchive answers nil for anything that is
// not a whole archive of one record, never raises, and makes no object of another class than the
// record's and a property list's.
#pragma once

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palaver {

class AppRegisterInfo final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "AppRegisterInfo";
    std::string_view className() const override { return ClassName; }
    // "{ name:%@ appid:%@}".
    std::string description() const override;
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder);

    static void registerClass();
    static std::shared_ptr<AppRegisterInfo> fromArchive(const ns::Data& data);

    using Text = std::optional<std::string>;
    uint32_t appInfoVer = 0;
    bool needUpdateInfo = false;
    bool needUpdateIcon = false;
    Text appName, appName4ZhTw, appName4EnUs, appID, appIdentifier;
    bool needUpdateWatermark = false;
    bool appAddedByUser = false;
    Text appDescription, appDescription4ZhTw, appDescription4EnUs, appInstallUrl, appIconUrl, appWatermarkUrl;
    uint32_t lastUpdateInfoTime = 0;
    uint32_t lastUpdateWatermarkTime = 0;
    uint32_t lastUpdateIconTime = 0;
};

} // namespace palaver
