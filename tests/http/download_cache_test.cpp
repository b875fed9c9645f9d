// The download cache on its own and with requests against a scripted loopback peer: keys, paths
// and stores, the exceptions of its folders, the storing and expiry rules, the policy rules of
// answering, revalidating and rescuing, file downloads served as copies, concurrent stores, and
// a process killed while storing.
#include "http/http_data_compressor.h"
#include "http/http_download_cache.h"
#include "http/http_request.h"
#include "tests/http/download_cache_ender.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/net/host_map.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/port_hold.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace http;
using download_cache_testing::Ender;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds each run-loop wait allows before a request is given up on.
constexpr double Patience = 30;
// A name, not an address: ScriptedPeer maps it through HostMap to its loopback port, so the URLs,
// and thus the cache keys, carry this host and the peer's port.
constexpr const char* PeerHost = "cache.test";

// A missing file reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// No timestamps are set; the parent directory must already exist.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Builds a peer answer; `headers` is empty unless given.
Server::Reply reply(int status, std::string body, Server::HeaderFields headers = {})
{
    Server::Reply result;
    result.status = status;
    result.body = std::move(body);
    result.headers = std::move(headers);
    return result;
}

// A peer whose answer per path a test scripts, counting what reaches it.
class ScriptedPeer {
public:
    using Script = std::function<Server::Reply(const Server::Request&)>;
    // The script is copied under the lock and run outside it, so tests can add scripts while the
    // server is answering. A script that stalls does not block `on`. Unscripted paths get 404
    // "none".
    ScriptedPeer()
        : m_server([this](const Server::Request& request) {
            Script script;
            {
                std::lock_guard lock(m_mutex);
                auto found = m_scripts.find(request.target);
                if (found != m_scripts.end())
                    script = found->second;
            }
            return script ? script(request) : reply(404, "none");
        })
    {
        net::HostMap::shared().setEntry({ PeerHost, m_server.port(), "127.0.0.1", m_server.port() });
    }
    // A later script for the same path replaces the earlier one.
    void on(const std::string& path, Script script)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[path] = std::move(script);
    }
    std::string url(const std::string& path) const { return "http://" + std::string(PeerHost) + ":" + std::to_string(m_server.port()) + path; }
    int port() const { return m_server.port(); }
    // Counts requests whose target equals `path` exactly, out of all requests the server has
    // recorded.
    size_t hits(const std::string& path) const
    {
        size_t count = 0;
        for (const auto& request : m_server.requests())
            count += request.target == path;
        return count;
    }
    // The named header of the latest request for `path`, or nullopt if there was none or it lacked
    // the header.
    std::optional<std::string> lastHeader(const std::string& path, const std::string& name) const
    {
        std::optional<std::string> value;
        for (const auto& request : m_server.requests())
            if (request.target == path)
                value = request.header(name);
        return value;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    // Declared after the mutex and the map its handler uses, so it is built after them and
    // destroyed before them.
    Server m_server;
};

class DownloadCacheTest : public ::testing::Test {
protected:
    // Clearing the session keeps entries stored by an earlier test in a session store out of this
    // one.
    void SetUp() override
    {
        ns::RunLoop::setMainThread();
        HttpRequest::clearSession();
        m_cache = std::make_shared<HttpDownloadCache>();
        m_cache->setStoragePath(m_dir.file("cache"));
    }
    // Removes the PeerHost mapping and any redirection to a refused port a test set.
    void TearDown() override { net::HostMap::shared().clearEntries(); }

    // `configure` runs before the delegate is set and the request starts. Each Ender is kept in
    // m_enders so outcome() reads the latest fetch's.
    std::shared_ptr<HttpRequest> fetch(const std::string& url, int policy, const std::function<void(HttpRequest&)>& configure = {})
    {
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(url), m_cache, policy);
        if (configure)
            configure(*request);
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return !ender->outcome.empty(); }, Patience)) << url;
        m_enders.push_back(ender);
        return request;
    }
    // Call only after a fetch; it reads the last Ender.
    std::string outcome() const { return m_enders.back()->outcome; }
    // The stored header dictionary for `url`, or null if no entry is kept.
    std::shared_ptr<ns::Dictionary> stored(const std::string& url) { return m_cache->cachedResponseHeadersForURL(*ns::URL::URLWithString(url)); }
    // nullopt when no entry exists or the entry carries no CachedExpiresKey.
    std::optional<double> storedExpiry(const std::string& url)
    {
        auto headers = stored(url);
        if (!headers)
            return std::nullopt;
        auto value = headers->objectForKeyAs<ns::Number>(CachedExpiresKey);
        return value ? std::optional<double>(value->doubleValue()) : std::nullopt;
    }
    // Shifts ns::currentTime by a fixed offset to the 1970-based seconds that stored expiries use.
    static double now1970() { return ns::currentTime() + 978307200.0; }

    diru::testing::TemporaryDirectory m_dir;
    std::shared_ptr<HttpDownloadCache> m_cache;
    ScriptedPeer m_peer;
    std::vector<std::shared_ptr<Ender>> m_enders;
};

