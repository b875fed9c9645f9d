/*
 * Tests cookie handling from parsing to disk: HTTPCookie::fromSetCookie is checked against a fixed
 * "now", matchesURL against a fixed set of URLs, and the shared HTTPCookieStorage through real
 * loads against a loopback server that HostMap routes shop.test names to. The storage tests also
 * cover persistence to a plist under the sandbox root, damaged files, protection of Secure
 * cookies, public suffixes, header injection, size limits and file permissions. Switching
 * ns::sandbox::setRoot away and back makes the shared storage read its file again, which stands
 * for a new process.
 */
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/url.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/url_connection.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace net;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds a load may take; used both as the request's time-out and as the limit for running the
// main run loop.
constexpr double Patience = 30;
// 2026-01-01 00:00:00 UTC, as seconds since the reference date.
constexpr double NewYear = 788918400;

std::shared_ptr<ns::URL> url(const std::string& text)
{
    return ns::URL::URLWithString(text);
}

// Keeps the storage's order, so comparisons with a name list also check the order the storage
// returned.
std::vector<std::string> names(const std::vector<HTTPCookie>& cookies)
{
    std::vector<std::string> result;
    for (const auto& cookie : cookies)
        result.push_back(cookie.name);
    return result;
}

// Each storage test gets its own temporary sandbox, so file() and the shared storage's file live
// there. TearDown clears every host map entry, so routes one test adds do not reach the next.
class CookieStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::main(); }
    void TearDown() override { HostMap::shared().clearEntries(); }
    HTTPCookieStorage& storage() { return HTTPCookieStorage::sharedHTTPCookieStorage(); }
    // Built from the sandbox root at each call, so after setRoot it names the file under the new
    // root.
    std::string file() const { return ns::sandbox::root() + "/Library/Cookies/Cookies.plist"; }
    diru::testing::TemporarySandbox m_sandbox;
};

