// The local open platform as its clients see it: curl over verified https by the platform's own
// host names, python3 reading the coded browser reply, and the control routes that script its
// answers and read back what it received.
#include "open_platform.h"
#include "tests/support/corvo_open_platform.h"
#include "tests/support/oversized_body.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace {

using diru::testing::CorvoOpenPlatformProcess;
using json = nlohmann::ordered_json;

// The mobile authorize route. Tests append either a query or one of the /approve, /cancel and
// /browser sub-paths that the login page links to.
const std::string Login = "https://openmobile.corvo.test/oauth2.0/m_authorize";

// One curl result as read back from its files: the status from the status line seen last, the
// header values, and the body text exactly as received.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

class OpenPlatformTest : public ::testing::Test {
protected:
    // Each test starts its own platform process. The scripted answers, issued tokens and record
    // counts a test checks therefore begin from the platform's defaults.
    void SetUp() override { m_platform = diru::testing::startCorvoOpenPlatform(); }

    // One GET (or POST with curl's own arguments) by curl, resolving the platform's hosts to its
    // ports and trusting only the test authority.
    Reply curl(const std::string& url, std::vector<std::string> extra = {})
    {
        // Every call rewrites the same two files, so a reply is parsed into a Reply before the
        // next curl can overwrite it.
        const std::string bodyFile = m_folder.file("body"), headerFile = m_folder.file("headers");
        // -sS hides the progress meter but still prints errors. -o and -D split the body and
        // headers into separate files. --cacert makes curl verify the server against the test
        // authority alone.
        std::vector<std::string> arguments { "/usr/bin/curl", "-sS", "-o", bodyFile, "-D", headerFile, "--cacert", m_platform->certificateAuthorityFile() };
        for (const char* host : { "openmobile.corvo.test", "openapi.corvo.test", "kzone.corvo.test" })
            arguments.insert(arguments.end(), { "--connect-to", std::string(host) + ":443:127.0.0.1:" + std::to_string(m_platform->httpsPort()) });
        // The plain-http hosts are routed the same way, from port 80 to the platform's http port.
        for (const char* host : { "cgi.corvo.test", "report.corvo.test", "www.corvo.test" })
            arguments.insert(arguments.end(), { "--connect-to", std::string(host) + ":80:127.0.0.1:" + std::to_string(m_platform->httpPort()) });
        // Extra options go after the routing options and before the URL, so curl reads them as
        // options, for example --data-binary, -F or -H.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(url);
        // EXPECT rather than ASSERT: a failed curl run is reported with its URL, and the files are
        // still parsed so the later checks show what arrived.
        EXPECT_EQ(diru::testing::runToEnd(arguments), 0) << url;
        Reply reply;
        std::ifstream headers(headerFile);
        for (std::string line; std::getline(headers, line);) {
            // curl writes header lines ending in CRLF, and getline leaves the CR behind.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // For a line like "HTTP/1.1 302 Found", the text after the first space is "302 Found",
            // and stoi stops at the space to give 302. A later status line, such as the one after
            // an interim 100 Continue, overwrites an earlier one.
            if (line.starts_with("HTTP/")) {
                reply.status = std::stoi(line.substr(line.find(' ') + 1));
                continue;
            }
            // The blank line that ends the header block has no colon and is skipped.
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = line.substr(colon + 2);
        }
        std::ifstream body(bodyFile);
        std::stringstream text;
        text << body.rdbuf();
        reply.body = text.str();
        return reply;
    }

    // Holds curl's body and header files and any pictures a test uploads.
    diru::testing::TemporaryDirectory m_folder;
    std::unique_ptr<CorvoOpenPlatformProcess> m_platform;
};

