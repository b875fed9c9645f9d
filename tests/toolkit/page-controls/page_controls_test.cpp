// The page controls: which mode shows for how many pages in how much width, page clamping,
// taps either side of the current mark (deferred or not), the dot images of the custom control,
// and how every mode looks.
#include "toolkit/page-controls/ba_page_control.h"
#include "toolkit/page-controls/custom_page_control.h"

#include "platform/graphics/context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using cg::RectMake;
using toolkit::BAPageControl;
using toolkit::CustomPageControl;

class PageControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::setPictureFolders(PAGES_REFERENCES_DIR, PAGES_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->setBackgroundColor(cg::Color(0.2, 0.25, 0.3));
        m_window->makeKeyAndVisible();
    }

    std::shared_ptr<BAPageControl> control(const cg::Rect& frame, int pages)
    {
        auto page = BAPageControl::initWithFrame(frame);
        page->setNumberOfPages(pages);
        page->addTarget(this, [this](ui::Control&, ui::Event*) { ++m_changes; }, ui::ControlEventValueChanged);
        m_window->addSubview(page);
        return page;
    }

    // A tap at x within the control (in its own space), at its vertical middle.
    void tapAt(const ui::View& view, double x)
    {
        cg::Point point = view.convertPointToView({ x, view.bounds().size.height / 2 }, nullptr);
        ui::testing::tap(point);
    }

    static std::shared_ptr<cg::Image> squareImage(const cg::Color& color, double side)
    {
        cg::GraphicsBeginImageContextWithOptions({ side, side }, false, 1);
        cg::GraphicsGetCurrentContext()->setFillColor(color);
        cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, side, side));
        auto image = cg::GraphicsGetImageFromCurrentImageContext();
        cg::GraphicsEndImageContext();
        return image;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    int m_changes = 0;
};

TEST_F(PageControlsTest, StartsWithTheDefaults)
{
    auto page = BAPageControl::initWithFrame(RectMake(0, 0, 100, 20));
    EXPECT_FALSE(page->isOpaque());
    EXPECT_EQ(page->contentMode(), ui::ContentMode::Redraw);
    EXPECT_EQ(page->primaryMode(), toolkit::BAPageControlModeDots);
    EXPECT_EQ(page->fitMode(), toolkit::BAPageControlModePillBar);
    EXPECT_EQ(page->alignment(), toolkit::BAPageControlAlignmentCenter);
    EXPECT_EQ(page->inset(), 6);
    EXPECT_EQ(page->numberOfPages(), 0);
    EXPECT_EQ(page->currentPage(), 0);
}

TEST_F(PageControlsTest, DisplayModeFollowsTheWidthTheMarksNeed)
{
    struct Case {
        double width;
        int pages;
        int primary;
        bool hidesSingle;
        cg::Size rowSize;
        int mode;
    } cases[] = {
        { 90, 5, 0, false, { 70, 6 }, 0 }, // five dots fit in 90 with 20 to spare
        { 89, 5, 0, false, { 70, 6 }, 2 }, // one point short: the fit mode
        { 89, 5, 1, false, { 70, 6 }, 2 }, // squares fall back too
        { 10, 5, 3, false, { 70, 6 }, 3 }, // a bar mode is kept whatever the width
        { 26, 1, 0, false, { 6, 6 }, 0 },
        { 26, 1, 0, true, { 0, 0 }, 0 },   // nothing shown needs no width
        { 19, 0, 0, false, { 0, 0 }, 2 },
    };
    for (const auto& c : cases) {
        auto page = BAPageControl::initWithFrame(RectMake(0, 0, c.width, 20));
        page->setNumberOfPages(c.pages);
        page->setPrimaryMode(c.primary);
        page->setHidesForSinglePage(c.hidesSingle);
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.pages << " pages");
        EXPECT_EQ(page->sizeForNumberOfPages(c.pages), c.rowSize);
        EXPECT_EQ(page->displayMode(), c.mode);
    }
}

TEST_F(PageControlsTest, PagesAreClampedAndNeverNegative)
{
    auto page = control(RectMake(0, 0, 200, 20), 8);
    page->setCurrentPage(5);
    page->setNumberOfPages(3);
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(page->displayedPage(), 2);
    page->setCurrentPage(-4);
    EXPECT_EQ(page->currentPage(), 0);
    page->setCurrentPage(99);
    EXPECT_EQ(page->currentPage(), 2);
    page->setNumberOfPages(-1);
    EXPECT_EQ(page->numberOfPages(), 0);
    EXPECT_EQ(page->currentPage(), 0);
    page->setCurrentPage(1);
    EXPECT_EQ(page->currentPage(), 0);
    EXPECT_EQ(m_changes, 0); // setting the page is not a user's change
}

