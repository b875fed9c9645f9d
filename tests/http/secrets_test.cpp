// A user's cookies and passwords stay with the origin they belong to: two hosts of ours on two
// loopback ports (and one over https through the test authority), each with cookies and
// credentials of its own, and redirects of every kind between them.
#include "http/http_authentication_dialog.h"
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/trust_anchors.h"
#include "platform/proxy/proxy_settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/proxy_peers.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tools/https-service/https_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace http;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds for each request's time-out and for the run-loop wait in `run`.
constexpr double Patience = 30;
// Mapped to loopback through HostMap, so each name is an origin of its own while every server
// stays on 127.0.0.1.
constexpr const char* HostA = "a.secrets.test";
constexpr const char* HostB = "b.secrets.test";

std::shared_ptr<ns::URL> url(const std::string& text)
{
    return ns::URL::URLWithString(text);
}

// The exact Basic Authorization value the servers compare against: base64 of "user:password" after
// "Basic ".
std::string basic(const std::string& user, const std::string& password)
{
    return "Basic " + HttpRequest::base64forData(*ns::Data::withString(user + ":" + password));
}

// Ends on finish or failure; answers server and proxy challenges through `answer`, counting them.
class Party : public HttpRequestDelegate {
public:
    // While empty, respondsToSelector leaves out both authentication selectors, so challenges are
    // never offered to this delegate.
    std::function<void(HttpRequest&)> answer;
    bool respondsToSelector(HttpSelector selector) const override
    {
        return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed
            || (answer && (selector == HttpSelector::AuthenticationNeeded || selector == HttpSelector::ProxyAuthenticationNeeded));
    }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    // Records the challenging URL as "host:port" before answering; tests compare the whole list to
    // see which origins asked, in what order.
    void authenticationNeededForRequest(HttpRequest& request) override
    {
        asked.push_back(request.url()->host().value_or("") + ":" + std::to_string(request.url()->port().value_or(0)));
        answer(request);
    }
    // Proxy challenges carry no host here, so they are recorded only as "proxy".
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override
    {
        asked.push_back("proxy");
        answer(request);
    }
    // Set on finish or failure; `run` keeps the main run loop turning until it is true.
    bool ended = false;
    std::vector<std::string> asked;
};

