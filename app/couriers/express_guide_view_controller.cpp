/*
 * Shows one courier's contact data as a table and turns each row into an action.
 * rowsForExpressInfo rebuilds the row list from the ExpressInfo on every use, so row count, cell
 * text and selection agree as long as the info is unchanged between calls. Selecting a row with
 * text opens a tagged action sheet or the telephone sheet, and keeps the numbers it offers in
 * m_tel_numbers or m_kk_numbers. clickedButtonAtIndex then dispatches by tag and button index to a
 * copy, a browser push, a tel: URL or the mail composer, which didFinishWithResult dismisses.
 */
#include "app/couriers/express_guide_view_controller.h"

#include "app/couriers/screen_palette.h"

#include "toolkit/browser/web_browser_controller.h"
#include "toolkit/tables/grouped_table_view_cell.h"
#include "toolkit/web-cache/web_cache_views.h"

#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/window.h"

namespace app {

namespace {

constexpr std::string_view SheetTitle = "操作";
constexpr std::string_view CancelTitle = "取消";

// A null field becomes empty text, and didSelectRow ignores rows with empty text.
std::string textOf(const std::shared_ptr<ns::String>& text)
{
    return text ? text->utf8() : std::string();
}

// Splits at each comma and skips empty parts. "a,,b," gives "a" and "b", and empty text gives
// nothing. The loop runs while start equals the size so the last part is taken.
std::vector<std::string> splitAtComma(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > start)
            parts.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

} // namespace

std::shared_ptr<ExpressGuideViewController> ExpressGuideViewController::create(std::shared_ptr<core::ExpressInfo> expressInfo)
{
    return std::shared_ptr<ExpressGuideViewController>(new ExpressGuideViewController(std::move(expressInfo)));
}

ExpressGuideViewController::ExpressGuideViewController(std::shared_ptr<core::ExpressInfo> expressInfo)
    : m_express_info(std::move(expressInfo))
{
    // Row height is the table's row height plus the grouped cell's extra for that position.
    heightForRowAtIndexPath = [](ui::TableView& table, const ui::IndexPath& indexPath) {
        return table.rowHeight() + toolkit::GroupedTableViewCell::neededHeightForIndexPath(table, indexPath);
    };
    didSelectRowAtIndexPath = [this](ui::TableView& table, const ui::IndexPath& indexPath) { didSelectRow(table, indexPath); };
}

// The kind travels with each row, so selection does not depend on index positions, which shift for
// forwarding couriers.
std::vector<ExpressGuideViewController::Row> ExpressGuideViewController::rowsForExpressInfo(const core::ExpressInfo& info)
{
    using Kind = Row::Kind;
    std::vector<Row> rows;
    rows.push_back({ "网址", textOf(info.url()), Kind::Url });
    if (info.type() == core::ExpressInfo::Forwarding) {
        rows.push_back({ "转运州", textOf(info.state()), Kind::State });
        rows.push_back({ "价格", textOf(info.price()), Kind::Price });
    }
    rows.push_back({ "电话", textOf(info.tel()), Kind::Tel });
    rows.push_back({ "Email", textOf(info.email()), Kind::Email });
    rows.push_back({ "KK", textOf(info.kk()), Kind::KK });
    return rows;
}

std::vector<std::string> ExpressGuideViewController::telNumbers(const std::string& tel)
{
    std::string_view text = tel;
    // Only one trailing comma is dropped before splitting. "123,456," gives "123" and "456".
    if (text.ends_with(','))
        text.remove_suffix(1);
    return splitAtComma(text);
}

std::vector<std::string> ExpressGuideViewController::kkNumbers(const std::string& kk)
{
    return splitAtComma(kk);
}

void ExpressGuideViewController::viewDidLoad()
{
    // The base class must run first, since the table is sized to its content view.
    DIruViewController::viewDidLoad();
    const auto& content = contentView();

    m_my_table = ui::TableView::create(content->bounds(), ui::TableViewStyle::Grouped);
    m_my_table->setBackgroundView(nullptr);
    m_my_table->setBackgroundColor(palette::Background);
    m_my_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    auto self = std::static_pointer_cast<ExpressGuideViewController>(shared());
    m_my_table->setTableDelegate(self);
    m_my_table->setDataSource(self);
    content->addSubview(m_my_table);

    double width = view()->frame().size.width;
    auto header = ui::View::create(cg::RectMake(0, 0, width, 60));
    header->setBackgroundColor(cg::Color::clearColor());
    auto logo = ui::ImageView::create(cg::RectMake((width - 86) / 2, 20, 86, 31));
    auto logoUrl = m_express_info ? m_express_info->logoUrl() : nullptr;
    // The logo loads only for a non-empty URL; otherwise the image view stays empty.
    if (logoUrl && logoUrl->length())
        toolkit::setImageWithURL(*logo, ns::URL::URLWithString(logoUrl->utf8()), false);
    header->addSubview(logo);
    m_my_table->setTableHeaderView(header);
}

long ExpressGuideViewController::numberOfRowsInSection(ui::TableView&, long)
{
    // A courier that is not set gives zero rows.
    return m_express_info ? static_cast<long>(rowsForExpressInfo(*m_express_info).size()) : 0;
}

std::shared_ptr<ui::TableViewCell> ExpressGuideViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<toolkit::GroupedTableViewCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) {
        // Styling is applied only to new cells; reused cells keep theirs.
        cell = toolkit::GroupedTableViewCell::create(ui::TableViewCellStyle::Value1, "Cell");
        for (const auto& label : { cell->textLabel(), cell->detailTextLabel() }) {
            label->setFont(cg::Font::systemFontOfSize(14));
            label->setTextColor(palette::SecondaryText);
            label->setHighlightedTextColor(palette::SecondaryText);
            label->setBackgroundColor(cg::Color::clearColor());
        }
        cell->contentView()->setBackgroundColor(cg::Color::clearColor());
        cell->setShadowOpacity(0);
        cell->setCustomBackgroundColor(palette::Background);
        cell->setGradientStartColor(palette::Background);
        cell->setGradientEndColor(palette::Background);
        cell->setSelectionGradientStartColor(palette::SelectedRow);
        cell->setSelectionGradientEndColor(palette::SelectedRow);
        cell->setCornerRadius(4);
    }
    cell->prepareForTableView(tableView, indexPath);
    auto rows = m_express_info ? rowsForExpressInfo(*m_express_info) : std::vector<Row> {};
    // The index is checked against the freshly built list before it is read.
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < rows.size()) {
        const auto& row = rows[static_cast<size_t>(indexPath.row)];
        cell->textLabel()->setText(row.title);
        cell->detailTextLabel()->setText(row.detail);
    }
    cell->setNeedsLayout();
    return cell;
}

void ExpressGuideViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The row is deselected before any early return, so it never stays highlighted.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (!m_express_info)
        return;
    auto rows = rowsForExpressInfo(*m_express_info);
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows.size())
        return;
    const auto& row = rows[static_cast<size_t>(indexPath.row)];
    if (row.detail.empty())
        return;

    using Kind = Row::Kind;
    switch (row.kind) {
    case Kind::Url:
        showSheet(WebSheet, { "打开网址", "复制网址" });
        break;
    case Kind::State:
        showSheet(StateSheet, { "复制内容" });
        break;
    case Kind::Price:
        showSheet(PriceSheet, { "复制内容" });
        break;
    case Kind::Tel:
        ActionClickTel();
        break;
    case Kind::Email:
        showSheet(MailSheet, { "发送邮件", "复制邮箱地址" });
        break;
    case Kind::KK:
        // The numbers are kept so the sheet's answer can map an index back to a number.
        m_kk_numbers = kkNumbers(row.detail);
        if (!m_kk_numbers.empty())
            showSheet(KKSheet, m_kk_numbers, true);
        break;
    }
}

void ExpressGuideViewController::showSheet(long tag, std::vector<std::string> buttons, bool cancelFirst)
{
    auto self = std::static_pointer_cast<ExpressGuideViewController>(shared());
    std::shared_ptr<ui::ActionSheet> sheet;
    if (cancelFirst) {
        // The cancel button heads the sheet and every button after it is a number of its own.
        sheet = ui::ActionSheet::create(std::string(SheetTitle), self, std::nullopt, std::nullopt);
        sheet->addButtonWithTitle(std::string(CancelTitle));
        for (auto& title : buttons)
            sheet->addButtonWithTitle(std::move(title));
        sheet->setCancelButtonIndex(0);
    } else {
        sheet = ui::ActionSheet::create(std::string(SheetTitle), self, std::string(CancelTitle), std::nullopt, std::move(buttons));
    }
    sheet->setTag(tag);
    std::shared_ptr<ui::View> host = ui::Application::sharedApplication().keyWindow();
    // The sheet is shown in the key window when there is one, and in this screen's view otherwise.
    sheet->showInView(host ? host : view());
}

