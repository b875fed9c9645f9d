// Messages through the KK program in a process of its own: installed in each way, reading what
// we send with readers of its own, and answering on our plug-in scheme.
#include "partner-kit/kk-messaging/kk_api.h"

#include "partner-kit/kk-messaging/kk_api_log.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace kk;

namespace {

// The same id is registered with the kit and written into the bundle's URL schemes below. The
// first case also expects it as callback_name in the partner's record, so all three must stay
// equal.
constexpr const char* PluginId = "KK0001883A";

// Keeps every request and response handed to the delegate, in arrival order. The cases clear,
// index and poll these vectors from the run loop, so nothing else may drain them.
class Recorder : public KKApiDelegate {
public:
    void onReq(const std::shared_ptr<KKBaseReq>& req) override { requests.push_back(req); }
    void onResp(const std::shared_ptr<KKBaseResp>& resp) override { responses.push_back(resp); }
    std::vector<std::shared_ptr<KKBaseReq>> requests;
    std::vector<std::shared_ptr<KKBaseResp>> responses;
};

class AppDelegate : public ui::ApplicationDelegate {
public:
    // Hands each URL the application is asked to open to the kit's handler together with the
    // shared recorder. This is how answers arriving on the plug-in scheme end up in the recorder's
    // vectors. The handler's result is returned unchanged as whether the URL was taken.
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        return KKApiInterface::handleOpenURL(url, recorder);
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// A null pointer prints as "(none)" while empty data prints as nothing, so a missing preview and
// an empty one describe differently.
std::string bytesOf(const std::shared_ptr<ns::Data>& data) { return data ? std::string(data->view()) : "(none)"; }

// Everything a user of the object would look at.
std::string describe(const KKApiObject& object)
{
    // Builds one pipe-joined string. Each dynamic_cast that matches appends its own group of
    // fields, in this fixed order. For example, a text object titled 通知 with no description gives
    // "<className>|通知|(none)|<its text>".
    std::string out = std::string(object.className()) + "|" + object.title.value_or("(none)") + "|" + object.description.value_or("(none)");
    if (auto text = dynamic_cast<const KKApiTextObject*>(&object))
        out += "|" + text->text.value_or("(none)");
    if (auto data = dynamic_cast<const KKApiExtendObject*>(&object))
        out += "|" + bytesOf(data->data) + "|" + bytesOf(data->previewImageData);
    if (auto link = dynamic_cast<const KKApiURLObject*>(&object))
        out += "|" + (link->url ? link->url->absoluteString() : "(none)") + "|" + std::to_string(link->targetContentType) + "|" + bytesOf(link->previewImageData);
    // A common-content object is compared through its dictionary's description, so its layout and
    // arrays count only as far as that form shows them.
    if (auto common = dynamic_cast<const KKApiCommonContentObject*>(&object))
        out += "|" + common->toDictionary()->description();
    return out;
}

class KKPartnerTest : public ::testing::Test {
protected:
    // The kit's log, pasteboard, stored scheme, application and scheme registry are reset before
    // anything else, so state from an earlier case cannot leak in. The bundle files are written
    // before setBundle and launch.
    KKPartnerTest()
    {
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        KKApiDatastore::instance().setScheme(std::nullopt);
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.diru.test</string>
<key>CFBundleDisplayName</key><string>快递</string>
<key>CFBundleVersion</key><string>1.0.0</string>
<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string></array>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>)"
                                                   << PluginId << R"(</string></array></dict></array>
</dict></plist>
)";
        // Only the icon lengths matter: "icon-1x" is 7 bytes and "icon-2x-bytes" is 13, the sizes
        // the first case expects in every registration record.
        std::ofstream(m_bundle.file("Icon.png")) << "icon-1x";
        std::ofstream(m_bundle.file("Icon@2x.png")) << "icon-2x-bytes";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_delegate);
        m_app.launchWithOptions();
        // The partner gets a home inside this case's sandbox and shares the device directory. The
        // mode file and the jsonl record both live there.
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
        ::testing::internal::CaptureStdout();
    }
    // Waits, with a limit of 60, until the partner's inbox owner stops running, so a late partner
    // cannot write into the next case's files. Then it discards captured output and resets the
    // same shared state as the constructor.
    ~KKPartnerTest() override
    {
        auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
        ::testing::internal::GetCapturedStdout();
        KKApiLogCloseForTesting();
        KKPasteboardMgr::instance().resetForTesting();
        KKApiDatastore::instance().setScheme(std::nullopt);
        ui::URLSchemeRegistry::shared().reset();
        m_app.reset();
    }

    // Runs the partner with the given program set and waits for it to end. Every case expects exit
    // code 0.
    int install(const std::string& programs)
    {
        return diru::testing::runToEnd({ PARTNER_CORVO_PATH, "--install", programs, "--idle-exit", "1" }, m_env);
    }
    // The partner reads its answer mode from this file as key=value lines. For example,
    // kk_reply=view leads to a ShowMessageFromKKReq and kk_reply=pick to a GetMessageFromKKReq.
    static void answerWith(const std::string& mode) { ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", mode)); }
    // Returns one string per line the partner recorded, in file order. A missing file yields an
    // empty vector, so polling on the size simply waits.
    static std::vector<std::string> received()
    {
        std::vector<std::string> lines;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    Recorder& recorder() { return *m_delegate->recorder; }
    // Spins the main run loop with a limit of 60. It returns false if the predicate never held,
    // and every case asserts on that result.
    bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 60); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    // A reference to the process-wide application, which is why both constructor and destructor
    // reset it explicitly.
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::vector<std::string> m_env;
};

} // namespace

