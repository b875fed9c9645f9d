// share-open-api: the share service's open API on loopback, over http and https.
//
//   share-open-api --cert PEM --key PEM [--port N] [--https-port N] [--db PATH]
//                  [--token-lifetime SECONDS] [--approve] [--host NAME]
//
// --port 0 (the default) picks free ports for both servers. The first line on stdout is
// "listening on 127.0.0.1:PORT" (http), the second "https on 127.0.0.1:PORT". --approve makes the
// authorise page sign in at once. One JSON log line per request goes to stderr. SIGINT and
// SIGTERM stop it, ending any stalled reply.
#include "tools/https-service/https_service.h"
#include "tools/share-open-api/open_api.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

int usage()
{
    std::fputs("usage: share-open-api --cert PEM --key PEM [--port N] [--https-port N] [--db PATH] [--token-lifetime SECONDS] [--approve] [--host NAME]\n",
        stderr);
    return 2;
}

bool number(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end && *end == 0 && *text;
}

} // namespace

int main(int argc, char** argv)
{
    shareapi::Settings settings;
    std::string certificate, key;
    long port = 0, httpsPort = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--approve")
            settings.approveAtOnce = true;
        else if (arg == "--cert" && hasValue)
            certificate = argv[++i];
        else if (arg == "--key" && hasValue)
            key = argv[++i];
        else if (arg == "--db" && hasValue)
            settings.database = argv[++i];
        else if (arg == "--host" && hasValue)
            settings.host = argv[++i];
        else if (arg == "--port" && hasValue) {
            if (!number(argv[++i], port))
                return usage();
        } else if (arg == "--https-port" && hasValue) {
            if (!number(argv[++i], httpsPort))
                return usage();
        } else if (arg == "--token-lifetime" && hasValue) {
            if (!number(argv[++i], settings.tokenLifetime))
                return usage();
        } else
            return usage();
    }
    if (certificate.empty() || key.empty())
        return usage();

    // Signals are taken by one thread with sigwait, so the servers' threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        shareapi::OpenApi api(settings);
        httplib::Server http;
        tools::HTTPSService https(certificate, key);
        if (!https.isValid()) {
            std::fprintf(stderr, "share-open-api: cannot load the certificate or key\n");
            return 1;
        }
        // One request per connection, as on the https side, so stopping never waits on an idle client.
        http.set_keep_alive_max_count(1);
        http.set_payload_max_length(tools::MaxRequestBodyBytes);
        api.addRoutes(http, "http");
        api.addRoutes(https.server(), "https");
        int httpBound = port ? (http.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1) : http.bind_to_any_port("127.0.0.1");
        if (httpBound <= 0) {
            std::fprintf(stderr, "share-open-api: cannot bind the http port\n");
            return 1;
        }
        std::thread httpThread([&] { http.listen_after_bind(); });
        int httpsBound = https.start(static_cast<int>(httpsPort));
        if (httpsBound <= 0) {
            std::fprintf(stderr, "share-open-api: cannot bind the https port\n");
            http.stop();
            httpThread.join();
            return 1;
        }
        std::printf("listening on 127.0.0.1:%d\nhttps on 127.0.0.1:%d\n", httpBound, httpsBound);
        std::fflush(stdout);

        int received = 0;
        sigwait(&signals, &received);
        api.release();
        http.stop();
        https.stop();
        httpThread.join();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "share-open-api: %s\n", error.what());
        return 1;
    }
    return 0;
}
