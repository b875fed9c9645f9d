// ExpressGuideViewController: one courier company of the catalogue as a grouped table of its
// contact data under its logo, each row an action: open or copy the web address, copy the
// forwarding state or the price, call or copy a telephone number, write to or copy the e-mail
// address, copy a KK number.
//
// For: the courier catalogue tab, which pushes it with the courier's name as its title.
// Not for: editing the courier (the catalogue is the service's) or the courier picker.
// Rules:
//  - Main thread only. Made through create(courier); shared from birth.
//  - Forwarding couriers (type 2) show six rows (网址, 转运州, 价格, 电话, Email, KK), every
//    other kind four (网址, 电话, Email, KK). A row whose text is empty does nothing when tapped.
//  - Every action sheet is titled "操作", tagged by the row kind that opened it (SheetTag), and
//    answered by tag and button index; the cancel button never acts.
//  - "Copy" puts the text on the general pasteboard as a string. Calls go out as "tel://"
//    addresses through the application's openURL; the web address opens in the in-app browser
//    pushed on this screen's navigation controller; mail goes through the device's composer,
//    presented modally and dismissed by this screen whatever its result.
#pragma once

#include "app/base/diru_view_controller.h"

#include "core/model/catalog_objects.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"

#include <memory>
#include <string>
#include <vector>

namespace app {

class ExpressGuideViewController final : public DIruViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ui::ActionSheetDelegate,
                                         public media::MailComposeViewControllerDelegate {
public:
    // The sheets, by the row that opens them.
    enum SheetTag : long { WebSheet = 0, TelSheet = 1, MailSheet = 2, KKSheet = 3, StateSheet = 4, PriceSheet = 5 };
    // At most this many telephone numbers are offered.
    static constexpr size_t MaxTelNumbers = 3;
    static constexpr std::string_view FeedbackSubject = "意见反馈";

    static std::shared_ptr<ExpressGuideViewController> create(std::shared_ptr<core::ExpressInfo> expressInfo);
    std::string_view className() const override { return "ExpressGuideViewController"; }

    void viewDidLoad() override;

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) override;
    // Whatever the result, the composer goes away.
    void didFinishWithResult(media::MailComposeViewController& composer, media::MailComposeResult result,
        const std::shared_ptr<ns::Error>& error) override;

    // Presents a mail composer with this subject and plain-text body when the device can send
    // mail; nothing otherwise.
    void sendMail(const std::string& subject, const std::string& content);

    // Opens the telephone sheet: a call and a copy button for each of the first three numbers.
    void ActionClickTel();
    // The telephone sheet's answer.
    void handleTelsWithIndex(long buttonIndex);

    const std::shared_ptr<core::ExpressInfo>& expressInfo() const { return m_express_info; }
    void setExpressInfo(std::shared_ptr<core::ExpressInfo> info) { m_express_info = std::move(info); }
    const std::shared_ptr<ui::TableView>& myTable() const { return m_my_table; }

    // The row titles and texts shown for the courier, in order.
    struct Row {
        std::string title;
        std::string detail;
        enum class Kind { Url, State, Price, Tel, Email, KK } kind;
    };
    static std::vector<Row> rowsForExpressInfo(const core::ExpressInfo& info);
    // The numbers of a telephone text: split at "," after dropping one trailing ",", empty
    // parts left out.
    static std::vector<std::string> telNumbers(const std::string& tel);
    // The parts of a KK text split at ",", empty parts left out.
    static std::vector<std::string> kkNumbers(const std::string& kk);

private:
    explicit ExpressGuideViewController(std::shared_ptr<core::ExpressInfo> expressInfo);
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    void showSheet(long tag, std::vector<std::string> buttons, bool cancelFirst = false);
    // Pushes the in-app browser on the courier's web address.
    void openWebAddress();
    // A composer addressed to the courier, with the feedback subject.
    void writeMailToCourier();
    void presentComposer(const std::shared_ptr<media::MailComposeViewController>& composer);
    static void copyText(const std::string& text);

    std::shared_ptr<ui::TableView> m_my_table;
    std::shared_ptr<core::ExpressInfo> m_express_info;
    // What the open sheets act on: the telephone numbers and the KK numbers.
    std::vector<std::string> m_tel_numbers;
    std::vector<std::string> m_kk_numbers;
};

} // namespace app
