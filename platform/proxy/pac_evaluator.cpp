/*
 * Runs a PAC script in a fresh Duktape heap for each call. evaluatePacScript builds the heap over
 * a Budget and installs three native functions. It then evaluates the standard PAC functions
 * written in JavaScript, runs the script, and calls its FindProxyForURL with the URL and host.
 * Every engine allocation goes through the budget allocators, which refuse memory past the limit
 * or after the deadline; diru_pac_script_timed_out answers whether that same deadline has passed.
 * executeProxyAutoConfigurationScript turns the text answer into proxy entries, and
 * pacResolveHostName backs dnsResolve and myIpAddress.
 */
#include "platform/proxy/pac_evaluator.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/net/host_map.h"
#include "platform/proxy/pac_answer.h"

#include <duktape.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// One evaluation's heap: its budget of time and memory.
struct Budget {
    Clock::time_point deadline;
    // Counts the bytes handed to the engine, not counting each block's header. used never exceeds
    // limit, because budgetAlloc refuses any request larger than the remainder.
    size_t limit = 0;
    size_t used = 0;
    // Sticky flags that errorText reads to explain a failure the engine itself reports only as an
    // error value.
    bool overdrawn = false;
    bool timedOut = false;
};

// Each block carries its requested size in front, so budgetFree and budgetRealloc can learn it.
// The engine sees only the pointer past the header.
constexpr size_t HeaderSize = 16;  // keeps the engine's blocks 16-byte aligned

void* budgetAlloc(void* udata, duk_size_t size)
{
    auto* budget = static_cast<Budget*>(udata);
    // Comparing against the remainder, rather than against used + size, cannot overflow. With 100
    // bytes left, a 200-byte request is refused and marks the budget overdrawn.
    if (size > budget->limit - budget->used) {
        budget->overdrawn = true;
        return nullptr;
    }
    // Near the cap every allocation collects garbage first, and the time-out check waits for
    // bytecode: a script that allocates past its time is refused here.
    if (budget->timedOut || Clock::now() > budget->deadline) {
        budget->timedOut = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderSize));
    if (!block)
        return nullptr;
    // budgetFree later subtracts the size written here, so used returns to its start once every
    // block is freed.
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + HeaderSize;
}

void budgetFree(void* udata, void* pointer)
{
    if (!pointer)
        return;
    auto* budget = static_cast<Budget*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - HeaderSize;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->used -= size;
    std::free(block);
}

void* budgetRealloc(void* udata, void* pointer, duk_size_t size)
{
    // A null pointer acts as an allocation, and a zero size acts as a free that returns nothing.
    if (!pointer)
        return size ? budgetAlloc(udata, size) : nullptr;
    if (size == 0) {
        budgetFree(udata, pointer);
        return nullptr;
    }
    size_t old = 0;
    std::memcpy(&old, static_cast<unsigned char*>(pointer) - HeaderSize, sizeof old);
    // The new block is taken before the old one is freed, so for a moment both count against the
    // budget. Growing a 10 MiB block to 12 MiB needs 12 MiB free, not 2. On failure the old block
    // is left untouched.
    void* moved = budgetAlloc(udata, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, std::min<size_t>(old, size));
    budgetFree(udata, pointer);
    return moved;
}

void fatal(void*, const char* message)
{
    // Only reachable outside a protected call, which this file never makes.
    ns::log(std::string("PAC evaluator: fatal script engine error: ") + (message ? message : "?"));
    std::abort();
}

duk_ret_t nativeDnsResolve(duk_context* context)
{
    // Coerces the first argument to text first, so a number or an object is looked up by its
    // string form. The null pushed for an unresolvable name is what isResolvable tests for.
    const char* host = duk_safe_to_string(context, 0);
    if (auto address = net::pacResolveHostName(host))
        duk_push_string(context, address->c_str());
    else
        duk_push_null(context);
    return 1;
}

duk_ret_t nativeMyIpAddress(duk_context* context)
{
    // The buffer starts zeroed and gethostname may fill only 255 bytes, so the name stays
    // terminated even when it is cut.
    char name[256] = {};
    std::optional<std::string> address;
    if (::gethostname(name, sizeof name - 1) == 0)
        address = net::pacResolveHostName(name);
    duk_push_string(context, address ? address->c_str() : "127.0.0.1");
    return 1;
}

duk_ret_t nativeNow(duk_context* context)
{
    // Milliseconds since 1970 on the process clock (whose origin is 2001).
    duk_push_number(context, (ns::currentTime() + 978307200.0) * 1000.0);
    return 1;
}

