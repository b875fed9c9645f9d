// The settings tab: its rows and footer, the follow sheet, the store page, the KK group
// (pasteboard, alert, the KK address) and the text-message and mail composers.
#include "tests/app/news/tabs_fixture.h"

#include "app/settings/setting_view_controller.h"

#include "toolkit/browser/web_browser_controller.h"

#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include "platform/foundation/data.h"
#include "platform/foundation/sandbox.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_inbox.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

namespace app::testing {
namespace {

// Puts a settings screen in as the only tab's root; the mail and message composer test doubles are
// reset on both sides of each test, so composed messages and mails never carry over.
class SettingsTest : public TabsTest {
protected:
    SettingsTest() : TabsTest(TABS_REFERENCES_DIR, TABS_RENDERED_DIR)
    {
        // The reset happens before the settings screen is built, so the screen never sees a
        // composer left by an earlier test.
        media::MailComposeViewController::resetForTesting();
        media::MessageComposeViewController::resetForTesting();
        m_settings = SettingViewController::create();
        m_settings->setEnableSnapShotGesture(true);
        showRoot(m_settings);
    }
    ~SettingsTest() override
    {
        media::MailComposeViewController::resetForTesting();
        media::MessageComposeViewController::resetForTesting();
    }

    std::shared_ptr<SettingViewController> m_settings;
};

TEST_F(SettingsTest, RowsAndTheFooterFromTheBundle)
{
    // The four rows in order: follow, share, rate and join the group.
    EXPECT_EQ(rowTitles(*m_settings->table()), (std::vector<std::string> { "关注微博:@酷瓦罗", "分享给朋友们", "点评酷瓦罗", "加入海淘群" }));
    auto group = m_settings->table()->cellForRowAtIndexPath({ 0, 3 });
    ASSERT_TRUE(group);
    // The group row's detail text is the group number with a "群号:" prefix.
    EXPECT_EQ(group->detailTextLabel()->text(), "群号:" + std::string(SettingViewController::GroupNumber));
    auto footer = std::dynamic_pointer_cast<ui::Label>(m_settings->table()->tableFooterView());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), "酷瓦罗 v1.0");
    EXPECT_EQ(SettingViewController::footerText(), "酷瓦罗 v1.0");
    // The whole window is compared at 1x and 2x against the "settings" reference.
    ui::testing::expectMatchesReference(*m_window, "settings", 1);
    ui::testing::expectMatchesReference(*m_window, "settings", 2);
}

TEST_F(SettingsTest, JoiningTheGroupCopiesTheNumberAndOffersKK)
{
    ASSERT_TRUE(tapRow(*m_settings->table(), 3));
    auto data = ui::Pasteboard::generalPasteboard()->dataForPasteboardType("public.utf8-plain-text");
    ASSERT_TRUE(data);
    // The pasteboard bytes have no terminator, so the string is built from the pointer and the
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()), SettingViewController::GroupNumber);
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "亲，加入我们吧！");
    EXPECT_EQ(alert->message(), "群号已复制，是否立即打开KK加群？");
    EXPECT_EQ(alert->tag(), SettingViewController::JoinAlertTag);
    EXPECT_TRUE(ui::testing::screenMatchesReference("settings_join_alert", 1));

    ASSERT_TRUE(ui::testing::pressAlertButton("放弃"));
    settle(0.5);
    // Cancelling opens no address and leaves the copied number on the pasteboard.
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(pasteboardText(), SettingViewController::GroupNumber) << "cancelling leaves the number";

    ASSERT_TRUE(tapRow(*m_settings->table(), 3));
    ASSERT_TRUE(ui::testing::pressAlertButton("打开KK"));
    settle(0.5);
    EXPECT_EQ(openedURLs(), std::vector<std::string> { "mkk://" });
}

