// The detail screen's construction, its views and title bar, the title field and leaving.
#include "app/detail/order_info_view_controller.h"

#include "app/detail/order_follow_up.h"
#include "app/detail/order_waiting_work.h"
#include "app/shell/app_delegate.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"

namespace app {

namespace {

// Colours as RGBA components from 0 to 1: the root view's background, the title field's text and
// the finish label's text.
const cg::Color RootBackground { 0.83984375, 0.8828125, 0.921875, 1 };
const cg::Color TitleText { 0.40625, 0.46484375, 0.54296875, 1 };
const cg::Color DarkText { 0.31640625, 0.36328125, 0.40234375, 1 };
// The footer image's height. layoutViews counts it in the fixed part of the content height.
constexpr double FooterHeight = 61;
// layoutViews adds 24 to this for the gaps above and below the field: 12 + 22 + 12 puts the
// table's top at 46. With no rows, layoutViews gives 22 + 24 + 61 = 107, the height viewDidLoad
// first sets.
constexpr double TitleFieldHeight = 22;

// Returns null when the named image is not found. Otherwise the caps are half the width and half
// the height, truncated to int, so only the middle strip stretches; a 21×10 image gets caps of 10
// and 5.
std::shared_ptr<cg::Image> stretchedFromMiddle(const char* name)
{
    auto image = ui::imageNamed(name);
    if (!image)
        return nullptr;
    return image->stretchableImageWithLeftCapWidth(static_cast<int>(image->size().width / 2), static_cast<int>(image->size().height / 2));
}

} // namespace

// Null and zero-length strings count alike as empty.
bool OrderInfoViewController::isEmpty(const std::shared_ptr<ns::String>& text) { return !text || text->length() == 0; }
// A null string gives an empty std::string, never a null.
std::string OrderInfoViewController::textOf(const std::shared_ptr<ns::String>& text) { return text ? text->utf8() : std::string(); }

// A button of the given frame with one image for the normal state and one for the highlighted
// state; callers add the target and the accessibility label.
std::shared_ptr<ui::Button> OrderInfoViewController::imageButton(const cg::Rect& frame, const char* normal, const char* pressed)
{
    auto button = ui::Button::create(frame);
    button->setImage(ui::imageNamed(normal), ui::ControlStateNormal);
    button->setImage(ui::imageNamed(pressed), ui::ControlStateHighlighted);
    return button;
}

// This is the main screen's application-frame width, not this view's width; updateTitleBar uses it
// to put the right button 10 points from the edge.
double OrderInfoViewController::applicationWidth() { return ui::Screen::mainScreen().applicationFrame().size.width; }

// The screen's answers to its table, title field, sheets, alerts and picker; the screen owns
// this object and outlives it.
class OrderInfoViewController::Glue final : public ui::TableViewDataSource,
                                             public ui::TableViewDelegate,
                                             public ui::TextFieldDelegate,
                                             public ui::ActionSheetDelegate,
                                             public ui::AlertViewDelegate,
                                             public ExpressListViewControllerDelegate {
public:
    // Height, selection, the three text-field callbacks and the picker's choice are closures that
    // forward to the owner. Row count, cells, editing and button clicks are the overrides below.
    explicit Glue(OrderInfoViewController& owner)
        : m_owner(owner)
    {
        heightForRowAtIndexPath = [this](ui::TableView&, const ui::IndexPath& path) { return m_owner.heightForRow(path); };
        didSelectRowAtIndexPath = [this](ui::TableView& table, const ui::IndexPath& path) { m_owner.tableViewDidSelectRowAtIndexPath(table, path); };
        textFieldDidBeginEditing = [this](ui::TextField& field) { m_owner.textFieldDidBeginEditing(field); };
        textFieldShouldEndEditing = [this](ui::TextField& field) { return m_owner.textFieldShouldEndEditing(field); };
        textFieldShouldReturn = [this](ui::TextField& field) { return m_owner.textFieldShouldReturn(field); };
        expressListViewControllerDidSelectedExpress = [this](ExpressListViewController& picker, const std::shared_ptr<core::ExpressInfo>& express) {
            m_owner.expressListViewControllerDidSelectedExpress(picker, express);
        };
    }

    // The section argument is ignored: each section reports the order's number count as its rows.
    long numberOfRowsInSection(ui::TableView&, long) override { return static_cast<long>(m_owner.subExpressCount()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        return m_owner.cellForRow(table, path);
    }
    // Every row can be edited. Only the Delete style does anything, and it deletes that row
    // animated.
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool implementsCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override
    {
        if (style == ui::TableViewCellEditingStyle::Delete)
            m_owner.deleteSubExpressAtRow(path.row, true);
    }

    // The kind sheet and the item sheet share this delegate and are told apart by tag. A sheet
    // with any other tag is ignored.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override
    {
        if (sheet.tag() == KindSheetTag)
            m_owner.kindSheetClicked(index);
        else if (sheet.tag() == ItemSheetTag)
            m_owner.itemSheetClicked(sheet, index);
    }
    // Every alert goes to alertClicked with its index; no tag is checked here.
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override { m_owner.alertClicked(alert, index); }

private:
    OrderInfoViewController& m_owner;
};

// The same glue object, returned upcast to each delegate interface.
std::shared_ptr<ui::ActionSheetDelegate> OrderInfoViewController::sheetDelegate() const { return m_glue; }
std::shared_ptr<ui::AlertViewDelegate> OrderInfoViewController::alertDelegate() const { return m_glue; }
std::shared_ptr<ExpressListViewControllerDelegate> OrderInfoViewController::pickerDelegate() const { return m_glue; }

// Plain `new` is needed because the constructor is protected. A null order is replaced by a fresh
// bind object. Observers, whose closures capture `this`, are registered only after the shared_ptr
// exists.
std::shared_ptr<OrderInfoViewController> OrderInfoViewController::initWithOrder(std::shared_ptr<core::OrderBindObject> order)
{
    std::shared_ptr<OrderInfoViewController> controller(new OrderInfoViewController(order ? std::move(order) : core::OrderBindObject::create()));
    controller->observe();
    return controller;
}

// The glue stores only a reference to *this and does not call the owner while it is constructed.
OrderInfoViewController::OrderInfoViewController(std::shared_ptr<core::OrderBindObject> order)
    : m_data(std::move(order))
    , m_glue(std::make_shared<Glue>(*this))
{
}

// Covers a screen destroyed without going back. Delayed perform requests aimed at `this` are
// cancelled so that none runs on a destroyed object.
OrderInfoViewController::~OrderInfoViewController()
{
    stopObserving();
    ns::cancelPreviousPerformRequests(this);
}

void OrderInfoViewController::observe()
{
    // The order shown again: what the follow-up finished for it is this screen's to finish now.
    if (auto* work = OrderWaitingWork::shared().find(m_data.get()))
        work->left = false;
    auto center = ns::NotificationCenter::defaultCenter();
    // Creation results are filtered so that another screen's order never takes this one's id.
    // "query.exnum" is not filtered here: ActionQueryEX gets every such post.
    center->addObserver(this, "create.order", nullptr, [this](const auto& n) {
        if (isAboutThisOrder(*n))
            ActionGetOrderID(n->object());
    });
    center->addObserver(this, "query.exnum", nullptr, [this](const auto& n) { ActionQueryEX(n->object()); });
    // The flag lets stopObserving run twice, from back and then from the destructor, while
    // removing only once.
    m_observing = true;
}

void OrderInfoViewController::stopObserving()
{
    if (!m_observing)
        return;
    // removeObserver(this) drops every observer registered with this object, including those added
    // in viewDidLoad.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    m_observing = false;
}

// Loading.

void OrderInfoViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    auto& content = contentView();
    cg::Rect c = content->frame();
    // The height is first set to 107, the no-row height; layoutViews recomputes it at the end of
    // loading.
    content->setFrame(cg::RectMake(c.origin.x, c.origin.y, c.size.width, 107));
    double width = c.size.width;

    // The card starts 50 tall. With a flexible height it grows along with the content view.
    m_backgroundView = ui::ImageView::create(cg::RectMake(0, 0, width, 50));
    m_backgroundView->setImage(stretchedFromMiddle("exnum_item_bg.png"));
    m_backgroundView->setBackgroundColor(cg::Color::clearColor());
    m_backgroundView->setUserInteractionEnabled(true);
    m_backgroundView->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    content->addSubview(m_backgroundView);
    double cardWidth = m_backgroundView->frame().size.width;

    // The field has 25-point margins on each side; adjustTextFieldLayout uses the same minus-50
    // width when it widens the field.
    m_titleTextFiled = ui::TextField::create(cg::RectMake(25, 12, cardWidth - 50, TitleFieldHeight));
    m_titleTextFiled->setPlaceholder("运单备注(选填)，如：Amazon牛仔裤");
    m_titleTextFiled->setTextColor(TitleText);
    m_titleTextFiled->setFont(cg::Font::systemFontOfSize(16));
    m_titleTextFiled->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    m_titleTextFiled->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    m_titleTextFiled->setReturnKeyType(ui::ReturnKeyType::Done);
    auto header = m_data->order();
    // A missing order or a missing title leaves the field empty.
    m_titleTextFiled->setText(textOf(header ? header->title() : nullptr));
    m_titleTextFiled->setBackgroundColor(cg::Color::clearColor());
    m_titleTextFiled->setDelegate(m_glue);
    m_backgroundView->addSubview(m_titleTextFiled);

    m_finishLabel = ui::Label::create(cg::RectMake(260, 18, 40, 15));
    m_finishLabel->setText("已完成");
    m_finishLabel->setFont(cg::Font::systemFontOfSize(12));
    m_finishLabel->setTextColor(DarkText);
    m_finishLabel->setBackgroundColor(cg::Color::clearColor());
    m_backgroundView->addSubview(m_finishLabel);
    // Hidden unless the order exists and is done. This must follow the field's creation, because
    // setFinishLabelHidden also resizes and enables the field.
    setFinishLabelHidden(!(header && header->done()));

    // The table starts 12 below the field with zero height and grows with the card through its
    // flexible height.
    m_myTable = ui::TableView::create(cg::RectMake(10, cg::RectGetMaxY(m_titleTextFiled->frame()) + 12, cardWidth - 20, 0));
    m_myTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_myTable->setBackgroundColor(cg::Color::clearColor());
    m_myTable->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    m_myTable->setDataSource(m_glue);
    m_myTable->setTableDelegate(m_glue);
    m_backgroundView->addSubview(m_myTable);

    // The footer sits directly under the card, at y 50 at first. Its flexible top margin keeps it
    // at the bottom as the content view grows.
    m_footerView = ui::ImageView::create(cg::RectMake(0, cg::RectGetMaxY(m_backgroundView->frame()), width, FooterHeight));
    m_footerView->setImage(stretchedFromMiddle("exnum_bottom_bg.png"));
    m_footerView->setUserInteractionEnabled(true);
    m_footerView->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin);
    content->addSubview(m_footerView);
    m_addButton = imageButton(cg::RectMake(99, 5, 48, 48), "exnum_add_btn_nor.png", "exnum_add_btn_pressed.png");
    m_addButton->setAccessibilityLabel("add");
    m_addButton->addTarget(this, [this](ui::Control&, ui::Event*) { ActionAdd(); }, ui::ControlEventTouchUpInside);
    m_footerView->addSubview(m_addButton);
    // The scan button mirrors the add button from the right edge; at a width of 320 it sits at x
    // 174.
    m_scanButton = imageButton(cg::RectMake(width - 146, 5, 48, 48), "exnum_add_qr_btn_nor.png", "exnum_add_qr_btn_pressed.png");
    m_scanButton->setAccessibilityLabel("scan");
    m_scanButton->addTarget(this, [this](ui::Control&, ui::Event*) { ActionScan(); }, ui::ControlEventTouchUpInside);
    m_scanButton->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth);
    m_footerView->addSubview(m_scanButton);

    view()->setBackgroundColor(RootBackground);
    // layoutViews needs isViewLoaded, which is true by this point.
    layoutViews();
    updateTitleBar();

    // The mask covers the whole view, hidden. It sits just below the content view, so a tap
    // outside the content reaches it and calls ActionHideAll.
    m_maskView = ui::View::create(view()->bounds());
    m_maskView->setHidden(true);
    m_maskView->addGestureRecognizer(ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { ActionHideAll(); }));
    view()->insertSubviewBelow(m_maskView, content.get());

    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(this, core::ServerEngine::ErrorNotification, nullptr, [this](const auto& n) { ActionError(*n); });
    // The guide scene is shown only when a current app delegate exists.
    if (auto delegate = AppDelegate::current())
        delegate->showGuideScene(AppDelegate::FirstAddOrderLaunchKey);
    // Runs on the reply queue: it touches only the posted number.
    center->addObserver(this, "RequestExpressInfoDidFinish", nullptr, [](const auto& n) {
        // Objects that are not a SubExpress are ignored. The lambda captures nothing from the
        // screen.
        if (auto express = ns::as<core::SubExpress>(n->object()))
            express->setIsnew(0);
    });
}

