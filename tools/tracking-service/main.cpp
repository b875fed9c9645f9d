// tracking-service: the local tracking service on loopback.
//
//   tracking-service [--port N] [--db PATH] [--seed N] [--announce-version V] [--reply-delay MS]
//
// --port 0 picks a free port. The first line on stdout is "listening on 127.0.0.1:PORT"; the
// second, "pages for HOST HOST ...", names the hosts of the links it serves pages for (pages.h),
// for the client's host map to point at the same port.
// Without --db the store is a fresh file in a temporary folder, removed on exit. Without
// --seed the seed is 1: a number's route follows from its courier and number alone, the same on
// every start and machine (another seed tells other stories). --announce-version offers V as a
// newer version in the base information. --reply-delay has every
// reply of the protocol wait MS milliseconds, as over a slow link. SIGINT and SIGTERM stop it cleanly.
#include "tools/folder-support/temporary_folder.h"
#include "tools/tracking-service/commands.h"
#include "tools/tracking-service/http_front.h"
#include "tools/tracking-service/pages.h"
#include "tools/tracking-service/sqlite.h"
#include "tools/tracking-service/store.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDefaultPort = 8640;
// Every start tells the same story of each number, so a restart does not send a parcel elsewhere.
constexpr uint64_t kDefaultSeed = 1;

struct Options {
    int port { kDefaultPort };
    std::string db;
    std::optional<uint64_t> seed;
    std::string announcedVersion;
    int replyDelayMs { 0 };
};

void usage(std::FILE* out)
{
    std::fputs("usage: tracking-service [--port N] [--db PATH] [--seed N] [--announce-version V] [--reply-delay MS]\n"
               "  --port N   loopback port to listen on (default 8640; 0 picks a free one)\n"
               "  --db PATH  SQLite file of the store (default: a new file in a temporary folder)\n"
               "  --seed N   seed of the tracking progress (default: 1)\n"
               "  --announce-version V  offer version V as an update in the base information\n"
               "  --reply-delay MS  answer every request of the protocol MS milliseconds late (default 0)\n",
        out);
}

template<typename T>
std::optional<T> parseNumber(std::string_view text)
{
    T value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Options, or nullopt after printing why not; `exitCode` says how to leave.
std::optional<Options> parseOptions(int argc, char** argv, int& exitCode)
{
    Options options;
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (i + 1 >= argc || (arg != "--port" && arg != "--db" && arg != "--seed" && arg != "--announce-version" && arg != "--reply-delay")) {
            std::fprintf(stderr, "tracking-service: unknown option or missing value: %s\n", argv[i]);
            usage(stderr);
            return std::nullopt;
        }
        std::string_view value = argv[++i];
        if (arg == "--port") {
            auto port = parseNumber<int>(value);
            if (!port || *port < 0 || *port > 65535) {
                std::fprintf(stderr, "tracking-service: bad port: %s\n", argv[i]);
                return std::nullopt;
            }
            options.port = *port;
        } else if (arg == "--reply-delay") {
            auto delay = parseNumber<int>(value);
            // Beyond a few minutes every client has given up long before.
            if (!delay || *delay < 0 || *delay > 600000) {
                std::fprintf(stderr, "tracking-service: bad reply delay: %s\n", argv[i]);
                return std::nullopt;
            }
            options.replyDelayMs = *delay;
        } else if (arg == "--announce-version") {
            if (value.empty()) {
                std::fputs("tracking-service: empty --announce-version\n", stderr);
                return std::nullopt;
            }
            options.announcedVersion = value;
        } else if (arg == "--db") {
            if (value.empty()) {
                std::fputs("tracking-service: empty --db path\n", stderr);
                return std::nullopt;
            }
            options.db = value;
        } else {
            options.seed = parseNumber<uint64_t>(value);
            if (!options.seed) {
                std::fprintf(stderr, "tracking-service: bad seed: %s\n", argv[i]);
                return std::nullopt;
            }
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    auto options = parseOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;

    // A peer that hangs up mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Stop signals are taken by one thread with sigwait; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The default store's folder, removed with everything in it when the service ends.
    std::optional<folder_support::TemporaryFolder> folder;
    if (options->db.empty()) {
        try {
            folder.emplace("tracking-service");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tracking-service: %s\n", error.what());
            return 1;
        }
        options->db = folder->path() + "/tracking.db";
    }
    uint64_t seed = options->seed ? *options->seed : kDefaultSeed;

    try {
        tracking::TrackingStore store(options->db);
        tracking::TrackingService service(store, seed);
        service.announceVersion(options->announcedVersion);
        tracking::HttpFront front(service);
        front.replyHold().setDelay(std::chrono::milliseconds(options->replyDelayMs));

        int port = front.bind(options->port);
        if (port < 0) {
            std::fprintf(stderr, "tracking-service: cannot listen on 127.0.0.1:%d\n", options->port);
            return 1;
        }
        std::printf("listening on 127.0.0.1:%d\npages for", port);
        for (const auto& host : tracking::pageHosts())
            std::printf(" %s", host.c_str());
        std::printf("\n");
        std::fflush(stdout);
        std::fprintf(stderr, "tracking-service: http://127.0.0.1:%d/api, store %s, seed %llu\n", port, options->db.c_str(),
            static_cast<unsigned long long>(seed));

        std::mutex mutex;
        std::condition_variable ended;
        bool serving = true;
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            // A stop that comes before the server has started its loop is lost: repeat it.
            std::unique_lock lock(mutex);
            while (serving) {
                front.stop();
                ended.wait_for(lock, std::chrono::milliseconds(20));
            }
        });
        bool served = front.listen();
        {
            std::lock_guard lock(mutex);
            serving = false;
        }
        ended.notify_all();
        // Wakes the stopper when serving ended for another reason; harmless after a signal.
        ::kill(::getpid(), SIGTERM);
        stopper.join();
        std::fputs("tracking-service: stopped\n", stderr);
        return served ? 0 : 1;
    } catch (const tracking::SqliteError& error) {
        std::fprintf(stderr, "tracking-service: store: %s\n", error.what());
        return 1;
    }
}
