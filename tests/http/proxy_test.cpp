// Proxies chosen by the caller, by the system's settings or by a PAC script (from a file or over
// HTTP), against real proxies: squid, tinyproxy and dante.
#include "http/http_data_compressor.h"
#include "http/http_request.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/proxy/proxy_settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/proxy_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace http;
using diru::testing::NginxServer;
using diru::testing::ProxyPeer;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// The bound passed to every runUntil wait below; when it runs out the wait returns false and the
// surrounding ASSERT or EXPECT fails instead of hanging.
constexpr double Patience = 30;

std::shared_ptr<ns::URL> url(const std::string& text)
{
    return ns::URL::URLWithString(text);
}

// The body as the caller reads it (nginx compresses).
std::string body(const std::shared_ptr<HttpRequest>& request)
{
    // responseData can be null, for instance after an error, and then this returns an empty
    // string. A comparison with the expected body then fails cleanly rather than dereferencing
    // null.
    auto data = request->responseData();
    return data ? std::string(data->view()) : std::string();
}

// Squid writes its log line when the exchange has ended.
bool logMentions(const ProxyPeer& proxy, const std::string& text)
{
    // The log is read again on each pass of the predicate, so a line that squid writes late is
    // still found before Patience runs out.
    return ns::RunLoop::main()->runUntil([&] { return proxy.log().find(text) != std::string::npos; }, Patience);
}

bool waitFor(const std::shared_ptr<HttpRequest>& request)
{
    // Either flag ends the wait. It returns false on time-out so that callers can ASSERT on it and
    // stop the test.
    return ns::RunLoop::main()->runUntil([&] { return request->isFinished() || request->complete(); }, Patience);
}