void OrderInfoViewController::setFinishLabelHidden(bool hidden)
{
    m_finishLabel->setHidden(hidden);
    adjustTextFieldLayout();
}

// While the finish label shows, the field is disabled and given a fixed width of 238; otherwise it
// gets the card width minus 50, as in viewDidLoad.
void OrderInfoViewController::adjustTextFieldLayout()
{
    bool showing = !m_finishLabel->isHidden();
    m_titleTextFiled->setEnabled(!showing);
    cg::Rect f = m_titleTextFiled->frame();
    double width = showing ? 238 : m_backgroundView->frame().size.width - 50;
    m_titleTextFiled->setFrame(cg::RectMake(f.origin.x, f.origin.y, width, f.size.height));
}

void OrderInfoViewController::reloadData()
{
    // Does nothing until viewDidLoad has created the table.
    if (m_myTable)
        m_myTable->reloadData();
}

void OrderInfoViewController::layoutViews()
{
    if (!isViewLoaded())
        return;
    // The fixed part is 107, plus each row's height; for example, rows of 80 and 120 give 307.
    double height = TitleFieldHeight + 24 + FooterHeight;
    for (size_t row = 0; row < subExpressCount(); ++row)
        height += heightForRow({ 0, static_cast<long>(row) });
    // The height is capped at the view height minus the title view's height (0 when there is
    // none), plus 8.
    double limit = view()->frame().size.height - (titleView() ? titleView()->frame().size.height : 0) + 8;
    height = std::min(height, limit);
    auto& content = contentView();
    cg::Rect c = content->frame();
    content->setFrame(cg::RectMake(c.origin.x, c.origin.y, c.size.width, height));
}