// A trailing slash does not change the key, so both URLs share one entry.
TEST_F(DownloadCacheTest, KeysExtensionsAndStorePaths)
{
    EXPECT_EQ(HttpDownloadCache::keyForURL(*ns::URL::URLWithString("http://example.test/a/b")), "7AC3C833A6C84E8F3C939FEC487A67C4");
    EXPECT_EQ(HttpDownloadCache::keyForURL(*ns::URL::URLWithString("http://example.test/a/b/")), "7AC3C833A6C84E8F3C939FEC487A67C4");

    std::string root = m_dir.file("cache");
    // 7 names neither storage policy; the expected paths show it stored like the permanent one.
    struct Case {
        const char* url;
        int storage;
        std::string body;
        std::string headers;
    } cases[] = {
        { "http://example.test/a/b", HttpCacheStorageSession, root + "/SessionStore/7AC3C833A6C84E8F3C939FEC487A67C4.html", root + "/SessionStore/7AC3C833A6C84E8F3C939FEC487A67C4.cachedheaders" },
        { "http://example.test/a/b/", HttpCacheStoragePermanent, root + "/PermanentStore/7AC3C833A6C84E8F3C939FEC487A67C4.html", root + "/PermanentStore/7AC3C833A6C84E8F3C939FEC487A67C4.cachedheaders" },
        { "http://example.test/a/b", 7, root + "/PermanentStore/7AC3C833A6C84E8F3C939FEC487A67C4.html", root + "/PermanentStore/7AC3C833A6C84E8F3C939FEC487A67C4.cachedheaders" },
    };
    // The store paths depend only on the URL and the storage policy. A path without an extension
    // gets .html for its body, and .cachedheaders for its headers.
    for (const auto& entry : cases) {
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(entry.url));
        request->cacheStoragePolicy = entry.storage;
        EXPECT_EQ(m_cache->pathToStoreCachedResponseDataForRequest(*request), entry.body) << entry.url;
        EXPECT_EQ(m_cache->pathToStoreCachedResponseHeadersForRequest(*request), entry.headers) << entry.url;
    }
    // The extension comes from the path, not from the query.
    auto png = HttpRequest::requestWithURL(ns::URL::URLWithString("http://example.test/logo.png?size=2"));
    EXPECT_EQ(ns::path::pathExtension(*m_cache->pathToStoreCachedResponseDataForRequest(*png)), "png");

    // The session store shadows the permanent one; with no storage path nothing is found.
    writeFile(root + "/PermanentStore/X.html", "permanent");
    // pathToFile finds a file in the permanent store while the session store has none.
    EXPECT_EQ(m_cache->pathToFile("X.html"), root + "/PermanentStore/X.html");
    writeFile(root + "/SessionStore/X.html", "session");
    // With the same name in both stores, the session file wins.
    EXPECT_EQ(m_cache->pathToFile("X.html"), root + "/SessionStore/X.html");
    EXPECT_EQ(m_cache->pathToFile("Y.html"), std::nullopt);
    // A cache with no storage path finds and places nothing.
    HttpDownloadCache bare;
    EXPECT_EQ(bare.pathToFile("X.html"), std::nullopt);
    EXPECT_EQ(bare.pathToStoreCachedResponseDataForRequest(*png), std::nullopt);
    // Default is not kept as a value of its own: setting it leaves RevalidateIfStale in place.
    EXPECT_EQ(bare.defaultCachePolicy(), HttpCachePolicyRevalidateIfStale);
    bare.setDefaultCachePolicy(HttpCachePolicyDefault);
    EXPECT_EQ(bare.defaultCachePolicy(), HttpCachePolicyRevalidateIfStale);
    bare.setDefaultCachePolicy(HttpCachePolicyUseCacheIfPresent);
    EXPECT_EQ(bare.defaultCachePolicy(), HttpCachePolicyUseCacheIfPresent);
}

// Each bad root raises a named exception whose reason carries the exact path.
TEST_F(DownloadCacheTest, StoragePathsRaiseTheNamedExceptionsAndRelocatingEmptiesSessionStores)
{
    struct Case {
        const char* name;
        std::function<std::string()> prepare;
        const char* exception;
        std::string reason;
    };
    std::string base = m_dir.file("roots");
    ::mkdir(base.c_str(), 0755);
    // Each `prepare` builds the obstacle and returns the path to hand to setStoragePath.
    Case cases[] = {
        { "root is a file", [&] { writeFile(base + "/f1", "x"); return base + "/f1"; }, "FileExistsAtCachePath",
            "Cannot create a directory for the cache at '" + base + "/f1', because a file already exists" },
        { "session store is a file", [&] { ::mkdir((base + "/r2").c_str(), 0755); writeFile(base + "/r2/SessionStore", "x"); return base + "/r2"; },
            "FileExistsAtCachePath", "Cannot create a directory for the cache at '" + base + "/r2/SessionStore', because a file already exists" },
        { "permanent store is a file", [&] { ::mkdir((base + "/r3").c_str(), 0755); writeFile(base + "/r3/PermanentStore", "x"); return base + "/r3"; },
            "FileExistsAtCachePath", "Cannot create a directory for the cache at '" + base + "/r3/PermanentStore', because a file already exists" },
        { "parent missing", [&] { return base + "/missing/root"; }, "FailedToCreateCacheDirectory",
            "Failed to create a directory for the cache at '" + base + "/missing/root'" },
    };
    // A new cache per case, so one case's lock or state cannot affect the next.
    for (const auto& entry : cases) {
        HttpDownloadCache cache;
        std::string path = entry.prepare();
        try {
            cache.setStoragePath(path);
            ADD_FAILURE() << entry.name << ": nothing raised";
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), entry.exception) << entry.name;
            EXPECT_EQ(exception.reason(), entry.reason) << entry.name;
        }
        // The lock was released on the way out.
        std::thread other([&] { (void)cache.defaultCachePolicy(); });
        // If the failing call had left the lock held, this join would never return.
        other.join();
    }

    // m_cache starts at `root`, with an entry in each store, before it moves to `second`.
    std::string root = m_dir.file("cache");
    writeFile(root + "/SessionStore/A.html", "a");
    writeFile(root + "/PermanentStore/B.html", "b");
    std::string second = m_dir.file("second");
    ::mkdir(second.c_str(), 0755);
    ::mkdir((second + "/SessionStore").c_str(), 0755);
    writeFile(second + "/SessionStore/C.html", "c");
    // Moving empties the old root's session store and the new root's session store, leaves both
    // permanent stores alone, and creates the missing PermanentStore in `second`.
    m_cache->setStoragePath(second);
    EXPECT_FALSE(exists(root + "/SessionStore/A.html"));
    EXPECT_TRUE(exists(root + "/PermanentStore/B.html"));
    EXPECT_FALSE(exists(second + "/SessionStore/C.html"));
    EXPECT_TRUE(exists(second + "/PermanentStore"));
    writeFile(second + "/PermanentStore/D.html", "d");
    // Clearing acts on the current root's permanent store.
    m_cache->clearCachedResponsesForStoragePolicy(HttpCacheStoragePermanent);
    EXPECT_FALSE(exists(second + "/PermanentStore/D.html"));
}