// One loopback port that answers both schemes, as one server taking http and https on a port
// would: each connection goes on to the plain or the TLS server by its first byte (a TLS
// handshake record starts with 0x16), and bytes are relayed both ways until either side closes.
class OnePortForBothSchemes {
public:
    // If the pipe, bind, listen or getsockname fails, the constructor returns early: m_port stays
    // 0, no thread starts, and tests check port() before use.
    OnePortForBothSchemes(int plainPort, int securePort)
        : m_plain(plainPort)
        , m_secure(securePort)
    {
        // The stop pipe: the destructor writes one byte and nothing reads it, so its read end
        // stays readable and every poll that watches it, in the acceptor and in each relay,
        // returns at once.
        if (::pipe(m_stop) != 0)
            return;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so bind takes any free port, which getsockname then reads back
        // into m_port.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Started only once the socket is listening and m_port is set.
        m_acceptor = std::thread([this] { acceptConnections(); });
    }
    // Order matters: signal stop, join the acceptor so no relay can be added, then join the
    // relays, and only then close the descriptors that were still being polled.
    ~OnePortForBothSchemes()
    {
        if (m_stop[1] >= 0)
            (void)!::write(m_stop[1], "x", 1);
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (auto& relay : m_relays)
            relay.join();
        for (int fd : { m_listener, m_stop[0], m_stop[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    OnePortForBothSchemes(const OnePortForBothSchemes&) = delete;
    OnePortForBothSchemes& operator=(const OnePortForBothSchemes&) = delete;
    int port() const { return m_port; }

private:
    // Waits until `fd` is readable; false once the relay stops.
    bool readable(int fd) const
    {
        // Blocks without a time-out; returns false whenever the stop pipe is readable, even if
        // `fd` is readable too.
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        return ::poll(fds, 2, -1) > 0 && !fds[1].revents;
    }
    void acceptConnections()
    {
        while (readable(m_listener)) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is skipped and the loop waits again.
            if (client < 0)
                continue;
            // Guards m_relays, which the acceptor thread appends to.
            std::lock_guard lock(m_mutex);
            // One thread per connection, each joined in the destructor.
            m_relays.emplace_back([this, client] { relay(client); });
        }
    }
    void relay(int client)
    {
        unsigned char first = 0;
        int server = -1;
        // MSG_PEEK leaves the first byte in the socket, so the relay loop below still forwards it
        // to the chosen server.
        if (readable(client) && ::recv(client, &first, 1, MSG_PEEK) == 1) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A first byte of 0x16 goes to the TLS server and anything else goes to the plain one.
            address.sin_port = htons(static_cast<uint16_t>(first == 0x16 ? m_secure : m_plain));
            // If the connection fails, server is -1, the relay loop never runs and the client is
            // simply closed.
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                server = -1;
            }
        }
        for (bool open = server >= 0; open;) {
            pollfd fds[3] = { { client, POLLIN, 0 }, { server, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            // Stops on a poll error or once the stop pipe is readable.
            if (::poll(fds, 3, -1) <= 0 || fds[2].revents)
                break;
            for (int side = 0; side < 2 && open; ++side) {
                if (!fds[side].revents)
                    continue;
                char buffer[16384];
                ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
                // A recv of 0 (the peer closed), a recv error or a short send ends the relay, and
                // both sockets are closed below.
                open = got > 0 && ::send(fds[1 - side].fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
            }
        }
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    // Loopback ports of the plain and TLS servers that connections are passed on to.
    int m_plain;
    int m_secure;
    // The shared listening port, or 0 when setup failed.
    int m_port = 0;
    int m_listener = -1;
    int m_stop[2] = { -1, -1 };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any request; clearSession drops session cookies and credentials that an
        // earlier test may have left.
        ns::RunLoop::setMainThread();
        HttpRequest::clearSession();
    }
    void TearDown() override
    {
        // Host mappings are process-wide, so they are cleared after each test.
        net::HostMap::shared().clearEntries();
        HttpRequest::clearSession();
    }
    // `host` at the server's port reaches the server; the URL of `path` there.
    static std::string mapped(const std::string& host, int port, const std::string& path, const std::string& scheme = "http")
    {
        // Maps `host` at `port` to loopback at the same port, so the port in the returned URL is
        // also the server's real port.
        net::HostMap::shared().setEntry({ host, port, "127.0.0.1", port });
        return scheme + "://" + host + ":" + std::to_string(port) + path;
    }
    // Starts the request asynchronously and turns the main run loop until the party sees it end or
    // Patience passes, failing the test on a time-out.
    std::shared_ptr<HttpRequest> run(const std::string& address, const std::function<void(HttpRequest&)>& configure = {},
        std::shared_ptr<Party> party = std::make_shared<Party>())
    {
        auto request = HttpRequest::requestWithURL(url(address));
        request->timeOutSeconds = Patience;
        if (configure)
            configure(*request);
        request->setDelegate(party);
        request->startAsynchronous();
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return party->ended; }, Patience)) << address;
        // The fixture holds every party until it is destroyed.
        m_parties.push_back(party);
        return request;
    }
    static net::HTTPCookieStorage& cookies() { return net::HTTPCookieStorage::sharedHTTPCookieStorage(); }

    diru::testing::TemporarySandbox m_sandbox;
    std::vector<std::shared_ptr<Party>> m_parties;
};

TEST_F(SecretsTest, EveryRedirectKindSendsTheCookiesOfTheAddressRequestedNext)
{
    // Both servers answer the same routes: /to-b/<status> and /to-inner/<status> redirect, any
    // other path echoes the Cookie field it got.
    std::string toB;
    // Maps a target to a redirect: "/to-b/302" gives (302, toB) and "/to-inner/307" gives (307,
    // "/inner/echo"); any other target gives status 0, meaning echo. toB is read by reference, so
    // its value is the one set once B is running.
    auto routes = [&](const std::string& target) {
        for (const std::string prefix : { "/to-b/", "/to-inner/" }) {
            if (target.rfind(prefix, 0) == 0)
                return std::make_pair(std::stoi(target.substr(prefix.size())), prefix == "/to-b/" ? toB : std::string("/inner/echo"));
        }
        return std::make_pair(0, std::string());
    };
    // Any target without a redirect echoes the Cookie field it received, or "none" if there was
    // none.
    auto handle = [&](const Server::Request& request) {
        auto [status, location] = routes(request.target);
        if (status)
            return Server::Reply { .status = status, .headers = { { "Location", location } }, .body = "" };
        return Server::Reply { .body = request.header("Cookie").value_or("none") };
    };
    Server a(handle);
    Server b(handle);
    // Set once B has its port; `routes` reads it when requests come in.
    toB = mapped(HostB, b.port(), "/echo");
    std::string atA = mapped(HostA, a.port(), "");

    diru::testing::TemporaryDirectory folder;
    diru::testing::TestCertificateAuthority authority(folder.path());
    auto certificate = authority.issue({ HostA });
    tools::HTTPSService secure(certificate.certificateFile, certificate.keyFile);
    // Only redirect routes are reached over https here: /to-b leads to B, and /to-inner leads to
    // plain http on A.
    secure.server().Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        auto [status, location] = routes(request.path);
        response.status = status;
        // Over https the inner route leads to the same host over plain http.
        response.set_header("Location", location.rfind("/inner", 0) == 0 ? atA + location : location);
    });
    // start() returns the listening port, or 0 or less when it could not start.
    ASSERT_GT(secure.start(), 0);
    std::string secureA = mapped(HostA, secure.port(), "", "https");
    // Makes the test authority trusted for the https requests; reset at the end of the test.
    net::setExtraTrustAnchorFile(authority.certificateFile());

    // A's cookies for "/" and "/inner", a Secure cookie set through the https URL, and B's own
    // cookie. Each case expects the Cookie field of exactly where the redirect led, with the
    // longer path first, as in "ap=2; a=1".
    cookies().setCookiesFromResponse({ "a=1; Path=/", "ap=2; Path=/inner" }, *url(atA + "/"));
    cookies().setCookiesFromResponse({ "as=3; Path=/; Secure" }, *url(secureA + "/"));
    cookies().setCookiesFromResponse({ "b=4; Path=/" }, *url(toB));

    struct Case {
        std::string from;
        int status;
        bool rfc2616;
        std::string expected;
    };
    // Each case gives a redirect code, whether RFC 2616 redirect behaviour is on, and the Cookie
    // field that the echo at the destination must report.
    const Case cases[] = {
        { "/to-b/301", 301, false, "b=4" },
        { "/to-b/302", 302, false, "b=4" },
        { "/to-b/303", 303, false, "b=4" },
        { "/to-b/307", 307, false, "b=4" },
        { "/to-b/302", 302, true, "b=4" },
        { "/to-b/301", 301, true, "b=4" },
        { "/to-inner/307", 307, false, "ap=2; a=1" },
        { "/to-inner/302", 302, true, "ap=2; a=1" },
        { "/to-inner/302", 302, false, "ap=2; a=1" },
    };
    // Every case is run from plain A and from https A: 18 requests in all, each redirected exactly
    // once.
    for (const std::string scheme : { "http", "https" }) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(scheme + " " + testCase.from + (testCase.rfc2616 ? " RFC 2616" : ""));
            size_t seenByB = b.requests().size();
            auto request = run((scheme == "http" ? atA : secureA) + testCase.from, [&](HttpRequest& r) { r.shouldUseRFC2616RedirectBehaviour = testCase.rfc2616; });
            EXPECT_EQ(request->responseString(), testCase.expected);
            EXPECT_EQ(request->redirectCount(), 1);
            auto byB = b.requests();
            // Every request B saw in this run carried B's cookie alone.
            for (size_t i = seenByB; i < byB.size(); ++i)
                EXPECT_EQ(byB[i].header("Cookie"), "b=4");
        }
    }
    // A 308 is not followed here: nothing at all goes to the other host.
    size_t seenByB = b.requests().size();
    // A 308 is neither followed nor sent on to B; the request ends with the 308 itself.
    auto kept = run(atA + "/to-b/308");
    EXPECT_EQ(kept->responseStatusCode(), 308);
    EXPECT_EQ(b.requests().size(), seenByB);
    net::setExtraTrustAnchorFile(std::nullopt);
}

