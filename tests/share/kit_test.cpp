// The kit without peers: content and errors, the utilities, registration, the token store on
// the virtual clock and across restarts, the facade's refusals and the routing of opened URLs.
#include "tests/share/share_fixture.h"

#include "share/share_utility.h"
#include "share/user_vector.h"

#include "platform/foundation/date.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/url.h"
#include "tests/support/run_program.h"

#include <filesystem>

namespace share::testing {
namespace {

using Kit = ShareTest;

// A content object made from three absent values holds empty strings and no images.
TEST_F(Kit, ContentAndErrors)
{
    auto empty = VVSocialShareContent::shareContentWithDescription(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(empty->url, "");
    EXPECT_EQ(empty->title, "");
    EXPECT_EQ(empty->description, "");
    EXPECT_EQ(empty->imageObjects->count(), 0u);
    // A null image with no source adds nothing. With a source, an entry is added that holds only
    // the source's member, since the null image adds no "image_source" key.
    empty->addImageWithImageSource(nullptr, std::nullopt);
    EXPECT_EQ(empty->imageObjects->count(), 0u);
    empty->addImageWithImageSource(nullptr, std::string("http://p.test/1.jpg"));
    auto entry = ns::as<ns::Dictionary>(empty->imageObjects->lastObject());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->count(), 1u);
    EXPECT_FALSE(entry->objectForKey("image_source"));

    // Error codes map to fixed messages per error type. An auth code with no message, such as 5,
    // gives an empty description.
    auto typed = VVSocialShareError::errorWithErrorCode(1003, VVSocialShareErrorTypeLocal);
    EXPECT_EQ(typed->code(), 1003);
    EXPECT_EQ(typed->domain(), "Vavar Social Share SDK 1.0");
    EXPECT_EQ(typed->localizedDescription(), "Invaild share type");
    EXPECT_TRUE(ns::isEqual(typed->userInfo(), ns::Dictionary::create({ { "error_msg", ns::str("Invaild share type") } })));
    EXPECT_EQ(VVSocialShareError::errorWithErrorCode(5, VVSocialShareErrorTypeAuth)->localizedDescription(), "");
    EXPECT_EQ(VVSocialShareError::errorWithErrorCode(101, VVSocialShareErrorTypeAPI)->localizedDescription(), "Invalid api key");

    struct Reply {
        std::shared_ptr<ns::Dictionary> info;
        long code;
        std::string description;
        size_t userInfoCount;
    };
    // From a reply, error_code can be a string or a number. error_msg only reaches userInfo and
    // the description when it is a string; otherwise the system's default sentence with the code
    // is used.
    const Reply replies[] = {
        { ns::Dictionary::create({ { "error_code", ns::str("110") } }), 110, "The operation couldn’t be completed. (Vavar Social Share SDK 1.0 error 110.)", 0 },
        { ns::Dictionary::create({ { "error_code", ns::Number::numberWithInt(111) }, { "error_msg", ns::str("Session expired") } }), 111, "Session expired", 1 },
        // Members of the wrong types read as absent.
        { ns::Dictionary::create({ { "error_code", ns::Array::create() }, { "error_msg", ns::Number::numberWithInt(5) } }), 0,
            "The operation couldn’t be completed. (Vavar Social Share SDK 1.0 error 0.)", 0 },
    };
    for (const auto& reply : replies) {
        auto error = VVSocialShareError::errorWithResponseInfo(reply.info);
        EXPECT_EQ(error->code(), reply.code);
        EXPECT_EQ(error->localizedDescription(), reply.description);
        EXPECT_EQ(error->userInfo()->count(), reply.userInfoCount);
    }
}

TEST_F(Kit, Utilities)
{
    // In the parsed query, a later "a" wins over an earlier one, and "b" without "=" is dropped. A
    // bad escape "%zz" is kept as written, and the key "%41" is not decoded.
    auto params = VVSocialShareUtility::parseURLParams("a=1&a=2&b&c=x%20y&d=%zz&e=1=2&%41=k");
    // A value runs to its piece's end: "=" inside it (a token's Base64 padding) is its own.
    EXPECT_TRUE(ns::isEqual(params,
        ns::Dictionary::create({ { "a", ns::str("2") }, { "c", ns::str("x y") }, { "d", ns::str("%zz") }, { "e", ns::str("1=2") }, { "%41", ns::str("k") } })))
        << params->description();
    // A value keeps its trailing "=" padding because splitting happens only at the first "=".
    params = VVSocialShareUtility::parseURLParams("access_token=2.00YWJjZA==&expires_in=3600&uid=7");
    EXPECT_EQ(ns::describe(params->objectForKey("access_token")), "2.00YWJjZA==");

    // Every reserved character, white space and "%" itself is percent-encoded. Non-ASCII text is
    // encoded byte by byte from UTF-8.
    const std::pair<const char*, const char*> encodings[] = {
        { "a+b c", "a%2Bb%20c" },
        { "k=v&w/x:y;z,q?r@s", "k%3Dv%26w%2Fx%3Ay%3Bz%2Cq%3Fr%40s" },
        { "#<>\"\t\n%", "%23%3C%3E%22%09%0A%25" },
        { "快递", "%E5%BF%AB%E9%80%92" },
    };
    for (const auto& [text, encoded] : encodings)
        EXPECT_EQ(VVSocialShareUtility::encodeString(text), encoded) << text;

    // The named value is read from the URL's query and decoded. An absent key yields nullopt
    // rather than an empty string.
    EXPECT_EQ(VVSocialShareUtility::getValueStringFromUrl("x://h/p?a=1&token=t%20u&z=2", "token"), "t u");
    EXPECT_EQ(VVSocialShareUtility::getValueStringFromUrl("x://h/p?a=1", "token"), std::nullopt);
    EXPECT_EQ(VVSocialShareUtility::md5HexDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");

    // On a clock at 1000 seconds, "60" gives 1060. "0" and text that is not a number both mean a
    // token that never expires.
    ns::testing::VirtualClock clock(1000);
    EXPECT_FALSE(VVSocialShareUtility::getDateFromString(std::nullopt));
    EXPECT_TRUE(ns::isEqual(VVSocialShareUtility::getDateFromString(std::string("0")), ns::Date::distantFuture()));
    EXPECT_TRUE(ns::isEqual(VVSocialShareUtility::getDateFromString(std::string("soon")), ns::Date::distantFuture()));
    EXPECT_DOUBLE_EQ(VVSocialShareUtility::getDateFromString(std::string("60"))->timeIntervalSinceReferenceDate(), 1060);

    // The network counts as present when it is reachable without needing a connection, or when the
    // connection would come up on traffic. No flags at all means no network.
    EXPECT_TRUE(VVSocialShareUtility::isExistenceNetwork());
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsConnectionRequired);
    EXPECT_FALSE(VVSocialShareUtility::isExistenceNetwork());
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsConnectionRequired | net::ReachabilityFlagsConnectionOnTraffic);
    EXPECT_TRUE(VVSocialShareUtility::isExistenceNetwork());
    net::testing::setReachabilityFlags(0);
    EXPECT_FALSE(VVSocialShareUtility::isExistenceNetwork());