void OrderInfoViewController::updateTitleBar()
{
    auto header = m_data->order();
    // The screen title depends only on whether the order has a service id. The right button below
    // depends only on whether the order has a title.
    setTitle(std::string(isEmpty(header ? header->orderID() : nullptr) ? "添加运单" : "运单详情"));
    double width = view()->frame().size.width;
    std::shared_ptr<ui::Button> button;
    if (!isEmpty(header ? header->title() : nullptr)) {
        button = imageButton(cg::RectMake(width - 55.5, 7, 51.5, 31), "btn_more_nor.png", "btn_more_pressed.png");
        button->setAccessibilityLabel("more");
        button->addTarget(this, [this](ui::Control&, ui::Event*) { ActionOper(); }, ui::ControlEventTouchUpInside);
    } else {
        button = imageButton(cg::RectMake(width - 55.5, 7, 51.5, 31), "btn_complete_nor.png", "btn_complete_pressed.png");
        button->setAccessibilityLabel("complete");
        button->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionDone(&sender); }, ui::ControlEventTouchUpInside);
    }
    setRightBarButton(button);
    cg::Rect f = button->frame();
    // The frame is recomputed after setRightBarButton: x = application width − button width − 10,
    // so 320 gives 258.5, and y = 6.
    button->setFrame(cg::RectMake(applicationWidth() - f.size.width - 10, 6, f.size.width, 31));
}

