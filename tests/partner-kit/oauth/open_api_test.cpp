// The app-to-app sign-on with the partner programs played in this process: the probes, the
// request in its pasteboard, the partner URLs, and every shape of reply.
#include "oauth_fixture.h"

#include "partner-kit/open-api/api_response.h"
#include "partner-kit/web-login/cr_web_view_load_js.h"

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/ui/pasteboard.h"
#include "tests/support/counted_archive_class.h"
#include "tests/support/run_program.h"

#include <cmath>
#include <optional>

namespace corvo::testing {
namespace {

// Fixture for the sign-on tests: each test puts partner programs in the shared URL scheme
// registry, and `opened` records every URL the SDK opens them with.
class OpenApiTest : public OAuthFixture {
protected:
    // A partner in this process: owns its schemes and writes down what it is opened with.
    void install(const std::string& program, std::vector<std::string> schemes)
    {
        // The handler ignores its second and third arguments and keeps only the URL's absolute
        // string, in the order the opens happen.
        ui::URLSchemeRegistry::shared().registerProgram(program, schemes,
            [this](const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) { opened.push_back(url->absoluteString()); });
    }
    // One scheme is enough for the probe test to report kkVersion 1.
    void installKK() { install("com.corvo.kk", { "mkkOpensdkSSoLogin" }); }
    // With both KZone schemes the probe test expects kzoneVersion 2; the older "mkzoneopensdk"
    // alone gives only 1.
    void installKZone() { install("com.corvo.kzone", { "mkzoneopensdkapi", "mkzoneopensdk" }); }

    // Starts a sign-on and answers it as a partner would: `reply` in the request's pasteboard.
    void answer(const ns::Id& reply)
    {
        // Passing false here is also how these tests check that a pasteboard is gone, so this
        // reads the last request's pasteboard and does not make a new one.
        auto board = ui::Pasteboard::pasteboardWithName(OpenApi::lastPasteboardName(), false);
        // ASSERT inside a void helper returns only from answer(); the calling test keeps running.
        ASSERT_TRUE(board);
        // A Data reply is written unchanged so tests can plant malformed bytes. Any other object
        // is archived first. A null reply deletes the pasteboard, which plays a partner that left
        // nothing behind.
        if (auto data = ns::as<ns::Data>(reply))
            board->setData(data, OpenApiPasteboardType);
        else if (reply)
            board->setData(ns::KeyedArchiver::archivedDataWithRootObject(reply), OpenApiPasteboardType);
        else
            ui::Pasteboard::removePasteboardWithName(board->name());
    }
    // Hands the URL to the SDK as if the system reopened the app; the result says whether
    // CorvoOAuth claimed it.
    static bool deliver(const std::string& url) { return CorvoOAuth::HandleOpenURL(ns::URL::URLWithString(url)); }

