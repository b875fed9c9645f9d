// The authorisation page over verified https: the parameters it insists on, its session
// cookie, and where its allow and deny links send the browser.
#include "tools/https-service/https_service.h"
#include "tools/pipit-oauth/pipit_oauth.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

namespace {

// One service and one client serve every case, so the session cookie taken from the first page
// that succeeds is the one the allow and deny requests send back later.
TEST(PipitOAuthTest, ChecksParametersAndRedirects)
{
    diru::testing::TemporaryDirectory folder;
    // The certificate names the loopback address the client dials as well as the host name, so
    // verifying against the authority's own certificate can succeed.
    diru::testing::TestCertificateAuthority authority(folder.path());
    auto certificate = authority.issue({ "api.pipit.test", "127.0.0.1" });
    tools::HTTPSService service(certificate.certificateFile, certificate.keyFile);
    ASSERT_TRUE(service.isValid());
    tools::addPipitOAuthRoutes(service.server());
    ASSERT_GT(service.start(), 0);
    httplib::SSLClient client("127.0.0.1", service.port());
    client.set_ca_cert_path(authority.certificateFile().c_str());
    client.enable_server_certificate_verification(true);

    // The complete valid query; its redirect_uri is the one the allow link, the allow redirect and
    // the deny redirect are all expected to carry back.
    const std::string good = "response_type=code&display=mobile&client_id=2975&redirect_uri=https%3A%2F%2Fapi.pipit.test%2Foauth2%2Fdefault.html"
                             "&scope=all&packagename=com.diru.test&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52";
    struct Case {
        std::string query;
        int status;
        std::string body; // start of the body
    };
    // Each refused case drops or spoils one parameter, and its 400 body must name that parameter;
    // for example display=web instead of mobile fails on display. An empty scope is refused, while
    // the last case leaves scope out entirely and still gets the page.
    const Case cases[] = {
        { good, 200, "<!DOCTYPE html>" },
        { "display=mobile&client_id=2975&redirect_uri=https%3A%2F%2Fr&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52", 400, "invalid_request: response_type" },
        { "response_type=code&display=web&client_id=2975&redirect_uri=https%3A%2F%2Fr&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52", 400, "invalid_request: display" },
        { "response_type=code&display=mobile&redirect_uri=https%3A%2F%2Fr&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52", 400, "invalid_request: client_id" },
        { "response_type=code&display=mobile&client_id=1&redirect_uri=javascript%3Ax&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52", 400, "invalid_request: redirect_uri" },
        { "response_type=code&display=mobile&client_id=1&redirect_uri=https%3A%2F%2Fr&key_hash=00", 400, "invalid_request: key_hash" },
        { "response_type=code&display=mobile&client_id=1&redirect_uri=https%3A%2F%2Fr&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52&scope=", 400, "invalid_request: scope" },
        { "response_type=code&display=mobile&client_id=1&redirect_uri=https%3A%2F%2Fr&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52", 200, "<!DOCTYPE html>" },
    };
    std::string cookie;
    for (const auto& c : cases) {
        auto result = client.Get("/oauth2/authorize?" + c.query);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status) << c.query;
        EXPECT_TRUE(result->body.starts_with(c.body)) << result->body;
        // Only the first 200 reply, the full query, is checked for the cookie and for an allow
        // link that carries the same redirect_uri, still escaped.
        if (c.status == 200 && cookie.empty()) {
            cookie = result->get_header_value("Set-Cookie");
            EXPECT_TRUE(cookie.starts_with("PIPITSESSION=")) << cookie;
            EXPECT_NE(result->body.find("href=\"/oauth2/authorize/allow?redirect_uri=https%3A%2F%2Fapi.pipit.test%2Foauth2%2Fdefault.html\""), std::string::npos) << result->body;
        }
    }
    // Set-Cookie may carry attributes after a semicolon, and only name=value goes back in Cookie;
    // for example "PIPITSESSION=abc; Path=/" becomes "PIPITSESSION=abc".
    cookie = cookie.substr(0, cookie.find(';'));
    const std::string back = "redirect_uri=https%3A%2F%2Fapi.pipit.test%2Foauth2%2Fdefault.html";
    // Allow answers 302 to the decoded redirect_uri, with the token, its lifetime and the uid in
    // the fragment.
    auto allow = client.Get("/oauth2/authorize/allow?" + back, { { "Cookie", cookie } });
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->status, 302);
    EXPECT_EQ(allow->get_header_value("Location"), "https://api.pipit.test/oauth2/default.html#access_token=2.00pipit-web-token&expires_in=157679999&uid=1234567890");
    // Deny sends the error in the query string rather than the fragment.
    auto deny = client.Get("/oauth2/authorize/deny?" + back, { { "Cookie", cookie } });
    ASSERT_TRUE(deny);
    EXPECT_EQ(deny->get_header_value("Location"), "https://api.pipit.test/oauth2/default.html?error=access_denied&error_code=21330");
    // Without the session cookie, allow is refused with 403 even though redirect_uri is valid.
    auto noSession = client.Get("/oauth2/authorize/allow?" + back);
    ASSERT_TRUE(noSession);
    EXPECT_EQ(noSession->status, 403);
}

} // namespace