// A NoRead fetch of each case, checking afterwards whether an entry exists.
TEST_F(DownloadCacheTest, StoresOnlyWhatTheRulesAllow)
{
    struct Case {
        const char* name;
        Server::Reply answer;
        std::function<void(HttpRequest&)> configure;
        bool respect;
        bool storedAfter;
    };
    // Builds a configure callback that sets the given request method.
    auto with = [](std::string method) { return [method](HttpRequest& request) { request.setRequestMethod(method); }; };
    // Directives are expected to be matched without regard to case or extra spaces: "max-age=60,
    // No-Cache" keeps the answer out. "private" alone is stored; no-store is ignored once respect
    // is off.
    Case cases[] = {
        { "200", reply(200, "ok"), {}, true, true },
        { "404", reply(404, "no"), {}, true, false },
        { "500", reply(500, "no"), {}, true, false },
        { "302 not followed", reply(302, "", { { "Location", "/elsewhere" } }), [](HttpRequest& r) { r.shouldRedirect = false; }, true, true },
        { "POST", reply(200, "ok"), with("POST"), true, false },
        { "no-write policy", reply(200, "ok"), [](HttpRequest& r) { r.cachePolicy = HttpCachePolicyNoWrite; }, true, false },
        { "no-store", reply(200, "ok", { { "Cache-Control", "no-store" } }), {}, true, false },
        { "no-store ignored", reply(200, "ok", { { "Cache-Control", "no-store" } }), {}, false, true },
        { "private, no-store", reply(200, "ok", { { "Cache-Control", "private, no-store" } }), {}, true, false },
        { "max-age and no-cache", reply(200, "ok", { { "Cache-Control", "max-age=60,  No-Cache" } }), {}, true, false },
        { "no-cache naming a field", reply(200, "ok", { { "Cache-Control", "no-cache=\"Set-Cookie\"" } }), {}, true, false },
        { "pragma no-cache", reply(200, "ok", { { "Pragma", "no-cache" } }), {}, true, false },
        { "private only", reply(200, "ok", { { "Cache-Control", "private" } }), {}, true, true },
    };
    // Each case gets its own path, so one case's entry cannot decide another's.
    int index = 0;
    for (const auto& entry : cases) {
        std::string path = "/store/" + std::to_string(index++);
        m_peer.on(path, [answer = entry.answer](const Server::Request&) { return answer; });
        // Set per case and restored after the loop, so the rest of the test respects the headers.
        m_cache->setShouldRespectCacheControlHeaders(entry.respect);
        // NoRead makes every case reach the peer instead of reading an earlier entry.
        fetch(m_peer.url(path), HttpCachePolicyNoRead, entry.configure);
        EXPECT_EQ(stored(m_peer.url(path)) != nullptr, entry.storedAfter) << entry.name;
    }
    m_cache->setShouldRespectCacheControlHeaders(true);

    // Bytes handed to a data block were never kept, so there is no body to store.
    m_peer.on("/streamed", [](const Server::Request&) { return reply(200, "streamed body"); });
    std::string streamed;
    // With a data block set, the received bytes go to the block, so the request keeps no body to
    // store.
    fetch(m_peer.url("/streamed"), HttpCachePolicyNoRead, [&](HttpRequest& request) {
        request.setDataReceivedBlock([&](const std::shared_ptr<ns::Data>& data) { streamed += data->view(); });
    });
    EXPECT_EQ(streamed, "streamed body");
    EXPECT_FALSE(stored(m_peer.url("/streamed")));

    // What is stored: the fields as received, the status, and the body.
    m_peer.on("/fields", [](const Server::Request&) { return reply(200, "the body", { { "ETag", "\"v1\"" }, { "X-Extra", "kept" } }); });
    fetch(m_peer.url("/fields"), HttpCachePolicyNoRead);
    auto headers = stored(m_peer.url("/fields"));
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->objectForKey("ETag")->description(), "\"v1\"");
    EXPECT_EQ(headers->objectForKey("X-Extra")->description(), "kept");
    EXPECT_EQ(headers->objectForKeyAs<ns::Number>(CachedStatusCodeKey)->intValue(), 200);
    EXPECT_EQ(m_cache->cachedResponseDataForURL(*ns::URL::URLWithString(m_peer.url("/fields")))->view(), "the body");
    // An answer with neither max-age nor Expires is stored without an expiry.
    EXPECT_FALSE(headers->objectForKey(CachedExpiresKey));
}

// In all four combinations of memory or file and inflating while reading or after, the cut gzip
// body ends as a compression error, with no file left and no entry stored.
TEST_F(DownloadCacheTest, ACompressedBodyCutShortFailsAndIsNeitherKeptNorStored)
{
    // Half a gzip stream, announced with its own length: the transfer itself ends cleanly.
    std::string content(40000, 'c');
    // Every seventh byte is varied, so the packed stream is not trivially short and its first half
    // stops mid-stream.
    for (size_t i = 0; i < content.size(); i += 7)
        content[i] = static_cast<char>('a' + i % 26);
    auto packed = HttpDataCompressor::compressData(*ns::Data::withString(content), nullptr);
    // The first half of the compressed bytes.
    std::string half(packed->view().substr(0, packed->length() / 2));
    m_peer.on("/cut", [&](const Server::Request&) { return reply(200, half, { { "Content-Encoding", "gzip" } }); });
    struct Case {
        bool toFile;
        bool waitToInflate;
    };
    const Case cases[] = { { false, true }, { false, false }, { true, true }, { true, false } };
    std::string destination = m_dir.file("cut.txt");
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.toFile ? "file" : "memory") + (entry.waitToInflate ? ", inflated after" : ", inflated while reading"));
        ::unlink(destination.c_str());
        // NoRead makes each case go to the peer again.
        auto request = fetch(m_peer.url("/cut"), HttpCachePolicyNoRead, [&](HttpRequest& r) {
            r.shouldWaitToInflateCompressedResponses = entry.waitToInflate;
            if (entry.toFile)
                r.downloadDestinationPath = destination;
        });
        EXPECT_EQ(outcome(), "failed");
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HttpErrorCompression);
        EXPECT_EQ(request->error()->localizedDescription(), "Decompression of data failed with code -5");
        // The download file is not left behind, even though bytes were written towards it.
        EXPECT_FALSE(exists(destination));
        EXPECT_FALSE(stored(m_peer.url("/cut")));
    }
}

