// CRDataReport: the kit's usage reports. Numbered actions go to the report service by plain
// GET whatever the policy says; calls into the statistics reporter happen only while the
// policy's "DataReportEnable" is on.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/string.h"

#include <memory>
#include <optional>
#include <string>

namespace corvo {

class CRDataReport {
public:
    // With `skip`, nothing is sent and the answer is YES.
    static bool reportData(bool skip, const ns::Id& action, const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::String>& ver);
    static bool reportDataWithTime(bool skip, const ns::Id& action, const std::shared_ptr<ns::String>& appid, double timeInterval,
        const std::shared_ptr<ns::String>& ver);
    // NO, sending nothing, unless `action` is a string.
    static bool reportBonuliData(const ns::Id& action, const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::String>& ver);
    static bool reportBonuliDataWithTime(const ns::Id& action, const std::shared_ptr<ns::String>& appid, double timeInterval,
        const std::shared_ptr<ns::String>& ver);

    static void cmaStart(const std::shared_ptr<ns::String>& appid);
    static void cmaSetEnable(bool enable);
    static void cmaReportApi(const std::shared_ptr<ns::String>& apiName);
    static void cmaSetAccount(const std::shared_ptr<ns::String>& openid);

    // http://<report host>/report/report
    static std::string reportURL();

private:
    static bool send(const ns::Id& action, const std::shared_ptr<ns::String>& appid, std::optional<double> timeInterval,
        const std::shared_ptr<ns::String>& ver);
};

} // namespace corvo
