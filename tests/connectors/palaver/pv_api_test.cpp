// The connector's side of the exchange: registration, the pasteboards it shares with others,
// URL handling, sign-on replies, and whole exchanges with the partner program in its own process.
#include "connectors/palaver/pv_api.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace palaver;

// The same string serves as our registered id, as the URL scheme in Info.plist, and as the key of
// our entries on the shared boards.
constexpr const char* OurID = "pv0123abcd";

std::shared_ptr<ns::URL> url(std::string_view text) { return ns::URL::URLWithString(text); }

// Pasteboard content holds serialized plist bytes. Anything that is not Data decodes to null.
ns::Id decode(const ns::Id& value)
{
    auto data = ns::as<ns::Data>(value);
    return data ? ns::PropertyListSerialization::propertyListWithData(*data) : nullptr;
}

// Opens the board without creating it. Returns null when the board is missing or has no items, or
// when the first item's content is not a dictionary.
std::shared_ptr<ns::Dictionary> contentOf(const char* name)
{
    auto board = ui::Pasteboard::pasteboardWithName(name, false);
    if (!board || board->items().empty())
        return nullptr;
    return ns::as<ns::Dictionary>(decode(board->items().front()->objectForKey("content")));
}

// Creates the board if needed and replaces all its items with one. A failed ASSERT here ends only
// this helper, not the calling test.
void putContent(const char* name, const ns::Id& value)
{
    auto board = ui::Pasteboard::pasteboardWithName(name, true);
    ASSERT_TRUE(board);
    ASSERT_TRUE(board->setItems({ ns::Dictionary::create({ { "content", value } }) }));
}

// Binary plist bytes, the inner layer that contentOf decodes.
ns::Id plist(const ns::Id& value) { return ns::PropertyListSerialization::dataWithPropertyList(value, ns::PropertyListFormat::Binary); }

class Recorder : public PVApiDelegate {
public:
    void onReq(const std::shared_ptr<BaseReq>& request) override { requests.push_back(request); }
    void onResp(const std::shared_ptr<BaseResp>& response) override { responses.push_back(response); }
    std::vector<std::shared_ptr<BaseReq>> requests;
    std::vector<std::shared_ptr<BaseResp>> responses;
};

// Routes every URL the application opens into handleOpenURL with its own recorder. It keeps each
// boolean answer, which the partner tests inspect afterwards.
class AppDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& opened, const std::string&, const ns::Id&) override
    {
        handled.push_back(PVApi::handleOpenURL(opened, &recorder));
        return handled.back();
    }
    Recorder recorder;
    std::vector<bool> handled;
};

// The API, the scheme registry, the application and the device record are process-wide. They are
// reset before and after each test so that no state carries across tests.
class PVApiTest : public ::testing::Test {
protected:
    PVApiTest()
    {
        PVApi::reset();
        PalaverApiUtil::resetScreenScale();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        // Both names are given so that registration's choice shows. The entry's appName is "Diru",
        // from CFBundleDisplayName.
        writeInfo(R"(<key>CFBundleDisplayName</key><string>Diru</string><key>CFBundleName</key><string>diru</string>)");
        m_app.setDelegate(m_delegate);
    }
    // The device record is reset here because the icon test changes the screen scale.
    ~PVApiTest() override
    {
        m_app.reset();
        PVApi::reset();
        ns::DeviceRecord::current().reset();
        PalaverApiUtil::resetScreenScale();
    }

    // Rewrites Info.plist with our scheme plus the given keys and hands the bundle to the
    // application again, so each icon case sees its own keys.
    void writeInfo(const std::string& extra)
    {
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.diru.test</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>)"
                                                   << OurID << R"(</string></array></dict></array>)" << extra << R"(
</dict></plist>
)";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    }

    // Spins the main run loop, where URL deliveries happen, until the predicate holds or the limit
    // of 60 runs out.
    bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 60); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
};