std::string pacScript(const std::string& answer, size_t padding = 0)
{
    // The padding is one comment line of 'p' characters placed before the function, so the script
    // grows without changing its answer. For example, padding 40000 gives a file of a little over
    // 40000 bytes. The answer is put inside double quotes, so it must not contain one.
    return "// " + std::string(padding, 'p') + "\nfunction FindProxyForURL(url, host) {\n  return \"" + answer + "\";\n}\n";
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main thread is set first, because every wait below runs ns::RunLoop::main().
        ns::RunLoop::setMainThread();
        // Clears the session so that nothing a previous test left in it carries into this one.
        HttpRequest::clearSession();
        // Behind a folder only its owner may enter, as `mktemp -d` makes one for TMPDIR: the
        // servers, started as root, must still reach their own folders.
        m_top = ::testing::TempDir() + "/proxy-" + std::to_string(::getpid());
        m_dir = m_top + "/behind";
        // rm -rf first removes a tree left by an earlier run with the same pid. The top folder
        // gets mode 0700 and the inner one the default mode.
        std::system(("rm -rf " + m_top + " && mkdir -m 0700 " + m_top + " && mkdir " + m_dir).c_str());
        // nginx lives under m_dir and is destroyed in TearDown before the tree is removed.
        m_nginx = std::make_unique<NginxServer>(m_dir + "/nginx");
    }
    void TearDown() override
    {
        // Empty settings are restored so that system proxies, exceptions or a PAC URL set by a
        // test do not reach the next test.
        ns::DeviceRecord::current().setProxySettings({});
        m_nginx = nullptr;
        // Drops any names mapped during the test.
        net::HostMap::shared().clearEntries();
        // Removes the whole tree, including every proxy's and nginx's folder.
        std::system(("rm -rf " + m_top).c_str());
    }
    std::string writeFile(const std::string& name, const std::string& text)
    {
        std::string path = m_dir + "/" + name;
        // Binary mode writes the script's bytes unchanged, such as the \xff\xfe case below. An
        // existing file of the same name is overwritten.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // nginx's page over http and over https, named by host or by address.
    std::pair<std::string, std::string> helloURLs(bool byAddress) const
    {
        std::string plain = m_nginx->url("/hello.txt");
        std::string secure = m_nginx->httpsURL(NginxServer::Tls::Good, "/hello.txt");
        if (byAddress) {
            plain.replace(plain.find(NginxServer::Host), std::string_view(NginxServer::Host).size(), "127.0.0.1");
            secure.replace(secure.find(NginxServer::Host), std::string_view(NginxServer::Host).size(), "127.0.0.1");
        }
        return { plain, secure };
    }
    std::string m_top;
    std::string m_dir;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(ProxyTest, EachProxyCarriesHttpAndHttpsRequests)
{
    struct Case {
        ProxyPeer::Kind kind;
        std::string_view type;
        bool httpByAddress;  // the proxy resolves names with the system's resolver: loopback addresses only
    };
    const Case cases[] = {
        { ProxyPeer::Kind::Squid, net::ProxyTypeHTTP, false },
        { ProxyPeer::Kind::Tinyproxy, net::ProxyTypeHTTP, true },
        { ProxyPeer::Kind::Dante, net::ProxyTypeSOCKS, false },
    };
    // The counter gives each proxy its own folder: proxy0, proxy1, proxy2.
    int i = 0;
    for (const auto& c : cases) {
        ProxyPeer proxy(c.kind, m_dir + "/proxy" + std::to_string(i++));
        const auto [plain, secure] = helloURLs(c.httpByAddress);
        for (const std::string& target : { plain, secure }) {
            SCOPED_TRACE(proxy.host() + " " + target);
            auto request = HttpRequest::requestWithURL(url(target));
            // The caller sets host, port and type directly on the request, so no system settings
            // or PAC are involved.
            request->proxyHost = proxy.host();
            request->proxyPort = proxy.port();
            request->proxyType = std::string(c.type);
            request->startAsynchronous();
            ASSERT_TRUE(waitFor(request));
            // The streamed description is only evaluated when the assertion fails, which is
            // exactly when error() is non-null.
            ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
            EXPECT_EQ(request->responseStatusCode(), 200);
            EXPECT_EQ(body(request), "Hello from nginx\n");
        }
        // After both requests, nginx's port must appear in the proxy's log. This shows the traffic
        // really passed through the proxy rather than going direct.
        EXPECT_TRUE(logMentions(proxy, std::to_string(m_nginx->port()))) << proxy.log();
    }
}

TEST_F(ProxyTest, ProxiesAskingForCredentialsLetTheRightOnesThroughForPlainAndTunnelledRequests)
{
    using Auth = ProxyPeer::Auth;
    struct Case {
        ProxyPeer::Kind kind;
        Auth auth;
        const char* scheme;
        const char* realm;
        bool httpByAddress;  // tinyproxy resolves names with the system's resolver: loopback addresses only
        bool checksPassword; // squid's NTLM helper lets any user through
        // A wrong password: squid challenges again (407); tinyproxy answers 401, which a tunnel
        // cannot take, so the tunnel fails as a connection.
        int wrongStatus;
        long wrongTunnelCode;
    };
    // The NTLM row never reaches the wrong-password checks because checksPassword is false, so its
    // 0 values are never compared.
    const Case cases[] = {
        { ProxyPeer::Kind::Squid, Auth::Basic, "Basic", "diru squid", false, true, 407, HttpErrorAuthentication },
        { ProxyPeer::Kind::Squid, Auth::Digest, "Digest", "diru squid digest", false, true, 407, HttpErrorAuthentication },
        { ProxyPeer::Kind::Squid, Auth::NTLM, "NTLM", "", false, false, 0, 0 },
        { ProxyPeer::Kind::Tinyproxy, Auth::Basic, "Basic", "Tinyproxy", true, true, 401, HttpErrorConnectionFailure },
    };
    int i = 0;
    for (const auto& c : cases) {
        const auto [plain, secure] = helloURLs(c.httpByAddress);
        for (const std::string& target : { plain, secure }) {
            const bool tunnel = target == secure;
            for (bool right : { true, false }) {
                // Skipped for NTLM, since its helper would let the wrong password through.
                if (!right && !c.checksPassword)
                    continue;
                // Credentials a proxy accepted stay with it for the process: a proxy of its own each time.
                ProxyPeer proxy(c.kind, m_dir + "/auth" + std::to_string(i++), c.auth);
                SCOPED_TRACE(proxy.host() + " " + c.scheme + " " + target + (right ? "" : " wrong password"));
                auto request = HttpRequest::requestWithURL(url(target));
                request->proxyHost = proxy.host();
                request->proxyPort = proxy.port();
                request->proxyUsername = ProxyPeer::User;
                request->proxyPassword = right ? ProxyPeer::Password : "wrong";
                request->proxyDomain = "DIRU";
                // No dialog is asked for, so a refused password has to come back as the request's
                // error.
                request->shouldPresentProxyAuthenticationDialog = false;
                request->startAsynchronous();
                // The 407 completes an exchange before the retry: only the request's end counts.
                ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return request->isFinished(); }, Patience));
                // The scheme and realm come from the proxy's challenge and are checked for right
                // and wrong passwords alike. NTLM expects an empty realm.
                EXPECT_EQ(request->proxyAuthenticationScheme, c.scheme);
                EXPECT_EQ(request->proxyAuthenticationRealm, c.realm);
                if (!right) {
                    ASSERT_TRUE(request->error());
                    // Plain requests always expect HttpErrorAuthentication. Tunnels take the row's
                    // code; for example, tinyproxy over https expects HttpErrorConnectionFailure
                    // with status 401, while squid expects HttpErrorAuthentication with 407.
                    EXPECT_EQ(request->error()->code(), tunnel ? c.wrongTunnelCode : static_cast<long>(HttpErrorAuthentication));
                    EXPECT_EQ(request->responseStatusCode(), c.wrongStatus);
                    continue;
                }
                ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
                EXPECT_EQ(request->responseStatusCode(), 200);
                EXPECT_EQ(body(request), "Hello from nginx\n");
                // Squid names the user it let through (a tunnel's line comes when it closes).
                if (c.kind == ProxyPeer::Kind::Squid && !tunnel) {
                    EXPECT_TRUE(logMentions(proxy, "TCP_MISS/200")) << proxy.log();
                    EXPECT_NE(proxy.log().find(ProxyPeer::User), std::string::npos) << proxy.log();
                }
            }
        }
    }
}

