// The detail rows and the number input: the texts a row shows, its kind icon, its progress
// lines with copying, the remark's length limit, and pictures of rows and of the panel.
#include "tests/app/detail/detail_test_support.h"

#include "app/detail/express_input_view.h"
#include "app/detail/order_info_cell.h"

#include "toolkit/support/cs_util.h"

#include "platform/ui/image_named.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/typing.h"

#include <gtest/gtest.h>

namespace {

using namespace detail_testing;
using app::ExpressInputView;
using app::OrderInfoCell;
using app::OrderInfoCellInnerDetailView;
using app::OrderInfoCellTexts;

TEST(OrderInfoCellTextsTest, UpdateAgeCountsWholeUnits)
{
    // Each age in seconds sits on a unit boundary: anything under 60, negatives included, reads
    // 刚刚更新, and otherwise the largest whole unit is shown rounded down, so 3599 gives 59 minutes,
    // 86399 gives 23 hours and 3 days plus 5 seconds gives 3 days.
    struct Case {
        long long age;
        const char* text;
    } cases[] = {
        { -30, "刚刚更新" }, { 0, "刚刚更新" }, { 59, "刚刚更新" }, { 60, "1分钟前更新" }, { 3599, "59分钟前更新" },
        { 3600, "1小时前更新" }, { 86399, "23小时前更新" }, { 86400, "1天前更新" }, { 3 * 86400 + 5, "3天前更新" },
    };
    for (auto& c : cases)
        EXPECT_EQ(OrderInfoCellTexts::updateAge(c.age), c.text) << c.age;
}

class RowTest : public ViewTest { };

TEST_F(RowTest, NumberStateAndRemarkTexts)
{
    auto express = makeSubExpress("sf", "SF1001", 0, { { 100, "已揽收" }, { 200, "运输中" } });
    EXPECT_EQ(OrderInfoCellTexts::number(*express, false), "快递号:SF1001");
    // Masking hides the number behind a fixed run of nine X whatever its length, as the
    // seventeen-character number below shows.
    EXPECT_EQ(OrderInfoCellTexts::number(*express, true), "快递号:XXXXXXXXX");
    auto longer = makeSubExpress("sf", "SF100200300400500", 0, {});
    EXPECT_EQ(OrderInfoCellTexts::number(*longer, true), "快递号:XXXXXXXXX");

    // The state shows the progress line at time 200, which is both the last and the newest of the
    // two.
    EXPECT_EQ(OrderInfoCellTexts::state(*express), "状态:运输中");
    express->setMsg(ns::str("网络连失败，请检查后重试"));
    // A message set on the number takes the place of its progress text.
    EXPECT_EQ(OrderInfoCellTexts::state(*express), "状态:网络连失败，请检查后重试");
    // With no progress lines and no message, nothing follows the colon.
    EXPECT_EQ(OrderInfoCellTexts::state(*longer), "状态:");

    // An empty remark gives an empty string, not empty parentheses.
    EXPECT_EQ(OrderInfoCellTexts::remark(*express), "");
    express->setRemark(ns::str("牛仔裤"));
    EXPECT_EQ(OrderInfoCellTexts::remark(*express), "(牛仔裤)");
}

TEST_F(RowTest, KindIconIsTaggedForDeliveredNumbersAndDoneOrders)
{
    // The type picks the icon family (0 domestic, 1 foreign, 2 trans); the _tag variant is
    // expected when the status is 1 or the cell is marked finished, and status 3 alone stays _nor.
    struct Case {
        int type;
        int status;
        bool finish;
        const char* image;
    } cases[] = {
        { 0, 0, false, "icon_domestic_l_nor.png" }, { 0, 1, false, "icon_domestic_l_tag.png" },
        { 1, 0, false, "icon_foreign_l_nor.png" }, { 1, 0, true, "icon_foreign_l_tag.png" },
        { 2, 3, false, "icon_trans_l_nor.png" }, { 2, 1, true, "icon_trans_l_tag.png" },
    };
    for (auto& c : cases) {
        // A fresh cell for each case, so no icon is carried over from the case before.
        auto cell = OrderInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "cell");
        cell->setFrame(cg::RectMake(0, 0, 300, 80));
        cell->setFinish(c.finish);
        auto express = makeSubExpress("x", "1", sessionNow(), {});
        express->setStatus(c.status);
        cell->setData(express);
        cell->setInfo(makeExpressInfo("x", "某快递", c.type));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->iconView()->image(), ui::imageNamed(c.image)) << c.image;
    }
    // Another kind leaves the icon as it was.
    auto cell = OrderInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "cell");
    // Type 7 is none of the three families, and this cell never had an image, so it is expected to
    // have none.
    cell->setData(makeSubExpress("x", "1", sessionNow(), {}));
    cell->setInfo(makeExpressInfo("x", "某快递", 7));
    cell->layoutIfNeeded();
    EXPECT_FALSE(cell->iconView()->image());
}

