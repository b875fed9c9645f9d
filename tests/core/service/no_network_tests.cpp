// The client on a machine without any network: this suite runs its own child case inside a
// network namespace of its own (unshare -rn: not even loopback is up), where requests fail as
// offline, failed deletions stay in the retry pack and the update loop only sleeps.
#include "tests/core/service/service_fixture.h"

#include "core/service/service_endpoint.h"

#include "base/reachability/host_reachability.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace core::testing {
namespace {

constexpr const char* ChildVariable = "DIRU_NO_NETWORK_CHILD";

TEST(NoNetwork, ClientInsideANamespaceWithoutNetwork)
{
    if (std::system("unshare -rn true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces are not permitted here";
    std::error_code failure;
    auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
    ASSERT_FALSE(failure);
    std::string command = std::string("env -u DIRU_ASSUME_NETWORK -u DIRU_SERVICE_URL ") + ChildVariable + "=1 unshare -rn '"
        + self.string() + "' --gtest_filter=NoNetworkChild.* 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class NoNetworkChild : public ServiceTest {
};

TEST_F(NoNetworkChild, OfflineErrorsKeptDeletionsSleepingLoop)
{
    if (!std::getenv(ChildVariable))
        GTEST_SKIP() << "runs inside the namespace that NoNetwork.ClientInsideANamespaceWithoutNetwork makes";
    // What the machine says, not what a test says.
    net::testing::setReachabilityFlags(std::nullopt);
    settle();
    ASSERT_EQ(base::HostReachability::networkStatus(), base::NotReachable);

    auto pack = ns::MutableArray::create({ ns::str("data=stored&vkey=kvr") });
    ASSERT_TRUE(pack->writeToFile(RetryPackage::filePath()));
    ns::UserDefaults::standardUserDefaults()->setObject(ns::str("1234"), "uid");
    ServiceEndpoint::setCurrentForTesting(ServiceEndpoint { std::string(ServiceEndpoint::DefaultURL), 5 });
    NotificationRecorder recorder({ "error" });
    auto engine = ServerEngine::sharedServerEngine();

    // An hour: the loop sleeps and asks nothing; the stored pack waits.
    runUntil([] { return false; }, 3600);
    EXPECT_EQ(recorder.count("error"), 0u);
    EXPECT_EQ(engine->lastUpdateTime(), 0);
    EXPECT_EQ(engine->retryPackage(), std::vector<std::string> { "data=stored&vkey=kvr" });

    struct Case {
        const char* name;
        std::function<void()> request;
        size_t pack;
    } cases[] = {
        { "delete.order", [&] { engine->PostDeleteOrder(ns::str("17")); }, 2 },
        { "query.exnum", [&] { engine->RequestQueryExpress(ns::str("17"), ns::str("sf"), ns::str("SF1")); }, 2 },
        { "get.info.list", [&] { engine->RequestInfomation(); }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = recorder.count("error");
        c.request();
        ASSERT_TRUE(runUntil([&] { return recorder.count("error") == before + 1; }));
        EXPECT_EQ(errorCode(recorder.last("error")), -1009);
        EXPECT_EQ(engine->retryPackage().size(), c.pack);
        EXPECT_EQ(ns::Array::arrayWithContentsOfFile(RetryPackage::filePath())->count(), c.pack);
    }
}

} // namespace
} // namespace core::testing
