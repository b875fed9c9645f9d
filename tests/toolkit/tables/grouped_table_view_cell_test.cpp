// Grouped cells: their place in the section and the extra height it needs, the content view
// moved inside the card, the colours and fills each state draws, the drawing helpers, and
// pictures of grouped cards (top, middle, bottom, alone) and of a plain table.
#include "toolkit/tables/grouped_drawing.h"
#include "toolkit/tables/grouped_table_view_cell.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

namespace cg {
// Lets gtest print a Rect in failure messages as (x, y, width, height) instead of as raw bytes.
void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
} // namespace cg

namespace {

using toolkit::CellPosition;
using toolkit::GroupedTableViewCell;
using toolkit::GroupedTableViewCellBackground;
using toolkit::PrettyKit;
using cg::RectMake;

// The data source picks each row's text as (section * 3 + row) % 5, so section 0 row 2 takes index
// 2 and section 1 row 0 takes index 3.
const char* const couriers[] = { "顺丰速运", "申通快递", "圆通速递", "中通快递", "韵达快递" };

// Sections of the given sizes; every cell is prepared for the table as the screens do.
class Cards final : public ui::TableViewDataSource {
public:
    // One entry per section, each holding that section's row count. Tests replace it before
    // building a table. The default gives a three-row section (top, middle, bottom) and a one-row
    // section (alone).
    std::vector<long> counts { 3, 1 };
    // Runs once on each newly created cell. A reused cell keeps whatever it was given when it was
    // made.
    std::function<void(GroupedTableViewCell&)> style;

    long numberOfSectionsInTableView(ui::TableView&) override { return static_cast<long>(counts.size()); }
    long numberOfRowsInSection(ui::TableView&, long section) override { return counts[static_cast<size_t>(section)]; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override
    {
        // The cast yields null both when nothing is queued under "card" and when the queued cell
        // is not a GroupedTableViewCell; either way a new cell is made below.
        auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCellWithIdentifier("card"));
        if (!cell) {
            cell = GroupedTableViewCell::create(ui::TableViewCellStyle::Default, "card");
            cell->textLabel()->setFont(cg::Font::boldSystemFontOfSize(16));
            if (style)
                style(*cell);
        }
        // Runs for reused and new cells alike, because a reused cell may now sit at another place
        // in its section. Its position, margins and content frame all come from this call.
        cell->prepareForTableView(table, p);
        cell->textLabel()->setText(couriers[(p.section * 3 + p.row) % 5]);
        return cell;
    }
};

// Every row is 44 points plus whatever its place in a grouped section needs: 52 for a cell alone,
// 48 for a top or bottom card, 44 for a middle card or any row of a plain table.
class Heights final : public ui::TableViewDelegate {
public:
    Heights()
    {
        heightForRowAtIndexPath = [](ui::TableView& table, const ui::IndexPath& p) {
            return 44 + GroupedTableViewCell::neededHeightForIndexPath(table, p);
        };
    }
};

class GroupedCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets where expectMatchesReference finds reference pictures and writes rendered ones.
        // Both folders come from build definitions.
        ui::testing::setPictureFolders(TABLES_REFERENCES_DIR, TABLES_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }

    // Builds a 320-point-wide table and adds it to the window. Tests that build one table per case
    // remove it at the end, so earlier tables do not stay in the window.
    std::shared_ptr<ui::TableView> makeTable(ui::TableViewStyle style, double height = 240)
    {
        auto table = ui::TableView::create(RectMake(0, 0, 320, height), style);
        // With the table's own separators off, the only line between cards is the cell's custom
        // separator, which SeparatorOnlyUnderTopAndMiddleCards samples.
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        table->setDataSource(m_cards);
        table->setTableDelegate(m_heights);
        m_window->addSubview(table);
        // Lays the table out now, so its rows exist before cellAt asks for them.
        table->layoutIfNeeded();
        return table;
    }

