/*
 * Builds and fills the rows of the order detail screen. OrderInfoCellTexts formats the row's
 * texts. OrderInfoCell lays out its own subviews once at creation; setData fills the labels and
 * sizes the summary and remark, and setExpand builds a new OrderInfoCellInnerDetailView from the
 * express's progress lines. That view stacks one row per line with the last array entry on top. A
 * long press highlights a row and shows a one-item copy menu; choosing it copies the row's label
 * text, and hiding the menu clears the highlight.
 */
#include "app/detail/order_info_cell.h"

#include "toolkit/support/cs_util.h"

#include "platform/foundation/date.h"
#include "platform/foundation/format.h"
#include "platform/graphics/text.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image_named.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/pasteboard.h"

#include <cmath>
#include "platform/foundation/whole_number.h"

namespace app {

namespace {

const cg::Color CellDarkText { 0.31640625, 0.36328125, 0.40234375, 1 };
const cg::Color CellSelectedRow { 0.87109375, 0.91015625, 0.9453125, 1 };
const cg::Color RowBackground { 0.9609375, 0.9765625, 0.99609375, 1 };

// A null string and a zero-length one both count as empty.
bool isEmpty(const std::shared_ptr<ns::String>& text) { return !text || text->length() == 0; }

std::shared_ptr<ui::Label> makeCellLabel(const cg::Rect& frame, double fontSize)
{
    auto label = ui::Label::create(frame);
    label->setFont(cg::Font::systemFontOfSize(fontSize));
    label->setTextColor(CellDarkText);
    label->setBackgroundColor(cg::Color::clearColor());
    return label;
}

// The row divider: the middle third of the picture stretches.
std::shared_ptr<cg::Image> dividerImage()
{
    auto image = ui::imageNamed("add_order_item_divider.png");
    if (!image)
        return nullptr;
    // The left cap is a third of the width, floored, and the right cap twice that: for a 30-point
    // picture, 10 on the left and 20 on the right. A missing picture gives nullptr.
    double w = std::floor(image->size().width / 3);
    return image->resizableImageWithCapInsets(cg::EdgeInsets { 0, w, 0, 2 * w });
}

// Callers treat a null result as a line to skip.
std::shared_ptr<core::ExProgress> progressAt(const ns::Array& array, size_t index)
{
    return array.objectAtIndexAs<core::ExProgress>(index);
}

} // namespace

// Each unit is whole, truncated: 59 gives "刚刚更新", 3599 gives 59 minutes, 3600 gives 1 hour and
// 90000 gives 1 day. A negative age, an update time after the clock, falls into the first branch.
std::string OrderInfoCellTexts::updateAge(long long age)
{
    if (age < 60)
        return "刚刚更新";
    if (age < 3600)
        return ns::format("%d分钟前更新", static_cast<int>(age / 60));
    if (age < 86400)
        return ns::format("%d小时前更新", static_cast<int>(age / 3600));
    return ns::format("%d天前更新", static_cast<int>(age / 86400));
}

// A null number still shows the prefix, followed by nothing.
std::string OrderInfoCellTexts::number(const core::SubExpress& express, bool hideExNum)
{
    if (hideExNum)
        return "快递号:XXXXXXXXX";
    auto exnum = express.exnum();
    return ns::format("快递号:%@", exnum ? exnum : ns::str(""));
}

// A non-empty message wins. Otherwise the last array entry is used, and with no lines the label
// reads just "状态:".
std::string OrderInfoCellTexts::state(const core::SubExpress& express)
{
    auto msg = express.msg();
    if (!isEmpty(msg))
        return ns::format("状态:%@", msg);
    // Neither a message nor a line yet: the label says so rather than "(null)".
    auto lines = express.exProgress();
    auto latest = lines && lines->count() ? progressAt(*lines, lines->count() - 1) : nullptr;
    auto text = latest ? latest->text() : nullptr;
    return ns::format("状态:%@", text ? text : ns::str(""));
}

std::string OrderInfoCellTexts::remark(const core::SubExpress& express)
{
    auto remark = express.remark();
    return isEmpty(remark) ? std::string() : ns::format("(%@)", remark);
}

// Progress lines.

std::shared_ptr<OrderInfoCellInnerDetailView> OrderInfoCellInnerDetailView::initWithArray(std::shared_ptr<ns::Array> array)
{
    // The height is the sum of each line's calcHeight, skipping null entries; a null array gives
    // height 0. The frame starts 10 points down.
    double height = 0;
    if (array) {
        for (size_t i = 0; i < array->count(); ++i)
            if (auto line = progressAt(*array, i))
                height += line->calcHeight();
    }
    // configProgress runs only once the view is owned here, because it takes shared() for the
    // long-press callbacks.
    std::shared_ptr<OrderInfoCellInnerDetailView> view(new OrderInfoCellInnerDetailView(cg::RectMake(0, 10, Width, height), std::move(array)));
    view->configProgress();
    return view;
}

OrderInfoCellInnerDetailView::OrderInfoCellInnerDetailView(const cg::Rect& frame, std::shared_ptr<ns::Array> array)
    : ui::View(frame)
    , m_array(std::move(array))
{
    setBackgroundColor(cg::Color::clearColor());
}

void OrderInfoCellInnerDetailView::configProgress()
{
    if (!m_array)
        return;
    double y = 10;
    auto divider = dividerImage();
    // Walks from the last index down so the last entry is placed first, at the top. "i-- > 0"
    // stops cleanly at zero and runs no times for an empty array.
    for (size_t i = m_array->count(); i-- > 0;) {
        auto line = progressAt(*m_array, i);
        if (!line)
            continue;
        double h = line->calcHeight();
        auto row = ui::View::create(cg::RectMake(0, y, Width, h));
        // The row's tag is the line's index in the array.
        row->setTag(static_cast<long>(i));
        row->setBackgroundColor(cg::Color::clearColor());

        auto highlight = ui::View::create(cg::RectMake(0, 0, Width, h));
        highlight->setBackgroundColor(CellSelectedRow);
        highlight->setTag(HighlightTag);
        highlight->setHidden(true);
        row->addSubview(highlight);

        // The label is 5 points shorter than the row, leaving room at the bottom.
        auto label = makeCellLabel(cg::RectMake(0, 0, Width, h - 5), 12);
        label->setNumberOfLines(0);
        label->setUserInteractionEnabled(true);
        label->setTag(LineLabelTag);
        auto text = line->text();
        label->setText(ns::format("%@\n%@", toolkit::CSUtil::dateInFormat(line->time(), "%Y-%m-%d %H:%M"), text ? text : ns::str("")));
        row->addSubview(label);

        // A weak reference, so the recognizer held by the row does not keep this view alive.
        std::weak_ptr<OrderInfoCellInnerDetailView> weak = std::static_pointer_cast<OrderInfoCellInnerDetailView>(shared());
        auto press = ui::LongPressGestureRecognizer::create([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock())
                self->longPressEvent(recognizer);
        });
        row->addGestureRecognizer(press);

        // Index 0 is the bottom row and gets no divider, and no row gets one when the picture is
        // missing. The divider sits along the row's bottom edge.
        if (i != 0 && divider) {
            double dh = divider->size().height;
            auto line_divider = ui::ImageView::createWithImage(divider);
            line_divider->setFrame(cg::RectMake(0, h - dh, Width, dh));
            row->addSubview(line_divider);
        }
        addSubview(row);
        // Each row starts 10 points below the previous one's end: starting at y 10, a 40-point row
        // moves y to 60.
        y = std::floor(y) + h + 10;
    }
}