// The partner looks installed but our id is not registered, so every call must fail and leave the
// shared boards untouched.
TEST_F(PVApiTest, NothingHappensBeforeRegistration)
{
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.palaver", { "palaver" }, nullptr));
    // Another application's answer waits for it under its id, which is also a prefix we might share.
    putContent("palaver_data", plist(ns::Dictionary::create({ { "pp", ns::Dictionary::create({ { "command", ns::str("2020") } }) } })));
    putContent("palaver_file", ns::Data::withString("theirs"));
    auto text = std::make_shared<SendMessageToPVReq>();
    text->bText = true;
    text->text = "hi";
    Recorder recorder;
    EXPECT_FALSE(PVApi::isPVAppInstalled());
    EXPECT_FALSE(PVApi::openPVApp());
    EXPECT_FALSE(PVApi::sendReq(text));
    // "pp" matches the key of another application's waiting entry but is not our scheme, so
    // nothing is read.
    EXPECT_FALSE(PVApi::handleOpenURL(url("pp://x"), &recorder));
    EXPECT_FALSE(PVApi::handleOpenURL(url("://timeline/auth/allow?x=1"), &recorder));
    EXPECT_TRUE(recorder.responses.empty());
    EXPECT_TRUE(contentOf("palaver_data")->objectForKey("pp")) << "nothing of others is read";
    EXPECT_EQ(ui::Pasteboard::pasteboardWithName("palaver_file", false)->dataForPasteboardType("content")->view(), "theirs");
    // Registering with no id fails, and nothing is registered afterwards.
    EXPECT_FALSE(PVApi::registerApp(std::nullopt));
    EXPECT_TRUE(ui::URLSchemeRegistry::shared().openedURLs().empty());
}

TEST_F(PVApiTest, RegistrationKeepsOthersAndReplacesWhatCannotBeRead)
{
    std::ofstream(m_bundle.file("Icon.png")) << "icon-1x";
    // Unreadable register content does not block registration; it is replaced.
    putContent("palaver_register", ns::Data::withString("bplist00 damaged"));
    ASSERT_TRUE(PVApi::registerApp("first"));
    ASSERT_TRUE(PVApi::registerApp(OurID));
    EXPECT_EQ(PVApi::registeredAppID(), OurID);
    auto all = contentOf("palaver_register");
    ASSERT_TRUE(all);
    // Two entries: both ids registered by this test are kept side by side, and the damaged content
    // is gone.
    EXPECT_EQ(all->count(), 2u);
    auto entry = all->objectForKeyAs<ns::Dictionary>(OurID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->objectForKeyAs<ns::String>("appID")->utf8(), OurID);
    EXPECT_EQ(entry->objectForKeyAs<ns::String>("appName")->utf8(), "Diru");
    EXPECT_EQ(entry->objectForKeyAs<ns::String>("appIdentifier")->utf8(), "com.diru.test");
    // With no icon keys in Info.plist the icon comes from Icon.png.
    EXPECT_EQ(entry->objectForKeyAs<ns::Data>("appIcon")->view(), "icon-1x") << "falls back to Icon.png";
}

TEST_F(PVApiTest, IconChoiceFollowsTheScreen)
{
    struct Case {
        const char* info;
        double scale;
        const char* icon; // file name, or "" for none
    };
    const Case cases[] = {
        { "<key>CFBundleIconFiles</key><array><string>a.png</string><string>b.png</string></array>", 2, "b.png" },
        { "<key>CFBundleIconFiles</key><array><string>a.png</string><string>b.png</string></array>", 1, "a.png" },
        { "<key>CFBundleIconFiles</key><array><string>a.png</string><string>a@2x.png</string></array>", 2, "a@2x.png" },
        { "<key>CFBundleIconFiles</key><array><string>a@2x.png</string><string>a.png</string></array>", 1, "a.png" },
        { "<key>CFBundleIconFiles</key><array><string>a@2x.png</string><string>c@2x.png</string></array>", 1, "c@2x.png" },
        { "<key>CFBundleIconFile</key><string>single.png</string>", 2, "single.png" },
        { "", 2, "Icon@2x.png" },
        { "", 1, "Icon.png" },
        { "<key>CFBundleIconFiles</key><array/>", 1, "Icon.png" },
    };
    for (const auto& c : cases) {
        writeInfo(c.info);
        ns::DeviceRecord::current().setScreenScale(c.scale);
        // Called after each scale change so that the new scale is read again rather than taken
        // from the previous case.
        PalaverApiUtil::resetScreenScale();
        EXPECT_EQ(PVApiRegister::getIconString(), m_bundle.path() + "/" + c.icon) << c.info << " at " << c.scale;
    }
}