TEST_F(SecretsTest, ARedirectToAnotherOriginAnswersItsChallengeOnlyWithWhatBelongsToIt)
{
    // A asks for alice's password and then sends the request on; B (on its own host, or on A's
    // host at another port) asks for bob's.
    std::string next;
    // A redirects to `next` only once it has A's Basic credentials; before that it answers 401 for
    // realm "A".
    Server a([&](const Server::Request& request) {
        if (request.header("Authorization") == basic("alice", "a-secret"))
            return Server::Reply { .status = 302, .headers = { { "Location", next } }, .body = "" };
        return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Basic realm=\"A\"" } }, .body = "" };
    });
    // B gives its body only for B's own Basic credentials.
    Server b([](const Server::Request& request) {
        if (request.header("Authorization") == basic("bob", "b-secret"))
            return Server::Reply { .body = "b ok" };
        return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Basic realm=\"B\"" } }, .body = "" };
    });
    std::string start = mapped(HostA, a.port(), "/private");
    std::string portOfA = ":" + std::to_string(a.port());
    struct Case {
        std::string host;
        bool storedForB;
    };
    // B on its own host or on A's host at B's port, each with B's credentials either stored in
    // advance or asked for during the run.
    const Case cases[] = { { HostB, true }, { HostB, false }, { HostA, true }, { HostA, false } };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.host + (testCase.storedForB ? ", stored for B" : ", asked for B"));
        next = mapped(testCase.host, b.port(), "/private");
        HttpRequest::clearSession();
        // Removes saved credentials for both realms, so only this case's setup decides what is
        // stored.
        HttpRequest::removeCredentialsForHost(HostA, a.port(), "http", "A");
        HttpRequest::removeCredentialsForHost(testCase.host, b.port(), "http", "B");
        if (testCase.storedForB)
            HttpRequest::saveCredentials({ "bob", "b-secret", net::URLCredential::Persistence::Permanent }, testCase.host, b.port(), "http", "B");
        size_t seenByB = b.requests().size();
        auto party = std::make_shared<Party>();
        // Picks credentials by port rather than by host, since in the HostA cases both servers
        // share a host name.
        party->answer = [&](HttpRequest& request) {
            bool atA = request.url()->port() == a.port();
            request.username = atA ? "alice" : "bob";
            request.password = atA ? "a-secret" : "b-secret";
            request.retryUsingSuppliedCredentials();
        };
        // With keychain persistence on, answered credentials are saved; the checks after the run
        // read them back.
        auto request = run(start, [](HttpRequest& r) { r.useKeychainPersistence = true; }, party);
        EXPECT_EQ(request->responseString(), "b ok");
        auto byB = b.requests();
        // No request B saw in this run carried A's credentials.
        for (size_t i = seenByB; i < byB.size(); ++i)
            EXPECT_NE(byB[i].header("Authorization"), basic("alice", "a-secret"));
        // A is always asked; B is asked only when its credentials were not stored beforehand.
        std::vector<std::string> asked { HostA + portOfA };
        if (!testCase.storedForB)
            asked.push_back(testCase.host + ":" + std::to_string(b.port()));
        EXPECT_EQ(party->asked, asked);
        // After every case B's realm holds B's user, saved in advance or from the answer, and A's
        // realm holds A's user.
        auto savedForB = HttpRequest::savedCredentialsForHost(testCase.host, b.port(), "http", "B");
        ASSERT_TRUE(savedForB);
        EXPECT_EQ(savedForB->user, "bob");
        EXPECT_EQ(HttpRequest::savedCredentialsForHost(HostA, a.port(), "http", "A")->user, "alice");
    }
}

