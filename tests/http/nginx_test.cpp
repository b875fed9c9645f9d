// Requests against nginx: static files, gzip, ranges, redirects, Basic credentials sent before
// any challenge, kept-alive connections as the server's log numbers them, a slow body, and TLS.
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/nginx_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace http;
using diru::testing::NginxServer;

namespace {

constexpr double Patience = 30;

class Ender : public HttpRequestDelegate {
public:
    bool respondsToSelector(HttpSelector selector) const override { return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed; }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    bool ended = false;
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class NginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ns::RunLoop::setMainThread();
        s_dir = ::testing::TempDir() + "/nginx-" + std::to_string(::getpid());
        std::system(("rm -rf " + s_dir + " && mkdir -p " + s_dir).c_str());
        s_server = new NginxServer(s_dir);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        std::system(("rm -rf " + s_dir).c_str());
    }
    void SetUp() override { HttpRequest::clearSession(); }

    std::shared_ptr<HttpRequest> get(const std::string& url, const std::function<void(HttpRequest&)>& configure = {})
    {
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(url));
        if (configure)
            configure(*request);
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended; }, Patience)) << url;
        return request;
    }
    NginxServer& server() { return *s_server; }

    static inline std::string s_dir;
    static inline NginxServer* s_server = nullptr;
};

TEST_F(NginxTest, StaticFilesComeGzippedAndInflateInMemoryAndOnTheWayToAFile)
{
    auto hello = get(server().url("/hello.txt"));
    EXPECT_EQ(hello->responseStatusCode(), 200);
    EXPECT_EQ(hello->responseString(), "Hello from nginx\n");
    EXPECT_TRUE(hello->isResponseCompressed());
    EXPECT_EQ(headerValue(hello->responseHeaders(), "Etag").has_value(), true);

    auto big = readFile(server().root() + "/big.bin");
    for (bool wait : { true, false }) {
        auto destination = s_dir + "/big-copy-" + std::to_string(wait);
        auto request = get(server().url("/big.bin"), [&](HttpRequest& r) {
            r.downloadDestinationPath = destination;
            r.shouldWaitToInflateCompressedResponses = wait;
        });
        EXPECT_FALSE(request->error()) << wait;
        EXPECT_TRUE(request->isResponseCompressed());
        EXPECT_TRUE(readFile(destination) == big) << wait;
    }
}

TEST_F(NginxTest, ARangedRetryResumesTheDownloadWithA206)
{
    auto big = readFile(server().root() + "/big.bin");
    auto partial = s_dir + "/partial";
    std::ofstream(partial, std::ios::binary) << big.substr(0, 1000);
    auto destination = s_dir + "/resumed";
    auto request = get(server().url("/big.bin"), [&](HttpRequest& r) {
        r.downloadDestinationPath = destination;
        r.temporaryFileDownloadPath = partial;
        r.allowResumeForFileDownloads = true;
        r.allowCompressedResponse = false;
    });
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->responseStatusCode(), 206);
    EXPECT_TRUE(readFile(destination) == big);
    auto log = server().accessLogOnce([](const auto& lines) { return !lines.empty() && !lines.back().range.empty(); });
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().uri, "/big.bin");
    EXPECT_EQ(log.back().range, "bytes=1000-");
}

TEST_F(NginxTest, RedirectsOfEveryKindAndTheLimit)
{
    for (std::string path : { "/r301", "/r302", "/r303", "/r307", "/relative" }) {
        auto request = get(server().url(path));
        EXPECT_EQ(request->responseString(), "Hello from nginx\n") << path;
        EXPECT_EQ(request->url()->path(), "/hello.txt") << path;
    }
    auto cross = get(server().url("/cross"));
    EXPECT_EQ(cross->responseString(), "Hello from nginx\n");
    EXPECT_EQ(cross->url()->host(), NginxServer::OtherHost);

    auto chain = get(server().url("/chain/1"));
    ASSERT_TRUE(chain->error());
    EXPECT_EQ(chain->error()->code(), HttpErrorTooManyRedirects);
    auto hopsIn = [](const std::vector<NginxServer::LogLine>& lines) {
        size_t hops = 0;
        for (const auto& line : lines)
            hops += line.uri.rfind("/chain/1", 0) == 0;
        return hops;
    };
    EXPECT_EQ(hopsIn(server().accessLogOnce([&](const auto& lines) { return hopsIn(lines) >= 6; })), 6u);
}

