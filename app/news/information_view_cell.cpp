/*
 * A news-tab row: create() builds the cell through the base setUp() and then setUpLook(), which
 * clears the backgrounds, sets the fonts and colours, and adds a divider that is found again by
 * its tag. layoutSubviews() keeps that divider on the cell's bottom point row.
 */
#include "app/news/information_view_cell.h"

#include "app/news/list_look.h"

#include "platform/graphics/font.h"

namespace app {

std::shared_ptr<InformationViewCell> InformationViewCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = std::shared_ptr<InformationViewCell>(new InformationViewCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    cell->setUpLook();
    return cell;
}

InformationViewCell::InformationViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
}

void InformationViewCell::setUpLook()
{
    setBackgroundColor(cg::Color::clearColor());
    contentView()->setBackgroundColor(cg::Color::clearColor());
    textLabel()->setFont(cg::Font::systemFontOfSize(14));
    textLabel()->setBackgroundColor(cg::Color::clearColor());
    // Only styles that have a detail label get its font and colours.
    if (const auto& detail = detailTextLabel()) {
        detail->setFont(cg::Font::systemFontOfSize(12));
        detail->setBackgroundColor(cg::Color::clearColor());
        detail->setTextColor(listlook::SecondaryText);
        detail->setHighlightedTextColor(listlook::SecondaryText);
    }
    setSelectedBackgroundView(listlook::makeSelectedBackground());

    auto divider = listlook::makeDividerView();
    divider->setTag(DividerTag);
    addSubview(divider);
}

void InformationViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    if (auto divider = viewWithTag(DividerTag)) {
        auto size = bounds().size;
        // One point high on the last row: a cell 50 high gets its divider at y 49.
        divider->setFrame(cg::RectMake(0, size.height - 1, size.width, 1));
        // Brought to the front on every layout, so content views laid out later do not cover it.
        bringSubviewToFront(divider.get());
    }
}

} // namespace app