void OrderInfoViewController::endTitleEditing()
{
    // Resigning triggers textFieldShouldEndEditing, which saves a changed title.
    if (m_titleTextFiled && m_titleTextFiled->isFirstResponder())
        m_titleTextFiled->resignFirstResponder();
}

void OrderInfoViewController::ActionBack(ui::Control* sender)
{
    // While the title is being edited, a first back tap only ends the editing, which saves the
    // title, and the screen stays.
    if (m_titleTextFiled && m_titleTextFiled->isEditing()) {
        endTitleEditing();
        return;
    }
    // While the input panel shows, back closes it and clears the number an edit would replace, and
    // the screen stays.
    if (inputView()) {
        ActionHideAll();
        m_delExnum.clear();
        return;
    }
    auto header = m_data->order();
    // A number whose query is on its way counts as one of the order's: the order is kept for it.
    auto* work = OrderWaitingWork::shared().find(m_data.get());
    // Answered numbers are dropped first, so only an unanswered number keeps the order.
    if (work)
        work->dropAnswered();
    bool numberWaits = work && work->hasNumber();
    // The order is removed from the catalog only if all of these hold: the field is empty, there
    // are no rows, no number is waiting, and the order has a service id.
    if (m_titleTextFiled && m_titleTextFiled->text().empty() && subExpressCount() == 0 && !numberWaits && header && !isEmpty(header->orderID()))
        core::OrderCatalog::sharedOrderCatalog()->removeBindObject(m_data);
    // Observers go before the hand-over, so later results reach the follow-up and not this screen.
    stopObserving();
    handOverWaitingWork();
    DIruViewController::ActionBack(sender);
    // Saving comes after any removal above, so the saved list reflects it.
    saveListInBackground();
}

