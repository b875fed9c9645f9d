/*
 * Builds and lays out one deal row. create runs setUp and then buildViews, which makes the
 * picture, the title, the two price labels, the separator and the divider. setProduct fills the
 * labels from the deal, starts or cancels the picture load and asks for a new layout.
 * layoutSubviews places the fixed parts and hands the price column to PriceLayout, whose placement
 * depends on whether a converted second price exists. secondPriceText produces that second price.
 */
#include "app/deals/product_view_cell.h"

#include "app/news/list_look.h"

#include "toolkit/web-cache/web_cache_views.h"

#include "platform/foundation/format.h"
#include "platform/foundation/url.h"
#include "platform/graphics/font.h"
#include "platform/ui/image_named.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace app {

std::shared_ptr<ProductViewCell> ProductViewCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = std::shared_ptr<ProductViewCell>(new ProductViewCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    cell->buildViews();
    return cell;
}

ProductViewCell::ProductViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
}

std::string ProductViewCell::secondPriceText(const std::string& price)
{
    // Only prices that start with '$' convert; "¥99" or "" yields no second price.
    if (price.empty() || price[0] != '$')
        return {};
    const char* start = price.c_str() + 1;
    char* end = nullptr;
    // errno is cleared so that ERANGE can only come from this strtod call.
    errno = 0;
    double dollars = std::strtod(start, &end);
    // end == start catches "$" or "$abc". strtod skips leading spaces and stops at trailing text,
    // so "$12.5 off" reads 12.5.
    if (end == start || errno == ERANGE || !std::isfinite(dollars))
        return {};
    // For example, "$10" gives 10 × 6.18 = 61.8, shown as "¥61.80".
    return ns::format("¥%.2f", dollars * DollarRate);
}

void ProductViewCell::buildViews()
{
    // The subviews are held in a local copy because removing each one changes the cell's list
    // during the loop. Clearing first lets a rebuild leave no duplicate views.
    auto own = subviews();
    for (const auto& subview : own)
        subview->removeFromSuperview();

    m_image_view = ui::ImageView::create();
    m_image_view->setUserInteractionEnabled(true);

    m_title_label = ui::Label::create();
    m_title_label->setBackgroundColor(cg::Color::clearColor());
    m_title_label->setFont(cg::Font::systemFontOfSize(12));
    m_title_label->setTextAlignment(cg::TextAlignment::Left);
    m_title_label->setContentMode(ui::ContentMode::Center);
    m_title_label->setNumberOfLines(3);
    m_title_label->setLineBreakMode(cg::LineBreakMode::WordWrap);

    m_price1 = ui::Label::create();
    m_price1->setFont(cg::Font::boldSystemFontOfSize(11));
    m_price2 = ui::Label::create();
    m_price2->setFont(cg::Font::systemFontOfSize(11));
    // The converted price can shrink to fit the 38-point column.
    m_price2->setAdjustsFontSizeToFitWidth(true);
    for (const auto& label : { m_price1, m_price2 }) {
        label->setBackgroundColor(cg::Color::clearColor());
        label->setTextColor(listlook::SecondaryText);
        label->setTextAlignment(cg::TextAlignment::Left);
    }

    m_divider = listlook::makeDividerView();

    auto selected = listlook::makeSelectedBackground();
    selected->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    setSelectedBackgroundView(selected);

    m_sp = ui::ImageView::create();
    // The separator image stretches vertically from half its height. Without the image, the
    // separator shows nothing.
    if (auto image = ui::imageNamed("devide"))
        m_sp->setImage(image->stretchableImageWithLeftCapWidth(0, static_cast<int>(image->size().height / 2)));

    // Added in this order, so later views draw over earlier ones.
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>> { m_image_view, m_title_label, m_price1, m_price2, m_divider, m_sp })
        addSubview(view);
}

void ProductViewCell::setProduct(std::shared_ptr<core::ProductObject> product)
{
    m_product = std::move(product);
    // A missing string shows as empty text.
    auto text = [](const std::shared_ptr<ns::String>& value) { return value ? value->utf8() : std::string(); };
    std::string price = m_product ? text(m_product->price()) : std::string();
    m_title_label->setText(m_product ? text(m_product->title()) : std::string());
    m_price1->setText(price);
    // An empty or non-dollar price leaves price2 empty, which moves price1 to the lone position.
    m_price2->setText(secondPriceText(price));
    auto simg = m_product ? m_product->simg() : nullptr;
    // The load goes through the web cache without forcing a refresh.
    if (simg && simg->length() > 0)
        toolkit::setImageWithURL(*m_image_view, ns::URL::URLWithString(simg->utf8()), false);
    else
        toolkit::cancelCurrentImageLoad(*m_image_view);
    // The price column's layout depends on the texts just set.
    setNeedsLayout();
}

void PriceLayout::apply(ui::Label& price1, ui::Label& price2, ui::View& separator, double right, double width,
    double lonePriceY, double pairedPriceY, double pairGap, double separatorGap)
{
    price1.setFrame(cg::RectMake(right, lonePriceY, width, 20));
    // A non-empty second price switches price1 to the paired position, one line high.
    if (!price2.text().empty()) {
        price1.setFrame(cg::RectMake(right, pairedPriceY, width, price1.font().lineHeight()));
        auto frame = price1.frame();
        // With pairGap 0, as layoutSubviews passes, the second price sits directly under the
        // first.
        frame.origin.y += pairGap > 0 ? pairGap : frame.size.height;
        price2.setFrame(frame);
    } else {
        // Nothing shows there; the frame only gives the separator its length.
        auto frame = price1.frame();
        frame.origin.y += frame.size.height;
        price2.setFrame(frame);
    }
    auto first = price1.frame();
    double top = first.origin.y - 3;
    double bottom = cg::RectGetMaxY(price2.frame()) - 5;
    // Worked example on a 320-point row with a lone price: the prices sit at x 276 and the
    // separator at x 267. Price1 spans y 15–35 and price2 35–55, so the separator spans 12 to 50,
    // 38 points. max keeps the height from going negative.
    separator.setFrame(cg::RectMake(first.origin.x - separatorGap, top, 1, std::max(0.0, bottom - top)));
    // Without a price there is nothing to set apart.
    separator.setHidden(price1.text().empty());
}

void ProductViewCell::layoutSubviews()
{
    // The base layout runs first; the frames below then override its placement.
    ui::TableViewCell::layoutSubviews();
    auto size = bounds().size;
    m_image_view->setFrame(cg::RectMake(5, 6, 46, 46));
    // The title ends 52 points before the right edge, leaving room for the price column that
    // starts at width − 44.
    m_title_label->setFrame(cg::RectMake(58, 8, size.width - 110, 38));
    PriceLayout::apply(*m_price1, *m_price2, *m_sp, size.width - 44, 38, 15, 12, 0, 9);
    // A 1-point divider along the bottom edge.
    m_divider->setFrame(cg::RectMake(0, size.height - 1, size.width, 1));
    if (const auto& selected = selectedBackgroundView())
        selected->setFrame(bounds());
}

} // namespace app