TEST_F(RowTest, RowShowsAgeNumberRemarkAndBusyIndicator)
{
    auto cell = OrderInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "cell");
    cell->setFrame(cg::RectMake(0, 0, 300, 80));
    // The last update was 7200 seconds before the session's now, which updateAge turns into 2
    // hours.
    auto express = makeSubExpress("sf", "SF1001", sessionNow() - 7200, { { 100, "运输中" } });
    express->setRemark(ns::str("外套"));
    express->setUpdating(1);
    cell->setData(express);
    cell->setInfo(makeExpressInfo("sf", "顺丰速运", 0));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->timeLabel()->text(), "2小时前更新");
    EXPECT_EQ(cell->numLabel()->text(), "快递号:SF1001");
    EXPECT_EQ(cell->nameLabel()->text(), "顺丰速运");
    EXPECT_EQ(cell->remarkLabel()->text(), "(外套)");
    // The remark label is placed to the right of x = 54, so it does not start at or before that
    // point.
    EXPECT_GT(cell->remarkLabel()->frame().origin.x, 44 + 10);
    EXPECT_TRUE(cell->activeView()->isAnimating());
    express->setUpdating(0);
    // The updating flag is read again only when the data is set again, so setData is repeated
    // before the indicator is expected to stop.
    cell->setData(express);
    cell->layoutIfNeeded();
    EXPECT_FALSE(cell->activeView()->isAnimating());
    EXPECT_FALSE(cell->arrowView()->isHighlighted());
    cell->setExpand(true);
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->arrowView()->isHighlighted());
    ASSERT_TRUE(cell->detailView());
    // Expanding highlights the chevron and puts the detail view directly under the summary label.
    EXPECT_DOUBLE_EQ(cell->detailView()->frame().origin.y, cg::RectGetMaxY(cell->summaryLabel()->frame()));
    // Collapsed again (as a reused cell is for a row that is not expanded): the chevron says so.
    cell->setExpand(false);
    cell->layoutIfNeeded();
    EXPECT_FALSE(cell->arrowView()->isHighlighted());
}

TEST_F(RowTest, ProgressLinesNewestOnTopAndCopiedAfterALongPress)
{
    // Three progress lines an hour apart, listed oldest first.
    auto lines = makeSubExpress("sf", "SF1", 0, { { 378000000, "已揽收" }, { 378003600, "已发往北京" }, { 378007200, "派送中" } })->exProgress();
    auto view = OrderInfoCellInnerDetailView::initWithArray(lines);
    ASSERT_EQ(view->subviews().size(), 3u);
    // The lines are laid out newest on top, and each view's tag is its index in the list: the top
    // one is 2 and the bottom one is 0.
    EXPECT_EQ(view->subviews()[0]->tag(), 2);
    EXPECT_EQ(view->subviews()[2]->tag(), 0);
    EXPECT_DOUBLE_EQ(view->subviews()[0]->frame().origin.y, 10);
    EXPECT_LT(view->subviews()[0]->frame().origin.y, view->subviews()[1]->frame().origin.y);
    auto label = std::dynamic_pointer_cast<ui::Label>(view->subviews()[0]->viewWithTag(OrderInfoCellInnerDetailView::LineLabelTag));
    ASSERT_TRUE(label);
    // A line's label holds the formatted time (year-month-day hour:minute), a line break, then the
    // text.
    EXPECT_EQ(label->text(), "1981-12-24 02:00\n派送中");

    // The view needs a frame and a window before a long press and the menu can find it on screen.
    view->setFrame(cg::RectMake(20, 100, 232, 200));
    m_window->addSubview(view);
    auto middle = view->subviews()[1];
    // Holding for 0.8 seconds selects the middle line, unhides its highlight and shows a menu with
    // the single item 复制.
    ASSERT_TRUE(ui::testing::longPress(*middle, 0.8));
    EXPECT_EQ(view->selectedView(), middle);
    EXPECT_FALSE(middle->viewWithTag(OrderInfoCellInnerDetailView::HighlightTag)->isHidden());
    EXPECT_EQ(ui::testing::visibleMenuItemTitles(), std::vector<std::string> { "复制" });
    // The menu points at the place pressed: above or below it, across it.
    auto& menu = ui::MenuController::sharedMenuController();
    cg::Rect line = middle->convertRectToView(middle->bounds(), nullptr);
    cg::Point pressed { line.origin.x + line.size.width / 2, line.origin.y + line.size.height / 2 };
    cg::Rect bubble = menu.menuFrame();
    EXPECT_TRUE(bubble.origin.x <= pressed.x && pressed.x <= cg::RectGetMaxX(bubble)) << bubble.origin.x;
    EXPECT_TRUE(cg::RectGetMaxY(bubble) <= pressed.y || bubble.origin.y >= pressed.y) << bubble.origin.y;
    ASSERT_TRUE(ui::testing::pressMenuItem("复制"));
    auto copied = ui::Pasteboard::generalPasteboard()->string();
    ASSERT_TRUE(copied);
    // The middle view carries tag 1, so the copied text is that of the second line, 已发往北京, with
    // its own time.
    EXPECT_EQ(copied->utf8(), "1981-12-24 01:00\n已发往北京");
    // Half a second after copying, both the menu and the highlight are expected to be gone.
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_TRUE(middle->viewWithTag(OrderInfoCellInnerDetailView::HighlightTag)->isHidden());
}