void OrderInfoViewController::handOverWaitingWork()
{
    auto delegate = AppDelegate::current();
    auto followUp = delegate ? delegate->orderFollowUp() : nullptr;
    // Without an app delegate or a follow-up, the waiting record is forgotten rather than
    // finished.
    if (followUp)
        followUp->followLeftOrder(m_data);
    else
        OrderWaitingWork::shared().forget(m_data.get());
}

// The title field.

void OrderInfoViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    // The text at the start of editing; textFieldShouldEndEditing compares against it.
    m_tmpTitle = field.text();
}

bool OrderInfoViewController::textFieldShouldEndEditing(ui::TextField& field)
{
    // An unchanged title sends nothing.
    if (field.text() == m_tmpTitle)
        return true;
    auto header = m_data->order();
    header->setTitle(ns::str(field.text()));
    // An order with a service id gets an update request; one without an id is created carrying the
    // title.
    if (!isEmpty(header->orderID()))
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
    else
        sendOrderCreation(header->title()); // none while one is on its way: its id brings the title
    return true;
}

bool OrderInfoViewController::textFieldShouldReturn(ui::TextField&)
{
    // Return ends editing the same way as back does; both paths save through
    // textFieldShouldEndEditing.
    endTitleEditing();
    return true;
}

void OrderInfoViewController::saveListInBackground()
{
    // The catalog is saved on a global queue with no completion; the caller does not wait.
    ns::dispatch::async(ns::dispatch::globalQueue(), [] { core::OrderCatalog::sharedOrderCatalog()->saveList(); });
}

void OrderInfoViewController::showTip(const std::string& message, long type)
{
    // The message and type are passed unchanged to the shared tip window.
    toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(message, type);
}

} // namespace app
