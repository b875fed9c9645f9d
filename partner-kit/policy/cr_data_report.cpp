/*
 * Sends the kit's usage reports in two ways. Numbered actions become GET parameters for the report
 * service, through a request that no one waits on. The cma* calls forward app ids, API names and
 * accounts to the CMA statistics reporter, but only while ConfigManager reports DataReportEnable.
 * The four report… variants all go through send, and differ only in whether an elt time is added.
 */
#include "partner-kit/policy/cr_data_report.h"

#include "partner-kit/open-api/corvo_request.h"
#include "partner-kit/policy/config_manager.h"
#include "partner-kit/reporter/cma.h"
#include "partner-kit/reporter/cma_config.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/whole_number.h"

namespace corvo {

std::string CRDataReport::reportURL()
{
    // The endpoint entry for corvo.report is dereferenced as found, so it must be registered
    // before any report URL is built.
    return "http://" + std::string(base::endpoints::find("corvo.report")->host) + "/report/report";
}

bool CRDataReport::send(const ns::Id& action, const std::shared_ptr<ns::String>& appid, std::optional<double> timeInterval,
    const std::shared_ptr<ns::String>& ver)
{
    // A non-string action gives NO before any request is built.
    auto actionText = ns::as<ns::String>(action);
    if (!actionText)
        return false;
    // The list stops at its first missing value: without an app id nothing is sent as a parameter.
    auto params = ns::MutableDictionary::create();
    if (appid) {
        params->setObject(appid, "strValue");
        params->setObject(actionText, "nValue");
        // A null ver falls back to the kit's fixed version text.
        params->setObject(ver ? ver : ns::str("ios.SDK.1.5"), "qver");
        // Whole seconds cut toward zero, written in full: seconds since 1970 pass the int range
        // in January 2038.
        if (timeInterval)
            params->setObject(ns::str(std::to_string(ns::clampedWhole<long long>(*timeInterval))), "elt");
        params->setObject(ns::str("0"), "tag");
    }
    // No delegate: the request keeps itself alive until its load ends, and its answer is ignored.
    CorvoRequest::getRequestWithParams(params, "GET", nullptr, reportURL())->connect();
    // YES means the request was started, not that the service accepted it.
    return true;
}

bool CRDataReport::reportBonuliData(const ns::Id& action, const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::String>& ver)
{
    return send(action, appid, std::nullopt, ver);
}

bool CRDataReport::reportBonuliDataWithTime(const ns::Id& action, const std::shared_ptr<ns::String>& appid, double timeInterval,
    const std::shared_ptr<ns::String>& ver)
{
    return send(action, appid, timeInterval, ver);
}

bool CRDataReport::reportData(bool skip, const ns::Id& action, const std::shared_ptr<ns::String>& appid, const std::shared_ptr<ns::String>& ver)
{
    return skip ? true : reportBonuliData(action, appid, ver);
}

bool CRDataReport::reportDataWithTime(bool skip, const ns::Id& action, const std::shared_ptr<ns::String>& appid, double timeInterval,
    const std::shared_ptr<ns::String>& ver)
{
    return skip ? true : reportBonuliDataWithTime(action, appid, timeInterval, ver);
}

void CRDataReport::cmaStart(const std::shared_ptr<ns::String>& appid)
{
    if (ConfigManager::GetInstance()->isDataReportEnable())
        CMA::start4KKConnect(appid);
}

// Writes the reporter's statEnable directly, with no policy check; every CMA entry point returns
// early while it is off.
void CRDataReport::cmaSetEnable(bool enable) { CMAConfig::getInstance().statEnable = enable; }

void CRDataReport::cmaReportApi(const std::shared_ptr<ns::String>& apiName)
{
    auto config = ConfigManager::GetInstance();
    // updateConfig runs first, so a policy whose refresh period has passed is asked for before
    // DataReportEnable is read.
    config->updateConfig();
    if (config->isDataReportEnable())
        CMA::trackCustomEvent(ns::str("requireApi"), ns::Array::create({ apiName }));
}

void CRDataReport::cmaSetAccount(const std::shared_ptr<ns::String>& openid)
{
    // The account reaches the reporter only while the policy allows reporting; otherwise the call
    // does nothing.
    if (ConfigManager::GetInstance()->isDataReportEnable())
        CMA::reportKK(openid);
}

} // namespace corvo