class InputViewTest : public ViewTest { };

TEST_F(InputViewTest, ShowsTitleCompanyAndTakesTheKeyboard)
{
    auto view = ExpressInputView::initWithExpress(makeExpressInfo("dhl", "DHL国际快递", 1), "");
    m_window->addSubview(view);
    view->textField()->becomeFirstResponder();
    EXPECT_TRUE(view->textField()->isFirstResponder());
    EXPECT_TRUE(ui::testing::findViewWithText("DHL国际快递", view.get()));
    // With an empty second argument, the panel is expected to show CSUtil's default title.
    EXPECT_TRUE(ui::testing::findViewWithText(toolkit::CSUtil::defaultTitle()->utf8(), view.get()));
    // The panel is 185 points tall, and its scan button ends at x = 300.
    EXPECT_DOUBLE_EQ(view->frame().size.height, 185);
    EXPECT_DOUBLE_EQ(cg::RectGetMaxX(view->sqBtn()->frame()), 300);
    view->setText("SF1001");
    view->setRemark("外套");
    EXPECT_EQ(view->text(), "SF1001");
    EXPECT_EQ(view->remark(), "外套");
    view->resignFirstResponder();
    EXPECT_FALSE(view->textField()->isFirstResponder());
}

TEST_F(InputViewTest, RemarkKeepsAtMostTenCharacters)
{
    auto view = ExpressInputView::initWithExpress(makeExpressInfo("sf", "顺丰速运", 0), "牛仔裤");
    m_window->addSubview(view);
    auto remark = view->remarkField();
    ASSERT_TRUE(remark->becomeFirstResponder());
    remark->insertText("一二三四五六七八九十甲"); // 11 characters pasted at once: refused whole
    EXPECT_EQ(view->remark(), "");
    // An insert that would take the remark past ten characters is refused whole, not cut: nine and
    // then one make ten, and the eleventh is refused.
    remark->insertText("一二三四五六七八九");
    remark->insertText("十");
    remark->insertText("甲");
    EXPECT_EQ(view->remark(), "一二三四五六七八九十");
    // The number has no limit.
    ASSERT_TRUE(view->textField()->becomeFirstResponder());
    view->textField()->insertText("1234567890123456789012345");
    EXPECT_EQ(view->text(), "1234567890123456789012345");
}

TEST_F(InputViewTest, Pictures)
{
    // A title mixing Latin letters and Chinese, with number and remark filled in, is compared with
    // the input_panel reference at scales 1 and 2.
    auto view = ExpressInputView::initWithExpress(makeExpressInfo("sf", "顺丰速运", 0), "Amazon牛仔裤");
    view->setText("SF1001234567");
    view->setRemark("外套");
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*view, "input_panel", scale);
}

} // namespace
