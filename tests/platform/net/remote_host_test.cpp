// Loads of named hosts reach local services through the host map, and https to them is
// verified against the test authority: nothing here leaves the loopback interface.
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/net/host_map.h"
#include "platform/net/trust_anchors.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tools/https-service/https_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace net;
using diru::testing::TestCertificateAuthority;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Used both as the request timeout and as the longest wait on the main run loop.
constexpr double Patience = 30;

// status stays 0 when there is no response or it is not HTTP; error stays null on success.
struct Outcome {
    int status = 0;
    std::string body;
    std::shared_ptr<ns::Error> error;
};

Outcome load(const std::string& url)
{
    // Shared with the completion, so a completion that runs after a timed-out wait writes to live
    // memory rather than to a dead stack frame.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto request = URLRequest::requestWithURL(ns::URL::URLWithString(url), URLRequestCachePolicy::UseProtocolCachePolicy, Patience);
    URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(), [outcome, done](const auto& response, const auto& data, const auto& error) {
        // The cast yields null for a null or non-HTTP response, which leaves status at 0.
        if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response))
            outcome->status = http->statusCode();
        if (data)
            outcome->body = std::string(data->view());
        outcome->error = error;
        *done = true;
    });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void; on a timeout the partial outcome is still returned.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return done->load(); }, Patience)) << url;
    return *outcome;
}

class RemoteHostTest : public ::testing::Test {
protected:
    // Obtains the main run loop before a test sends anything.
    void SetUp() override { ns::RunLoop::main(); }
    void TearDown() override
    {
        // HostMap::shared() and the trust settings are process-wide, so without this a test's
        // mappings, anchor file or variable would still apply to the next test.
        HostMap::shared().clearEntries();
        setExtraTrustAnchorFile(std::nullopt);
        ::unsetenv("DIRU_CA_FILE");
    }
    // Built before SetUp and destroyed after TearDown, so each test gets a fresh sandbox.
    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(RemoteHostTest, MappedNamesReachLoopbackAndUnmappedTestNamesAreNotAsked)
{
    // The body echoes the Host header and the target, so a test can read which name and path the
    // request carried.
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        reply.body = request.header("Host").value_or("?") + " " + request.target;
        return reply;
    });
    // The name is nowhere in DNS: only the map knows it.
    HostMap::shared().setEntry({ "api.example.test", 80, "127.0.0.1", server.port() });
    // Only URLs naming port 8080 for this name match the entry; the server's real port is another
    // one.
    HostMap::shared().setEntry({ "alias.example.test", 8080, "127.0.0.1", server.port() });

    auto mapped = load("http://api.example.test/v1/items?x=1");
    // The message is built only when the assertion fails, which is exactly when error is non-null.
    ASSERT_EQ(mapped.error, nullptr) << mapped.error->description();
    EXPECT_EQ(mapped.body, "api.example.test /v1/items?x=1");
    // The entry is lower case, so this upper-case URL loading at all shows that names are matched
    // regardless of case.
    auto withPort = load("http://ALIAS.example.test:8080/");
    ASSERT_EQ(withPort.error, nullptr) << withPort.error->description();
    // The name goes out as the URL wrote it.
    EXPECT_EQ(withPort.body, "ALIAS.example.test:8080 /");

    // The same name at an unmapped port, and names nobody mapped, fail at once as unknown hosts.
    for (const char* url : { "http://api.example.test:81/", "https://api.example.test/", "http://nobody.test/" }) {
        SCOPED_TRACE(url);
        // Port 81 and the https default port 443 have no entry for this name, and nobody.test has
        // none at all.
        auto outcome = load(url);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), URLErrorCannotFindHost);
    }
    // Only the two mapped loads above reached the server; none of the three failures got that far.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RemoteHostTest, RedirectsElsewhereDoNotCarryTheCallersCredentials)
{
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        // /here redirects to a relative path on the same host, /away to an absolute URL on another
        // mapped host; /landing gets the default reply.
        if (request.target == "/away" || request.target == "/here") {
            reply.status = 302;
            reply.headers = { { "Location", request.target == "/away" ? "http://other.example.test/landing" : "/landing" } };
        }
        return reply;
    });
    HostMap::shared().setEntry({ "api.example.test", 80, "127.0.0.1", server.port() });
    // Both names lead to the same server, so it logs all four requests and the Host header tells
    // them apart.
    HostMap::shared().setEntry({ "other.example.test", 80, "127.0.0.1", server.port() });
    // The order fixes the log: /here, /landing on api, /away, /landing on other, so only index 3
    // went to another host.
    for (const char* path : { "/here", "/away" }) {
        auto request = MutableURLRequest::requestWithURL(ns::URL::URLWithString(std::string("http://api.example.test") + path));
        request->setValue("Bearer secret", "Authorization");
        request->setValue("mine=1", "Cookie");
        // An ordinary header, expected on every request, including the one that crossed hosts.
        request->setValue("yes", "X-Kept");
        auto done = std::make_shared<std::atomic<bool>>(false);
        URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(), [done](const auto&, const auto&, const auto&) { *done = true; });
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return done->load(); }, Patience));
    }
    auto requests = server.requests();
    // Two loads, each of one request plus one redirect.
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(requests[i].target + " at " + requests[i].header("Host").value_or(""));
        bool elsewhere = i == 3;
        EXPECT_EQ(requests[i].header("Host"), elsewhere ? "other.example.test" : "api.example.test");
        // Authorization and Cookie must go missing only on the request to the other host; the
        // same-host redirect keeps them.
        EXPECT_EQ(requests[i].header("Authorization"), elsewhere ? std::nullopt : std::optional<std::string>("Bearer secret"));
        EXPECT_EQ(requests[i].header("Cookie"), elsewhere ? std::nullopt : std::optional<std::string>("mine=1"));
        EXPECT_EQ(requests[i].header("X-Kept"), "yes");
    }
}

