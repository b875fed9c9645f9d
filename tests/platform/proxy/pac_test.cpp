// Proxies as the device gives them: the system settings for a URL, PAC answers as typed entries,
// and the PAC evaluator — its standard functions, its bounds, and its answers against pactester's
// over a table of scripts and URLs.
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/net/host_map.h"
#include "platform/proxy/pac_answer.h"
#include "platform/proxy/pac_evaluator.h"
#include "platform/proxy/proxy_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

using net::ProxyEntry;

// Builds an expected entry of the given type, host and port, leaving the last member null.
ProxyEntry proxy(std::string_view type, std::string host, int port)
{
    return { std::string(type), std::move(host), port, nullptr };
}

// A default-constructed entry is what a DIRECT item parses to and what settings without any proxy
// yield.
const ProxyEntry Direct {};

TEST(PacAnswerTest, EntriesInOrderWithMalformedOnesSkipped)
{
    struct Case {
        std::string answer;
        bool https;
        std::vector<ProxyEntry> entries;
    };
    // PROXY becomes an HTTP or HTTPS entry by the https flag, SOCKS, SOCKS4 and SOCKS5 all become
    // the SOCKS type, keywords match in any case and spaces around items are ignored; an item with
    // no port, an empty or malformed host, a port outside 1 to 65535, a non-numeric port, an inner
    // space or an unknown keyword is dropped, and the last row yields one Direct entry from its
    // two items.
    const Case cases[] = {
        { "DIRECT", false, { Direct } },
        { "PROXY proxy.test:3128; DIRECT", false, { proxy(net::ProxyTypeHTTP, "proxy.test", 3128), Direct } },
        { "PROXY proxy.test:3128", true, { proxy(net::ProxyTypeHTTPS, "proxy.test", 3128) } },
        { "  socks5   s.test:1080 ;SOCKS4 t.test:1081;socks u.test:1", false,
            { proxy(net::ProxyTypeSOCKS, "s.test", 1080), proxy(net::ProxyTypeSOCKS, "t.test", 1081), proxy(net::ProxyTypeSOCKS, "u.test", 1) } },
        { "HTTP h.test:80; HTTPS [::1]:8443", false, { proxy(net::ProxyTypeHTTP, "h.test", 80), proxy(net::ProxyTypeHTTPS, "[::1]", 8443) } },
        { "PROXY nohost; PROXY :80; PROXY h.test:0; PROXY h.test:65536; PROXY h.test:8x; PROXY a b:1; FTP f.test:21", false, {} },
        { "HTTPS [: x:1]:8446; PROXY [zz]:1; PROXY []:1; PROXY h\x01.test:1; PROXY h/x:1", false, {} },
        { ";;; ;", false, {} },
        { "", false, {} },
        { "DIRECT extra; direct", false, { Direct } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(net::parsePacAnswer(c.answer, c.https), c.entries);
    }
}

TEST(ProxySettingsTest, ProxiesForAURLUnderTheSettings)
{
    ns::ProxySettings manual;
    manual.http = ns::ProxyServer { "web.proxy.test", 3128 };
    manual.https = ns::ProxyServer { "secure.proxy.test", 3129 };
    manual.exceptions = { "*.local.test", "exact.test" };
    ns::ProxySettings socks;
    socks.socks = ns::ProxyServer { "socks.proxy.test", 1080 };
    ns::ProxySettings pac;
    pac.autoConfigURL = "http://pac.test/proxy.pac";

    // Parses the URL and asks for its proxy list under the given settings; default settings {}
    // yield a single Direct entry.
    auto of = [](const std::string& text, const ns::ProxySettings& settings) { return net::copyProxiesForURL(*ns::URL::URLWithString(text), settings); };
    EXPECT_EQ(of("http://www.a.test/", {}), (std::vector<ProxyEntry> { Direct }));
    EXPECT_EQ(of("http://www.a.test/", manual), (std::vector<ProxyEntry> { proxy(net::ProxyTypeHTTP, "web.proxy.test", 3128) }));
    EXPECT_EQ(of("https://www.a.test/", manual), (std::vector<ProxyEntry> { proxy(net::ProxyTypeHTTPS, "secure.proxy.test", 3129) }));
    // "*.local.test" matches a.local.test but not local.test itself, as the row after next shows,
    // and "exact.test" matches whatever the case.
    EXPECT_EQ(of("http://a.local.test/", manual), (std::vector<ProxyEntry> { Direct }));
    EXPECT_EQ(of("http://EXACT.test/", manual), (std::vector<ProxyEntry> { Direct }));
    EXPECT_EQ(of("http://local.test/", manual), (std::vector<ProxyEntry> { proxy(net::ProxyTypeHTTP, "web.proxy.test", 3128) }));
    // With only a SOCKS server set, an https URL goes through it too.
    EXPECT_EQ(of("https://www.a.test/", socks), (std::vector<ProxyEntry> { proxy(net::ProxyTypeSOCKS, "socks.proxy.test", 1080) }));
    auto viaPac = of("http://www.a.test/", pac);
    // Auto-configuration settings give exactly one entry, carrying the script's URL instead of a
    // host and port.
    ASSERT_TRUE(viaPac && viaPac->size() == 1);
    EXPECT_EQ(viaPac->front().type, net::ProxyTypeAutoConfigurationURL);
    EXPECT_EQ(viaPac->front().autoConfigurationURL->description(), "http://pac.test/proxy.pac");
    ns::ProxySettings unavailable;
    unavailable.unavailable = true;
    // Settings marked unavailable yield an empty result rather than a Direct entry.
    EXPECT_FALSE(of("http://www.a.test/", unavailable));
}

// FindProxyForURL answering String(expression).
std::string evaluate(const std::string& expression, const std::string& url = "http://www.a.test/x", const std::string& host = "www.a.test")
{
    // Wraps the expression in a FindProxyForURL that returns it converted to a string, so numbers
    // and booleans compare as text such as "2" or "true"; 5 is the run bound.
    auto result = net::evaluatePacScript("function FindProxyForURL(url, host) { return String(" + expression + "); }", url, host, 5);
    // A failed run becomes "error: " plus the message, so a mismatch shows why.
    return result.answer.value_or("error: " + result.error);
}

class PacFunctionsTest : public ::testing::Test {
protected:
    // Clears host mappings after each test so the entry added below reaches no other test.
    void TearDown() override { net::HostMap::shared().clearEntries(); }
};

TEST_F(PacFunctionsTest, HostNameFunctions)
{
    net::HostMap::shared().setEntry({ "pac.mapped.test", 8080, "127.0.0.1", 45678 });
    struct Case {
        std::string expression;
        std::string expected;
    };
    const Case cases[] = {
        { "isPlainHostName('www')", "true" },
        { "isPlainHostName('www.a.test')", "false" },
        { "dnsDomainIs('www.a.test', '.a.test')", "true" },
        { "dnsDomainIs('www.a.test', '.b.test')", "false" },
        { "dnsDomainIs('test', '.a.test')", "false" },
        { "localHostOrDomainIs('www', 'www.a.test')", "true" },
        { "localHostOrDomainIs('www.a.test', 'www.a.test')", "true" },
        { "localHostOrDomainIs('www.b.test', 'www.a.test')", "false" },
        { "dnsDomainLevels('www')", "0" },
        { "dnsDomainLevels('www.a.test')", "2" },
        { "shExpMatch('http://www.a.test/x/y.html', '*/x/*')", "true" },
        { "shExpMatch('www.a.test', '*.a.test')", "true" },
        { "shExpMatch('www.a.test', 'ww?.a.test')", "true" },
        { "shExpMatch('wwwxa.test', 'www.a.test')", "false" },
        { "shExpMatch('a(b)+c', 'a(b)+c')", "true" },
        { "dnsResolve('pac.mapped.test')", "127.0.0.1" },
        { "dnsResolve('PAC.Mapped.Test.')", "127.0.0.1" },
        { "dnsResolve('10.1.2.3')", "10.1.2.3" },
        { "dnsResolve('localhost')", "127.0.0.1" },
        { "isResolvable('pac.mapped.test')", "true" },
        { "isResolvable('')", "false" },
        { "isInNet('pac.mapped.test', '127.0.0.0', '255.0.0.0')", "true" },
        { "isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true" },
        { "isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false" },
        { "isInNet('192.168.1.200', '192.168.1.128', '255.255.255.128')", "true" },
        { "isInNet('10.1.2.3', 'bad', '255.255.0.0')", "false" },
        { "/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(evaluate(c.expression), c.expected);
    }
}

TEST_F(PacFunctionsTest, DateAndTimeFunctionsReadTheProcessClock)
{
    // Sunday 2026-03-15 10:30:20 UTC.
    ns::testing::VirtualClock clock(1773570620.0 - 978307200.0);
    // Each row is judged in GMT against the clock fixed above: a range whose start follows its end
    // wraps round, so weekdayRange('FRI', 'MON') and timeRange(22, 11) hold while dateRange('NOV',
    // 'FEB') does not; an unknown day name is false, and the last rows show a range starting at
    // second 20 holds where one starting at 21 does not.
    struct Case {
        std::string expression;
        std::string expected;
    };
    const Case cases[] = {
        { "weekdayRange('SUN', 'GMT')", "true" },
        { "weekdayRange('MON', 'FRI', 'GMT')", "false" },
        { "weekdayRange('FRI', 'MON', 'GMT')", "true" },
        { "weekdayRange('SAT', 'SUN', 'GMT')", "true" },
        { "weekdayRange('XYZ', 'GMT')", "false" },
        { "dateRange(15, 'GMT')", "true" },
        { "dateRange('MAR', 'GMT')", "true" },
        { "dateRange(2026, 'GMT')", "true" },
        { "dateRange(1, 14, 'GMT')", "false" },
        { "dateRange('JAN', 'MAR', 'GMT')", "true" },
        { "dateRange('NOV', 'FEB', 'GMT')", "false" },
        { "dateRange(1, 'MAR', 31, 'MAR', 'GMT')", "true" },
        { "dateRange(16, 'MAR', 2026, 1, 'APR', 2026, 'GMT')", "false" },
        { "dateRange(1, 'DEC', 2025, 15, 'MAR', 2026, 'GMT')", "true" },
        { "timeRange(10, 'GMT')", "true" },
        { "timeRange(9, 11, 'GMT')", "true" },
        { "timeRange(11, 12, 'GMT')", "false" },
        { "timeRange(22, 11, 'GMT')", "true" },
        { "timeRange(10, 30, 10, 31, 'GMT')", "true" },
        { "timeRange(10, 31, 11, 0, 'GMT')", "false" },
        { "timeRange(10, 30, 20, 10, 30, 20, 'GMT')", "true" },
        { "timeRange(10, 30, 21, 10, 30, 59, 'GMT')", "false" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(evaluate(c.expression), c.expected);
    }
}

TEST(PacEvaluatorTest, RunawayScriptsEndWithinTheirBounds)
{
    struct Case {
        std::string name;
        std::string script;
    };
    // Each script runs away differently: an endless loop in the function or at load time,
    // unbounded recursion, unbounded string or array growth, one huge allocation, and repeated
    // costly pattern matches whose failures the script catches.
    const Case cases[] = {
        { "endless", "function FindProxyForURL(u, h) { for (;;) {} }" },
        { "endless while loading", "for (;;) {}" },
        { "endless recursion", "function f() { return f() + 1; } function FindProxyForURL(u, h) { return f(); }" },
        { "doubling string", "function FindProxyForURL(u, h) { var s = 'xxxxxxxx'; for (;;) s = s + s; }" },
        { "growing array", "function FindProxyForURL(u, h) { var a = []; for (;;) a.push(new Array(1000).join('y') + a.length); }" },
        { "huge buffer", "function FindProxyForURL(u, h) { return String(new Uint8Array(1e9).length); }" },
        // One match runs a billion steps before the engine gives up on it; the script shrugs that off.
        { "backtracking patterns", "function FindProxyForURL(u, h) { for (var i = 0; i < 5; i++) try { shExpMatch(new Array(400).join('a'), "
                                   "'*a*a*a*a*a*a*a*a*b'); } catch (e) {} return 'DIRECT'; }" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        // The fourth argument is the same bound evaluate passes as 5, here 1, and the fifth caps
        // the heap at 8 MiB; each case must end with no answer, a non-empty error and within 5 s
        // of wall time.
        auto result = net::evaluatePacScript(c.script, "http://www.a.test/", "www.a.test", 1, 8 * 1024 * 1024);
        EXPECT_FALSE(result.answer);
        EXPECT_FALSE(result.error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    // What is left of a bounded heap serves the next evaluation.
    EXPECT_EQ(evaluate("'DIRECT'"), "DIRECT");
}

TEST(PacEvaluatorTest, TheScriptReachesNothingButTheLanguage)
{
    // None of these host-environment globals may exist inside the script.
    for (std::string name : { "require", "print", "alert", "XMLHttpRequest", "fetch", "process", "load", "readFile" })
        EXPECT_EQ(evaluate("typeof " + name), "undefined") << name;
    // The engine's module search hook must be absent too, so a script cannot load modules.
    EXPECT_EQ(evaluate("typeof Duktape.modSearch"), "undefined");
}

// pactester (Debian's libpacparser1) as a black-box oracle: same scripts, same URLs, same answers.
TEST(PacEvaluatorTest, AnswersEqualPactestersOverATable)
{
    // Skipped where the external tester is not installed at that path.
    if (::access("/usr/bin/pactester", X_OK) != 0)
        GTEST_SKIP() << "pactester is not installed";
    // Three scripts: host-name and URL matching; address and resolver checks with dnsDomainLevels
    // built into the answer; and an answer assembled from matches, where weekdayRange over the
    // whole week always adds DIRECT.
    const std::string scripts[] = {
        R"(function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".intranet.test")) return "DIRECT";
  if (shExpMatch(url, "https://*")) return "PROXY secure.proxy.test:3129";
  if (localHostOrDomainIs(host, "www.a.test")) return "PROXY a.proxy.test:3128; DIRECT";
  return "SOCKS socks.proxy.test:1080";
})",
        R"(function FindProxyForURL(url, host) {
  if (isInNet(host, "10.0.0.0", "255.0.0.0")) return "PROXY ten.proxy.test:8080";
  if (isInNet(host, "192.168.1.0", "255.255.255.0")) return "PROXY lan.proxy.test:8080";
  if (isResolvable(host) && isInNet(dnsResolve(host), "127.0.0.0", "255.0.0.0")) return "DIRECT; PROXY loop.proxy.test:1";
  return "PROXY levels-" + dnsDomainLevels(host) + ".proxy.test:9";
})",
        R"(function FindProxyForURL(url, host) {
  var parts = [];
  if (shExpMatch(host, "*.a.test")) parts.push("PROXY star.proxy.test:1");
  if (shExpMatch(url, "*/x?y*")) parts.push("PROXY query.proxy.test:2");
  if (weekdayRange("SUN", "SAT")) parts.push("DIRECT");
  return parts.join("; ");
})",
    };
    // URLs cover plain and qualified hosts, https, IP literals inside and outside the scripts'
    // networks, a port, localhost, a query and a non-HTTP scheme.
    const std::string urls[] = {
        "http://intranet/", "http://www.intranet.test/a", "https://www.a.test/secure", "http://www.a.test/page", "http://www.b.test/", "http://10.1.2.3/",
        "http://192.168.1.7:8080/x", "http://localhost/", "http://127.0.0.1/", "http://deep.er.a.test/x1y?z", "ftp://files.test/x", "http://172.16.0.1/",
    };
    // The process id keeps concurrent runs from sharing one folder.
    std::string dir = ::testing::TempDir() + "/pactester-" + std::to_string(::getpid());
    std::system(("mkdir -p " + dir).c_str());
    int index = 0;
    for (const auto& script : scripts) {
        // index is bumped after naming the file, so the failure message below uses index - 1 for
        // the current script.
        std::string path = dir + "/script" + std::to_string(index++) + ".pac";
        std::ofstream(path) << script;
        for (const auto& text : urls) {
            auto url = ns::URL::URLWithString(text);
            // The host comes from the parsed URL, empty when it has none, and both sides get the
            // same value.
            std::string host = url->host().value_or("");
            // stderr is discarded, so expected holds only the answer the tester prints.
            FILE* pipe = ::popen(("/usr/bin/pactester -p '" + path + "' -u '" + text + "' -h '" + host + "' 2>/dev/null").c_str(), "r");
            ASSERT_TRUE(pipe);
            std::string expected;
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                expected += buffer;
            ::pclose(pipe);
            // Strips trailing newlines so the text compares with the evaluator's answer.
            while (!expected.empty() && expected.back() == '\n')
                expected.pop_back();
            // Both sides ask the machine's resolver, which now and then waits out a 5 s time-out.
            auto ours = net::evaluatePacScript(script, text, host, 30);
            EXPECT_EQ(ours.answer.value_or("error: " + ours.error), expected) << "script " << index - 1 << " for " << text;
        }
    }
    // Removes the script folder once every pair has been compared.
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
