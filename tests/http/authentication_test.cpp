// Requests answering 401 challenges from real peers: nginx (Basic), lighttpd (Digest) and
// python3 peers (NTLM on a kept-alive connection, Negotiate, a Digest nonce that never stops
// going stale), from every place credentials come from.
#include "http/http_network_queue.h"
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_credential_storage.h"
#include "tests/support/loopback_http_server.h"
#include "tests/http/authentication_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/program_peer.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <chrono>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

using namespace http;
using diru::testing::NginxServer;
using diru::testing::ProgramPeer;

namespace {

constexpr double Patience = 30;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Ends on finish or failure; answers challenges with what `answer` does, when given.
class Asker : public HttpNetworkQueueDelegate {
public:
    std::function<void(HttpRequest&)> answer;
    bool respondsToSelector(HttpSelector selector) const override
    {
        return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed
            || (answer && selector == HttpSelector::AuthenticationNeeded);
    }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    void authenticationNeededForRequest(HttpRequest& request) override
    {
        ++asked;
        answer(request);
    }
    bool ended = false;
    int asked = 0;
};

// Sets credentials and retries; an empty user cancels.
std::function<void(HttpRequest&)> answering(std::string user, std::string password)
{
    return [user, password](HttpRequest& request) {
        if (user.empty()) {
            request.cancelAuthentication();
            return;
        }
        request.username = user;
        request.password = password;
        request.retryUsingSuppliedCredentials();
    };
}

class AuthenticationTest : public NginxSuiteTest {
protected:
    static void SetUpTestSuite() { startNginx("auth"); }
    static void TearDownTestSuite() { stopNginx(); }
    void SetUp() override { HttpRequest::clearSession(); }

    std::shared_ptr<HttpRequest> request(const std::string& url, const std::function<void(HttpRequest&)>& configure = {})
    {
        auto made = HttpRequest::requestWithURL(ns::URL::URLWithString(url));
        made->timeOutSeconds = Patience;
        if (configure)
            configure(*made);
        return made;
    }
    // Runs the request to its end with `asker` as its delegate.
    void run(const std::shared_ptr<HttpRequest>& made, const std::shared_ptr<Asker>& asker)
    {
        made->setDelegate(asker);
        made->startAsynchronous();
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return asker->ended; }, Patience)) << made->url()->absoluteString();
    }
    std::shared_ptr<HttpRequest> get(const std::string& url, const std::function<void(HttpRequest&)>& configure = {}, std::function<void(HttpRequest&)> answer = {})
    {
        auto made = request(url, configure);
        auto asker = std::make_shared<Asker>();
        asker->answer = std::move(answer);
        run(made, asker);
        return made;
    }
    static long errorCode(const HttpRequest& request) { return request.error() ? request.error()->code() : 0; }
    // The statuses nginx logged for URIs holding `tag`, once `expected` lines are in.
    std::vector<int> statuses(const std::string& tag, size_t expected)
    {
        auto tagged = [&](const std::vector<NginxServer::LogLine>& lines) {
            std::vector<int> seen;
            for (const auto& line : lines) {
                if (line.uri.find(tag) != std::string::npos)
                    seen.push_back(line.status);
            }
            return seen;
        };
        return tagged(nginx().accessLogOnce([&](const auto& lines) { return tagged(lines).size() >= expected; }));
    }
    std::string secret(const std::string& tag = "") { return nginx().url("/private/secret.txt" + tag); }

    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(AuthenticationTest, CredentialsComeFromTheURLFirstThenTheRequest)
{
    auto fromURL = get("http://reader:open%20sesame@www.a.test:" + std::to_string(nginx().port()) + "/private/secret.txt?url", [](HttpRequest& r) {
        r.username = "reader";
        r.password = "wrong";
    });
    EXPECT_EQ(fromURL->responseStatusCode(), 200);
    EXPECT_EQ(fromURL->responseString(), "the secret\n");
    EXPECT_EQ(fromURL->authenticationScheme, "Basic");
    EXPECT_EQ(fromURL->authenticationRealm, "diru");
    EXPECT_EQ(statuses("?url", 2), (std::vector<int> { 401, 200 }));

    HttpRequest::clearSession();
    auto fromRequest = get(secret(), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = NginxServer::Password;
    });
    EXPECT_EQ(fromRequest->responseString(), "the secret\n");
    EXPECT_EQ(fromRequest->authenticationRetryCount(), 1);
    ASSERT_TRUE(fromRequest->requestCredentials());
    EXPECT_EQ(fromRequest->requestCredentials()->username, NginxServer::User);
}