// Each of the eight kinds is sent while the partner is in view mode. The partner must send it back
// as a ShowMessageFromKKReq whose message describes exactly like the object sent.
TEST_F(KKPartnerTest, EveryKindGoesToKKAndComesBackAsTheObjectSent)
{
    ASSERT_EQ(install("kk-api"), 0);
    answerWith("kk_reply=view\n");
    KKApi::registerPluginWithId(PluginId);
    // The preview holds the non-text bytes \x01 and \xff. Its length is 8 + 2 + 6 = 16, the
    // previewimagedata size expected for the image record.
    auto preview = ns::Data::withString("preview \x01\xff bytes");
    auto link = [](std::string_view text) { return ns::URL::URLWithString(text); };
    // Mixes non-ASCII text with +, /, = and &. The first record must carry it back verbatim as
    // file_data.
    auto text = KKApiTextObject::objectWithText("包裹 +/= & 已到");
    text->title = "通知";
    std::vector<std::shared_ptr<KKApiObject>> objects = {
        text,
        KKApiImageObject::objectWithData(ns::Data::withString(std::string(70000, '\x89')), preview, "图片", "desc"),
        KKApiExtendObject::objectWithData(ns::Data::withString("file bytes"), nullptr, "file", std::nullopt),
        KKApiURLObject::objectWithURL(link("https://m.parcels.test/p?no=1&x=2"), "page", "d", preview, 0),
        KKApiAudioObject::objectWithURL(link("https://m.parcels.test/a.mp3"), "song", std::nullopt, preview),
        KKApiVideoObject::objectWithURL(link("https://m.parcels.test/v"), "clip", std::nullopt, nullptr),
        KKApiNewsObject::objectWithURL(link("https://m.parcels.test/n"), "news", "今天", nullptr),
        KKApiCommonContentObject::objectWithLayoutType(2, ns::Array::create({ ns::str("段落") }), ns::Array::create({ ns::Data::withString("pic") }), preview),
    };
    for (const auto& object : objects) {
        SCOPED_TRACE(describe(*object));
        // Cleared for each object so that index 0 is always the answer to this send.
        recorder().requests.clear();
        ASSERT_EQ(KKApiInterface::sendReq(SendMessageToKKReq::reqWithContent(object)), KKApiSendSuccess);
        ASSERT_TRUE(runUntil([&] { return !recorder().requests.empty(); }));
        auto shown = std::dynamic_pointer_cast<ShowMessageFromKKReq>(recorder().requests[0]);
        ASSERT_TRUE(shown && shown->message);
        EXPECT_EQ(describe(*shown->message), describe(*object));
    }
    // One record per send, in the order of objects, so index 1 is the 70000-byte image and index 3
    // is the URL object.
    auto lines = received();
    ASSERT_EQ(lines.size(), objects.size());
    // KK found us on the registration pasteboard, with both icons.
    for (const auto& line : lines)
        EXPECT_NE(line.find(R"("registered":true,"bundle":"com.diru.test","name":"快递","version":"1.0.0","icons":{"Icon.png":7,"Icon@2x.png":13})"), std::string::npos) << line;
    EXPECT_NE(lines[0].find(R"("file_type":"text","callback_name":"KK0001883A","src_type":"app","messagetype":"","objectlocation":"","title":"通知","description":null,"file_data":"包裹 +/= & 已到")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("large":{"previewimagedata":16,"file_data":70000})"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find(R"("url":"https://m.parcels.test/p?no=1&x=2")"), std::string::npos) << lines[3];
}

// In pick mode the partner answers the send with a GetMessageFromKKReq. The mode is then changed
// so that our GetMessageFromKKResp comes back as a SendMessageToKKResp carrying error -2.
TEST_F(KKPartnerTest, KKAsksForContentAndAnswersASend)
{
    ASSERT_EQ(install("kk-api"), 0);
    KKApi::registerPluginWithId(PluginId);
    answerWith("kk_reply=pick\n");
    ASSERT_EQ(KKApiInterface::sendReq(SendMessageToKKReq::reqWithContent(KKApiTextObject::objectWithText("a"))), KKApiSendSuccess);
    ASSERT_TRUE(runUntil([&] { return !recorder().requests.empty(); }));
    EXPECT_TRUE(std::dynamic_pointer_cast<GetMessageFromKKReq>(recorder().requests[0]));

    // Our answer to the content request goes back marked as an answer.
    answerWith("kk_reply=response\nkk_error=-2\nkk_error_description=用户取消\n");
    ASSERT_EQ(KKApiInterface::sendResp(GetMessageFromKKResp::respWithContent(KKApiTextObject::objectWithText("b"))), KKApiSendSuccess);
    ASSERT_TRUE(runUntil([&] { return !recorder().responses.empty(); }));
    auto answer = std::dynamic_pointer_cast<SendMessageToKKResp>(recorder().responses[0]);
    ASSERT_TRUE(answer);
    // The error code arrives as the string "-2", not as a number.
    EXPECT_EQ(answer->result, "-2");
    EXPECT_EQ(answer->errorDescription, "用户取消");
    auto lines = received();
    // Two records: the original send and our response. Only the second is marked responsefromapp.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(R"("messagetype":"responsefromapp")"), std::string::npos) << lines[1];
}

// Cases share one fixture, and each reinstalls the partner programs and sets or clears the stored
// scheme. Only the last case may reach the partner, so exactly one record must appear afterwards.
// A 1537-character text is expected to be refused as an illegal object.
TEST_F(KKPartnerTest, SendResultCodesForEachInstallAndRefusal)
{
    auto text = KKApiMessage::messageWithObject(KKApiTextObject::objectWithText("hello"));
    struct Case {
        std::string install;
        bool registered;
        std::shared_ptr<KKApiMessage> message;
        int code;
    } cases[] = {
        { "none", true, text, KKApiSendNotInstalled },
        { "kk", true, text, KKApiSendNotInstalled },
        { "kk-mkk", true, text, KKApiSendNotSupported },
        { "kk-api", false, text, KKApiSendNotRegistered },
        { "kk-api", true, KKApiMessage::messageWithObject(text->object, 3), KKApiSendIllegalType },
        { "kk-api", true, KKApiMessage::messageWithObject(nullptr, 5), KKApiSendNilObject },
        { "kk-api", true, KKApiMessage::messageWithObject(std::make_shared<KKApiResultObject>(), 5), KKApiSendIllegalObject },
        { "kk-api", true, KKApiMessage::messageWithObject(KKApiTextObject::objectWithText(std::string(1537, 'x')), 5), KKApiSendIllegalObject },
        { "kk-api", true, text, KKApiSendSuccess },
    };
    answerWith("kk_reply=none\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.install + " " + std::to_string(c.code));
        ASSERT_EQ(install(c.install), 0);
        // Setting the scheme directly stands in for registration, so the not-registered case only
        // clears it.
        KKApiDatastore::instance().setScheme(c.registered ? Text(PluginId) : std::nullopt);
        EXPECT_EQ(KKApi::sendMessage(c.message), c.code);
        // kk alone reports not installed from sendMessage. kk-mkk counts as installed yet
        // unsupported.
        EXPECT_EQ(KKApi::isKKInstalled(), c.install == "kk-mkk" || c.install == "kk-api");
    }
    ASSERT_TRUE(runUntil([&] { return received().size() == 1; })) << "only the message sent reached KK";
}
