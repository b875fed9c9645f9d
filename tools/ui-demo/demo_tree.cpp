/*
 * Builds the demo's controller tree and its pictures. A tab bar holds four controllers: a
 * navigation stack ending in a twelve-row waybill table, a navigation stack over a message screen,
 * and two plain tabs. Each tab gets a title and an icon drawn into an offscreen image context. The
 * helpers fill the `DemoTree` fields as they build, so tests reach the table, label, button and
 * card directly. The table's data source is kept in the tree because the table holds it weakly.
 * Separate functions show an alert and an action sheet over the finished tree.
 */
#include "tools/ui-demo/demo_tree.h"

#include "platform/graphics/context.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <string>

namespace ui_demo {

namespace {

using cg::Color;
using cg::RectMake;

// A 30-point tab icon drawn at scale 2: a square, a disc, a triangle or a cross.
std::shared_ptr<cg::Image> tabIcon(int kind)
{
    // Draws 30 by 30 points at scale 2, giving 60 by 60 pixels. Every begin is paired with
    // `GraphicsEndImageContext` after the image is taken.
    cg::GraphicsBeginImageContextWithOptions({ 30, 30 }, false, 2);
    cg::Context& context = *cg::GraphicsGetCurrentContext();
    context.setFillColor(Color::blackColor());
    // Kind 0 is a square, 1 a disc, 2 a triangle, and any other value a cross. `showDemoTree`
    // passes 0 to 3, so the fourth tab gets the cross.
    switch (kind) {
    case 0: context.fillRect(RectMake(5, 5, 20, 20)); break;
    case 1: context.fillEllipseInRect(RectMake(4, 4, 22, 22)); break;
    case 2:
        context.beginPath();
        context.moveToPoint(15, 3);
        context.addLineToPoint(27, 26);
        context.addLineToPoint(3, 26);
        context.closePath();
        context.fillPath();
        break;
    default:
        // Two 6-point bars, each 24 long, centred on (15, 15).
        context.fillRect(RectMake(3, 12, 24, 6));
        context.fillRect(RectMake(12, 3, 6, 24));
        break;
    }
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

// A small rounded green button face with a darker rim, stretched from its middle point.
std::shared_ptr<cg::Image> buttonBackground()
{
    cg::GraphicsBeginImageContextWithOptions({ 21, 21 }, false, 2);
    cg::Context& context = *cg::GraphicsGetCurrentContext();
    cg::Path outline;
    // The full 21-point rounded rect is filled dark green. The gradient face below is inset by 1
    // point, so that green shows only as the rim.
    outline.addRoundedRect(RectMake(0, 0, 21, 21), 8);
    context.addPath(outline);
    context.setFillColor(Color(0.13, 0.5, 0.2));
    context.fillPath();
    cg::Path face;
    face.addRoundedRect(RectMake(1, 1, 19, 19), 7);
    // The clip is saved and restored so it limits only the gradient; the image taken afterwards
    // includes both rim and face.
    context.saveGState();
    context.addPath(face);
    context.clip();
    auto gradient = cg::Gradient::create({ Color(0.45, 0.82, 0.4), Color(0.2, 0.62, 0.27) });
    context.drawLinearGradient(*gradient, { 0, 1 }, { 0, 20 }, 0);
    context.restoreGState();
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    // Left and top caps of 10 leave one stretchable point in the middle of the 21-point image (10
    // + 1 + 10), so the rounded corners keep their shape at any button size.
    return image->stretchableImageWithLeftCapWidth(10, 10);
}

// A card filled with a vertical gradient, with the tracking status written on it.
class GradientCard final : public ui::View {
public:
    static std::shared_ptr<GradientCard> create(const cg::Rect& frame) { return std::shared_ptr<GradientCard>(new GradientCard(frame)); }
    std::string_view className() const override { return "DemoGradientCard"; }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        // Created once and shared by every card's drawing.
        static const auto gradient = cg::Gradient::create({ Color(0.98, 0.62, 0.2), Color(0.86, 0.25, 0.2) });
        // Runs from the top of the bounds to their bottom, whatever height the card is given.
        context.drawLinearGradient(*gradient, { 0, 0 }, { 0, cg::RectGetMaxY(bounds()) }, 0);
    }

private:
    using View::View;
};

const char* const statuses[] = { "已签收", "派送中", "运输中", "已揽收" };

class WaybillRows final : public ui::TableViewDataSource {
public:
    // A fixed 12 rows, whatever the section.
    long numberOfRowsInSection(ui::TableView&, long) override { return 12; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        // Reuses a cell scrolled off screen when there is one and creates a Subtitle cell only
        // when there is none.
        auto cell = table.dequeueReusableCellWithIdentifier("waybill");
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, "waybill");
        // Numbers step by 7: row 0 shows 1024338812 and row 3 shows 1024338833. The status cycles
        // every four rows, so row 5 takes `statuses[1]`.
        cell->textLabel()->setText("运单 " + std::to_string(1024338812 + path.row * 7));
        cell->detailTextLabel()->setText(statuses[path.row % 4]);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

std::shared_ptr<ui::ViewController> waybillList(DemoTree& tree)
{
    auto list = ui::ViewController::create();
    list->setTitle("我的运单");
    // The autoresizing mask lets the table follow its controller's view from the 320 by 367
    // starting frame.
    tree.table = ui::TableView::create(RectMake(0, 0, 320, 367));
    tree.table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tree.table->setRowHeight(52);
    // Kept in the tree because the table holds its data source weakly; without this the data
    // source would be destroyed on return.
    tree.rows = std::make_shared<WaybillRows>();
    tree.table->setDataSource(tree.rows);
    list->setView(tree.table);
    list->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Edit));
    return list;
}

std::shared_ptr<ui::ViewController> messageScreen(DemoTree& tree)
{
    auto screen = ui::ViewController::create();
    screen->setTitle("消息");
    auto& view = screen->view();
    view->setBackgroundColor(Color(0.94, 0.94, 0.96));

    auto bubble = ui::View::create(RectMake(15, 15, 290, 116));
    bubble->setBackgroundColor(Color::whiteColor());
    bubble->layer()->setCornerRadius(8);
    tree.wrappedLabel = ui::Label::create(RectMake(10, 10, 270, 96));
    tree.wrappedLabel->setText("您的快递已到达派送点，快递员将于今天下午送达，请保持电话畅通。如需改约时间，请点击下方按钮联系派送员。");
    // Zero lines means the text wraps onto as many lines as it needs within the label's 96-point
    // height.
    tree.wrappedLabel->setNumberOfLines(0);
    tree.wrappedLabel->setFont(cg::Font::systemFontOfSize(16));
    // With no background colour, the white bubble shows through behind the text.
    tree.wrappedLabel->setBackgroundColor(std::nullopt);
    bubble->addSubview(tree.wrappedLabel);
    view->addSubview(bubble);

    // The Custom type draws only the background image and title set below.
    tree.button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    tree.button->setFrame(RectMake(15, 146, 290, 44));
    tree.button->setBackgroundImage(buttonBackground(), ui::ControlStateNormal);
    tree.button->setTitle("联系派送员", ui::ControlStateNormal);
    tree.button->setTitleColor(Color::whiteColor(), ui::ControlStateNormal);
    tree.button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(18));
    tree.button->titleLabel()->setShadowColor(Color(0, 0, 0, 0.35));
    tree.button->titleLabel()->setShadowOffset({ 0, -1 });
    view->addSubview(tree.button);

