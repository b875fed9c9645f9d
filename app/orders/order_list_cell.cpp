/*
 * Draws one order's row. OrderListCell builds its card, title label, bottom image and spinning
 * refresh image once; setData then fills the title and hands the order to the inner view.
 * OrderListCellInnerView draws each courier number as a block of two 14-point lines plus 10
 * points: kind icon, courier name, update mark, time or delivered text, and state text.
 * layoutSubviews sizes the inner view with numbersHeight from the same count, so setData asks for
 * both a redraw and a new layout.
 */
#include "app/orders/order_list_cell.h"

#include "core/stores/express_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"

namespace app {

namespace {

const cg::Color ListDarkText { 81 / 255.0, 93 / 255.0, 103 / 255.0, 1 };
const cg::Color LightText { 177 / 255.0, 189 / 255.0, 200 / 255.0, 1 };

double lineHeight(double size)
{
    return cg::Font::systemFontOfSize(size).lineHeight();
}

// Keeps only the entries that are SubExpress objects. A null order or a missing array gives an
// empty list.
std::vector<std::shared_ptr<core::SubExpress>> numbersOf(const core::OrderBindObject* order)
{
    std::vector<std::shared_ptr<core::SubExpress>> numbers;
    auto array = order ? order->subExpressArray() : nullptr;
    for (size_t i = 0; array && i < array->count(); ++i) {
        if (auto number = array->objectAtIndexAs<core::SubExpress>(i))
            numbers.push_back(number);
    }
    return numbers;
}

// The last entry of the progress array is taken as the latest line. It is nil when there are no
// lines, and callers then fall back to the number's own time and message.
std::shared_ptr<core::ExProgress> lastProgress(const core::SubExpress& number)
{
    auto lines = number.exProgress();
    if (!lines || lines->count() == 0)
        return nullptr;
    return lines->objectAtIndexAs<core::ExProgress>(lines->count() - 1);
}

// The kind icon of a courier: the "tag" form once delivered (or the order done).
std::string_view kindIcon(int32_t type, bool delivered)
{
    switch (type) {
    case 0:
        return delivered ? "icon_domestic_l_tag.png" : "icon_domestic_l_nor.png";
    case 1:
        return delivered ? "icon_foreign_l_tag.png" : "icon_foreign_l_nor.png";
    case 2:
        return delivered ? "icon_trans_l_tag.png" : "icon_trans_l_nor.png";
    default:
        return {};
    }
}

} // namespace

std::shared_ptr<OrderListCellInnerView> OrderListCellInnerView::create()
{
    return std::shared_ptr<OrderListCellInnerView>(new OrderListCellInnerView);
}

std::shared_ptr<OrderListCellInnerView> OrderListCellInnerView::initWithData(const std::shared_ptr<core::OrderBindObject>&)
{
    return create();
}

OrderListCellInnerView::OrderListCellInnerView()
    : ui::View(cg::RectZero)
{
    setBackgroundColor(cg::Color::clearColor());
}

double OrderListCellInnerView::numbersHeight(size_t count)
{
    return static_cast<double>(count) * (2 * lineHeight(14) + 10);
}

void OrderListCellInnerView::drawRect(cg::Context& context, const cg::Rect&)
{
    // With no order set the view draws nothing.
    if (!m_data)
        return;
    const double width = bounds().size.width;
    const cg::Font font14 = cg::Font::systemFontOfSize(14);
    const cg::Font font12 = cg::Font::systemFontOfSize(12);
    const double line14 = font14.lineHeight();
    // A finished order makes every one of its numbers use the delivered icon, whatever each
    // number's own status is.
    const bool orderDone = m_data->order() && m_data->order()->done();
    auto catalog = core::ExpressCatalog::sharedExpressCatalog();

    double y = 0;
    for (auto& number : numbersOf(m_data.get())) {
        auto company = catalog->queryExpressInfoWithID(number->exid());
        // Status 1 counts as delivered here and in the time column below.
        bool delivered = number->status() == 1 || orderDone;
        if (company) {
            // An unknown courier type gives an empty name, so no icon is drawn. The name text
            // still starts at x 25.
            if (auto name = kindIcon(company->type(), delivered); !name.empty()) {
                if (auto icon = ui::imageNamed(name))
                    icon->drawInRect(cg::RectMake(0, y, 17, 17));
            }
        }

        // A courier missing from the catalog leaves the name empty, but the rest of the block is
        // still drawn.
        std::string name = company && company->name() ? company->name()->utf8() : std::string();
        cg::Rect nameRect = cg::RectMake(25, y, width - 110, line14);
        context.setFillColor(ListDarkText);
        cg::drawInRect(name, nameRect, font14);

        if (number->isnew() || number->read()) {
            // The mark is placed 5 points after the end of the name as measured. The name starts
            // at 25 and the mark at width + 30.
            cg::CGFloat nameWidth = cg::sizeWithFont(name, font14, nameRect.size, cg::LineBreakMode::Clip).width;
            if (auto mark = ui::imageNamed("order_item_update"))
                mark->drawInRect(cg::RectMake(nameWidth + 30, y + 2, mark->size().width, mark->size().height), cg::BlendMode::Normal, 1);
        }

        auto last = lastProgress(*number);
        int64_t time = last ? last->time() : number->time();
        // Delivered numbers show "已送达" in place of a time. Otherwise the time is the last progress
        // line's, or the number's own when there are no lines.
        std::string when = number->status() == 1 ? std::string("已送达") : toolkit::CSUtil::dateInFormat(time, "%Y-%m-%d %H:%M")->utf8();
        // The light colour is kept to the time text. The state line sets the dark colour again
        // anyway.
        context.saveGState();
        context.setFillColor(LightText);
        cg::drawInRect(when, cg::RectMake(width - 110, y + 2, 110, font12.lineHeight()), font12, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Right);
        context.restoreGState();

        std::string state;
        // A non-empty message from the number wins; after that comes the last progress line's
        // text; with neither, the line is empty.
        if (auto message = number->msg(); message && message->length() > 0)
            state = message->utf8();
        else if (last && last->text())
            state = last->text()->utf8();
        context.setFillColor(ListDarkText);
        cg::drawInRect(state, cg::RectMake(25, y + line14, width - 40, line14), font14, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Left);

        // Each block advances by the same amount numbersHeight uses, so the last block ends
        // exactly at the inner view's height. With a 17-point line height each block takes 44
        // points, and three numbers take 132.
        y += 2 * line14 + 10;
    }
}

std::shared_ptr<OrderListCell> OrderListCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    // build runs after setUp, and it removes every subview the cell has at that point.
    auto cell = std::shared_ptr<OrderListCell>(new OrderListCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    cell->build();
    return cell;
}

OrderListCell::OrderListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
}

