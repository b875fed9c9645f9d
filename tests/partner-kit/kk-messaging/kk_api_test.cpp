// The application's side of KK messaging: registration from the bundle, the send result codes
// with KK installed in each way, and URLs from KK turned into requests and responses.
#include "partner-kit/kk-messaging/kk_api.h"

#include "partner-kit/kk-messaging/kk_api_converter.h"
#include "partner-kit/kk-messaging/kk_api_log.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/partner-kit/kk-messaging/kk_log_reading.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstdlib>

using namespace kk;

namespace {

// Used as the registered scheme, as the callback_name in outgoing URLs and as the scheme of
// incoming URLs.
constexpr const char* PluginId = "KK0001883A";

std::shared_ptr<ns::URL> url(std::string_view text) { return ns::URL::URLWithString(text); }

// Keeps every request and response handed to the delegate, in arrival order, for the checks after
// handleOpenURL.
class Recorder : public KKApiDelegate {
public:
    void onReq(const std::shared_ptr<KKBaseReq>& req) override { requests.push_back(req); }
    void onResp(const std::shared_ptr<KKBaseResp>& resp) override { responses.push_back(resp); }
    std::vector<std::shared_ptr<KKBaseReq>> requests;
    std::vector<std::shared_ptr<KKBaseResp>> responses;
};

class KKApiTest : public ::testing::Test {
protected:
    // Resets each shared object the KK code touches, namely the log, the pasteboards, the stored
    // scheme, the application and the URL scheme registry, so no test sees another test's state.
    void SetUp() override
    {
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        KKApiDatastore::instance().setScheme(std::nullopt);
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        // writeInfo runs after m_app.reset(), so the bundle it sets stays in place for the test.
        writeInfo("");
        ::testing::internal::CaptureStdout();
    }
    // Repeats the resets, and fetching the captured output ends the capture that SetUp began.
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        KKApiDatastore::instance().setScheme(std::nullopt);
        ui::URLSchemeRegistry::shared().reset();
        m_app.reset();
    }

    // Writes an Info.plist with the given identifier, display name "Parcels" and version "3.2.1",
    // splices `extra` inside the dict, and then points the shared application at the bundle again.
    void writeInfo(const std::string& extra, const std::string& identifier = "com.diru.test")
    {
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>)" << identifier
                                                   << R"(</string>
<key>CFBundleDisplayName</key><string>Parcels</string>
<key>CFBundleVersion</key><string>3.2.1</string>
)" << extra << R"(
</dict></plist>
)";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    }
    // A failing ASSERT_TRUE here returns only from putFile, not from the calling test.
    void putFile(const std::string& name, std::string_view bytes) { ASSERT_TRUE(ns::writeFileAtomically(m_bundle.file(name), bytes)); }

    // Installs KK with the schemes given; the URLs it gets are kept in `m_toKK`.
    void installKK(const std::vector<std::string>& schemes)
    {
        auto& registry = ui::URLSchemeRegistry::shared();
        // Any earlier install is removed first, so each call replaces the last one and an empty
        // list leaves KK absent.
        registry.unregisterProgram("com.corvo.kk");
        if (schemes.empty())
            return;
        // KK's handler records every URL opened toward it, as absolute text.
        ASSERT_TRUE(registry.registerProgram("com.corvo.kk", schemes, [this](const std::shared_ptr<ns::URL>& opened, const std::string&, const ns::Id&) {
            m_toKK.push_back(opened->absoluteString());
        }));
    }

    static std::vector<std::shared_ptr<KKPluginMetadata>> records()
    {
        std::vector<std::shared_ptr<KKPluginMetadata>> found;
        // Reads the registration pasteboard; an array that was never set yields no records.
        auto board = KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(KKRegisterPasteboardName));
        for (const auto& element : board->objectArray().value_or(std::vector<ns::Id>()))
            found.push_back(ns::as<KKPluginMetadata>(element));
        return found;
    }

    static std::map<std::string, std::string> iconsOf(const KKPluginMetadata& record)
    {
        std::map<std::string, std::string> icons;
        // A record without iconFiles yields an empty map; otherwise each file name maps to that
        // file's bytes.
        if (record.iconFiles)
            record.iconFiles->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
                icons[ns::as<ns::String>(key)->utf8()] = std::string(ns::as<ns::Data>(value)->view());
            });
        return icons;
    }

    static std::string lastLogMessage() { return kk_testing::lastLogMessage(); }

    // Each test gets a temporary sandbox and a temporary bundle directory. m_app refers to the one
    // shared application.
    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::vector<std::string> m_toKK;
};

} // namespace

