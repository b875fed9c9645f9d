/*
 * Runs a service binary as a child process and drives it from tests over HTTP control endpoints on
 * its port. start() spawns the child with its stdout on a pipe and reads its first one or two
 * lines, bounded by a deadline. From them it takes the port, plus either a second port or page
 * hosts that it enters in the host map. HeldReply and HeldRequests each start a watcher thread
 * that polls the service for held requests. Each time the watcher sees a request held, it calls
 * ns::detail::endWork; releasing or ending that request calls beginWork once, so the two counts
 * stay balanced. HeldRequests keeps that bookkeeping in m_uncounted and m_ended under m_lock,
 * shared between the watcher and the test's thread.
 */
#include "tests/support/tracking_service.h"

#include "platform/foundation/clock.h"
#include "platform/net/host_map.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed to posix_spawn so the child inherits the test's variables.
extern char** environ;

namespace diru::testing {

namespace {

// One file descriptor, closed when it goes.
class Descriptor {
public:
    // The value -1 means the object holds no descriptor.
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // This closes any descriptor held, then takes `fd`. With no argument it just closes, which is
    // how start() drops the parent's write end.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A passed deadline gives 0, so poll returns at once instead of taking a negative timeout as "wait
// forever".
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads `count` lines from `fd` until `deadline`; nullopt on timeout or end of file before then.
std::optional<std::vector<std::string>> readLines(int fd, size_t count, std::chrono::steady_clock::time_point deadline)
{
    std::string text;
    std::vector<std::string> lines;
    for (;;) {
        // Only complete lines are taken. A partial line stays in `text` until more arrives, and
        // lines beyond `count` are left unsplit.
        for (auto end = text.find('\n'); end != std::string::npos && lines.size() < count; end = text.find('\n')) {
            lines.push_back(text.substr(0, end));
            text.erase(0, end + 1);
        }
        if (lines.size() == count)
            return lines;
        pollfd p { fd, POLLIN, 0 };
        // The time left is computed afresh on each pass, so retries after EINTR still end at the
        // same deadline.
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A result of 0 means the deadline passed.
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 is end of file, meaning the child closed its stdout or ended before
        // printing enough lines.
        if (n <= 0)
            return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Waits for the child to end until `deadline`, without sleeping in steps: a pidfd turns the
// child's end into a readable descriptor. Answers true once it has ended (not yet reaped).
bool waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    // If pidfd_open fails, this answers false straight away, and stop() then sends SIGKILL without
    // any grace period.
    Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() < 0)
        return false;
    for (;;) {
        pollfd p { pidfd.get(), POLLIN, 0 };
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // The pidfd becomes readable once the child has ended.
        return ready > 0;
    }
}

} // namespace

TrackingServiceProcess::TrackingServiceProcess(pid_t pid, int port)
    : m_pid(pid)
    , m_port(port)
{
}

std::unique_ptr<TrackingServiceProcess> TrackingServiceProcess::start(const std::string& executable, const Options& options)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Its stdout is the dup2 copy made below,
    // which does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("tracking service: cannot create a pipe");
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);

    // argv points into `arguments`, so those strings must stay alive until posix_spawn returns.
    std::vector<std::string> arguments { executable, "--port", std::to_string(options.port) };
    if (!options.databasePath.empty())
        arguments.insert(arguments.end(), { "--db", options.databasePath });
    if (options.seed)
        arguments.insert(arguments.end(), { "--seed", std::to_string(*options.seed) });
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's stdout, and stdin is read from /dev/null.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!options.logPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("tracking service: cannot start " + executable + ": " + std::strerror(rc));
    // The parent's copy of the write end must close, or read() never sees end of file. A child
    // that dies early would then be noticed only at the deadline.
    writeEnd.reset();

