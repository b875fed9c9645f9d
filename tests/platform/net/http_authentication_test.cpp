// Challenges read from 401 and 407 heads, and what applying credentials puts on a request.
#include "platform/net/http_authentication.h"

#include <gtest/gtest.h>

using namespace net;

namespace {

std::shared_ptr<HTTPMessage> response(int status, const std::string& field, const std::string& value)
{
    auto head = HTTPMessage::createEmptyResponse();
    head->appendResponseHeadLine("HTTP/1.1 " + std::to_string(status) + " Challenge");
    if (!field.empty())
        head->appendResponseHeadLine(field + ": " + value);
    head->appendResponseHeadLine("");
    return head;
}

std::shared_ptr<HTTPMessage> request()
{
    return HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://www.a.test/x"), HTTPVersion1_1);
}

TEST(ChallengeParser, ReadsSchemesParametersAndTokens)
{
    struct Case {
        const char* value;
        std::vector<HTTPChallenge> expected;
    };
    const Case cases[] = {
        { R"(Basic realm="diru")", { { "Basic", { { "realm", "diru" } }, "" } } },
        { R"(Digest Realm="a, b", nonce="x\"y", qop="auth,auth-int", stale=TRUE)",
            { { "Digest", { { "realm", "a, b" }, { "nonce", "x\"y" }, { "qop", "auth,auth-int" }, { "stale", "TRUE" } }, "" } } },
        { "Negotiate, NTLM", { { "Negotiate", {}, "" }, { "NTLM", {}, "" } } },
        { "NTLM TlRMTVNTUAACAAAA==", { { "NTLM", {}, "TlRMTVNTUAACAAAA==" } } },
        { "Basic realm=x, Digest realm=y,nonce=z", { { "Basic", { { "realm", "x" } }, "" }, { "Digest", { { "realm", "y" }, { "nonce", "z" } }, "" } } },
        { ",,  , =junk, Basic", { { "Basic", {}, "" } } },
        { R"(Basic realm="never closed)", { { "Basic", { { "realm", "never closed" } }, "" } } },
        { "", {} },
        { "   ", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseChallenges(c.value), c.expected) << c.value;
}

TEST(ChallengeParser, AHostileFieldCostsABoundedList)
{
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "X a=b, ";
    EXPECT_LE(parseChallenges(many).size(), 64u);
}

TEST(HTTPAuthentication, ChoosesTheStrongestSchemeItCanAnswerAndReadsWhatItNeeds)
{
    struct Case {
        int status;
        const char* field;
        const char* value;
        const char* method;
        std::optional<std::string> realm;
        bool domain, userAndPassword, proxy;
    };
    const Case cases[] = {
        { 401, "WWW-Authenticate", R"(Basic realm="r1")", "Basic", "r1", false, true, false },
        { 401, "WWW-Authenticate", R"(basic realm="r1", Digest realm="r2", nonce="n")", "Digest", "r2", false, true, false },
        { 401, "WWW-Authenticate", "Negotiate, NTLM", "NTLM", std::nullopt, true, true, false },
        { 401, "WWW-Authenticate", "Negotiate", "Negotiate", std::nullopt, false, false, false },
        { 401, "WWW-Authenticate", R"(NTLM realm="ignored")", "NTLM", std::nullopt, true, true, false },
        { 407, "Proxy-Authenticate", R"(Basic realm="proxy")", "Basic", "proxy", false, true, true },
    };
    for (const auto& c : cases) {
        auto authentication = HTTPAuthentication::createFromResponse(*response(c.status, c.field, c.value));
        ASSERT_TRUE(authentication) << c.value;
        EXPECT_EQ(authentication->method(), c.method) << c.value;
        EXPECT_EQ(authentication->realm(), c.realm) << c.value;
        EXPECT_EQ(authentication->requiresAccountDomain(), c.domain) << c.value;
        EXPECT_EQ(authentication->requiresUserNameAndPassword(), c.userAndPassword) << c.value;
        EXPECT_EQ(authentication->isProxy(), c.proxy) << c.value;
        EXPECT_TRUE(authentication->isValid());
    }
    // No challenge, the other side's field, or no challenge status: nothing to build.
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*response(401, "", "")));
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*response(407, "WWW-Authenticate", "Basic")));
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*response(200, "WWW-Authenticate", "Basic")));
}