TEST_F(KKApiTest, RegistrationTakesAtMostTwoIconsUnderTheirListedNames)
{
    putFile("a.png", "A");
    putFile("b@2x.png", "B");
    putFile("c.png", "C");
    putFile("empty.png", "");
    putFile("icon.png", "fallback");
    putFile("noext", "N");
    struct Case {
        std::string info;
        std::map<std::string, std::string> icons;
    } cases[] = {
        { "<key>CFBundleIconFiles</key><array><string>noext</string><string>empty.png</string><string>a.png</string><string>b@2x.png</string><string>c.png</string></array>",
            { { "a.png", "A" }, { "b@2x.png", "B" } } },
        { "<key>Icon files</key><array><string>c.png</string></array>", { { "c.png", "C" } } },
        { "<key>CFBundleIconFile</key><string>b@2x.png</string>", { { "b@2x.png", "B" } } },
        { "<key>Icon file</key><string>c.png</string>", { { "c.png", "C" } } },
        // An empty list gives way to the next key.
        { "<key>CFBundleIconFiles</key><array/><key>CFBundleIconFile</key><string>a.png</string>", { { "a.png", "A" } } },
        { "<key>CFBundleIconFiles</key><array><string>missing.png</string></array>", { { "icon.png", "fallback" } } },
        { "", { { "icon.png", "fallback" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        writeInfo(c.info);
        // Registering again for each case still leaves one record, so earlier cases cannot leak
        // into later ones.
        KKApi::registerPluginWithId(PluginId);
        auto stored = records();
        ASSERT_EQ(stored.size(), 1u) << "one record per application";
        ASSERT_TRUE(stored[0]);
        EXPECT_EQ(iconsOf(*stored[0]), c.icons);
    }
    // Without icon.png the fallback finds nothing and the record holds no icons.
    std::filesystem::remove(m_bundle.file("icon.png"));
    writeInfo("");
    KKApi::registerPluginWithId(PluginId);
    EXPECT_TRUE(iconsOf(*records()[0]).empty());
}

TEST_F(KKApiTest, RegistrationRecordsTheBundleAndReplacesItsRecordInPlace)
{
    // Another application registered first, and something nobody here can read sits after it.
    auto theirs = std::make_shared<KKPluginMetadata>();
    theirs->bundleIdentifier = "org.other.app";
    theirs->scheme = "KK00000001";
    auto board = KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(KKRegisterPasteboardName));
    board->addObject(theirs);
    board->addObject(ns::str("not a record"));

    std::filesystem::create_directories(m_bundle.file("en.lproj"));
    putFile("en.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Parcels EN\";\n");
    // With "en" preferred, the display name comes from en.lproj/InfoPlist.strings rather than
    // Info.plist.
    ns::Bundle::setPreferredLanguages({ "en" });
    KKApi::registerPluginWithId(PluginId);
    // Registration also stores the plugin id as the application's scheme.
    EXPECT_EQ(KKApiDatastore::instance().scheme(), PluginId);
    auto stored = records();
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_TRUE(stored[2]);
    EXPECT_EQ(stored[0]->bundleIdentifier, "org.other.app");
    EXPECT_FALSE(stored[1]) << "the element of another kind keeps its place";
    EXPECT_EQ(stored[2]->ApiVersion, 1);
    EXPECT_EQ(stored[2]->scheme, PluginId);
    EXPECT_EQ(stored[2]->bundleIdentifier, "com.diru.test");
    EXPECT_EQ(stored[2]->displayName, "Parcels EN") << "the localised name comes first";
    EXPECT_EQ(stored[2]->version, "3.2.1");
    // The archived elements as they stand before re-registration, kept to compare bytes
    // afterwards.
    auto before = unarchiveAs<KKDataArray>(ui::Pasteboard::pasteboardWithName(KKRegisterPasteboardName, false)->dataForPasteboardType(KKRegisterPasteboardName))->elements();

    // A second registration from the same bundle under a new id replaces its record in place at
    // index 2.
    KKApi::registerPluginWithId("KK0002FFFF");
    stored = records();
    ASSERT_EQ(stored.size(), 3u) << "replaced, not appended";
    EXPECT_EQ(stored[2]->scheme, "KK0002FFFF");
    auto after = unarchiveAs<KKDataArray>(ui::Pasteboard::pasteboardWithName(KKRegisterPasteboardName, false)->dataForPasteboardType(KKRegisterPasteboardName))->elements();
    ASSERT_EQ(after.size(), 3u);
    // The two foreign elements are unchanged as archived data, so only this application's record
    // is rewritten.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(after[i]->isEqual(*before[i])) << "element " << i << " keeps its bytes";
    // Clears the preferred languages so later tests read the unlocalised name.
    ns::Bundle::setPreferredLanguages({});
}

TEST_F(KKApiTest, SendResultCodesFollowTheChecksInOrder)
{
    auto text = KKApiMessage::messageWithObject(KKApiTextObject::objectWithText("包裹已到"));
    auto result = std::make_shared<KKApiResultObject>();
    // The cases follow the check order: KK installed, KK's API scheme present, application
    // registered, legal message type, non-null object, then an allowed object kind with valid
    // content. The first case fails every check yet gets NotInstalled, because the first failing
    // check decides the code. Only the parameter checks write a log line.
    struct Case {
        std::string name;
        std::vector<std::string> schemes;
        bool registered;
        std::shared_ptr<KKApiMessage> message;
        int code;
        std::string log;  // the log line the refusal writes; empty for none
    } cases[] = {
        { "no KK, every other check failing too", {}, false, KKApiMessage::messageWithObject(nullptr, 1), KKApiSendNotInstalled, "" },
        { "KK without the interface", { "mkk" }, true, text, KKApiSendNotSupported, "" },
        { "not registered", { "mkk", "mkkapi" }, false, text, KKApiSendNotRegistered, "" },
        { "a request type", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(text->object, 1), KKApiSendIllegalType, "parame error: illegal message type" },
        { "no message", { "mkk", "mkkapi" }, true, nullptr, KKApiSendIllegalType, "parame error: illegal message type" },
        { "no object", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(nullptr, 5), KKApiSendNilObject, "param error: nil object" },
        { "a result object", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(result, 5), KKApiSendIllegalObject, "param error: illegal object type" },
        { "a plain object", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(std::make_shared<KKApiObject>(), 5), KKApiSendIllegalObject, "param error: illegal object type" },
        { "empty text", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(KKApiTextObject::objectWithText(""), 5), KKApiSendIllegalObject, "param error: illegal object param" },
        { "sent", { "mkk", "mkkapi" }, true, text, KKApiSendSuccess, "" },
        { "an answer to a content request", { "mkk", "mkkapi" }, true, KKApiMessage::messageWithObject(text->object, 4), KKApiSendSuccess, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installKK(c.schemes);
        // Text(PluginId) stands for a registered application, and nullopt for one that never
        // registered.
        KKApiDatastore::instance().setScheme(c.registered ? Text(PluginId) : std::nullopt);
        // Closing the log and deleting its file makes lastLogMessage show only what this send
        // wrote.
        KKApiLogCloseForTesting();
        std::filesystem::remove(ns::sandbox::documentsDirectory() + "/KKApi.log");
        m_toKK.clear();
        EXPECT_EQ(KKApi::sendMessage(c.message), c.code);
        EXPECT_EQ(lastLogMessage(), c.log);
        // A refused send returns at once. A successful one waits on the main run loop, up to 10,
        // for the URL to reach KK's handler.
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return c.code != 0 || !m_toKK.empty(); }, 10));
        if (c.code == KKApiSendSuccess) {
            ASSERT_EQ(m_toKK.size(), 1u);
            // rfind from position 0 is a prefix test on the URL.
            EXPECT_EQ(m_toKK[0].rfind("mkkapi://share/to_fri?", 0), 0u) << m_toKK[0];
            EXPECT_NE(m_toKK[0].find(std::string("callback_name=") + PluginId), std::string::npos) << m_toKK[0];
            // Only a message of type 4 carries messagetype=responsefromapp.
            EXPECT_EQ(m_toKK[0].find("messagetype=responsefromapp") != std::string::npos, c.message->type == 4) << m_toKK[0];
        }
    }
    // The last case left KK installed with both schemes.
    EXPECT_TRUE(KKApi::isKKInstalled());
    EXPECT_TRUE(KKApiInterface::isKKSupportApi());
}