    // The alert's title and message come from the fixture's alert capture, joined by "|".
    VVSocialShareUtility::showErrorAlertWithError(VVSocialShareError::errorWithErrorCode(1001, VVSocialShareErrorTypeLocal));
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:1001\n错误信息:No network" });
    // No key window exists, so there is no top controller to find.
    EXPECT_FALSE(VVSocialShareUtility::getTopViewController()) << "no key window";
    EXPECT_FALSE(VVSocialShareUtility::getBundleSourceImage(std::nullopt));
}

TEST_F(Kit, Registration)
{
    // Before registration no platform is enabled, although all eight names are known.
    auto config = VVSocialShareConfig::currentConfig();
    EXPECT_FALSE(config->isEnabled(std::string("sms")));
    EXPECT_EQ(config->supportPlatformNames.size(), 8u);
    // An absent list enables all eight platforms in their fixed order.
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt);
    EXPECT_EQ(*config->supportPlatforms,
        (std::vector<std::string> { "strandpipit", "kaixin", "kkdenglu", "kkpipit", "palaver_session", "palaver_timeline", "sms", "email" }));
    // A later registration replaces both the key and the list, and unknown names are stored too.
    VVSocialShareSDK::registerApiKey(std::string("second"), std::vector<std::string> { "sms", "carrier-pigeon" });
    EXPECT_EQ(*config->supportPlatforms, (std::vector<std::string> { "sms", "carrier-pigeon" })) << "stored whole, unknown entries included";
    EXPECT_EQ(config->apiKey, "second");
    EXPECT_TRUE(takeAlerts().empty());
    // An enabled type that names no platform passes the facade and does nothing.
    VVSocialShareSDK::shareWithShareType(std::string("carrier-pigeon"), VVSocialShareContent::shareContentWithDescription("d", "u", "t"), recorder());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(takeAlerts().empty());
}