    // Placed at y 216, below the button, which ends at 146 + 44 = 190.
    auto card = GradientCard::create(RectMake(25, 216, 270, 110));
    card->layer()->setShadowColor(Color::blackColor());
    card->layer()->setShadowOpacity(0.5);
    card->layer()->setShadowOffset({ 0, 4 });
    card->layer()->setShadowRadius(6);
    auto caption = ui::Label::create(RectMake(15, 15, 240, 80));
    caption->setText("运单 1024338812\n派送中 · 预计 15:00 前送达");
    // Two lines, one for each part of the caption around its newline.
    caption->setNumberOfLines(2);
    caption->setFont(cg::Font::boldSystemFontOfSize(17));
    caption->setTextColor(Color::whiteColor());
    caption->setShadowColor(Color(0, 0, 0, 0.3));
    caption->setShadowOffset({ 0, 1 });
    caption->setBackgroundColor(std::nullopt);
    card->addSubview(caption);
    view->addSubview(card);
    tree.gradientCard = card;
    return screen;
}

std::shared_ptr<ui::ViewController> plainTab(const char* title)
{
    auto tab = ui::ViewController::create();
    tab->setTitle(title);
    tab->view()->setBackgroundColor(Color(0.94, 0.94, 0.96));
    return tab;
}

} // namespace

DemoTree showDemoTree()
{
    DemoTree tree;
    tree.window = ui::Window::create();
    tree.window->setBackgroundColor(Color::blackColor());

    auto home = ui::ViewController::create();
    home->setTitle("首页");
    tree.waybills = ui::NavigationController::createWithRootViewController(home);
    // Pushed without animation on top of the home controller, so the first tab opens on the list
    // with home beneath it.
    tree.waybills->pushViewController(waybillList(tree), false);
    tree.messages = ui::NavigationController::createWithRootViewController(messageScreen(tree));

    tree.tabs = ui::TabBarController::create();
    tree.tabs->setViewControllers({ tree.waybills, tree.messages, plainTab("扫描"), plainTab("设置") });
    const char* titles[] = { "运单", "消息", "扫描", "设置" };
    // The `titles` array and the icon kinds line up by index with the four controllers passed just
    // above.
    for (int i = 0; i < 4; ++i) {
        auto& controller = tree.tabs->viewControllers()[static_cast<size_t>(i)];
        controller->tabBarItem()->setTitle(titles[i]);
        controller->tabBarItem()->setImage(tabIcon(i));
    }
    tree.messages->tabBarItem()->setBadgeValue("3");
    tree.window->addSubview(tree.tabs->view());
    tree.window->makeKeyAndVisible();
    // Runs pending layout before returning, so callers see the views laid out.
    ui::layoutPendingViews();
    return tree;
}

std::shared_ptr<ui::AlertView> showDemoAlert()
{
    // A title, a message, a cancel button and one confirming button.
    auto alert = ui::AlertView::create("提示", "确定要删除运单 1024338812 吗？删除后不能恢复。", {}, "取消", { "删除" });
    alert->show();
    return alert;
}

std::shared_ptr<ui::ActionSheet> showDemoActionSheet(const DemoTree& tree)
{
    // A cancel button, a destructive button and three choices, shown in the tree's window.
    auto sheet = ui::ActionSheet::create("分享运单", {}, "取消", "删除运单", { "短信", "邮件", "复制单号" });
    sheet->showInView(tree.window);
    return sheet;
}

} // namespace ui_demo
