// The download cache against nginx: every cache policy over fresh, stale, missing, changed and
// unreachable entries, revalidations that nginx answers 304 in its log, gzip answers stored
// decoded, "private, no-store" kept out, a 302 stored, and body files named by extension.
#include "http/http_download_cache.h"
#include "http/http_request.h"
#include "tests/http/download_cache_ender.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/port_hold.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>

using namespace http;
using download_cache_testing::Ender;
using diru::testing::NginxServer;

namespace {

// Seconds each run-loop wait allows before a request or a log line is given up on, and the test
// fails instead of hanging.
constexpr double Patience = 30;

// Writes the text, then sets both the access and the modification time to `modified`. nginx
// derives Last-Modified and its ETag from a file's modification time and size, so this time
// decides what the validators look like.
void writeFile(const std::string& path, const std::string& text, time_t modified)
{
    {
        // The stream lives in its own block so the file is closed, and its bytes are flushed,
        // before the timestamp is set; a flush after utime would move the modification time back
        // to now.
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    struct utimbuf times { modified, modified };
    ::utime(path.c_str(), &times);
}

// One nginx server serves every test in the suite, while each test gets a cache of its own under
// its own temporary directory.
class DownloadCacheNginxTest : public ::testing::Test {
protected:
    // Runs once, before any test. The main thread is registered before any run loop is used.
    static void SetUpTestSuite()
    {
        ns::RunLoop::setMainThread();
        // The process id in the name keeps concurrent runs of the suite from sharing a directory.
        s_dir = ::testing::TempDir() + "/nginx-cache-" + std::to_string(::getpid());
        // Removing first clears whatever an earlier run with the same process id left behind.
        std::system(("rm -rf " + s_dir + " && mkdir -p " + s_dir).c_str());
        s_server = new NginxServer(s_dir);
        // The state table relies on answers from cache/fresh arriving fresh and those from
        // cache/plain needing revalidation; cache/private holds the file that must never be
        // stored.
        std::system(("mkdir -p " + s_server->root() + "/cache/fresh " + s_server->root() + "/cache/plain " + s_server->root() + "/cache/private").c_str());
    }
    // Deletes the server and clears the host mapping, which a failed Down case could otherwise
    // leave pointing at the refused port.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        net::HostMap::shared().clearEntries();
        std::system(("rm -rf " + s_dir).c_str());
    }
    // Clearing the session keeps session-stored entries of an earlier test from answering in this
    // one.
    void SetUp() override
    {
        HttpRequest::clearSession();
        m_cache = std::make_shared<HttpDownloadCache>();
        m_cache->setStoragePath(m_dir.file("cache"));
    }

    // Runs one asynchronous request until Ender records an outcome and keeps that outcome in
    // m_outcome. If Patience runs out, the EXPECT fails and m_outcome is left empty.
    std::shared_ptr<HttpRequest> fetch(const std::string& path, int policy, bool direct = false)
    {
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server().url(path)), m_cache, policy);
        // A request meant to find the server away must not ride a connection kept from before.
        request->shouldAttemptPersistentConnection = !direct;
        // The delegate is held here for the whole wait, so it outlives the run loop's work on the
        // request.
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return !ender->outcome.empty(); }, Patience)) << path;
        m_outcome = ender->outcome;
        return request;
    }
    // nginx logs a request once it has answered it: a marker request answered after the ones a
    // test made shows that their lines are in.
    void settle()
    {
        // The counter makes each marker distinct, so a marker logged by an earlier settle cannot
        // satisfy this wait.
        std::string marker = "/hello.txt?settle=" + std::to_string(++m_markers);
        // Made without a cache argument, and this suite sets no default cache, so the marker
        // always goes to nginx.
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server().url(marker)));
        // The synchronous request returns once answered, but the log line may be written later, so
        // the log is polled.
        request->startSynchronous();
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] {
            for (const auto& line : server().accessLog())
                if (line.uri == marker)
                    return true;
            return false;
        }, Patience));
    }
    // Returns the status of each access-log line for exactly this path, in log order. Callers take
    // its size before a fetch to separate new lines from old ones.
    std::vector<int> statusesFor(const std::string& path)
    {
        std::vector<int> statuses;
        for (const auto& line : server().accessLog())
            if (line.uri == path)
                statuses.push_back(line.status);
        return statuses;
    }
    NginxServer& server() { return *s_server; }

    // The suite directory named by process id; it holds nginx's configuration and document root.
    static inline std::string s_dir;
    static inline NginxServer* s_server = nullptr;
    // Per-test directory; the cache stores under its "cache" file.
    diru::testing::TemporaryDirectory m_dir;
    std::shared_ptr<HttpDownloadCache> m_cache;
    std::string m_outcome;
    // Counts markers so each settle asks for a new URI.
    int m_markers = 0;
};