// Finds the preferences plist under the sandbox so an outside script can read what was really
// written. It returns an empty path when none exists.
std::string preferencesFile()
{
    for (auto& entry : std::filesystem::recursive_directory_iterator(ns::sandbox::root()))
        if (entry.path().extension() == ".plist" && entry.path().string().find("Preferences") != std::string::npos)
            return entry.path().string();
    return "";
}

TEST_F(Kit, TokenStoreOnTheVirtualClockAndAcrossRestarts)
{
    // The token is stored at 700000000 with 3600 s to live, so it expires at 700003600.
    ns::testing::VirtualClock clock(700000000);
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt);
    auto info = std::make_shared<VVSocialShareUserInfo>();
    info->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("tok") }, { "session_key", ns::str("sk") }, { "session_secret", ns::str("ss") },
        { "expires_in", ns::Number::numberWithInt(3600) } }));
    VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, "kaixin");
    EXPECT_TRUE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kaixin")));
    clock.advance(3599);
    EXPECT_TRUE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kaixin")));
    // At exactly 3600 s the token no longer counts as valid, because the expiry must lie in the
    // future.
    clock.advance(1);
    EXPECT_FALSE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kaixin"))) << "expiring this very moment is invalid";

    // Restart: the record comes back from the defaults without its session key and secret.
    auto again = std::make_shared<VVSocialShareUserInfo>();
    // The second token's expires_in is the string "600", read as 600 seconds from the clock's
    // current 700003600.
    again->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("tok2") }, { "session_key", ns::str("sk") }, { "expires_in", ns::str("600") } }));
    VVSocialShareUserVector::defaultUserVector()->updateUserInfo(again, "kaixin");
    // Destroying the kit and resetting the defaults forces the store to reload from disk.
    VVSocialShareSDK::destroy();
    ns::UserDefaults::resetStandardUserDefaults();
    auto restored = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kaixin"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->access_token, "tok2");
    EXPECT_FALSE(restored->session_key);
    EXPECT_TRUE(restored->isTokenInfoValid());
    // The script reads the plist entry directly and converts its date to seconds on the kit's
    // clock. The expected 700000000 + 3600 + 600 shows that only the token and expiry were
    // written.
    auto python = diru::testing::runPython(R"(import plistlib, sys, datetime
entry = plistlib.load(open(sys.argv[1], "rb"))["share_sdk_kaixin"]
print(sorted(entry), entry["access_token"], entry["expires_in"].replace(tzinfo=datetime.timezone.utc).timestamp() - 978307200))",
        preferencesFile());
    EXPECT_EQ(python, "['access_token', 'expires_in'] tok2 " + std::to_string(700000000 + 3600 + 600) + ".0\n");

    // A reply without an expiry leaves the record without one, so invalid.
    auto noExpiry = std::make_shared<VVSocialShareUserInfo>();
    // An expires_in of the wrong type sets no expiry, and a record without an expiry is invalid.
    noExpiry->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("t") }, { "expires_in", ns::Array::create() } }));
    EXPECT_FALSE(noExpiry->isTokenInfoValid());

    // Clearing empties the in-memory record but keeps the same object, and removes its defaults
    // key.
    VVSocialShareSDK::clearAuthorizeWithShareType(std::string("kaixin"));
    EXPECT_TRUE(restored->prepareDictionaryParams()->count() == 0) << "the record stays, emptied";
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults()->objectForKey("share_sdk_kaixin"));
    // Clearing every web platform touches only their entries.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::str("other"), "share_sdk_sms");
    VVSocialShareSDK::clearAllAuthorize();
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("share_sdk_sms"));

    // Stored entries of the wrong shape read as empty.
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // A string where a dictionary belongs, or members of the wrong types, load as an empty record
    // instead of failing.
    defaults->setObject(ns::str("garbage"), "share_sdk_kaixin");
    defaults->setObject(ns::Dictionary::create({ { "access_token", ns::Number::numberWithInt(7) }, { "expires_in", ns::str("tomorrow") } }), "share_sdk_kkpipit");
    VVSocialShareSDK::destroy();
    auto store = VVSocialShareUserVector::defaultUserVector();
    for (const char* type : { "kaixin", "kkpipit" }) {
        auto record = store->getUserInfoWithMediaType(std::string(type));
        ASSERT_TRUE(record) << type;
        EXPECT_EQ(record->prepareDictionaryParams()->count(), 0u) << type;
    }
    // A type enabled after the store was made has no record.
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> { "sms" });
    VVSocialShareSDK::destroy();
    VVSocialShareUserVector::defaultUserVector();
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt);
    EXPECT_FALSE(VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kaixin")));
    EXPECT_FALSE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kaixin")));
}