TEST_F(PVApiTest, ParsesQueriesAndSignOnReplies)
{
    struct Case {
        const char* query;
        std::map<std::string, std::string> expected;
    };
    // From these cases: each pair splits at its first '=', so "YWJj==" and "x=y" stay whole. A
    // repeated key keeps its last value. Values are percent-decoded. A pair with a bad escape such
    // as %FF, or with no '=', is dropped. An empty key is kept, and empty pieces between '&' are
    // skipped.
    const Case cases[] = {
        { "a=1&b=2", { { "a", "1" }, { "b", "2" } } },
        { "token=YWJj==&state=x=y", { { "token", "YWJj==" }, { "state", "x=y" } } },
        { "a=1&a=2", { { "a", "2" } } },
        { "n=%E5%BF%AB&bad=%FF&lone&=v", { { "n", "\xE5\xBF\xAB" }, { "", "v" } } },
        { "", {} },
        { "&&", {} },
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> got;
        PVApi::parseURLParams(c.query)->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            got[ns::describe(key)] = ns::describe(value);
        });
        EXPECT_EQ(got, c.expected) << c.query;
    }
    // No query at all gives an empty dictionary, not null.
    EXPECT_EQ(PVApi::parseURLParams(std::nullopt)->count(), 0u);

    PVApi::registerApp(OurID);
    Recorder recorder;
    const std::string base = std::string(OurID) + "://timeline/auth/";
    // Taken before the reply so the expiry can be checked: expires_in=7200 must land within 60 of
    // before + 7200.
    auto before = ns::Date::now()->timeIntervalSinceReferenceDate();
    EXPECT_TRUE(PVApi::handleOpenURL(url(base + "allow?username=u&access_token=AbC%3D%3D&state=s1&expires_in=7200"), &recorder));
    // With expires_in=0, as with a missing expires_in on the next line, the token never expires,
    // so both get distantFuture.
    EXPECT_TRUE(PVApi::handleOpenURL(url(base + "allow?username=u&access_token=t&expires_in=0"), &recorder));
    EXPECT_TRUE(PVApi::handleOpenURL(url(base + "allow?access_token=t"), &recorder));
    // A deny is still delivered as a response, with errCode -4 and its percent-decoded reason, but
    // handleOpenURL answers false.
    EXPECT_FALSE(PVApi::handleOpenURL(url(base + "deny?reason=no%20way&state=s2"), &recorder)) << "no exchange waits";
    // Four responses: the three allows and the deny.
    ASSERT_EQ(recorder.responses.size(), 4u);
    auto allow = ns::as<SendAuthResp>(recorder.responses[0]);
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->errCode, 0);
    EXPECT_EQ(allow->userName, "u");
    EXPECT_EQ(allow->token, "AbC==");
    EXPECT_EQ(allow->state, "s1");
    EXPECT_NEAR(allow->expireDate->timeIntervalSinceReferenceDate() - before, 7200, 60);
    for (int i : { 1, 2 })
        EXPECT_TRUE(ns::isEqual(ns::as<SendAuthResp>(recorder.responses[i])->expireDate, ns::Date::distantFuture())) << i;
    auto deny = ns::as<SendAuthResp>(recorder.responses[3]);
    EXPECT_EQ(deny->errCode, -4);
    EXPECT_EQ(deny->errStr, "no way");
    EXPECT_EQ(deny->state, "s2");
    // Without a delegate nothing is read, and the call answers false.
    EXPECT_FALSE(PVApi::handleOpenURL(url(base + "allow"), nullptr)) << "no delegate, nothing read";
    EXPECT_FALSE(PVApi::handleOpenURL(url("other://timeline/auth/allow"), &recorder));
}