    // From here on the process is ours to stop, whatever happens.
    std::unique_ptr<TrackingServiceProcess> process(new TrackingServiceProcess(pid, 0));
    // Two lines are read when a page-hosts line or a second port line is expected, and one
    // otherwise.
    auto lines = readLines(readEnd.get(), options.pageHostsLine || !options.secondPortPrefix.empty() ? 2 : 1, std::chrono::steady_clock::now() + options.startTimeout);
    static constexpr std::string_view prefix = "listening on 127.0.0.1:";
    // rfind(prefix, 0) tests whether the line starts with the prefix. From here on any throw
    // destroys `process`, which stops the child.
    if (!lines || lines->front().rfind(prefix, 0) != 0)
        throw std::runtime_error("tracking service: no \"listening on\" line from " + executable);
    try {
        process->m_port = std::stoi(lines->front().substr(prefix.size()));
    } catch (const std::exception&) {
        throw std::runtime_error("tracking service: bad first line: " + lines->front());
    }
    // A second port line returns before the page-hosts handling, so when both options are set the
    // page hosts are never read.
    if (!options.secondPortPrefix.empty()) {
        if (lines->back().rfind(options.secondPortPrefix, 0) != 0)
            throw std::runtime_error("tracking service: no \"" + options.secondPortPrefix + "\" line: " + lines->back());
        try {
            process->m_second_port = std::stoi(lines->back().substr(options.secondPortPrefix.size()));
        } catch (const std::exception&) {
            throw std::runtime_error("tracking service: bad second line: " + lines->back());
        }
        return process;
    }
    if (!options.pageHostsLine)
        return process;
    static constexpr std::string_view pagesPrefix = "pages for";
    if (lines->back().rfind(pagesPrefix, 0) != 0)
        throw std::runtime_error("tracking service: no \"pages for\" line: " + lines->back());
    // Every whitespace-separated word after "pages for" is one host.
    std::istringstream hosts(lines->back().substr(pagesPrefix.size()));
    for (std::string host; hosts >> host;) {
        process->m_page_hosts.push_back(host);
        // The links the service hands out reach it here, as ./run maps them.
        net::HostMap::shared().setEntry(net::HostMapEntry { host, 80, "127.0.0.1", process->m_port });
    }
    return process;
}

TrackingServiceProcess::~TrackingServiceProcess()
{
    stop();
}

std::string TrackingServiceProcess::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string TrackingServiceProcess::url() const
{
    return baseUrl() + "/api";
}

// A missing reply or any status other than 200 throws. The same holds for the other control calls
// below.
void TrackingServiceProcess::refuseNext(const std::string& cmd, int code, const std::string& msg)
{
    httplib::Client control("127.0.0.1", m_port);
    httplib::Params fields { { "cmd", cmd }, { "code", std::to_string(code) }, { "msg", msg } };
    auto reply = control.Post("/control/refuse-next", fields);
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not take the refusal of " + cmd);
}

void TrackingServiceProcess::holdReplies(const std::string& cmd, size_t count)
{
    httplib::Client control("127.0.0.1", m_port);
    auto reply = control.Post("/control/hold", httplib::Params { { "cmd", cmd }, { "count", std::to_string(count) } });
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not hold the replies of " + cmd);
}

void TrackingServiceProcess::releaseReplies(const std::string& cmd)
{
    httplib::Client control("127.0.0.1", m_port);
    auto reply = control.Post("/control/release", httplib::Params { { "cmd", cmd } });
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not release the replies of " + cmd);
}

size_t TrackingServiceProcess::heldReplies(const std::string& cmd)
{
    httplib::Client control("127.0.0.1", m_port);
    // Command names are plain words and dots.
    auto reply = control.Get("/control/held?cmd=" + cmd);
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not say how many replies of " + cmd + " wait");
    // {"cmd":"...","held":N}
    auto at = reply->body.find("\"held\":");
    if (at == std::string::npos)
        throw std::runtime_error("unexpected answer about held replies: " + reply->body);
    // The 7 is the length of "\"held\":". stoul stops at the first non-digit, so "\"held\":2}"
    // gives 2.
    return static_cast<size_t>(std::stoul(reply->body.substr(at + 7)));
}

HeldReply::HeldReply(TrackingServiceProcess& service, std::string cmd)
    : m_service(service)
    , m_cmd(std::move(cmd))
{
    // The hold is in place before the watcher starts, so a request sent right after construction
    // is caught.
    m_service.holdReplies(m_cmd, 1);
    // The watcher polls back to back, with no sleep, until a reply is held or 20 seconds pass.
    m_watcher = std::thread([this] {
        // Asked of the service straight: the test's main loop waits in the tap that sends it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        try {
            while (std::chrono::steady_clock::now() < deadline) {
                if (m_service.heldReplies(m_cmd) > 0) {
                    // The load's completion ends its work; until the release the wait is the test's.
                    ns::detail::endWork();
                    m_seen = true;
                    return;
                }
            }
        } catch (const std::exception&) {
            // The service went away: nothing is held.
        }
    });
}