void OrderInfoCellInnerDetailView::longPressEvent(ui::GestureRecognizer& recognizer)
{
    // Only the Began state acts, so the later states of the same press do nothing.
    if (recognizer.state() != ui::GestureRecognizerState::Began || !recognizer.view())
        return;
    // A different row pressed earlier loses its highlight; pressing the same row again leaves it
    // lit.
    if (auto previous = m_selectedView.lock(); previous && previous.get() != recognizer.view())
        if (auto highlight = previous->viewWithTag(HighlightTag))
            highlight->setHidden(true);
    auto row = recognizer.view()->shared();
    m_selectedView = row;
    if (auto highlight = row->viewWithTag(HighlightTag))
        highlight->setHidden(false);
    cg::Point touch = recognizer.locationInView(this);
    // First responder before the menu shows: the menu offers only what the chain can perform.
    becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems({ ui::MenuItem::create("复制", std::string(CopyEventAction)) });
    menu.setTargetRect(cg::RectMake(touch.x, touch.y, 1, 1), shared());
    menu.setMenuVisible(true, true);
    auto center = ns::NotificationCenter::defaultCenter();
    // Removing first keeps repeated presses from stacking several hide observers.
    center->removeObserver(this, ui::MenuControllerDidHideMenuNotification, nullptr);
    std::weak_ptr<ui::View> weak = shared();
    center->addObserver(this, ui::MenuControllerDidHideMenuNotification, nullptr, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<OrderInfoCellInnerDetailView>(weak.lock()))
            self->menuControllerDidHideMenu();
    });
}