TEST_F(PVApiTest, ReceivingTakesOnlyOurEntry)
{
    ASSERT_TRUE(PVApi::registerApp(OurID));
    auto theirs = ns::Dictionary::create({ { "command", ns::str("2020") }, { "result", ns::str("-2") } });
    // Builds an entry with the given command and an account.
    auto entry = [](ns::Id command) { return ns::Dictionary::create({ { "command", command }, { "account", ns::str("acc") } }); };
    struct Case {
        const char* name;
        ns::Id ours; // nil: no entry
        bool handled;
        const char* delivered; // class of what the delegate got, "" for nothing
    };
    // Each case sits beside another application's entry. "handled" is what handleOpenURL must
    // answer. An array command counts as absent, so that entry is consumed without delivery.
    const Case cases[] = {
        { "a send answer", entry(ns::str("2020")), true, "SendMessageToPVResp" },
        { "an old send answer", entry(ns::str("2010")), true, "SendMessageToPVResp" },
        { "a sign-on answer", entry(ns::str("2030")), true, "SendAuthResp" },
        { "a request for a message", entry(ns::str("2000")), true, "GetMessageFromPVReq" },
        { "a text, consumed unseen", entry(ns::str("1020")), true, "" },
        { "a page message is not shown", ns::Dictionary::create({ { "command", ns::str("1010") }, { "objectType", ns::str("5") }, { "mediaUrl", ns::str("u") } }), false, "" },
        { "no entry", nullptr, false, "" },
        { "an entry that is no dictionary", ns::str("2020"), false, "" },
        { "a command as array is absent: consumed unseen", entry(ns::Array::create({ ns::str("2020") })), true, "" },
    };
    // Both boards are rebuilt for every case so that the cases stay independent.
    for (const auto& c : cases) {
        auto all = ns::MutableDictionary::create({ { "someone.else", theirs } });
        if (c.ours)
            all->setObject(c.ours, OurID);
        putContent("palaver_data", plist(all));
        putContent("palaver_file", ns::Data::withString("file"));
        Recorder recorder;
        EXPECT_EQ(PVApi::handleOpenURL(url(std::string(OurID) + "://pvapi"), &recorder), c.handled) << c.name;
        std::string delivered = !recorder.responses.empty() ? std::string(recorder.responses[0]->className())
            : !recorder.requests.empty()                     ? std::string(recorder.requests[0]->className())
                                                              : "";
        EXPECT_EQ(delivered, c.delivered) << c.name;
        auto left = contentOf("palaver_data");
        ASSERT_TRUE(left) << c.name;
        // Our entry is removed in every case, even when it is unhandled or not a dictionary. The
        // other entry must stay unchanged.
        EXPECT_TRUE(ns::isEqual(left->objectForKey("someone.else"), theirs)) << c.name << ": another's entry survives our receive";
        EXPECT_FALSE(left->objectForKey(OurID)) << c.name;
        auto file = ui::Pasteboard::pasteboardWithName("palaver_file", false)->dataForPasteboardType("content");
        // The file board is emptied only when our entry was a dictionary. This includes the page
        // message, which answers false.
        EXPECT_EQ(file->view(), c.ours && ns::isKind<ns::Dictionary>(c.ours) ? "" : "file") << c.name << ": file taken only with our entry";
    }
    EXPECT_EQ(PVApi::conversationAccount(), std::nullopt) << "the last entry carried no account";

    // A data pasteboard that cannot be read is left as it is.
    putContent("palaver_data", ns::Data::withString("bplist00 broken"));
    Recorder recorder;
    EXPECT_FALSE(PVApi::handleOpenURL(url(std::string(OurID) + "://pvapi"), &recorder));
    // A data board that cannot be parsed is neither rewritten nor cleared.
    EXPECT_EQ(ui::Pasteboard::pasteboardWithName("palaver_data", false)->dataForPasteboardType("content")->view(), "bplist00 broken");
}