TEST_F(OpenPlatformTest, LoginPageLinksApproveCancelAndAskForTheBrowser)
{
    // A query as the mobile SDK sends it. The page's three links must carry only client_id and
    // redirect_uri forward.
    const std::string query = "?response_type=token&client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test&display=mobile&state=test&switch=1";
    auto page = curl(Login + query);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>帐号登录</title>"), std::string::npos) << page.body;
    const std::string back = "client_id=222222&amp;redirect_uri=auth%3A%2F%2Fwww.corvo.test";
    for (const char* link : { "approve", "cancel", "browser" })
        EXPECT_NE(page.body.find(std::string("href=\"/oauth2.0/m_authorize/") + link + "?client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test\""), std::string::npos)
            << link << "\n" << page.body;

    // Approving redirects to the decoded redirect_uri, with the new token in the fragment.
    auto approve = curl(Login + "/approve?client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test");
    EXPECT_EQ(approve.status, 302);
    const std::string location = approve.headers["location"];
    const std::string prefix = "auth://www.corvo.test#access_token=";
    ASSERT_TRUE(location.starts_with(prefix)) << location;
    const std::string token = location.substr(prefix.size(), location.find('&') - prefix.size());
    // Everything after the token must be exactly the fixed expiry and open id, with nothing extra.
    EXPECT_EQ(location.substr(prefix.size() + token.size()), "&expires_in=7776000&openid=6B1F3C2D4E5A69788796A5B4C3D2E1F0");

    // The open id of an issued token, wrapped as the page script expects; anything else is refused.
    auto me = curl("https://openmobile.corvo.test/oauth2.0/m_me?access_token=" + token + "&format=json");
    EXPECT_EQ(me.body, "callback( {\"client_id\":\"222222\",\"openid\":\"6B1F3C2D4E5A69788796A5B4C3D2E1F0\"} );\n");
    auto stranger = curl("https://openmobile.corvo.test/oauth2.0/m_me?access_token=unknown");
    EXPECT_EQ(stranger.body, "callback( {\"error\":100016,\"error_description\":\"access token check failed\"} );\n");

    // Cancel ignores redirect_uri and goes to the application scheme "corvo" followed by the
    // client id.
    EXPECT_EQ(curl(Login + "/cancel?client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test").headers["location"], "corvo222222://cancel");
    // The browser hand-off points back to the m_error page, with its URL percent-encoded in redir.
    EXPECT_EQ(curl(Login + "/browser?client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test").headers["location"],
        "auth://browser?redir=https%3A%2F%2Fopenmobile.corvo.test%2Foauth2.0%2Fm_error&fall_to_wv=1");
    // Without a redirect_uri the authorize page refuses with 400.
    EXPECT_EQ(curl(Login + "?client_id=222222").status, 400);

    // One log line per request, naming the path and never the token.
    const auto lines = m_platform->logLines();
    // Seven requests were made above: page, approve, two m_me calls, cancel, browser and the 400.
    EXPECT_GE(lines.size(), 7u);
    for (const auto& line : lines)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    // A log line names the method, host, path and status but no query, which is how the token's
    // query parameter stays out of the log.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "corvo-open-platform: GET openmobile.corvo.test/oauth2.0/m_authorize/cancel 302"), lines.end());
}

TEST_F(OpenPlatformTest, BrowserReplyCarriesTheTokenCodedByTheKey)
{
    // browser=1 with a token_key asks for the token coded with that key. serial is echoed as the
    // last fragment field.
    auto reply = curl(Login + "?response_type=token&client_id=222222&redirect_uri=corvo222222%3A%2F%2Fwww.corvo.test&browser=1&token_key=0f3a9c&serial=7");
    EXPECT_EQ(reply.status, 302);
    const std::string location = reply.headers["location"];
    ASSERT_TRUE(location.starts_with("corvo222222://www.corvo.test#access_token=")) << location;
    EXPECT_TRUE(location.ends_with("&expires_in=7776000&openid=6B1F3C2D4E5A69788796A5B4C3D2E1F0&serial=7")) << location;

    // python3 undoes the coding on its own, and the token it finds is one the platform issued.
    const std::string script = "import sys, urllib.parse\n"
                               "fragment = urllib.parse.parse_qs(urllib.parse.urlsplit(sys.argv[1]).fragment)\n"
                               "coded, key = fragment['access_token'][0], '0f3a9c'\n"
                               "print(''.join(chr(int(coded[i:i + 2], 16) ^ ord(key[i // 2 % len(key)])) for i in range(0, len(coded), 2)), end='')\n";
    // The location is passed as sys.argv[1]. The script reads the access_token from the fragment
    // and XORs each pair of hex digits with the key character at position (byte index mod key
    // length).
    const std::string token = diru::testing::runPython(script, location);
    // A 32-character token is coded as 64 hex digits, two per character.
    ASSERT_EQ(token.size(), 32u) << token;
    EXPECT_EQ(curl("https://openmobile.corvo.test/oauth2.0/m_me?access_token=" + token).body,
        "callback( {\"client_id\":\"222222\",\"openid\":\"6B1F3C2D4E5A69788796A5B4C3D2E1F0\"} );\n");
    // The first '=' in the location ends "access_token", so the next 64 characters are the coded
    // token. codeToken must produce exactly what the platform sent.
    EXPECT_EQ(corvo_open_platform::codeToken(token, "0f3a9c"), location.substr(location.find('=') + 1, 64));
}

