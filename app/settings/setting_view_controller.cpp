/*
 * Builds the settings tab: a grouped table of follow, share, rate and join-group rows. Their taps
 * lead to an action sheet, the share service, the store page, and a pasteboard copy followed by an
 * alert. The controller is its own table data source and delegate, and also the delegate of the
 * sheets, alerts and composers it opens. Tags tell the sheets and alerts apart in the shared
 * clickedButtonAtIndex handlers. The share text, store page and footer are rebuilt from CSUtil's
 * app data on each call, and SMS and mail sharing first check that the device can send, showing a
 * notice otherwise.
 */
#include "app/settings/setting_view_controller.h"

#include "app/base/vavar_share_server.h"
#include "app/news/web_page.h"

#include "toolkit/support/cs_util.h"
#include "toolkit/tables/grouped_table_view_cell.h"

#include "platform/foundation/data.h"
#include "platform/foundation/format.h"
#include "platform/foundation/url.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include <array>

namespace app {

namespace {

const cg::Color Background { 0.953125, 0.9765625, 0.99609375, 1 };
const cg::Color SecondaryText { 0.31640625, 0.36328125, 0.40234375, 1 };
const cg::Color SettingSelectedRow { 0.87109375, 0.91015625, 0.9453125, 1 };

// Title and subtitle of one row. Rows past FixedRows show the group row built in
// cellForRowAtIndexPath.
struct Row {
    std::string_view title;
    std::string_view detail;
};

constexpr std::array<Row, 3> FixedRows { {
    { "关注微博:@酷瓦罗", "最新更新咨询、建议反馈@酷瓦罗" },
    { "分享给朋友们", "把酷瓦罗App告诉朋友们" },
    { "点评酷瓦罗", "跳转AppStroe进行点评" },
} };

// A one-button alert with an empty title and no delegate, used to report that the device cannot
// send.
void showNotice(std::string message)
{
    ui::AlertView::create("", std::move(message), {}, std::string("确定"))->show();
}

} // namespace

std::string SettingViewController::appStorePage()
{
    // Formats CSUtil's store app id into the page that ActionRate opens.
    return ns::format("itms://store.diru.invalid/app/id%d", toolkit::CSUtil::StoreAppId);
}

// Empty when CSUtil has no download address, in which case the share text ends without one.
std::string SettingViewController::downloadPage()
{
    auto uri = toolkit::CSUtil::downLoadURI();
    return uri ? uri->utf8() : std::string();
}

std::string SettingViewController::shareText()
{
    return "推荐一款跟踪海淘包裹的好工具——酷瓦罗，转运、国际和国内快递一站查询，包裹到哪儿一目了然。下载地址：" + downloadPage();
}

// Name and version as "<name> v<version>", e.g. "App v2.1". The result is empty if either is
// missing, and viewDidLoad then adds no footer.
std::string SettingViewController::footerText()
{
    auto name = toolkit::CSUtil::appName();
    auto version = toolkit::CSUtil::appVersion();
    if (!name || !version)
        return {};
    return ns::format("%@ v%@", name, version);
}

std::shared_ptr<SettingViewController> SettingViewController::create()
{
    return std::shared_ptr<SettingViewController>(new SettingViewController);
}

SettingViewController::SettingViewController()
{
    // Row height is the table's row height (58, set in viewDidLoad) plus whatever extra
    // GroupedTableViewCell reports for that row's position.
    heightForRowAtIndexPath = [](ui::TableView& table, const ui::IndexPath& indexPath) {
        return table.rowHeight() + toolkit::GroupedTableViewCell::neededHeightForIndexPath(table, indexPath);
    };
    didSelectRowAtIndexPath = [this](ui::TableView& table, const ui::IndexPath& indexPath) { didSelectRow(table, indexPath); };
}

void SettingViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    double width = ui::Screen::mainScreen().applicationFrame().size.width;
    m_table = ui::TableView::create(view()->bounds(), ui::TableViewStyle::Grouped);
    // The table gets shared() as a shared pointer, so this must run after create has placed the
    // object in one; the constructor could not do it.
    auto self = std::static_pointer_cast<SettingViewController>(shared());
    m_table->setTableDelegate(self);
    m_table->setDataSource(self);
    contentView()->addSubview(m_table);
    // A clear 20-point header leaves space above the first group.
    auto header = ui::View::create(cg::RectMake(0, 0, width, 20));
    header->setBackgroundColor(cg::Color::clearColor());
    m_table->setTableHeaderView(header);
    m_table->setSeparatorColor(cg::Color { 1, 0, 0, 1 });
    m_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_table->setRowHeight(58);
    m_table->setBackgroundView(nullptr);
    m_table->setBackgroundColor(cg::Color::clearColor());