TEST_F(PVApiTest, SendingFromAnotherThreadOpensOnTheMainThread)
{
    // Launching lets the main run loop deliver opened URLs.
    m_app.launchWithOptions();
    std::vector<bool> mainThread;
    // The handler records, for each delivery, whether it ran on the main thread.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.palaver", { "palaver" },
        [&](const std::shared_ptr<ns::URL>&, const std::string&, const ns::Id&) { mainThread.push_back(ns::Thread::isMainThread()); }));
    ASSERT_TRUE(PVApi::registerApp(OurID));
    putContent("palaver_data", plist(ns::Dictionary::create({ { "someone.else", ns::Dictionary::create({ { "command", ns::str("2020") } }) } })));
    auto request = std::make_shared<SendMessageToPVReq>();
    request->message = PVMediaMessage::message();
    auto page = PVWebpageObject::object();
    page->webpageUrl = "http://example.test/a";
    request->message->mediaObject = page;
    request->scene = 1;
    std::atomic<int> answer { -1 };
    // sendReq runs on a background queue. -1 marks that it has not answered yet.
    ns::dispatch::async(ns::dispatch::globalQueue(), [&] { answer = PVApi::sendReq(request) ? 1 : 0; });
    // The delivery on the main thread can come before the sending thread has its answer back.
    ASSERT_TRUE(runUntil([&] { return !mainThread.empty() && answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 1);
    // Exactly one delivery, and it ran on the main thread although the send came from another
    // thread.
    EXPECT_EQ(mainThread, std::vector<bool> { true });
    auto all = contentOf("palaver_data");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->objectForKey("someone.else")) << "another's entry survives our send";
    auto ours = all->objectForKeyAs<ns::Dictionary>(OurID);
    ASSERT_TRUE(ours);
    // A web page send is stored as command "1010", with the scene as a string and the page address
    // as "mediaUrl".
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("command")->utf8(), "1010");
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("scene")->utf8(), "1");
    EXPECT_EQ(ours->objectForKeyAs<ns::String>("mediaUrl")->utf8(), "http://example.test/a");

    auto tooLong = std::make_shared<SendMessageToPVReq>();
    tooLong->bText = true;
    // 10241 characters of text are refused, so sendReq answers false.
    tooLong->text = std::string(10241, 'x');
    EXPECT_FALSE(PVApi::sendReq(tooLong));
    EXPECT_EQ(PVApi::getPVAppInstallUrl(), "http://apps.palaver.test/cn/app/id414478124?mt=8");
}

// ---- across processes, with the partner program

using diru::testing::runToEnd;