// Every refusal of the facade: one report through the block, or exactly one alert without it.
TEST_F(Kit, FacadeRefusals)
{
    auto content = VVSocialShareContent::shareContentWithDescription("d", "http://a.test", "t");
    using Call = std::function<void(ShareResultHandler)>;
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Call call;
        int code;
        Text type;
    };
    // registerWeb enables only kaixin plus the two phone types, leaving strandpipit, kkpipit and
    // the Palaver types disabled.
    auto registerAll = [] { VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt); };
    auto registerWeb = [] { VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> { "kaixin", "sms", "email" }); };
    auto types = ns::Array::create({ ns::str("strandpipit"), ns::str("kaixin") });
    // Codes in use: 1000 means not registered; 1003 means a bad, disabled or unfitting type; 1004
    // means no content; 1005, 1008 and 1009 mean the outside app or device cannot take part. A
    // batch reports its types joined with commas.
    const Case cases[] = {
        { "share before registration", [] {}, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("kaixin"), content, h); }, 1000, "kaixin" },
        { "batch before registration", [] {}, [&](auto h) { VVSocialShareSDK::shareToCommunitiesWithShareTypes(types, content, h); }, 1000, "strandpipit,kaixin" },
        { "menu before registration", [] {}, [&](auto h) { VVSocialShareSDK::showShareMenuWithShareContent(content, 0, h); }, 1000, std::nullopt },
        { "authorise before registration", [] {}, [&](auto h) { VVSocialShareSDK::authorizeWithShareType(std::string("kaixin"), h); }, 1000, "kaixin" },
        { "user info before registration", [] {}, [&](auto h) { VVSocialShareSDK::getUserInfoWithShareType(std::string("kaixin"), h); }, 1000, "kaixin" },
        { "menu with Palaver enabled and not registered", registerAll, [&](auto h) { VVSocialShareSDK::showShareMenuWithShareContent(content, 0, h); }, 1000, std::nullopt },
        { "Palaver share without Palaver registration", registerAll, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("palaver_session"), content, h); }, 1000, "palaver_session" },
        { "nil type", registerAll, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::nullopt, content, h); }, 1003, std::nullopt },
        { "empty type", registerAll, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string(""), content, h); }, 1003, std::nullopt },
        { "type not enabled", registerWeb, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("kkpipit"), content, h); }, 1003, std::nullopt },
        { "authorise a phone type", registerWeb, [&](auto h) { VVSocialShareSDK::authorizeWithShareType(std::string("sms"), h); }, 1003, std::nullopt },
        { "user info of a phone type", registerWeb, [&](auto h) { VVSocialShareSDK::getUserInfoWithShareType(std::string("sms"), h); }, 1003, std::nullopt },
        { "batch with a phone type", registerAll,
            [&](auto h) { VVSocialShareSDK::shareToCommunitiesWithShareTypes(ns::Array::create({ ns::str("strandpipit"), ns::str("sms") }), content, h); }, 1003, std::nullopt },
        { "batch with a number", registerAll,
            [&](auto h) { VVSocialShareSDK::shareToCommunitiesWithShareTypes(ns::Array::create({ ns::Number::numberWithInt(1) }), content, h); }, 1003, std::nullopt },
        { "empty batch", registerAll, [&](auto h) { VVSocialShareSDK::shareToCommunitiesWithShareTypes(ns::Array::create(), content, h); }, 1003, std::nullopt },
        { "nil content", registerAll, [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("kaixin"), nullptr, h); }, 1004, "kaixin" },
        { "batch with nil content", registerAll, [&](auto h) { VVSocialShareSDK::shareToCommunitiesWithShareTypes(types, nullptr, h); }, 1004, std::nullopt },
        { "menu with nil content", registerWeb, [&](auto h) { VVSocialShareSDK::showShareMenuWithShareContent(nullptr, 0, h); }, 1004, std::nullopt },
        { "Palaver not installed",
            [&] {
                // A Palaver app id is registered, but the Palaver app is not installed on the test
                // device.
                registerAll();
                VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
            },
            [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("palaver_timeline"), content, h); }, 1005, "palaver_timeline" },
        { "device cannot send text", [&] { registerWeb(); media::MessageComposeViewController::setCanSendText(false); },
            [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("sms"), content, h); }, 1008, "sms" },
        { "device cannot send mail", [&] { registerWeb(); media::MailComposeViewController::setCanSendMail(false); },
            [&](auto h) { VVSocialShareSDK::shareWithShareType(std::string("email"), content, h); }, 1009, "email" },
    };
    // Each case runs with a block and without one. resetKit and a cleared report list keep one
    // run's state out of the next.
    for (const auto& c : cases) {
        for (bool withBlock : { true, false }) {
            resetKit();
            reports.clear();
            c.setUp();
            // An empty handler stands for a call without a block, which must fall back to an
            // alert.
            c.call(withBlock ? recorder() : ShareResultHandler());
            auto alerts = takeAlerts();
            auto text = VVSocialShareUtility::getLocalErrorMsgWithCode(c.code);
            if (withBlock) {
                ASSERT_EQ(reports.size(), 1u) << c.what;
                EXPECT_TRUE(alerts.empty()) << c.what;
                EXPECT_EQ(reports[0].state, VVSocialShareResultFail) << c.what;
                EXPECT_EQ(reports[0].type, c.type) << c.what;
                EXPECT_FALSE(reports[0].response) << c.what;
                ASSERT_TRUE(reports[0].error) << c.what;
                EXPECT_EQ(reports[0].error->code(), c.code) << c.what;
            } else {
                // The alert text is built from the same local message table the kit uses, so only
                // the code is really compared.
                EXPECT_EQ(alerts, std::vector<std::string> { "发生错误|错误ID:" + std::to_string(c.code) + "\n错误信息:" + text }) << c.what;
            }
        }
    }

    // The calls without a block alert.
    resetKit();
    // Expected alerts in order: an absent key gives 101, and an empty list gives 1003. A list with
    // only "fax" gives 1003 and leaves the kit uninitialised. A token check before initialisation
    // gives 1000, and an empty Palaver id gives 1006. Checking sms and clearing with no type each
    // give 1003.
    VVSocialShareSDK::registerApiKey(std::nullopt, std::nullopt);
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> {});
    EXPECT_EQ(VVSocialShareConfig::currentConfig()->apiKey, ApiKey) << "a refused list keeps the key";
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> { "fax" });
    EXPECT_FALSE(VVSocialShareConfig::currentConfig()->sdkIsInit);
    EXPECT_FALSE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kaixin")));
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt);
    VVSocialShareSDK::registerPVApp(std::string(""));
    EXPECT_FALSE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("sms")));
    VVSocialShareSDK::clearAuthorizeWithShareType(std::nullopt);
    auto codes = takeAlerts();
    std::vector<std::string> expected;
    // Code 101 is an API error and takes its message from the API table. The rest come from the
    // local table.
    for (int code : { 101, 1003, 1003, 1000, 1006, 1003, 1003 })
        expected.push_back("发生错误|错误ID:" + std::to_string(code) + "\n错误信息:"
            + (code == 101 ? VVSocialShareUtility::getAPIErrorMsgWithCode(code) : VVSocialShareUtility::getLocalErrorMsgWithCode(code)));
    EXPECT_EQ(codes, expected);
}