    std::shared_ptr<GroupedTableViewCell> cellAt(ui::TableView& table, long section, long row)
    {
        // Callers ASSERT the result, so a row that the table returns as null, or that is not a
        // grouped cell, stops the test there.
        return std::dynamic_pointer_cast<GroupedTableViewCell>(table.cellForRowAtIndexPath({ section, row }));
    }

    // Members are built in declaration order, so the session exists before SetUp makes the window
    // and is destroyed after it.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Cards> m_cards = std::make_shared<Cards>();
    std::shared_ptr<Heights> m_heights = std::make_shared<Heights>();
};

// The colour of one point of a picture of the view at scale 1.
cg::Color colorAt(const ui::View& view, double x, double y)
{
    // Rendering at scale 1 makes one point one pixel, so point coordinates index the bitmap
    // directly. A failed render yields clear, so any alpha check still reads a value.
    auto image = ui::renderView(view, 1);
    return image ? image->CGImage()->colorAtPixel(int(x), int(y)) : cg::Color::clearColor();
}

// The default tolerance allows two 8-bit steps per channel, absorbing rounding in the rendered
// bitmap.
void expectColorNear(const cg::Color& actual, const cg::Color& expected, double tolerance = 2.0 / 255)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

TEST_F(GroupedCellTest, PositionsAndExtraHeightsFollowTheSection)
{
    // Sections of 1, 3 and 5 rows cover a lone card, a full top/middle/bottom run, and a longer
    // section whose inner rows are all middle.
    m_cards->counts = { 1, 3, 5 };
    struct Case {
        long section, row;
        CellPosition position;
        double grouped; // extra height in a grouped table; a plain one adds none
    };
    // The extra height is the 4-point shadow margin on each open side of the card: 4 + 4 = 8 for a
    // card alone, 4 for a top or bottom card, 0 for a middle card.
    const Case cases[] = {
        { 0, 0, CellPosition::Alone, 8 },
        { 1, 0, CellPosition::Top, 4 },
        { 1, 1, CellPosition::Middle, 0 },
        { 1, 2, CellPosition::Bottom, 4 },
        { 2, 3, CellPosition::Middle, 0 },
        { 2, 4, CellPosition::Bottom, 4 },
    };
    // Neither table is put on screen; the position and extra height depend only on the style and
    // on the data source's counts.
    auto grouped = ui::TableView::create(RectMake(0, 0, 320, 400), ui::TableViewStyle::Grouped);
    grouped->setDataSource(m_cards);
    auto plain = ui::TableView::create(RectMake(0, 0, 320, 400), ui::TableViewStyle::Plain);
    plain->setDataSource(m_cards);
    for (const auto& c : cases) {
        ui::IndexPath p { c.section, c.row };
        SCOPED_TRACE(p.description());
        EXPECT_EQ(GroupedTableViewCell::positionForTableView(*grouped, p), c.position);
        EXPECT_DOUBLE_EQ(GroupedTableViewCell::neededHeightForIndexPath(*grouped, p), c.grouped);
        EXPECT_DOUBLE_EQ(GroupedTableViewCell::neededHeightForIndexPath(*plain, p), 0);
    }
}

