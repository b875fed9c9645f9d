// A cell places its labels and image view in its content view's bounds, so a cell whose content
// view is moved in from the edges (as a grouped look does) keeps them inside it.
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace ui;
using cg::RectMake;

// A 40-point square picture.
std::shared_ptr<cg::Image> square()
{
    // A 40 by 40 image at scale 1 whose whole area is filled.
    cg::GraphicsBeginImageContextWithOptions({ 40, 40 }, false, 1);
    cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, 40, 40));
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

TEST(CellContentLayout, labelsAndImageSitInTheContentViewsBounds)
{
    // The session lives for the whole test.
    ui::testing::Session session;
    // The cell is 320 x 60; its content view is kept at (4, 5, 300, 50).
    const cg::Rect content = RectMake(4, 5, 300, 50);
    struct Case {
        const char* what;
        TableViewCellStyle style;
        bool image;
        bool accessory;
        cg::Rect text;
        std::optional<cg::Rect> detail;
    };
    // Worked from the content view's 300 width: default text is 10 in from each side, 300 - 20 =
    // 280. With the accessory, the text ends at 10 + 266 = 276, 10 short of 286. With the image,
    // the text starts after 10 + 40 + 10 = 60 and is 230 wide. In value2, the detail starts 6
    // after the text's 77 end and runs to 290.
    const Case cases[] = {
        { "default", TableViewCellStyle::Default, false, false, RectMake(10, 0, 280, 50), std::nullopt },
        // The disclosure indicator's room starts at 290 in the cell, 286 in the content view.
        { "default with accessory", TableViewCellStyle::Default, false, true, RectMake(10, 0, 266, 50), std::nullopt },
        { "default with image", TableViewCellStyle::Default, true, false, RectMake(60, 0, 230, 50), std::nullopt },
        { "value2", TableViewCellStyle::Value2, false, false, RectMake(10, 0, 67, 50), RectMake(83, 0, 207, 50) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cell = TableViewCell::create(c.style, "cell");
        // The observer puts the content view back at content whenever the cell moves it, and only
        // when the frame differs, so setting the frame does not call the observer again and again.
        cell->contentView()->addFrameObserver([content](View& view) {
            if (view.frame() != content)
                view.setFrame(content);
        });
        cell->textLabel()->setText("运单 1024338812");
        if (c.detail)
            cell->detailTextLabel()->setText("已签收");
        if (c.image)
            cell->imageView()->setImage(square());
        if (c.accessory)
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        cell->setFrame(RectMake(0, 0, 320, 60));
        cell->layoutIfNeeded();
        // This assertion stops the case if the frame was not held. The label frames that follow
        // are in the content view's coordinates.
        ASSERT_EQ(cell->contentView()->frame(), content);
        EXPECT_EQ(cell->textLabel()->frame(), c.text);
        if (c.detail) {
            EXPECT_EQ(cell->detailTextLabel()->frame(), *c.detail);
        }
        if (c.image) {
            // y = 5 centres the 40-high image in the 50-high content view: (50 - 40) / 2.
            EXPECT_EQ(cell->imageView()->frame(), RectMake(10, 5, 40, 40));
        }
    }
}

TEST(CellContentLayout, subtitleIsCentredInTheContentView)
{
    ui::testing::Session session;
    auto cell = TableViewCell::create(TableViewCellStyle::Subtitle, "cell");
    // The content view is held at 60 high while the cell is 90, so centring has to use the content
    // view's height.
    cell->contentView()->addFrameObserver([](View& view) {
        if (view.frame().size.height != 60)
            view.setFrame(RectMake(0, 0, 320, 60));
    });
    cell->textLabel()->setText("运单 1024338812");
    cell->detailTextLabel()->setText("已签收");
    cell->setFrame(RectMake(0, 0, 320, 90));
    cell->layoutIfNeeded();
    cg::Rect text = cell->textLabel()->frame(), detail = cell->detailTextLabel()->frame();
    EXPECT_GT(text.origin.y, 0);
    // The gap above the title equals the gap below the detail, measured within 60, not 90.
    EXPECT_DOUBLE_EQ(text.origin.y, 60 - cg::RectGetMaxY(detail)) << "as much room above as below";
    // The detail label starts exactly where the title ends.
    EXPECT_DOUBLE_EQ(cg::RectGetMaxY(text), detail.origin.y);
}

} // namespace