OrderInfoCellInnerDetailView::~OrderInfoCellInnerDetailView()
{
    // Drops every observation this view registered, including a hide observer still pending.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

bool OrderInfoCellInnerDetailView::canPerformAction(std::string_view action, ns::Object* sender) const
{
    // Copy is offered only while the pressed row still exists.
    if (action == CopyEventAction)
        return !m_selectedView.expired();
    return ui::View::canPerformAction(action, sender);
}

void OrderInfoCellInnerDetailView::performAction(std::string_view action, ns::Object* sender)
{
    if (action == CopyEventAction) {
        copyEvent();
        return;
    }
    ui::View::performAction(action, sender);
}

void OrderInfoCellInnerDetailView::copyEvent()
{
    // Clears the shared menu's items so the copy item does not stay on it.
    ui::MenuController::sharedMenuController().setMenuItems({});
    auto row = m_selectedView.lock();
    // The label is found by its tag; the cast yields null if that view is not a label, and then
    // nothing is copied.
    auto label = row ? std::dynamic_pointer_cast<ui::Label>(row->viewWithTag(LineLabelTag)) : nullptr;
    if (label)
        ui::Pasteboard::generalPasteboard()->setString(label->text());
}

void OrderInfoCellInnerDetailView::menuControllerDidHideMenu()
{
    // The hide observer is one-shot: each long press registers it again.
    ns::NotificationCenter::defaultCenter()->removeObserver(this, ui::MenuControllerDidHideMenuNotification, nullptr);
    if (auto row = m_selectedView.lock())
        if (auto highlight = row->viewWithTag(HighlightTag))
            highlight->setHidden(true);
}

// The row.

std::shared_ptr<OrderInfoCell> OrderInfoCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    std::shared_ptr<OrderInfoCell> cell(new OrderInfoCell(style, std::move(reuseIdentifier)));
    // build reads frame(), so it uses the frame the table cell constructor set.
    cell->setUp();
    cell->build();
    return cell;
}

OrderInfoCell::OrderInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
}

void OrderInfoCell::build()
{
    // The platform's own labels and content view are not used.
    for (auto subview : std::vector<std::shared_ptr<ui::View>>(subviews()))
        subview->removeFromSuperview();

    cg::Rect f = frame();
    auto background = ui::View::create(cg::RectMake(0, 0, f.size.width, f.size.height));
    background->setBackgroundColor(cg::Color::clearColor());
    // The filled area is inset 10 points on each side of the transparent background.
    auto fill = ui::View::create(cg::RectMake(10, 0, f.size.width - 20, f.size.height));
    fill->setBackgroundColor(RowBackground);
    fill->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    background->addSubview(fill);
    setBackgroundView(background);
    auto selected = ui::View::create(cg::RectMake(0, 0, f.size.width, f.size.height));
    selected->setBackgroundColor(CellSelectedRow);
    setSelectedBackgroundView(selected);

    m_iconView = ui::ImageView::create(cg::RectMake(12, 7, 23, 23));
    m_iconView->setBackgroundColor(cg::Color::clearColor());
    addSubview(m_iconView);
    m_nameLabel = makeCellLabel(cg::RectMake(44, 7, 126, 25), 16);
    addSubview(m_nameLabel);
    m_timeLabel = makeCellLabel(cg::RectMake(208, 8, 80, 21), 12);
    m_timeLabel->setTextAlignment(cg::TextAlignment::Right);
    m_timeLabel->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    addSubview(m_timeLabel);
    m_numLabel = makeCellLabel(cg::RectMake(44, 32, 232, 21), 14);
    addSubview(m_numLabel);
    m_remarkLabel = makeCellLabel(cg::RectMake(44, 33, 232, 21), 12);
    addSubview(m_remarkLabel);
    cg::Rect num = m_numLabel->frame();
    // The summary sits 2 points under the number label, twice the name label's height: y 32+21+2 =
    // 55, height 50.
    m_summaryLabel = makeCellLabel(cg::RectMake(num.origin.x, cg::RectGetMaxY(num) + 2, num.size.width, 2 * m_nameLabel->frame().size.height), 14);
    m_summaryLabel->setNumberOfLines(2);
    addSubview(m_summaryLabel);

    m_arrowView = ui::ImageView::create(cg::RectZero);
    m_arrowView->setImage(ui::imageNamed("open_arrow_down.png"));
    m_arrowView->setHighlightedImage(ui::imageNamed("open_arrow_top.png"));
    m_arrowView->setContentMode(ui::ContentMode::Center);
    m_arrowView->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    addSubview(m_arrowView);

    m_divider = ui::ImageView::createWithImage(dividerImage());
    m_divider->setTag(DividerTag);
    addSubview(m_divider);
    setClipsToBounds(true);

    m_activeView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    addSubview(m_activeView);
}