TEST_F(AuthenticationTest, TheSessionStoreAnswersTheNextRequestBeforeAnyChallenge)
{
    get(secret(), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = NginxServer::Password;
    });
    auto again = get(secret("?again"));
    EXPECT_EQ(again->responseString(), "the secret\n");
    EXPECT_EQ(statuses("?again", 1), (std::vector<int> { 200 }));
    EXPECT_EQ(nginx().accessLog().back().authorization, "Basic cmVhZGVyOm9wZW4gc2VzYW1l");

    // Without the session store nothing is sent, and nobody answers the challenge.
    auto without = get(secret("?without"), [](HttpRequest& r) { r.useSessionPersistence = false; });
    EXPECT_EQ(errorCode(*without), HttpErrorAuthentication);
    EXPECT_EQ(without->error()->localizedDescription(), "Authentication needed");
    EXPECT_EQ(statuses("?without", 1), (std::vector<int> { 401 }));
}

TEST_F(AuthenticationTest, TheKeychainKeepsCredentialsAcrossARestartOfTheStorage)
{
    get(secret(), [](HttpRequest& r) {
        r.useKeychainPersistence = true;
        r.username = NginxServer::User;
        r.password = NginxServer::Password;
    });
    EXPECT_NE(readFile(net::URLCredentialStorage::storagePath()).find("reader"), std::string::npos);
    HttpRequest::clearSession();

    auto without = get(secret());
    EXPECT_EQ(errorCode(*without), HttpErrorAuthentication) << "the server lookup needs the keychain switched on";
    auto with = get(secret(), [](HttpRequest& r) { r.useKeychainPersistence = true; });
    EXPECT_EQ(with->responseString(), "the secret\n");
}

TEST_F(AuthenticationTest, TheDelegateABlockOrTheQueueIsAskedAndAnswersLater)
{
    auto byDelegate = request(secret());
    auto asker = std::make_shared<Asker>();
    asker->answer = answering(NginxServer::User, NginxServer::Password);
    run(byDelegate, asker);
    EXPECT_EQ(asker->asked, 1);
    EXPECT_EQ(byDelegate->responseString(), "the secret\n");

    HttpRequest::clearSession();
    auto byBlock = request(secret());
    int blockAsked = 0;
    std::weak_ptr<HttpRequest> weak = byBlock;
    byBlock->setAuthenticationNeededBlock([&blockAsked, weak] {
        ++blockAsked;
        answering(NginxServer::User, NginxServer::Password)(*weak.lock());
    });
    run(byBlock, std::make_shared<Asker>());
    EXPECT_EQ(blockAsked, 1);
    EXPECT_EQ(byBlock->responseString(), "the secret\n");

    // A request of a queue without a delegate of its own: the queue's delegate is asked.
    HttpRequest::clearSession();
    auto queue = HttpNetworkQueue::queue();
    auto queueDelegate = std::make_shared<Asker>();
    queueDelegate->answer = answering(NginxServer::User, NginxServer::Password);
    queue->setDelegate(queueDelegate);
    auto queued = request(secret());
    bool done = false;
    queued->setCompletionBlock([&] { done = true; });
    queued->setFailedBlock([&] { done = true; });
    queue->addOperation(queued);
    queue->go();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return done; }, Patience));
    EXPECT_EQ(queueDelegate->asked, 1);
    EXPECT_EQ(queued->responseString(), "the secret\n");
}

