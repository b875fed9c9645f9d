// The look the news, deals and favourites lists share: the list palette and the one-point
// divider every row draws at its bottom edge (the tables draw no separators of their own).
// For: the cells and screens in app/news and app/deals. Not for: the grouped settings table.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_view.h"

#include <memory>

namespace app::listlook {

inline const cg::Color Background { 0.953125, 0.9765625, 0.99609375, 1 };
inline const cg::Color SecondaryText { 0.31640625, 0.36328125, 0.40234375, 1 };
inline const cg::Color SelectedRow { 0.87109375, 0.91015625, 0.9453125, 1 };
inline const cg::Color Highlight { 0.859375, 0.32421875, 0.01171875, 1 };
inline constexpr double RowHeight = 57;

// "add_order_item_divider.png" stretched from its middle third: the ends keep their fade.
std::shared_ptr<cg::Image> dividerImage();
// An image view of the divider with flexible width (frame zero; the cell places it).
std::shared_ptr<ui::ImageView> makeDividerView();
// A view of the selected-row colour, for a cell's selected background.
std::shared_ptr<ui::View> makeSelectedBackground();

} // namespace app::listlook