    std::vector<std::string> opened;
};

// The version probes depend only on which partner schemes are registered.
TEST_F(OpenApiTest, ProbesTellWhichPartnerIsOnTheDevice)
{
    // Schemes to register for each partner (empty means not installed), then the expected
    // kkVersion, kzoneVersion and isKZoneInstalled.
    struct Case {
        std::vector<std::string> kkSchemes, kzoneSchemes;
        int kk, kzone;
        bool kzoneInstalled;
    };
    // Nothing installed, KK alone, full KZone, KZone with only the old scheme (version 1 but still
    // installed), and KZone with only the api scheme (still version 2).
    for (const Case& c : std::vector<Case> {
             { {}, {}, 0, 0, false },
             { { "mkkOpensdkSSoLogin" }, {}, 1, 0, false },
             { {}, { "mkzoneopensdkapi", "mkzoneopensdk" }, 0, 2, true },
             { {}, { "mkzoneopensdk" }, 0, 1, true },
             { {}, { "mkzoneopensdkapi" }, 0, 2, true },
         }) {
        // Both programs are dropped before each case, so registrations from earlier cases never
        // reach the probes.
        ui::URLSchemeRegistry::shared().unregisterProgram("com.corvo.kk");
        ui::URLSchemeRegistry::shared().unregisterProgram("com.corvo.kzone");
        if (!c.kkSchemes.empty())
            install("com.corvo.kk", c.kkSchemes);
        if (!c.kzoneSchemes.empty())
            install("com.corvo.kzone", c.kzoneSchemes);
        EXPECT_EQ(OpenApi::kkVersion(), c.kk);
        EXPECT_EQ(OpenApi::kzoneVersion(), c.kzone);
        EXPECT_EQ(OpenApi::isKZoneInstalled(), c.kzoneInstalled);
    }
}

TEST_F(OpenApiTest, TheRequestTravelsInAUniquePasteboardNamedByThePartnerURL)
{
    installKK();
    installKZone();
    auto oauth = makeOAuth();
    // With true and both partners installed, KK is the one opened (see the first expected URL).
    ASSERT_TRUE(OpenApi::authorizeWithPermission(permissions(), oauth, true));
    std::string first = OpenApi::lastPasteboardName();
    // Opening the partner is posted to the main loop, so nothing is opened yet when
    // authorizeWithPermission returns.
    ASSERT_EQ(opened.size(), 0u) << "delivered later, on the main loop";
    runUntil([&] { return opened.size() == 1; });
    ASSERT_EQ(opened.size(), 1u);
    // KK form: partner scheme, "SSoLogin", our callback scheme "corvo" plus app id 100692, then
    // the request's pasteboard name.
    EXPECT_EQ(opened[0], "mkkOpensdkSSoLogin://SSoLogin/corvo100692/" + first);
    auto request = ns::as<ns::Dictionary>(OpenApi::getDictionaryFromPasteBoard(first));
    ASSERT_TRUE(request);
    // Scope comes from permissions(), and the app id appears twice, as app_id and client_id. The
    // dictionaries are compared through description().
    EXPECT_EQ(request->description(), ns::Dictionary::create({ { "scope", ns::str("get_user_info,add_share") }, { "app_id", ns::str("100692") },
                                          { "client_id", ns::str("100692") }, { "app_name", ns::str("快递") }, { "response_type", ns::str("token") } })
                                          ->description());

    // Not the first call: KZone first. The unanswered request goes with its pasteboard.
    ASSERT_TRUE(OpenApi::authorizeWithPermission(permissions(), oauth, false));
    std::string second = OpenApi::lastPasteboardName();
    EXPECT_NE(second, first);
    // Only the unanswered earlier request is gone; the new one has its own name.
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(first, false));
    runUntil([&] { return opened.size() == 2; });
    ASSERT_EQ(opened.size(), 2u);
    // KZone form: "qzapp", our callback scheme, the pasteboard name, then the fixed "/0?a=b&c=d"
    // tail.
    EXPECT_EQ(opened[1], "mkzoneopensdkapi://qzapp/corvo100692/" + second + "/0?a=b&c=d");
}

TEST_F(OpenApiTest, NoSignOnIsAttemptedWhereNoPartnerCanTakeIt)
{
    auto oauth = makeOAuth();
    // Only the old KZone scheme (version 1) and no KK, so there is no partner to open.
    install("com.corvo.kzone", { "mkzoneopensdk" }); // an old KZone only opens
    EXPECT_FALSE(OpenApi::authorizeWithPermission(permissions(), oauth, true));
    installKK();
    writeInfo(false); // our scheme is not registered: nobody could answer
    EXPECT_FALSE(OpenApi::authorizeWithPermission(permissions(), oauth, true));
    // The name is empty if no request was ever made; otherwise its pasteboard must already be
    // removed.
    EXPECT_TRUE(OpenApi::lastPasteboardName().empty() || !ui::Pasteboard::pasteboardWithName(OpenApi::lastPasteboardName(), false))
        << "no request left behind";
    writeInfo(true);
    // This Info.plist registers scheme corvo100692 but has no display name key, so the request's
    // app_name cannot be filled.
    std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
<array><string>corvo100692</string></array></dict></array></dict></plist>)";
    // The bundle is reloaded so the app reads the plist just rewritten.
    m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    EXPECT_FALSE(OpenApi::authorizeWithPermission(permissions(), oauth, true)) << "no display name";
    EXPECT_FALSE(OpenApi::hasLoginDelegate());
    // Checked once at the end, which covers all three refused attempts.
    EXPECT_TRUE(ui::URLSchemeRegistry::shared().openedURLs().empty()) << "no partner opened";
}

