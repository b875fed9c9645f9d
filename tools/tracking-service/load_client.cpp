// tracking-service-load: the client half of the load test. N clients on their own threads, each
// with one keep-alive connection, register and then send a fixed mix of commands. Every reply
// must be HTTP 200 with code 0; anything else counts as an error.
//
//   tracking-service-load --port P [--clients 100] [--requests 1000]
//
// Prints the totals and exits 0 only when there was no error.
#include "tools/tracking-service/envelope.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Shared by every client thread, so the counts are atomic; main reads them only after all threads
// have joined.
struct Totals {
    std::atomic<long> requests { 0 };
    std::atomic<long> errors { 0 };
};

// Filled by one client while it runs, then moved into that client's own slot of main's vector, so
// it needs no lock.
struct ClientResult {
    std::vector<double> latenciesMs;
    std::string firstError;
};

class LoadClient {
public:
    // One keep-alive connection per client, reused by every request after the first; a reply
    // slower than 30 seconds fails as a transfer error.
    LoadClient(int port, Totals& totals)
        : m_http("127.0.0.1", port)
        , m_totals(totals)
    {
        m_http.set_keep_alive(true);
        m_http.set_read_timeout(30, 0);
        m_http.set_tcp_nodelay(true);
    }

    // The reply's data, or null after counting an error.
    json send(const std::string& cmd, json param)
    {
        // Until registration has given a uid, the envelope says uid "0" and carries no param, so
        // register goes without one; a failed register leaves every later request in that form.
        json envelope = { { "qua", "1|14.000000|Diru|1|zh-Hans|Asia/Shanghai|320x480|Phone|load|00:00:00:00:00:00|1000|0" }, { "ver", 2 }, { "cmd", cmd },
            { "uid", m_uid.empty() ? "0" : m_uid } };
        if (!m_uid.empty() && !param.is_null())
            envelope["param"] = std::move(param);
        auto start = Clock::now();
        auto response = m_http.Post("/api", tracking::packRequestBody(envelope), "application/x-www-form-urlencoded");
        m_result.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++m_totals.requests;

        std::string error;
        json reply;
        // The first check that fails names the error: no transfer, a status other than 200, a body
        // that is not a JSON object, or a code other than 0 or a cmd that does not echo the
        // request's.
        if (!response)
            error = cmd + ": transfer failed: " + httplib::to_string(response.error());
        else if (response->status != 200)
            error = cmd + ": HTTP " + std::to_string(response->status);
        else if (reply = json::parse(response->body, nullptr, false); !reply.is_object())
            error = cmd + ": reply is not a JSON object";
        else if (reply.value("code", -1) != 0 || reply.value("cmd", "") != cmd)
            error = cmd + ": code " + std::to_string(reply.value("code", -1)) + " " + reply.value("msg", "");
        if (!error.empty()) {
            ++m_totals.errors;
            if (m_result.firstError.empty())
                m_result.firstError = error;
            return nullptr;
        }
        // A reply without data gives null here yet counts no error, so callers test is_object
        // before reading fields.
        return reply["data"];
    }