TEST_F(AuthenticationTest, SynchronousRequestsNeverAsk)
{
    auto made = request(secret());
    auto asker = std::make_shared<Asker>();
    asker->answer = answering(NginxServer::User, NginxServer::Password);
    made->setDelegate(asker);
    made->startSynchronous();
    EXPECT_EQ(errorCode(*made), HttpErrorAuthentication);
    // Anything posted to the main thread before this marker has run once it has.
    bool marker = false;
    ns::runOnMain([&] { marker = true; });
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return marker; }, Patience));
    EXPECT_EQ(asker->asked, 0);
}

TEST_F(AuthenticationTest, RejectedCredentialsLeaveTheSessionAndTheDelegateIsAskedAgain)
{
    get(secret(), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = NginxServer::Password;
    });
    auto made = request(secret("?rejected"), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = "wrong";
    });
    auto asker = std::make_shared<Asker>();
    asker->answer = answering(NginxServer::User, NginxServer::Password);
    run(made, asker);
    EXPECT_EQ(made->responseString(), "the secret\n");
    EXPECT_EQ(asker->asked, 1);
    EXPECT_EQ(statuses("?rejected", 3), (std::vector<int> { 401, 401, 200 }));

    // The user gives up: the request fails as unauthenticated, and the wrong pair is forgotten.
    HttpRequest::clearSession();
    auto cancelled = get(secret(), [](HttpRequest& r) {
        r.username = NginxServer::User;
        r.password = "wrong";
    }, answering("", ""));
    EXPECT_EQ(errorCode(*cancelled), HttpErrorAuthentication);
    auto probe = request(secret());
    EXPECT_FALSE(probe->findSessionAuthenticationCredentials());
}

TEST_F(AuthenticationTest, AChallengesBodyNeverReachesDataReceiversOrTheDownloadFile)
{
    std::string destination = m_sandbox.path() + "/secret.txt";
    std::ofstream(destination) << "kept";
    auto cancelled = get(secret(), [&](HttpRequest& r) { r.downloadDestinationPath = destination; }, answering("", ""));
    EXPECT_EQ(errorCode(*cancelled), HttpErrorAuthentication);
    EXPECT_EQ(readFile(destination), "kept");

    auto saved = get(secret(), [&](HttpRequest& r) { r.downloadDestinationPath = destination; }, answering(NginxServer::User, NginxServer::Password));
    EXPECT_EQ(readFile(destination), "the secret\n");

    HttpRequest::clearSession();
    std::string received;
    auto streamed = request(secret(), [](HttpRequest& r) { r.allowCompressedResponse = false; });
    streamed->setDataReceivedBlock([&](const std::shared_ptr<ns::Data>& data) { received.append(reinterpret_cast<const char*>(data->bytes()), data->length()); });
    auto asker = std::make_shared<Asker>();
    asker->answer = answering(NginxServer::User, NginxServer::Password);
    run(streamed, asker);
    EXPECT_EQ(streamed->responseStatusCode(), 200);
    EXPECT_EQ(received, "the secret\n");
}

TEST_F(AuthenticationTest, DigestFromLighttpdIsAnsweredAndRefusedCredentialsAskAgain)
{
    diru::testing::TemporaryDirectory folder;
    ProgramPeer lighttpd({ "python3", ProgramPeer::script("lighttpd_digest.py"), folder.path() }, "digest.a.test");
    std::string url = lighttpd.url("/private/secret.txt");
    auto good = get(url, [](HttpRequest& r) {
        r.username = "reader";
        r.password = "open sesame";
    });
    EXPECT_EQ(good->responseStatusCode(), 200);
    EXPECT_EQ(good->responseString(), "the digest secret\n");
    EXPECT_EQ(good->authenticationScheme, "Digest");
    EXPECT_EQ(good->authenticationRealm, "diru digest");

    // The session's entry answers the next request by itself.
    auto again = get(url);
    EXPECT_EQ(again->responseString(), "the digest secret\n");
    EXPECT_EQ(again->authenticationRetryCount(), 0);

    HttpRequest::clearSession();
    auto asked = get(url, [](HttpRequest& r) {
        r.username = "reader";
        r.password = "wrong";
    }, answering("reader", "open sesame"));
    EXPECT_EQ(asked->responseString(), "the digest secret\n");
    EXPECT_EQ(asked->authenticationRetryCount(), 2);

    HttpRequest::clearSession();
    auto refused = get(url, [](HttpRequest& r) {
        r.username = "reader";
        r.password = "wrong";
    });
    EXPECT_EQ(errorCode(*refused), HttpErrorAuthentication);
}