TEST_F(OpenApiTest, EveryReplyEndsTheSignOnOnceWithTheSessionItCarries)
{
    // Builds a granted reply; each extra pair overrides a key, and a null value removes that key.
    auto allow = [](std::initializer_list<std::pair<std::string, ns::Id>> extra) {
        auto reply = ns::MutableDictionary::create({ { "user_cancelled", ns::str("NO") }, { "openid", ns::str("OPENID1") }, { "access_token", ns::str("TOKEN1") },
            { "encrytoken", ns::str("ENC1") } });
        for (const auto& [key, value] : extra) {
            if (value)
                reply->setObject(value, key);
            else
                reply->removeObjectForKey(key);
        }
        return ns::Id(reply);
    };
    // Month is 30 × 86400 = 2592000 seconds. Never (-1) marks cases that expect the distant
    // future.
    constexpr double Never = -1, Month = 2592000;
    struct Case {
        const char* name;
        ns::Id reply;
        const char* outcome;
        std::optional<double> expiresIn; // seconds from now; Never: the distant future
    };
    // The outcome is the single event the fixture's Outcomes must record. A missing or unusable
    // expires_in falls back to 30 days, but a missing openid or token fails the sign-on.
    const std::vector<Case> cases = {
        { "seconds as text", allow({ { "expires_in", ns::str("3600") } }), "login", 3600 },
        { "seconds as a number", allow({ { "expires_in", ns::Number::numberWithInt(120) } }), "login", 120 },
        { "zero never expires", allow({ { "expires_in", ns::str("0") } }), "login", Never },
        { "none: thirty days", allow({}), "login", Month },
        { "wrong type counts as none", allow({ { "expires_in", ns::Array::create() } }), "login", Month },
        { "a number not whole counts as none", allow({ { "expires_in", ns::Number::numberWithDouble(0.5) } }), "login", Month },
        { "no open id", allow({ { "openid", nullptr } }), "failed", std::nullopt },
        { "open id of the wrong type", allow({ { "openid", ns::Number::numberWithInt(7) } }), "failed", std::nullopt },
        { "no token", allow({ { "access_token", nullptr } }), "failed", std::nullopt },
        { "the user said no", ns::Dictionary::create({ { "user_cancelled", ns::str("YES") } }), "cancelled", std::nullopt },
        { "pasteboard gone", nullptr, "failed", std::nullopt },
        { "not an archive", ns::Data::withString("garbage"), "failed", std::nullopt },
        { "an archive of no dictionary", ns::KeyedArchiver::archivedDataWithRootObject(ns::str("x")), "failed", std::nullopt },
    };
    installKK();
    auto oauth = makeOAuth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events are cleared and the session logged out, so each case starts from a signed-out
        // object.
        m_outcomes->events.clear();
        oauth->logout(nullptr);
        ASSERT_TRUE(oauth->authorize(permissions(), false));
        std::string board = OpenApi::lastPasteboardName();
        answer(c.reply);
        // Failed and cancelled replies are still claimed: the URL belongs to the pending sign-on.
        EXPECT_TRUE(deliver("corvo100692://qzapp/kk/0"));
        ASSERT_EQ(m_outcomes->events, std::vector<std::string> { c.outcome });
        EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(board, false)) << "the token does not stay in the pasteboard";
        // A replayed reply URL finds nobody waiting.
        EXPECT_TRUE(deliver("corvo100692://qzapp/kk/0"));
        // The replay is claimed but adds no second event.
        EXPECT_EQ(m_outcomes->events.size(), 1u);
        if (std::string(c.outcome) == "login") {
            EXPECT_EQ(oauth->openId()->utf8(), "OPENID1");
            EXPECT_EQ(oauth->accessToken()->utf8(), "TOKEN1");
            EXPECT_EQ(oauth->encryToken()->utf8(), "ENC1");
            // The encrypted token goes to the web page host's local storage under open id and app id.
            auto script = CRWebViewLoadJs::getInstance()->script();
            EXPECT_NE(script.find("OPENID1_100692"), std::string::npos) << script;
            EXPECT_NE(script.find("ENC1"), std::string::npos) << script;
            EXPECT_TRUE(oauth->isSessionValid());
            ASSERT_TRUE(c.expiresIn);
            // Never is compared exactly. The others allow 60 seconds, because time passes between
            // the reply and the check.
            if (*c.expiresIn == Never)
                EXPECT_EQ(oauth->expirationDate()->timeIntervalSinceReferenceDate(), ns::Date::distantFuture()->timeIntervalSinceReferenceDate());
            else
                EXPECT_NEAR(oauth->expirationDate()->timeIntervalSinceNow(), *c.expiresIn, 60);
        }
    }
    // The sign-on's report went out each time a partner was opened.
    runUntil([&] { return reportsOf("10786").size() == cases.size(); });
    EXPECT_EQ(reportsOf("10786").size(), cases.size());
}