TEST_F(GroupedCellTest, DefaultsAndWhatAPlainTableTurnsOff)
{
    auto cell = GroupedTableViewCell::create(ui::TableViewCellStyle::Default, "x");
    // A cell that has not been prepared for any table reports Middle and counts as not grouped.
    EXPECT_EQ(cell->position(), CellPosition::Middle);
    EXPECT_FALSE(cell->tableViewIsGrouped());
    EXPECT_EQ(cell->borderColor(), PrettyKit::colorWithHex(0xBCBCBC));
    EXPECT_EQ(cell->customSeparatorColor(), PrettyKit::colorWithHex(0xCDCDCD));
    EXPECT_EQ(cell->selectionGradientStartColor(), PrettyKit::colorWithHex(0x0089F9));
    EXPECT_EQ(cell->selectionGradientEndColor(), PrettyKit::colorWithHex(0x0054EA));
    EXPECT_EQ(cell->tableViewBackgroundColor(), cg::Color::clearColor());
    EXPECT_TRUE(cell->showsCustomSeparator());
    EXPECT_DOUBLE_EQ(cell->shadowOpacity(), 0.7);
    EXPECT_FALSE(cell->customBackgroundColor());
    EXPECT_EQ(cell->createNormalGradient(), nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<GroupedTableViewCellBackground>(cell->backgroundView()));
    // The selected background is the same background class as the normal one, told apart by
    // behavior() being 1.
    EXPECT_EQ(std::dynamic_pointer_cast<GroupedTableViewCellBackground>(cell->selectedBackgroundView())->behavior(), 1);
    // The qualified call reads the plain view colour, which is empty; the cell's own
    // backgroundColor() still reports white.
    EXPECT_FALSE(cell->View::backgroundColor()) << "the cell itself paints nothing around the card";
    EXPECT_EQ(cell->backgroundColor(), cg::Color::whiteColor());

    // In a plain table there is no margin, corner, shadow or extra height.
    EXPECT_DOUBLE_EQ(cell->shadowMargin(), 0);
    // An unprepared cell counts as plain, so both the margin and the corner radius are zero.
    EXPECT_DOUBLE_EQ(cell->cornerRadius(), 0);
    EXPECT_FALSE(cell->dropsShadow());
    m_cards->counts = { 3 };
    auto grouped = ui::TableView::create(RectMake(0, 0, 320, 400), ui::TableViewStyle::Grouped);
    grouped->setDataSource(m_cards);
    // Preparing the cell for row 0 of a three-row grouped section turns on the 4-point margin, the
    // 10-point corners and the shadow.
    cell->prepareForTableView(*grouped, { 0, 0 });
    EXPECT_DOUBLE_EQ(cell->shadowMargin(), 4);
    EXPECT_DOUBLE_EQ(cell->cornerRadius(), 10);
    EXPECT_TRUE(cell->dropsShadow());
    // An explicit setting overrides the shadow that the grouped table turned on.
    cell->setDropsShadow(false);
    EXPECT_FALSE(cell->dropsShadow());
}

