// The Pipit connector: its URL and query helpers, transfer objects on their pasteboards, their
// checks, registration beside other applications, and the exchange with a client that is
// current or too old, played in this process.
#include "connectors/pipit/pipit_sdk.h"

#include "connectors/pipit/message_objects.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/counted_archive_class.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace pipit;

// Tests the Pipit connector inside this process, in three parts. First come its pure helpers:
// finding a query value, building URLs and parsing queries. Then its transfer objects: how names
// come from ids, the checks before send and after receive, and an archive decoder that makes only
// property-list classes. Last, a fixture with a fake bundle and resettable registries plays the
// client side through the scheme registry and named pasteboards. It covers registration, refusal
// before registration, a full exchange with a current client, and the at-once refusal for an old
// one.
TEST(PipitQueryTest, QueryValues)
{
    struct Case {
        const char* name;
        const char* url;
        Text value;
    };
    // The name matches case-insensitively ("ID") and a trailing "=" on it is ignored. Only a whole
    // key counts, so "uid=7&id=9" gives "9". The fragment after "#" ends the value, but is
    // searched when no query holds the name. An empty value gives "", while a bad escape such as
    // "%ZZ" gives no value at all.
    const Case cases[] = {
        { "id", "pp1://response?id=A-1", "A-1" },
        { "id", "pp1://response?ID=A-1&x=2", "A-1" },
        { "id=", "pp1://response?x=1&id=%E5%BF%AB#f", "快" },
        { "id", "pp1://response?uid=7&id=9", "9" },
        { "id", "pp1://response?uid=7", std::nullopt },
        { "id", "id=start&x", "start" },
        { "id", "pp1://r#id=frag", "frag" },
        { "id", "pp1://r?id=", "" },
        { "id", "pp1://r?id=%ZZ", std::nullopt },
        { "id", "pp1://r?x=1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PipitSDK::queryValueWithName(c.name, c.url), c.value) << c.name << " in " << c.url;
}

TEST(PipitQueryTest, URLBuildingAndQueryParsing)
{
    // The values need escaping: "&", "=", space and "/" are percent-encoded, and "快" becomes its
    // UTF-8 bytes %E5%BF%AB.
    auto params = ns::Dictionary::create({ { "a", ns::str("x&y=z") }, { "n", ns::Number::numberWithInt(3) }, { "c", ns::str("快 /") } });
    struct Case {
        Text url;
        std::shared_ptr<ns::Dictionary> params;
        Text built;
    };
    // Parameters are appended in insertion order after any existing query, joined by "&", and the
    // first fragment is kept at the end. Only "#f1" survives "#f1#f2", an empty dictionary still
    // leaves "?" or a trailing "&", and no URL gives no result.
    const Case cases[] = {
        { "https://h/p", params, "https://h/p?a=x%26y%3Dz&n=3&c=%E5%BF%AB%20%2F" },
        { "https://h/p?q=1#frag", ns::Dictionary::create({ { "a", ns::str("1") } }), "https://h/p?q=1&a=1#frag" },
        { "https://h/p#f1#f2", ns::Dictionary::create(), "https://h/p?#f1" },
        { "https://h/p?q", ns::Dictionary::create(), "https://h/p?q&" },
        { std::nullopt, params, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PipitSDK::serializeURLString(c.url, *c.params), c.built) << c.url.value_or("nil");

    // Both "&" and ";" separate pairs, and empty pairs are skipped. Only the first "=" splits, so
    // "c=3=4" keeps "3=4" and the padding in "t=YWJj==" survives. "d" has no "=" and is dropped,
    // as is "e" because %FF does not decode. Keys and values are both percent-decoded, and an
    // empty key is kept.
    auto parsed = PipitSDK::queryDictionaryOfURLQuery("a=1&&b=%E5%BF%AB;c=3=4;d;e=%FF;=v;k%20=v%20;access_token=2.00YWJj%3D%3D;t=YWJj==");
    std::map<std::string, std::string> got;
    parsed->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) { got[ns::describe(key)] = ns::describe(value); });
    EXPECT_EQ(got, (std::map<std::string, std::string> { { "a", "1" }, { "b", "快" }, { "c", "3=4" }, { "", "v" }, { "k ", "v " }, { "access_token", "2.00YWJj==" }, { "t", "YWJj==" } }));
    // The parsed query comes back as an immutable dictionary.
    EXPECT_FALSE(ns::isKind<ns::MutableDictionary>(parsed));
}

TEST(PipitTransferObjectTest, NamesChecksAndDictionaries)
{
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    // Each request gets a new 36-character identifier, so two requests never share one.
    EXPECT_NE(request->requestID, PPBaseRequest::request<PPAuthorizeRequest>()->requestID);
    EXPECT_EQ(request->requestID->size(), 36u);
    request->requestID = "abc";
    // Both the pasteboard name and the URLs come from the id alone, so fixing it at "abc" fixes
    // them.
    EXPECT_EQ(request->pasteboardName(), "pipitsdk_request_900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(request->openPipitAppScheme(), "pipitsdk://request?id=abc");
    EXPECT_EQ(request->open3rdAppSchemeWithAppKey("123"), "pp123://request?id=abc");
    EXPECT_EQ(request->sdkVersion, "2.1");
    EXPECT_TRUE(request->shouldOpenPipitAppInstallPageIfNotInstalled);

    auto authorize = [](Text redirect, Text scope) {
        auto r = std::make_shared<PPAuthorizeRequest>();
        r->redirectURI = std::move(redirect);
        r->scope = std::move(scope);
        return r;
    };
    auto response = [](int status, Text user, Text token, bool expiry) {
        auto r = std::make_shared<PPAuthorizeResponse>();
        r->statusCode = status;
        r->userID = std::move(user);
        r->accessToken = std::move(token);
        if (expiry)
            r->expirationDate = ns::Date::distantFuture();
        return r;
    };
    auto hugeInfo = std::make_shared<PPAuthorizeRequest>();
    hugeInfo->redirectURI = "r";
    // 10485761 bytes is one byte over 10 × 1024 × 1024, the smallest size that fails the userInfo
    // size check.
    hugeInfo->setUserInfo(ns::Dictionary::create({ { "big", ns::Data::create(std::vector<uint8_t>(10485761)) } }));
    auto badInfo = std::make_shared<PPAuthorizeRequest>();
    badInfo->redirectURI = "r";
    // A transfer object as userInfo is not a property list, so it fails the serialization check.
    badInfo->setUserInfo(std::make_shared<PPAuthorizeRequest>());
    struct Case {
        const char* name;
        std::shared_ptr<PPDataTransferObject> object;
        Text beforeSend, afterReceive;
    };
    // 1024 characters pass the redirect check and 1025 fail it; a missing redirect fails the same
    // way.
    const std::string longText(1024, 'a');
    const Text noReceive = "不允许接收此种类型的数据 PPAuthorizeRequest", noSend = "不允许发送此种类型的数据 PPAuthorizeResponse";
    // In every case with a request, the receive check fails, and with a status-0 response, the
    // send check fails. The response checks demand user, token and expiry in that order, and a
    // status -3 response with none of them passes both checks.
    const Case cases[] = {
        { "redirect at its limit", authorize(longText, std::nullopt), std::nullopt, noReceive },
        { "redirect over", authorize(longText + "a", std::nullopt), "认证请求中的redirectURI不能为空且长度小于1K", noReceive },
        { "no redirect", authorize(std::nullopt, std::nullopt), "认证请求中的redirectURI不能为空且长度小于1K", noReceive },
        { "scope over", authorize("r", longText + "a"), "认证请求中的scope长度小于1K", noReceive },
        { "user info too big", hugeInfo, "userInfo中的数据序列化后必须小于10M", noReceive },
        { "user info not a property list", badInfo, "userInfo中的数据必须是可序列化的", noReceive },
        { "complete response", response(0, "u", "t", true), noSend, std::nullopt },
        { "no user", response(0, std::nullopt, std::nullopt, false), noSend, "认证响应中的userID不能为空" },
        { "no token", response(0, "u", std::nullopt, false), noSend, "认证响应中的accessToken不能为空" },
        { "no expiry", response(0, "u", "t", false), noSend, "认证响应中的expirationDate不能为空" },
        { "a failure needs nothing", response(-3, std::nullopt, std::nullopt, false), std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.object->validateBeforeSend(), c.beforeSend) << c.name;
        EXPECT_EQ(c.object->validateAfterReceive(), c.afterReceive) << c.name;
    }
}

// Every archive read from a pasteboard goes through here: what any program may write there is
// decoded into property-list classes only, and nothing of another registered class is made.
TEST(PipitTransferObjectTest, ArchivesMakeOnlyPropertyListClasses)
{
    // The counted class records how many of its instances are made, so the test can prove that
    // decoding made none.
    diru::testing::CountedArchiveClass intruder("PipitTestIntruder");
    auto plain = ns::Dictionary::create({ { "__class", ns::str("PPAuthorizeResponse") }, { "when", ns::Date::distantFuture() }, { "n", ns::Number::numberWithInt(1) } });
    EXPECT_TRUE(ns::isEqual(unarchivePlain(*archivePlain(plain)), plain));
    auto hostile = ns::Dictionary::create({ { "__class", ns::str("PPAuthorizeResponse") }, { "x", intruder.object() } });
    auto archive = ns::KeyedArchiver::archivedDataWithRootObject(hostile);
    // One object of a class outside the property-list set makes the whole plain decode fail.
    EXPECT_FALSE(unarchivePlain(*archive));
    EXPECT_EQ(intruder.made(), 0);
    // The unrestricted decoder does make the object, which shows the counter would have seen one.
    ns::KeyedUnarchiver::unarchiveObjectWithData(*archive);
    EXPECT_EQ(intruder.made(), 1) << "a decoder that allows every class makes it";
}

// Records the requests and responses the SDK delivers, in arrival order.
class Delegate : public PipitSDKDelegate {
public:
    void didReceivePipitRequest(const std::shared_ptr<PPBaseRequest>& request) override { requests.push_back(request); }
    void didReceivePipitResponse(const std::shared_ptr<PPBaseResponse>& response) override { responses.push_back(response); }
    std::vector<std::shared_ptr<PPBaseRequest>> requests;
    std::vector<std::shared_ptr<PPBaseResponse>> responses;
};

// Also records each opening's source identifier, which shows who asked to open the URL.
class AppDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) override
    {
        sources.push_back(source);
        return PipitSDK::handleOpenURL(url, &sdkDelegate);
    }
    Delegate sdkDelegate;
    std::vector<std::string> sources;
};