TEST_F(ProxyTest, TheEnvironmentsProxyVariablesNeverApply)
{
    // Port 9 on loopback: nothing listens there.
    const char* names[] = { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" };
    for (const char* name : names)
        ::setenv(name, "http://127.0.0.1:9", 1);
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    request->startSynchronous();
    // The variables are unset right after the request and before any ASSERT. A failing assertion
    // returns early, and this order keeps the variables from leaking into later tests.
    for (const char* name : names)
        ::unsetenv(name);
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
    EXPECT_EQ(body(request), "Hello from nginx\n");
}

TEST_F(ProxyTest, SystemSettingsChooseTheProxy)
{
    ProxyPeer squid(ProxyPeer::Kind::Squid, m_dir + "/squid");
    ns::ProxySettings settings;
    // Only the http entry is set, which is enough because the target is plain http.
    settings.http = ns::ProxyServer { squid.host(), squid.port() };
    ns::DeviceRecord::current().setProxySettings(settings);
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    request->startAsynchronous();
    ASSERT_TRUE(waitFor(request));
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
    // The request records the proxy it was routed through, so the chosen host and type can be read
    // back from it.
    EXPECT_EQ(request->proxyHost, squid.host());
    EXPECT_EQ(request->proxyType, net::ProxyTypeHTTP);
    EXPECT_TRUE(logMentions(squid, "/hello.txt")) << squid.log();

    // An exception goes direct.
    settings.exceptions = { "*.a.test" };
    // setProxySettings replaces the settings wholesale: http stays as it was and the exception is
    // added.
    ns::DeviceRecord::current().setProxySettings(settings);
    auto direct = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    direct->startSynchronous();
    EXPECT_FALSE(direct->error());
    // An empty proxyHost is how these tests tell that a request went direct.
    EXPECT_TRUE(direct->proxyHost.empty());
}

TEST_F(ProxyTest, UnavailableSettingsFailWithCodeSixUnlessTheCallerChose)
{
    ns::ProxySettings settings;
    settings.unavailable = true;
    // With settings marked unavailable, a request that relies on them fails while its request is
    // being built, before any connection is made.
    ns::DeviceRecord::current().setProxySettings(settings);
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorBuildingRequest);
    EXPECT_EQ(request->error()->localizedDescription(), "Unable to obtain information on proxy servers needed for request");

    ProxyPeer squid(ProxyPeer::Kind::Squid, m_dir + "/squid");
    auto chosen = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    // A proxy named by the caller is used without consulting the unavailable settings, so this
    // request succeeds.
    chosen->proxyHost = squid.host();
    chosen->proxyPort = squid.port();
    chosen->startSynchronous();
    EXPECT_FALSE(chosen->error());
    EXPECT_EQ(body(chosen), "Hello from nginx\n");
}