TEST_F(Kit, OpenedURLsGoWhereTheHandOffWent)
{
    // With nothing pending, any URL is accepted. Each pending hand-off passes the URL to that
    // platform's reader, which rejects one it does not recognise.
    auto url = ns::URL::URLWithString("someone://else");
    auto config = VVSocialShareConfig::currentConfig();
    EXPECT_TRUE(VVSocialShareSDK::handleOpenURL(url)) << "nothing pending answers YES";
    config->handleApp = VVSocialShareHandlePalaver;
    EXPECT_FALSE(VVSocialShareSDK::handleOpenURL(url)) << "Palaver's interface reads it";
    // After a Palaver hand-off the handler returns to none, while the Pipit and KK handlers are
    // left in place.
    EXPECT_EQ(config->handleApp, VVSocialShareHandleNone) << "the bridge resets the handler first";
    config->handleApp = VVSocialShareHandlePipit;
    EXPECT_FALSE(VVSocialShareSDK::handleOpenURL(url)) << "Pipit's interface reads it";
    EXPECT_EQ(config->handleApp, VVSocialShareHandlePipit) << "a sign-on's handler stays";
    config->handleApp = VVSocialShareHandleKK;
    EXPECT_FALSE(VVSocialShareSDK::handleOpenURL(url)) << "the Corvo kit reads it";
    EXPECT_EQ(config->handleApp, VVSocialShareHandleKK);
}

} // namespace
} // namespace share::testing