TEST(HTTPAuthentication, BasicGoesInAFieldAndTheOthersToTheTransfer)
{
    HTTPCredentials credentials { "reader", "open sesame", std::nullopt };
    auto basic = HTTPAuthentication::createFromResponse(*response(401, "WWW-Authenticate", "Basic realm=x"));
    auto message = request();
    ASSERT_TRUE(basic->applyCredentials(*message, credentials));
    EXPECT_EQ(message->headerField("Authorization"), "Basic cmVhZGVyOm9wZW4gc2VzYW1l");

    auto proxy = HTTPAuthentication::createFromResponse(*response(407, "Proxy-Authenticate", "Basic realm=x"));
    ASSERT_TRUE(proxy->applyCredentials(*message, credentials));
    EXPECT_EQ(message->headerField("Proxy-Authorization"), "Basic cmVhZGVyOm9wZW4gc2VzYW1l");

    // A Digest answer replaces the Basic field the transfer would otherwise send instead.
    auto digest = HTTPAuthentication::createFromResponse(*response(401, "WWW-Authenticate", "Digest realm=x, nonce=n"));
    ASSERT_TRUE(digest->applyCredentials(*message, credentials));
    EXPECT_FALSE(message->headerField("Authorization"));
    EXPECT_EQ(message->transferCredentials(false), (HTTPMessage::TransferCredentials { "Digest", "reader", "open sesame", "" }));
    EXPECT_TRUE(message->headerField("Proxy-Authorization"));

    auto ntlm = HTTPAuthentication::createFromResponse(*response(407, "Proxy-Authenticate", "NTLM"));
    ASSERT_TRUE(ntlm->applyCredentials(*message, { "reader", "pw", "DIRU" }));
    EXPECT_EQ(message->transferCredentials(true), (HTTPMessage::TransferCredentials { "NTLM", "reader", "pw", "DIRU" }));
    EXPECT_FALSE(message->headerField("Proxy-Authorization"));

    std::shared_ptr<ns::Error> error;
    auto negotiate = HTTPAuthentication::createFromResponse(*response(401, "WWW-Authenticate", "Negotiate"));
    EXPECT_FALSE(negotiate->applyCredentials(*message, credentials, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), HTTPAuthenticationTypeUnsupported);
    EXPECT_FALSE(basic->applyCredentials(*response(401, "", ""), credentials));
}

TEST(HTTPAuthentication, TheSameChallengeAfterCredentialsMeansTheyWereRefused)
{
    HTTPCredentials credentials { "reader", "wrong", std::nullopt };
    auto challenge = response(401, "WWW-Authenticate", R"(Basic realm="r")");
    auto authentication = HTTPAuthentication::createFromResponse(*challenge);
    // Before anything went out, a challenge is just the first one again.
    authentication->updateWithResponse(*challenge);
    EXPECT_TRUE(authentication->isValid());
    ASSERT_TRUE(authentication->applyCredentials(*request(), credentials));
    // The other side's challenge says nothing about these credentials.
    authentication->updateWithResponse(*response(407, "Proxy-Authenticate", "Basic realm=r"));
    EXPECT_TRUE(authentication->isValid());
    authentication->updateWithResponse(*challenge);
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(authentication->isValid(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StreamErrorDomainHTTP);
    EXPECT_EQ(error->code(), HTTPAuthenticationBadPassword);
    EXPECT_FALSE(authentication->applyCredentials(*request(), credentials));

    auto digest = HTTPAuthentication::createFromResponse(*response(401, "WWW-Authenticate", "Digest realm=r, nonce=a"));
    ASSERT_TRUE(digest->applyCredentials(*request(), credentials));
    digest->updateWithResponse(*response(401, "WWW-Authenticate", "Digest realm=r, nonce=b, stale=true"));
    EXPECT_TRUE(digest->isValid());
    EXPECT_EQ(digest->challenge().parameters.at("nonce"), "b");
    digest->updateWithResponse(*response(401, "WWW-Authenticate", "Digest realm=r, nonce=c"));
    EXPECT_FALSE(digest->isValid());
}

} // namespace