TEST_F(OpenPlatformTest, ScriptedLoginAnswers)
{
    // One scripted authorize answer, the query it is tried with, and the expected status and
    // Location. The Location is "" when the reply carries none.
    struct Case {
        const char* what;
        json answer;
        std::string query;
        int status;
        std::string location;
    };
    // page is the in-app login query; browser is the browser login query, with a one-byte key and
    // serial 12.
    const std::string page = "?client_id=222222&redirect_uri=auth%3A%2F%2Fwww.corvo.test";
    const std::string browser = "?client_id=222222&redirect_uri=corvo222222%3A%2F%2Fwww.corvo.test&browser=1&token_key=aa&serial=12";
    // The cases run in order and share platform state. The first case issues T, which the second
    // case widens. where=query moves the token from the fragment into the query. A null field is
    // dropped. A non-string token is written as its JSON text. The open id is percent-encoded.
    // to=reply-host swaps in auth.corvo.test/, and self redirects to the same authorize URL.
    const Case cases[] = {
        { "token in the query", { { "action", "approve" }, { "access_token", "T" }, { "where", "query" } }, page, 302,
            "auth://www.corvo.test?access_token=T&expires_in=7776000&openid=6B1F3C2D4E5A69788796A5B4C3D2E1F0" },
        { "widening the token issued above", { { "action", "approve" } }, page + "&isadd=1&access_token=T&scope=get_vip_info", 302,
            "auth://www.corvo.test#access_token=T&expires_in=7776000&openid=6B1F3C2D4E5A69788796A5B4C3D2E1F0" },
        { "widening a token never issued", { { "action", "approve" } }, page + "&isadd=1&access_token=NOPE", 302, "auth://www.corvo.test#error=invalid_token" },
        { "no expiry, odd open id", { { "action", "approve" }, { "access_token", "T" }, { "expires_in", nullptr }, { "openid", "a&b" } }, page, 302,
            "auth://www.corvo.test#access_token=T&openid=a%26b" },
        { "expiry 0, wrong type", { { "action", "approve" }, { "access_token", 5 }, { "expires_in", 0 } }, page, 302,
            "auth://www.corvo.test#access_token=5&expires_in=0&openid=6B1F3C2D4E5A69788796A5B4C3D2E1F0" },
        { "denied", { { "action", "error" } }, browser, 302, "corvo222222://www.corvo.test#error=access_denied&serial=12" },
        { "failed with a code and a page callback", { { "action", "error" }, { "error", "access_denied" }, { "error_code", 100030 }, { "cb", "page.done" } }, browser, 302,
            "corvo222222://www.corvo.test#error=access_denied&error_code=100030&serial=12&cb=page.done" },
        { "use the browser", { { "action", "error" }, { "error", "service_disabled_use_browser" }, { "to", "reply-host" } }, browser, 302,
            "corvo222222://auth.corvo.test/#error=service_disabled_use_browser&serial=12" },
        { "browser request without a fallback", { { "action", "browser" }, { "fall_to_wv", nullptr }, { "redir", nullptr } }, page, 302, "auth://browser" },
        { "reloads itself", { { "action", "self" } }, page, 302, Login + page },
        { "server error", { { "status", 500 }, { "body", "oops" } }, page, 500, "" },
    };
    for (const auto& c : cases) {
        // The answer is scripted immediately before its own request, so each request meets only
        // its own case.
        m_platform->script("m_authorize", c.answer);
        auto reply = curl(Login + c.query);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // operator[] yields "" for a missing header, which is what the server-error case expects.
        EXPECT_EQ(reply.headers["location"], c.location) << c.what;
    }
    // A scripted plain token is one the open-id reply knows.
    EXPECT_NE(curl("https://openmobile.corvo.test/oauth2.0/m_me?access_token=T").body.find("\"openid\""), std::string::npos);
    // One record per authorize request, so the count equals the eleven cases.
    EXPECT_EQ(m_platform->recorded("m_authorize").size(), std::size(cases));
}

