// The HTTP request library against raw libcurl (multi interface, same concurrency, kept-alive
// connections), both talking to one local nginx: 1,000 small GETs through the shared queue, and
// one 100 MB download to a file, whose resident memory must stay flat.
//
// Run once each (scripts/bench); the figures that matter are items per second (or bytes per
// second) of each pair, and rss_growth_MB of the library's download.
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "tools/folder-support/temporary_folder.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SmallRequests = 1000;
constexpr int Concurrency = 4;
constexpr size_t DownloadSize = 100u * 1024 * 1024;

uint64_t fileSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The cores the benchmarks' servers run on. A client pinned to a core (taskset) must not share it
// with its server: on one core the two take turns, and the figure then measures how the
// scheduler hands the core between them rather than the client. BENCH_SERVER_CPUS ("7", "6,7",
// "4-7") names the servers' cores; without it a server gets every core the client was not given
// (all of them when the client was given all). Empty when the servers keep the client's cores.
cpu_set_t serverCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (const char* list = std::getenv("BENCH_SERVER_CPUS"); list && *list) {
        for (const char* at = list; *at;) {
            char* end = nullptr;
            long first = std::strtol(at, &end, 10), last = first;
            if (end == at)
                break;
            if (*end == '-') {
                at = end + 1;
                last = std::strtol(at, &end, 10);
            }
            for (long core = first; core <= last && core < CPU_SETSIZE; ++core)
                if (core >= 0)
                    CPU_SET(static_cast<int>(core), &cores);
            at = *end == ',' ? end + 1 : end;
            if (*end != ',' && *end)
                break;
        }
        return cores;
    }
    cpu_set_t client;
    CPU_ZERO(&client);
    if (::sched_getaffinity(0, sizeof client, &client) != 0)
        return cores;
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (int core = 0; core < online && core < CPU_SETSIZE; ++core)
        if (!CPU_ISSET(core, &client))
            CPU_SET(core, &cores);
    return cores;
}

// The cores in `cores`, as taskset writes them ("6,7"); "the client's" for none.
std::string coreList(const cpu_set_t& cores)
{
    std::string list;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &cores))
            list += (list.empty() ? "" : ",") + std::to_string(core);
    return list.empty() ? "the client's" : list;
}

// A server started in a child process, stopped and reaped when its owner goes.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs `exec` (which replaces the child, or returns when it could not) and waits until the
    // server accepts connections on `port`; false when it never does.
    bool start(int port, const std::function<void()>& exec)
    {
        const cpu_set_t cores = serverCores();
        m_pid = ::fork();
        if (m_pid == 0) {
            if (CPU_COUNT(&cores) > 0)
                ::sched_setaffinity(0, sizeof cores, &cores);
            exec();
            ::_exit(127);
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        for (int attempt = 0; attempt < 500; ++attempt) {
            int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            bool up = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (up)
                return true;
            ::poll(nullptr, 0, 10);
        }
        return false;
    }

private:
    int m_pid = -1;
};

int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether a benchmark's server came up; one that did not skips the benchmark, saying which.
bool serverUp(benchmark::State& state, bool up, const char* name)
{
    if (!up)
        state.SkipWithError((std::string(name) + " did not start").c_str());
    return up;
}