TEST_F(NginxTest, BasicCredentialsGoOutBeforeAnyChallengeAndTheSessionRemembersThem)
{
    auto first = get(server().url("/private/secret.txt"), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = NginxServer::Password;
        r.authenticationScheme = "Basic";
    });
    EXPECT_EQ(first->responseStatusCode(), 200);
    EXPECT_EQ(first->responseString(), "the secret\n");
    auto second = get(server().url("/private/secret.txt?second"));
    EXPECT_EQ(second->responseStatusCode(), 200);
    auto log = server().accessLogThrough("/private/secret.txt?second");
    for (const auto& line : log)
        EXPECT_NE(line.status, 401) << line.uri;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().uri, "/private/secret.txt?second");
    EXPECT_EQ(log.back().authorization, "Basic cmVhZGVyOm9wZW4gc2VzYW1l");

    HttpRequest::clearSession();
    auto forgotten = get(server().url("/private/secret.txt"));
    EXPECT_EQ(forgotten->responseStatusCode(), 401);
}

TEST_F(NginxTest, KeptAliveRequestsShareOneConnectionInTheServersLog)
{
    for (int i = 0; i < 3; ++i)
        get(server().url("/hello.txt?keep=" + std::to_string(i)));
    auto log = server().accessLogOnce([](const auto& lines) {
        return std::ranges::count_if(lines, [](const auto& line) { return line.uri.starts_with("/hello.txt?keep="); }) >= 3;
    });
    ASSERT_GE(log.size(), 3u);
    auto last = log[log.size() - 1];
    auto first = log[log.size() - 3];
    EXPECT_EQ(first.uri, "/hello.txt?keep=0");
    EXPECT_EQ(last.uri, "/hello.txt?keep=2");
    EXPECT_EQ(first.connection, last.connection);
    EXPECT_EQ(last.connectionRequests, first.connectionRequests + 2);

    // A POST never asks for a kept-alive connection.
    auto post = get(server().url("/hello.txt?post"), [](HttpRequest& r) { r.setRequestMethod("POST"); });
    log = server().accessLogThrough("/hello.txt?post");
    EXPECT_EQ(log.back().uri, "/hello.txt?post");
    EXPECT_NE(log.back().connection, last.connection);
}

TEST_F(NginxTest, ASlowBodyThatKeepsComingNeverTimesOut)
{
    // Three seconds of body at nginx's rate, each pause far shorter than the time-out, which leaves
    // room for a loaded machine.
    auto request = get(server().url("/slow/slow.bin"), [](HttpRequest& r) { r.timeOutSeconds = 2; });
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->rawResponseData()->length(), 300u * 1024);
}

TEST_F(NginxTest, TlsIsVerifiedAndFailuresSayWhy)
{
    auto good = get(server().httpsURL(NginxServer::Tls::Good, "/hello.txt"));
    EXPECT_FALSE(good->error());
    EXPECT_EQ(good->responseString(), "Hello from nginx\n");

    struct Case {
        NginxServer::Tls kind;
        long underlying;
        bool sslText;
    };
    const Case cases[] = {
        { NginxServer::Tls::Expired, net::SecureTransportCertExpired, true },
        { NginxServer::Tls::OtherAuthority, net::SecureTransportUnknownRootCert, true },
        { NginxServer::Tls::WrongName, net::SecureTransportHostNameMismatch, false },
    };
    for (const auto& testCase : cases) {
        auto request = get(server().httpsURL(testCase.kind, "/hello.txt"));
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HttpErrorConnectionFailure);
        ASSERT_TRUE(request->error()->underlyingError());
        EXPECT_EQ(request->error()->underlyingError()->code(), testCase.underlying) << request->error()->underlyingError()->localizedDescription();
        auto text = request->error()->localizedDescription();
        EXPECT_EQ(text.find("SSL problem") != std::string::npos, testCase.sslText) << text;
    }

    auto without = get(server().httpsURL(NginxServer::Tls::ClientCertificate, "/hello.txt"));
    EXPECT_EQ(without->responseStatusCode(), 400);
    auto with = get(server().httpsURL(NginxServer::Tls::ClientCertificate, "/hello.txt"), [&](HttpRequest& r) {
        r.setClientCertificate(server().clientCertificate().certificateFile, server().clientCertificate().keyFile);
    });
    EXPECT_FALSE(with->error());
    EXPECT_EQ(with->responseStatusCode(), 200);
    EXPECT_EQ(with->responseString(), "Hello from nginx\n");
}

} // namespace