    // With an empty footerText no footer label is set.
    std::string footer = footerText();
    if (!footer.empty()) {
        auto label = ui::Label::create(cg::RectMake(0, 0, width, 44));
        label->setText(footer);
        label->setBackgroundColor(cg::Color::clearColor());
        label->setTextColor(SecondaryText);
        label->setTextAlignment(cg::TextAlignment::Center);
        label->setFont(cg::Font::systemFontOfSize(13));
        m_table->setTableFooterView(label);
    }
}

std::shared_ptr<ui::TableViewCell> SettingViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Styling is applied only when a new cell is made. Reused cells keep it and only get their
    // position and texts below.
    auto cell = std::dynamic_pointer_cast<toolkit::GroupedTableViewCell>(tableView.dequeueReusableCellWithIdentifier("ns"));
    if (!cell) {
        cell = toolkit::GroupedTableViewCell::create(ui::TableViewCellStyle::Subtitle, "ns");
        cell->textLabel()->setFont(cg::Font::systemFontOfSize(14));
        cell->detailTextLabel()->setFont(cg::Font::systemFontOfSize(12));
        for (const auto& label : { cell->textLabel(), cell->detailTextLabel() }) {
            label->setTextColor(SecondaryText);
            label->setHighlightedTextColor(SecondaryText);
            label->setBackgroundColor(cg::Color::clearColor());
        }
        cell->contentView()->setBackgroundColor(cg::Color::clearColor());
        cell->setShadowOpacity(0);
        cell->setCustomBackgroundColor(Background);
        cell->setGradientStartColor(Background);
        cell->setGradientEndColor(Background);
        cell->setSelectionGradientStartColor(SettingSelectedRow);
        cell->setSelectionGradientEndColor(SettingSelectedRow);
        cell->setCornerRadius(4);
        auto arrow = ui::ImageView::create(cg::RectMake(0, 0, 6, 11));
        arrow->setImage(ui::imageNamed("web_info_item_arrow.png"));
        cell->setAccessoryView(arrow);
    }
    // Runs on every use, new or reused, so the cell's grouped shape follows its current row.
    cell->prepareForTableView(tableView, indexPath);
    size_t row = static_cast<size_t>(indexPath.row);
    // Rows 0 to 2 come from FixedRows. Any later row shows the group title and number.
    if (row < FixedRows.size()) {
        cell->textLabel()->setText(std::string(FixedRows[row].title));
        cell->detailTextLabel()->setText(std::string(FixedRows[row].detail));
    } else {
        cell->textLabel()->setText("加入海淘群");
        cell->detailTextLabel()->setText("群号:" + std::string(GroupNumber));
    }
    cell->setNeedsLayout();
    return cell;
}

void SettingViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Deselects with animation so the tapped row does not stay highlighted.
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Rows map in FixedRows order, then the group row: 0 follow, 1 share, 2 rate, 3 join. Any
    // other row does nothing.
    switch (indexPath.row) {
    case 0:
        ActionFoucs();
        break;
    case 2:
        ActionRate();
        break;
    case 3:
        ActionJoinGroup();
        break;
    case 1:
        ActionShare();
        break;
    default:
        break;
    }
}

void SettingViewController::ActionShare()
{
    VavarShareServer::sharedVavarShareServer()->shareWithTitle(std::nullopt, shareText(), downloadPage(), nullptr);
}

