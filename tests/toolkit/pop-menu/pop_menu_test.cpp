// The pop menu: its size for few and many rows, a tap on a row marking it and reaching the
// delegate 0.2 s later, the two ways it shows (bubble, sliding picture), how it looks, and a
// quick second tap while it goes.
#include "toolkit/pop-menu/cs_pop_menu_view.h"

#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using cg::RectMake;
using toolkit::CSPopMenuView;

// The delegate records every index it is given, in order, so a repeated selection would show up as
// a second entry.
class RecordingDelegate final : public toolkit::CSPopMenuViewDelegate {
public:
    void didSelectedAtIndex(CSPopMenuView&, int index) override { chosen.push_back(index); }
    std::vector<int> chosen;
};

class PopMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::setPictureFolders(MENU_REFERENCES_DIR, MENU_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
        // The target is a 60x30 view in the container's top right, and every menu is presented
        // pointing at it.
        m_container = ui::View::create(RectMake(0, 20, 320, 460));
        m_container->setBackgroundColor(cg::Color(0.953125, 0.9765625, 0.99609375));
        m_window->addSubview(m_container);
        m_target = ui::View::create(RectMake(240, 10, 60, 30));
        m_target->setBackgroundColor(cg::Color(0.859375, 0.32421875, 0.01171875));
        m_container->addSubview(m_target);
    }

    std::shared_ptr<CSPopMenuView> menu(std::vector<std::string> titles)
    {
        // Each call makes a new 200x100 menu that reports to the fixture's single delegate.
        return CSPopMenuView::initWithFrame(RectMake(0, 0, 200, 100), std::move(titles), m_delegate);
    }

    std::vector<bool> marked(const CSPopMenuView& menu)
    {
        std::vector<bool> rows;
        for (long row = 0; row < static_cast<long>(menu.titleArray().size()); ++row) {
            // A row counts as marked only when its cell exists and has a background view, so a row
            // with no cell counts as unmarked.
            auto cell = menu.table()->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(row, 0));
            rows.push_back(cell && cell->backgroundView() != nullptr);
        }
        return rows;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::View> m_container;
    std::shared_ptr<ui::View> m_target;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(PopMenuTest, FiveRowsShowAndTheMenuGrowsToHoldThem)
{
    struct Case {
        int titles;
        double tableHeight;
        double menuHeight;
    } cases[] = { { 8, 200, 213 }, { 5, 200, 213 }, { 2, 80, 100 }, { 0, 0, 100 } };
    for (const auto& c : cases) {
        // All titles are the same text, because only their count matters here.
        auto m = menu(std::vector<std::string>(static_cast<size_t>(c.titles), "行"));
        SCOPED_TRACE(testing::Message() << c.titles << " titles");
        EXPECT_EQ(m->table()->frame(), RectMake(3, 7, 194, c.tableHeight));
        EXPECT_EQ(m->frame().size.height, c.menuHeight);
        EXPECT_EQ(m->table()->tag(), CSPopMenuView::TableTag);
        EXPECT_EQ(m->table()->rowHeight(), 40);
        EXPECT_EQ(m->selectedIndex(), CSPopMenuView::NoSelection);
    }
}

TEST_F(PopMenuTest, ATappedRowIsMarkedAndTheDelegateHearsShortlyAfter)
{
    auto m = menu({ "全部", "国内", "国际", "转运" });
    // A null picture leaves the menu in bubble mode, so a tip view is made in the container.
    m->setCustomBackgroundImage(nullptr); // ignored: still the bubble
    m->presentPointingAtView(m_target, m_container, false);
    ASSERT_NE(m->tipView(), nullptr);
    EXPECT_EQ(m->tipView()->superview(), m_container.get());
    // The clock is advanced by 0.5 s so that the presentation finishes before anything is checked;
    // nothing is marked until a row is tapped.
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(marked(*m), (std::vector<bool> { false, false, false, false }));

    auto row = ui::testing::findViewWithText("国际", m->tipView().get());
    ASSERT_NE(row, nullptr);
    ui::testing::tap(ui::testing::screenCenterOf(*row)); // labels take no touches: the row does
    EXPECT_EQ(m->selectedIndex(), 2);
    EXPECT_EQ(marked(*m), (std::vector<bool> { false, false, true, false }));
    // The delegate is silent after 0.1 s and has heard by 0.25 s, which brackets the 0.2 s delay.
    ui::testing::advanceClock(0.1);
    EXPECT_TRUE(m_delegate->chosen.empty());
    ui::testing::advanceClock(0.15);
    EXPECT_EQ(m_delegate->chosen, std::vector<int> { 2 });
    // The same reference is checked at scales 1 and 2.
    ui::testing::expectMatchesReference(*m_container, "pop_menu_bubble", 1);
    ui::testing::expectMatchesReference(*m_container, "pop_menu_bubble", 2);

    m->dismissAnimated(false);
    // An unanimated dismissal takes the tip view out of the container at once.
    EXPECT_EQ(m->tipView()->superview(), nullptr);
}