// The standard PAC functions, over the three natives above.
constexpr const char* StandardFunctions = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || hostdom.indexOf(host + '.') === 0;
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function isResolvable(host) { return dnsResolve(host) !== null; }
function __pacAddress(text) {
    var parts = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(String(text));
    if (!parts) return null;
    var value = 0;
    for (var i = 1; i <= 4; i++) {
        var octet = Number(parts[i]);
        if (octet > 255) return null;
        value = value * 256 + octet;
    }
    return value;
}
function isInNet(host, pattern, mask) {
    var address = __pacAddress(host);
    if (address === null) {
        var resolved = dnsResolve(host);
        if (resolved === null) return false;
        address = __pacAddress(resolved);
    }
    var net = __pacAddress(pattern), bits = __pacAddress(mask);
    if (address === null || net === null || bits === null) return false;
    return ((address & bits) >>> 0) === ((net & bits) >>> 0);
}
function shExpMatch(text, expression) {
    var source = String(expression).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp('^' + source + '$').test(String(text));
}
function __pacArguments(list) {
    var args = Array.prototype.slice.call(list), gmt = false;
    if (args.length > 0 && String(args[args.length - 1]).toUpperCase() === 'GMT') { gmt = true; args.pop(); }
    return { args: args, now: new Date(__pacNow()), gmt: gmt };
}
function __pacWithin(value, low, high) { return low <= high ? (low <= value && value <= high) : (value >= low || value <= high); }
var __pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function weekdayRange() {
    var call = __pacArguments(arguments), args = call.args;
    if (args.length < 1 || args.length > 2) return false;
    var first = __pacDays.indexOf(String(args[0]).toUpperCase());
    var last = args.length === 2 ? __pacDays.indexOf(String(args[1]).toUpperCase()) : first;
    if (first < 0 || last < 0) return false;
    var today = call.gmt ? call.now.getUTCDay() : call.now.getDay();
    return __pacWithin(today, first, last);
}
function dateRange() {
    var call = __pacArguments(arguments), args = call.args, now = call.now;
    var today = { day: call.gmt ? now.getUTCDate() : now.getDate(), month: call.gmt ? now.getUTCMonth() : now.getMonth(),
        year: call.gmt ? now.getUTCFullYear() : now.getFullYear() };
    var values = [];
    for (var i = 0; i < args.length; i++) {
        var month = __pacMonths.indexOf(String(args[i]).toUpperCase());
        if (month >= 0) { values.push({ kind: 'month', value: month }); continue; }
        var number = Number(args[i]);
        if (isNaN(number) || number < 1) return false;
        values.push({ kind: number > 31 ? 'year' : 'day', value: number });
    }
    if (values.length === 1) return today[values[0].kind] === values[0].value;
    if (values.length % 2 !== 0 || values.length > 6) return false;
    var half = values.length / 2, kinds = [];
    for (var k = 0; k < half; k++) {
        if (values[k].kind !== values[k + half].kind) return false;
        kinds.push(values[k].kind);
    }
    var scale = { year: 10000, month: 100, day: 1 };
    var key = function (list) { var sum = 0; for (var j = 0; j < list.length; j++) sum += list[j].value * scale[list[j].kind]; return sum; };
    var todayKey = 0;
    for (var m = 0; m < kinds.length; m++) todayKey += today[kinds[m]] * scale[kinds[m]];
    var low = key(values.slice(0, half)), high = key(values.slice(half));
    if (kinds.indexOf('year') >= 0) return low <= todayKey && todayKey <= high;
    return __pacWithin(todayKey, low, high);
}
function timeRange() {
    var call = __pacArguments(arguments), args = call.args, now = call.now;
    for (var i = 0; i < args.length; i++) if (isNaN(Number(args[i]))) return false;
    var hour = call.gmt ? now.getUTCHours() : now.getHours();
    var seconds = hour * 3600 + (call.gmt ? now.getUTCMinutes() : now.getMinutes()) * 60 + (call.gmt ? now.getUTCSeconds() : now.getSeconds());
    var n = args.map(Number);
    switch (n.length) {
    case 1: return hour === n[0];
    case 2: return __pacWithin(hour, n[0], n[1]);
    case 4: return __pacWithin(seconds, n[0] * 3600 + n[1] * 60, n[2] * 3600 + n[3] * 60 + 59);
    case 6: return __pacWithin(seconds, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]);
    default: return false;
    }
}
)JS";

// Owns the engine heap for one evaluation and destroys it on every return path. It is not
// copyable, so the heap is destroyed only once. The budget passed in becomes the allocators' udata
// and must outlive the heap.
struct Heap {
    duk_context* context = nullptr;
    explicit Heap(Budget& budget)
        : context(duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &budget, fatal))
    {
    }
    ~Heap()
    {
        if (context)
            duk_destroy_heap(context);
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
};

std::string errorText(duk_context* context, const Budget& budget)
{
    // Time is checked before memory, so a script that hit both limits reports running out of time.
    // Otherwise the message is the error value on top of the stack.
    if (budget.timedOut)
        return "the script ran out of time";
    if (budget.overdrawn)
        return "the script ran out of memory";
    return duk_safe_to_string(context, -1);
}

} // namespace