TEST_F(RemoteHostTest, HttpsIsVerifiedAgainstTheTestAuthority)
{
    diru::testing::TemporaryDirectory folder;
    TestCertificateAuthority authority(folder.path(), "ours");
    // A second authority that is never trusted, for the case whose certificate it signs.
    TestCertificateAuthority stranger(folder.path(), "stranger");
    using Validity = TestCertificateAuthority::Validity;

    struct Case {
        const char* name;
        TestCertificateAuthority::ServerCertificate certificate;
        bool trustOurs;
        // Otherwise the URL error code the load must fail with.
        long expected; // 0: loads
    };
    const Case cases[] = {
        { "our authority", authority.issue({ "shop.example.test", "127.0.0.1" }), true, 0 },
        { "another authority", stranger.issue({ "shop.example.test" }), true, URLErrorServerCertificateUntrusted },
        { "expired", authority.issue({ "shop.example.test" }, Validity::Expired), true, URLErrorServerCertificateUntrusted },
        { "another name", authority.issue({ "other.example.test" }), true, URLErrorServerCertificateUntrusted },
        { "our authority, not trusted", authority.issue({ "shop.example.test" }), false, URLErrorServerCertificateUntrusted },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new service for each case, serving that case's certificate.
        tools::HTTPSService service(testCase.certificate.certificateFile, testCase.certificate.keyFile);
        ASSERT_TRUE(service.isValid());
        service.server().Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("hello " + request.get_header_value("Host"), "text/plain");
        });
        // The case stops here unless start returns a positive value.
        ASSERT_GT(service.start(), 0);
        // Maps the https default port of the name to this case's service, so each case reaches its
        // own server.
        HostMap::shared().setEntry({ "shop.example.test", 443, "127.0.0.1", service.port() });
        // Trust in our authority comes only from this variable: the last case uses a good
        // certificate and still fails once it is unset.
        if (testCase.trustOurs)
            ::setenv("DIRU_CA_FILE", authority.certificateFile().c_str(), 1);
        else
            ::unsetenv("DIRU_CA_FILE");

        auto outcome = load("https://shop.example.test/hello");
        if (testCase.expected == 0) {
            // On success the reply must echo the Host header as the client sent it.
            ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
            EXPECT_EQ(outcome.status, 200);
            EXPECT_EQ(outcome.body, "hello shop.example.test");
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code(), testCase.expected);
        }
    }

    // An anchor file that cannot be read is said so, and trusts nothing more.
    tools::HTTPSService service(cases[0].certificate.certificateFile, cases[0].certificate.keyFile);
    // Serves the certificate that loaded in the first case.
    ASSERT_GT(service.start(), 0);
    HostMap::shared().setEntry({ "shop.example.test", 443, "127.0.0.1", service.port() });
    // The last case unset DIRU_CA_FILE, so this unreadable file is the only added source of trust.
    setExtraTrustAnchorFile(folder.file("missing.pem"));
    // Collects log messages from here on, so the comparison below sees only what this load logged.
    ns::testing::LogCapture capture;
    auto outcome = load("https://shop.example.test/hello");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), URLErrorServerCertificateUntrusted);
    // Exactly one message, naming the file and the fallback to the system's authorities.
    EXPECT_EQ(capture.messages(), (std::vector<std::string> { "Trust anchors: cannot read " + folder.file("missing.pem") + "; only the system's authorities are trusted" }));
}

} // namespace