TEST_F(ProxyTest, PacScriptFromALargeFileChoosesTheProxy)
{
    ProxyPeer squid(ProxyPeer::Kind::Squid, m_dir + "/squid");
    // The script answers squid first and falls back to DIRECT. It is padded to about 40 KB so that
    // reading the file is not a single small read.
    std::string path = writeFile("proxy.pac", pacScript("PROXY " + squid.host() + ":" + std::to_string(squid.port()) + "; DIRECT", 40000));
    struct Case {
        bool synchronous;
        double timeOut;
    };
    // Three runs cover asynchronous and synchronous starts with a 10-second time-out, plus an
    // asynchronous start with a time-out of 0.
    for (auto [synchronous, timeOut] : { Case { false, 10 }, Case { true, 10 }, Case { false, 0 } }) {
        SCOPED_TRACE(std::string(synchronous ? "synchronous" : "asynchronous") + ", time-out " + std::to_string(timeOut));
        auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
        request->timeOutSeconds = timeOut;
        // A file URL, so the script is read from disk rather than fetched over HTTP.
        request->PACurl = ns::URL::fileURLWithPath(path);
        if (synchronous) {
            request->startSynchronous();
        } else {
            request->startAsynchronous();
            ASSERT_TRUE(waitFor(request));
        }
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
        EXPECT_EQ(request->proxyHost, squid.host());
        EXPECT_EQ(request->proxyPort, squid.port());
        EXPECT_EQ(body(request), "Hello from nginx\n");
    }
}

TEST_F(ProxyTest, CopiesAndHeadRequestsKeepTheProxySettings)
{
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    request->proxyHost = "squid.proxy.test";
    request->proxyPort = 3128;
    request->proxyType = std::string(net::ProxyTypeSOCKS);
    // This PAC URL is never fetched, because the request is never started; only the copying of the
    // field is checked.
    request->PACurl = url("http://pac.test/proxy.pac");
    // Both kinds of derived request must carry all four proxy fields and the PAC URL.
    for (const auto& other : { request->copy(), request->HEADRequest() }) {
        EXPECT_EQ(other->proxyHost, "squid.proxy.test");
        EXPECT_EQ(other->proxyPort, 3128);
        EXPECT_EQ(other->proxyType, net::ProxyTypeSOCKS);
        ASSERT_TRUE(other->PACurl);
        EXPECT_EQ(other->PACurl->description(), "http://pac.test/proxy.pac");
    }
}