// Store folders are expected to be 0700 and stored files 0600, so headers holding a Set-Cookie are
// readable only by their owner.
TEST_F(DownloadCacheTest, EntriesKeepingCookiesAreTheUsersAlone)
{
    // Returns only the permission bits; a failed stat fails the expectation too.
    auto mode = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    // Created 0755 by the test, to show that setStoragePath tightens store folders that already
    // exist.
    std::string old = m_dir.file("old-root");
    for (const char* folder : { "", "/SessionStore", "/PermanentStore" })
        ::mkdir((old + folder).c_str(), 0755);
    // The first root is created by the cache; the second already exists.
    for (const std::string& root : { m_dir.file("new-root"), old }) {
        SCOPED_TRACE(root);
        m_cache->setStoragePath(root);
        EXPECT_EQ(mode(root + "/SessionStore"), 0700u);
        EXPECT_EQ(mode(root + "/PermanentStore"), 0700u);
        m_peer.on("/secret", [](const Server::Request&) { return reply(200, "body", { { "Set-Cookie", "session=s3cret; Path=/" } }); });
        // Both stores are checked, each with a file pair of its own.
        for (auto storage : { HttpCacheStorageSession, HttpCacheStoragePermanent }) {
            auto request = fetch(m_peer.url("/secret"), HttpCachePolicyNoRead, [&](HttpRequest& r) { r.cacheStoragePolicy = storage; });
            EXPECT_EQ(mode(*m_cache->pathToStoreCachedResponseHeadersForRequest(*request)), 0600u);
            EXPECT_EQ(mode(*m_cache->pathToStoreCachedResponseDataForRequest(*request)), 0600u);
        }
    }
    // Only the root the cache created is expected at 0700; the old root was made by the test.
    EXPECT_EQ(mode(m_dir.file("new-root")), 0700u);
}

// Which expiry gets stored for each combination of max-age, Expires and secondsToCache.
TEST_F(DownloadCacheTest, ExpiryRules)
{
    // The same moment an hour ahead, both as an HTTP date and in seconds since 1970.
    auto inAnHour = [] {
        time_t later = ::time(nullptr) + 3600;
        char text[64];
        struct tm parts {};
        ::gmtime_r(&later, &parts);
        ::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return std::make_pair(std::string(text), static_cast<double>(later));
    }();
    struct Case {
        const char* name;
        Server::HeaderFields headers;
        double secondsToCache;
        std::optional<double> expiresFromNow; // nullopt: no expiry stored
        std::optional<double> expiresAt;
    };
    // Worked cases: max-age=0 counts as absent, so Expires' exact time is stored; secondsToCache
    // 600 beats max-age=30; -100 stores an expiry 100 seconds in the past.
    Case cases[] = {
        { "max-age", { { "Cache-Control", "public, MAX-AGE=60" } }, 0, 60, std::nullopt },
        { "max-age without equals", { { "Cache-Control", "max-age 90" } }, 0, 90, std::nullopt },
        { "max-age over Expires", { { "Cache-Control", "max-age=30" }, { "Expires", inAnHour.first } }, 0, 30, std::nullopt },
        { "max-age 0 falls back to Expires", { { "Cache-Control", "max-age=0" }, { "Expires", inAnHour.first } }, 0, std::nullopt, inAnHour.second },
        { "Expires", { { "Expires", inAnHour.first } }, 0, std::nullopt, inAnHour.second },
        { "unparseable Expires", { { "Expires", "soon" } }, 0, std::nullopt, std::nullopt },
        { "max-age without a number", { { "Cache-Control", "max-age=" } }, 0, std::nullopt, std::nullopt },
        { "neither", {}, 0, std::nullopt, std::nullopt },
        { "seconds to cache win", { { "Cache-Control", "max-age=30" } }, 600, 600, std::nullopt },
        { "negative seconds give the past", {}, -100, -100, std::nullopt },
    };
    int index = 0;
    for (const auto& entry : cases) {
        std::string path = "/expiry/" + std::to_string(index++);
        m_peer.on(path, [headers = entry.headers](const Server::Request&) { return reply(200, "x", headers); });
        fetch(m_peer.url(path), HttpCachePolicyNoRead, [&](HttpRequest& request) { request.secondsToCache = entry.secondsToCache; });
        auto expiry = storedExpiry(m_peer.url(path));
        // Relative expiries are compared within 5 seconds, as they were taken at store time; a
        // parsed Expires date must match exactly.
        if (entry.expiresFromNow) {
            ASSERT_TRUE(expiry) << entry.name;
            EXPECT_NEAR(*expiry, now1970() + *entry.expiresFromNow, 5) << entry.name;
        } else if (entry.expiresAt) {
            ASSERT_TRUE(expiry) << entry.name;
            EXPECT_DOUBLE_EQ(*expiry, *entry.expiresAt) << entry.name;
        } else {
            EXPECT_FALSE(expiry) << entry.name;
        }
    }
    // Non-decimal values such as inf and hex give 0; of max-age and s-maxage, max-age's 7.5 is
    // taken.
    EXPECT_EQ(HttpDownloadCache::maxAgeFromCacheControl("max-age=inf"), 0);
    EXPECT_EQ(HttpDownloadCache::maxAgeFromCacheControl("max-age=0x10"), 0);
    EXPECT_EQ(HttpDownloadCache::maxAgeFromCacheControl("s-maxage=5, max-age=7.5"), 7.5);
}

