// diru --headless started and ended again and again, each time by a SIGTERM at a random moment of
// its life (before its handlers are set, while it launches, while its loads are in flight, while
// it ends): every end is clean (no sanitizer report, no abort) and the order list a session saved
// is intact when the next one starts.
//
// ctest runs a few rounds; scripts/exit-stress runs hundreds (DIRU_EXIT_STRESS_ROUNDS), and can
// point DIRU_EXIT_STRESS_APP at a diru built with another sanitizer.
#include "tests/app/shell/application_process.h"
#include "tests/support/app_state.h"
#include "tests/support/peer_files.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tracking_service.h"

#include "core/model/order_objects.h"
#include "core/stores/order_catalog.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::testing::applicationEnvironment;
using app::testing::catches;
using app::testing::Child;
using app::testing::contentsOf;
using app::testing::waitUntil;

constexpr int DefaultRounds = 8;
constexpr int OrderCount = 6;

int rounds()
{
    const char* text = std::getenv("DIRU_EXIT_STRESS_ROUNDS");
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : DefaultRounds;
}

std::string applicationPath()
{
    const char* path = std::getenv("DIRU_EXIT_STRESS_APP");
    return path && *path ? path : DIRU_BUILD_ROOT "/app/diru";
}

// The ids of the orders saved in the home's list, read as the next session reads them.
std::vector<std::string> savedOrderIDs(const std::string& home)
{
    ns::sandbox::setRoot(home);
    core::OrderCatalog::resetSharedOrderCatalog();
    std::vector<std::string> ids;
    for (const auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
        auto id = order->order() ? order->order()->orderID() : nullptr;
        ids.push_back(id ? id->utf8() : "");
    }
    core::OrderCatalog::resetSharedOrderCatalog();
    ns::sandbox::setRoot(std::nullopt);
    // A session may sort the list; what must hold is which orders it has.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Orders the service knows by their numbers, so that a session has loads in flight for them.
std::vector<std::string> seedOrders(const std::string& home)
{
    ns::sandbox::setRoot(home);
    core::OrderCatalog::resetSharedOrderCatalog();
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    std::vector<std::string> ids;
    for (int i = OrderCount; i > 0; --i) {
        auto order = core::OrderBindObject::create();
        std::string id = std::to_string(9000 + i);
        order->order()->setOrderID(ns::str(id));
        order->order()->setTitle(ns::str("订单 " + id));
        auto number = core::SubExpress::create();
        number->setExid(ns::str("1"));
        number->setExnum(ns::str("KK" + std::to_string(60000000 + i)));
        order->placeSubExpress(number);
        order->setTime(1700000000 + i);
        catalog->addBindObject(order);
        ids.push_back(id);
    }
    EXPECT_TRUE(catalog->saveList());
    core::OrderCatalog::resetSharedOrderCatalog();
    ns::sandbox::setRoot(std::nullopt);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// nginx in front of the tracking service, over TLS with a certificate of a test authority: every
// load of a session begins with a handshake, the work the network thread was caught in at exit.
class TLSFront {
public:
    TLSFront(const std::string& directory, int servicePort)
    {
        std::filesystem::create_directories(directory + "/temp");
        diru::testing::TestCertificateAuthority authority(directory, "ca");
        auto certificate = authority.issue({ "127.0.0.1" });
        m_authority = authority.certificateFile();
        m_port = diru::testing::freeLoopbackPorts(1)[0];
        std::string temp = directory + "/temp";
        diru::testing::writePeerFile(directory + "/nginx.conf",
            "pid " + directory + "/nginx.pid;\nerror_log " + directory + "/error.log;\nworker_processes 1;\ndaemon off;\n"
            "events { worker_connections 256; }\n"
            "http {\n  log_format front '$status $request';\n  access_log " + directory + "/access.log front;\n"
            "  client_body_temp_path " + temp + "/body;\n  proxy_temp_path " + temp + "/proxy;\n  fastcgi_temp_path " + temp + "/fastcgi;\n"
            "  uwsgi_temp_path " + temp + "/uwsgi;\n  scgi_temp_path " + temp + "/scgi;\n"
            "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + " ssl;\n"
            "    ssl_certificate " + certificate.certificateFile + ";\n    ssl_certificate_key " + certificate.keyFile + ";\n"
            "    location / { proxy_pass http://127.0.0.1:" + std::to_string(servicePort) + "; proxy_buffering off; }\n"
            "  }\n}\n");
        m_pid = ::fork();
        if (m_pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            const char* program = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
            ::execlp(program, "nginx", "-p", directory.c_str(), "-c", (directory + "/nginx.conf").c_str(), nullptr);
            ::_exit(127);
        }
        m_started = m_pid > 0 && waitUntil([&] { return diru::testing::acceptsOnLoopback(m_port) || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 30)
            && diru::testing::acceptsOnLoopback(m_port);
    }
    ~TLSFront()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TLSFront(const TLSFront&) = delete;
    TLSFront& operator=(const TLSFront&) = delete;

    bool started() const { return m_started; }
    // The requests that came through, and those whose client left before the reply (nginx's 499).
    std::pair<int, int> requests(const std::string& directory) const
    {
        std::ifstream log(directory + "/access.log");
        int all = 0, left = 0;
        for (std::string line; std::getline(log, line); ++all)
            left += line.starts_with("499 ");
        return { all, left };
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::string& authority() const { return m_authority; }

private:
    std::string m_authority;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_started = false;
};

bool hasSanitizerReport(const std::string& log)
{
    for (const char* mark : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "free():", "corrupted", "double free", "terminate called" }) {
        if (log.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

TEST(ExitTest, EndsCleanlyWhenStoppedAtAnyMomentAndKeepsTheList)
{
    diru::testing::beginAppState();
    diru::testing::TemporaryDirectory folder;
    const std::string home = folder.file("home");
    auto expected = seedOrders(home);
    ASSERT_EQ(savedOrderIDs(home), expected);

    diru::testing::TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.sqlite");
    options.logPath = folder.file("service.log");
    // Replies held a little, so that a stop finds loads in flight as often as handshakes.
    options.extraArguments = { "--reply-delay", "150" };
    auto service = diru::testing::startTrackingService(options);
    TLSFront front(folder.file("front"), service->port());
    ASSERT_TRUE(front.started()) << contentsOf(folder.file("front/error.log"));
    // And one whose replies outlast the time an ending application gives its work: it ends with
    // its loads still in flight.
    options.databasePath = folder.file("slow.sqlite");
    options.logPath = folder.file("slow.log");
    options.extraArguments = { "--reply-delay", "8000" };
    auto slowService = diru::testing::startTrackingService(options);
    TLSFront slowFront(folder.file("slow-front"), slowService->port());
    ASSERT_TRUE(slowFront.started()) << contentsOf(folder.file("slow-front/error.log"));
    // The usage statistics go to a collector, as in a normal run.
    diru::testing::TrackingServiceProcess::Options collectorOptions;
    collectorOptions.seed = std::nullopt;
    collectorOptions.extraArguments = { "--record", folder.file("collector.jsonl") };
    auto collector = diru::testing::TrackingServiceProcess::start(STATS_COLLECTOR_PATH, collectorOptions);
    const std::string hostMap = "stats.diru.test:80=127.0.0.1:" + std::to_string(collector->port());

    std::random_device seed;
    const unsigned base = seed();
    std::mt19937 random(base);
    std::uniform_int_distribution<int> moment(0, 2500);
    std::uniform_int_distribution<int> coin(0, 3);
    const int count = rounds();
    int byHandler = 0, beforeHandlers = 0;
    for (int round = 0; round < count; ++round) {
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + " of " + std::to_string(count) + ", seed " + std::to_string(base));
        const std::string log = folder.file("diru-" + std::to_string(round) + ".log");
        const bool slow = coin(random) == 0;
        const TLSFront& serving = slow ? slowFront : front;
        Child application({ applicationPath(), "--headless" },
            applicationEnvironment({
                "DIRU_HOME=" + home,
                "DIRU_DEVICE_DIR=" + folder.file("device"),
                "DIRU_SERVICE_URL=" + serving.url("/api"),
                "DIRU_PUSH_URL=" + serving.url("/push/pending"),
                "DIRU_CA_FILE=" + serving.authority(),
                "DIRU_HOST_MAP=" + hostMap,
                "DIRU_ASSUME_NETWORK=1",
            }),
            log);
        ASSERT_TRUE(application.started());
        // Mostly once it is up (a moment of its launch or of its loads), sometimes within its
        // first milliseconds. The moment is the input here, not a wait for an outcome.
        if (coin(random) != 0) {
            ASSERT_TRUE(waitUntil([&] { return catches(application.pid(), { SIGTERM }) || !application.isRunning(); }, 60)) << contentsOf(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random) / 50));
        }
        ASSERT_TRUE(application.isRunning()) << contentsOf(log);
        const bool handled = catches(application.pid(), { SIGTERM });
        ASSERT_EQ(kill(application.pid(), SIGTERM), 0);
        auto status = application.waitFor(120);
        ASSERT_TRUE(status) << "diru did not end\n" << contentsOf(log);
        std::string output = contentsOf(log);
        EXPECT_FALSE(hasSanitizerReport(output)) << output;
        // Before its handlers are set the signal ends it as it would any program.
        if (WIFSIGNALED(*status)) {
            EXPECT_FALSE(handled) << output;
            EXPECT_EQ(WTERMSIG(*status), SIGTERM) << output;
            ++beforeHandlers;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "exit status " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1) << "\n" << output;
            ++byHandler;
        }
        EXPECT_EQ(savedOrderIDs(home), expected);
        if (HasFailure())
            break;
    }
    auto [requests, cut] = front.requests(folder.file("front"));
    auto [slowRequests, slowCut] = slowFront.requests(folder.file("slow-front"));
    requests += slowRequests;
    cut += slowCut;
    std::printf("%d rounds: %d ended through their handler, %d before it was set; %d requests over TLS, %d of them cut by the end\n",
        byHandler + beforeHandlers, byHandler, beforeHandlers, requests, cut);
    EXPECT_GT(requests, 0);
    diru::testing::endAppState();
}

} // namespace