TEST_F(SecretsTest, ADigestAnsweredForOneOriginIsNotCarriedToTheNext)
{
    // A wants alice's Digest and then sends the request to B, which is open or wants bob's.
    auto digestFrom = [](const Server::Request& request, const std::string& user) {
        return request.header("Authorization").value_or("").starts_with("Digest username=\"" + user + "\"");
    };
    bool bChallenges = false;
    // B reads `bChallenges` when each request comes in: either open, or wanting a Digest from B's
    // user for realm "B".
    Server b([&](const Server::Request& request) {
        if (!bChallenges || digestFrom(request, "bob"))
            return Server::Reply { .body = "b ok" };
        return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Digest realm=\"B\", nonce=\"nb\", qop=\"auth\"" } }, .body = "" };
    });
    std::string toB = mapped(HostB, b.port(), "/private");
    // A redirects to B only after a Digest from A's user; before that it challenges for realm "A".
    Server a([&](const Server::Request& request) {
        if (digestFrom(request, "alice"))
            return Server::Reply { .status = 302, .headers = { { "Location", toB } }, .body = "" };
        return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Digest realm=\"A\", nonce=\"na\", qop=\"auth\"" } }, .body = "" };
    });
    std::string start = mapped(HostA, a.port(), "/private");
    for (bool challenging : { false, true }) {
        SCOPED_TRACE(challenging ? "B asks" : "B is open");
        bChallenges = challenging;
        HttpRequest::clearSession();
        size_t seenByB = b.requests().size();
        auto party = std::make_shared<Party>();
        // Picks credentials by host here, since A and B have different host names.
        party->answer = [&](HttpRequest& request) {
            bool atA = request.url()->host() == HostA;
            request.username = atA ? "alice" : "bob";
            request.password = atA ? "a-secret" : "b-secret";
            request.retryUsingSuppliedCredentials();
        };
        auto request = run(start, {}, party);
        EXPECT_EQ(request->responseString(), "b ok");
        auto byB = b.requests();
        ASSERT_GT(byB.size(), seenByB);
        for (size_t i = seenByB; i < byB.size(); ++i)
            EXPECT_FALSE(digestFrom(byB[i], "alice"));
        // A always asks; B asks only in the challenging run.
        std::vector<std::string> asked { HostA + (":" + std::to_string(a.port())) };
        if (challenging)
            asked.push_back(HostB + (":" + std::to_string(b.port())));
        EXPECT_EQ(party->asked, asked);
        // What was applied for A is gone; for B there is only what B asked for.
        auto applied = request->requestAuthentication();
        if (challenging) {
            ASSERT_TRUE(applied);
            EXPECT_EQ(applied->realm(), "B");
        } else {
            EXPECT_FALSE(applied);
        }
    }
}