TEST_F(DownloadCacheTest, AFreshEntryIsUsedUntilItExpiresThenRevalidatedWithItsValidators)
{
    // Atomic because the script reads it while the server answers, and the test changes it.
    std::atomic<int> version { 1 };
    // A matching If-None-Match gets a 304 carrying max-age=120; anything else gets a 200 with
    // max-age=60 and both validators.
    m_peer.on("/fresh", [&](const Server::Request& request) {
        std::string etag = "\"v" + std::to_string(version.load()) + "\"";
        if (request.header("If-None-Match") == etag)
            return reply(304, "", { { "ETag", etag }, { "Cache-Control", "max-age=120" } });
        return reply(200, "body v" + std::to_string(version.load()), { { "ETag", etag }, { "Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT" }, { "Cache-Control", "max-age=60" } });
    });
    std::string url = m_peer.url("/fresh");
    // The request reports Default resolved to RevalidateIfStale.
    auto first = fetch(url, HttpCachePolicyDefault);
    EXPECT_EQ(first->cachePolicy, HttpCachePolicyRevalidateIfStale);
    EXPECT_FALSE(first->didUseCachedResponse());

    // Within the 60 seconds: no request goes out.
    auto second = fetch(url, HttpCachePolicyDefault);
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "body v1");
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(headerValue(second->responseHeaders(), "ETag"), "\"v1\"");
    EXPECT_EQ(m_peer.hits("/fresh"), 1u);

    // Judged on a clock moved past the expiry, the entry is stale; just before, fresh.
    double expiresAt = *storedExpiry(url) - 978307200.0;
    // Never started: only used to ask the cache whether its entry may answer.
    auto probe = HttpRequest::requestWithURL(ns::URL::URLWithString(url), m_cache, HttpCachePolicyRevalidateIfStale);
    {
        // One second before expiry the entry is usable; advancing 2 seconds puts the clock one
        // second past it.
        ns::testing::VirtualClock clock(expiresAt - 1);
        EXPECT_TRUE(m_cache->canUseCachedDataForRequest(*probe));
        clock.advance(2);
        EXPECT_FALSE(m_cache->canUseCachedDataForRequest(*probe));
    }

    // Stale: a conditional request with both validators, answered 304, served from the cache
    // with the expiry taken from the 304's own max-age.
    m_cache->updateExpiryForRequest(*first, -10);
    auto third = fetch(url, HttpCachePolicyRevalidateIfStale);
    EXPECT_EQ(m_peer.lastHeader("/fresh", "If-None-Match"), "\"v1\"");
    EXPECT_EQ(m_peer.lastHeader("/fresh", "If-Modified-Since"), "Sat, 12 Dec 2026 10:00:00 GMT");
    EXPECT_TRUE(third->didUseCachedResponse());
    EXPECT_EQ(third->responseString(), "body v1");
    EXPECT_EQ(third->responseStatusCode(), 200);
    EXPECT_EQ(outcome(), "finished");
    // The 304's max-age of 120 replaces the 60 of the original answer.
    EXPECT_NEAR(*storedExpiry(url), now1970() + 120, 5);

    // Always revalidating, a changed answer is taken at once, never the old body.
    version = 2;
    // The ETag is now "v2", so the stored "v1" no longer matches and a 200 with the new body comes
    // back and replaces the entry.
    auto fourth = fetch(url, HttpCachePolicyRevalidateAlways);
    EXPECT_FALSE(fourth->didUseCachedResponse());
    EXPECT_EQ(fourth->responseString(), "body v2");
    EXPECT_EQ(stored(url)->objectForKey("ETag")->description(), "\"v2\"");
    // Now the stored "v2" matches, so the peer answers 304 and the body comes from the cache.
    auto fifth = fetch(url, HttpCachePolicyRevalidateAlways);
    EXPECT_TRUE(fifth->didUseCachedResponse());
    EXPECT_EQ(fifth->responseString(), "body v2");
    // Four requests: first, third, fourth and fifth; the second was answered from the cache alone.
    EXPECT_EQ(m_peer.hits("/fresh"), 4u);
}

TEST_F(DownloadCacheTest, AnEntryWithoutExpiryIsAlwaysRevalidatedAndA304WithoutOneKeepsItSo)
{
    // Any conditional request gets a 304 with no expiry of its own.
    m_peer.on("/plain", [](const Server::Request& request) {
        if (request.header("If-None-Match"))
            return reply(304, "", { { "ETag", "\"p\"" } });
        return reply(200, "plain", { { "ETag", "\"p\"" }, { "Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT" } });
    });
    std::string url = m_peer.url("/plain");
    fetch(url, HttpCachePolicyRevalidateIfStale);
    // Each round revalidates, because the entry has no expiry, and the 304 leaves it without one.
    for (int round = 0; round < 2; ++round) {
        auto again = fetch(url, HttpCachePolicyRevalidateIfStale);
        EXPECT_TRUE(again->didUseCachedResponse());
        EXPECT_EQ(again->responseString(), "plain");
        EXPECT_FALSE(storedExpiry(url));
    }
    // One plain fetch plus the two revalidations.
    EXPECT_EQ(m_peer.hits("/plain"), 3u);
    // secondsToCache gives the 304 an expiry of its own.
    fetch(url, HttpCachePolicyRevalidateIfStale, [](HttpRequest& request) { request.secondsToCache = 300; });
    EXPECT_NEAR(*storedExpiry(url), now1970() + 300, 5);
}

TEST_F(DownloadCacheTest, NeverLoadUseIfPresentAndRescueOnFailure)
{
    // Nothing cached: never-load completes at once with no data and no request.
    auto empty = fetch(m_peer.url("/absent"), HttpCachePolicyNeverLoad);
    // With nothing stored, NeverLoad still finishes without an error.
    EXPECT_EQ(outcome(), "finished");
    EXPECT_FALSE(empty->error());
    EXPECT_TRUE(!empty->responseData() || empty->responseData()->length() == 0);
    EXPECT_EQ(m_peer.hits("/absent"), 0u);

    // max-age=0 stores no expiry, yet UseCacheIfPresent and NeverLoad serve the entry without
    // asking.
    m_peer.on("/rescued", [](const Server::Request&) { return reply(200, "kept body", { { "Cache-Control", "max-age=0" }, { "X-Served", "yes" } }); });
    std::string url = m_peer.url("/rescued");
    fetch(url, HttpCachePolicyNoRead);
    for (int policy : { HttpCachePolicyUseCacheIfPresent, HttpCachePolicyNeverLoad }) {
        auto cached = fetch(url, policy);
        EXPECT_TRUE(cached->didUseCachedResponse()) << policy;
        EXPECT_EQ(cached->responseString(), "kept body") << policy;
    }
    // Only the NoRead fetch reached the peer.
    EXPECT_EQ(m_peer.hits("/rescued"), 1u);

    // The peer goes away: its port refuses connections.
    int refused = [] {
        // Started only to learn a free port; destroyed on return, so the port refuses connections.
        Server gone([](const Server::Request&) { return reply(200, ""); });
        return gone.port();
    }();
    diru::testing::PortHold hold(refused);
    ASSERT_TRUE(hold.held());
    // Redirects the peer's host and port to the refused port.
    net::HostMap::shared().setEntry({ PeerHost, m_peer.port(), "127.0.0.1", refused });

    // The revalidation fails to connect, and the cached answer is served with its stored status
    // and headers.
    auto rescued = fetch(url, HttpCachePolicyCacheOnFailure | HttpCachePolicyRevalidateIfStale);
    EXPECT_EQ(outcome(), "finished");
    EXPECT_FALSE(rescued->error());
    EXPECT_TRUE(rescued->didUseCachedResponse());
    EXPECT_EQ(rescued->responseStatusCode(), 200);
    EXPECT_EQ(headerValue(rescued->responseHeaders(), "X-Served"), "yes");
    EXPECT_EQ(rescued->responseString(), "kept body");

    // Nothing is stored for this URL, so the connection failure stands.
    auto unrescued = fetch(m_peer.url("/never-cached"), HttpCachePolicyCacheOnFailure);
    EXPECT_EQ(outcome(), "failed");
    ASSERT_TRUE(unrescued->error());
    EXPECT_EQ(unrescued->error()->code(), HttpErrorConnectionFailure);

    // Without bit 64 a failure stays a failure.
    auto plain = fetch(url, HttpCachePolicyRevalidateIfStale);
    EXPECT_EQ(outcome(), "failed");
    EXPECT_FALSE(plain->didUseCachedResponse());
}