// Each field is parsed with NewYear as the current time. An empty expected means the field must be
// refused with a reason in why; an accepted cookie must leave why empty.
TEST(HTTPCookieTest, SetCookieFollowsBrowserRules)
{
    struct Case {
        const char* name;
        const char* url;
        const char* field;
        // nullopt: refused.
        std::optional<HTTPCookie> expected;
    };
    // Name and value are always "id" and "7". By default the cookie is a session cookie (no
    // expiry), not Secure and not HttpOnly.
    auto cookie = [](std::string domain, bool hostOnly, std::string path, std::optional<double> expires = std::nullopt, bool secure = false, bool httpOnly = false) {
        return HTTPCookie { "id", "7", std::move(domain), hostOnly, std::move(path), expires, secure, httpOnly };
    };
    // Worked examples: the page /a/b/page?x=/y gives the default path /a/b, because the query's
    // slash does not count. Max-Age=60 gives NewYear + 60 and ignores Expires. Max-Age=0 gives
    // NewYear - 1, an instant already past. "Path=a" lacks a leading slash, so the default /a from
    // /a/b applies. ".Shop.Test" is lowered and loses its dot, and hostOnly becomes false.
    const Case cases[] = {
        { "host only, folder of the page", "http://shop.test/a/b/page?x=/y", "id=7", cookie("shop.test", true, "/a/b") },
        { "page at the root", "http://shop.test", " id = 7 ", cookie("shop.test", true, "/") },
        { "domain attribute covers subdomains", "http://www.shop.test/", "id=7; Domain=.Shop.Test; Path=/; HttpOnly", cookie("shop.test", false, "/", std::nullopt, false, true) },
        { "max-age wins over expires", "https://shop.test/", "id=7; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60; Secure", cookie("shop.test", true, "/", NewYear + 60, true) },
        { "expires in the past", "http://shop.test/", "id=7; expires=Wed, 21-Oct-2015 07:28:00 GMT", cookie("shop.test", true, "/", 467105280) },
        { "the usual already-expired date", "http://shop.test/", "id=7; expires=Thursday, 01-Jan-70 00:00:01 GMT", cookie("shop.test", true, "/", 1 - 978307200.0) },
        { "max-age zero deletes", "http://shop.test/", "id=7; Max-Age=0", cookie("shop.test", true, "/", NewYear - 1) },
        { "unreadable date and relative path ignored", "http://shop.test/a/b", "id=7; Expires=soon; Path=a", cookie("shop.test", true, "/a") },
        { "another site's domain", "http://shop.test/", "id=7; Domain=other.test", std::nullopt },
        { "a top-level domain", "http://shop.test/", "id=7; Domain=test", std::nullopt },
        // Public suffixes, from the public suffix list: a cookie there would reach every site under it.
        { "a country's public suffix", "http://evil.com.cn/", "id=7; Domain=com.cn", std::nullopt },
        { "a public suffix deeper down", "http://www.evil.com.cn/", "id=7; Domain=.COM.CN", std::nullopt },
        { "a private registry's suffix", "http://evil.github.io/", "id=7; Domain=github.io", std::nullopt },
        { "a wildcard rule's suffix", "http://a.evil.ck/", "id=7; Domain=evil.ck", std::nullopt },
        { "the site's own domain under a public suffix", "http://www.shop.com.cn/", "id=7; Domain=shop.com.cn", cookie("shop.com.cn", false, "/") },
        { "a public suffix that is the host stays with the host", "http://com.cn/", "id=7; Domain=com.cn", cookie("com.cn", true, "/") },
        { "secure from plain http", "http://shop.test/", "id=7; Secure", std::nullopt },
        { "no name", "http://shop.test/", "=7", std::nullopt },
        { "no pair at all", "http://shop.test/", "secure", std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string why;
        auto parsed = HTTPCookie::fromSetCookie(testCase.field, *url(testCase.url), NewYear, &why);
        EXPECT_EQ(parsed, testCase.expected);
        // why is filled exactly when the field is refused.
        EXPECT_EQ(why.empty(), testCase.expected.has_value());
    }
}

TEST(HTTPCookieTest, RequestsCarryTheCookiesTheirURLMatches)
{
    HTTPCookie hostOnly { .name = "h", .value = "1", .domain = "shop.test", .hostOnly = true, .path = "/" };
    HTTPCookie domain { .name = "d", .value = "1", .domain = "shop.test", .hostOnly = false, .path = "/" };
    HTTPCookie folder { .name = "f", .value = "1", .domain = "shop.test", .hostOnly = true, .path = "/cart" };
    HTTPCookie secure { .name = "s", .value = "1", .domain = "shop.test", .hostOnly = true, .path = "/", .secure = true };
    struct Case {
        const char* url;
        std::vector<std::string> carried;
    };
    // "SHOP.test." still matches despite case and the trailing dot. /cartoon misses the /cart
    // cookie because a path match needs a slash or the end after the prefix. www gets only the
    // domain cookie. Secure goes only over https. myshop.test and shop.test.other match nothing.
    const Case cases[] = {
        { "http://shop.test/", { "h", "d" } },
        { "https://SHOP.test./cart/items?q", { "h", "d", "f", "s" } },
        { "http://shop.test/cart", { "h", "d", "f" } },
        { "http://shop.test/cartoon", { "h", "d" } },
        { "http://www.shop.test/cart", { "d" } },
        { "http://myshop.test/", {} },
        { "http://shop.test.other/", {} },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        std::vector<std::string> carried;
        // The carried list follows this fixed order, so each case's expected names are listed in
        // it.
        for (const auto* cookie : { &hostOnly, &domain, &folder, &secure }) {
            if (cookie->matchesURL(*url(testCase.url)))
                carried.push_back(cookie->name);
        }
        EXPECT_EQ(carried, testCase.carried);
    }
}

TEST_F(CookieStorageTest, LoadsStoreAndSendCookiesOnEveryHop)
{
    // The handler echoes the request's Cookie header as the body, so each load returns what was
    // sent. /login redirects and sets three cookies, the last of which names another site and is
    // refused. /cart/home sets a host-only cookie whose default path is /cart.
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        std::string path = request.target;
        if (path == "/login") {
            reply.status = 302;
            reply.headers = { { "Location", "/cart/home" }, { "Set-Cookie", "sid=abc; Path=/; Max-Age=3600" },
                { "Set-Cookie", "seen=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Domain=shop.test" }, { "Set-Cookie", "bad; Domain=elsewhere.test" } };
        } else if (path == "/cart/home") {
            reply.headers = { { "Set-Cookie", "cart=3" } };
        }
        reply.body = request.header("Cookie").value_or("");
        return reply;
    });
    // Both names go to the loopback server's port, so the loads reach it without real DNS.
    HostMap::shared().setEntry({ "shop.test", 80, "127.0.0.1", server.port() });
    HostMap::shared().setEntry({ "www.shop.test", 80, "127.0.0.1", server.port() });
    // body and done are shared pointers, so the completion handler holds its own references.
    // Errors become "error ..." text, so a failed load shows up in the comparison instead of
    // giving an empty body.
    auto load = [](const std::string& text, std::optional<std::string> cookieField = std::nullopt) {
        auto request = MutableURLRequest::requestWithURL(url(text), URLRequestCachePolicy::UseProtocolCachePolicy, Patience);
        if (cookieField)
            request->setValue(*cookieField, "Cookie");
        auto body = std::make_shared<std::string>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(), [body, done](const auto&, const auto& data, const auto& error) {
            *body = error ? "error " + error->description() : std::string(data->view());
            *done = true;
        });
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return done->load(); }, Patience));
        return *body;
    };

    // Catches the one message logged for the refused "bad; Domain=elsewhere.test" cookie (checked
    // below).
    ns::testing::LogCapture capture;
    // The redirect's cookies go along on the next hop, which is followed inside the load.
    EXPECT_EQ(load("http://shop.test/login"), "sid=abc; seen=1");
    // Two requests: /login and the redirected /cart/home. Only the first carried no cookies.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(capture.messages().size(), 1u);

    // cart comes first with its longer path /cart; sid and seen share the path "/" and appear in
    // the order they were set.
    EXPECT_EQ(names(storage().cookiesForURL(*url("http://shop.test/cart/x"))), (std::vector<std::string> { "cart", "sid", "seen" }));
    EXPECT_EQ(load("http://www.shop.test/cart/x"), "seen=1");
    EXPECT_EQ(load("http://shop.test/cart/x"), "cart=3; sid=abc; seen=1");
    // A field the caller wrote is sent as it is.
    EXPECT_EQ(load("http://shop.test/cart/x", "mine=1"), "mine=1");

    storage().deleteCookiesForURL(*url("http://www.shop.test/"));
    EXPECT_EQ(names(storage().cookies()), (std::vector<std::string> { "sid", "cart" }));
    // The cookie is found by name, domain and path; no value is given.
    storage().deleteCookie({ .name = "sid", .domain = "shop.test", .path = "/" });
    EXPECT_EQ(load("http://shop.test/cart/x"), "cart=3");
}