// Sends every redirect to `elsewhere` instead of where the answer pointed.
class Redirector : public Party {
public:
    // Where every redirect is sent instead of the Location the server gave.
    std::shared_ptr<ns::URL> elsewhere;
    bool respondsToSelector(HttpSelector selector) const override
    {
        // Adds the redirect callback to the selectors Party answers.
        return selector == HttpSelector::RequestWillRedirectToURL || Party::respondsToSelector(selector);
    }
    // Ignores the proposed URL and sends the request to `elsewhere`.
    void requestWillRedirectToURL(HttpRequest& request, const std::shared_ptr<ns::URL>&) override { request.redirectToURL(elsewhere); }
};

TEST_F(SecretsTest, ARedirectConfirmedToAnotherOriginTakesNothingOfTheFirst)
{
    // B echoes "Authorization|Cookie", using "no-auth" or "no-cookie" for a field that did not
    // come.
    Server b([](const Server::Request& request) {
        return Server::Reply { .body = request.header("Authorization").value_or("no-auth") + "|" + request.header("Cookie").value_or("no-cookie") };
    });
    // A redirects to a path on itself; the Redirector turns this into a move to B's /echo.
    Server a([](const Server::Request&) { return Server::Reply { .status = 307, .headers = { { "Location", "/same" } }, .body = "" }; });
    auto redirector = std::make_shared<Redirector>();
    redirector->elsewhere = url(mapped(HostB, b.port(), "/echo"));
    std::string start = mapped(HostA, a.port(), "/start");
    // A's cookie is stored, so it would show in B's echo if it were carried along.
    cookies().setCookiesFromResponse({ "a=1; Path=/" }, *url(start));
    // A username, a password and the Basic scheme are all set before the start; the echo at B must
    // show none of them.
    auto request = run(start, [](HttpRequest& r) {
        r.username = "alice";
        r.password = "a-secret";
        r.authenticationScheme = "Basic";
    }, redirector);
    EXPECT_EQ(request->responseString(), "no-auth|no-cookie");
}

