// Whatever arrives, the service answers malformed envelopes with a non-zero code and keeps
// serving; nothing a peer sends ends the process.
#include "tests/support/tracking_service.h"
#include "tests/tools/tracking-service/protocol_peer.h"

#include "platform/crypto/des.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using diru::testing::TrackingServiceProcess;
using tracking_test::json;
using tracking_test::makeEnvelope;
using tracking_test::packBody;
using tracking_test::ProtocolPeer;

namespace {

// Takes the low eight bits of each Mersenne Twister draw as one byte. A fixed seed gives the same
// bytes on every run, so a failing case repeats exactly (seed 7 for the 64 KB body, 11 for the 4
// KB raw stream).
std::string randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Sends raw bytes on a fresh connection, then reads whatever comes back until the service
// closes the connection (bounded), so that it has certainly dealt with them.
std::string sendRaw(int port, const std::string& bytes)
{
    // SOCK_CLOEXEC keeps this descriptor out of any program the test process later execs.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a write to a connection the service already closed return an
            // error instead of raising SIGPIPE, which would end the test binary. The loop stops at
            // the first failed send, because the service may drop the connection part-way through
            // a large request such as the 100 KB header.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        // The write side was half-closed just above, so the service sees end of input even on a
        // request cut short. Reading then stops at EOF, at an error, or after 15 s with no data,
        // so a silent service cannot hang the test. The callers here discard the answer: reading
        // it is what shows the service got through the bytes.
        for (;;) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 15000) <= 0)
                break;
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(n));
        }
    } else {
        // A refused connection is recorded as a failure rather than stopping the test, and fd is
        // still closed below.
        ADD_FAILURE() << "cannot connect to the service";
    }
    ::close(fd);
    return answer;
}

// Each test gets its own service process and a peer on its port. It also gets one registered user
// and one order, so envelopes can pass the user and order checks and fail later on.
class TrackingServiceRobustnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service = diru::testing::startTrackingService();
        m_peer.emplace(m_service->port());
        m_uid = m_peer->registerUser();
        m_order = m_peer->data("create.order", m_uid, { { "title", "t" } })["order_id"];
    }

    // Checks survival in two ways: the process still runs, and a brand-new connection can still
    // register. A failed ASSERT returns only from this helper.
    void expectStillServing()
    {
        ASSERT_TRUE(m_service->isRunning());
        ProtocolPeer fresh(m_service->port());
        EXPECT_FALSE(fresh.registerUser().empty());
    }

    std::unique_ptr<TrackingServiceProcess> m_service;
    // Held in an optional so it is built only once SetUp knows the port.
    std::optional<ProtocolPeer> m_peer;
    std::string m_uid;
    std::string m_order;
};

