#include "partner-kit/policy/config_manager.h"
#include "partner-kit/policy/cr_data_report.h"

#include "partner-kit/reporter/cma.h"
#include "partner-kit/reporter/cma_config.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/net/host_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace corvo {
namespace {

using diru::testing::LoopbackHTTPServer;

LoopbackHTTPServer::Reply answer(std::string body)
{
    LoopbackHTTPServer::Reply reply;
    reply.body = std::move(body);
    return reply;
}

std::shared_ptr<APIResponse> reply(std::shared_ptr<ns::Dictionary> json, int retCode = 0)
{
    auto response = APIResponse::create();
    response->retCode = retCode;
    response->jsonResponse = std::move(json);
    return response;
}

class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::RunLoop::main();
        ns::DeviceRecord::current().setSystemVersion("6.1");
        ns::DeviceRecord::current().setMachine("iPhone5,2");
        ConfigManager::resetForTesting();
        // Other suites in this program may have made the reporter: start from none.
        CMA::resetForTesting();
        CMAConfig::getInstance().statEnable = true;
    }
    void TearDown() override
    {
        ConfigManager::resetForTesting();
        CMA::resetForTesting();
        net::HostMap::shared().clearEntries();
        ns::DeviceRecord::current().reset();
        CMAConfig::getInstance().statEnable = true;
    }
    void mapHost(const char* host, const LoopbackHTTPServer& server) { net::HostMap::shared().setEntry({ host, 80, "127.0.0.1", server.port() }); }
    std::string policyFile() const { return ns::sandbox::documentsDirectory() + "/CRSdkConfig.plist"; }
    void writeFile(const std::string& text) { std::ofstream(policyFile()) << text; }

    diru::testing::TemporarySandbox sandbox;
};

TEST_F(PolicyTest, AFirstStartFetchesWithTheKitsFactsAndStoresWhatChanged)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) {
        return answer(R"({"ret":0,"Common_ta_enable":0,"Common_frequency":12,"Common_SSO_KZoneSchema":"kzone2"})");
    });
    mapHost("cgi.corvo.test", server);
    auto config = ConfigManager::GetInstance();
    EXPECT_TRUE(config->isDataReportEnable()); // the defaults
    config->setAppid(ns::str("100692"));
    double before = ns::Date::now()->timeIntervalSince1970();
    config->updateConfig(); // the default stamp 0 is long past
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ns::FileManager::defaultManager()->fileExistsAtPath(policyFile()); }, 30));
    EXPECT_EQ(server.requests().at(0).target,
        "/kkconnectopen/openapi/policy_conf?client_id=100692&sdkv=1.5&sdkp=i&status_os=6.1&status_version=6&format=json"
        "&status_machine=iPhone5%2C2&oauth_consumer_key=100692");
    EXPECT_EQ(server.requests().at(0).header("Host"), "cgi.corvo.test");
    EXPECT_FALSE(config->isDataReportEnable());
    EXPECT_FALSE(CMAConfig::getInstance().statEnable); // the reporter follows the switch

    // The stored file is the whole policy, stamped when it changed, in a form others read.
    EXPECT_EQ(diru::testing::runPython("import plistlib, sys\n"
                                       "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                       "print(d['CommonSSOKZoneSchema'], d['DataReportEnable'], d['CommonSSo'], type(d['ConfigTimeStamp']).__name__)",
                  policyFile()),
        "kzone2 0.0 1 float\n"); // the kit's parser reads reply numbers as decimals, stored as reals
    ConfigManager::resetForTesting();
    auto stored = ConfigManager::GetInstance();
    EXPECT_EQ(stored->config()->objectForKeyAs<ns::String>("CommonSSOKZoneSchema")->utf8(), "kzone2");
    EXPECT_EQ(stored->config()->objectForKeyAs<ns::Number>("ConfigTimeFrequency")->doubleValue(), 12);
    EXPECT_EQ(stored->config()->objectForKeyAs<ns::String>("CommonSSoKZoneVersion")->utf8(), "3.5.0");
    EXPECT_GE(stored->config()->objectForKeyAs<ns::Number>("ConfigTimeStamp")->doubleValue(), before - 1);
    EXPECT_FALSE(stored->isDataReportEnable());

    // Within the refresh period nothing is fetched; with a period of 0 every update fetches.
    stored->updateConfig();
    stored->config()->setObject(ns::Number::numberWithDouble(0), "ConfigTimeFrequency");
    stored->updateConfig();
    // The reply sets the period back to 12 hours once handled.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return stored->config()->objectForKeyAs<ns::Number>("ConfigTimeFrequency")->doubleValue() == 12; }, 30));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PolicyTest, RepliesChangeOnlyWhatTheyCarryWithTheRightTypes)
{
    auto config = ConfigManager::GetInstance();
    CMAConfig::getInstance().statEnable = false;

    // Refused replies change nothing and leave the reporter alone.
    config->requestConfigResponse(reply(ns::Dictionary::create({ { "ret", ns::Number::numberWithInt(1) }, { "Common_SSO", ns::Number::numberWithInt(0) } })));
    config->requestConfigResponse(reply(ns::Dictionary::create({ { "Common_SSO", ns::Number::numberWithInt(0) } }), 1));
    // Cut to an int these would read as 0.
    for (const char* ret : { "4294967296", "0.5" })
        config->requestConfigResponse(reply(ns::Dictionary::create({ { "ret", ns::DecimalNumber::decimalNumberWithString(ret) }, { "Common_SSO", ns::Number::numberWithInt(0) } })));
    EXPECT_EQ(config->config()->objectForKeyAs<ns::Number>("CommonSSo")->intValue(), 1);
    EXPECT_FALSE(CMAConfig::getInstance().statEnable);

    // Values of the wrong type are skipped; an accepted reply that changes nothing saves
    // nothing but still sets the reporter's switch.
    config->requestConfigResponse(reply(ns::Dictionary::create({
        { "ret", ns::Number::numberWithInt(0) }, { "Common_ta_enable", ns::str("0") }, { "Common_SSO_KZoneSchema", ns::Number::numberWithInt(3) } })));
    EXPECT_TRUE(config->isDataReportEnable());
    EXPECT_EQ(config->config()->objectForKeyAs<ns::String>("CommonSSOKZoneSchema")->utf8(), "newkzonesdk");
    EXPECT_FALSE(ns::FileManager::defaultManager()->fileExistsAtPath(policyFile()));
    EXPECT_TRUE(CMAConfig::getInstance().statEnable);

    // A reply without "ret" is accepted.
    config->requestConfigResponse(reply(ns::Dictionary::create({ { "Common_SSO_KzoneVersion", ns::str("4.0") } })));
    EXPECT_EQ(config->config()->objectForKeyAs<ns::String>("CommonSSoKZoneVersion")->utf8(), "4.0");
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(policyFile()));
}