TEST_F(CookieStorageTest, LastingCookiesOutliveTheProcessAndExpireOnTime)
{
    // Max-Age values below count from NewYear on this clock.
    ns::testing::VirtualClock clock(NewYear);
    storage().setCookiesFromResponse({ "keep=1; Max-Age=100", "session=1", "later=1; Max-Age=1000" }, *url("https://shop.test/"));
    EXPECT_EQ(names(storage().cookies()), (std::vector<std::string> { "keep", "session", "later" }));
    ASSERT_TRUE(std::filesystem::exists(file()));

    // Another sandbox root and back: what a new process finds.
    std::string root = ns::sandbox::root();
    // The other root has no cookie file, so the store is empty. Back at the first root the file is
    // read again, and only the two cookies with Max-Age come back; the session cookie does not.
    ns::sandbox::setRoot(root + "-other");
    EXPECT_TRUE(storage().cookies().empty());
    ns::sandbox::setRoot(root);
    EXPECT_EQ(names(storage().cookies()), (std::vector<std::string> { "keep", "later" }));

    // keep expires at NewYear + 100. At exactly that instant it is no longer returned.
    clock.advance(100);
    EXPECT_EQ(names(storage().cookiesForURL(*url("https://shop.test/"))), (std::vector<std::string> { "later" }));
    // A server deletes a cookie by setting it expired.
    storage().setCookiesFromResponse({ "later=; Max-Age=0" }, *url("https://shop.test/"));
    EXPECT_TRUE(storage().cookies().empty());
    std::filesystem::remove_all(root + "-other");
}

