// The detail screen's menus and sheets: a row's sheet, the more menu, its alerts, and the
// screenshot share.
#include "app/detail/order_info_view_controller.h"
#include "app/base/vavar_share_server.h"
#include "app/shell/stat_event.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/image_named.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

namespace app {

// The sender is the row's action button. Its centre, converted into table coordinates, finds the
// row. m_tmpIndex keeps that row for itemSheetClicked. A done order offers only delete, while an
// open one offers four actions. The sheet's title is the courier's name.
void OrderInfoViewController::ActionMore(ui::Control& sender)
{
    cg::Point point = sender.convertPointToView(cg::Point { sender.bounds().size.width / 2, sender.bounds().size.height / 2 }, m_myTable.get());
    auto path = m_myTable->indexPathForRowAtPoint(point);
    auto express = path ? subExpressAt(path->row) : nullptr;
    if (!express)
        return;
    m_tmpIndex = path;
    logStatEvent("order_item_refresh", textOf(express->exid()));
    auto info = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(express->exid());
    auto header = m_data->order();
    std::vector<std::string> buttons;
    if (header && header->done())
        buttons = { "删除单号" };
    else
        buttons = { "立即更新", "编辑单号", "删除单号", "分享运单" };
    auto sheet = ui::ActionSheet::create(textOf(info ? info->name() : nullptr), sheetDelegate(), std::string("取消"), std::nullopt, buttons);
    sheet->setTag(ItemSheetTag);
    auto window = ui::WindowServer::shared().keyWindow();
    sheet->showInView(window ? window->shared() : view());
}

// Buttons are told apart by title rather than index, because the set of buttons depends on whether
// the order is done. The row is read again, and a row that has gone does nothing.
void OrderInfoViewController::itemSheetClicked(ui::ActionSheet& sheet, long index)
{
    if (index == sheet.cancelButtonIndex() || !m_tmpIndex)
        return;
    std::string title = sheet.buttonTitleAtIndex(index);
    long row = m_tmpIndex->row;
    auto express = subExpressAt(row);
    if (!express)
        return;
    auto header = m_data->order();
    if (title == "立即更新") {
        // The step stays at updating until a result in ActionQueryEX settles it.
        m_data->setStep(StepUpdating);
        core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), express->exid(), express->exnum());
        reloadData();
        logStatEvent("od_item_refresh", "");
    } else if (title == "编辑单号") {
        auto info = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(express->exid());
        // showInputView sets m_tmpExid from info, which may be null, so the row's own id is
        // written after it. m_delExnum together with the updating step marks this as an edit of
        // that number.
        showInputView(info, textOf(express->exnum()), textOf(express->remark()));
        m_tmpExid = textOf(express->exid());
        m_data->setStep(StepUpdating);
        m_delExnum = textOf(express->exnum());
    } else if (title == "删除单号") {
        deleteSubExpressAtRow(row, false);
    } else if (title == "分享运单") {
        prepareToShare();
    }
}

// The title bar's buttons and the more menu.

std::shared_ptr<ui::Button> OrderInfoViewController::createMenuItemWithFrame(const cg::Rect& frame, const std::string& title)
{
    auto button = ui::Button::create(frame);
    button->setTitle(title, ui::ControlStateNormal);
    button->titleLabel()->setFont(cg::Font::systemFontOfSize(15));
    button->setTitleColor(cg::Color::whiteColor(), ui::ControlStateNormal);
    button->setBackgroundImage(ui::imageNamed("more_btn_bg_nor.png"), ui::ControlStateNormal);
    button->setBackgroundImage(ui::imageNamed("more_btn_bg_pressed.png"), ui::ControlStateHighlighted);
    // ActionClickMoreMenu acts on these titles, so any title here must match one tested there.
    button->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionClickMoreMenu(sender); }, ui::ControlEventTouchUpInside);
    return button;
}

std::shared_ptr<toolkit::PopTipView> OrderInfoViewController::createMoreMenu()
{
    auto header = m_data->order();
    bool done = header && header->done();
    std::vector<std::string> titles = done ? std::vector<std::string> { "截图分享", "取消标记完成", "删除运单" }
                                           : std::vector<std::string> { "截图分享", "更新运单", "标记完成", "删除运单" };
    // The height is 10 points on top plus 35 per item: 3 items give 115 and 4 give 150.
    auto container = ui::View::create(cg::RectMake(0, 0, 100, done ? 115 : 150));
    container->setBackgroundColor(cg::Color::clearColor());
    double y = 10;
    for (auto& title : titles) {
        container->addSubview(createMenuItemWithFrame(cg::RectMake(10, y, 90, 30), title));
        y += 35;
    }
    auto menu = toolkit::PopTipView::initWithCustomView(container);
    menu->setBackgroundColor(cg::Color { 0.15234375, 0.15234375, 0.15234375, 0.8 });
    // Tap-to-dismiss is off. The menu closes through ActionOper, a menu item, or ActionHideAll
    // from the mask.
    menu->setDisableTapToDismiss(true);
    return menu;
}

