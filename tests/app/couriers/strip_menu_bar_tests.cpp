// The menu bar on its own: item geometry, taps inside and outside the items, items the delegate
// refuses, and the flashing style.
#include "app/couriers/strip_menu_bar.h"

#include "tests/support/sandbox.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

class Items final : public StripMenuBarDelegate {
public:
    std::vector<std::string> titles { "国内", "转运", "国外" };
    std::vector<unsigned> selected;

    // The item count follows titles, so a case can change the titles before the bar is made.
    unsigned itemCountInMenuBar(StripMenuBar&) override { return static_cast<unsigned>(titles.size()); }
    // at() throws on an index past the titles instead of reading beyond them.
    std::string itemTitleAtIndex(unsigned index, StripMenuBar&) override { return titles.at(index); }
    void itemSelectedAtIndex(unsigned index, StripMenuBar&) override { selected.push_back(index); }
};

class StripMenuBarTest : public ::testing::Test {
protected:
    StripMenuBarTest()
    {
        // The main thread is registered before any view is created, because the window and bar
        // below are made on it.
        ns::RunLoop::setMainThread();
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }

    // The bar spans 320 points at y 100 and is 40 high. It is given the delegate and added to the
    // key window before layout, so it measures its items against its final size.
    std::shared_ptr<StripMenuBar> makeBar(int style)
    {
        auto bar = StripMenuBar::create(cg::RectMake(0, 100, 320, 40), style);
        bar->setDelegate(m_items);
        m_window->addSubview(bar);
        // Laying out here fixes the item geometry before the case reads centres or taps.
        bar->layoutIfNeeded();
        return bar;
    }

    void tapAt(StripMenuBar& bar, double x)
    {
        // x is in the strip's own coordinates and y is fixed at 20, the middle of the 40-point
        // bar. The point is converted to window coordinates for the tap.
        ui::testing::tap(bar.menuBarView()->convertPointToView({ x, 20 }, nullptr));
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<Items> m_items = std::make_shared<Items>();
    std::shared_ptr<ui::Window> m_window;
};

TEST_F(StripMenuBarTest, ThreeItemsShareTheBarEvenly)
{
    auto bar = makeBar(0);
    auto& strip = *bar->menuBarView();
    // Before any tap, no item is selected.
    EXPECT_EQ(strip.selectedItemIndex(), StripMenuBarView::NoSelection);
    EXPECT_DOUBLE_EQ(strip.barLength(), 320);
    EXPECT_DOUBLE_EQ(strip.frame().size.width, 320);
    // (320 - 10 - 10) / 3 = 100 a piece, starting at 10.
    EXPECT_DOUBLE_EQ(strip.getCenterOfItemAtIndex(0), 60);
    EXPECT_DOUBLE_EQ(strip.getCenterOfItemAtIndex(2), 260);
    // Item 0 spans 10 to 110 and item 1 starts just after it. Points left of 10 or right of 310
    // hit no item.
    EXPECT_EQ(strip.selectedIndexFromTouchPoint(10), 0u);
    EXPECT_EQ(strip.selectedIndexFromTouchPoint(110), 0u); // both ends belong to an item
    EXPECT_EQ(strip.selectedIndexFromTouchPoint(110.5), 1u);
    EXPECT_EQ(strip.selectedIndexFromTouchPoint(9), StripMenuBarView::NoSelection);
    EXPECT_EQ(strip.selectedIndexFromTouchPoint(311), StripMenuBarView::NoSelection);
    // The three items fit the 320-point bar, so the scroll view stays at offset 0.
    EXPECT_DOUBLE_EQ(bar->scrollView()->contentOffset().x, 0);
}

TEST_F(StripMenuBarTest, TapsSelectTellAndUnderline)
{
    auto bar = makeBar(0);
    tapAt(*bar, 160);
    // After each tap the clock is advanced half a second, so any selection animation finishes
    // before the next step.
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(bar->selectedItemIndex(), 1u);
    tapAt(*bar, 160);
    ui::testing::advanceClock(0.5);
    tapAt(*bar, 5);
    ui::testing::advanceClock(0.5);
    // Tapping the already selected item 1 again is reported a second time. The tap at x 5 falls
    // before the first item, so it is not reported.
    EXPECT_EQ(m_items->selected, (std::vector<unsigned> { 1, 1 }));
    ui::renderView(*bar, 1);
    cg::Rect underline = bar->menuBarView()->selectedLayer()->frame();
    // The expected underline starts at 132.5 and is 55 wide, so its centre is 132.5 + 27.5 = 160.
    // That is item 1's centre: the underline is narrower than its item and centred on it.
    EXPECT_DOUBLE_EQ(underline.origin.x, 110 + 2.5 + 20);
    EXPECT_DOUBLE_EQ(underline.size.width, 100 - 5 - 40);
    EXPECT_DOUBLE_EQ(underline.origin.y, 37);

    // An item the delegate refuses is neither selected nor reported.
    m_items->itemSelectableAtIndex = [](unsigned index, StripMenuBar&) { return index != 2; };
    // x 260 is item 2's centre, the item the rule set above refuses.
    tapAt(*bar, 260);
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(bar->selectedItemIndex(), 1u);
    EXPECT_EQ(m_items->selected.size(), 2u);
}

TEST_F(StripMenuBarTest, FlashingStyleClearsTheSelectionAfterTheFade)
{
    // Style 1 is the flashing style.
    auto bar = makeBar(1);
    tapAt(*bar, 60);
    // The selection and the report happen on the tap itself, before any clock advance.
    EXPECT_EQ(bar->selectedItemIndex(), 0u);
    EXPECT_EQ(m_items->selected, (std::vector<unsigned> { 0 }));
    // One second is enough for the fade, and after it the selection is cleared.
    ui::testing::advanceClock(1);
    EXPECT_EQ(bar->selectedItemIndex(), StripMenuBarView::NoSelection);
}

} // namespace
} // namespace app