TEST_F(KKApiTest, RequestsAndResponsesGoOnlyOfTheirOwnKind)
{
    installKK({ "mkk", "mkkapi" });
    KKApiDatastore::instance().setScheme(PluginId);
    auto text = KKApiTextObject::objectWithText("hello");
    auto badReq = std::make_shared<KKBaseReq>();
    badReq->type = 1;
    auto badResp = std::make_shared<KKBaseResp>();
    badResp->type = 1;
    // Only a SendMessageToKKReq goes out as a request, and only a GetMessageFromKKResp goes out as
    // a response. Null, base-class and other typed values get OpenFailed.
    struct Case {
        std::string name;
        std::function<int()> send;
        int code;
    } cases[] = {
        { "send request", [&] { return KKApiInterface::sendReq(SendMessageToKKReq::reqWithContent(text)); }, KKApiSendSuccess },
        { "content request", [&] { return KKApiInterface::sendReq(GetMessageFromKKReq::req()); }, KKApiSendOpenFailed },
        { "no request", [&] { return KKApiInterface::sendReq(nullptr); }, KKApiSendOpenFailed },
        { "a base request of type 1", [&] { return KKApiInterface::sendReq(badReq); }, KKApiSendOpenFailed },
        { "content answer", [&] { return KKApiInterface::sendResp(GetMessageFromKKResp::respWithContent(text)); }, KKApiSendSuccess },
        // A result object has no URL form: the answer to a show request is refused as an object.
        { "show answer", [&] { return KKApiInterface::sendResp(ShowMessageFromKKResp::respWithResult("0", "ok")); }, KKApiSendIllegalObject },
        { "a base response of type 1", [&] { return KKApiInterface::sendResp(badResp); }, KKApiSendOpenFailed },
        { "a send answer", [&] { return KKApiInterface::sendResp(SendMessageToKKResp::respWithResult("0", "")); }, KKApiSendOpenFailed },
        { "no response", [&] { return KKApiInterface::sendResp(nullptr); }, KKApiSendOpenFailed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(), c.code);
    }
    // Only the two successes open a URL, and they arrive in send order.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return m_toKK.size() == 2; }, 10));
    // The request's URL has no messagetype, while the content answer's URL carries
    // responsefromapp.
    EXPECT_EQ(m_toKK[0].find("messagetype"), std::string::npos) << m_toKK[0];
    EXPECT_NE(m_toKK[1].find("messagetype=responsefromapp"), std::string::npos) << m_toKK[1];
}