TEST_F(AuthenticationTest, AProxyAsksForItsOwnCredentialsForTunnelsAndPlainRequests)
{
    // Proxy credentials outlive the session's clearing, so each case has a proxy of its own.
    diru::testing::TemporaryDirectory folder;
    ProgramPeer proxy({ "python3", ProgramPeer::script("auth_peer.py"), "proxy-basic", folder.file("proxy.log") }, "proxy.a.test");
    ProgramPeer strict({ "python3", ProgramPeer::script("auth_peer.py"), "proxy-basic", folder.file("strict.log") }, "proxy.a.test");
    auto viaProxy = [](const ProgramPeer& peer, std::string user, std::string password) {
        return [&peer, user, password](HttpRequest& r) {
            r.proxyHost = "proxy.a.test";
            r.proxyPort = peer.port();
            r.proxyUsername = user;
            r.proxyPassword = password;
        };
    };
    // Refused at CONNECT, the tunnel is asked for again with the proxy's credentials, and the
    // request goes through it to nginx's https server.
    auto tunnelled = get(nginx().httpsURL(NginxServer::Tls::Good, "/hello.txt?tunnel"), viaProxy(proxy, "reader", "open sesame"));
    EXPECT_FALSE(tunnelled->error());
    EXPECT_EQ(tunnelled->responseStatusCode(), 200);
    EXPECT_EQ(tunnelled->responseString(), "Hello from nginx\n");
    EXPECT_EQ(tunnelled->proxyAuthenticationScheme, "Basic");
    EXPECT_EQ(tunnelled->proxyAuthenticationRealm, "diru proxy");
    EXPECT_EQ(tunnelled->proxyAuthenticationRetryCount(), 1);
    EXPECT_EQ(tunnelled->authenticationRetryCount(), 0);
    bool served = false;
    for (const auto& line : nginx().accessLogThrough("/hello.txt?tunnel"))
        served = served || (line.uri == "/hello.txt?tunnel" && line.status == 200);
    EXPECT_TRUE(served);

    // The session remembers them: a plain request (whose host the proxy resolves itself; this
    // one answers in its own name) sends them unasked.
    auto plain = get("http://behind.proxy.test/page", viaProxy(proxy, "", ""));
    EXPECT_EQ(plain->responseString(), "proxied http://behind.proxy.test/page");
    EXPECT_EQ(plain->proxyAuthenticationRetryCount(), 0);

    // Wrong ones, and nobody to ask (no sheet allowed here): code 3.
    auto refused = get("http://behind.proxy.test/refused", [&](HttpRequest& r) {
        viaProxy(strict, "reader", "wrong")(r);
        r.shouldPresentProxyAuthenticationDialog = false;
    });
    EXPECT_EQ(errorCode(*refused), HttpErrorAuthentication);
    EXPECT_EQ(refused->responseStatusCode(), 407);
}