TEST_F(PageControlsTest, TapsMoveOnePageTowardsTheTap)
{
    // 5 dots in 200: the row starts at 65, the current mark's centre at 65 + 16 p + 3.
    auto page = control(RectMake(0, 100, 200, 20), 5);
    page->setCurrentPage(2);
    struct Step {
        double x;
        int page;
        int changes;
    } steps[] = {
        { 150, 3, 1 },
        { 116, 3, 1 }, // exactly on the current mark's centre (65 + 48 + 3)
        { 10, 2, 2 },
        { 10, 1, 3 },
        { 10, 0, 4 },
        { 10, 0, 4 },  // nothing before the first page
    };
    for (const auto& s : steps) {
        tapAt(*page, s.x);
        SCOPED_TRACE(testing::Message() << "tap at " << s.x);
        EXPECT_EQ(page->currentPage(), s.page);
        EXPECT_EQ(m_changes, s.changes);
    }

    // In a bar mode the reference is how far along the bar the page is.
    page->setPrimaryMode(toolkit::BAPageControlModeRectangleBar);
    page->setCurrentPage(4);
    tapAt(*page, 194); // the bar's right end: on the mark
    EXPECT_EQ(page->currentPage(), 4);
    tapAt(*page, 190);
    EXPECT_EQ(page->currentPage(), 3);
}

TEST_F(PageControlsTest, DeferredDisplayWaitsForTheOwner)
{
    auto page = control(RectMake(0, 100, 200, 20), 5);
    page->setBackgroundColor(cg::Color(0.2, 0.25, 0.3));
    page->setDefersCurrentPageDisplay(true);
    tapAt(*page, 150);
    EXPECT_EQ(page->currentPage(), 1);
    EXPECT_EQ(page->displayedPage(), 0);
    EXPECT_EQ(m_changes, 1);
    EXPECT_TRUE(ui::testing::matchesReference(*page, "ba_page_deferred", 1)); // still the first dot
    page->updateCurrentPageDisplay();
    EXPECT_EQ(page->displayedPage(), 1);
}

TEST_F(PageControlsTest, ASingleHiddenPageIgnoresTaps)
{
    auto page = control(RectMake(0, 100, 200, 20), 1);
    page->setBackgroundColor(cg::Color(0.2, 0.25, 0.3));
    page->setHidesForSinglePage(true);
    auto hit = ui::testing::tap(page->convertPointToView({ 150, 10 }, nullptr));
    EXPECT_EQ(hit.get(), page.get());
    EXPECT_EQ(m_changes, 0);
    EXPECT_TRUE(ui::testing::matchesReference(*page, "ba_page_single_hidden", 1)); // empty
}

TEST_F(PageControlsTest, EveryModeAsDrawn)
{
    // One strip per mode and alignment, on a dark ground, in orange and blue.
    auto board = ui::View::create(RectMake(0, 0, 240, 180));
    board->setBackgroundColor(cg::Color(0.2, 0.25, 0.3));
    m_window->addSubview(board);
    struct Strip {
        int mode;
        int alignment;
        bool colours;
    } strips[] = {
        { 0, 0, false }, { 0, 1, true }, { 0, 2, false }, { 1, 0, true },
        { 2, 0, false }, { 3, 0, true }, { 4, 0, false }, { 4, 0, true },
    };
    double y = 2;
    for (const auto& s : strips) {
        auto page = BAPageControl::initWithFrame(RectMake(10, y, 220, 20));
        page->setNumberOfPages(6);
        page->setCurrentPage(2);
        page->setPrimaryMode(s.mode);
        page->setAlignment(s.alignment);
        if (s.colours) {
            page->setActiveColor(cg::Color(0.859375, 0.32421875, 0.01171875));
            page->setInactiveColor(cg::Color(0.5, 0.7, 1.0));
        }
        board->addSubview(page);
        y += 22;
    }
    ui::testing::expectMatchesReference(*board, "ba_page_modes", 1);
    ui::testing::expectMatchesReference(*board, "ba_page_modes", 2);
}

TEST_F(PageControlsTest, CustomDotsFollowThePage)
{
    auto page = CustomPageControl::initWithFrame(RectMake(20, 100, 200, 30));
    page->setBackgroundColor(cg::Color(0.2, 0.25, 0.3));
    m_window->addSubview(page);
    page->setNumberOfPages(4);
    page->updateDots(); // no dot views yet: nothing
    page->setSelectedDot(squareImage(cg::Color(0.859375, 0.32421875, 0.01171875), 10), squareImage(cg::Color::whiteColor(), 6));
    page->layoutIfNeeded();
    const auto& dots = page->subviews();
    ASSERT_EQ(dots.size(), 4u);
    auto sizes = [&] {
        std::vector<double> widths;
        for (auto& dot : dots)
            widths.push_back(dot->frame().size.width);
        return widths;
    };
    EXPECT_EQ(sizes(), (std::vector<double> { 10, 6, 6, 6 }));
    EXPECT_EQ(dots[1]->frame().origin, cg::PointMake(89, 12)); // where the second dot stands

    ui::testing::tap(page->convertPointToView({ 190, 15 }, nullptr));
    EXPECT_EQ(page->currentPage(), 1);
    EXPECT_EQ(sizes(), (std::vector<double> { 6, 10, 6, 6 }));
    page->setCurrentPage(3);
    EXPECT_EQ(sizes(), (std::vector<double> { 6, 6, 6, 10 }));
    ui::testing::expectMatchesReference(*page, "custom_page_dots", 2);
}

} // namespace