TEST_F(SecretsTest, ARedirectToTheOtherSchemeOfTheSameHostAndPortTakesNothingOfTheFirst)
{
    // Both servers answer /to-other with a 307 to the other scheme at the same host and port,
    // and echo what came with any other request.
    std::string plainURL, secureURL;
    // Formats what came as "Authorization|Cookie", with "no-auth" or "no-cookie" when a field is
    // absent.
    auto echo = [](const std::optional<std::string>& authorization, const std::optional<std::string>& cookie) {
        return authorization.value_or("no-auth") + "|" + cookie.value_or("no-cookie");
    };
    Server plain([&](const Server::Request& request) {
        // The plain server sends /to-other to the https URL at the same host and port.
        if (request.target == "/to-other")
            return Server::Reply { .status = 307, .headers = { { "Location", secureURL + "/echo" } }, .body = "" };
        return Server::Reply { .body = echo(request.header("Authorization"), request.header("Cookie")) };
    });
    diru::testing::TemporaryDirectory folder;
    diru::testing::TestCertificateAuthority authority(folder.path());
    auto certificate = authority.issue({ HostA });
    tools::HTTPSService secure(certificate.certificateFile, certificate.keyFile);
    secure.server().Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/to-other") {
            response.status = 307;
            response.set_header("Location", plainURL + "/echo");
            return;
        }
        // A header's value, or nothing when the request did not carry it.
        auto field = [&](const char* name) { return request.has_header(name) ? std::optional(request.get_header_value(name)) : std::nullopt; };
        response.set_content(echo(field("Authorization"), field("Cookie")), "text/plain");
    });
    ASSERT_GT(secure.start(), 0);
    // Both URLs use this one shared port, so http and https for HostA differ only by scheme and
    // are told apart by the first byte.
    OnePortForBothSchemes both(plain.port(), secure.port());
    ASSERT_GT(both.port(), 0);
    plainURL = mapped(HostA, both.port(), "");
    secureURL = mapped(HostA, both.port(), "", "https");
    net::setExtraTrustAnchorFile(authority.certificateFile());
    // Each direction is tested: plain to https, then https to plain.
    for (const auto& [from, to] : { std::pair(plainURL, secureURL), std::pair(secureURL, plainURL) }) {
        SCOPED_TRACE(from + " to " + to);
        // The session would rightly give the credentials the first pass sent to its own origin.
        HttpRequest::clearSession();
        auto request = run(from + "/to-other", [](HttpRequest& r) {
            r.username = "alice";
            r.password = "a-secret";
            r.authenticationScheme = "Basic";
            // The Cookie comes from the caller's own header, with cookie storage turned off, so
            // the echo shows only what the request carried itself.
            r.addRequestHeader("Cookie", "session=abc");
            r.useCookiePersistence = false;
        });
        EXPECT_FALSE(request->error());
        // The request did reach the other scheme's /echo, so the empty echo comes from there.
        EXPECT_EQ(request->url()->absoluteString(), to + "/echo");
        EXPECT_EQ(request->responseString(), "no-auth|no-cookie");
    }
    net::setExtraTrustAnchorFile(std::nullopt);
}

TEST_F(SecretsTest, A407WithoutAProxyIsAnErrorAndNoProxyCredentialsLeave)
{
    // A plain server answering 407 when no proxy is set at all.
    Server server([](const Server::Request&) { return Server::Reply { .status = 407, .headers = { { "Proxy-Authenticate", "Basic realm=\"P\"" } }, .body = "" }; });
    auto party = std::make_shared<Party>();
    // Would cancel if asked, but the test expects the delegate never to be asked.
    party->answer = [](HttpRequest& request) { request.cancelAuthentication(); };
    auto request = run(mapped(HostA, server.port(), "/"), [](HttpRequest& r) {
        r.proxyUsername = "proxy-user";
        r.proxyPassword = "proxy-secret";
    }, party);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorAuthentication);
    EXPECT_TRUE(party->asked.empty());
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
    // Exactly one request was sent, with no Proxy-Authorization, even though proxy credentials
    // were set.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Proxy-Authorization"));
}

// A SOCKS proxy speaks no HTTP: a 407 can only be the server's own, and it gets neither the proxy
// credentials nor the sheet that asks for them.
TEST_F(SecretsTest, A407ThroughASOCKSProxyIsTheServersAndNoProxyCredentialsLeave)
{
    // The server itself answers 407; with a SOCKS proxy in between, no HTTP proxy can be the one
    // asking.
    Server server([](const Server::Request&) { return Server::Reply { .status = 407, .headers = { { "Proxy-Authenticate", "Basic realm=\"P\"" } }, .body = "" }; });
    diru::testing::TemporaryDirectory folder;
    diru::testing::ProxyPeer socks(diru::testing::ProxyPeer::Kind::Dante, folder.file("dante"));
    // Run once without and once with the proxy authentication dialog allowed; neither run may show
    // it.
    for (bool sheet : { false, true }) {
        SCOPED_TRACE(sheet ? "a sheet allowed" : "no sheet");
        size_t seen = server.requests().size();
        auto party = std::make_shared<Party>();
        // Would hand over proxy credentials if asked; `asked` must stay empty.
        party->answer = [](HttpRequest& request) {
            request.proxyUsername = "proxy-user";
            request.proxyPassword = "proxy-secret";
            request.retryUsingSuppliedCredentials();
        };
        auto request = run(server.url("/through-socks"), [&](HttpRequest& r) {
            r.proxyHost = socks.host();
            r.proxyPort = socks.port();
            r.proxyType = std::string(net::ProxyTypeSOCKS);
            r.proxyUsername = "proxy-user";
            r.proxyPassword = "proxy-secret";
            r.shouldPresentProxyAuthenticationDialog = sheet;
        }, party);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HttpErrorAuthentication);
        // The failure keeps the server's own 407 as its status.
        EXPECT_EQ(request->responseStatusCode(), 407);
        EXPECT_TRUE(party->asked.empty());
        EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
        auto requests = server.requests();
        // One new request per run, with no Proxy-Authorization field.
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_FALSE(requests.back().header("Proxy-Authorization"));
    }
}