class PipitSDKTest : public ::testing::Test {
protected:
    // The registries and application are reset before the bundle is written, so each test starts
    // unregistered.
    PipitSDKTest()
    {
        PipitSDK::reset();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        // Only b.png of the two named icons is written, and URL scheme pp123 matches app key
        // "123".
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleDisplayName</key><string>快递</string>
<key>CFBundleIcons</key><dict><key>CFBundlePrimaryIcon</key><dict><key>CFBundleIconFiles</key><array><string>a.png</string><string>b.png</string></array></dict></dict>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>pp123</string></array></dict></array></dict></plist>)";
        std::ofstream(m_bundle.file("b.png")) << "icon-b";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_delegate);
    }
    ~PipitSDKTest() override
    {
        m_app.reset();
        PipitSDK::reset();
    }
    // Runs the main run loop until the predicate holds, giving up after 60.
    bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 60); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
};

// Returns null when the value is not data or does not decode to a plain dictionary.
std::shared_ptr<ns::Dictionary> unarchived(const ns::Id& value)
{
    auto data = ns::as<ns::Data>(value);
    return data ? ns::as<ns::Dictionary>(unarchivePlain(*data)) : nullptr;
}

TEST_F(PipitSDKTest, RegistrationReplacesOurItemWhereverItStands)
{
    // Another application's item is already on the shared registration board before we register.
    auto board = ui::Pasteboard::pasteboardWithName("pipitsdk_registed_apps", true);
    ASSERT_TRUE(board->setItems({ ns::Dictionary::create({ { "other", ns::Data::withString("x") } }) }));
    ASSERT_TRUE(PipitSDK::registerApp("123"));
    ASSERT_TRUE(board->addItems({ ns::Dictionary::create({ { "later", ns::Data::withString("y") } }) }));
    // Another application inserted before us; registering again must find our item second.
    ASSERT_TRUE(board->updateItems([](ui::Pasteboard::Items& items) { items.insert(items.begin(), ns::Dictionary::create({ { "first", ns::str("z") } })); }));
    // Re-registering must find our item by its app key and replace it where it stands, not append
    // it.
    ASSERT_TRUE(PipitSDK::registerApp("123"));
    auto items = board->items();
    // Four items: the inserted one, ours, "other" and "later", in that order.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0]->objectForKey("first"));
    auto ours = unarchived(items[1]->objectForKey("123"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("appKey")->utf8(), "123");
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("bundleID")->utf8(), "com.diru.test");
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("name")->utf8(), "快递");
    // The icon bytes come from b.png, the second name in the icon list.
    EXPECT_EQ(ours->objectForKeyAs<ns::Data>("iconData")->view(), "icon-b") << "the second icon name";
    EXPECT_TRUE(items[2]->objectForKey("other"));
    EXPECT_TRUE(items[3]->objectForKey("later"));
    // Registration without an app key fails.
    EXPECT_FALSE(PipitSDK::registerApp(std::nullopt));
}