// Runs the partner as a separate program. The environment gives it a home of its own inside the
// sandbox and the same device folder, so both sides see the same pasteboards and files.
class PartnerTest : public PVApiTest {
protected:
    PartnerTest()
    {
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
    }
    // Waits up to 60 for the partner to exit on its own, so that no process outlives the test.
    ~PartnerTest() override
    {
        // Leave nothing running: it ends once idle.
        auto inbox = ui::URLInbox::forProgram("org.diru.partner-palaver");
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    // Prepends the partner's path and runs it to completion. The callers expect 0.
    int partner(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), PARTNER_PALAVER_PATH);
        return runToEnd(arguments, m_env);
    }
    // The partner answers according to this file. The errCode values and sign-on replies below
    // follow the mode written before each send.
    void setMode(const std::string& text) { ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-palaver.mode", text)); }
    // One line per message the partner received, in order.
    std::vector<std::string> records()
    {
        std::vector<std::string> lines;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-palaver.jsonl");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // Counts responses and requests together, from the start of the test, so the targets grow
    // across the whole test.
    bool waitForResponses(size_t count)
    {
        return runUntil([&] { return m_delegate->recorder.responses.size() + m_delegate->recorder.requests.size() >= count; });
    }

    std::vector<std::string> m_env;
};

std::shared_ptr<SendMessageToPVReq> pageRequest(int scene)
{
    auto request = std::make_shared<SendMessageToPVReq>();
    request->scene = scene;
    request->message = PVMediaMessage::message();
    request->message->title = "标题";
    auto page = PVWebpageObject::object();
    page->webpageUrl = "http://example.test/order";
    request->message->mediaObject = page;
    return request;
}

TEST_F(PartnerTest, ProbesFollowWhatIsInstalled)
{
    ASSERT_TRUE(PVApi::registerApp(OurID));
    EXPECT_FALSE(PVApi::isPVAppInstalled());
    EXPECT_FALSE(PVApi::isPVAppSupportApi());
    // While the partner is not installed the version is empty.
    EXPECT_EQ(PVApi::getPVAppSupportMaxApiVersion(), "");
    ASSERT_EQ(partner({ "--install" }), 0);
    EXPECT_TRUE(PVApi::isPVAppInstalled());
    EXPECT_EQ(PVApi::getPVAppSupportMaxApiVersion(), "1.0") << "installed without telling its version";
    ASSERT_EQ(partner({ "--install", "--sdk-version", "1.5" }), 0);
    EXPECT_EQ(PVApi::getPVAppSupportMaxApiVersion(), "1.5");
    // Overwrites the partner's version board with a number in place of a string.
    putContent("palaver_sdk_infomation", plist(ns::Dictionary::create({ { "version", ns::Number::numberWithInt(2) } })));
    EXPECT_EQ(PVApi::getPVAppSupportMaxApiVersion(), "1.0") << "a version that is no string is absent";
    ASSERT_EQ(partner({ "--uninstall" }), 0);
    EXPECT_FALSE(PVApi::isPVAppInstalled());
    EXPECT_EQ(PVApi::getPVAppSupportMaxApiVersion(), "");
}

TEST_F(PartnerTest, MessagesAndSignOnAcrossProcesses)
{
    // --idle-exit lets the partner end once idle, which the destructor waits for. It is installed
    // but not running yet.
    ASSERT_EQ(partner({ "--install", "--sdk-version", "1.2", "--idle-exit", "5" }), 0);
    ASSERT_TRUE(PVApi::registerApp(OurID));
    m_app.launchWithOptions();
    auto partnerInbox = ui::URLInbox::forProgram("org.diru.partner-palaver");
    EXPECT_FALSE(partnerInbox.isOwnerRunning());
    // Another application's answer waits in the pasteboard throughout.
    auto theirs = ns::Dictionary::create({ { "command", ns::str("2020") }, { "result", ns::str("0") } });
    putContent("palaver_data", plist(ns::Dictionary::create({ { "someone.else", theirs } })));

    auto text = std::make_shared<SendMessageToPVReq>();
    text->bText = true;
    text->text = "快递单号 123";
    struct Case {
        const char* mode;
        std::shared_ptr<BaseReq> request;
        int errCode;
    };
    // The first send must start the partner; the second finds it already running.
    const Case cases[] = {
        { "result=0", pageRequest(0), 0 },      // started by the delivery
        { "result=-2", pageRequest(1), -2 },    // running now
        { "result=-3", text, -3 },
        { "result=0", text, 0 },
    };
    auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The mode is written before each send, so that the partner answers with that case's
        // result.
        setMode(cases[i].mode);
        ASSERT_TRUE(PVApi::sendReq(cases[i].request)) << i;
        ASSERT_TRUE(waitForResponses(i + 1)) << i;
        auto response = ns::as<SendMessageToPVResp>(m_delegate->recorder.responses[i]);
        ASSERT_TRUE(response) << i;
        EXPECT_EQ(response->errCode, cases[i].errCode) << i;
        if (i == 0) {
            auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Timings are only printed, never checked against a bound.
            std::printf("round trip with the partner started on demand: %.3f s\n", elapsed);
            EXPECT_TRUE(partnerInbox.isOwnerRunning());
            started = std::chrono::steady_clock::now();
        } else if (i == 1) {
            auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::printf("round trip with the partner running: %.3f s\n", elapsed);
        }
    }
    auto lines = records();
    // Four lines, one per send. Each line shows how the partner received that message's fields.
    ASSERT_EQ(lines.size(), 4u);
    // In the partner's record the command is a number while the other fields are strings. The
    // page's objectType is "5".
    EXPECT_NE(lines[0].find("\"command\":1010,\"scene\":\"0\",\"title\":\"标题\",\"objectType\":\"5\",\"mediaUrl\":\"http://example.test/order\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"scene\":\"1\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"command\":1020,\"scene\":\"0\",\"title\":\"快递单号 123\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[0].find("\"problem\":\"\""), std::string::npos) << lines[0];

    // Sign-on: allow with and without an expiry, and deny.
    auto auth = std::make_shared<SendAuthReq>();
    auth->scope = "snsapi_userinfo";
    // The state holds an '=' to check that it comes back unchanged.
    auth->state = "st=1";
    // Mode lines: allow, an expiry of 600, and a token with a trailing "==".
    setMode("auth=allow\nexpires_in=600\ntoken=abc==");
    ASSERT_TRUE(PVApi::sendReq(auth));
    ASSERT_TRUE(waitForResponses(5));
    auto allow = ns::as<SendAuthResp>(m_delegate->recorder.responses[4]);
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->token, "abc==") << "a value keeps its second '='";
    EXPECT_EQ(allow->state, "st=1");
    EXPECT_NEAR(allow->expireDate->timeIntervalSinceNow(), 600, 60);
    setMode("auth=allow");
    ASSERT_TRUE(PVApi::sendReq(auth));
    ASSERT_TRUE(waitForResponses(6));
    // An allow without an expiry never expires, so the expiry is distantFuture.
    EXPECT_TRUE(ns::isEqual(ns::as<SendAuthResp>(m_delegate->recorder.responses[5])->expireDate, ns::Date::distantFuture()));
    setMode("auth=deny");
    ASSERT_TRUE(PVApi::sendReq(auth));
    ASSERT_TRUE(waitForResponses(7));
    auto deny = ns::as<SendAuthResp>(m_delegate->recorder.responses[6]);
    EXPECT_EQ(deny->errCode, -4);
    EXPECT_EQ(deny->errStr, "user denied");
    // The application delegate's last recorded answer was the deny's, which is false.
    EXPECT_EQ(m_delegate->handled.back(), false) << "a deny with no exchange waiting answers NO";

    // The partner starts exchanges of its own.
    ASSERT_EQ(partner({ "--send-show", OurID }), 0);
    // 8 is the 7 responses so far plus this first request.
    ASSERT_TRUE(waitForResponses(8));
    auto shown = ns::as<ShowMessageFromPVReq>(m_delegate->recorder.requests.at(0));
    ASSERT_TRUE(shown);
    auto extend = ns::as<PVAppExtendObject>(shown->message->mediaObject);
    ASSERT_TRUE(extend);
    EXPECT_EQ(extend->fileData->view(), "extension file");
    EXPECT_EQ(PVApi::conversationAccount(), "partner-account");
    ASSERT_EQ(partner({ "--send-get", OurID }), 0);
    ASSERT_TRUE(waitForResponses(9));
    EXPECT_TRUE(ns::isKind<GetMessageFromPVReq>(m_delegate->recorder.requests.at(1)));

    // Every send and receive across processes left the other application's entry untouched.
    EXPECT_TRUE(ns::isEqual(contentOf("palaver_data")->objectForKey("someone.else"), theirs)) << "another's entry survived every exchange";
}

} // namespace