TEST_F(KKApiTest, URLsFromKKReachTheDelegate)
{
    auto recorder = std::make_shared<Recorder>();
    std::string scheme = std::string(PluginId) + "://";
    // "aGVsbG8=" is "hello", "5Y+R6YCB" "发送".
    EXPECT_TRUE(KKApiInterface::handleOpenURL(url(scheme + "request_from_kk/view?file_type=text&file_data=aGVsbG8=&title=5Y+R6YCB"), recorder));
    // A "pick" URL with a query becomes a GetMessageFromKKReq of type 0. The "view" URL above
    // became a ShowMessageFromKKReq of type 2 holding the decoded text and title.
    EXPECT_TRUE(KKApiInterface::handleOpenURL(url(scheme + "request_from_kk/pick?src=kk"), recorder));
    EXPECT_TRUE(KKApiInterface::handleOpenURL(url(scheme + "response_from_kk/?error=-2&error_description=5Y+R6YCB"), recorder));
    // These are refused: an unknown path under request_from_kk, a different host, and "pick"
    // without a query.
    for (const char* refused : { "request_from_kk/other?a=b", "elsewhere/view?file_type=text", "request_from_kk/pick" })
        EXPECT_FALSE(KKApiInterface::handleOpenURL(url(scheme + refused), recorder)) << refused;
    ASSERT_EQ(recorder->requests.size(), 2u);
    auto show = std::dynamic_pointer_cast<ShowMessageFromKKReq>(recorder->requests[0]);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->type, 2);
    auto shown = std::dynamic_pointer_cast<KKApiTextObject>(show->message);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "hello");
    EXPECT_EQ(shown->title, "发送");
    EXPECT_TRUE(std::dynamic_pointer_cast<GetMessageFromKKReq>(recorder->requests[1]));
    EXPECT_EQ(recorder->requests[1]->type, 0);
    ASSERT_EQ(recorder->responses.size(), 1u);
    auto answer = std::dynamic_pointer_cast<SendMessageToKKResp>(recorder->responses[0]);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 2);
    // The error code is kept as text, "-2".
    EXPECT_EQ(answer->result, "-2");
    EXPECT_EQ(answer->errorDescription, "发送");

    // Only a result object of exactly that class answers a send; no delegate is fine.
    EXPECT_FALSE(KKApiInterface::responseToSendMessageToKK(KKApiTextObject::objectWithText("x"), recorder));
    // With a null delegate the result object is still accepted, and nothing is recorded.
    EXPECT_TRUE(KKApiInterface::responseToSendMessageToKK(std::make_shared<KKApiResultObject>(), nullptr));
    EXPECT_EQ(recorder->responses.size(), 1u);
}