// With KK on the device, "打开KK" brings the KK program to the front, started for the address.
TEST_F(SettingsTest, OpeningKKBringsTheKKProgramToTheFront)
{
    diru::testing::TemporaryDirectory kkHome;
    // The partner program is installed into a temporary home of its own and must exit with status
    // 0 before the test goes on.
    ASSERT_EQ(diru::testing::runToEnd({ PARTNER_CORVO_PATH, "--install", "kk-mkk", "--idle-exit", "1" },
                  { "DIRU_HOME=" + kkHome.path(), "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() }),
        0);
    // Reads one JSON object per line from the device directory's records; a missing file gives an
    // empty list, and a line that is not JSON throws out of the test.
    auto kkRecords = [] {
        std::vector<nlohmann::json> records;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        for (std::string line; std::getline(file, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    };

    ASSERT_TRUE(tapRow(*m_settings->table(), 3));
    ASSERT_TRUE(ui::testing::pressAlertButton("打开KK"));
    // KK runs on the real clock, in a process of its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kkRecords().empty() && std::chrono::steady_clock::now() < deadline)
        runUntil([&] { return !kkRecords().empty(); }, 0);
    auto records = kkRecords();
    // Exactly one record, meaning KK answered the address once.
    ASSERT_EQ(records.size(), 1u) << "KK did not answer the address";
    EXPECT_EQ(records[0]["url"], "mkk://");
    EXPECT_EQ(records[0]["source"], ui::Application::sharedApplication().bundleIdentifier());
    EXPECT_EQ(records[0]["front"], true);
    auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
    // Under the same deadline, waits until KK's process is no longer running before the test ends.
    while (inbox.isOwnerRunning() && std::chrono::steady_clock::now() < deadline)
        runUntil([&] { return !inbox.isOwnerRunning(); }, 0);
}

TEST_F(SettingsTest, RatingOpensTheStorePage)
{
    ASSERT_TRUE(tapRow(*m_settings->table(), 2));
    auto urls = openedURLs();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], SettingViewController::appStorePage());
    EXPECT_EQ(urls[0].rfind("itms://", 0), 0u);
    EXPECT_FALSE(m_settings->table()->indexPathForSelectedRow()) << "the row is deselected at once";
}

TEST_F(SettingsTest, TheFollowSheetOpensAPageInTheBrowserOrNothing)
{
    // The service has to run for the browser's page to load further down.
    startService();
    ASSERT_TRUE(tapRow(*m_settings->table(), 0));
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "关注");
    EXPECT_EQ(sheet->tag(), SettingViewController::FollowSheetTag);
    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    settle(0.5);
    // Cancelling the sheet leaves the settings screen on top.
    EXPECT_EQ(topScreen(), m_settings.get());

    ASSERT_TRUE(tapRow(*m_settings->table(), 0));
    ASSERT_TRUE(ui::testing::pressActionSheetButton("Corvo微博"));
    settle(0.5);
    auto* browser = dynamic_cast<toolkit::WebBrowserController*>(topScreen());
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->hidesBottomBarWhenPushed());
    // The browser is pushed with the navigation bar showing and the bottom bar hidden.
    EXPECT_FALSE(m_navigation->isNavigationBarHidden());
    EXPECT_TRUE(openedURLs().empty()) << "the page opens inside the application";
    // Waits until loading has stopped and the page has a non-empty title.
    ASSERT_TRUE(runUntil([&] { return !browser->mainWebView()->isLoading() && !browser->mainWebView()->pageTitle().empty(); }));
    EXPECT_EQ(browser->mainWebView()->pageTitle(), "关注酷瓦罗");
}

TEST_F(SettingsTest, SharingByTextAndMailGoesThroughTheComposers)
{
    m_settings->shareBySMS();
    settle(0.5);
    auto messages = media::MessageComposeViewController::composedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].body, SettingViewController::shareText());
    EXPECT_NE(messages[0].body.find(SettingViewController::downloadPage()), std::string::npos);
    // Sending with no recipients is refused, so finishFrontComposer returns false and the composer
    // stays.
    EXPECT_FALSE(media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Sent)) << "nobody to send to";
    media::MessageComposeViewController::frontComposer()->setRecipients({ "13800138000" });
    ASSERT_TRUE(media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Sent));
    settle(0.5);
    // Once sent, the composer is dismissed and settings presents nothing.
    EXPECT_FALSE(m_settings->modalViewController());

    m_settings->shareByEmail();
    settle(0.5);
    auto mails = media::MailComposeViewController::composedMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "App分享");
    EXPECT_FALSE(mails[0].isHTML);
    ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Cancelled));
    settle(0.5);
    EXPECT_FALSE(m_settings->modalViewController());

    // When mail cannot be sent, shareByEmail shows an alert instead of a composer.
    media::MailComposeViewController::setCanSendMail(false);
    m_settings->shareByEmail();
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "设备不支持邮件功能");
}

} // namespace
} // namespace app::testing