TEST_F(PipitSDKTest, NothingIsSentOrTakenBeforeRegistration)
{
    // A client is installed, so any refusal below comes from missing registration alone.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit", "pipitsdk", "pipitsdk2.1" }, nullptr));
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    request->redirectURI = "https://r";
    // Sending fails before registration, and no request pasteboard is created.
    EXPECT_FALSE(PipitSDK::sendRequest(request));
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(request->pasteboardName(), false));
    // Another application's response waits on its pasteboard.
    auto theirs = std::make_shared<PPAuthorizeResponse>();
    theirs->responseID = "r1";
    ASSERT_TRUE(ui::Pasteboard::pasteboardWithName(theirs->pasteboardName(), true)->setItems(theirs->transferObjectsForPasteboard()));
    Delegate delegate;
    // A URL on another application's scheme is not ours: it returns false and leaves that
    // pasteboard in place.
    EXPECT_FALSE(PipitSDK::handleOpenURL(ns::URL::URLWithString("ppother://response?id=r1"), &delegate));
    EXPECT_TRUE(ui::Pasteboard::pasteboardWithName(theirs->pasteboardName(), false)) << "another's response is left alone";
    EXPECT_EQ(PipitSDK::callbackSchemePrefix(), "pp://");
}

TEST_F(PipitSDKTest, ExchangeWithACurrentClient)
{
    std::vector<std::string> opened;
    // The "pipitsdk2.1" scheme makes the client current. Opened URLs are only recorded, and the
    // client's answers are written by hand below.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit", "pipitsdk", "pipitsdk2.1" },
        [&](const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) { opened.push_back(url->absoluteString()); }));
    m_app.launchWithOptions();
    ASSERT_TRUE(PipitSDK::registerApp("123"));
    // The highest SDK version is taken from the client's registered schemes.
    EXPECT_EQ(PipitSDK::getPipitAppSupportMaxSDKVersion(), "2.1");
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    request->redirectURI = "https://r";
    request->setUserInfo(ns::Dictionary::create({ { "k", ns::str("v") } }));
    // The client URL is opened later, through the run loop, so the test waits for it.
    ASSERT_TRUE(PipitSDK::sendRequest(request));
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], "pipitsdk://request?id=" + *request->requestID);
    auto items = ui::Pasteboard::pasteboardWithName(request->pasteboardName(), false)->items();
    // A request pasteboard holds four items: the archived object, userInfo, app and sdkVersion;
    // the version is stored as raw bytes.
    ASSERT_EQ(items.size(), 4u);
    auto stored = unarchived(items[0]->objectForKey("transferObject"));
    EXPECT_EQ(stored->objectForKeyAs<ns::String>("__class")->utf8(), "PPAuthorizeRequest");
    EXPECT_EQ(stored->objectForKeyAs<ns::String>("redirectURI")->utf8(), "https://r");
    EXPECT_EQ(items[3]->objectForKeyAs<ns::Data>("sdkVersion")->view(), "2.1");

    // The client answers: a response naming our request, with a foreign class beside it.
    auto answer = [&](const std::string& className, const std::string& id) {
        // The response names our request's id, so the SDK can find that request's pasteboard and
        // take its userInfo.
        auto dictionary = ns::Dictionary::create({ { "__class", ns::str(className) }, { "responseID", ns::str(id) },
            { "requestID", ns::str(*request->requestID) }, { "statusCode", ns::Number::numberWithInt(0) }, { "userID", ns::str("u1") },
            { "accessToken", ns::str("tok") }, { "expirationDate", ns::Date::distantFuture() } });
        // Written at the response id's pasteboard name, the way a client would place it.
        ASSERT_TRUE(ui::Pasteboard::pasteboardWithName(PPDataTransferObject::pasteboardNameWithID("response", id), true)
                        ->setItems({ ns::Dictionary::create({ { "transferObject", ns::KeyedArchiver::archivedDataWithRootObject(dictionary) } }),
                            ns::Dictionary::create({ { "sdkVersion", ns::Data::withString("2.1") } }) }));
    };
    answer("PPAuthorizeResponse", "R1");
    Delegate& delegate = m_delegate->sdkDelegate;
    // Handling is synchronous: the response reaches the delegate before handleOpenURL returns.
    EXPECT_TRUE(PipitSDK::handleOpenURL(ns::URL::URLWithString("pp123://response?id=R1"), &delegate));
    ASSERT_EQ(delegate.responses.size(), 1u);
    auto response = ns::as<PPAuthorizeResponse>(delegate.responses[0]);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->userID, "u1");
    EXPECT_EQ(response->accessToken, "tok");
    // The request's userInfo is carried over into the response through the request pasteboard.
    EXPECT_TRUE(ns::isEqual(response->requestUserInfo, ns::Dictionary::create({ { "k", ns::str("v") } })));
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(response->pasteboardName(), false)) << "the response removes itself";
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(request->pasteboardName(), false)) << "and its request";

    // Each name is either not a response class or not a class at all. The URL is still ours, so
    // handling returns true, but no response is delivered.
    for (const char* foreign : { "AppRegisterInfo", "PPAuthorizeRequest", "NSObject", "NoSuchClass" }) {
        answer(foreign, "R2");
        EXPECT_TRUE(PipitSDK::handleOpenURL(ns::URL::URLWithString("pp123://response?id=R2"), &delegate));
        EXPECT_EQ(delegate.responses.size(), 1u) << foreign << " is never made";
    }
    // A response URL without an id is refused.
    EXPECT_FALSE(PipitSDK::handleOpenURL(ns::URL::URLWithString("pp123://response?x=1"), &delegate));
    // An unknown host on our scheme is accepted but makes no request.
    EXPECT_TRUE(PipitSDK::handleOpenURL(ns::URL::URLWithString("pp123://other?id=R1"), &delegate));
    EXPECT_TRUE(delegate.requests.empty());
}