TEST_F(DownloadCacheTest, ACancelledRequestIsNotRescuedFromTheCache)
{
    // Once set, the peer stalls its answer so the request is still in flight when cancelled.
    std::atomic<bool> hold { false };
    m_peer.on("/slow", [&](const Server::Request&) {
        auto answer = reply(200, "cached", { { "Cache-Control", "max-age=0" } });
        if (hold)
            answer.stall = true;
        return answer;
    });
    std::string url = m_peer.url("/slow");
    fetch(url, HttpCachePolicyNoRead);
    hold = true;
    // CacheOnFailure would rescue a failed request; a cancelled one must not be rescued.
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(url), m_cache, HttpCachePolicyCacheOnFailure);
    auto ender = std::make_shared<Ender>();
    request->setDelegate(ender);
    request->startAsynchronous();
    // Waits until the second request has reached the peer, so the cancel hits a live transfer.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return m_peer.hits("/slow") == 2; }, Patience));
    request->cancel();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !ender->outcome.empty(); }, Patience));
    EXPECT_EQ(ender->outcome, "failed");
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorCancelled);
    EXPECT_FALSE(request->didUseCachedResponse());
}

TEST_F(DownloadCacheTest, AFileDownloadFromTheCacheIsTheCallersOwnCopy)
{
    m_peer.on("/file.txt", [](const Server::Request&) { return reply(200, "file body", { { "Cache-Control", "max-age=600" } }); });
    std::string url = m_peer.url("/file.txt");
    std::string destination = m_dir.file("download.txt");
    // The first fetch writes the destination file and stores the body under a .txt name.
    fetch(url, HttpCachePolicyDefault, [&](HttpRequest& request) { request.downloadDestinationPath = destination; });
    EXPECT_EQ(readFile(destination), "file body");
    auto bodyPath = m_cache->pathToCachedResponseDataForURL(*ns::URL::URLWithString(url));
    ASSERT_TRUE(bodyPath);
    EXPECT_EQ(ns::path::pathExtension(*bodyPath), "txt");

    std::string second = m_dir.file("second.txt");
    // The destination is filled in advance; the cached answer must replace those contents.
    writeFile(second, "stale contents of the caller");
    auto cached = fetch(url, HttpCachePolicyDefault, [&](HttpRequest& request) { request.downloadDestinationPath = second; });
    EXPECT_TRUE(cached->didUseCachedResponse());
    EXPECT_EQ(cached->downloadDestinationPath, second);
    EXPECT_EQ(readFile(second), "file body");
    ::unlink(second.c_str());
    // Removing the caller's file leaves the cached body in place, so the caller got a copy, not
    // the store's file.
    EXPECT_EQ(readFile(*bodyPath), "file body");
    auto third = fetch(url, HttpCachePolicyDefault);
    EXPECT_EQ(third->responseString(), "file body");
    // All three fetches were served after a single request.
    EXPECT_EQ(m_peer.hits("/file.txt"), 1u);
}

TEST_F(DownloadCacheTest, ACachedRedirectIsFollowedAndTheTrailingSlashSharesTheEntry)
{
    m_peer.on("/moved", [](const Server::Request&) { return reply(302, "", { { "Location", "/target" } }); });
    m_peer.on("/target", [](const Server::Request&) { return reply(200, "arrived", { { "Cache-Control", "max-age=600" } }); });
    // The redirect is followed; the entry is stored under /moved with status 302.
    auto first = fetch(m_peer.url("/moved"), HttpCachePolicyDefault);
    EXPECT_EQ(first->responseString(), "arrived");
    ASSERT_TRUE(stored(m_peer.url("/moved")));
    EXPECT_EQ(stored(m_peer.url("/moved"))->objectForKeyAs<ns::Number>(CachedStatusCodeKey)->intValue(), 302);

    // The trailing slash maps to /moved's key; UseCacheIfPresent follows the cached redirect and
    // serves /target from the cache as well.
    auto again = fetch(m_peer.url("/moved/"), HttpCachePolicyUseCacheIfPresent);
    EXPECT_EQ(outcome(), "finished");
    EXPECT_EQ(again->responseString(), "arrived");
    EXPECT_EQ(again->url()->path(), "/target");
    EXPECT_EQ(m_peer.hits("/moved"), 1u);
    EXPECT_EQ(m_peer.hits("/target"), 1u);
}