TEST_F(CookieStorageTest, LastingCookiesComeBackWithTheBytesTheServerSet)
{
    // Servers send cookie values in their own charset (GBK here, Latin-1 in a name): the bytes
    // go back to them as they came, in this process and the next.
    const std::vector<std::string> fields { "sid=\xc4\xe3\xba\xc3; Max-Age=100", "caf\xe9=1; Max-Age=100", "utf=\xe5\x90\x8d; Max-Age=100", "plain=1; Max-Age=100" };
    // The fields' name=value pairs joined by "; " in the order they were set, with every byte
    // unchanged.
    const std::string expected = "sid=\xc4\xe3\xba\xc3; caf\xe9=1; utf=\xe5\x90\x8d; plain=1";
    storage().setCookiesFromResponse(fields, *url("https://shop.test/"));
    EXPECT_EQ(storage().cookieHeaderForURL(*url("https://shop.test/")), expected);

    std::string root = ns::sandbox::root();
    ns::sandbox::setRoot(root + "-other");
    // Reading under the other root makes the switch back load the file afresh.
    storage().cookies();
    ns::sandbox::setRoot(root);
    EXPECT_EQ(storage().cookieHeaderForURL(*url("https://shop.test/")), expected);
    std::filesystem::remove_all(root + "-other");
}

TEST_F(CookieStorageTest, DamagedFilesAreKeptAsideNotFatal)
{
    // A plist cut off inside its first entry.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><array><dict><key>name</key>";
    ASSERT_TRUE(ns::writeFileAtomically(file(), damaged));
    {
        ns::testing::LogCapture capture;
        // A damaged file yields an empty store and one log message. The file is moved to file() +
        // ".damaged" with its bytes unchanged.
        EXPECT_TRUE(storage().cookies().empty());
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_NE(capture.messages()[0].find("is damaged; kept aside as " + file() + ".damaged"), std::string::npos) << capture.messages()[0];
    }
    auto aside = ns::readFile(file() + ".damaged");
    ASSERT_TRUE(aside);
    EXPECT_EQ(std::string(aside->begin(), aside->end()), damaged);

    // A good file with one damaged entry: the entry is skipped, the others load.
    storage().setCookiesFromResponse({ "a=1; Max-Age=100", "b=2; Max-Age=100" }, *url("http://shop.test/"));
    auto bytes = ns::readFile(file());
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    size_t domain = text.find("<string>shop.test</string>");
    ASSERT_NE(domain, std::string::npos);
    // 26 is the length of "<string>shop.test</string>", so the first entry's domain string becomes
    // an integer.
    text.replace(domain, 26, "<integer>5</integer>");
    ASSERT_TRUE(ns::writeFileAtomically(file(), text));
    std::string root = ns::sandbox::root();
    ns::sandbox::setRoot(root + "-other");
    storage().cookies();
    ns::sandbox::setRoot(root);
    ns::testing::LogCapture capture;
    // The entry with the wrong domain type is skipped with one log message; b still loads.
    EXPECT_EQ(names(storage().cookies()), (std::vector<std::string> { "b" }));
    EXPECT_EQ(capture.messages().size(), 1u);
    std::filesystem::remove_all(root + "-other");
}

