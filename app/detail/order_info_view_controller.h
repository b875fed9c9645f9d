// OrderInfoViewController: the order detail screen, where an order is made and kept: its title,
// its courier numbers (added by hand through the kind sheet, the courier picker and the number
// input panel), refreshing, editing and deleting single numbers, marking the order done or not,
// and deleting it. It creates the order on the tracking service when it has no id yet and
// follows the service's results as notifications.
//
// For: the orders tab (a row, or the add button with no order) and the shell's failure routing.
// Not for: the order list (the orders tab), the reply merging (the service client) or the
// failure routing of the shell, which reads data(), tmpExid() and tmpExnum() of the visible
// detail screen and may post "create.order" with a local "$" id or "query.exnum" for it.
// Rules:
//  - Main thread only, apart from the "RequestExpressInfoDidFinish" observer, which runs on the
//    reply queue and touches nothing but the posted courier number.
//  - This screen owns the order update state `step` (0 idle or adding, 1 offline fallback,
//    2 new number queried, 3 settled, 4 refresh or edit running). Results of one name reach
//    the orders tab first (it registers at start-up); the edit clean-up at step 3 relies on it.
//  - What the order waits for from the service (its creation, the number confirmed and not yet
//    answered, a title edited or a delete asked for meanwhile) is its OrderWaitingWork record, the
//    one the follow-up finishes after back; `step` is what the rows show. Both are read: a number
//    confirmed is sent whatever answered before it, and the creation's answer queries it.
//  - A "create.order" result is taken only when the client names this screen's order in it, so
//    that two screens never give their orders the same id; one creation per order is on its way
//    at a time, and a number confirmed meanwhile waits for its id.
//  - Nothing the user confirmed is lost by going back: a creation or a new number's query still
//    on its way is handed to the shell's OrderFollowUp, which finishes it as the screen would.
//  - An edit that is confirmed unchanged or cancelled leaves nothing behind. A confirmed edit's
//    number waits in the order's waiting work naming the number it replaces, which is deleted
//    only once the new one is in the order, whatever other answer comes first; a failed one keeps
//    the typed number offline in the old one's place. The screen, the follow-up after back and
//    the end of life finish it alike.
//  - A number the person removes (deleted, or replaced by an edit) is removed through the order
//    (removeSubExpress), so that an answer already on its way does not bring it back.
//  - Observers are kept until the back action (or destruction) removes them.
#pragma once

#include "app/base/diru_view_controller.h"
#include "app/detail/express_input_view.h"
#include "app/detail/order_info_cell.h"
#include "app/detail/order_waiting_work.h"
#include "app/picker/express_list_view_controller.h"

#include "core/model/order_objects.h"
#include "toolkit/tips/pop_tip_view.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/index_path.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "reader/reader_view_controller.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The tip a number keeps when its query could not reach the service, on the screen or after it.
inline constexpr const char* OrderOfflineTip = "网络连失败，请检查后重试";

class OrderInfoViewController : public DIruViewController, public reader::CodeReaderDelegate {
public:
    static constexpr long InputViewTag = 105;
    static constexpr long KindSheetTag = 115;
    static constexpr long DoneAlertTag = 109;
    static constexpr long DeleteAlertTag = 100;
    static constexpr long ItemSheetTag = 116;
    static constexpr size_t MaxSubExpress = 5;

    // Update states of an order.
    enum Step : int32_t { StepIdle = 0, StepOffline = 1, StepQuerying = 2, StepSettled = 3, StepUpdating = 4 };

    // The screen of an order, or of a new one (nil) that is made here and joins the order list
    // once the service gives it an id.
    static std::shared_ptr<OrderInfoViewController> initWithOrder(std::shared_ptr<core::OrderBindObject> order);
    ~OrderInfoViewController() override;
    std::string_view className() const override { return "OrderInfoViewController"; }

    void viewDidLoad() override;
    void reloadData();
    void layoutViews();
    void updateTitleBar();
    void adjustTextFieldLayout();
    void setFinishLabelHidden(bool hidden);
    // A tap on the mask: closes the menu and the input panel.
    void ActionHideAll();