// Sets timedOut once the deadline has passed and answers 1 from then on. It shares that flag with
// budgetAlloc, so either one can stop the script.
extern "C" int diru_pac_script_timed_out(void* udata)
{
    auto* budget = static_cast<Budget*>(udata);
    if (Clock::now() > budget->deadline)
        budget->timedOut = true;
    return budget->timedOut ? 1 : 0;
}

namespace net {

std::optional<std::string> pacResolveHostName(std::string_view host)
{
    if (host.empty())
        return std::nullopt;
    std::string name = normalizedHostName(host);
    in_addr literal {};
    if (::inet_pton(AF_INET, name.c_str(), &literal) == 1)
        return name;
    // Mapped names come before the system resolver. The first entry for this name whose target is
    // "localhost" or a dotted IPv4 address answers. Entries with other targets are passed over,
    // and later entries are still checked.
    for (const auto& entry : HostMap::shared().entries()) {
        if (entry.host != name)
            continue;
        if (entry.targetHost == "localhost")
            return std::string("127.0.0.1");
        if (::inet_pton(AF_INET, entry.targetHost.c_str(), &literal) == 1)
            return entry.targetHost;
    }
    // Asks for IPv4 stream addresses only and answers the first one returned. The list is freed
    // after that address is copied to text.
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return std::string(text);
}

PacEvaluation evaluatePacScript(std::string_view script, std::string_view url, std::string_view host, double timeoutSeconds, size_t memoryLimit)
{
    Budget budget;
    // Non-positive or NaN timeouts, and anything above an hour, become 3600 seconds: 0 gives 3600,
    // 7200 gives 3600, and 5 stays 5.
    double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 3600.0) : 3600.0;
    budget.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    budget.limit = memoryLimit;
    // Declared after the budget, so the heap is destroyed first, while its allocators can still
    // reach the budget.
    Heap heap(budget);
    if (!heap.context)
        return { std::nullopt, "the script engine could not start" };
    duk_context* context = heap.context;

    // The natives go onto the global object before the standard functions run, since isResolvable,
    // isInNet and the date functions call dnsResolve and __pacNow.
    duk_push_global_object(context);
    duk_push_c_function(context, nativeDnsResolve, 1);
    duk_put_prop_string(context, -2, "dnsResolve");
    duk_push_c_function(context, nativeMyIpAddress, 0);
    duk_put_prop_string(context, -2, "myIpAddress");
    duk_push_c_function(context, nativeNow, 0);
    duk_put_prop_string(context, -2, "__pacNow");
    duk_pop(context);

    // Each successful step leaves one value, the result of evaluating or calling, and the pop
    // brings the stack back to its base. On an error, the value left there is the error that
    // errorText reads.
    if (duk_peval_string(context, StandardFunctions) != 0)
        return { std::nullopt, "the standard functions failed: " + errorText(context, budget) };
    duk_pop(context);
    if (duk_pcompile_lstring(context, 0, script.data(), script.size()) != 0)
        return { std::nullopt, errorText(context, budget) };
    if (duk_pcall(context, 0) != 0)
        return { std::nullopt, errorText(context, budget) };
    duk_pop(context);

    // duk_get_global_string pushes undefined when the name is missing. The function therefore sits
    // below the two arguments pushed next, and duk_pcall replaces all three with the result.
    if (!duk_get_global_string(context, "FindProxyForURL") || !duk_is_function(context, -1))
        return { std::nullopt, "the script defines no FindProxyForURL" };
    duk_push_lstring(context, url.data(), url.size());
    duk_push_lstring(context, host.data(), host.size());
    if (duk_pcall(context, 2) != 0)
        return { std::nullopt, errorText(context, budget) };
    // A script that caught its time-out error is not trusted with its answer.
    if (budget.timedOut)
        return { std::nullopt, errorText(context, budget) };
    if (!duk_is_string(context, -1))
        return { std::nullopt, "FindProxyForURL answered something other than text" };
    duk_size_t length = 0;
    // The text points into the heap, so it is copied into the std::string while the heap still
    // lives. The Heap destructor runs only after the return value is built.
    const char* text = duk_get_lstring(context, -1, &length);
    return { std::string(text, length), {} };
}

std::optional<std::vector<ProxyEntry>> executeProxyAutoConfigurationScript(std::string_view script, const ns::URL& url, double timeoutSeconds, size_t memoryLimit)
{
    // The URL's description is passed as the url argument. A URL without a host passes an empty
    // host.
    auto evaluation = evaluatePacScript(script, url.description(), url.host().value_or(""), timeoutSeconds, memoryLimit);
    if (!evaluation.answer) {
        ns::log("PAC script for " + url.description() + " failed: " + evaluation.error);
        return std::nullopt;
    }
    // Only an exact "https" or "HTTPS" scheme counts, so a mixed-case scheme is treated as not
    // https. An empty vector, when no entry was usable, still counts as a success and differs from
    // nullopt.
    bool https = url.scheme() && (*url.scheme() == "https" || *url.scheme() == "HTTPS");
    return parsePacAnswer(*evaluation.answer, https);
}

} // namespace net