void OrderListCell::build()
{
    // The row draws everything itself; the platform's own parts would only sit in the way.
    for (auto subviews = this->subviews(); auto& subview : subviews)
        subview->removeFromSuperview();
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    setAutoresizesSubviews(true);

    // The selected background is sized to the cell's frame at construction, and its colour tiles
    // the selector image.
    auto selected = ui::View::create(frame());
    selected->setBackgroundColor(cg::Color::colorWithPatternImage(ui::imageNamed("my_order_list_selector_item.png")));
    setSelectedBackgroundView(selected);

    const cg::Rect area = bounds();
    // The card image is stretched with fixed caps and resizes with the cell, so it fills whatever
    // height the list gives the row.
    auto card = ui::ImageView::create(cg::RectMake(0, 8, area.size.width, 25));
    if (auto image = ui::imageNamed("order_item_bg.png"))
        card->setImage(image->resizableImageWithCapInsets(cg::EdgeInsets { 20, 20, 25, 25 }));
    card->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(card);

    // On a pad the bottom image overhangs by 15 points on each side.
    bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    auto bottom = ui::ImageView::create(pad ? cg::RectMake(-15, area.size.height - 30, area.size.width + 30, 30)
                                            : cg::RectMake(0, area.size.height - 30, area.size.width, 30));
    bottom->setImage(ui::imageNamed("order_item_bottom_img.png"));
    bottom->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    addSubview(bottom);

    // This frame is the same one the list gives the refresh button it adds. When the list hides
    // the button, this spinning image shows in its place.
    m_refresh_view = ui::ImageView::create(cg::RectMake(area.size.width - 60, 13, 45, 32));
    m_refresh_view->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    std::vector<std::shared_ptr<cg::Image>> frames;
    // Each image is listed twice, so the six frames share the 1.0-second cycle, about a sixth of a
    // second each. Images that fail to load are left out.
    for (auto name : { "order_refresh_01.png", "order_refresh_01.png", "order_refresh_02.png", "order_refresh_02.png", "order_refresh_03.png", "order_refresh_03.png" }) {
        if (auto image = ui::imageNamed(name))
            frames.push_back(image);
    }
    m_refresh_view->setAnimationImages(std::move(frames));
    m_refresh_view->setAnimationDuration(1.0);
    m_refresh_view->setAnimationRepeatCount(0);
    m_refresh_view->startAnimating();
    m_refresh_view->setUserInteractionEnabled(true);
    addSubview(m_refresh_view);

    // The title runs from y 15 to y 45; layoutSubviews puts the inner view directly below it.
    m_title_label = ui::Label::create(cg::RectMake(21, 15, area.size.width - 70, 30));
    m_title_label->setBackgroundColor(cg::Color::clearColor());
    m_title_label->setTextColor(ListDarkText);
    m_title_label->setFont(cg::Font::systemFontOfSize(17));
    m_title_label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(m_title_label);

    m_inner_view = OrderListCellInnerView::create();
    addSubview(m_inner_view);
}

// Counts every entry of the array, whatever its type.
size_t OrderListCell::numberCount(const core::OrderBindObject* order)
{
    auto array = order ? order->subExpressArray() : nullptr;
    return array ? array->count() : 0;
}

void OrderListCell::setData(std::shared_ptr<core::OrderBindObject> data)
{
    m_data = std::move(data);
    // A missing order or header gives an empty title, not the previous row's title.
    auto header = m_data ? m_data->order() : nullptr;
    auto title = header ? header->title() : nullptr;
    m_title_label->setText(title ? title->utf8() : std::string());
    m_inner_view->setData(m_data);
    m_inner_view->setNeedsDisplay();
    setNeedsLayout();
}

void OrderListCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    cg::Rect title = m_title_label->frame();
    // The inner view starts at the title's left edge and bottom and is 42 points narrower than the
    // cell. Its height comes from the count of numbers; the list adds 70 to that count-based
    // height for the row.
    m_inner_view->setFrame(cg::RectMake(title.origin.x, cg::RectGetMaxY(title), bounds().size.width - 42,
        OrderListCellInnerView::numbersHeight(numberCount(m_data.get()))));
}

} // namespace app