TEST_F(PolicyTest, AStoredFileReplacesTheDefaultsWholeAndAnUnreadableOneIsIgnored)
{
    writeFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CommonSSo</key><integer>0</integer></dict></plist>
)");
    auto partial = ConfigManager::GetInstance();
    EXPECT_EQ(partial->config()->count(), 1u); // no merge with the defaults
    EXPECT_FALSE(partial->isDataReportEnable());
    EXPECT_EQ(partial->config()->objectForKey("CommonSSOKZoneSchema"), nullptr);

    ConfigManager::resetForTesting();
    writeFile("not a property list");
    auto kept = ConfigManager::GetInstance();
    EXPECT_TRUE(kept->isDataReportEnable());
    EXPECT_EQ(kept->config()->objectForKeyAs<ns::String>("CommonSSOKZoneSchema")->utf8(), "newkzonesdk");
}

TEST_F(PolicyTest, ReportActionsGoOutWhateverTheSwitchSays)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer("{}"); });
    mapHost("report.corvo.test", server);
    ConfigManager::GetInstance()->config()->setObject(ns::Number::numberWithBool(false), "DataReportEnable");

    EXPECT_TRUE(CRDataReport::reportData(false, ns::str("10786"), ns::str("100692"), nullptr));
    EXPECT_TRUE(CRDataReport::reportDataWithTime(false, ns::str("10788"), ns::str("100692"), 3.9, ns::str("v2")));
    EXPECT_TRUE(CRDataReport::reportData(false, ns::str("10784"), nullptr, nullptr));
    EXPECT_TRUE(CRDataReport::reportData(true, ns::str("1"), ns::str("100692"), nullptr)); // skipped
    EXPECT_FALSE(CRDataReport::reportData(false, ns::Number::numberWithInt(10786), ns::str("100692"), nullptr));
    ASSERT_TRUE(server.waitForRequests(3)); // kept alive by their loads, with nobody holding them
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string> {
        "/report/report?",
        "/report/report?strValue=100692&nValue=10786&qver=ios.SDK.1.5&tag=0",
        "/report/report?strValue=100692&nValue=10788&qver=v2&elt=3&tag=0",
    }));

    // The time in whole seconds, cut toward zero and written in full: January 2038 and later do
    // not fit an int. Past the 64-bit range it is held at its end; NaN is 0.
    const std::pair<double, const char*> times[] = {
        { 2147483648.0, "2147483648" },
        { 4102444800.75, "4102444800" },
        { -3.9, "-3" },
        { 1e300, "9223372036854775807" },
        { -1e300, "-9223372036854775808" },
        { std::nan(""), "0" },
    };
    for (const auto& [seconds, text] : times) {
        SCOPED_TRACE(text);
        size_t before = server.requests().size();
        EXPECT_TRUE(CRDataReport::reportDataWithTime(false, ns::str("10784"), ns::str("100692"), seconds, nullptr));
        ASSERT_TRUE(server.waitForRequests(before + 1));
        EXPECT_EQ(server.requests().back().target, std::string("/report/report?strValue=100692&nValue=10784&qver=ios.SDK.1.5&elt=") + text + "&tag=0");
    }

    // The reporter is not touched while the switch is off.
    CRDataReport::cmaStart(ns::str("100692"));
    CRDataReport::cmaSetAccount(ns::str("OPENID"));
    EXPECT_EQ(CMA::instanceIfMade(), nullptr);
}

} // namespace
} // namespace corvo