HeldReply::~HeldReply()
{
    try {
        release();
    } catch (const std::exception&) {
        // A service already gone has nothing to let go.
    }
}

// The join can wait up to the watcher's 20 seconds.
bool HeldReply::held()
{
    if (m_watcher.joinable())
        m_watcher.join();
    return m_seen;
}

void HeldReply::release()
{
    // The flag lets the destructor call this again without a second beginWork or release.
    if (m_released)
        return;
    m_released = true;
    // beginWork runs only when the watcher called endWork, which keeps the count balanced.
    if (held())
        ns::detail::beginWork();
    m_service.releaseReplies(m_cmd);
}

// For example, with about "order_id=7 exnum=3", key "exnum" gives "3". Key "ex" does not match,
// because the character after the key must be '='.
std::string HeldRequests::Request::value(const std::string& key) const
{
    std::istringstream words(about);
    std::string word;
    while (words >> word)
        if (word.size() > key.size() && word.compare(0, key.size(), key) == 0 && word[key.size()] == '=')
            return word.substr(key.size() + 1);
    return {};
}

HeldRequests::HeldRequests(TrackingServiceProcess& service, std::vector<std::string> cmds)
    : m_port(service.port())
    , m_cmds(std::move(cmds))
{
    // The hold is set before the thread exists, so a failure here throws with no thread to join.
    holdAgain();
    // Asked of the service straight: the test's main loop waits in the tap that sends a request.
    m_watcher = std::thread([this] {
        // Exceptions are swallowed so the watcher survives a service restart. Each round then
        // sleeps 2 ms.
        while (!m_stopping) {
            try {
                watch();
            } catch (const std::exception&) {
                // The service went away (a journey stops it): nothing waits there now.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void HeldRequests::holdAgain()
{
    httplib::Client control("127.0.0.1", m_port);
    for (const auto& cmd : m_cmds) {
        auto reply = control.Post("/control/hold-each", httplib::Params { { "cmd", cmd } });
        if (!reply || reply->status != 200)
            throw std::runtime_error("the tracking service did not hold the requests of " + cmd + " one by one");
    }
}

// This drops each request in a snapshot taken now. Requests that arrive after the snapshot stay
// held.
size_t HeldRequests::dropAll()
{
    auto requests = waiting();
    for (const auto& request : requests)
        drop(request);
    return requests.size();
}

HeldRequests::~HeldRequests()
{
    // The watcher is joined first, so no watch() round can add to m_uncounted during the cleanup
    // below.
    m_stopping = true;
    if (m_watcher.joinable())
        m_watcher.join();
    try {
        httplib::Client control("127.0.0.1", m_port);
        for (const auto& cmd : m_cmds)
            control.Post("/control/answer-each", httplib::Params { { "cmd", cmd } });
    } catch (const std::exception&) {
    }
    // Whatever was let go this way counts as work again, as its load's end will count it done.
    std::lock_guard lock(m_lock);
    // This is one beginWork for each request whose endWork was never balanced.
    for (size_t i = 0; i < m_uncounted.size(); ++i)
        ns::detail::beginWork();
    m_uncounted.clear();
}

std::vector<HeldRequests::Request> HeldRequests::waiting()
{
    httplib::Client control("127.0.0.1", m_port);
    auto reply = control.Get("/control/held-each");
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not list the requests it holds");
    std::vector<Request> requests;
    // Without exceptions, bad JSON parses to a discarded value that is not an object, so it throws
    // below.
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    if (!body.is_object() || !body["held"].is_array())
        throw std::runtime_error("unexpected list of held requests: " + reply->body);
    for (const auto& item : body["held"])
        requests.push_back({ item.value("index", 0ul), item.value("cmd", std::string()), item.value("about", std::string()) });
    return requests;
}

std::optional<HeldRequests::Request> HeldRequests::find(const std::string& cmd, const std::string& key, const std::string& value)
{
    // The first match in the service's order, oldest first.
    for (auto& request : waiting())
        if (request.cmd == cmd && (key.empty() || request.value(key) == value))
            return request;
    return std::nullopt;
}

void HeldRequests::watch()
{
    // The HTTP call happens before the lock is taken, so m_lock is never held across the network.
    auto requests = waiting();
    std::unique_lock lock(m_lock);
    // Let go by the service itself (answered on the way out, dropped as it stopped): its load ends.
    std::erase_if(m_uncounted, [&](unsigned long index) {
        bool gone = std::none_of(requests.begin(), requests.end(), [&](const Request& r) { return r.index == index; });
        if (gone)
            ns::detail::beginWork();
        return gone;
    });
    std::vector<Request> answerNow;
    for (const auto& request : requests) {
        // Requests already ended, or already counted as held, are skipped, so each one is handled
        // once per round.
        if (m_ended.contains(request.index) || m_uncounted.contains(request.index))
            continue;
        // m_keep runs under m_lock, so it must not call back into this object.
        if (m_keep && !m_keep(request)) {
            answerNow.push_back(request);
            m_ended.insert(request.index);
            continue;
        }
        // The load's completion ends its work; until the test ends the request the wait is the test's.
        ns::detail::endWork();
        m_uncounted.insert(request.index);
    }
    // The lock is released before end(), which takes m_lock itself.
    lock.unlock();
    for (const auto& request : answerNow)
        end(request, "answer");
}

void HeldRequests::keepOnly(std::function<bool(const Request&)> keep)
{
    std::lock_guard lock(m_lock);
    m_keep = std::move(keep);
}

void HeldRequests::end(const Request& request, const std::string& ending, int code, const std::string& msg)
{
    {
        std::lock_guard lock(m_lock);
        // The index is recorded as ended before the POST, so a watch round that still sees it
        // listed skips it. erase returns 1 only when it was counted, so beginWork runs at most
        // once.
        m_ended.insert(request.index);
        if (m_uncounted.erase(request.index))
            ns::detail::beginWork();
    }
    httplib::Client control("127.0.0.1", m_port);
    httplib::Params fields { { "index", std::to_string(request.index) }, { "ending", ending } };
    // The code and message are sent only for a refusal.
    if (ending == "refuse") {
        fields.emplace("code", std::to_string(code));
        fields.emplace("msg", msg);
    }
    auto reply = control.Post("/control/end-held", fields);
    if (!reply || reply->status != 200)
        throw std::runtime_error("the tracking service did not end held request " + std::to_string(request.index) + " (" + ending + ")");
}

void HeldRequests::answer(const Request& request) { end(request, "answer"); }
void HeldRequests::refuse(const Request& request, int code, const std::string& msg) { end(request, "refuse", code, msg); }
void HeldRequests::answerWithoutOrderID(const Request& request) { end(request, "no-order-id"); }
void HeldRequests::drop(const Request& request) { end(request, "drop"); }

size_t HeldRequests::answerAll()
{
    auto requests = waiting();
    for (const auto& request : requests)
        answer(request);
    return requests.size();
}

bool TrackingServiceProcess::isRunning()
{
    if (m_reaped)
        return false;
    // With WNOHANG, waitpid returns the pid only once the child has ended, and m_status then holds
    // its status.
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_reaped = true;
    return !m_reaped;
}

int TrackingServiceProcess::stop(std::chrono::milliseconds grace)
{
    // An already reaped process just returns the status stored when it was reaped.
    if (!isRunning())
        return m_status;
    ::kill(m_pid, SIGTERM);
    if (!waitForExit(m_pid, std::chrono::steady_clock::now() + grace))
        ::kill(m_pid, SIGKILL);
    // The blocking waitpid reaps the child after SIGTERM or SIGKILL, retrying when interrupted.
    while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
    m_reaped = true;
    return m_status;
}

TrackingServiceProcess::Options serviceOptionsIn(const TemporaryDirectory& folder)
{
    TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.sqlite");
    options.logPath = folder.file("service.log");
    return options;
}

std::vector<std::string> servedCommands(const std::string& logPath)
{
    // The service logs each answered request as "... cmd=NAME ... code=CODE ...".
    std::vector<std::string> lines;
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) {
        auto cmd = line.find(" cmd=");
        auto code = line.find(" code=");
        if (cmd == std::string::npos || code == std::string::npos)
            continue;
        // The name runs from after " cmd=" to the next space, or to the end of the line when there
        // is none. For example, "... cmd=register code=0" gives "register=0".
        std::string name = line.substr(cmd + 5, line.find(' ', cmd + 5) - cmd - 5);
        lines.push_back(name + "=" + line.substr(code + 6, line.find(' ', code + 6) - code - 6));
    }
    return lines;
}

size_t servedCount(const std::string& logPath, const std::string& entry)
{
    auto all = servedCommands(logPath);
    // Only exact matches of the whole "name=code" entry are counted.
    return static_cast<size_t>(std::count(all.begin(), all.end(), entry));
}

} // namespace diru::testing
