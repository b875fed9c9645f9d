/*
 * Builds the shared list pieces: the stretched divider, an image view holding it, and a view in
 * the selected-row colour. Each call makes new objects.
 */
#include "app/news/list_look.h"

#include "platform/ui/image_named.h"

namespace app::listlook {

std::shared_ptr<cg::Image> dividerImage()
{
    auto image = ui::imageNamed("add_order_item_divider.png");
    if (!image)
        return nullptr;
    // The width is cut to whole points before the integer division, so a 100-point image gives
    // caps of 33 on the left and 66 on the right.
    double third = static_cast<int>(image->size().width) / 3;
    return image->resizableImageWithCapInsets(cg::EdgeInsets { 0, third, 0, 2 * third });
}

std::shared_ptr<ui::ImageView> makeDividerView()
{
    auto divider = ui::ImageView::create();
    divider->setImage(dividerImage());
    divider->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    return divider;
}

std::shared_ptr<ui::View> makeSelectedBackground()
{
    auto selected = ui::View::create();
    selected->setBackgroundColor(SelectedRow);
    return selected;
}

} // namespace app::listlook
