#include "tools/tracking-service/http_front.h"

#include "tools/tracking-service/deal_pictures.h"
#include "tools/tracking-service/envelope.h"
#include "tools/tracking-service/logos.h"
#include "tools/tracking-service/pages.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracking {

namespace {

// Bodies of real requests are a few kilobytes; anything far beyond is refused unread.
constexpr size_t kMaxBodyBytes = 1 << 20;
// Each keep-alive connection holds a worker while it waits; enough for a hundred clients.
constexpr size_t kWorkers = 128;

int64_t unixNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// What the handler learnt about a request, for the log line the logger writes after the
// reply; both run on the same worker thread, one request after the other.
struct RequestNote {
    std::chrono::steady_clock::time_point start;
    std::string cmd;
    std::string uid;
    int code { -1 };
    std::string message;
    // Held one by one and dropped by the test: no reply went out.
    bool dropped { false };
};
thread_local RequestNote t_note;

// Client-chosen text in the log: control characters would break the one-line rule.
std::string printable(const std::string& text, size_t limit = 120)
{
    std::string out;
    for (char c : text.substr(0, limit))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return text.size() > limit ? out + "..." : out;
}

std::string quoteForLog(const std::string& text)
{
    std::string out = "\"";
    for (char c : printable(text, 300)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string wordForLog(const std::string& text)
{
    if (text.empty())
        return "-";
    std::string out = printable(text, 64);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

void logRequest(const httplib::Request& request, const httplib::Response& response)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    double ms = 0;
    if (t_note.start != std::chrono::steady_clock::time_point())
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_note.start).count();

    std::string line = std::string(stamp) + " " + request.remote_addr + ":" + std::to_string(request.remote_port) + " " + printable(request.method) + " "
        + printable(request.path) + " " + std::to_string(response.status) + " in=" + std::to_string(request.body.size());
    if (t_note.dropped) {
        line += " cmd=" + wordForLog(t_note.cmd) + " uid=" + wordForLog(t_note.uid) + " code=dropped";
    } else if (t_note.code >= 0) {
        line += " cmd=" + wordForLog(t_note.cmd) + " uid=" + wordForLog(t_note.uid) + " code=" + std::to_string(t_note.code);
        if (!t_note.message.empty())
            line += " msg=" + quoteForLog(t_note.message);
    }
    char duration[32];
    std::snprintf(duration, sizeof duration, " %.2fms\n", ms);
    line += duration;
    // One write per line keeps lines from concurrent requests whole.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    t_note = RequestNote {};
}

void replyJson(httplib::Response& response, const nlohmann::json& body)
{
    response.set_content(dumpJson(body), "application/json; charset=utf-8");
}

const char* const kNamedParams[] = { "order_id", "exid", "exnum", "title" };

// What a request held one by one named, as "key=value" words, for a test to tell requests apart.
std::string heldRequestAbout(const Envelope& envelope)
{
    std::string about;
    if (!envelope.param.is_object())
        return about;
    for (const char* key : kNamedParams) {
        auto value = envelope.param.find(key);
        if (value == envelope.param.end())
            continue;
        std::string text = value->is_string() ? value->get<std::string>() : dumpJson(*value);
        about += (about.empty() ? "" : " ") + std::string(key) + "=" + wordForLog(text);
    }
    return about;
}

// A request held one by one that the test ends other than by answering it: the command never runs.
void endHeldRequest(const Envelope& envelope, const ReplyHold::Verdict& verdict, httplib::Response& response)
{
    t_note.cmd = envelope.cmd;
    t_note.uid = envelope.uid;
    switch (verdict.ending) {
    case ReplyHold::Ending::Refuse: {
        t_note.code = verdict.code;
        t_note.message = verdict.message;
        auto reply = makeErrorReply(verdict.code, verdict.message, envelope.cmd, unixNow());
        // As a refusal of one shipment does: it names the order and number it was about.
        auto named = nlohmann::json::object();
        if (envelope.param.is_object())
            for (const char* key : { "order_id", "exid", "exnum" })
                if (auto value = envelope.param.find(key); value != envelope.param.end())
                    named[key] = *value;
        reply["data"] = std::move(named);
        replyJson(response, reply);
        break;
    }
    case ReplyHold::Ending::AnswerWithoutOrderID:
        t_note.code = Success;
        t_note.message = "answered without an order id";
        replyJson(response, makeReply(envelope.cmd, { { "order_id", "" } }, unixNow()));
        break;
    case ReplyHold::Ending::Drop:
    case ReplyHold::Ending::Answer:
        // The head and a byte of the body go out, then the connection closes: the client sees it
        // lost mid-reply (a connection closed before any byte would be sent again by the client's
        // library, and the request would not have failed at all).
        t_note.dropped = true;
        response.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{", 1);
            return false;
        });
        break;
    }
}

} // namespace