TEST_F(SecretsTest, LineBreaksInRequestHeadersFailTheRequestBeforeAnythingIsSent)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    std::string address = mapped(HostA, server.port(), "/");
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> configure;
    };
    // A CR LF in a value, a bare LF, a line break in a header name, in the user agent and in a
    // request cookie's value.
    const Case cases[] = {
        { "value", [](HttpRequest& r) { r.addRequestHeader("X-Note", "a\r\nInjected: 1"); } },
        { "bare line feed", [](HttpRequest& r) { r.addRequestHeader("X-Note", "a\nInjected: 1"); } },
        { "name", [](HttpRequest& r) { r.addRequestHeader("X-Note: a\r\nInjected", "1"); } },
        { "user agent", [](HttpRequest& r) { r.userAgent = "Agent\r\nInjected: 1"; } },
        { "cookie", [](HttpRequest& r) { r.requestCookies.push_back({ .name = "c", .value = "1\r\nInjected: 1" }); } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto request = run(address, testCase.configure);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HttpErrorBuildingRequest);
        // Each case fails while the request is being built, with a description that mentions the
        // line break.
        EXPECT_NE(request->error()->localizedDescription().find("line break"), std::string::npos) << request->error()->localizedDescription();
    }
    // Across all five cases not one request reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SecretsTest, DigestAndNTLMCredentialsHoldingLineBreaksAreRefusedBeforeTheyGoOut)
{
    // The transport writes these names into its own authorization fields. The same server plays
    // the proxy for the proxy's cases.
    Server server([](const Server::Request& request) {
        // A path containing "/proxy" gets a 407 with Proxy-Authenticate, any other path a 401; a
        // path ending in "/ntlm" gets an NTLM challenge and any other path a Digest challenge.
        bool proxy = request.target.find("/proxy") != std::string::npos;
        auto challenge = request.target.ends_with("/ntlm") ? "NTLM" : "Digest realm=\"R\", nonce=\"n1\", qop=\"auth\"";
        return Server::Reply { .status = proxy ? 407 : 401, .headers = { { proxy ? "Proxy-Authenticate" : "WWW-Authenticate", challenge } }, .body = "" };
    });
    struct Case {
        const char* path;
        std::string user, password, domain;
        const char* refused;
    };
    // The NUL case gives its length explicitly; built from the literal alone, the string would end
    // at the NUL.
    const Case cases[] = {
        { "/digest", "alice\r\nInjected: 1", "secret", "", "The user name" },
        { "/digest", "alice\nInjected: 1", "secret", "", "The user name" },
        { "/digest", std::string("al\0ice", 6), "secret", "", "The user name" },
        { "/digest", "alice", "sec\rret", "", "The password" },
        { "/ntlm", "alice\r\nInjected: 1", "secret", "", "The user name" },
        { "/ntlm", "alice", "secret", "CORP\r\nInjected: 1", "The domain" },
        { "/proxy/digest", "alice\r\nInjected: 1", "secret", "", "The proxy user name" },
        { "/proxy/ntlm", "alice", "secret", "CORP\nInjected: 1", "The proxy domain" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.path) + " " + testCase.refused);
        // Chooses whether the case fills in the proxy's credential fields or the server's.
        bool proxy = std::string_view(testCase.path).starts_with("/proxy");
        size_t seen = server.requests().size();
        auto request = run(mapped(HostA, server.port(), testCase.path), [&](HttpRequest& r) {
            (proxy ? r.proxyUsername : r.username) = testCase.user;
            (proxy ? r.proxyPassword : r.password) = testCase.password;
            (proxy ? r.proxyDomain : r.domain) = testCase.domain;
            // The same loopback server acts as the proxy, so the proxy challenge comes from it.
            if (proxy) {
                r.proxyHost = "127.0.0.1";
                r.proxyPort = server.port();
            }
        });
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), HttpErrorBuildingRequest);
        // The description names the refused field, then a fixed text.
        EXPECT_EQ(request->error()->localizedDescription(), std::string(testCase.refused) + " holds a line break or a NUL character");
        // Only the first, unanswered request reached the server.
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        // That first request carried no authorization field, since the request failed before
        // answering the challenge.
        EXPECT_FALSE(requests.back().header(proxy ? "Proxy-Authorization" : "Authorization"));
    }
}