TEST_F(DownloadCacheTest, ClearingTheSessionEmptiesTheDefaultCachesSessionStoreOnly)
{
    m_peer.on("/s", [](const Server::Request&) { return reply(200, "s"); });
    m_peer.on("/p", [](const Server::Request&) { return reply(200, "p"); });
    fetch(m_peer.url("/s"), HttpCachePolicyNoRead);
    // The second entry goes to the permanent store, which clearing the session must keep.
    fetch(m_peer.url("/p"), HttpCachePolicyNoRead, [](HttpRequest& request) { request.cacheStoragePolicy = HttpCacheStoragePermanent; });
    // A request made without a cache takes the default cache.
    HttpRequest::setDefaultCache(m_cache);
    auto taken = HttpRequest::requestWithURL(ns::URL::URLWithString(m_peer.url("/s")));
    EXPECT_EQ(taken->downloadCache(), m_cache);
    HttpRequest::clearSession();
    // Resetting the default keeps later tests from inheriting this cache; afterwards new requests
    // have none.
    HttpRequest::setDefaultCache(nullptr);
    EXPECT_FALSE(stored(m_peer.url("/s")));
    EXPECT_TRUE(stored(m_peer.url("/p")));
    EXPECT_EQ(HttpRequest::requestWithURL(ns::URL::URLWithString(m_peer.url("/s")))->downloadCache(), nullptr);
}

TEST_F(DownloadCacheTest, TheSharedCacheIsOneObjectRootedInTheSandboxCaches)
{
    // Gives sandbox::cachesDirectory a temporary location for the shared cache's root.
    diru::testing::TemporarySandbox sandbox;
    // Eight threads ask at once; each must get the same object.
    std::vector<std::shared_ptr<HttpDownloadCache>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = HttpDownloadCache::sharedCache(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& cache : seen)
        EXPECT_EQ(cache, seen.front());
    EXPECT_EQ(seen.front()->storagePath(), ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "HttpRequestCache"));
}