// The library listens with a backlog of five; a burst of a hundred clients connecting at once
// would then wait a second for SYN retransmits. Listening again on the bound socket raises it.
class HttpFront::Server : public httplib::Server {
public:
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    // A worker holding an idle keep-alive connection waits out the library's keep-alive timeout
    // (5 s) before it looks at the stop, and the stop waits for every worker: shutting the
    // reading side of the connections on our port ends those waits at once, while a reply still
    // being written goes out whole.
    void endIdleConnections(int port)
    {
        if (port <= 0)
            return;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            int fd = std::atoi(entry.path().filename().c_str());
            struct stat status {};
            if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
                continue;
            sockaddr_in local {}, peer {};
            socklen_t localLength = sizeof local, peerLength = sizeof peer;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || local.sin_family != AF_INET
                || ntohs(local.sin_port) != port)
                continue;
            // The listening socket has no peer.
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
                ::shutdown(fd, SHUT_RD);
        }
    }

    std::atomic<int> boundPort { -1 };
};

HttpFront::HttpFront(TrackingService& service)
    : m_service(service)
    , m_server(std::make_unique<Server>())
{
    auto& server = *m_server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second service share the port
    // and take half the requests; reusing the address after a restart is all that is wanted.
    server.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_note = RequestNote {};
        t_note.start = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The protocol answers every envelope with HTTP 200; failures are in the reply's code.
    server.Post("/api", [this](const httplib::Request& request, httplib::Response& response) {
        if (m_hold.holdsEach()) {
            auto opened = openEnvelope(request.body);
            if (auto* envelope = std::get_if<Envelope>(&opened)) {
                auto verdict = m_hold.waitBeforeRunning(envelope->cmd, heldRequestAbout(*envelope));
                if (verdict.ending != ReplyHold::Ending::Answer) {
                    endHeldRequest(*envelope, verdict, response);
                    return;
                }
            }
        }
        auto outcome = m_service.handleRequest(request.body, unixNow());
        t_note.cmd = outcome.cmd;
        t_note.uid = outcome.uid;
        t_note.code = outcome.code;
        t_note.message = outcome.message;
        pointLogosAtHost(outcome.reply, request.get_header_value("Host"));
        pointDealPicturesAtHost(outcome.reply, request.get_header_value("Host"));
        replyJson(response, outcome.reply);
        m_hold.wait(outcome.cmd);
    });

    installLogoRoutes(server);
    installDealPictureRoutes(server);

    server.Get("/push/pending", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("token");
        if (token.empty()) {
            response.status = 400;
            replyJson(response, { { "error", "missing token" } });
            return;
        }
        replyJson(response, m_service.takePendingPushes(token));
    });

    // Form fields (or query) token and uid; from then on progress of that user's orders queues
    // payloads for the token.
    server.Post("/push/register", [this](const httplib::Request& request, httplib::Response& response) {
        std::string token = request.get_param_value("token");
        std::string uid = request.get_param_value("uid");
        if (!m_service.registerPushToken(uid, token, unixNow())) {
            response.status = 400;
            replyJson(response, { { "error", "a token and a user id are required" } });
            return;
        }
        replyJson(response, { { "token", token }, { "uid", uid } });
    });

    server.Get("/goods/favourites", [this](const httplib::Request& request, httplib::Response& response) {
        auto favourites = m_service.favouritesOf(request.get_param_value("uid"));
        if (!favourites) {
            response.status = 400;
            replyJson(response, { { "error", "a user id is required" } });
            return;
        }
        replyJson(response, *favourites);
    });

    // Form fields (or query) cmd, code (non-zero) and msg: the next request of cmd is refused so.
    server.Post("/control/refuse-next", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        std::string codeText = request.get_param_value("code");
        int code = 0;
        auto [end, error] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
        if (cmd.empty() || error != std::errc() || end != codeText.data() + codeText.size() || code == 0) {
            response.status = 400;
            replyJson(response, { { "error", "a command and a non-zero code are required" } });
            return;
        }
        std::string msg = request.get_param_value("msg");
        m_service.refuseNext(cmd, code, msg);
        replyJson(response, { { "cmd", cmd }, { "code", code }, { "msg", msg } });
    });

    // Form field (or query) cmd: its replies wait from now on, until released.
    server.Post("/control/hold", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        if (cmd.empty()) {
            response.status = 400;
            replyJson(response, { { "error", "a command is required" } });
            return;
        }
        std::string countText = request.get_param_value("count");
        size_t count = 0;
        if (!countText.empty()) {
            auto [end, error] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
            if (error != std::errc() || end != countText.data() + countText.size()) {
                response.status = 400;
                replyJson(response, { { "error", "count is a whole number" } });
                return;
            }
        }
        m_hold.hold(cmd, count);
        replyJson(response, { { "cmd", cmd }, { "held", m_hold.waiting(cmd) } });
    });
    server.Post("/control/release", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        if (cmd.empty()) {
            response.status = 400;
            replyJson(response, { { "error", "a command is required" } });
            return;
        }
        size_t released = m_hold.waiting(cmd);
        m_hold.release(cmd);
        replyJson(response, { { "cmd", cmd }, { "released", released } });
    });
    server.Get("/control/held", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        replyJson(response, { { "cmd", cmd }, { "held", m_hold.waiting(cmd) } });
    });

    // Form field (or query) cmd: from now on each of its requests waits, before it runs, until
    // ended on its own by /control/end-held.
    server.Post("/control/hold-each", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        if (cmd.empty()) {
            response.status = 400;
            replyJson(response, { { "error", "a command is required" } });
            return;
        }
        m_hold.holdEach(cmd);
        replyJson(response, { { "cmd", cmd } });
    });
    // Form field (or query) cmd: every request of it still waiting is answered; none waits any more.
    server.Post("/control/answer-each", [this](const httplib::Request& request, httplib::Response& response) {
        std::string cmd = request.get_param_value("cmd");
        if (cmd.empty()) {
            response.status = 400;
            replyJson(response, { { "error", "a command is required" } });
            return;
        }
        m_hold.answerEach(cmd);
        replyJson(response, { { "cmd", cmd } });
    });
    // {"held": [{"index", "cmd", "about"}]}: the requests waiting one by one, oldest first.
    server.Get("/control/held-each", [this](const httplib::Request&, httplib::Response& response) {
        auto held = nlohmann::json::array();
        for (const auto& ticket : m_hold.waitingEach())
            held.push_back({ { "index", ticket.index }, { "cmd", ticket.cmd }, { "about", ticket.about } });
        replyJson(response, { { "held", std::move(held) } });
    });
    // Form fields index and ending ("answer", "refuse" with code and msg, "no-order-id", "drop"):
    // ends that waiting request so. 404 when no such request waits.
    server.Post("/control/end-held", [this](const httplib::Request& request, httplib::Response& response) {
        std::string indexText = request.get_param_value("index");
        std::string ending = request.get_param_value("ending");
        unsigned long index = 0;
        auto [end, error] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
        ReplyHold::Verdict verdict;
        bool valid = error == std::errc() && end == indexText.data() + indexText.size() && index > 0;
        if (ending == "refuse") {
            std::string codeText = request.get_param_value("code");
            auto [codeEnd, codeError] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), verdict.code);
            valid = valid && codeError == std::errc() && codeEnd == codeText.data() + codeText.size() && verdict.code != 0;
            verdict.ending = ReplyHold::Ending::Refuse;
            verdict.message = request.get_param_value("msg");
        } else if (ending == "no-order-id") {
            verdict.ending = ReplyHold::Ending::AnswerWithoutOrderID;
        } else if (ending == "drop") {
            verdict.ending = ReplyHold::Ending::Drop;
        } else if (ending != "answer") {
            valid = false;
        }
        if (!valid) {
            response.status = 400;
            replyJson(response, { { "error", "an index and an ending (answer, refuse with a non-zero code, no-order-id, drop) are required" } });
            return;
        }
        if (!m_hold.end(index, verdict)) {
            response.status = 404;
            replyJson(response, { { "error", "no such request waits" } });
            return;
        }
        replyJson(response, { { "index", index }, { "ending", ending } });
    });

    // Last: it takes every other GET, answering only those for a page host.
    installPageRoutes(server);

    // Requests refused before a handler ran (too large, malformed, unknown path) still get JSON;
    // on /api in the protocol's reply shape, so a client reads a non-zero code.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty())
            return;
        std::string message = "request refused with HTTP " + std::to_string(response.status);
        if (request.path == "/api") {
            t_note.code = BadRequest;
            t_note.message = message;
            replyJson(response, makeErrorReply(BadRequest, message, "", unixNow()));
        } else {
            replyJson(response, { { "error", message } });
        }
    });

    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        t_note.code = ServerFailure;
        t_note.message = "unexpected failure";
        replyJson(response, makeErrorReply(ServerFailure, "unexpected failure", "", unixNow()));
    });

    // Logged as the reply is about to go out rather than after it went: a request the client
    // sends on reading a reply is then always logged after the request that caused it.
    server.set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) { logRequest(request, response); });
}

HttpFront::~HttpFront() = default;

int HttpFront::bind(int port)
{
    int bound = port;
    if (port == 0)
        bound = m_server->bind_to_any_port("127.0.0.1");
    else if (!m_server->bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound > 0) {
        m_server->widenBacklog();
        m_server->boundPort = bound;
    }
    return bound;
}

bool HttpFront::listen()
{
    return m_server->listen_after_bind();
}

void HttpFront::stop()
{
    // Held replies go first: the server waits for the workers that hold them.
    m_hold.stop();
    m_server->stop();
    m_server->endIdleConnections(m_server->boundPort);
}

} // namespace tracking
