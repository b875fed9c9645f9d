// The open-API stand-in by itself, seen from outside: curl and Python against its test
// authority, then its log read back.
#include "tests/support/share_open_api.h"

#include "platform/foundation/file_io.h"
#include "tests/support/oversized_body.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(ShareOpenApiTest, EveryRouteOverItsSchemeWithTokensAndControls)
{
    // The routes script gets a JSON argument naming the host, both ports and the CA file, and the
    // test expects its whole output to be the single line ok.
    auto service = diru::testing::startShareOpenApi();
    std::ifstream file(ROUTES_SCRIPT);
    std::stringstream script;
    script << file.rdbuf();
    std::string argument = "{\"host\":\"" + service->host() + "\",\"http\":" + std::to_string(service->httpPort()) + ",\"https\":"
        + std::to_string(service->httpsPort()) + ",\"ca\":\"" + service->caFile() + "\"}";
    EXPECT_EQ(diru::testing::runPython(script.str(), argument), "ok\n");

    // The log is read only after the service stops. served relies on each line being a JSON record
    // whose path key is followed directly by query, with scheme and status elsewhere on the line.
    service->stop();
    auto lines = service->logLines();
    ASSERT_GT(lines.size(), 40u);
    // True when one line matches the path, scheme and status together; for example statistics must
    // appear with 200 over http and with 403 over https.
    auto served = [&](const std::string& path, const std::string& scheme, int status) {
        std::string wanted = "\"path\":\"" + path + "\",\"query\"";
        for (const auto& line : lines)
            if (line.find(wanted) != std::string::npos && line.find("\"scheme\":\"" + scheme + "\"") != std::string::npos
                && line.find("\"status\":" + std::to_string(status)) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(served("/social/api/2.0/share/upload", "https", 200));
    EXPECT_TRUE(served("/social/api/2.0/share/statistics", "http", 200));
    EXPECT_TRUE(served("/social/api/2.0/share/statistics", "https", 403));
    EXPECT_TRUE(served("/social/oauth/2.0/token", "https", 200));
}

TEST(ShareOpenApiTest, ABodyPastItsBoundIsRefusedUnread)
{
    auto service = diru::testing::startShareOpenApi();
    std::string argument = "{\"host\":\"" + service->host() + "\",\"http\":" + std::to_string(service->httpPort()) + ",\"https\":"
        + std::to_string(service->httpsPort()) + ",\"ca\":\"" + service->caFile() + "\",\"path\":\"/social/api/2.0/share/upload\"}";
    // Both attempts must see 413. The empty shares list in the state then shows that no upload was
    // stored.
    EXPECT_EQ(diru::testing::runPython(diru::testing::OversizedBodyScript, argument), "HTTP/1.1 413 Payload Too Large\nHTTP/1.1 413 Payload Too Large\n");
    auto state = service->controlGet("state");
    EXPECT_NE(state.find("\"shares\":[]"), std::string::npos) << state;
}

} // namespace