// One nginx for the whole program, on a free loopback port, serving a folder of its own; both go
// when the program ends.
class Nginx {
public:
    static Nginx& shared()
    {
        static Nginx nginx;
        return nginx;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::string& folder() const { return m_folder.path(); }
    bool up() const { return m_up; }
    // Puts `content` at `path` (from the served root), readable by nginx's worker.
    void serve(const std::string& path, const std::string& content) const
    {
        std::string file = m_folder.path() + "/www" + path;
        std::ofstream(file, std::ios::binary) << content;
        ::chmod(file.c_str(), 0644);
    }

private:
    Nginx()
    {
        const std::string& dir = m_folder.path();
        // nginx's worker is not the owner: it must be able to reach and read the files, whatever
        // the umask left them.
        ::chmod(dir.c_str(), 0755);
        for (const char* sub : { "/www", "/temp", "/logs" }) {
            std::filesystem::create_directories(dir + sub);
            ::chmod((dir + sub).c_str(), 0755);
        }
        serve("/small.txt", std::string(512, 's'));
        {
            std::ofstream big(dir + "/www/big.bin", std::ios::binary);
            std::string block(1 << 20, 'b');
            for (size_t i = 0; i < DownloadSize / block.size(); ++i)
                big << block;
        }
        ::chmod((dir + "/www/big.bin").c_str(), 0644);
        m_port = freeLoopbackPort();
        std::ofstream(dir + "/nginx.conf") << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\ndaemon off;\nworker_processes 1;\n"
                                           << "events { worker_connections 256; }\nhttp {\n  access_log off;\n  keepalive_requests 100000;\n"
                                           << "  client_body_temp_path " << dir << "/temp/body;\n  proxy_temp_path " << dir << "/temp/proxy;\n"
                                           << "  fastcgi_temp_path " << dir << "/temp/f;\n  uwsgi_temp_path " << dir << "/temp/u;\n  scgi_temp_path " << dir << "/temp/s;\n"
                                           << "  server { listen 127.0.0.1:" << m_port << "; root " << dir << "/www; }\n}\n";
        // Built before the fork: the child only calls exec.
        std::string config = dir + "/nginx.conf";
        m_up = m_server.start(m_port, [&] {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            // Debian installs it in /usr/sbin, which a plain user's PATH may lack.
            if (::access("/usr/sbin/nginx", X_OK) == 0)
                ::execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", config.c_str(), nullptr);
            ::execlp("nginx", "nginx", "-p", dir.c_str(), "-c", config.c_str(), nullptr);
        });
    }
    // Declared first, destroyed last: the server stops before its folder goes.
    folder_support::TemporaryFolder m_folder { "bench-http" };
    int m_port = 0;
    bool m_up = false;
    ServerProcess m_server;
};

class Counter : public http::HttpRequestDelegate {
public:
    bool respondsToSelector(http::HttpSelector selector) const override { return selector == http::HttpSelector::RequestFinished || selector == http::HttpSelector::RequestFailed; }
    void requestFinished(http::HttpRequest& request) override
    {
        ++done;
        if (request.responseStatusCode() != 200)
            ++failed;
    }
    void requestFailed(http::HttpRequest&) override
    {
        ++done;
        ++failed;
    }
    int done = 0;
    int failed = 0;
};

// Says where the server ran, beside the figure.
void labelServerCores(benchmark::State& state)
{
    state.SetLabel("server cores: " + coreList(serverCores()));
}

void BM_SmallGets_SharedQueue(benchmark::State& state)
{
    ns::RunLoop::setMainThread();
    auto& nginx = Nginx::shared();
    if (!serverUp(state, nginx.up(), "nginx"))
        return;
    auto url = ns::URL::URLWithString(nginx.url("/small.txt"));
    auto batch = [&] {
        auto counter = std::make_shared<Counter>();
        for (int i = 0; i < SmallRequests; ++i) {
            auto request = http::HttpRequest::requestWithURL(url);
            request->setDelegate(counter);
            request->allowCompressedResponse = false;
            request->startAsynchronous();
        }
        ns::RunLoop::main()->runUntil([&] { return counter->done == SmallRequests; }, 600);
        return counter->failed == 0;
    };
    // One batch untimed, for each side: the library's first use and the server's first answers
    // are not what is compared.
    batch();
    for (auto _ : state) {
        if (!batch())
            state.SkipWithError("requests failed");
    }
    state.SetItemsProcessed(state.iterations() * SmallRequests);
    labelServerCores(state);
}

// One multi handle and its easy handles for every batch: the multi handle keeps the connections
// (its pool), as the library's queue keeps its own between batches.
class CurlMultiPeer {
public:
    CurlMultiPeer()
        : m_multi(curl_multi_init())
    {
        for (int i = 0; i < Concurrency; ++i)
            m_handles.push_back(curl_easy_init());
    }
    ~CurlMultiPeer()
    {
        for (CURL* easy : m_handles)
            curl_easy_cleanup(easy);
        curl_multi_cleanup(m_multi);
    }
    CurlMultiPeer(const CurlMultiPeer&) = delete;
    CurlMultiPeer& operator=(const CurlMultiPeer&) = delete;

    // Whether every one of `count` GETs of `url`, `Concurrency` at a time, answered 200.
    bool batch(const std::string& url, int count)
    {
        auto discard = +[](char*, size_t size, size_t items, void*) { return size * items; };
        int started = 0, finished = 0, failures = 0;
        auto launch = [&](CURL* easy) {
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_multi_add_handle(m_multi, easy);
            ++started;
        };
        for (CURL* easy : m_handles) {
            if (started < count)
                launch(easy);
        }
        while (finished < started) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = message->easy_handle;
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                if (message->data.result != CURLE_OK || status != 200)
                    ++failures;
                curl_multi_remove_handle(m_multi, easy);
                ++finished;
                if (started < count)
                    launch(easy);
            }
            if (finished < started)
                curl_multi_poll(m_multi, nullptr, 0, 100, nullptr);
        }
        return failures == 0;
    }