TEST_F(PopMenuTest, ACustomBackgroundSlidesDownFromTheTop)
{
    auto m = menu({ "全部", "国内" });
    cg::GraphicsBeginImageContextWithOptions({ 200, 100 }, false, 1);
    cg::GraphicsGetCurrentContext()->setFillColor(cg::Color(0.13671875, 0.13671875, 0.13671875, 0.86));
    cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, 200, 100));
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    // With a picture set, the menu itself goes into the container and no tip view is made.
    m->setCustomBackgroundImage(image);
    m->presentPointingAtView(m_target, m_container, true);
    EXPECT_EQ(m->tipView(), nullptr);
    EXPECT_EQ(m->superview(), m_container.get());
    EXPECT_EQ(m->table()->superview(), m.get());
    EXPECT_EQ(m->frame(), RectMake(170, 0, 200, 100)); // the model value at once
    // The layer starts one menu height above its final place and reaches y 0 within 0.4 s.
    EXPECT_EQ(m->layer()->presentationState().frame().origin.y, -100);
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(m->layer()->presentationState().frame().origin.y, 0);
    ui::testing::tap(ui::testing::screenCenterOf(*ui::testing::findViewWithText("国内", m.get())));
    ui::testing::advanceClock(0.2);
    EXPECT_EQ(m_delegate->chosen, std::vector<int> { 1 });

    // An animated dismissal moves the menu back up to y -100 and fades it to alpha 0, but leaves
    // it in the container.
    m->dismissAnimated(true);
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(m->frame(), RectMake(170, -100, 200, 100));
    EXPECT_EQ(m->alpha(), 0);
    EXPECT_EQ(m->superview(), m_container.get()); // it stays, out of sight
}

// A second quick tap on a row while the menu goes away is the menu's: nothing under it hears
// it, and the row is not chosen again.
TEST_F(PopMenuTest, ASecondTapOnTheClosingMenuIsTakenByIt)
{
    for (bool picture : { false, true }) {
        SCOPED_TRACE(picture ? "sliding picture" : "bubble");
        m_delegate->chosen.clear();
        auto m = menu({ "全部", "国内" });
        if (picture) {
            cg::GraphicsBeginImageContextWithOptions({ 200, 100 }, false, 1);
            // The fill uses the context's default colour, since only the picture mode matters
            // here.
            cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, 200, 100));
            m->setCustomBackgroundImage(cg::GraphicsGetImageFromCurrentImageContext());
            cg::GraphicsEndImageContext();
        }
        m->presentPointingAtView(m_target, m_container, true);
        ui::testing::advanceClock(0.5);
        // The search has no root view, so it covers the whole screen; that is why each pass
        // removes its menu and tip view at the end.
        auto row = ui::testing::findViewWithText("国内");
        ASSERT_TRUE(row);
        auto where = ui::testing::screenCenterOf(*row);
        ASSERT_TRUE(ui::testing::tap(where));
        ui::testing::advanceClock(0.2);
        ASSERT_EQ(m_delegate->chosen, std::vector<int> { 1 });
        m->dismissAnimated(true); // as the screen does once it has heard

        for (double step : { 0.0, 0.05 }) { // the bubble fades in 0.2 s, the picture slides in 0.4 s
            ui::testing::advanceClock(step);
            // A null result means no view took the tap, which is what is expected while the menu
            // closes.
            EXPECT_EQ(ui::testing::tap(where), nullptr) << "the tap reached a view after " << step << " s";
        }
        // After 0.5 s both kinds of closing are over, and the delegate still holds only the first
        // choice.
        ui::testing::advanceClock(0.5);
        EXPECT_EQ(m_delegate->chosen, std::vector<int> { 1 });
        EXPECT_EQ(ui::testing::tap(where), m_container) << "gone, the menu takes no more taps";
        // The menu and any tip view are removed so that the next pass cannot find this menu's
        // rows.
        m->removeFromSuperview();
        if (m->tipView())
            m->tipView()->removeFromSuperview();
        ui::testing::advanceClock(1);
    }
}

} // namespace