    // Adding a number.
    bool canAddSubExpress();
    void ActionAdd();
    // The camera reader, presented over this screen; its first code read becomes a number.
    void ActionScan();
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController& reader, const std::shared_ptr<ns::Dictionary>& info) override;
    void showInputView(const std::shared_ptr<core::ExpressInfo>& express, const std::string& text, const std::string& remark);
    void expressListViewControllerDidSelectedExpress(ExpressListViewController& picker, const std::shared_ptr<core::ExpressInfo>& express);
    void ActionComfirm();
    // Scanned courier-number text: "number", or "number##<enciphered company id>[||...]".
    void setQRExnum(const std::string& text);

    // Sending and results.
    void requestNewExpress();
    void requestSyncExpress();
    void updateExpressInfo();
    void deleteOrder();
    void ActionGetOrderID(const ns::Id& object);
    void ActionQueryEX(const ns::Id& object);
    void ActionError(const ns::Notification& notification);

    // Rows.
    void ActionMore(ui::Control& sender);
    void deleteSubExpressAtRow(long row, bool animated);
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath);

    // The title bar's buttons and the more menu.
    void ActionOper();
    void ActionDone(ui::Control* sender);
    void ActionClickMoreMenu(ui::Control& sender);
    void prepareToShare();
    void restoreViewState();
    void ActionBack(ui::Control* sender) override;

    // The title field.
    void textFieldDidBeginEditing(ui::TextField& field);
    bool textFieldShouldEndEditing(ui::TextField& field);
    bool textFieldShouldReturn(ui::TextField& field);

    const std::shared_ptr<core::OrderBindObject>& data() const { return m_data; }
    const std::string& tmpExid() const { return m_tmpExid; }
    const std::string& tmpExnum() const { return m_tmpExnum; }
    const std::string& delExnum() const { return m_delExnum; }
    const std::string& tmpTitle() const { return m_tmpTitle; }
    const std::vector<ui::IndexPath>& expandCellArrray() const { return m_expandCellArrray; }
    bool hideExNum() const { return m_hideExNum; }
    bool addFromQR() const { return m_addFromQR; }
    // The order's "create.order" is on its way (its waiting work says so).
    bool isCreatingOrder() const;

    const std::shared_ptr<ui::TableView>& myTable() const { return m_myTable; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return m_backgroundView; }
    const std::shared_ptr<ui::ImageView>& footerView() const { return m_footerView; }
    const std::shared_ptr<ui::TextField>& titleTextFiled() const { return m_titleTextFiled; }
    const std::shared_ptr<ui::Label>& finishLabel() const { return m_finishLabel; }
    const std::shared_ptr<ui::View>& maskView() const { return m_maskView; }
    const std::shared_ptr<toolkit::PopTipView>& moreMenu() const { return m_moreMenu; }
    const std::shared_ptr<ui::Button>& addButton() const { return m_addButton; }
    const std::shared_ptr<ui::Button>& scanButton() const { return m_scanButton; }
    // The number input panel while it shows; nil otherwise.
    std::shared_ptr<ExpressInputView> inputView() const;

protected:
    // For a subclass's own factory: construct, then observe() once the object is shared.
    explicit OrderInfoViewController(std::shared_ptr<core::OrderBindObject> order);
    void observe();

private:
    class Glue;
    void stopObserving();

    std::shared_ptr<core::SubExpress> subExpressAt(long row) const;
    size_t subExpressCount() const;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    double heightForRow(const ui::IndexPath& indexPath) const;
    bool isExpanded(long row) const;
    void shiftExpandedRows();
    void showKindSheet(const std::string& title);
    void kindSheetClicked(long index);
    void itemSheetClicked(ui::ActionSheet& sheet, long index);
    void alertClicked(ui::AlertView& alert, long index);
    void dismissMoreMenu();
    std::shared_ptr<toolkit::PopTipView> createMoreMenu();
    std::shared_ptr<ui::Button> createMenuItemWithFrame(const cg::Rect& frame, const std::string& title);
    void hideInputView();
    void endTitleEditing();
    void sendOrderCreation(const std::shared_ptr<ns::String>& title);
    // A creation's answer or failure that the client tells about this screen's order.
    bool isAboutThisOrder(const ns::Notification& notification) const;
    // On leaving: what waits for the service goes on without the screen.
    void handOverWaitingWork();
    std::shared_ptr<ns::String> titleOrDefault() const;
    // A number confirmed and not yet answered: the offline message.
    std::shared_ptr<core::SubExpress> offlinePlaceholder(const std::string& exid, const std::string& exnum) const;
    // Waiting numbers whose query failed: placeholders at the end of the rows; the order stays
    // querying while another waiting number's query is on its way.
    void keepOfflineOnScreen(const std::vector<OrderWaitingWork::Number>& numbers);
    // Settled, or querying while a waiting number's query is on its way.
    void settleUnlessQuerying();
    // An edit of an order that has only its local id: `delExnum` gives way to `tmpExnum` in the order.
    void replaceEditedNumberLocally();
    void saveListInBackground();
    void showTip(const std::string& message, long type);

    // The glue as each kind of delegate, for the source files that do not see its class.
    std::shared_ptr<ui::ActionSheetDelegate> sheetDelegate() const;
    std::shared_ptr<ui::AlertViewDelegate> alertDelegate() const;
    std::shared_ptr<ExpressListViewControllerDelegate> pickerDelegate() const;

    // Small helpers shared by the screen's source files.
    static bool isEmpty(const std::shared_ptr<ns::String>& text);
    static std::string textOf(const std::shared_ptr<ns::String>& text);
    static std::shared_ptr<ui::Button> imageButton(const cg::Rect& frame, const char* normal, const char* pressed);
    static double applicationWidth();

    std::shared_ptr<ui::TableView> m_myTable;
    std::shared_ptr<ui::ImageView> m_backgroundView;
    std::shared_ptr<ui::ImageView> m_footerView;
    std::shared_ptr<ui::TextField> m_titleTextFiled;
    std::shared_ptr<toolkit::PopTipView> m_moreMenu;
    std::shared_ptr<ui::View> m_maskView;
    std::shared_ptr<ui::Label> m_finishLabel;
    bool m_addFromQR = false;
    bool m_hideExNum = false;
    std::string m_tmpTitle;
    std::string m_delExnum;
    std::optional<ui::IndexPath> m_tmpIndex;
    std::vector<ui::IndexPath> m_expandCellArrray;
    std::shared_ptr<core::OrderBindObject> m_data;
    std::string m_tmpExid;
    std::string m_tmpExnum;

    std::shared_ptr<ui::Button> m_addButton;
    std::shared_ptr<ui::Button> m_scanButton;
    std::shared_ptr<Glue> m_glue;
    std::weak_ptr<ExpressListViewController> m_picker;
    bool m_observing = false;
};

} // namespace app