TEST_F(OpenApiTest, RepliesAreRoutedByTheirPath)
{
    // Claims story responses and keeps each one, on top of the fixture's event recording.
    struct Story : Outcomes {
        bool implementsSendStoryResponse() const override { return true; }
        void sendStoryResponse(const std::shared_ptr<APIResponse>& response) override { stories.push_back(response); }
        std::vector<std::shared_ptr<APIResponse>> stories;
    };
    auto story = std::make_shared<Story>();
    installKK();
    // This story object is the delegate, so its events are checked instead of the fixture's.
    auto oauth = CorvoOAuth::initWithAppId(ns::str(AppId), story);
    ASSERT_TRUE(oauth->authorize(permissions(), false));
    answer(ns::Dictionary::create({ { "user_cancelled", ns::str("YES") } }));
    EXPECT_FALSE(deliver("corvo100692://qzapp/0")) << "two components: the web login's, which has none running";
    // The scheme is not corvo100692, so the SDK leaves the URL alone even with a sign-on pending.
    EXPECT_FALSE(deliver("corvo999://qzapp/kk/0")) << "not our scheme";
    EXPECT_TRUE(story->events.empty());
    // Any middle path component ends a pending sign-on: "x" is treated as a sign-on reply and
    // yields "cancelled".
    EXPECT_TRUE(deliver("corvo100692://qzapp/x/0"));
    EXPECT_EQ(story->events, std::vector<std::string> { "cancelled" });

    // A story share's answer: the archived response in "response_data".
    auto sent = APIResponse::create();
    sent->retCode = 0;
    sent->detailRetCode = 0;
    sent->errorMsg = ns::str("ok");
    // The pasteboard is written directly, with no sign-on pending. The path kzone/1 routes the
    // answer to sendStoryResponse.
    ASSERT_TRUE(OpenApi::saveDictionaryToPasteBoard(ns::Dictionary::create({ { "response_data", ns::KeyedArchiver::archivedDataWithRootObject(sent) } }), nullptr));
    EXPECT_TRUE(deliver("corvo100692://qzapp/kzone/1"));
    ASSERT_EQ(story->stories.size(), 1u);
    EXPECT_EQ(story->stories[0]->errorMsg->utf8(), "ok");
    // Data under "response_data" that is not an archive: delivery is claimed, but no story is
    // added.
    ASSERT_TRUE(OpenApi::saveDictionaryToPasteBoard(ns::Dictionary::create({ { "response_data", ns::Data::withString("broken") } }), nullptr));
    EXPECT_TRUE(deliver("corvo100692://qzapp/kzone/1")) << "a broken archive is swallowed";
    EXPECT_EQ(story->stories.size(), 1u);
    // Still only the earlier "cancelled"; the story replies produce no sign-on event.
    EXPECT_EQ(story->events.size(), 1u);
}