void OrderInfoCell::setData(std::shared_ptr<core::SubExpress> data)
{
    m_data = std::move(data);
    if (!m_data)
        return;
    // The current time in whole seconds; subtracting the express's time gives the age.
    long long now = ns::clampedWhole<long long>(ns::Date::now()->timeIntervalSince1970());
    m_timeLabel->setText(OrderInfoCellTexts::updateAge(now - m_data->time()));
    m_numLabel->setText(OrderInfoCellTexts::number(*m_data, m_hideExNum));

    std::string state = OrderInfoCellTexts::state(*m_data);
    m_summaryLabel->setText(state);
    cg::Font font = cg::Font::systemFontOfSize(14);
    // The fitted height is capped at two lines of the 14-point font at a width of 232.
    cg::Size fitted = cg::sizeWithFont(state, font, cg::Size { 232, 2 * font.lineHeight() }, cg::LineBreakMode::WordWrap);
    cg::Rect summary = m_summaryLabel->frame();
    m_summaryLabel->setFrame(cg::RectMake(summary.origin.x, summary.origin.y, 232, fitted.height));

    double numberWidth = cg::sizeWithFont(m_numLabel->text(), m_numLabel->font()).width;
    // The remark follows the number's text with a 10-point gap, and its width runs to 15 points
    // before x 320. For number text 100 wide, x = 44+100+10 = 154 and the width is 151.
    double x = m_numLabel->frame().origin.x + numberWidth + 10;
    cg::Rect remark = m_remarkLabel->frame();
    m_remarkLabel->setFrame(cg::RectMake(x, remark.origin.y, 320 - x - 15, remark.size.height));
    m_remarkLabel->setText(OrderInfoCellTexts::remark(*m_data));
    setNeedsLayout();
}

void OrderInfoCell::setInfo(std::shared_ptr<core::ExpressInfo> info)
{
    // The same pointer returns early without touching the label; a null info or name shows an
    // empty name.
    if (info == m_info)
        return;
    m_info = std::move(info);
    auto name = m_info ? m_info->name() : nullptr;
    m_nameLabel->setText(name ? name->utf8() : std::string());
    setNeedsLayout();
}

void OrderInfoCell::setExpand(bool expand)
{
    m_expand = expand;
    if (expand) {
        // Expanding always builds a new detail view from the current progress lines and drops the
        // earlier one.
        if (m_detailView) {
            auto old = m_detailView;
            ui::View::animateWithDuration(0.3, [old] { old->setAlpha(1); });
            old->removeFromSuperview();
        }
        // Without data the new view has no rows and height 0.
        m_detailView = OrderInfoCellInnerDetailView::initWithArray(m_data ? m_data->exProgress() : nullptr);
        addSubview(m_detailView);
    } else if (m_detailView) {
        // Collapsing only fades the view to alpha 0; it stays a subview.
        m_detailView->setAlpha(0);
    }
    setNeedsLayout();
}

void OrderInfoCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    cg::Rect b = bounds();
    // A 1-point divider along the top of the cell.
    m_divider->setFrame(cg::RectMake(0, 0, b.size.width, 1));

    m_nameLabel->sizeToFit();
    cg::Rect name = m_nameLabel->frame();
    // After sizeToFit, the spinner sits 4 points right of the name; it animates only while the
    // data is updating.
    m_activeView->setFrame(cg::RectMake(cg::RectGetMaxX(name) + 4, name.origin.y, 23, 23));
    if (m_data && m_data->updating())
        m_activeView->startAnimating();
    else
        m_activeView->stopAnimating();

    cg::Rect summary = m_summaryLabel->frame();
    if (m_detailView) {
        double top = cg::RectGetMaxY(summary);
        // The detail view fills from the summary's bottom to the cell's bottom, so its visible
        // height comes from the row height the table gives.
        m_detailView->setFrame(cg::RectMake(summary.origin.x, top, m_detailView->frame().size.width, b.size.height - top));
    }
    // A collapsed row keeps its faded detail view for the next expansion; its chevron points down.
    m_arrowView->setHighlighted(m_detailView && m_expand);
    m_arrowView->setFrame(cg::RectMake(cg::RectGetMaxX(summary) - 5, summary.origin.y - 3, 30, 22));

    if (!m_info)
        return;
    // The tagged icon shows when the data's status is 1 or the finish flag is set. Without info,
    // or with an unlisted type, the icon is left as it was.
    bool tagged = (m_data && m_data->status() == 1) || m_finish;
    const char* image = nullptr;
    switch (m_info->type()) {
    case core::ExpressInfo::Forwarding:
        image = tagged ? "icon_trans_l_tag.png" : "icon_trans_l_nor.png";
        break;
    case core::ExpressInfo::Foreign:
        image = tagged ? "icon_foreign_l_tag.png" : "icon_foreign_l_nor.png";
        break;
    case core::ExpressInfo::Domestic:
        image = tagged ? "icon_domestic_l_tag.png" : "icon_domestic_l_nor.png";
        break;
    default:
        break;
    }
    if (image)
        m_iconView->setImage(ui::imageNamed(image));
}

} // namespace app