TEST_F(TrackingServiceRobustnessTest, BadEnvelopesGetANonZeroCodeAndAMessage)
{
    // Builds a body that passes the Base64 and length checks but fails to decrypt. resize(8) keeps
    // only the first cipher block and drops whatever the encryption appended after it, so the
    // decrypted last byte is the plain '8' and not a pad count.
    auto oneBlockCiphertext = [] {
        // One block whose plaintext ends in "8": no valid PKCS#7 padding.
        auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
        std::string key = tracking_test::requestKey();
        auto block = crypto::desCbcEncrypt(bytes(key), bytes(tracking_test::kRequestIv), bytes(std::string("12345678"))).bytes();
        block.resize(8);
        return tracking_test::bodyForCiphertext(block);
    };
    // Several cases cut this at "&vkey", keeping a genuine data field while damaging the key part.
    std::string valid = packBody(makeEnvelope("register", "0"));
    // cmd is the command the reply must echo. It is empty where the service never got as far as
    // reading one.
    struct Case {
        const char* name;
        std::string body;
        int code;
        const char* cmd;
    };
    // Codes rise with how far the service got. 1 is the form and vkey layer, 2 is unescaping,
    // Base64, block length and padding, and 3 is the JSON envelope shape. 4 is an unknown command,
    // 5 is missing or malformed parameters, and 6 is a user, order or courier that does not exist.
    // For example, "QUJD" is four Base64 characters that make three bytes, which is not a whole
    // 8-byte block, so the expected code is 2.
    const Case cases[] = {
        { "empty body", "", 1, "" },
        { "not form-encoded", R"({"cmd":"register","uid":"0"})", 1, "" },
        { "no vkey", valid.substr(0, valid.find("&vkey")), 1, "" },
        { "wrong vkey", valid.substr(0, valid.find("&vkey")) + "&vkey=abc", 1, "" },
        { "bad escape", "data=%G1AA&vkey=kvr", 2, "" },
        { "not Base64", "data=!!!!&vkey=kvr", 2, "" },
        { "length not a whole block", "data=QUJD&vkey=kvr", 2, "" },
        { "bad padding", oneBlockCiphertext(), 2, "" },
        { "not JSON", packBody(std::string("hello, service")), 3, "" },
        { "a JSON array", packBody(std::string("[1,2,3]")), 3, "" },
        { "no cmd", packBody(json { { "uid", "0" } }), 3, "" },
        { "uid of the wrong type", packBody(json { { "cmd", "register" }, { "uid", json::object() } }), 3, "register" },
        { "unknown command", packBody(makeEnvelope("launch.rocket", m_uid)), 4, "launch.rocket" },
        { "missing parameters", packBody(makeEnvelope("create.order", m_uid)), 5, "create.order" },
        { "no user where one is needed", packBody(makeEnvelope("create.order", "0", { { "title", "t" } })), 5, "create.order" },
        { "parameter of the wrong type", packBody(makeEnvelope("create.order", m_uid, { { "title", json::object() } })), 5, "create.order" },
        { "unknown user", packBody(makeEnvelope("create.order", "someone", { { "title", "t" } })), 6, "create.order" },
        { "local order id", packBody(makeEnvelope("query.exnum", m_uid, { { "order_id", "$1" }, { "exid", "anda" }, { "exnum", "1" } })), 6, "query.exnum" },
        { "unknown courier", packBody(makeEnvelope("query.exnum", m_uid, { { "order_id", m_order }, { "exid", "nosuch" }, { "exnum", "1" } })), 6, "query.exnum" },
        { "courier number with spaces", packBody(makeEnvelope("query.exnum", m_uid, { { "order_id", m_order }, { "exid", "anda" }, { "exnum", "1 2" } })), 5, "query.exnum" },
    };
    // Every reply, failed or not, must be HTTP 200 with the complete envelope: code, a non-empty
    // msg, the echoed cmd, an object data and an integer time. A client can therefore read errors
    // the same way it reads answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = m_peer->post(c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        ASSERT_TRUE(reply->parsed.is_object()) << reply->body;
        EXPECT_EQ(reply->parsed["code"], c.code) << reply->body;
        EXPECT_FALSE(reply->parsed["msg"].get<std::string>().empty());
        EXPECT_EQ(reply->parsed["cmd"], c.cmd);
        EXPECT_TRUE(reply->parsed["data"].is_object());
        EXPECT_TRUE(reply->parsed["time"].is_number_integer());
    }
    // After all twenty malformed bodies, the same process must still accept a new client.
    expectStillServing();
}