// Four threads store and read back entries at the same time, and every entry read must have its
// body and headers from the same answer.
TEST_F(DownloadCacheTest, ConcurrentStoresLeaveWholeEntries)
{
    // Each answer names its own version in a header and in its body.
    std::atomic<int> served { 0 };
    // Body: 20000 + version copies of one letter, then "#" and the version; the header X-Version
    // repeats the version, so a body can be matched to its headers.
    for (int path = 0; path < 3; ++path) {
        m_peer.on("/c/" + std::to_string(path), [&](const Server::Request&) {
            int version = ++served;
            return reply(200, std::string(20000 + version, 'a' + static_cast<char>(version % 26)) + "#" + std::to_string(version), { { "X-Version", std::to_string(version) } });
        });
    }
    // Four rounds over three paths give twelve requests, each path's holding different versions.
    std::vector<std::shared_ptr<HttpRequest>> finished;
    for (int round = 0; round < 4; ++round)
        for (int path = 0; path < 3; ++path)
            finished.push_back(fetch(m_peer.url("/c/" + std::to_string(path)), HttpCachePolicyNoRead));

    std::vector<std::thread> writers;
    std::atomic<bool> torn { false };
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([&, thread] {
            for (int i = 0; i < 40; ++i) {
                // Picks a request by (thread * 7 + i) mod 12; e.g. thread 1 at i = 0 takes index
                // 7.
                const auto& request = finished[static_cast<size_t>((thread * 7 + i) % finished.size())];
                m_cache->storeResponseForRequest(*request, 0);
                auto url = request->url();
                // Read under the cache's lock, as one entry: another writer may replace it between two reads.
                std::lock_guard whole(*m_cache->accessLock());
                auto headers = m_cache->cachedResponseHeadersForURL(*url);
                auto body = m_cache->cachedResponseDataForURL(*url);
                // A missing half of an entry counts as torn.
                if (!headers || !body) {
                    torn = true;
                    continue;
                }
                std::string text(body->view());
                // The text after "#" must equal the stored X-Version.
                if (text.substr(text.find('#') + 1) != headers->objectForKey("X-Version")->description())
                    torn = true;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_FALSE(torn.load());
}

// The child half of the next test: stores alternating versions until it is killed.
TEST_F(DownloadCacheTest, StoreUntilKilled)
{
    // Set only by the parent test, which names the folder to store in.
    const char* root = std::getenv("DIRU_CACHE_STORE_UNTIL_KILLED");
    if (!root)
        GTEST_SKIP() << "run by KillingAProcessWhileItStoresLeavesTheOldEntryOrNone";
    m_cache->setStoragePath(std::string(root));
    std::atomic<int> served { 0 };
    // Each version is 400000 bytes of its own letter, so a store takes long enough to be
    // interrupted.
    m_peer.on("/k", [&](const Server::Request&) {
        int version = ++served;
        return reply(200, std::string(400000, static_cast<char>('a' + version)) + "#" + std::to_string(version), { { "X-Version", std::to_string(version) } });
    });
    std::string url = m_peer.url("/k");
    // Two fetches give two different versions to alternate between, both in the permanent store.
    auto one = fetch(url, HttpCachePolicyNoRead, [](HttpRequest& request) { request.cacheStoragePolicy = HttpCacheStoragePermanent; });
    auto two = fetch(url, HttpCachePolicyNoRead, [](HttpRequest& request) { request.cacheStoragePolicy = HttpCacheStoragePermanent; });
    // Stores forever; after the first pair it writes "ready" once, so the parent knows an entry
    // exists. It ends only when killed.
    for (bool told = false;; told = true) {
        m_cache->storeResponseForRequest(*one, 0);
        m_cache->storeResponseForRequest(*two, 0);
        if (!told)
            writeFile(std::string(root) + "/ready", "");
    }
}

// Over twelve rounds, a child storing one entry is killed, and the store must then hold either no
// entry or one whose headers and body match.
TEST_F(DownloadCacheTest, KillingAProcessWhileItStoresLeavesTheOldEntryOrNone)
{
    std::string root = m_dir.file("killed");
    ::mkdir(root.c_str(), 0755);
    // Each child is a case of this fixture, with a temporary folder of its own that it never
    // lives to remove: made in ours, it goes with ours.
    std::string childTemporary = m_dir.file("children");
    ::mkdir(childTemporary.c_str(), 0700);
    // The running binary, read from /proc/self/exe so the child can run this same program.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int whole = 0, none = 0;
    // Each round starts from an empty root, so the only entry is this child's.
    for (int round = 0; round < 12; ++round) {
        // One entry at a time: each child's peer has a port, and so a key, of its own.
        std::system(("rm -rf '" + root + "'/* '" + root + "'/.[!.]*").c_str());
        int pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child silences its output, gets its folder and temporary directory, and runs only
        // StoreUntilKilled; if exec fails it exits with 127.
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("DIRU_CACHE_STORE_UNTIL_KILLED", root.c_str(), 1);
            ::setenv("TMPDIR", childTemporary.c_str(), 1);
            ::execl(self, self, "--gtest_filter=DownloadCacheTest.StoreUntilKilled", nullptr);
            ::_exit(127);
        }
        // Waits up to 3000 × 10 ms = 30 seconds for the child to write "ready".
        for (int wait = 0; wait < 3000 && !exists(root + "/ready"); ++wait)
            ::poll(nullptr, 0, 10);
        ASSERT_TRUE(exists(root + "/ready")) << "the storing child did not start";
        // Lets it store for a moment that varies from round to round.
        ::poll(nullptr, 0, 3 + round * 7 % 23);
        ::kill(pid, SIGKILL);
        // waitpid reaps the killed child before its files are examined.
        int status = 0;
        ::waitpid(pid, &status, 0);

        // The child's peer had its own port: find its entry by listing the store.
        std::string headersFile, bodyFile;
        // The child's peer had a port, and so a key, unknown here, so the entry is found by
        // listing.
        auto names = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(root + "/PermanentStore");
        ASSERT_TRUE(names);
        for (const auto& name : *names) {
            std::string text = name->description();
            // Names starting with a dot are passed over; only the entry's two files are judged.
            if (text.front() == '.')
                continue;
            (ns::path::pathExtension(text) == "cachedheaders" ? headersFile : bodyFile) = root + "/PermanentStore/" + text;
        }
        // No headers file counts as no entry.
        if (headersFile.empty()) {
            ++none;
            continue;
        }
        // Headers without a body would be a broken entry.
        ASSERT_FALSE(bodyFile.empty()) << "headers without a body in round " << round;
        auto head = HttpDownloadCache::readCachedResponseHead(*ns::Data::dataWithContentsOfFile(headersFile));
        ASSERT_TRUE(head) << round;
        std::string body = readFile(bodyFile);
        // "?" stands in when X-Version is absent, so a missing field fails as a mismatch.
        EXPECT_EQ(body.substr(body.find('#') + 1), headerValue(head->headers, "X-Version").value_or("?")) << "a mixed entry in round " << round;
        ++whole;
    }
    std::cout << "killed while storing: " << whole << " whole entries, " << none << " none\n";
}

// Listing and emptying a store fail only where permissions refuse them, which they never do for
// the superuser: as root, the checks run in a copy of this program that gives its rights up.
TEST(DownloadCacheStores, ListingAndRemovalFailuresRaiseTheirNamedExceptions)
{
    // Set in the copy this test starts when run as the superuser.
    bool child = std::getenv("DIRU_CACHE_AS_ANOTHER_USER") != nullptr;
    // As the superuser, the permission checks would not fail, so a copy of this program runs them
    // and only its exit status is judged here.
    if (::geteuid() == 0 && !child) {
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        int pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("DIRU_CACHE_AS_ANOTHER_USER", "1", 1);
            ::execl(self, self, "--gtest_filter=DownloadCacheStores.ListingAndRemovalFailuresRaiseTheirNamedExceptions", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The copy must exit normally, with status 0.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed in the unprivileged copy (its output is above)";
        return;
    }
    // The group is set first: once the user id is dropped, setgid would no longer be permitted.
    if (::geteuid() == 0) {
        ASSERT_EQ(::setgid(65534), 0);
        ASSERT_EQ(::setuid(65534), 0);
    }
    // Under /tmp, which any user can write to, so the folder can be made after the rights are
    // given up.
    char pattern[] = "/tmp/diru-cache-rights-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    std::string root = std::string(pattern) + "/cache";
    HttpDownloadCache cache;
    cache.setStoragePath(root);
    std::string permanent = root + "/PermanentStore";
    writeFile(permanent + "/ENTRY.html", "body");

    // 0555 still lets the store be listed but refuses removal; 0000 refuses the listing itself.
    struct Case {
        mode_t mode;
        const char* name;
        std::string reason;
    } cases[] = {
        { 0555, "FailedToRemoveCacheFile", "Failed to remove cached data at path '" + permanent + "'" },
        { 0000, "FailedToTraverseCacheDirectory", "Listing cache directory failed at path '" + permanent + "'" },
    };
    for (const auto& entry : cases) {
        ::chmod(permanent.c_str(), entry.mode);
        try {
            cache.clearCachedResponsesForStoragePolicy(HttpCacheStoragePermanent);
            ADD_FAILURE() << entry.name << ": nothing raised";
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), entry.name);
            EXPECT_EQ(exception.reason(), entry.reason);
        }
    }
    ::chmod(permanent.c_str(), 0755);
    // With the rights restored, clearing succeeds and removes the entry.
    cache.clearCachedResponsesForStoragePolicy(HttpCacheStoragePermanent);
    EXPECT_FALSE(exists(permanent + "/ENTRY.html"));
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

TEST(CachedResponseHead, ReadsFieldsExpiryAndStatusAndRefusesWhatIsNotADictionary)
{
    // A header dictionary like the stored ones, holding a field, an expiry, a status and a value
    // that is not a string.
    auto headers = ns::MutableDictionary::create();
    headers->setObject(ns::str("\"abc\""), "ETag");
    headers->setObject(ns::Number::numberWithDouble(1.5e9), CachedExpiresKey);
    headers->setObject(ns::Number::numberWithInt(301), CachedStatusCodeKey);
    // An array is not a header value; the head is expected to leave it out.
    headers->setObject(ns::Array::create({ ns::str("x") }), "X-Not-A-Field");
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(headers, ns::PropertyListFormat::Binary);
    auto head = HttpDownloadCache::readCachedResponseHead(*bytes);
    ASSERT_TRUE(head);
    // "Etag" against the stored "ETag": field lookup ignores case.
    EXPECT_EQ(headerValue(head->headers, "Etag"), "\"abc\"");
    EXPECT_EQ(head->expiresSince1970, 1.5e9);
    EXPECT_EQ(head->statusCode, 301);
    EXPECT_FALSE(headerValue(head->headers, "X-Not-A-Field"));
    // Empty bytes, text that is not a property list, and a list that is not a dictionary must all
    // be refused.
    for (const char* junk : { "", "not a plist", "<plist><array/></plist>" })
        EXPECT_FALSE(HttpDownloadCache::readCachedResponseHead(*ns::Data::withString(junk))) << junk;
}

} // namespace