TEST_F(ProxyTest, PacAnswersThatLeaveTheRequestDirect)
{
    struct Case {
        std::string name;
        std::string script;
    };
    // Every script here either answers DIRECT, gives no usable answer, fails to parse, throws,
    // never returns or keeps allocating. Each one must still end with a direct, successful
    // request.
    const Case cases[] = {
        { "direct", pacScript("DIRECT; PROXY squid.proxy.test:3128") },
        { "empty", pacScript("") },
        { "syntax error", "function FindProxyForURL(url, host) { return ; ; }}}" },
        { "throws", "function FindProxyForURL(url, host) { throw new Error('no'); }" },
        { "endless", "function FindProxyForURL(url, host) { for (;;) {} }" },
        { "endless at load", "while (true) {}\nfunction FindProxyForURL(url, host) { return 'PROXY squid.proxy.test:1'; }" },
        { "huge allocation", "function FindProxyForURL(url, host) { var s = 'xxxxxxxx'; for (;;) s = s + s; }" },
        { "huge array", "function FindProxyForURL(url, host) { var a = []; for (;;) a.push(new Array(1000).join('y') + a.length); }" },
        { "not Latin-1 or UTF-8 safe", std::string("function FindProxyForURL(url, host) { return \"DIRECT\"; } // \xff\xfe") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
        // The short time-out and the 10-second bound below require an endless or runaway script to
        // be stopped well before Patience runs out.
        request->timeOutSeconds = 2;
        // Each case overwrites the same file name with its own script.
        request->PACurl = ns::URL::fileURLWithPath(writeFile("direct.pac", c.script));
        auto started = std::chrono::steady_clock::now();
        request->startAsynchronous();
        ASSERT_TRUE(waitFor(request));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
        EXPECT_TRUE(request->proxyHost.empty());
        EXPECT_EQ(body(request), "Hello from nginx\n");
    }
    // Neither a file nor http(s): ignored.
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    // An ftp scheme is neither file nor http(s), so no PAC is used at all.
    request->PACurl = url("ftp://pac.test/proxy.pac");
    request->startSynchronous();
    EXPECT_FALSE(request->error());
    EXPECT_EQ(body(request), "Hello from nginx\n");
    // A missing file: skipped.
    auto missing = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    missing->PACurl = ns::URL::fileURLWithPath(m_dir + "/no-such.pac");
    missing->startSynchronous();
    EXPECT_FALSE(missing->error());
}

TEST_F(ProxyTest, APacFilePastTheBoundOfABodyInMemoryIsSkipped)
{
    struct Restore {
        // The destructor restores the default limits even when an ASSERT returns early from the
        // test.
        ~Restore() { http::testing::setBodyLimits(std::nullopt, std::nullopt); }
    } restore;
    // 1 << 20 sets a 1,048,576-byte limit, while the padding of 3 << 20 makes the script more than
    // 3,145,728 bytes. The file is therefore past the limit and must not be read.
    http::testing::setBodyLimits(1 << 20, std::nullopt);
    // Read whole it would send the request to a proxy nobody runs.
    std::string path = writeFile("huge.pac", pacScript("PROXY 127.0.0.1:1", 3 << 20));
    // Checked with a 10-second time-out and with a time-out of 0.
    for (double timeOut : { 10.0, 0.0 }) {
        SCOPED_TRACE(timeOut);
        auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
        request->timeOutSeconds = timeOut;
        request->PACurl = ns::URL::fileURLWithPath(path);
        request->startAsynchronous();
        ASSERT_TRUE(waitFor(request));
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
        EXPECT_TRUE(request->proxyHost.empty());
        EXPECT_EQ(body(request), "Hello from nginx\n");
    }
}

TEST_F(ProxyTest, PacOverHttpWidensTheSharedQueueOnlyWhileItComes)
{
    ProxyPeer squid(ProxyPeer::Kind::Squid, m_dir + "/squid");
    // The gate is shared with the server's reply, so the test decides when the script's body is
    // sent.
    auto gate = std::make_shared<diru::testing::Gate>();
    std::string script = pacScript("PROXY " + squid.host() + ":" + std::to_string(squid.port()));
    // The handler captures the script by reference; the script is declared before the server and
    // so outlives it.
    Server pacServer([&](const Server::Request&) {
        Server::Reply reply;
        reply.body = script;
        reply.gate = gate;
        return reply;
    });
    auto queue = HttpRequest::sharedQueue();
    // The width is recorded before the PAC fetch starts, so the test can see it widen by one and
    // then return to exactly this value.
    long width = queue->maxConcurrentOperationCount();
    ns::ProxySettings settings;
    settings.autoConfigURL = pacServer.url("/proxy.pac");
    ns::DeviceRecord::current().setProxySettings(settings);

    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    request->startAsynchronous();
    // While the gate holds the script back, the shared queue runs one operation wider than before.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return queue->maxConcurrentOperationCount() == width + 1; }, Patience));
    // Opening the gate releases the script, and the request goes on through squid.
    gate->open();
    ASSERT_TRUE(waitFor(request));
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
    EXPECT_EQ(request->proxyHost, squid.host());
    EXPECT_EQ(body(request), "Hello from nginx\n");
    // Once the request has finished, the width is back to its old value.
    EXPECT_EQ(queue->maxConcurrentOperationCount(), width);

    // A fetch that fails leaves the request direct, and the width comes back.
    settings.autoConfigURL = "http://127.0.0.1:9/proxy.pac";
    ns::DeviceRecord::current().setProxySettings(settings);
    auto direct = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    direct->startAsynchronous();
    ASSERT_TRUE(waitFor(direct));
    EXPECT_FALSE(direct->error());
    EXPECT_TRUE(direct->proxyHost.empty());
    // The restore is waited for rather than checked at once, because it can come after the request
    // finishes.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return queue->maxConcurrentOperationCount() == width; }, Patience));
}

TEST_F(ProxyTest, CancellingWhileTheScriptComesRestoresTheQueueWidth)
{
    auto gate = std::make_shared<diru::testing::Gate>();
    Server pacServer([&](const Server::Request&) {
        Server::Reply reply;
        reply.body = pacScript("DIRECT");
        reply.gate = gate;
        return reply;
    });
    auto queue = HttpRequest::sharedQueue();
    long width = queue->maxConcurrentOperationCount();
    auto request = HttpRequest::requestWithURL(url(m_nginx->url("/hello.txt")));
    // This PAC URL is set on the request itself rather than in the system settings, and it takes
    // the same widened-queue path.
    request->PACurl = url(pacServer.url("/proxy.pac"));
    request->startAsynchronous();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return queue->maxConcurrentOperationCount() == width + 1; }, Patience));
    // Cancelled while the gate still holds back the script's body.
    request->cancel();
    ASSERT_TRUE(waitFor(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorCancelled);
    // Cancelling alone must bring the width back, without the fetch ever completing.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return queue->maxConcurrentOperationCount() == width; }, Patience));
    gate->open();
    // The predicate never holds and the bound is 0, giving the late reply a chance to be handled
    // before the width is checked again.
    ns::RunLoop::main()->runUntil([] { return false; }, 0);
    // The reply that arrives after the cancellation must not change the width a second time.
    EXPECT_EQ(queue->maxConcurrentOperationCount(), width);
}

} // namespace