// Each case is a closure, so it can reach the service either through the HTTP peer or through a
// raw socket. The fixture checks survival after every case, so a crash is pinned to the case that
// caused it.
TEST_F(TrackingServiceRobustnessTest, GarbageNeverEndsTheProcess)
{
    int port = m_service->port();
    std::string valid = packBody(makeEnvelope("get.unread.list", m_uid));
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    // Each reply that does come back, over HTTP, is the protocol's error shape.
    auto expectRefused = [this](const std::string& body) {
        auto reply = m_peer->post(body);
        // A missing reply is accepted here. Whether the service lived through the body is checked
        // after the case.
        if (reply) {
            ASSERT_TRUE(reply->parsed.is_object()) << reply->body.substr(0, 200);
            EXPECT_NE(reply->parsed["code"], 0);
        }
    };
    // The "cut at a block" case drops the last four Base64 characters, one quantum. That removes
    // between one and three bytes, so the ciphertext no longer ends on an 8-byte boundary.
    const Case cases[] = {
        { "random bytes as the body", [&] { expectRefused(randomBytes(64 * 1024, 7)); } },
        { "a 10 MB body", [&] { expectRefused("data=" + std::string(10 * 1024 * 1024, 'A') + "&vkey=kvr"); } },
        { "an envelope cut in half", [&] { expectRefused(valid.substr(0, valid.size() / 2)); } },
        { "an envelope cut at a block", [&] { expectRefused(valid.substr(0, valid.find("&vkey") - 4) + "&vkey=kvr"); } },
        { "an envelope nested 100,000 deep", [&] {
             // As plain text: a form body past 8 KB is refused before it is read.
             std::string deep = std::string(100000, '[') + std::string(100000, ']');
             // The brackets balance, so the parameter is well-formed JSON and only its depth can
             // be refused. The exact msg is compared so that a generic parse failure does not
             // pass.
             httplib::Client client("127.0.0.1", port);
             auto reply = client.Post("/api", packBody("{\"cmd\":\"query.exnum\",\"uid\":\"" + m_uid + "\",\"param\":{\"exnum\":" + deep + "}}"), "text/plain");
             ASSERT_TRUE(reply) << "no answer";
             auto parsed = json::parse(reply->body, nullptr, false);
             ASSERT_TRUE(parsed.is_object()) << reply->body.substr(0, 200);
             EXPECT_NE(parsed["code"], 0);
             // Refused for its depth, not taken for text that is no JSON.
             EXPECT_EQ(parsed["msg"], "envelope is nested too deep");
         } },
        { "random bytes instead of HTTP", [&] { sendRaw(port, randomBytes(4096, 11)); } },
        { "an HTTP request cut short", [&] { sendRaw(port, "POST /api HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\ndata=abc"); } },
        { "a 100 KB header", [&] { sendRaw(port, "POST /api HTTP/1.1\r\nX-Junk: " + std::string(100 * 1024, 'j') + "\r\n\r\n"); } },
        { "a GET of the endpoint", [&] {
             // Even a GET of the endpoint must answer with a body that parses into a non-zero
             // code.
             auto reply = m_peer->get("/api");
             ASSERT_TRUE(reply);
             EXPECT_NE(reply->parsed["code"], 0);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        expectStillServing();
    }
}

// Eight threads each register their own user and order, then make 25 queries apiece, 200 requests
// in all. exnum is "C" + c % 3, so threads 0, 3 and 6 share C0, threads 1, 4 and 7 share C1, and
// threads 2 and 5 share C2. Different users therefore track equal numbers at the same moment.
TEST_F(TrackingServiceRobustnessTest, ConcurrentClientsAllGetAnswers)
{
    std::vector<std::thread> clients;
    // Atomic because all eight threads add to it at once.
    std::atomic<int> failures { 0 };
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c] {
            ProtocolPeer peer(m_service->port());
            std::string uid = peer.registerUser();
            std::string order = peer.data("create.order", uid, { { "title", "并发" } })["order_id"];
            for (int i = 0; i < 25; ++i) {
                json reply = peer.call("query.exnum", uid, { { "order_id", order }, { "exid", "anda" }, { "exnum", "C" + std::to_string(c % 3) } });
                // A bool adds as 0 or 1, so failures counts the replies that are not a code-0
                // object.
                failures += !reply.is_object() || reply["code"] != 0;
            }
        });
    }
    // Join before reading failures, so every count is in and no thread is still talking to the
    // service when the fixture ends.
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures, 0);
    expectStillServing();
}

} // namespace