void OrderInfoViewController::dismissMoreMenu()
{
    if (m_moreMenu)
        m_moreMenu->dismissAnimated(true);
    // The reset pointer is what ActionOper reads as a closed menu.
    m_moreMenu.reset();
}

void OrderInfoViewController::ActionOper()
{
    // A clear mask is raised to the front to catch touches outside the menu. The second press
    // hides the mask and closes the menu.
    m_maskView->setBackgroundColor(cg::Color::clearColor());
    view()->bringSubviewToFront(m_maskView.get());
    if (m_moreMenu) {
        m_maskView->setHidden(true);
        dismissMoreMenu();
        return;
    }
    m_maskView->setHidden(false);
    m_moreMenu = createMoreMenu();
    m_moreMenu->presentPointingAtView(rightBarButton(), view(), true);
    logStatEvent("od_handle_btn", "");
}

void OrderInfoViewController::ActionDone(ui::Control* sender)
{
    ActionBack(sender);
}

void OrderInfoViewController::ActionClickMoreMenu(ui::Control& sender)
{
    // The mask is hidden and the menu dismissed whichever item was chosen. A sender with no title
    // matches no branch.
    m_maskView->setHidden(true);
    auto* button = dynamic_cast<ui::Button*>(&sender);
    std::string title = button ? button->currentTitle().value_or("") : std::string();
    auto header = m_data->order();
    if (title == "截图分享") {
        prepareToShare();
    } else if (title == "更新运单") {
        updateExpressInfo();
    } else if (title == "标记完成") {
        auto alert = ui::AlertView::create("提示", "标记完成运单，将不再收到该运单的更新提醒，确定标记完成？", alertDelegate(), std::string("取消"), { "确定" });
        alert->setTag(DoneAlertTag);
        alert->show();
    } else if (title == "删除运单") {
        auto alert = ui::AlertView::create("提示", "确定删除该运单？", alertDelegate(), std::string("取消"), { "确定" });
        alert->setTag(DeleteAlertTag);
        alert->show();
    } else if (title == "取消标记完成") {
        // Clears the done flag locally, hides the finished label, and sends the updated order to
        // the service.
        header->setDone(0);
        setFinishLabelHidden(true);
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
        reloadData();
    }
    dismissMoreMenu();
}

void OrderInfoViewController::alertClicked(ui::AlertView& alert, long index)
{
    // Only index 1, the confirm button, acts.
    if (index != 1)
        return;
    auto header = m_data->order();
    if (alert.tag() == DoneAlertTag) {
        header->setDone(1);
        // Marking done settles the step and saves the catalog now, besides sending the change to
        // the service.
        m_data->setStep(StepSettled);
        setFinishLabelHidden(false);
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
        core::OrderCatalog::sharedOrderCatalog()->saveList();
        reloadData();
    } else if (alert.tag() == DeleteAlertTag) {
        deleteOrder();
        stopObserving();
        // A creation on its way ends in the order's deletion on the service, without the screen.
        handOverWaitingWork();
        DIruViewController::ActionBack(nullptr);
    }
}

void OrderInfoViewController::ActionHideAll()
{
    // Closes the menu and the panel together. When the panel held an edit, clearing m_delExnum and
    // moving out of updating stops a later confirm from being taken as that edit.
    m_maskView->setHidden(true);
    m_maskView->setBackgroundColor(cg::Color::clearColor());
    dismissMoreMenu();
    if (inputView()) {
        hideInputView();
        // A cancelled edit replaces nothing.
        if (!m_delExnum.empty()) {
            m_delExnum.clear();
            if (m_data->step() == StepUpdating)
                m_data->setStep(StepSettled);
        }
    }
}

void OrderInfoViewController::prepareToShare()
{
    // m_hideExNum makes cellForRow hide the numbers, and the bar buttons and title are hidden for
    // the picture.
    m_hideExNum = true;
    if (rightBarButton())
        rightBarButton()->setHidden(true);
    if (leftBarButton())
        leftBarButton()->setHidden(true);
    setTitle(nullptr);
    reloadData();
    // Masked, shot and restored within this pass of the main loop: the masked screen goes into
    // the screenshot only, and the user sees the sheet come up over the screen as it was. The
    // menu that asked goes at once, so as not to be in the picture.
    if (m_moreMenu)
        m_moreMenu->dismissAnimated(false);
    m_moreMenu.reset();
    // Lays out the pending views now, so the screenshot taken next shows the masked state.
    ui::layoutPendingViews();
    VavarShareServer::sharedVavarShareServer()->shareScreenShotWithActionSheetTitle("截图分享（已隐藏单号）");
    restoreViewState();
}

void OrderInfoViewController::restoreViewState()
{
    // updateTitleBar restores the title, and the reload shows the numbers again.
    m_hideExNum = false;
    updateTitleBar();
    if (leftBarButton())
        leftBarButton()->setHidden(false);
    reloadData();
}

} // namespace app
