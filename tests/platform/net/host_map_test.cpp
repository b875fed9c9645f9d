#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"
#include "platform/net/host_map.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace net;

namespace {

class HostMapTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("DIRU_HOST_MAP");
        HostMap::shared().clearEntries();
    }
    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(HostMapTest, ParserKeepsGoodEntriesAndNamesEachRefusedOne)
{
    std::string text = "svc.test:443=127.0.0.1:40123, Other.Test.:80 = localhost:8080\n"
                       "# a comment, with=commas\r\n"
                       "v6.test:8443=[::1]:9\n"
                       "noport.test=127.0.0.1:1,zero.test:0=127.0.0.1:1,big.test:70000=127.0.0.1:1\n"
                       "away.test:80=10.0.0.1:80,bare.test:80=127.0.0.1,twice.test:80=127.0.0.1:1=2\n"
                       "under_score.test:80=127.0.0.1:1,-dash.test:80=127.0.0.1:1,[::1]:80=127.0.0.1:1,short.test:80=127.1:5\n"
                       "svc.test:443=127.0.0.2:50000";
    ns::testing::LogCapture capture;
    auto entries = HostMap::parse(text, "the test");
    const std::vector<HostMapEntry> expected = {
        // The later entry for the same host and port replaces the earlier one in its place.
        { "svc.test", 443, "127.0.0.2", 50000 },
        { "other.test", 80, "localhost", 8080 },
        { "v6.test", 8443, "[::1]", 9 },
    };
    EXPECT_EQ(entries, expected);
    const std::vector<std::string> refused = { "noport.test=127.0.0.1:1", "zero.test:0=127.0.0.1:1", "big.test:70000=127.0.0.1:1",
        "away.test:80=10.0.0.1:80", "bare.test:80=127.0.0.1", "twice.test:80=127.0.0.1:1=2", "under_score.test:80=127.0.0.1:1",
        "-dash.test:80=127.0.0.1:1", "[::1]:80=127.0.0.1:1", "short.test:80=127.1:5" };
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_TRUE(messages[i].starts_with("Host map (the test): refusing \"" + refused[i] + "\": ")) << messages[i];
    EXPECT_NE(messages[3].find("not a loopback address"), std::string::npos) << messages[3];
}

TEST_F(HostMapTest, EnvironmentWinsOverTheFileAndTestEntriesOverBoth)
{
    std::string file = ns::sandbox::deviceDirectory() + "/host-map";
    ASSERT_TRUE(ns::writeFileAtomically(file, "a.test:80=127.0.0.1:1001\nb.test:80=127.0.0.1:1002\n"));
    ::setenv("DIRU_HOST_MAP", "b.test:80=127.0.0.1:2002,c.test:80=127.0.0.1:2003", 1);
    HostMap::shared().setEntry({ "C.test", 80, "127.0.0.1", 3003 });
    auto& map = HostMap::shared();
    auto port = [&](const char* host, int hostPort) { auto entry = map.lookup(host, hostPort); return entry ? entry->targetPort : 0; };

    EXPECT_EQ(port("a.test", 80), 1001);
    EXPECT_EQ(port("B.TEST.", 80), 2002);
    EXPECT_EQ(port("c.test", 80), 3003);
    EXPECT_EQ(port("a.test", 443), 0);
    EXPECT_EQ(port("d.test", 80), 0);
    EXPECT_EQ(curlConnectToList(), (std::vector<std::string> { "a.test:80:127.0.0.1:1001", "b.test:80:127.0.0.1:2002", "c.test:80:127.0.0.1:3003" }));

    // Changes to the file and the variable count at the next look.
    ASSERT_TRUE(ns::writeFileAtomically(file, "a.test:80=127.0.0.1:1111\n"));
    EXPECT_EQ(port("a.test", 80), 1111);
    HostMap::shared().clearEntries();
    EXPECT_EQ(port("c.test", 80), 2003);
    ::unsetenv("DIRU_HOST_MAP");
    EXPECT_EQ(port("b.test", 80), 0);
    EXPECT_EQ(port("c.test", 80), 0);
}

} // namespace
