/*
 * Builds and fills one courier row. create() constructs the cell, runs setUp() and then build().
 * build() removes the platform's own subviews and adds a logo image view, a title label, a
 * sub-title label and a tagged divider. setExpressInfo() stores the courier, pushes its name,
 * sub-name, colour, weight, logo and code icon into those views, and asks for layout.
 * layoutSubviews() places the two labels according to whether the stored courier has a sub-name
 * longer than one character, and stretches the divider along the bottom edge.
 */
#include "app/couriers/express_info_cell.h"

#include "app/couriers/screen_palette.h"

#include "base/color/hex_color.h"
#include "toolkit/web-cache/web_cache_views.h"

#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"

namespace app {

std::shared_ptr<ExpressInfoCell> ExpressInfoCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    // The constructor is private, so std::make_shared cannot reach it; the shared_ptr is built
    // from a raw new instead.
    auto cell = std::shared_ptr<ExpressInfoCell>(new ExpressInfoCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    // The label and image fields made by build() are dereferenced without null checks in
    // setExpressInfo() and layoutSubviews(), so cells must come from create().
    cell->build();
    return cell;
}

ExpressInfoCell::ExpressInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
}

void ExpressInfoCell::build()
{
    // The row is drawn entirely by the views below; none of the platform's parts show.
    auto made = subviews();
    // made is a copy of the list, so removing views from the cell does not change the sequence
    // being looped over.
    for (const auto& view : made)
        view->removeFromSuperview();

    setBackgroundColor(cg::Color::clearColor());
    // The selection background takes the cell's bounds as they are when build() runs.
    auto selected = ui::View::create(bounds());
    selected->setBackgroundColor(palette::SelectedRow);
    setSelectedBackgroundView(selected);

    // Widths come from the screen's application frame, not the cell's bounds. On a 320-point
    // screen the title starts at x 118 and is 190 wide, ending 12 points short of the right edge.
    double width = ui::Screen::mainScreen().applicationFrame().size.width;
    m_express_icon = ui::ImageView::create(cg::RectMake(15, 13, 86, 31));
    m_express_title = ui::Label::create(cg::RectMake(118, 18, width - 130, 20));
    m_express_title->setFont(cg::Font::systemFontOfSize(16));
    m_express_title->setBackgroundColor(cg::Color::clearColor());
    // The sub-title has a zero frame until layoutSubviews() gives it one.
    m_express_sub_title = ui::Label::create(cg::RectZero);
    m_express_sub_title->setFont(cg::Font::systemFontOfSize(10));
    m_express_sub_title->setBackgroundColor(cg::Color::clearColor());
    m_express_sub_title->setTextColor(palette::SecondaryText);
    m_express_sub_title->setHighlightedTextColor(palette::SecondaryText);

    auto divider = ui::ImageView::create();
    if (auto image = ui::imageNamed("add_order_item_divider.png")) {
        // Integer division sets the caps. For an image 91 wide, third is 30, so the left cap is 30
        // and the right cap is 60.
        int third = static_cast<int>(image->size().width) / 3;
        divider->setImage(image->resizableImageWithCapInsets({ 0, static_cast<double>(third), 0, static_cast<double>(2 * third) }));
        // This frame puts the image's bottom at y 58. layoutSubviews() replaces it with a 1-point
        // strip at the cell's bottom edge.
        divider->setFrame(cg::RectMake(0, 58 - image->size().height, bounds().size.width, image->size().height));
    }
    // No field holds the divider, so the tag is how layoutSubviews() finds it again. The tag is
    // set even when the artwork is missing.
    divider->setTag(DividerTag);

    addSubview(m_express_icon);
    addSubview(m_express_title);
    addSubview(m_express_sub_title);
    addSubview(divider);
}

void ExpressInfoCell::setExpressInfo(std::shared_ptr<core::ExpressInfo> info)
{
    // The reference is replaced before the null check. A null courier therefore clears it but
    // leaves the views as they were, and later layouts use the single-line placement.
    m_express_info = std::move(info);
    if (!m_express_info)
        return;
    const auto& courier = *m_express_info;
    auto name = courier.name();
    auto subName = courier.subName();
    // A missing name or sub-name becomes empty text, so a reused cell does not keep the previous
    // courier's.
    m_express_title->setText(name ? name->utf8() : std::string());
    m_express_sub_title->setText(subName ? subName->utf8() : std::string());
    // A colour string that does not parse falls back to the secondary text colour.
    m_express_title->setTextColor(base::Utility::colorWithHexString(courier.color()).value_or(palette::SecondaryText));
    m_express_title->setFont(courier.isBold() ? cg::Font::boldSystemFontOfSize(16) : cg::Font::systemFontOfSize(16));

    auto logoUrl = courier.logoUrl();
    // A missing or empty logo string, or one from which no URL is made, counts as no logo.
    auto url = logoUrl && logoUrl->length() ? ns::URL::URLWithString(logoUrl->utf8()) : nullptr;
    if (url) {
        toolkit::setImageWithURL(*m_express_icon, url, false);
    } else {
        // Any load still pending is cancelled before the icon is cleared, so a reused row shows no
        // logo for this courier.
        toolkit::cancelCurrentImageLoad(*m_express_icon);
        m_express_icon->setImage(nullptr);
    }

    // A new accessory image view is made on each call where hasqr() is true; otherwise the
    // accessory is removed.
    setAccessoryView(courier.hasqr() ? ui::ImageView::createWithImage(ui::imageNamed("express_qr_icon.png")) : nullptr);
    // The label frames depend on the sub-name, so layout must run again.
    setNeedsLayout();
}

void ExpressInfoCell::layoutSubviews()
{
    // The base layout runs first, so bounds() is final before the divider is sized from it.
    ui::TableViewCell::layoutSubviews();
    double width = ui::Screen::mainScreen().applicationFrame().size.width;
    auto subName = m_express_info ? m_express_info->subName() : nullptr;
    // A sub-name of one character or less counts as none: the title sits at y 18 and the sub-title
    // gets zero height. With two or more characters, the title moves up to y 12 and the sub-title
    // sits under it at y 30.
    if (subName && subName->length() > 1) {
        m_express_title->setFrame(cg::RectMake(118, 12, width - 130, 20));
        m_express_sub_title->setFrame(cg::RectMake(120, 30, width - 140, 15));
    } else {
        m_express_title->setFrame(cg::RectMake(118, 18, width - 130, 20));
        m_express_sub_title->setFrame(cg::RectMake(0, 0, width, 0));
    }
    // The divider becomes a 1-point strip along the bottom of the cell's current height.
    if (auto divider = viewWithTag(DividerTag))
        divider->setFrame(cg::RectMake(0, bounds().size.height - 1, bounds().size.width, 1));
}

} // namespace app