TEST_F(AuthenticationTest, NTLMFinishesOnOneConnectionWithTheDomainFromTheNameOrTheRequest)
{
    diru::testing::TemporaryDirectory folder;
    std::string log = folder.file("ntlm.log");
    ProgramPeer peer({ "python3", ProgramPeer::script("auth_peer.py"), "ntlm", log }, "ntlm.a.test");
    struct Case {
        const char* user;
        const char* domain;
        int status;
        long error;
    };
    const Case cases[] = {
        { "DIRU\\reader", "", 200, 0 },
        { "reader", "DIRU", 200, 0 },
        { "reader", "", 401, HttpErrorAuthentication },
        { "OTHER\\reader", "", 401, HttpErrorAuthentication },
    };
    for (const auto& c : cases) {
        HttpRequest::clearSession();
        auto made = get(peer.url("/ntlm"), [&](HttpRequest& r) {
            r.username = c.user;
            r.password = "any";
            r.domain = c.domain;
        });
        EXPECT_EQ(made->responseStatusCode(), c.status) << c.user;
        EXPECT_EQ(errorCode(*made), c.error) << c.user;
        EXPECT_EQ(made->authenticationScheme, "NTLM");
        EXPECT_EQ(made->authenticationRealm, "");
        if (c.status == 200) {
            EXPECT_EQ(made->responseString(), "hello DIRU\\reader");
        }
    }
    // Each good exchange: the bare request, then type 1 and type 3 on one connection.
    std::istringstream lines(readFile(log));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line);
    ASSERT_GE(seen.size(), 3u);
    auto connection = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    EXPECT_NE(seen[0].find("401 -"), std::string::npos);
    EXPECT_NE(seen[1].find("401 NTLM"), std::string::npos);
    EXPECT_NE(seen[2].find("200 NTLM"), std::string::npos);
    EXPECT_EQ(connection(seen[1]), connection(seen[2]));
}

TEST_F(AuthenticationTest, ChallengesNothingHereCanAnswerEndTheRequest)
{
    diru::testing::TemporaryDirectory folder;
    ProgramPeer negotiate({ "python3", ProgramPeer::script("auth_peer.py"), "negotiate", folder.file("negotiate.log") }, "negotiate.a.test");
    auto ticketless = get(negotiate.url("/n"), [](HttpRequest& r) {
        r.username = "reader";
        r.password = "any";
    });
    EXPECT_EQ(errorCode(*ticketless), HttpErrorAuthentication);
    EXPECT_EQ(ticketless->authenticationScheme, "Negotiate");

    // A nonce that goes stale at every answer is tried five times, not for ever.
    std::string staleLog = folder.file("stale.log");
    ProgramPeer stale({ "python3", ProgramPeer::script("auth_peer.py"), "stale", staleLog }, "stale.a.test");
    auto endless = get(stale.url("/s"), [](HttpRequest& r) {
        r.username = "reader";
        r.password = "any";
    });
    EXPECT_EQ(errorCode(*endless), HttpErrorAuthentication);
    EXPECT_EQ(endless->authenticationRetryCount(), 5);
    std::istringstream lines(readFile(staleLog));
    int requests = 0;
    for (std::string line; std::getline(lines, line);)
        ++requests;
    EXPECT_LE(requests, 1 + 5 * 3);
}

TEST_F(AuthenticationTest, AChallengeWithoutAnObjectOrASchemeToApplyFailsWithCodeSeven)
{
    diru::testing::LoopbackHTTPServer server([](const diru::testing::LoopbackHTTPServer::Request& seen) {
        diru::testing::LoopbackHTTPServer::Reply reply { .status = 401, .body = "no" };
        if (seen.target == "/bearer")
            reply.headers = { { "WWW-Authenticate", "Bearer realm=\"api\"" } };
        return reply;
    });
    struct Case {
        const char* path;
        const char* description;
    };
    const Case cases[] = {
        { "/bare", "Failed to get authentication object from response headers" },
        { "/bearer", "Failed to apply credentials to request" },
    };
    for (const auto& c : cases) {
        auto made = get(server.url(c.path), [](HttpRequest& r) {
            r.username = "reader";
            r.password = "any";
        });
        EXPECT_EQ(errorCode(*made), HttpErrorApplyingCredentials) << c.path;
        ASSERT_TRUE(made->error());
        EXPECT_EQ(made->error()->localizedDescription(), c.description);
    }
}

} // namespace
