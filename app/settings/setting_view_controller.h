// SettingViewController: the settings tab ("设置", logo in the title bar): a short grouped list
// of four actions around the product (follow it on a microblog, share it, rate it in the store,
// join the users' KK group) over the application's name and version.
//
// For: opening the microblog pages in the in-app browser, the store page and the KK
// application through the application's openURL, putting the group number on the general
// pasteboard, and the text-message and mail composers for sharing.
// Not for: the share menu itself (the share service's).
// Rules:
//  - Main thread only. Made through create(); shared from birth.
//  - Replies are told apart by tag: FollowSheetTag, JoinAlertTag, ShareSheetTag.
//  - Without a name or a version from the support utilities there is no footer.
#pragma once

#include "app/base/diru_view_controller.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"

#include <memory>
#include <string>
#include <string_view>

namespace app {

class SettingViewController final : public DIruViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::AlertViewDelegate,
                                    public ui::ActionSheetDelegate,
                                    public media::MailComposeViewControllerDelegate,
                                    public media::MessageComposeViewControllerDelegate {
public:
    static constexpr long FollowSheetTag = 102;
    static constexpr long JoinAlertTag = 103;
    static constexpr long ShareSheetTag = 115;
    static constexpr std::string_view TabTitle = "设置";

    // The product's own addresses and numbers.
    static constexpr std::string_view StrandPipitPage = "http://microblog.strandpipit.test/kuwaluo";
    static constexpr std::string_view CorvoPipitPage = "http://t.corvopipit.test/kuwaluo";
    static constexpr std::string_view GroupNumber = "218735562";
    static constexpr std::string_view KKAddress = "mkk://";
    // "itms://" and the store page of the application's store id.
    static std::string appStorePage();
    static std::string downloadPage();
    static std::string shareText();

    static std::shared_ptr<SettingViewController> create();
    std::string_view className() const override { return "SettingViewController"; }

    void viewDidLoad() override;
    long numberOfRowsInSection(ui::TableView&, long) override { return 4; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void ActionShare();
    void ActionFoucs();
    void ActionRate();
    void ActionJoinGroup();
    void clickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) override;
    void shareBySMS();
    void displaySMSComposerSheet();
    void shareByEmail();
    void displayMailComposerSheet();
    void didFinishWithResult(media::MailComposeViewController& controller, media::MailComposeResult result, const std::shared_ptr<ns::Error>& error) override;
    void didFinishWithResult(media::MessageComposeViewController& controller, media::MessageComposeResult result) override;

    // The footer text "name vversion"; empty without both.
    static std::string footerText();
    const std::shared_ptr<ui::TableView>& table() const { return m_table; }

private:
    SettingViewController();
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    void openPage(std::string_view url);

    std::shared_ptr<ui::TableView> m_table;
};

} // namespace app
