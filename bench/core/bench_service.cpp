// The service client's request path.
//  - Packing an envelope (JSON text, request cipher, Base64, escaping) against DES alone on the
//    same JSON bytes: what the client adds around the cipher.
//  - Round trips to the local tracking service on loopback with 8 concurrent clients: a packed
//    "get.info.list" sent synchronously and its reply read.
// The tracking service is the one built beside this program (or $DIRU_TRACKING_SERVICE).
#include "core/service/cipher_util.h"
#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/service/service_reply.h"

#include "base/json/svc_json_writer.h"

#include "platform/crypto/des.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so that posix_spawn can pass this program's environment on to the service it
// starts.
extern char** environ;

namespace {

const std::string Qua = "1|5.100000|递如|1|zh-Hans|Asia/Shanghai|320x480|iPhone|ec4dbfed24b39dbe1e84fa559632a642|02:1A:2B:3C:4D:5E|1000|1377993600";

// Builds a new envelope dictionary on each call. Both the pack and the DES benchmarks call it, so
// both work on the same content.
std::shared_ptr<ns::Dictionary> queryEnvelope()
{
    auto params = ns::Dictionary::create({ { "order_id", ns::str("10023") }, { "exid", ns::str("sf") }, { "exnum", ns::str("SF1029384756") } });
    return ns::Dictionary::create({ { "qua", ns::str(Qua) }, { "ver", ns::Number::numberWithInt(2) }, { "cmd", ns::str("query.exnum") },
        { "uid", ns::str("1000234") }, { "param", params } });
}

// The envelope is built once, outside the loop, so only packBody is timed. DoNotOptimize keeps the
// packed result from being dropped as unused.
void BM_PackEnvelope(benchmark::State& state)
{
    auto envelope = queryEnvelope();
    for (auto _ : state)
        benchmark::DoNotOptimize(core::ServerEngine::packBody(*envelope));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackEnvelope);

void BM_DesAloneOnTheSameBytes(benchmark::State& state)
{
    // The JSON text and the key are prepared before the loop, so the loop times desCbcEncrypt
    // alone.
    std::string json = base::JSONRepresentation(queryEnvelope())->utf8();
    std::string key = core::CipherUtil::initKey(core::ServiceEndpoint::RequestCipherSeed)->utf8();
    // Views a string's bytes as a uint8_t span without copying them. The key and the JSON string
    // live until the function returns, which covers every call.
    auto bytes = [](std::string_view text) { return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::desCbcEncrypt(bytes(key), bytes(core::ServiceEndpoint::RequestCipherIV), bytes(json)));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(json.size()));
}
BENCHMARK(BM_DesAloneOnTheSameBytes);

// The local tracking service, started once for the program and stopped at exit.
class LocalService {
public:
    // The function-local static starts the service on the first call only. C++ makes this
    // initialisation thread-safe, so eight benchmark threads calling at once still spawn one
    // child, and the destructor runs at program exit.
    static LocalService& shared()
    {
        static LocalService service;
        return service;
    }
    const std::string& url() const { return m_url; }
    ~LocalService()
    {
        // Sending SIGTERM and then calling waitpid keeps the child from outliving the program or
        // staying behind as a zombie. Nothing is done when the spawn failed and m_pid is -1.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    // When the pipe, the spawn or the read of the first line fails, or that line has no colon,
    // m_url stays empty. BM_RoundTripToLocalService treats an empty URL as a service that did not
    // start.
    LocalService()
    {
        std::string path;
        if (const char* given = std::getenv("DIRU_TRACKING_SERVICE"))
            path = given;
        else
            path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../../tools/tracking-service/tracking-service").string();
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, so the line it prints can be read here.
        // Its stderr goes to /dev/null, and the child closes its copy of the read end.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = { path.c_str(), "--port", "0", "--seed", "1", nullptr };
        // On failure m_pid becomes -1, which skips both the read below and the kill in the
        // destructor.
        if (::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // "listening on 127.0.0.1:PORT"
        FILE* out = ::fdopen(fds[0], "r");
        // fgets blocks until the child writes a line or closes its stdout, and keeps at most 127
        // characters.
        char line[128] = {};
        if (m_pid > 0 && out && std::fgets(line, sizeof line, out)) {
            std::string text = line;
            auto colon = text.rfind(':');
            if (colon != std::string::npos)
                m_url = "http://127.0.0.1:" + std::to_string(std::atoi(text.c_str() + colon + 1)) + "/api";
        }
        if (out)
            std::fclose(out);
    }

    // -1 means that no child is running.
    pid_t m_pid = -1;
    std::string m_url;
};

void BM_RoundTripToLocalService(benchmark::State& state)
{
    // A sandbox of its own, removed at exit.
    static struct Home {
        // The process id in the folder name keeps two runs at the same time from sharing a
        // sandbox.
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("diru-bench-" + std::to_string(::getpid()));
        ~Home()
        {
            // The error_code overload means a failed removal at exit is ignored rather than
            // thrown.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } home;
    static std::once_flag once;
    static std::shared_ptr<core::ServerEngine> engine;
    static std::string body;
    // Only the first thread sets the sandbox root and the endpoint, gets the engine and packs the
    // body. The other threads wait until this is done and then share the results. The root and the
    // endpoint are set before the engine is first obtained.
    std::call_once(once, [] {
        ns::sandbox::setRoot(home.path.string());
        core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { LocalService::shared().url(), 60 });
        engine = core::ServerEngine::sharedServerEngine();
        auto envelope = ns::Dictionary::create({ { "qua", ns::str(Qua) }, { "ver", ns::Number::numberWithInt(2) },
            { "cmd", ns::str("get.info.list") }, { "uid", ns::str("0") } });
        body = core::ServerEngine::packBody(*envelope);
    });
    // Every thread checks the URL, so each thread skips when the service is not up.
    if (LocalService::shared().url().empty()) {
        state.SkipWithError("the tracking service did not start");
        return;
    }
    int64_t failures = 0;
    for (auto _ : state) {
        // A missing reply or a non-zero code is counted as a failure instead of stopping the
        // benchmark, so the timing goes on.
        auto reply = core::ServiceReply::read(engine->sendSyncData(body).get());
        if (!reply || reply->code != 0)
            ++failures;
    }
    state.SetItemsProcessed(state.iterations());
    // kAvgThreads divides the sum over all threads by the thread count, so the figure shows the
    // average number of failures per thread.
    state.counters["failures"] = benchmark::Counter(double(failures), benchmark::Counter::kAvgThreads);
}
// UseRealTime reports wall-clock time, which includes the time each thread spends waiting on the
// network.
BENCHMARK(BM_RoundTripToLocalService)->Threads(8)->UseRealTime();

} // namespace