TEST_F(PipitSDKTest, AnOldClientIsAnsweredAtOnceInTheApplication)
{
    // Only the "strandpipit" scheme is registered, so the client counts as installed at version
    // "1.0".
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit" }, nullptr));
    m_app.launchWithOptions();
    ASSERT_TRUE(PipitSDK::registerApp("123"));
    EXPECT_EQ(PipitSDK::getPipitAppSupportMaxSDKVersion(), "1.0");
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    request->redirectURI = "https://r";
    auto plain = std::make_shared<PPBaseRequest>();
    // A bare base request is refused outright.
    EXPECT_FALSE(PipitSDK::sendRequest(plain)) << "a base request may not be sent";
    auto share = PPMessageObject::message();
    share->text = "看";
    auto shareRequest = PPSendMessageToPipitRequest::requestWithMessage(share);
    // Sending returns true even though the old client is never opened. The refusal comes back as a
    // response.
    EXPECT_TRUE(PipitSDK::sendRequest(shareRequest));
    // The refusal is delivered through the run loop, not inside sendRequest.
    ASSERT_TRUE(runUntil([&] { return !m_delegate->sdkDelegate.responses.empty(); }));
    auto refused = ns::as<PPSendMessageToPipitResponse>(m_delegate->sdkDelegate.responses[0]);
    ASSERT_TRUE(refused) << "answered at once, by the request's own response class";
    // The refusal has status -99 and keeps the request's id.
    EXPECT_EQ(refused->statusCode, -99);
    EXPECT_EQ(refused->requestID, shareRequest->requestID);
    m_delegate->sdkDelegate.responses.clear();
    m_delegate->sources.clear();
    ui::URLSchemeRegistry::shared().unregisterProgram("com.pipit");
    // With the client unregistered, there is neither a version nor an installation.
    EXPECT_EQ(PipitSDK::getPipitAppSupportMaxSDKVersion(), std::nullopt);
    EXPECT_FALSE(PipitSDK::isPipitAppInstalled());

    // The client is registered again for the direct send below.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit" }, nullptr));
    auto response = std::make_shared<PPAuthorizeResponse>();
    response->statusCode = -99;
    response->requestID = request->requestID;
    // The response reaches this application through openURL, with the client's identifier as
    // source.
    PipitSDK::directlySendResponseToCurrentApp(response);
    ASSERT_TRUE(runUntil([&] { return !m_delegate->sources.empty(); }));
    EXPECT_EQ(m_delegate->sources[0], "com.strand.pipit");
    ASSERT_EQ(m_delegate->sdkDelegate.responses.size(), 1u);
    EXPECT_EQ(m_delegate->sdkDelegate.responses[0]->statusCode, -99);
    EXPECT_EQ(m_delegate->sdkDelegate.responses[0]->requestID, request->requestID);
}

} // namespace