    void run(int requests, int index)
    {
        // register and create.order are the first two requests, which is why the loop starts at 2
        // and each client sends exactly `requests` in all: with 1000, that is 2 + 998.
        json registered = send("register", nullptr);
        if (registered.is_object())
            m_uid = registered.value("uid", "");
        json created = send("create.order", { { "title", "压力测试订单 " + std::to_string(index) } });
        std::string order = created.is_object() ? created.value("order_id", "") : "";
        const char* couriers[] = { "xunchi", "huanqiu", "haitao" };

        for (int i = 2; i < requests; ++i) {
            // Each client tracks three numbers, and the suffix i % 3 also picks the courier, so a
            // number always goes with the same courier: client 5 at i = 10 sends LT5N1 with
            // huanqiu.
            std::string number = "LT" + std::to_string(index) + "N" + std::to_string(i % 3);
            // Of every ten requests, two query a number (0 and 7) and each other command gets one;
            // 9 falls to the default.
            switch (i % 10) {
            case 0:
            case 7:
                send("query.exnum", { { "order_id", order }, { "exid", couriers[i % 3] }, { "exnum", number } });
                break;
            case 1:
                send("get.baseinfo", nullptr);
                break;
            case 2:
                // i % 20 == 2 holds on every other pass through case 2, so the lists alternate: i
                // = 2 standard, i = 12 forward.
                send(i % 20 == 2 ? "query.standardex.list" : "query.forwardex.list", nullptr);
                break;
            case 3:
                send("get.unread.list", nullptr);
                break;
            case 4:
                send("get.info.sub", { { "sub_id", "102" } });
                break;
            case 5:
                send("get.goods_info.list", { { "tagid", std::to_string((i * 7) % 1040) } });
                break;
            case 6:
                // Case 6 falls on i = 6, 16, 26, ..., where i % 4 is 2, 0, 2, ..., so the status
                // alternates false, true.
                send("update.order", { { "order_id", order }, { "status", i % 4 == 0 }, { "title", "压力测试订单 " + std::to_string(index) } });
                break;
            case 8:
                send("goods.unread.check", { { "tagid", "1020" } });
                break;
            default:
                send("get.order.list", { { "uid", m_uid } });
                break;
            }
        }
    }

    ClientResult& result() { return m_result; }

private:
    httplib::Client m_http;
    Totals& m_totals;
    std::string m_uid;
    ClientResult m_result;
};

// Refuses trailing text, zero, negatives and values beyond int, ending the process with status 2.
int parseArgument(std::string_view text, const char* name)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        std::fprintf(stderr, "tracking-service-load: bad %s: %.*s\n", name, static_cast<int>(text.size()), text.data());
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    int clients = 100;
    int requests = 1000;
    // Arguments are read as flag-value pairs; an unknown flag is skipped with its value, and an
    // even argc (a flag left without value) is refused below.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view arg = argv[i];
        if (arg == "--port")
            port = parseArgument(argv[i + 1], "port");
        else if (arg == "--clients")
            clients = parseArgument(argv[i + 1], "clients");
        else if (arg == "--requests")
            requests = parseArgument(argv[i + 1], "requests");
    }
    if (port == 0 || argc % 2 == 0) {
        std::fputs("usage: tracking-service-load --port P [--clients 100] [--requests 1000]\n", stderr);
        return 2;
    }
    // Below 2 there would be no room for the two setup requests.
    requests = std::max(requests, 2);

    Totals totals;
    std::vector<ClientResult> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // Each thread writes only its own slot, sized beforehand so the vector never reallocates.
        threads.emplace_back([&, c] {
            LoadClient client(port, totals);
            client.run(requests, c);
            results[static_cast<size_t>(c)] = std::move(client.result());
        });
    }
    for (auto& thread : threads)
        thread.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    std::string firstError;
    for (auto& result : results) {
        latencies.insert(latencies.end(), result.latenciesMs.begin(), result.latenciesMs.end());
        if (firstError.empty())
            firstError = result.firstError;
    }
    std::sort(latencies.begin(), latencies.end());
    // Nearest rank rounded down: with 1000 latencies, p50 is index 499 and p99 index 989 (0.99 x
    // 999 = 989.01).
    auto percentile = [&](double p) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]; };

    std::printf("clients %d, requests %ld, errors %ld\n", clients, totals.requests.load(), totals.errors.load());
    std::printf("elapsed %.2f s, %.0f requests/s\n", seconds, static_cast<double>(totals.requests.load()) / seconds);
    std::printf("latency ms: p50 %.2f, p99 %.2f, max %.2f\n", percentile(0.5), percentile(0.99), latencies.empty() ? 0.0 : latencies.back());
    if (!firstError.empty())
        std::printf("first error: %s\n", firstError.c_str());
    return totals.errors.load() == 0 ? 0 : 1;
}
