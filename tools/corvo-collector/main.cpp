// corvo-collector: the local end of the partner kit's statistics reports.
//
//   corvo-collector [--port N] [--record PATH] [--mode ok|cfg|cfg-upper|500|stall|garbage] [--reply JSON]
//
// --port 0 picks a free port. The first line on stdout is "listening on 127.0.0.1:PORT".
// Each POST to /kkconnectutil/sdk becomes one JSON line in the record (stderr without --record):
// the request's Host, Connection, Content-Type and Content-Encoding, the raw body in hex, the
// events or why the batch was refused, and the status answered. A sound batch is answered by the
// mode: 200 with no body (ok); 200 with the reply text enciphered, "Content-Encoding" "rc4"
// (cfg) or "RC4" (cfg-upper); 500; no answer until the mode changes (stall); 200 with bytes that
// decipher to no JSON (garbage). A refused one gets 400. PUT /mode and PUT /reply change the mode
// and the reply text while it runs.
#include "corvo_collector.h"

#include "collector_support.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

const std::set<std::string> Modes { "ok", "cfg", "cfg-upper", "500", "stall", "garbage" };

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::string mode = "ok";
    std::string reply = "{}";
    bool stopping = false;
    collector_support::Record record;
};

State g_state;

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: corvo-collector [--port N] [--record PATH] [--mode ok|cfg|cfg-upper|500|stall|garbage] [--reply JSON]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 8660;
    std::string recordPath;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[i + 1];
        if (arg == "--port") {
            auto parsed = collector_support::parsePort(value);
            if (!parsed)
                return usage();
            port = *parsed;
        } else if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--mode" && Modes.contains(value)) {
            g_state.mode = value;
        } else if (arg == "--reply") {
            g_state.reply = value;
        } else {
            return usage();
        }
    }
    if (!recordPath.empty()) {
        if (!g_state.record.open(recordPath)) {
            std::fprintf(stderr, "corvo-collector: cannot open %s\n", recordPath.c_str());
            return 1;
        }
    }

    httplib::Server server;
    server.set_payload_max_length(64u << 20);
    server.Post("/kkconnectutil/sdk", [](const httplib::Request& request, httplib::Response& response) {
        std::map<std::string, std::string> headers;
        for (const char* name : { "Host", "Connection", "Content-Type", "Content-Encoding" }) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (request.has_header(name))
                headers[lower] = request.get_header_value(name);
        }
        nlohmann::ordered_json line;
        line["headers"] = headers;
        line["body"] = hex(request.body);
        auto reading = corvo_collector::readBatch(headers, request.body);
        int status = 400;
        std::string mode;
        std::string reply;
        if (reading.events) {
            std::unique_lock lock(g_state.lock);
            // A stalled answer waits for another mode (bounded, so that the server can always stop).
            g_state.changed.wait_for(lock, std::chrono::minutes(2), [] { return g_state.mode != "stall" || g_state.stopping; });
            mode = g_state.mode;
            reply = g_state.reply;
            status = mode == "500" ? 500 : mode == "stall" ? 503 : 200;
            line["events"] = *reading.events;
        } else {
            line["refused"] = reading.refusal;
        }
        line["mode"] = mode;
        line["status"] = status;
        g_state.record.write(line);
        response.status = status;
        if (status == 200 && (mode == "cfg" || mode == "cfg-upper")) {
            response.set_header("Content-Encoding", mode == "cfg" ? "rc4" : "RC4");
            response.set_content(corvo_collector::rc4(reply), "application/octet-stream");
        } else if (status == 200 && mode == "garbage") {
            response.set_header("Content-Encoding", "rc4");
            response.set_content(corvo_collector::rc4("\x01\x02not json at all{{"), "application/octet-stream");
        } else if (status == 400) {
            response.set_content(reading.refusal, "text/plain");
        }
    });
    server.Put("/mode", [](const httplib::Request& request, httplib::Response& response) {
        if (!Modes.contains(request.body)) {
            response.status = 400;
            response.set_content("mode is ok, cfg, cfg-upper, 500, stall or garbage\n", "text/plain");
            return;
        }
        {
            std::lock_guard lock(g_state.lock);
            g_state.mode = request.body;
        }
        g_state.changed.notify_all();
        response.set_content(request.body + "\n", "text/plain");
    });
    server.Put("/reply", [](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(g_state.lock);
        g_state.reply = request.body;
        response.set_content("ok\n", "text/plain");
    });

    const int status = collector_support::serve(server, port, "corvo-collector");
    {
        std::lock_guard lock(g_state.lock);
        g_state.stopping = true;
    }
    g_state.changed.notify_all();
    return status;
}