TEST_F(OpenPlatformTest, PolicyReportAndOpenApiRecordWhatTheyReceive)
{
    // Without a script, the policy route gives its fixed default JSON.
    auto policy = curl("http://cgi.corvo.test/kkconnectopen/openapi/policy_conf?client_id=222222&sdkv=1.5&format=json");
    EXPECT_EQ(json::parse(policy.body),
        json::parse(R"({"ret":0,"Common_ta_enable":1,"Common_frequency":24,"Common_SSO":1,"Common_SSO_KzoneVersion":"3.5.0","Common_SSO_KZoneSchema":"newkzonesdk"})"));
    // An array scripts three answers, used by the next three requests in order: a JSON body served
    // verbatim, a raw body, and a bare status.
    m_platform->script("policy", json::array({ { { "json", { { "ret", "0" }, { "Common_frequency", "often" } } } }, { { "body", "<html>" } }, { { "status", 500 } } }));
    EXPECT_EQ(curl("http://cgi.corvo.test/kkconnectopen/openapi/policy_conf").body, R"({"ret":"0","Common_frequency":"often"})");
    EXPECT_EQ(curl("http://cgi.corvo.test/kkconnectopen/openapi/policy_conf").body, "<html>");
    EXPECT_EQ(curl("http://cgi.corvo.test/kkconnectopen/openapi/policy_conf").status, 500);
    const auto policies = m_platform->recorded("policy");
    // Four records: the default request plus the three scripted ones.
    ASSERT_EQ(policies.size(), 4u);
    // The recorded query maps each name to its string value, and the recorded host is the
    // requested host name.
    EXPECT_EQ(policies[0]["query"], json::parse(R"({"client_id":"222222","sdkv":"1.5","format":"json"})"));
    EXPECT_EQ(policies[0]["host"], "cgi.corvo.test");

    EXPECT_EQ(curl("http://report.corvo.test/report/report?strValue=222222&nValue=10786&qver=ios.SDK.1.5&tag=0").body, "ok");
    EXPECT_EQ(m_platform->recorded("report")[0]["query"]["nValue"], "10786");
    EXPECT_NE(curl("http://www.corvo.test/").body.find("<title>开放平台</title>"), std::string::npos);

    // A form without a content type, and a multipart body as cpp-httplib parses it.
    curl("https://openapi.corvo.test/share/add_share?format=json", { "--data-binary", "title=%E4%BD%A0&url=a%26b", "-H", "Content-Type:" });
    const std::string picture = m_folder.file("p.jpg");
    std::ofstream(picture) << "\xff\xd8jpeg";
    // -F sends multipart form data. The ;type= suffix sets the file part's own content type.
    curl("https://openapi.corvo.test/photo/upload_pic", { "-F", "photodesc=hi", "-F", "picture=@" + picture + ";type=image/jpeg" });
    const auto calls = m_platform->recorded("openapi");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["path"], "/share/add_share");
    EXPECT_EQ(calls[0]["content_type"], nullptr);
    EXPECT_EQ(calls[0]["form"], json::parse(R"({"title":"你","url":"a&b"})"));
    // A text part keeps its content, while the file part records its name, type and size with null
    // content.
    EXPECT_EQ(calls[1]["parts"], json::parse(R"([{"name":"photodesc","filename":"","content_type":"","size":2,"content":"hi"},
        {"name":"picture","filename":"p.jpg","content_type":"image/jpeg","size":6,"content":null}])"));
}

TEST_F(OpenPlatformTest, StalledAnswerWaitsForRelease)
{
    // stall holds this answer until release() is called. The json field becomes the body that m_me
    // wraps in its callback.
    m_platform->script("m_me", { { "stall", true }, { "json", { { "openid", 7 } } } });
    // The request runs on another thread. The test makes no other curl call until get(), so the
    // shared reply files are left alone.
    auto reply = std::async(std::launch::async, [&] { return curl("https://openmobile.corvo.test/oauth2.0/m_me?access_token=x"); });
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Lets the held reply go out, so get() can return.
    m_platform->release();
    EXPECT_EQ(reply.get().body, "callback( {\"openid\":7} );\n");
}