// Every cell of the table gets its own file path, so no entry from one cell can answer in another.
TEST_F(DownloadCacheNginxTest, EveryPolicyOverFreshStaleMissingChangedAndUnreachableEntries)
{
    // Fresh is cached and unexpired; Stale is cached but due for revalidation; Missing was never
    // fetched; Changed was cached before the file was rewritten; Down is cached while the server
    // cannot be reached.
    enum State { Fresh, Stale, Missing, Changed, Down };
    const char* stateNames[] = { "fresh", "stale", "missing", "changed", "down" };
    // One cell of the table: the access-log status the fetch should add, the body it should end
    // with, and whether it is served from the cache.
    struct Expect {
        const char* log;  // what nginx saw of the request: "" nothing, "200", "304"
        const char* body; // "v1", "v2", "" (no data), "fail"
        bool fromCache;
    };
    struct Row {
        int policy;
        Expect states[5];
    };
    // Row by policy, column by state. For example, RevalidateIfStale over stale expects nginx to
    // log one 304, the v1 body, and a cached response.
    const Row table[] = {
        //                               fresh                 stale                 missing               changed               down
        { HttpCachePolicyNoRead, { { "200", "v1", false }, { "200", "v1", false }, { "200", "v1", false }, { "200", "v2", false }, { "", "fail", false } } },
        { HttpCachePolicyNoWrite, { { "200", "v1", false }, { "200", "v1", false }, { "200", "v1", false }, { "200", "v2", false }, { "", "fail", false } } },
        { HttpCachePolicyRevalidateIfStale, { { "", "v1", true }, { "304", "v1", true }, { "200", "v1", false }, { "", "v1", true }, { "", "fail", false } } },
        { HttpCachePolicyRevalidateAlways, { { "304", "v1", true }, { "304", "v1", true }, { "200", "v1", false }, { "200", "v2", false }, { "", "fail", false } } },
        { HttpCachePolicyUseCacheIfPresent, { { "", "v1", true }, { "", "v1", true }, { "200", "v1", false }, { "", "v1", true }, { "", "v1", true } } },
        { HttpCachePolicyNeverLoad, { { "", "v1", true }, { "", "v1", true }, { "", "", false }, { "", "v1", true }, { "", "v1", true } } },
        { HttpCachePolicyCacheOnFailure, { { "200", "v1", false }, { "200", "v1", false }, { "200", "v1", false }, { "200", "v2", false }, { "", "v1", true } } },
        { HttpCachePolicyRevalidateIfStale | HttpCachePolicyCacheOnFailure, { { "", "v1", true }, { "304", "v1", true }, { "200", "v1", false }, { "", "v1", true }, { "", "v1", true } } },
    };
    // A loopback server is started only to obtain a free port; it is gone when the lambda returns,
    // so nothing answers on that port.
    int refused = [] {
        diru::testing::LoopbackHTTPServer gone([](const diru::testing::LoopbackHTTPServer::Request&) { return diru::testing::LoopbackHTTPServer::Reply {}; });
        return gone.port();
    }();
    // The Down cells rely on this port refusing connections, so the test stops at once if the hold
    // was not taken.
    diru::testing::PortHold hold(refused);
    ASSERT_TRUE(hold.held());
    // An hour in the past, so the v1 file's modification time is never later than the moment it is
    // fetched.
    time_t then = ::time(nullptr) - 3600;

    for (const auto& row : table) {
        for (int state = Fresh; state <= Down; ++state) {
            const Expect& expect = row.states[state];
            // Changed lives in the fresh folder, so a fresh entry can hide the change:
            // RevalidateIfStale serves the old v1 without asking nginx (log "", body v1).
            std::string where = state == Fresh || state == Changed ? "fresh" : "plain";
            // Encodes policy and state in the name, e.g. /cache/plain/p<policy>-stale.txt, so each
            // cell's log lines can be told apart.
            std::string path = "/cache/" + where + "/p" + std::to_string(row.policy) + "-" + stateNames[state] + ".txt";
            std::string label = "policy " + std::to_string(row.policy) + ", " + stateNames[state];
            writeFile(server().root() + path, "v1 of " + path, then);
            // The primer uses NoRead, so it always reaches nginx and, as the NoRead row shows, its
            // answer is written to the cache whatever the policy under test.
            if (state != Missing)
                fetch(path, HttpCachePolicyNoRead);
            // v2 is both longer and 100 seconds newer, so its size and modification time, and
            // hence nginx's validators, differ from v1's.
            if (state == Changed)
                writeFile(server().root() + path, "v2 of " + path + ", longer", then + 100);
            // Settling before counting makes sure the primer's own log line falls into `before`.
            settle();
            size_t before = statusesFor(path).size();
            // Points the nginx host at the refused port for this one fetch. The fetch runs with
            // `direct` set, so no connection kept from the primer reaches nginx.
            if (state == Down)
                net::HostMap::shared().setEntry({ NginxServer::Host, server().port(), "127.0.0.1", refused });
            auto request = fetch(path, row.policy, state == Down);
            // The real port is restored before settle, whose marker goes to the same host and
            // port.
            if (state == Down)
                net::HostMap::shared().setEntry({ NginxServer::Host, server().port(), "127.0.0.1", server().port() });
            settle();
            auto statuses = statusesFor(path);
            // Only the lines this fetch added: all statuses after the first `before`.
            std::vector<int> seen(statuses.begin() + static_cast<long>(before), statuses.end());
            std::vector<int> expected;
            // An empty log string in the table means no line at all is expected.
            if (*expect.log)
                expected.push_back(std::atoi(expect.log));
            EXPECT_EQ(seen, expected) << label;
            EXPECT_EQ(request->didUseCachedResponse(), expect.fromCache) << label;
            std::string body = expect.body;
            // Failing cells end here; they have no body or stored entry to check.
            if (body == "fail") {
                EXPECT_EQ(m_outcome, "failed") << label;
                continue;
            }
            EXPECT_EQ(m_outcome, "finished") << label;
            // An empty body in the table means no data; "v1" and "v2" stand for the texts written
            // above.
            std::string expectedBody = body.empty() ? "" : body == "v1" ? "v1 of " + path : "v2 of " + path + ", longer";
            auto data = request->responseData();
            // A request with no data counts as an empty body.
            EXPECT_EQ(data ? std::string(data->view()) : std::string(), expectedBody) << label;
            // Whether served from the cache, revalidated by a 304 or newly fetched, the status
            // seen by the caller is 200.
            if (!body.empty()) {
                EXPECT_EQ(request->responseStatusCode(), 200) << label;
            }
            // What the cache holds afterwards: never written under bit 2, else the latest answer.
            auto held = m_cache->cachedResponseDataForURL(*ns::URL::URLWithString(server().url(path)));
            // Only the cells that decide what gets written are checked. NoWrite over Missing must
            // leave no entry; NoWrite over Changed keeps the primer's v1 although v2 arrived; any
            // other Changed cell that got a 200 must now hold v2.
            if (row.policy == HttpCachePolicyNoWrite && state == Missing) {
                EXPECT_FALSE(held) << label;
            } else if (row.policy == HttpCachePolicyNoWrite && state == Changed) {
                EXPECT_EQ(held ? std::string(held->view()) : "", "v1 of " + path) << label;
            } else if (state == Changed && std::string(expect.log) == "200") {
                EXPECT_EQ(held ? std::string(held->view()) : "", expectedBody) << label;
            }
        }
    }
}