TEST_F(CookieStorageTest, APlainHttpResponseNeverReplacesOrShadowsASecureCookie)
{
    // The cookie that every case below tries to replace, shadow or delete over plain http.
    storage().setCookiesFromResponse({ "id=secure; Path=/; Secure; Max-Age=100" }, *url("https://shop.test/"));
    struct Case {
        const char* from;
        const char* field;
        bool stored;
    };
    // Refused: the same name for the same host, a domain-wide cookie, a narrower path /cart (which
    // would be sent ahead of it), a sibling host's cookie, and a deletion by Max-Age=0. Another
    // name, or another site, is stored.
    const Case cases[] = {
        { "http://shop.test/", "id=plain; Path=/", false },
        { "http://www.shop.test/", "id=plain; Domain=shop.test; Path=/", false },
        { "http://shop.test/cart/x", "id=plain; Path=/cart", false },
        { "http://www.shop.test/", "id=plain; Path=/", false },
        { "http://shop.test/", "id=; Path=/; Max-Age=0", false },
        { "http://shop.test/", "other=plain; Path=/", true },
        { "http://elsewhere.test/", "id=plain; Path=/", true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.field);
        ns::testing::LogCapture capture;
        storage().setCookiesFromResponse({ testCase.field }, *url(testCase.from));
        // Each refusal logs exactly one message; stored cookies log none.
        EXPECT_EQ(capture.messages().size(), testCase.stored ? 0u : 1u);
        std::vector<std::string> ids;
        for (const auto& cookie : storage().cookiesForURL(*url("https://shop.test/cart/x"))) {
            if (cookie.name == "id")
                ids.push_back(cookie.value);
        }
        EXPECT_EQ(ids, std::vector<std::string> { "secure" });
    }
    // The library's path (cookies read already) follows the same rule, and https may replace it.
    HTTPCookie plain { .name = "id", .value = "plain", .domain = "shop.test" };
    // setCookies returns the cookies it accepted: none over http. Over https the plain cookie
    // replaces the secure one, so it is then sent over http as well.
    EXPECT_TRUE(storage().setCookies({ plain }, *url("http://shop.test/")).empty());
    EXPECT_EQ(storage().setCookies({ plain }, *url("https://shop.test/")), std::vector<HTTPCookie> { plain });
    EXPECT_EQ(storage().cookieHeaderForURL(*url("http://shop.test/")), "id=plain; other=plain");
}

// However it comes (set by a caller, read from a file an older version wrote, handed over by the
// HTTP library), a cookie for a public suffix is never kept nor sent to the sites under it.
TEST_F(CookieStorageTest, ACookieForAPublicSuffixIsNeitherKeptNorSent)
{
    // A lasting domain-wide cookie whose domain is a public suffix.
    const HTTPCookie wide { .name = "id", .value = "wide", .domain = "com.cn", .hostOnly = false, .expiresDate = 4e9 };
    {
        ns::testing::LogCapture capture;
        storage().setCookie(wide);
        EXPECT_EQ(capture.messages().size(), 1u);
    }
    EXPECT_TRUE(storage().setCookies({ wide }, *url("http://evil.com.cn/")).empty());
    EXPECT_TRUE(storage().cookies().empty());

    // A host-only cookie of a host that is a public suffix stays with that host.
    HTTPCookie own = wide;
    // As a host-only cookie for com.cn it is kept and sent only to com.cn itself.
    own.hostOnly = true;
    storage().setCookie(own);
    EXPECT_EQ(names(storage().cookiesForURL(*url("http://com.cn/"))), std::vector<std::string> { "id" });
    EXPECT_TRUE(storage().cookiesForURL(*url("http://shop.com.cn/")).empty());

    // A file with a domain-wide cookie for the suffix com.cn and one for shop.com.cn.
    const std::string file = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
        "<dict><key>name</key><string>old</string><key>value</key><string>1</string><key>domain</key><string>com.cn</string>"
        "<key>hostOnly</key><false/><key>path</key><string>/</string><key>expires</key><real>4000000000</real></dict>"
        "<dict><key>name</key><string>kept</string><key>value</key><string>1</string><key>domain</key><string>shop.com.cn</string>"
        "<key>hostOnly</key><false/><key>path</key><string>/</string><key>expires</key><real>4000000000</real></dict></array></plist>";
    std::string root = ns::sandbox::root();
    // The file is written under the new root, so the next read finds it. The com.cn entry is
    // dropped with one log message.
    ns::sandbox::setRoot(root + "-older");
    ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::root() + "/Library/Cookies/Cookies.plist", file));
    ns::testing::LogCapture capture;
    EXPECT_EQ(names(storage().cookiesForURL(*url("http://www.shop.com.cn/"))), std::vector<std::string> { "kept" });
    EXPECT_EQ(capture.messages().size(), 1u);
    ns::sandbox::setRoot(root);
    std::filesystem::remove_all(root + "-older");
}