TEST_F(KKApiTest, OpeningKKAndItsInstallPage)
{
    // Before installKK no program handles KK's schemes, so both checks fail.
    EXPECT_FALSE(KKApi::isKKInstalled());
    EXPECT_FALSE(KKApiInterface::openKK());
    installKK({ "mkk" });
    EXPECT_TRUE(KKApi::isKKInstalled());
    EXPECT_FALSE(KKApi::isKKSupportApi());
    // openKKApp needs only the "mkk" scheme. With no scheme stored yet, it sends an empty
    // sourceScheme.
    EXPECT_TRUE(KKApi::openKKApp());
    KKApiDatastore::instance().setScheme(PluginId);
    // Once a scheme is stored, openKK sends it as sourceScheme. The two URLs arrive in call order.
    EXPECT_TRUE(KKApiInterface::openKK());
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return m_toKK.size() == 2; }, 10));
    EXPECT_EQ(m_toKK[0], "mkk://sourceScheme=");
    EXPECT_EQ(m_toKK[1], std::string("mkk://sourceScheme=") + PluginId);
    EXPECT_EQ(KKApiInterface::getKKInstallUrl(), "http://apps.kk.corvo.test/");
}

TEST_F(KKApiTest, PythonAndPlistutilReadTheRegistrationMessageAndLargeDataPasteboards)
{
    // The check needs both python3 and plistutil on the PATH; without either, the test is skipped.
    if (std::system("command -v python3 >/dev/null 2>&1 && command -v plistutil >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or plistutil is not installed (scripts/install-deps)";
    writeInfo("<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string></array>");
    putFile("Icon.png", "\x89PNG one");
    putFile("Icon@2x.png", "\x89PNG two");
    KKApi::registerPluginWithId(PluginId);
    auto image = KKApiImageObject::objectWithData(ns::Data::withString("image bytes"), ns::Data::withString("preview"), "图", std::nullopt);
    // Building the URL for an image message also writes the image data and preview to the
    // large-data pasteboard that the script reads.
    ASSERT_TRUE(KKApiMessageUtil::URLWithMessage(KKApiMessage::messageWithObject(image)));
    // setApiMessage returns 0 on success and leaves a type-4 text message on the message
    // pasteboard.
    ASSERT_EQ(KKApiDatastore::instance().setApiMessage(KKApiMessage::messageWithObject(KKApiTextObject::objectWithText("文字"), 4)), 0);
    diru::testing::TemporaryDirectory folder;
    // The script loads every pasteboard plist under the device directory and finds each board by
    // name. read() converts an archive to XML and back with plistutil, compares that result with
    // python's own reading with UIDs in their XML form, and then follows UID references through
    // $objects to the root and its class name. It checks three boards: the registration holds one
    // KKPluginMetadata record with the expected fields and icons, the message is type 4 and wraps
    // its text in KKApiObjectCoderImpl, and the large-data board holds the image and preview
    // bytes.
    const char* script = R"(
import glob, os, plistlib, subprocess, sys
device, out = sys.argv[1], sys.argv[2]
def board(name):
    for path in glob.glob(os.path.join(device, 'pasteboards', '*')):
        items = plistlib.load(open(path, 'rb'))
        for item in items:
            if name in item:
                return item[name]
    raise SystemExit('no pasteboard ' + name)
# XML has no UID: plistutil writes one as {"CF$UID": n}.
def xmlForm(value):
    if isinstance(value, plistlib.UID):
        return {'CF$UID': value.data}
    if isinstance(value, dict):
        return {k: xmlForm(v) for k, v in value.items()}
    if isinstance(value, list):
        return [xmlForm(v) for v in value]
    return value
def read(raw, label):
    # plistutil converts every archive to XML and back to the same list.
    src, xml, back = (os.path.join(out, label + ext) for ext in ('.bin', '.xml', '.back'))
    open(src, 'wb').write(raw)
    subprocess.run(['plistutil', '-i', src, '-o', xml, '-f', 'xml'], check=True)
    assert b'$archiver' in open(xml, 'rb').read(), label
    subprocess.run(['plistutil', '-i', xml, '-o', back, '-f', 'bin'], check=True)
    assert plistlib.load(open(back, 'rb')) == xmlForm(plistlib.loads(raw)), label
    archive = plistlib.loads(raw)
    objects = archive['$objects']
    follow = lambda v: objects[v.data] if isinstance(v, plistlib.UID) else v
    root = follow(archive['$top']['root'])
    return follow, root, follow(root['$class'])['$classname']
def dictionary(follow, d):
    return {follow(k): follow(v) for k, v in zip(d['NS.keys'], d['NS.objects'])}

follow, root, name = read(board('com.corvo.mkk.api.registerAppPlugin'), 'registration')
assert name == 'KKDataArray', name
elements = [follow(u) for u in follow(root['array'])['NS.objects']]
assert len(elements) == 1
follow, record, name = read(elements[0], 'record')
assert name == 'KKPluginMetadata', name
assert record['ApiVersion'] == 1
fields = {k: follow(record[k]) for k in ('scheme', 'bundleIdentifier', 'displayName', 'version')}
assert fields == {'scheme': 'KK0001883A', 'bundleIdentifier': 'com.diru.test', 'displayName': 'Parcels', 'version': '3.2.1'}, fields
assert dictionary(follow, follow(record['iconFiles'])) == {'Icon.png': b'\x89PNG one', 'Icon@2x.png': b'\x89PNG two'}

follow, message, name = read(board('com.corvo.mkk.api.apiMessage'), 'message')
assert name == 'KKApiMessage' and message['type'] == 4, message
follow, wrapper, name = read(follow(message['object']), 'object')
assert name == 'KKApiObjectCoderImpl' and follow(wrapper['objectType']) == 'KKApiTextObject'
assert follow(wrapper['text']) == '文字'

follow, large, name = read(board('com.corvo.mkk.api.apiLargeData'), 'large')
assert name in ('NSDictionary', 'NSMutableDictionary'), name
assert dictionary(follow, large) == {'previewimagedata': b'preview', 'file_data': b'image bytes'}
)";
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    // The script's arguments are the device directory to search and the folder for its working
    // files.
    EXPECT_EQ(std::system(("python3 " + folder.file("check.py") + " " + ns::sandbox::deviceDirectory() + " " + folder.path()).c_str()), 0);
}
