#include "tests/app/detail/share_journey_support.h"

#include "app/base/vavar_share_server.h"
#include "app/orders/order_list_view_controller.h"
#include "share/authorize_view_controller.h"
#include "share/share_config.h"
#include "share/share_menu_view.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "partner-kit/oauth/open_api.h"
#include "partner-kit/policy/config_manager.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/net/host_map.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/text_field.h"
#include "platform/ui/url_inbox.h"
#include "tests/support/run_program.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace detail_testing {

PartnerProgram::PartnerProgram(std::string path, std::string name, std::string programId, std::vector<std::string> installArguments)
    : m_name(std::move(name))
    , m_program_id(std::move(programId))
{
    // The command is the program path followed by the install arguments. The installer must exit
    // with 0.
    std::vector<std::string> command { std::move(path) };
    command.insert(command.end(), installArguments.begin(), installArguments.end());
    EXPECT_EQ(diru::testing::runToEnd(command, { "DIRU_HOME=" + m_home.path(), "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() }), 0) << m_name;
}

PartnerProgram::~PartnerProgram()
{
    auto inbox = ui::URLInbox::forProgram(m_program_id);
    // The programs are installed with "--idle-exit", so they leave on their own; this waits up to
    // 60 for the inbox owner to stop running.
    ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
}

void PartnerProgram::mode(const std::string& text) const
{
    // The file is written atomically, so the program never reads a half-written mode.
    ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/" + m_name + ".mode", text));
}

std::vector<nlohmann::json> PartnerProgram::records() const
{
    std::vector<nlohmann::json> records;
    // A missing file leaves the stream failed, which gives an empty list. Each line is parsed as
    // one JSON value, and a malformed line throws.
    std::ifstream file(ns::sandbox::deviceDirectory() + "/" + m_name + ".jsonl");
    for (std::string line; std::getline(file, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

ShareJourney::ShareJourney(ShareEntry entry, diru::testing::ShareOpenApiService::Options service)
    : m_entry(entry)
    , m_service(diru::testing::startShareOpenApi(service))
{
    resetKit();
    media::MessageComposeViewController::resetForTesting();
    media::MailComposeViewController::resetForTesting();
    // The observer captures this, so the destructor clears it before anything else.
    toolkit::TipWindow::setResultTipObserverForTesting([this](const std::string& text) { m_sawTip.push_back(text); });
}

ShareJourney::~ShareJourney()
{
    toolkit::TipWindow::setResultTipObserverForTesting(nullptr);
    // The partners go first, each destructor waiting for its program to exit, before the kit is
    // reset under them.
    m_kk.reset();
    m_palaver.reset();
    resetKit();
    media::MessageComposeViewController::resetForTesting();
    media::MailComposeViewController::resetForTesting();
}

void ShareJourney::resetKit()
{
    app::VavarShareServer::resetForTesting();
    share::VVSocialShareSDK::destroy();
    share::VVSocialShareWindow::reset();
    share::VVSocialShareConfig::destroyConfig();
    share::VVSocialShareSSOManager::destroyManager();
    share::VVSocialShareUserVector::destroyUserVector();
}

void ShareJourney::openScreenShotSheet()
{
    // Only the detail entry needs an order with a number. It is made once, while m_detail is still
    // unset, so repeated calls in one test reuse the same detail screen.
    if (m_entry == ShareEntry::DetailMoreMenu && !m_detail) {
        openDetail();
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(OrderNumber);
        ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    }
    // The tip and progress HUD are cleared before the screenshot below, so neither is drawn into
    // m_screenBeforeSheet.
    ASSERT_TRUE(waitForTipToGo());
    toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
    if (m_entry == ShareEntry::DetailMoreMenu) {
        m_screenBeforeSheet = toolkit::CSUtil::screenShot();
        ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
        settle(0.5);
        // The more menu may not exist, and a missing menu fails the assertion rather than
        // dereferencing null.
        auto item = m_detail->moreMenu() ? ui::testing::findViewWithText("截图分享", m_detail->moreMenu().get()) : nullptr;
        ASSERT_TRUE(item);
        ASSERT_TRUE(ui::testing::tap(*item));
    } else {
        auto root = m_delegate->orderListViewController();
        ASSERT_EQ(m_delegate->visibleViewControllerOfSelectedTab(), root) << "the orders tab's root shows";
        m_screenBeforeSheet = toolkit::CSUtil::screenShot();
        ASSERT_TRUE(root->titleView());
        ASSERT_TRUE(ui::testing::longPress(*root->titleView()));
    }
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), app::VavarShareServer::ScreenShotSheetTag);
    // Only the detail entry masks the numbers, and its sheet title says so.
    EXPECT_EQ(sheet->title(), m_entry == ShareEntry::DetailMoreMenu ? "截图分享（已隐藏单号）" : "截图分享");
}

void ShareJourney::shareTo(const std::string& title)
{
    ASSERT_NO_FATAL_FAILURE(openScreenShotSheet());
    ASSERT_TRUE(ui::testing::pressActionSheetButton("分享"));
    settle(0.5);
    auto window = share::VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    auto menu = std::dynamic_pointer_cast<share::VVSocialShareMenuViewController>(window->rootViewController());
    ASSERT_TRUE(menu);
    auto button = ui::testing::findViewWithText(title, menu->view().get());
    ASSERT_TRUE(button) << title;
    // The tip list is cleared right before the tap, so sawTip answers for this share alone.
    m_sawTip.clear();
    ASSERT_TRUE(ui::testing::tap(*button));
}

bool ShareJourney::sawTip(const std::string& text) const
{
    return std::find(m_sawTip.begin(), m_sawTip.end(), text) != m_sawTip.end();
}

bool ShareJourney::sawAShareTip()
{
    // Two seconds of settling lets the share's ending run before the tips are checked.
    settle(2);
    return sawTip("分享成功") || sawTip("分享失败");
}

bool ShareJourney::waitForPartner(const std::function<bool()>& done)
{
    // The deadline is 60 seconds of real time from the steady clock. Each runUntil with 0 gives
    // the loop one pass without advancing its virtual clock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        runUntil(done, 0);
    // done is checked once more, so success on the last pass still counts.
    return done();
}

void ShareJourney::typeRecipient(const std::string& who)
{
    auto sheet = ui::testing::findViewByClassName("MFComposeSheetView");
    ASSERT_TRUE(sheet);
    auto fields = ui::testing::findViewsOfType<ui::TextField>(sheet.get());
    // The compose sheet must hold exactly one text field, the recipient field.
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(ui::testing::type(*fields[0], who));
}

std::shared_ptr<share::VVSocialShareEditViewController> ShareJourney::editScreen()
{
    auto window = share::VVSocialShareWindow::current();
    return window ? std::dynamic_pointer_cast<share::VVSocialShareEditViewController>(window->rootViewController()) : nullptr;
}

std::shared_ptr<ui::View> ShareJourney::panelButton(long tag)
{
    auto panel = ui::testing::findViewByClassName("VVSocialShareEditView");
    // The bar (tag 401) is found first, and the button is looked up by tag inside it.
    auto bar = panel ? ui::testing::findViewWithTag(401, panel.get()) : nullptr;
    return bar ? ui::testing::findViewWithTag(tag, bar.get()) : nullptr;
}

std::shared_ptr<ui::WebView> ShareJourney::signInPage()
{
    auto screen = editScreen();
    auto page = screen ? screen->authController() : nullptr;
    // Returns null when there is no edit screen, no auth controller, or no web view.
    if (!page || !page->webView)
        return nullptr;
    auto web = page->webView;
    // Waits up to 60 for loading to end with the title "授权登录", and returns null otherwise.
    if (!runUntil([&] { return !web->isLoading() && web->pageTitle() == "授权登录"; }, 60))
        return nullptr;
    return web;
}

bool ShareJourney::hasStoredToken(const std::string& type)
{
    // A stored token is a dictionary under "share_sdk_" plus the type, for example "share_sdk_kk"
    // for type "kk".
    return ns::UserDefaults::standardUserDefaults()->dictionaryForKey("share_sdk_" + type) != nullptr;
}

bool ShareJourney::shareWindowGone()
{
    // One second of settling lets the window close before its absence is checked.
    settle(1);
    return !share::VVSocialShareWindow::current();
}

nlohmann::json ShareJourney::serviceState()
{
    return nlohmann::json::parse(m_service->controlGet("state"));
}

std::shared_ptr<cg::Image> ShareJourney::lastSharedPicture()
{
    // The latest share is the last entry of "shares", and its picture is fetched by that entry's
    // id, for example "picture/7" for id 7.
    auto shares = serviceState()["shares"];
    if (shares.empty())
        return nullptr;
    auto bytes = m_service->controlGet("picture/" + std::to_string(shares.back()["id"].get<long>()));
    // The reply body's bytes are copied into Data and decoded as an image.
    return cg::Image::imageWithData(*ns::Data::create(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

void ShareJourney::installPalaver()
{
    // "--idle-exit" "5" lets the program leave when idle, which the PartnerProgram destructor
    // waits for.
    m_palaver = std::make_unique<PartnerProgram>(PARTNER_PALAVER_PATH, "partner-palaver", "org.diru.partner-palaver",
        std::vector<std::string> { "--install", "--sdk-version", "1.2", "--idle-exit", "5" });
}

void ShareJourney::installKK()
{
    // Every request to the Corvo services gets a 200 with an empty body.
    m_corvo_services = std::make_unique<diru::testing::LoopbackHTTPServer>([](const diru::testing::LoopbackHTTPServer::Request&) {
        return diru::testing::LoopbackHTTPServer::Reply { 200, {}, "" };
    });
    // Each of the three Corvo hosts on port 80 is mapped to the loopback server's port.
    for (const char* host : { "cgi.corvo.test", "report.corvo.test", "analysis.corvo.test" })
        net::HostMap::shared().setEntry({ host, 80, "127.0.0.1", m_corvo_services->port() });
    // The Corvo config and parameters are cleared, so state from an earlier test cannot reach this
    // sign-on.
    corvo::ConfigManager::resetForTesting();
    corvo::OpenApi::clearParam();
    m_kk = std::make_unique<PartnerProgram>(PARTNER_CORVO_PATH, "partner-corvo", "com.corvo.kk",
        std::vector<std::string> { "--install", "kk", "--idle-exit", "5" });
}

} // namespace detail_testing