TEST_F(GroupedCellTest, CardsAndContentSitInsideTheShadowMargins)
{
    m_cards->counts = { 3, 1 };
    auto table = makeTable(ui::TableViewStyle::Grouped);
    // Vertical extents only; every card is inset 4 points left and right for the shadow.
    struct Span {
        double y, height;
    };
    struct Case {
        long section, row;
        Span card;     // where the background draws the card, in the cell
        Span content;  // the content view's frame
        Span inner;    // the cell's innerFrame
    };
    // Worked case, row 0 (top): the cell is 44 + 4 = 48 tall and the card starts 4 down. The
    // content sits 2 in from the card's top and bottom, at 6 with height 40. The innerFrame of top
    // and middle cards is one point shorter than the card, at 43.
    const Case cases[] = {
        { 0, 0, { 4, 44 }, { 6, 40 }, { 4, 43 } },
        { 0, 1, { 0, 44 }, { 2, 40 }, { 0, 43 } },
        { 0, 2, { 0, 44 }, { 2, 40 }, { 0, 44 } },
        { 1, 0, { 4, 44 }, { 6, 40 }, { 4, 44 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((ui::IndexPath { c.section, c.row }).description());
        auto cell = cellAt(*table, c.section, c.row);
        ASSERT_TRUE(cell);
        double w = cell->bounds().size.width;
        auto background = std::dynamic_pointer_cast<GroupedTableViewCellBackground>(cell->backgroundView());
        // innerFrame on the background maps the given bounds to the rectangle the card is drawn
        // in.
        EXPECT_EQ(background->innerFrame(background->bounds()), RectMake(4, c.card.y, w - 8, c.card.height));
        EXPECT_EQ(cell->contentView()->frame(), RectMake(4, c.content.y, w - 8, c.content.height));
        EXPECT_EQ(cell->innerFrame(), RectMake(4, c.inner.y, w - 8, c.inner.height));
        auto mask = cell->mask();
        // The mask sits at the origin of the content it clips and takes the inner frame's size,
        // not the cell's.
        EXPECT_EQ(mask->frame(), RectMake(0, 0, w - 8, c.inner.height));
        EXPECT_TRUE(mask->path());
    }

    // A full-width top cell of 44 + 4 points: the card at (4, 4, 312, 44).
    auto wide = GroupedTableViewCell::create(ui::TableViewCellStyle::Default, "wide");
    // The cell is prepared before it gets a frame, so the first layout already knows it is a top
    // card.
    wide->prepareForTableView(*table, { 0, 0 });
    wide->setFrame(RectMake(0, 0, 320, 48));
    wide->layoutIfNeeded();
    auto background = std::dynamic_pointer_cast<GroupedTableViewCellBackground>(wide->backgroundView());
    EXPECT_EQ(background->innerFrame(background->bounds()), RectMake(4, 4, 312, 44));
    EXPECT_EQ(wide->contentView()->frame(), RectMake(4, 6, 312, 40));
    // Re-preparing the cell as the bottom row and laying it out again moves the card to y 0
    // without any new frame.
    wide->prepareForTableView(*table, { 0, 2 });
    wide->layoutIfNeeded();
    EXPECT_EQ(background->innerFrame(background->bounds()), RectMake(4, 0, 312, 44));
    EXPECT_EQ(wide->contentView()->frame(), RectMake(4, 2, 312, 40)) << "moved for its new place at once";

    // A plain table keeps the content 2 points in from the top and bottom, full width.
    auto plain = makeTable(ui::TableViewStyle::Plain);
    auto cell = cellAt(*plain, 0, 1);
    ASSERT_TRUE(cell);
    // In a plain table the content spans the full 320 points and 44 - 4 = 40 of the height.
    EXPECT_EQ(cell->contentView()->frame(), RectMake(0, 2, 320, 40));
    background = std::dynamic_pointer_cast<GroupedTableViewCellBackground>(cell->backgroundView());
    EXPECT_EQ(background->innerFrame(background->bounds()), RectMake(0, 0, 320, 44));
}

TEST_F(GroupedCellTest, FillsOfEachState)
{
    m_cards->counts = { 1 };
    const cg::Color paper = PrettyKit::colorWithHex(0xF7F3E8);
    struct Case {
        const char* name;
        bool gradientStart, gradientEnd;
        bool selected;
        ui::TableViewCellSelectionStyle selectionStyle;
        bool expectGradient; // else the flat paper fill
    };
    // A gradient fill needs both colours; one colour alone keeps the flat fill. Selection draws
    // the blue gradient unless the selection style is None.
    const Case cases[] = {
        { "flat", false, false, false, ui::TableViewCellSelectionStyle::Blue, false },
        { "only a start colour", true, false, false, ui::TableViewCellSelectionStyle::Blue, false },
        { "normal gradient", true, true, false, ui::TableViewCellSelectionStyle::Blue, true },
        { "selected", false, false, true, ui::TableViewCellSelectionStyle::Blue, true },
        { "selected, style none", false, false, true, ui::TableViewCellSelectionStyle::None, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(ui::TableViewStyle::Grouped);
        auto cell = cellAt(*table, 0, 0);
        ASSERT_TRUE(cell);
        cell->setCustomBackgroundColor(paper);
        cell->setSelectionStyle(c.selectionStyle);
        if (c.gradientStart)
            cell->setGradientStartColor(cg::Color(1, 0, 0, 1));
        if (c.gradientEnd)
            cell->setGradientEndColor(cg::Color(0, 0, 1, 1));
        // With the text blanked, no glyph pixels fall on the sampled points.
        cell->textLabel()->setText("");
        cell->setSelected(c.selected);
        cell->layoutIfNeeded();
        // The card runs from y 4 to 48; sample well inside it, near its top and its bottom.
        cg::Color top = colorAt(*cell, 160, 10), bottom = colorAt(*cell, 160, 42);
        if (c.expectGradient) {
            // A total channel difference above 0.1 between the top and bottom samples tells a
            // gradient apart from a flat fill.
            EXPECT_GT(std::abs(top.red - bottom.red) + std::abs(top.green - bottom.green) + std::abs(top.blue - bottom.blue), 0.1);
        } else {
            expectColorNear(top, paper);
            expectColorNear(bottom, paper);
        }
        // Outside the card, in the shadow margin's far corner, nothing is painted.
        EXPECT_LT(colorAt(*cell, 0, 0).alpha, 0.05);
        // The selected background itself, drawn alone, follows the selection style too.
        auto selectedBackground = cell->selectedBackgroundView();
        // Drawn outside the cell, the selected background needs the cell's bounds to lay out the
        // card at the same place.
        selectedBackground->setFrame(cell->bounds());
        cg::Color selectedFill = colorAt(*selectedBackground, 160, 26);
        if (c.selectionStyle == ui::TableViewCellSelectionStyle::None)
            expectColorNear(selectedFill, paper);
        else
            EXPECT_GT(selectedFill.blue, selectedFill.red + 0.5) << "the blue selection gradient";
        table->removeFromSuperview();
    }
}

TEST_F(GroupedCellTest, SeparatorOnlyUnderTopAndMiddleCards)
{
    m_cards->counts = { 3 };
    auto table = makeTable(ui::TableViewStyle::Grouped);
    const cg::Color red { 1, 0, 0, 1 };
    for (long row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto cell = cellAt(*table, 0, row);
        ASSERT_TRUE(cell);
        cell->setCustomSeparatorColor(red);
        cell->setCustomBackgroundColor(cg::Color::whiteColor());
        cell->textLabel()->setText("");
        // The last row of points of the card (a bottom card ends 4 points above the cell's edge).
        double y = cell->bounds().size.height - (row == 2 ? 4 : 0) - 0.5;
        cg::Color line = colorAt(*cell, 160, y);
        if (row < 2)
            expectColorNear(line, red);
        else
            EXPECT_GT(line.green, 0.5) << "no separator under the last card";
    }
}

TEST(PrettyKitTest, ColoursFromHexAndLayerLooks)
{
    // Each byte of the hex value is divided by 255, so 0x89 gives 137/255, and the alpha is always
    // 1.
    cg::Color c = PrettyKit::colorWithHex(0x0089F9);
    EXPECT_DOUBLE_EQ(c.red, 0);
    EXPECT_DOUBLE_EQ(c.green, 137.0 / 255);
    EXPECT_DOUBLE_EQ(c.blue, 249.0 / 255);
    EXPECT_DOUBLE_EQ(c.alpha, 1);

    auto view = ui::View::create(RectMake(0, 0, 100, 50));
    view->setClipsToBounds(true);
    // The shadow helper turns off masksToBounds even though clipping was asked for, so the shadow
    // can show outside the view. It also sets the opacity, an offset of (0, -0.5) and a shadow
    // path.
    PrettyKit::dropShadowWithOpacity(*view, 0.4);
    EXPECT_FALSE(view->layer()->masksToBounds());
    EXPECT_DOUBLE_EQ(view->layer()->shadowOpacity(), 0.4);
    EXPECT_EQ(view->layer()->shadowOffset(), (cg::Size { 0, -0.5 }));
    EXPECT_TRUE(view->layer()->shadowPath());

    auto outlined = ui::View::create(RectMake(0, 0, 100, 50));
    // The outline is a single added shape layer with a clear fill, so the view's inside stays
    // transparent.
    PrettyKit::drawRectBoundsWithStorkeColor(*outlined, cg::Color::redColor());
    ASSERT_EQ(outlined->layer()->sublayers().size(), 1u);
    auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(outlined->layer()->sublayers()[0]);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->strokeColor(), cg::Color::redColor());
    EXPECT_EQ(shape->fillColor(), cg::Color::clearColor());
    EXPECT_DOUBLE_EQ(shape->miterLimit(), 0);
    // The outline is drawn one point inside the bounds.
    auto image = ui::renderView(*outlined, 1);
    ASSERT_TRUE(image);
    // Pixel row 1 is one point in from the top edge, where the outline is drawn.
    cg::Color edge = image->CGImage()->colorAtPixel(50, 1);
    EXPECT_GT(edge.red, 0.8);
    EXPECT_GT(edge.alpha, 0.3);
    EXPECT_LT(image->CGImage()->colorAtPixel(50, 25).alpha, 0.05);
}

TEST(GroupedDrawingTest, LinesAndGradientsLandWhereAsked)
{
    // The context is not opaque, so any pixel nothing draws on stays transparent.
    cg::GraphicsBeginImageContextWithOptions({ 40, 40 }, false, 1);
    const cg::Rect box = RectMake(0, 0, 40, 20);
    // The gradient runs from the first colour at the top of box (row 0) to the second at its
    // bottom (row 19).
    toolkit::GroupedDrawing::drawGradient(box, cg::Color(1, 0, 0, 1), cg::Color(0, 0, 1, 1));
    // Position 0 draws on the rectangle's top row (y 24); position 1 draws on its last row (24 +
    // 10 - 1 = 33).
    toolkit::GroupedDrawing::drawLineAtPosition(0, RectMake(0, 24, 40, 10), cg::Color(0, 1, 0, 1));
    toolkit::GroupedDrawing::drawLineAtPosition(1, RectMake(0, 24, 40, 10), cg::Color(0, 0, 0, 1));
    toolkit::GroupedDrawing::drawLineAtHeight(38, RectMake(10, 0, 20, 40), cg::Color(1, 1, 0, 1), 2);
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    ASSERT_TRUE(image);
    auto& bitmap = *image->CGImage();
    EXPECT_GT(bitmap.colorAtPixel(20, 0).red, 0.9) << "the first colour at the top";
    EXPECT_GT(bitmap.colorAtPixel(20, 19).blue, 0.9) << "the second at the bottom";
    EXPECT_LT(bitmap.colorAtPixel(20, 21).alpha, 0.05) << "clipped to the rectangle";
    expectColorNear(bitmap.colorAtPixel(20, 24), cg::Color(0, 1, 0, 1));
    expectColorNear(bitmap.colorAtPixel(20, 33), cg::Color(0, 0, 0, 1));
    expectColorNear(bitmap.colorAtPixel(20, 38), cg::Color(1, 1, 0, 1));
    EXPECT_LT(bitmap.colorAtPixel(5, 38).alpha, 0.05) << "only across the rectangle";
}

TEST_F(GroupedCellTest, PicturesOfCards)
{
    m_cards->counts = { 3, 1 };
    struct Case {
        const char* name;
        ui::TableViewStyle style;
        bool selectMiddle;
    };
    const Case cases[] = {
        { "grouped_cards", ui::TableViewStyle::Grouped, false },
        { "grouped_cards_selected", ui::TableViewStyle::Grouped, true },
        { "plain_cards", ui::TableViewStyle::Plain, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(c.style);
        table->setAccessibilityLabel(c.name);
        if (c.selectMiddle)
            table->selectRowAtIndexPath({ 0, 1 }, false, ui::TableViewScrollPosition::None);
        for (double scale : { 1.0, 2.0 })
            ui::testing::expectMatchesReference(*table, c.name, scale);
        table->removeFromSuperview();
    }
}

} // namespace
