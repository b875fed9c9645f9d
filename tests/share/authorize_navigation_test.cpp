// The sign-in page's reading of the addresses its web view is sent to.
#include "share/authorize_navigation.h"

#include "platform/foundation/string.h"

#include <gtest/gtest.h>

namespace share::testing {
namespace {

using Kind = VVSocialShareAuthorizeNavigation::Kind;

std::string param(const VVSocialShareAuthorizeNavigation& decision, const std::string& key)
{
    auto value = decision.params ? decision.params->objectForKeyAs<ns::String>(key) : nullptr;
    return value ? value->utf8() : "<none>";
}

// The table gives each address the kind and error code that forText must return. Cancelled comes
// only from code 150 on the http error address. Token comes only from an https success address
// whose parameters carry access_token. Every other address reads as an ordinary Load with code 0.
TEST(AuthorizeNavigation, FinalRedirectsAreTheHttpErrorAndTheHttpsSuccessAddressOnly)
{
    struct Case {
        std::string url;
        Kind kind;
        int code;
    };
    // The lookalike host further down appends a label to this one, so a prefix match on the host
    // would wrongly accept it.
    const std::string host = "openapi.share.diru.test";
    const Case cases[] = {
        { "http://" + host + "/social/oauth/2.0/error?error_code=150", Kind::Cancelled, 150 },
        { "http://" + host + "/social/oauth/2.0/error?error_code=101", Kind::Failed, 101 },
        { "http://" + host + "/social/oauth/2.0/error?error_code=4&x=1", Kind::Failed, 4 },
        // No code reads as 0; a code that is not a number reads by its numeric prefix.
        { "http://" + host + "/social/oauth/2.0/error", Kind::Failed, 0 },
        { "http://" + host + "/social/oauth/2.0/error?error_code=abc", Kind::Failed, 0 },
        { "http://" + host + "/social/oauth/2.0/error?error_code=12x", Kind::Failed, 12 },
        // The fragment wins over the query.
        { "http://" + host + "/social/oauth/2.0/error?error_code=150#error_code=7", Kind::Failed, 7 },
        { "http://" + host + "/social/oauth/2.0/error?error_code=7#error_code=150", Kind::Cancelled, 150 },
        // Over the other scheme they are ordinary pages.
        { "https://" + host + "/social/oauth/2.0/error?error_code=150", Kind::Load, 0 },
        { "http://" + host + "/oauth/2.0/login_success#access_token=t", Kind::Load, 0 },
        { "https://" + host + "/oauth/2.0/login_success#access_token=t", Kind::Token, 0 },
        { "https://" + host + "/oauth/2.0/login_success?access_token=t", Kind::Token, 0 },
        // A success address without a token is a page; so is a token on any other page.
        { "https://" + host + "/oauth/2.0/login_success#session_key=k", Kind::Load, 0 },
        { "https://" + host + "/oauth/2.0/login_success?access_token=t#session_key=k", Kind::Load, 0 },
        { "https://" + host + "/social/oauth/2.0/authorize#access_token=t", Kind::Load, 0 },
        { "https://other.test/oauth/2.0/login_success#access_token=t", Kind::Load, 0 },
        { "https://" + host + ".evil.test/oauth/2.0/login_success#access_token=t", Kind::Load, 0 },
        { "about:blank", Kind::Load, 0 },
        { "", Kind::Load, 0 },
    };
    // Each expectation streams the address, so a failing row names itself in the test output.
    for (const auto& c : cases) {
        auto decision = VVSocialShareAuthorizeNavigation::forText(c.url);
        EXPECT_EQ(decision.kind, c.kind) << c.url;
        EXPECT_EQ(decision.errorCode, c.code) << c.url;
    }
}

TEST(AuthorizeNavigation, SuccessCarriesTheTokenFieldsDecoded)
{
    auto decision = VVSocialShareAuthorizeNavigation::forText(VVSocialShareAuthorizeNavigation::successAddress()
        + "#access_token=2.a%2Fb&session_key=k&session_secret=s&expires_in=3600&broken");
    ASSERT_EQ(decision.kind, Kind::Token);
    EXPECT_EQ(param(decision, "access_token"), "2.a/b");
    EXPECT_EQ(param(decision, "session_key"), "k");
    EXPECT_EQ(param(decision, "session_secret"), "s");
    EXPECT_EQ(param(decision, "expires_in"), "3600");
    EXPECT_EQ(param(decision, "broken"), "<none>");
}

TEST(AuthorizeNavigation, AddressesShareTheOpenApiHost)
{
    // The success address is https and the error address is http, the same split the first test
    // relies on when it reads the scheme.
    EXPECT_EQ(VVSocialShareAuthorizeNavigation::successAddress(), "https://openapi.share.diru.test/oauth/2.0/login_success");
    EXPECT_EQ(VVSocialShareAuthorizeNavigation::errorAddress(), "http://openapi.share.diru.test/social/oauth/2.0/error");
    EXPECT_EQ(VVSocialShareAuthorizeNavigation::authorizeAddress(), "https://openapi.share.diru.test/social/oauth/2.0/authorize");
}

} // namespace
} // namespace share::testing