private:
    CURLM* m_multi;
    std::vector<CURL*> m_handles;
};

void BM_SmallGets_RawCurlMulti(benchmark::State& state)
{
    auto& nginx = Nginx::shared();
    if (!serverUp(state, nginx.up(), "nginx"))
        return;
    std::string url = nginx.url("/small.txt");
    CurlMultiPeer curl;
    // Untimed, as for the library: libcurl's global set-up happens on its first handle, and the
    // batch leaves the multi handle its connections.
    curl.batch(url, SmallRequests);
    for (auto _ : state) {
        if (!curl.batch(url, SmallRequests))
            state.SkipWithError("requests failed");
    }
    state.SetItemsProcessed(state.iterations() * SmallRequests);
    labelServerCores(state);
}

void BM_Download100MB_HttpRequest(benchmark::State& state)
{
    ns::RunLoop::setMainThread();
    auto& nginx = Nginx::shared();
    if (!serverUp(state, nginx.up(), "nginx"))
        return;
    std::string destination = nginx.folder() + "/download-library";
    long peak = 0, start = 0;
    for (auto _ : state) {
        start = residentKilobytes();
        peak = start;
        auto counter = std::make_shared<Counter>();
        auto request = http::HttpRequest::requestWithURL(ns::URL::URLWithString(nginx.url("/big.bin")));
        request->downloadDestinationPath = destination;
        request->allowCompressedResponse = false;
        request->setDelegate(counter);
        auto sampler = ns::Timer::timerWithTimeInterval(0.02, true, [&](ns::Timer&) { peak = std::max(peak, residentKilobytes()); });
        ns::RunLoop::main()->addTimer(sampler, ns::DefaultRunLoopMode);
        request->startAsynchronous();
        ns::RunLoop::main()->runUntil([&] { return counter->done == 1; }, 600);
        sampler->invalidate();
        if (counter->failed || request->responseStatusCode() != 200 || fileSize(destination) != DownloadSize)
            state.SkipWithError(("download failed: status " + std::to_string(request->responseStatusCode())).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DownloadSize));
    state.counters["rss_growth_MB"] = static_cast<double>(peak - start) / 1024.0;
    ::unlink(destination.c_str());
}

void BM_Download100MB_RawCurl(benchmark::State& state)
{
    auto& nginx = Nginx::shared();
    if (!serverUp(state, nginx.up(), "nginx"))
        return;
    std::string url = nginx.url("/big.bin");
    std::string destination = nginx.folder() + "/download-curl";
    long peak = 0, start = 0;
    for (auto _ : state) {
        start = residentKilobytes();
        peak = start;
        FILE* file = std::fopen(destination.c_str(), "wb");
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        std::fclose(file);
        if (result != CURLE_OK || status != 200 || fileSize(destination) != DownloadSize)
            state.SkipWithError(("download failed: status " + std::to_string(status)).c_str());
        peak = std::max(peak, residentKilobytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DownloadSize));
    state.counters["rss_growth_MB"] = static_cast<double>(peak - start) / 1024.0;
    ::unlink(destination.c_str());
}

// Throttling: one 2,000,000-byte download held to 200,000 bytes per second (about 10 s), and one
// upload of the same size to a python3 sink under the same limit. The figures: bytes_per_second
// and ratio_to_limit (within 0.85..1.15 for both), the whole size over the whole time. The first
// second's allowance goes out at once, and a sleeping transfer wakes at its next quarter-second
// status check: over a short transfer these two would pull the ratio apart.
constexpr unsigned long ThrottleLimit = 200000;
constexpr size_t ThrottledSize = 2000000;
// Twelve times what a transfer should take.
constexpr double ThrottledPatience = 120;