TEST_F(OpenPlatformTest, TheOpenAPICallsCheckTokenScopeAndParameters)
{
    const std::string api = "https://openapi.corvo.test/";
    // An unknown token is refused with 100014 before scope is looked at.
    EXPECT_EQ(json::parse(curl(api + "user/get_vip_info?access_token=NOPE&openid=O1").body)["ret"], 100014);
    // T1 belongs to O1 and is granted only get_vip_info.
    m_platform->issueToken("T1", "O1", { "get_vip_info" });
    auto vip = json::parse(curl(api + "user/get_vip_info?access_token=T1&openid=O1&format=json").body);
    EXPECT_EQ(vip["ret"], 0);
    EXPECT_EQ(vip["is_vip"], 1);
    // A route outside the token's scope list answers 100030.
    EXPECT_EQ(json::parse(curl(api + "photo/list_album?access_token=T1&openid=O1").body)["ret"], 100030) << "outside the token's scope";
    // A real token paired with a different open id answers 100016.
    EXPECT_EQ(json::parse(curl(api + "user/get_vip_info?access_token=T1&openid=O2").body)["ret"], 100016) << "another user's open id";

    // T2 is issued with no scope list and is still accepted by add_topic and set_user_face below.
    m_platform->issueToken("T2", "O2");
    // add_topic without its con field answers 100001.
    EXPECT_EQ(json::parse(curl(api + "shuoshuo/add_topic", { "--data-binary", "access_token=T2&openid=O2" }).body)["ret"], 100001) << "no text";
    EXPECT_EQ(json::parse(curl(api + "shuoshuo/add_topic", { "--data-binary", "access_token=T2&openid=O2&con=%E4%BD%A0" }).body)["ret"], 0);
    // No face is kept before the first upload.
    EXPECT_EQ(m_platform->keptFace(), "");
    const std::string picture = m_folder.file("face.png");
    std::ofstream(picture) << "\x89PNG face";
    // The declared type is image/jpeg although the bytes are PNG. keptFace must still return the
    // uploaded bytes unchanged.
    auto face = json::parse(curl(api + "user/set_user_face", { "-F", "access_token=T2", "-F", "openid=O2", "-F", "picture=@" + picture + ";type=image/jpeg" }).body);
    EXPECT_EQ(face["ret"], 0);
    EXPECT_EQ(m_platform->keptFace(), "\x89PNG face");
}

TEST_F(OpenPlatformTest, TheStoryPageLinksRedirectToTheApplicationsScheme)
{
    m_platform->issueToken("T3", "O3");
    // The receiver value A%2CB decodes to "A,B", which the page counts as two friends.
    const std::string query = "?title=%E6%A0%87%E9%A2%98&oauth_consumer_key=100692&access_token=T3&openid=O3&receiver=A%2CB";
    auto page = curl("https://kzone.corvo.test/open/mobile/sendstory/sdk_sendstory_v1.3.html" + query);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>分享</title>"), std::string::npos);
    EXPECT_NE(page.body.find("发给 2 位好友"), std::string::npos);
    // The send link repeats the page's own query unchanged.
    EXPECT_NE(page.body.find("href=\"/open/mobile/sendstory/send" + query + "\""), std::string::npos) << page.body;

    struct Case {
        std::string target;
        const char* location;
    };
    // The scripted result is used by the first send only, so the second identical send gets the
    // default success.
    m_platform->script("story", { { "result", "done" } });
    for (const Case& c : { Case { "send" + query, "corvo100692://sendStory?result=done" }, Case { "send" + query, "corvo100692://sendStory?result=success" },
             Case { "cancel" + query, "corvo100692://sendStory?result=cancel" },
             Case { "send?title=t&oauth_consumer_key=100692&access_token=NOPE", "corvo100692://sendStory?result=fail&ret=100014" },
             Case { "send?oauth_consumer_key=100692&access_token=T3", "corvo100692://sendStory?result=fail&ret=100001" } }) {
        // Each link answers with a 302 to the scheme "corvo" plus the consumer key. An unknown
        // token fails with 100014, and a missing title fails with 100001.
        auto answer = curl("https://kzone.corvo.test/open/mobile/sendstory/" + c.target);
        EXPECT_EQ(answer.status, 302) << c.target;
        EXPECT_EQ(answer.headers["location"], c.location) << c.target;
    }
    // Six records: the story page plus the five link requests.
    EXPECT_EQ(m_platform->recorded("story").size(), 6u);
}

TEST_F(OpenPlatformTest, ABodyPastItsBoundIsRefusedUnread)
{
    // The script's JSON argument gives the target host, both ports, the authority file and the
    // upload path.
    std::string argument = "{\"host\":\"openapi.corvo.test\",\"http\":" + std::to_string(m_platform->httpPort()) + ",\"https\":"
        + std::to_string(m_platform->httpsPort()) + ",\"ca\":\"" + m_platform->certificateAuthorityFile() + "\",\"path\":\"/photo/upload_pic\"}";
    // Both lines the script prints must be 413 status lines.
    EXPECT_EQ(diru::testing::runPython(diru::testing::OversizedBodyScript, argument), "HTTP/1.1 413 Payload Too Large\nHTTP/1.1 413 Payload Too Large\n");
    // A refused body reaches no handler, so nothing is recorded.
    EXPECT_TRUE(m_platform->recorded("openapi").empty());
}

} // namespace
