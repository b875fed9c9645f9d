// stats-collector: the local end of the application's usage statistics uploads.
//
//   stats-collector [--port N] [--record PATH] [--mode 200|500|stall]
//
// --port 0 picks a free port. The first line on stdout is "listening on 127.0.0.1:PORT".
// Each POST to /app.gif becomes one JSON line in the record (stderr without --record): the time,
// the request's Host and Content-Length, the body's size, the answer, and the inflated log or
// why the body was refused. A sound body is answered by the mode: 200, 500, or no answer until
// the mode changes or the client gives up; a refused one with 400. PUT /mode with "200", "500"
// or "stall" changes the mode while it runs; GET /mode reads it.
#include "collector.h"

#include "collector_support.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

struct State {
    std::mutex lock;
    std::condition_variable changed;
    collector::Mode mode = collector::Mode::Ok;
    bool stopping = false;
    collector_support::Record record;
};

State g_state;

std::string utcNow()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 8650;
    std::string recordPath;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc || (arg != "--port" && arg != "--record" && arg != "--mode")) {
            std::fprintf(stderr, "usage: stats-collector [--port N] [--record PATH] [--mode 200|500|stall]\n");
            return 2;
        }
        const std::string value = argv[i + 1];
        if (arg == "--port") {
            auto parsed = collector_support::parsePort(value);
            if (!parsed) {
                std::fprintf(stderr, "stats-collector: bad port: %s\n", value.c_str());
                return 2;
            }
            port = *parsed;
        } else if (arg == "--record") {
            recordPath = value;
        } else {
            auto mode = collector::parseMode(value);
            if (!mode) {
                std::fprintf(stderr, "stats-collector: bad mode: %s\n", value.c_str());
                return 2;
            }
            g_state.mode = *mode;
        }
    }
    if (!recordPath.empty()) {
        if (!g_state.record.open(recordPath)) {
            std::fprintf(stderr, "stats-collector: cannot open %s\n", recordPath.c_str());
            return 1;
        }
    }

    httplib::Server server;
    server.set_payload_max_length(64u << 20);
    server.Post("/app.gif", [](const httplib::Request& request, httplib::Response& response) {
        nlohmann::ordered_json line;
        line["time"] = utcNow();
        line["host"] = request.get_header_value("Host");
        line["contentLength"] = request.get_header_value("Content-Length");
        line["bodySize"] = request.body.size();
        auto reading = collector::readUpload(request.body);
        int status = 400;
        if (reading.log) {
            std::unique_lock lock(g_state.lock);
            // A stalled answer waits for another mode (bounded, so the server can always stop).
            g_state.changed.wait_for(lock, std::chrono::minutes(2), [] { return g_state.mode != collector::Mode::Stall || g_state.stopping; });
            status = g_state.mode == collector::Mode::Fail ? 500 : g_state.mode == collector::Mode::Stall ? 503 : 200;
            line["log"] = *reading.log;
        } else {
            line["refused"] = reading.refusal;
        }
        line["status"] = status;
        g_state.record.write(line);
        response.status = status;
        response.set_content(status == 200 ? "OK" : reading.refusal, "text/plain");
    });
    server.Put("/mode", [](const httplib::Request& request, httplib::Response& response) {
        auto mode = collector::parseMode(request.body);
        if (!mode) {
            response.status = 400;
            response.set_content("mode is 200, 500 or stall\n", "text/plain");
            return;
        }
        {
            std::lock_guard lock(g_state.lock);
            g_state.mode = *mode;
        }
        g_state.changed.notify_all();
        response.set_content(std::string(collector::modeName(*mode)) + "\n", "text/plain");
    });
    server.Get("/mode", [](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(g_state.lock);
        response.set_content(std::string(collector::modeName(g_state.mode)) + "\n", "text/plain");
    });

    const int status = collector_support::serve(server, port, "stats-collector");
    {
        std::lock_guard lock(g_state.lock);
        g_state.stopping = true;
    }
    g_state.changed.notify_all();
    return status;
}