TEST_F(CookieStorageTest, ACookieThatWouldBreakTheCookieFieldIsNeverStored)
{
    ns::testing::LogCapture capture;
    // A CR LF in the value, a newline in the name and an empty name are each refused with one log
    // message.
    storage().setCookie({ .name = "id", .value = "1\r\nInjected: 1", .domain = "shop.test" });
    storage().setCookie({ .name = "id\n", .value = "1", .domain = "shop.test" });
    storage().setCookie({ .name = "", .value = "1", .domain = "shop.test" });
    EXPECT_EQ(capture.messages().size(), 3u);
    EXPECT_TRUE(storage().cookies().empty());
    // With nothing stored, no Cookie field is built at all.
    EXPECT_FALSE(storage().cookieHeaderForURL(*url("http://shop.test/")));
}

TEST_F(CookieStorageTest, NoSiteFloodsTheStoreOrTheCookieField)
{
    // One domain: the oldest cookies that are not Secure go first.
    std::vector<std::string> fields { "keep=1; Secure" };
    // 201 cookies in all: Secure keep first, then c0 to c199, each with a 100-byte value.
    for (int i = 0; i < 200; ++i)
        fields.push_back(std::string("c").append(std::to_string(i)).append("=").append(100, 'v'));
    storage().setCookiesFromResponse(fields, *url("https://shop.test/"));
    auto kept = names(storage().cookiesForURL(*url("https://shop.test/")));
    ASSERT_EQ(kept.size(), HTTPCookieStorage::MaxCookiesPerDomain);
    EXPECT_EQ(kept.front(), "keep");
    // With c21 right after keep, c0 to c20 were evicted. That is 201 - 21 = 180 kept, the oldest
    // non-Secure cookies going first.
    EXPECT_EQ(kept[1], "c21");
    EXPECT_EQ(kept.back(), "c199");

    // The field stays within its bound and leaves out only what does not fit.
    auto field = storage().cookieHeaderForURL(*url("https://shop.test/"));
    ASSERT_TRUE(field);
    EXPECT_LE(field->size(), HTTPCookieStorage::MaxCookieFieldBytes);
    // Each entry such as "c199=" plus 100 bytes plus "; " takes at most 107 bytes. A gap of 110 or
    // more would mean one more entry could have fitted.
    EXPECT_GT(field->size(), HTTPCookieStorage::MaxCookieFieldBytes - 110);
    EXPECT_EQ(field->rfind("keep=1; c21=", 0), 0u);
    HTTPCookie huge { .name = "huge", .value = std::string(9000, 'h') }, small { .name = "s", .value = "1" };
    // A cookie too long for the field is skipped, and the smaller ones after it are still sent.
    EXPECT_EQ(HTTPCookieStorage::cookieFieldValue({ huge, small }), "s=1");

    // Many domains: the store as a whole keeps the newest, and Secure cookies longest.
    const int domains = 20, each = 160;
    for (int d = 0; d < domains; ++d) {
        std::vector<std::string> many;
        for (int i = 0; i < each; ++i)
            many.push_back(std::string("n").append(std::to_string(i)).append("=1"));
        storage().setCookiesFromResponse(many, *url("http://host" + std::to_string(d) + ".test/"));
    }
    // The whole store is capped at MaxCookies. shop.test keeps only its Secure cookie, and the
    // newest host, host19, keeps all 160.
    EXPECT_EQ(storage().cookies().size(), HTTPCookieStorage::MaxCookies);
    EXPECT_EQ(names(storage().cookiesForURL(*url("https://shop.test/"))), std::vector<std::string> { "keep" });
    EXPECT_EQ(storage().cookiesForURL(*url("http://host19.test/")).size(), static_cast<size_t>(each));
}

TEST_F(CookieStorageTest, TheCookieFileIsTheUsersAlone)
{
    std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
    ::chmod(std::filesystem::path(file()).parent_path().c_str(), 0755);
    storage().setCookiesFromResponse({ "keep=1; Max-Age=100" }, *url("https://shop.test/"));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // Only the owner may read or write the cookie file; the directory becomes 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(file()).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