void SettingViewController::ActionFoucs()
{
    auto self = std::static_pointer_cast<SettingViewController>(shared());
    // Offers two pages. The tag lets the sheet handler send buttons 0 and 1 to their pages.
    auto sheet = ui::ActionSheet::create("关注", self, std::string("取消"), std::nullopt, { "Strand微博", "Corvo微博" });
    sheet->setTag(FollowSheetTag);
    std::shared_ptr<ui::View> host = ui::Application::sharedApplication().keyWindow();
    // Shown in the key window when there is one, else in this view.
    sheet->showInView(host ? host : view());
}

void SettingViewController::ActionRate()
{
    ui::Application::sharedApplication().openURL(ns::URL::URLWithString(appStorePage()));
}

void SettingViewController::ActionJoinGroup()
{
    std::string_view group = GroupNumber;
    // The group number's bytes go to the pasteboard as UTF-8 text before the alert asks, so the
    // number can be pasted once the other app opens.
    auto number = ns::Data::create(std::vector<uint8_t>(group.begin(), group.end()));
    ui::Pasteboard::generalPasteboard()->setData(number, "public.utf8-plain-text");
    auto self = std::static_pointer_cast<SettingViewController>(shared());
    // Button 0 is the cancel button and 1 the single other button. The tag routes the answer to
    // the alert handler.
    auto alert = ui::AlertView::create("亲，加入我们吧！", "群号已复制，是否立即打开KK加群？", self, std::string("放弃"), { "打开KK" });
    alert->setTag(JoinAlertTag);
    alert->show();
}

void SettingViewController::openPage(std::string_view url)
{
    // Without a navigation controller the page is not opened.
    if (auto* navigation = navigationController())
        pushWebPage(*navigation, std::string(url));
}

void SettingViewController::clickedButtonAtIndex(ui::AlertView& alert, long buttonIndex)
{
    // Only button 1 of the join alert opens KKAddress. Cancel, and any other alert, do nothing.
    if (alert.tag() == JoinAlertTag && buttonIndex == 1)
        ui::Application::sharedApplication().openURL(ns::URL::URLWithString(std::string(KKAddress)));
}

void SettingViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex)
{
    // On the follow sheet, buttons 0 and 1 open the two pages. On the share sheet, 0 picks SMS and
    // 1 mail. Any other index, such as cancel, does nothing.
    if (sheet.tag() == FollowSheetTag) {
        if (buttonIndex == 0)
            openPage(StrandPipitPage);
        else if (buttonIndex == 1)
            openPage(CorvoPipitPage);
    } else if (sheet.tag() == ShareSheetTag) {
        if (buttonIndex == 0)
            shareBySMS();
        else if (buttonIndex == 1)
            shareByEmail();
    }
}

void SettingViewController::shareBySMS()
{
    if (media::MessageComposeViewController::canSendText())
        displaySMSComposerSheet();
    else
        showNotice("设备不支持短信功能");
}

void SettingViewController::displaySMSComposerSheet()
{
    auto composer = media::MessageComposeViewController::create();
    // The composer is prefilled with the share text and reports back to this controller, which
    // dismisses it.
    composer->setBody(shareText());
    composer->setMessageComposeDelegate(std::static_pointer_cast<SettingViewController>(shared()));
    presentModalViewController(composer, true);
}

void SettingViewController::shareByEmail()
{
    if (media::MailComposeViewController::canSendMail())
        displayMailComposerSheet();
    else
        showNotice("设备不支持邮件功能");
}

void SettingViewController::displayMailComposerSheet()
{
    auto composer = media::MailComposeViewController::create();
    composer->setSubject("App分享");
    // The body is sent as plain text, not HTML.
    composer->setMessageBody(shareText(), false);
    composer->setMailComposeDelegate(std::static_pointer_cast<SettingViewController>(shared()));
    presentModalViewController(composer, true);
}

// Every result just dismisses the composer, and the error is ignored.
void SettingViewController::didFinishWithResult(media::MailComposeViewController& controller, media::MailComposeResult, const std::shared_ptr<ns::Error>&)
{
    controller.dismissModalViewControllerAnimated(true);
}

void SettingViewController::didFinishWithResult(media::MessageComposeViewController& controller, media::MessageComposeResult)
{
    controller.dismissModalViewControllerAnimated(true);
}

} // namespace app