TEST_F(SecretsTest, EachSetCookieLineSetsOneCookie)
{
    Server server([](const Server::Request&) {
        // Three Set-Cookie lines: a comma with no space after it, a comma followed by a space and
        // another name=value, and a date that contains a comma.
        return Server::Reply { .headers = { { "Set-Cookie", "a=b,c=d" }, { "Set-Cookie", "e=1, f=2" }, { "Set-Cookie", "g=3; Expires=Wed, 09 Jun 2038 10:18:14 GMT; Path=/" } }, .body = "" };
    });
    auto request = run(mapped(HostA, server.port(), "/"));
    std::vector<std::string> set;
    for (const auto& cookie : request->responseCookies())
        set.push_back(cookie.name + "=" + cookie.value + (cookie.expiresDate ? " lasting" : ""));
    // Each line gives one cookie, with its value kept whole; only the third has an Expires, so
    // only it is marked lasting.
    EXPECT_EQ(set, (std::vector<std::string> { "a=b,c=d", "e=1, f=2", "g=3 lasting" }));
    std::vector<std::string> stored;
    for (const auto& cookie : cookies().cookiesForURL(*url(mapped(HostA, server.port(), "/"))))
        stored.push_back(cookie.name);
    // The stored cookies for the host are the three names, one per line.
    EXPECT_EQ(stored, (std::vector<std::string> { "a", "e", "g" }));
}

TEST_F(SecretsTest, ASiteThatSetsTooManyCookiesStillGetsRequestsOfABoundedSize)
{
    Server server([](const Server::Request& request) {
        // Any other path echoes the byte length of the Cookie field it received.
        if (request.target != "/flood")
            return Server::Reply { .body = std::to_string(request.header("Cookie").value_or("").size()) };
        Server::HeaderFields fields;
        // 100 cookies of about 204 bytes each ("c57=" plus 200 bytes), together about 20 kB, far
        // more than one request may carry.
        for (int i = 0; i < 100; ++i)
            fields.emplace_back("Set-Cookie", std::string("c").append(std::to_string(i)).append("=").append(200, 'v').append("; Path=/"));
        return Server::Reply { .headers = fields, .body = "" };
    });
    std::string site = mapped(HostA, server.port(), "");
    run(site + "/flood");
    auto next = run(site + "/next");
    EXPECT_FALSE(next->error());
    size_t sent = std::stoul(next->responseString().value_or("0"));
    // The field is cut to fit the bound: at most MaxCookieFieldBytes, and within 210 bytes of it,
    // which is less than one more cookie with its "; " separator would need.
    EXPECT_LE(sent, net::HTTPCookieStorage::MaxCookieFieldBytes);
    EXPECT_GT(sent, net::HTTPCookieStorage::MaxCookieFieldBytes - 210);
}

TEST(SetCookieSplitTest, AJoinedValueSplitsOnlyWhereTheNextCookieClearlyStarts)
{
    struct Case {
        const char* joined;
        std::vector<std::string> cookies;
    };
    // No space after the comma keeps the value whole; ", b=2" starts a new cookie; ", y z=1" does
    // not, since "y z" is no cookie name; a comma inside an Expires date is not a split point, and
    // a date cut short keeps the whole line as one cookie.
    const Case cases[] = {
        { "a=b,c=d", { "a=b,c=d" } },
        { "a=1, b=2", { "a=1", "b=2" } },
        { "a=x, y z=1", { "a=x, y z=1" } },
        { "a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT, b=2", { "a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT", "b=2" } },
        { "a=1; expires=Wednesday, 09-Jun-38 10:18:14 GMT; Path=/, b=2; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
            { "a=1; expires=Wednesday, 09-Jun-38 10:18:14 GMT; Path=/", "b=2; Expires=Thu, 01 Jan 2037 00:00:00 GMT" } },
        { "a=1; Expires=Wed, b=2", { "a=1; Expires=Wed, b=2" } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(HttpRequest::splitSetCookieHeader(testCase.joined), testCase.cookies) << testCase.joined;
}

} // namespace