// A file without an extension fetched with gzip, an entry served "private, no-store", and a 302
// are stored, or not, the way the server's answers require.
TEST_F(DownloadCacheNginxTest, StoredAnswersAreDecodedAndNamedAndTheServersRulesAreKept)
{
    time_t then = ::time(nullptr) - 3600;
    // The path has no extension, yet the stored body file is expected to end in html.
    writeFile(server().root() + "/cache/fresh/page", "a page without an extension", then);
    writeFile(server().root() + "/cache/fresh/moved.txt", "where the move leads", then);
    writeFile(server().root() + "/cache/private/secret.txt", "kept private", then);

    // Default resolves to the cache's default policy; the first fetch finds nothing stored and
    // goes to nginx.
    auto page = fetch("/cache/fresh/page", HttpCachePolicyDefault);
    // nginx compressed the answer; the stored headers below drop Content-Encoding because the
    // stored body is the decoded text.
    EXPECT_TRUE(page->isResponseCompressed());
    auto url = ns::URL::URLWithString(server().url("/cache/fresh/page"));
    auto headers = m_cache->cachedResponseHeadersForURL(*url);
    ASSERT_TRUE(headers);
    EXPECT_FALSE(headers->objectForKey("Content-Encoding"));
    // Both validators are kept so that a later revalidation can send them.
    EXPECT_TRUE(headers->objectForKey("ETag"));
    EXPECT_TRUE(headers->objectForKey("Last-Modified"));
    EXPECT_EQ(m_cache->cachedResponseDataForURL(*url)->view(), "a page without an extension");
    EXPECT_EQ(ns::path::pathExtension(*m_cache->pathToCachedResponseDataForURL(*url)), "html");
    // Served from the store, which holds decoded bytes, so this response is not compressed.
    auto fromCache = fetch("/cache/fresh/page", HttpCachePolicyDefault);
    EXPECT_TRUE(fromCache->didUseCachedResponse());
    EXPECT_FALSE(fromCache->isResponseCompressed());
    EXPECT_EQ(fromCache->responseString(), "a page without an extension");

    // The private folder's answer must not be stored at all, so no headers exist afterwards.
    fetch("/cache/private/secret.txt", HttpCachePolicyDefault);
    EXPECT_FALSE(m_cache->cachedResponseHeadersForURL(*ns::URL::URLWithString(server().url("/cache/private/secret.txt"))));

    // No file exists at /cache/moved; nginx answers with a redirect to moved.txt, which the
    // request follows.
    auto moved = fetch("/cache/moved", HttpCachePolicyDefault);
    EXPECT_EQ(moved->responseString(), "where the move leads");
    auto movedHeaders = m_cache->cachedResponseHeadersForURL(*ns::URL::URLWithString(server().url("/cache/moved")));
    ASSERT_TRUE(movedHeaders);
    // The entry is kept under the requested URL with the redirect's own status.
    EXPECT_EQ(movedHeaders->objectForKeyAs<ns::Number>(CachedStatusCodeKey)->intValue(), 302);
    // Settling before counting puts the first fetch's lines into `before`.
    settle();
    size_t before = statusesFor("/cache/moved").size();
    auto again = fetch("/cache/moved", HttpCachePolicyDefault);
    EXPECT_EQ(again->responseString(), "where the move leads");
    settle();
    // The 302 carries no expiry, so it is revalidated; nginx answers a redirect anew.
    EXPECT_EQ(statusesFor("/cache/moved").size(), before + 1);
}

} // namespace