// A python3 server that reads and drops every POST body, answering 200.
class UploadSink {
public:
    static UploadSink& shared()
    {
        static UploadSink sink;
        return sink;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/sink"; }
    bool up() const { return m_up; }

private:
    UploadSink()
    {
        m_port = freeLoopbackPort();
        std::string script = "import http.server, sys\n"
                             "class Sink(http.server.BaseHTTPRequestHandler):\n"
                             "    protocol_version = 'HTTP/1.1'\n"
                             "    def do_POST(self):\n"
                             "        left = int(self.headers.get('Content-Length', '0'))\n"
                             "        while left > 0:\n"
                             "            got = self.rfile.read(min(left, 65536))\n"
                             "            if not got: break\n"
                             "            left -= len(got)\n"
                             "        self.send_response(200)\n"
                             "        self.send_header('Content-Length', '2')\n"
                             "        self.end_headers()\n"
                             "        self.wfile.write(b'ok')\n"
                             "    def log_message(self, *args): pass\n"
                             "http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Sink).serve_forever()\n";
        std::string port = std::to_string(m_port);
        m_up = m_server.start(m_port, [&] { ::execlp("python3", "python3", "-c", script.c_str(), port.c_str(), nullptr); });
    }
    int m_port = 0;
    bool m_up = false;
    ServerProcess m_server;
};

// Runs the main loop until `request` finishes; one still running after `seconds` is cancelled,
// so that it holds no bandwidth or connection through the benchmarks after it.
bool finishWithin(http::HttpRequest& request, double seconds)
{
    if (ns::RunLoop::main()->runUntil([&] { return request.isFinished(); }, seconds))
        return true;
    request.clearDelegatesAndCancel();
    return false;
}

// What a failed transfer ended with: its error, or its status and the bytes of its answer.
std::string outcome(http::HttpRequest& request)
{
    if (auto error = request.error())
        return error->localizedDescription();
    auto data = request.responseData();
    return "status " + std::to_string(request.responseStatusCode()) + ", " + std::to_string(data ? data->length() : 0) + " bytes received";
}

void reportRate(benchmark::State& state, double seconds)
{
    double rate = static_cast<double>(ThrottledSize) / seconds;
    state.counters["bytes_per_second"] = rate;
    state.counters["ratio_to_limit"] = rate / static_cast<double>(ThrottleLimit);
}

void BM_ThrottledDownload_200kBps(benchmark::State& state)
{
    ns::RunLoop::setMainThread();
    auto& nginx = Nginx::shared();
    if (!serverUp(state, nginx.up(), "nginx"))
        return;
    nginx.serve("/throttled.bin", std::string(ThrottledSize, 't'));
    auto url = ns::URL::URLWithString(nginx.url("/throttled.bin"));
    double seconds = 0;
    for (auto _ : state) {
        http::HttpRequest::setMaxBandwidthPerSecond(ThrottleLimit);
        auto request = http::HttpRequest::requestWithURL(url);
        request->allowCompressedResponse = false;
        auto started = std::chrono::steady_clock::now();
        request->startAsynchronous();
        bool finished = finishWithin(*request, ThrottledPatience);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        http::HttpRequest::setMaxBandwidthPerSecond(0);
        auto data = request->responseData();
        if (!finished)
            state.SkipWithError("throttled download did not finish in time");
        else if (request->error() || !data || data->length() != ThrottledSize)
            state.SkipWithError(("throttled download failed: " + outcome(*request)).c_str());
    }
    reportRate(state, seconds);
}

void BM_ThrottledUpload_200kBps(benchmark::State& state)
{
    ns::RunLoop::setMainThread();
    auto& sink = UploadSink::shared();
    if (!serverUp(state, sink.up(), "the python3 upload sink"))
        return;
    auto url = ns::URL::URLWithString(sink.url());
    std::string body(ThrottledSize, 'u');
    double seconds = 0;
    for (auto _ : state) {
        http::HttpRequest::setMaxBandwidthPerSecond(ThrottleLimit);
        auto request = http::HttpRequest::requestWithURL(url);
        request->appendPostData(ns::Data::withBytes(body.data(), body.size()));
        auto started = std::chrono::steady_clock::now();
        request->startAsynchronous();
        bool finished = finishWithin(*request, ThrottledPatience);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        http::HttpRequest::setMaxBandwidthPerSecond(0);
        if (!finished)
            state.SkipWithError("throttled upload did not finish in time");
        else if (request->error() || request->responseStatusCode() != 200)
            state.SkipWithError(("throttled upload failed: " + outcome(*request)).c_str());
    }
    reportRate(state, seconds);
}

BENCHMARK(BM_SmallGets_SharedQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallGets_RawCurlMulti)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download100MB_HttpRequest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download100MB_RawCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThrottledDownload_200kBps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThrottledUpload_200kBps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
