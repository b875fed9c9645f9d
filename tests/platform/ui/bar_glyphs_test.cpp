// The system items that show a glyph: which they are, their style (bare on toolbars, bordered on
// navigation bars), their size, and how every glyph looks at scale 1 and 2, enabled, touched
// and disabled.
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;
using cg::RectMake;
using Item = BarButtonSystemItem;

// Fifteen glyph items; the picture test lays them out four per toolbar, giving rows of 4, 4, 4 and
// 3.
const Item pictured[] = { Item::Add, Item::Compose, Item::Reply, Item::Action, Item::Organize, Item::Bookmarks,
    Item::Search, Item::Refresh, Item::Stop, Item::Camera, Item::Trash, Item::Play, Item::Pause, Item::Rewind,
    Item::FastForward };

TEST(BarGlyphs, picturedItemsAreUntitledAndPlainWhileTitledOnesKeepTheirBorder)
{
    for (auto kind : pictured) {
        auto item = BarButtonItem::createWithBarButtonSystemItem(kind);
        EXPECT_TRUE(BarButtonItem::isPicturedSystemItem(kind)) << int(kind);
        EXPECT_EQ(item->title(), "") << int(kind);
        EXPECT_EQ(item->style(), BarButtonItemStyle::Plain) << int(kind);
    }
    struct Titled {
        Item kind;
        BarButtonItemStyle style;
    };
    const Titled titled[] = { { Item::Done, BarButtonItemStyle::Done }, { Item::Cancel, BarButtonItemStyle::Bordered },
        { Item::Edit, BarButtonItemStyle::Bordered }, { Item::Save, BarButtonItemStyle::Bordered },
        { Item::Undo, BarButtonItemStyle::Bordered }, { Item::Redo, BarButtonItemStyle::Bordered } };
    // Only Done takes the Done style; every other titled item is Bordered.
    for (auto [kind, style] : titled) {
        EXPECT_FALSE(BarButtonItem::isPicturedSystemItem(kind)) << int(kind);
        EXPECT_FALSE(BarButtonItem::createWithBarButtonSystemItem(kind)->title().empty()) << int(kind);
        EXPECT_EQ(BarButtonItem::createWithBarButtonSystemItem(kind)->style(), style) << int(kind);
    }
    // Space items are neither glyphs nor titled buttons.
    EXPECT_FALSE(BarButtonItem::isPicturedSystemItem(Item::FlexibleSpace));
    EXPECT_FALSE(BarButtonItem::isPicturedSystemItem(Item::FixedSpace));
}

TEST(BarGlyphs, aGlyphButtonIsSizedForItsGlyphAndTitledButtonsShowNone)
{
    auto refresh = BarButtonItem::createWithBarButtonSystemItem(Item::Refresh);
    auto bare = std::dynamic_pointer_cast<BarItemButton>(
        BarItemButton::viewForItem(refresh, "UIToolbarButton", bars::defaultTint(false), false));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->shape(), BarItemButton::Shape::Plain);
    EXPECT_EQ(bare->sizeThatFits({}), (cg::Size { 33, 30 }));

    auto bordered = std::dynamic_pointer_cast<BarItemButton>(
        BarItemButton::viewForItem(refresh, "UINavigationButton", bars::defaultTint(false), true));
    ASSERT_TRUE(bordered);
    EXPECT_EQ(bordered->shape(), BarItemButton::Shape::Bordered);
    EXPECT_EQ(bordered->sizeThatFits({}), (cg::Size { 41, 30 }));

    // A title item never shows a glyph, even when handed one.
    auto titled = BarItemButton::create("UIToolbarButton", BarItemButton::Shape::Plain);
    titled->setTitle("Edit");
    double width = titled->sizeThatFits({}).width;
    titled->setSystemItem(Item::Edit);
    // Width is unchanged, so setting a system item on a titled button draws no glyph.
    EXPECT_EQ(titled->sizeThatFits({}).width, width);
}

// The parameter is the drawing scale.
class BarGlyphsPicture : public ::testing::TestWithParam<int> {
protected:
    // Reference and rendered pictures live in folders given by build-time macros.
    void SetUp() override { ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR); }
    ui::testing::Session m_session;
};

// Every glyph bare on toolbars (the default and the black one; the last row touched and
// disabled), and two bordered on a navigation bar.
TEST_P(BarGlyphsPicture, everyGlyphOnToolbarsAndANavigationBar)
{
    // 220 high: one 44-point navigation bar plus four 44-point toolbars.
    auto sheet = View::create(RectMake(0, 0, 320, 5 * 44));
    auto navigation = NavigationBar::create(RectMake(0, 0, 320, 44));
    auto top = NavigationItem::create("运单");
    top->setLeftBarButtonItem(BarButtonItem::createWithBarButtonSystemItem(Item::Add));
    top->setRightBarButtonItem(BarButtonItem::createWithBarButtonSystemItem(Item::Refresh));
    navigation->pushNavigationItem(top);
    sheet->addSubview(navigation);

    std::vector<std::shared_ptr<BarButtonItem>> last;
    for (size_t row = 0; row < 4; ++row) {
        // Toolbars sit at y = 44, 88, 132 and 176, just below the navigation bar.
        auto toolbar = Toolbar::create(RectMake(0, 44 * (row + 1), 320, 44));
        if (row == 3)
            toolbar->setBarStyle(BarStyle::Black);
        std::vector<std::shared_ptr<BarButtonItem>> items;
        // Takes indices row*4 to row*4+3, capped at 15, with a flexible space between neighbours;
        // the last row holds 3 glyphs and 2 spaces, which is the 5 checked below.
        for (size_t i = row * 4; i < row * 4 + 4 && i < std::size(pictured); ++i) {
            if (!items.empty())
                items.push_back(BarButtonItem::createWithBarButtonSystemItem(Item::FlexibleSpace));
            items.push_back(BarButtonItem::createWithBarButtonSystemItem(pictured[i]));
        }
        toolbar->setItems(items);
        sheet->addSubview(toolbar);
        // Ends holding the black row: Pause, Rewind and FastForward with spaces between them.
        last = items;
    }
    // Lays out the bars before the item views are touched and drawn.
    layoutPendingViews();
    ASSERT_EQ(last.size(), 5u);
    // Highlights Pause and disables FastForward, so the last row shows both states.
    std::dynamic_pointer_cast<BarItemButton>(last[0]->view())->setHighlighted(true);
    last[4]->setEnabled(false);
    ui::testing::expectMatchesReference(*sheet, "bar_glyphs", GetParam());
}

// Each picture is checked at scale 1 and scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, BarGlyphsPicture, ::testing::Values(1, 2));

} // namespace