void ExpressGuideViewController::ActionClickTel()
{
    auto tel = m_express_info ? textOf(m_express_info->tel()) : std::string();
    if (tel.empty())
        return;
    m_tel_numbers = telNumbers(tel);
    // At most MaxTelNumbers are kept. "111,222,333,444" keeps three numbers.
    if (m_tel_numbers.size() > MaxTelNumbers)
        m_tel_numbers.resize(MaxTelNumbers);
    if (m_tel_numbers.empty())
        return;

    std::vector<std::string> others;
    // The first number's call button is passed separately, so the list gets call buttons for the
    // rest followed by copy buttons for all. With three numbers, handleTelsWithIndex treats
    // indexes 0–2 as calls and 3–5 as copies.
    for (size_t i = 1; i < m_tel_numbers.size(); ++i)
        others.push_back(ns::format("拨打电话(%@)", ns::str(m_tel_numbers[i])));
    for (const auto& number : m_tel_numbers)
        others.push_back(ns::format("复制电话(%@)", ns::str(number)));
    auto self = std::static_pointer_cast<ExpressGuideViewController>(shared());
    auto sheet = ui::ActionSheet::create(std::string(SheetTitle), self, std::string(CancelTitle),
        ns::format("拨打电话(%@)", ns::str(m_tel_numbers[0])), std::move(others));
    // The first call button is made the destructive one only to come first; no button should
    // look like it.
    sheet->setDestructiveButtonIndex(10);
    sheet->setTag(TelSheet);
    std::shared_ptr<ui::View> host = ui::Application::sharedApplication().keyWindow();
    sheet->showInView(host ? host : view());
}

void ExpressGuideViewController::handleTelsWithIndex(long buttonIndex)
{
    long count = static_cast<long>(m_tel_numbers.size());
    // Negative indexes and indexes at or beyond twice the count do nothing. With three numbers,
    // index 4 copies the second number.
    if (buttonIndex < 0)
        return;
    if (buttonIndex < count) {
        // If the text makes no URL, the call is skipped.
        if (auto url = ns::URL::URLWithString(ns::format("tel://%@", ns::str(m_tel_numbers[static_cast<size_t>(buttonIndex)]))))
            ui::Application::sharedApplication().openURL(url);
    } else if (buttonIndex < 2 * count) {
        copyText(m_tel_numbers[static_cast<size_t>(buttonIndex - count)]);
    }
}

void ExpressGuideViewController::copyText(const std::string& text)
{
    ui::Pasteboard::generalPasteboard()->setString(text);
}

void ExpressGuideViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex)
{
    // The cancel index and a missing courier both end here before any tag is checked.
    if (!m_express_info || buttonIndex == sheet.cancelButtonIndex())
        return;
    switch (sheet.tag()) {
    case WebSheet:
        if (buttonIndex == 0)
            openWebAddress();
        else if (buttonIndex == 1)
            copyText(textOf(m_express_info->url()));
        break;
    case TelSheet:
        handleTelsWithIndex(buttonIndex);
        break;
    case MailSheet:
        if (buttonIndex == 0)
            writeMailToCourier();
        else if (buttonIndex == 1)
            copyText(textOf(m_express_info->email()));
        break;
    case KKSheet:
        // Button 0 is the cancel button; button i copies the i-th number.
        if (buttonIndex >= 1 && static_cast<size_t>(buttonIndex) <= m_kk_numbers.size())
            copyText(m_kk_numbers[static_cast<size_t>(buttonIndex - 1)]);
        break;
    case StateSheet:
        if (buttonIndex == 0)
            copyText(textOf(m_express_info->state()));
        break;
    case PriceSheet:
        if (buttonIndex == 0)
            copyText(textOf(m_express_info->price()));
        break;
    default:
        break;
    }
}

void ExpressGuideViewController::openWebAddress()
{
    auto* navigation = navigationController();
    // Without a navigation controller the address is not opened.
    if (!navigation)
        return;
    auto browser = toolkit::WebBrowserController::initWithAddress(textOf(m_express_info->url()));
    // The tab bar is hidden for the browser's time on the stack.
    browser->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(browser, true);
    // The browser keeps its buttons in the navigation controller's bars, which this screen hides.
    navigation->setNavigationBarHidden(false, false);
}

void ExpressGuideViewController::presentComposer(const std::shared_ptr<media::MailComposeViewController>& composer)
{
    // This screen is the delegate, so didFinishWithResult dismisses the composer.
    composer->setMailComposeDelegate(std::static_pointer_cast<ExpressGuideViewController>(shared()));
    presentModalViewController(composer, true);
}

void ExpressGuideViewController::sendMail(const std::string& subject, const std::string& content)
{
    // When the device cannot send mail, this returns without telling the user.
    if (!media::MailComposeViewController::canSendMail())
        return;
    auto composer = media::MailComposeViewController::create();
    composer->setSubject(subject);
    composer->setMessageBody(content, false);
    presentComposer(composer);
}

void ExpressGuideViewController::writeMailToCourier()
{
    if (!media::MailComposeViewController::canSendMail())
        return;
    auto composer = media::MailComposeViewController::create();
    // The single recipient is the courier's address, and the body is empty.
    composer->setToRecipients({ textOf(m_express_info->email()) });
    composer->setSubject(std::string(FeedbackSubject));
    composer->setMessageBody(std::string(), false);
    presentComposer(composer);
}

void ExpressGuideViewController::didFinishWithResult(media::MailComposeViewController&, media::MailComposeResult, const std::shared_ptr<ns::Error>&)
{
    // The result and the error are not inspected.
    dismissModalViewControllerAnimated(true);
}

} // namespace app