// Any program can write the pasteboards: what they hold is decoded only into the classes that
// belong there, and nothing of another registered class is ever made.
TEST_F(OpenApiTest, PasteboardArchivesMakeOnlyTheClassesTheyMayHold)
{
    // Registers a class under this name and counts the instances decoding makes; made() must stay
    // at zero.
    diru::testing::CountedArchiveClass intruder("OpenApiTestIntruder");
    auto hostile = ns::Dictionary::create({ { "openid", ns::str("OID") }, { "access_token", ns::str("TOK") }, { "x", intruder.object() } });

    // The whole reply is rejected, not just the "x" entry: the openid and token beside it are not
    // returned.
    EXPECT_FALSE(SignOnReply::fromArchive(*ns::KeyedArchiver::archivedDataWithRootObject(hostile)));
    // Writing is unrestricted; only reading back applies the class limit.
    auto name = OpenApi::saveDictionaryToPasteBoard(hostile, nullptr);
    ASSERT_TRUE(name);
    EXPECT_FALSE(OpenApi::getDictionaryFromPasteBoard(name->utf8()));

    struct Story : Outcomes {
        bool implementsSendStoryResponse() const override { return true; }
        void sendStoryResponse(const std::shared_ptr<APIResponse>& response) override { stories.push_back(response); }
        std::vector<std::shared_ptr<APIResponse>> stories;
    };
    auto story = std::make_shared<Story>();
    auto oauth = CorvoOAuth::initWithAppId(ns::str(AppId), story);
    auto response = APIResponse::create();
    // The intruder is nested inside an archived APIResponse's jsonResponse, one level deeper than
    // before.
    response->jsonResponse = ns::Dictionary::create({ { "x", intruder.object() } });
    ASSERT_TRUE(OpenApi::saveDictionaryToPasteBoard(ns::Dictionary::create({ { "response_data", ns::KeyedArchiver::archivedDataWithRootObject(response) } }), nullptr));
    EXPECT_TRUE(deliver("corvo100692://qzapp/kzone/1"));
    EXPECT_TRUE(story->stories.empty());
    // Zero across the direct decode, the pasteboard read and the story delivery.
    EXPECT_EQ(intruder.made(), 0);
}

} // namespace
} // namespace corvo::testing

namespace corvo::testing {
namespace {

// The archives cross to programs we did not write: Python's plistlib reads our request and
// writes a reply we read.
TEST_F(OpenApiTest, RequestAndReplyArchivesAreReadableOutsideThePlatform)
{
    // The non-ASCII app name checks that text survives outside the platform.
    auto request = ns::Dictionary::create({ { "scope", ns::str("get_user_info") }, { "app_name", ns::str("快递") } });
    std::string path = m_sandbox.path() + "/request.archive";
    ASSERT_TRUE(ns::KeyedArchiver::archivedDataWithRootObject(request)->writeToFile(path));
    // The script follows the archive's UIDs from $top's root to the NS.keys and NS.objects arrays
    // and prints sorted key and value pairs.
    EXPECT_EQ(diru::testing::runPython("import plistlib, sys\n"
                                       "a = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                       "o = a['$objects']; root = o[a['$top']['root'].data]\n"
                                       "print(sorted((o[k.data], o[v.data]) for k, v in zip(root['NS.keys'], root['NS.objects'])))\n",
                  path),
        "[('app_name', '快递'), ('scope', 'get_user_info')]\n");

    std::string reply = m_sandbox.path() + "/reply.archive";
    // Builds a binary keyed archive by hand: "$null" at index 0, the dictionary at 1, each key and
    // value appended and referenced by UID, then the NSDictionary class record.
    diru::testing::runPython("import plistlib, sys\n"
                             "from plistlib import UID\n"
                             "d = {'user_cancelled': 'NO', 'openid': 'OID', 'access_token': 'TOK', 'expires_in': 60}\n"
                             "objs = ['$null', {'NS.keys': [], 'NS.objects': []}]\n"
                             "for k, v in d.items():\n"
                             "    objs.append(k); objs[1]['NS.keys'].append(UID(len(objs) - 1))\n"
                             "    objs.append(v); objs[1]['NS.objects'].append(UID(len(objs) - 1))\n"
                             "objs.append({'$classname': 'NSDictionary', '$classes': ['NSDictionary', 'NSObject']})\n"
                             "objs[1]['$class'] = UID(len(objs) - 1)\n"
                             "plistlib.dump({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs},\n"
                             "    open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)\n",
        reply);
    auto data = ns::Data::dataWithContentsOfFile(reply);
    ASSERT_TRUE(data);
    auto answer = SignOnReply::fromArchive(*data);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->cancelled);
    EXPECT_EQ(answer->openid->utf8(), "OID");
    EXPECT_EQ(answer->accessToken->utf8(), "TOK");
    // The plist integer 60 is read as expires_in seconds, just like the "3600" text and the number
    // replies.
    EXPECT_EQ(answer->expiresIn, 60);
    // The Python reply has no encrytoken key, so the field stays empty.
    EXPECT_FALSE(answer->encrytoken);
}

} // namespace
} // namespace corvo::testing
