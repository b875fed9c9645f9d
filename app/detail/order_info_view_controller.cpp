#include "app/shell/stat_event.h"
#include "app/detail/order_info_view_controller.h"

#include "app/shell/app_delegate.h"

#include "core/service/cipher_util.h"
#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace app {

namespace {

const cg::Color RootBackground { 0.83984375, 0.8828125, 0.921875, 1 };
const cg::Color TitleText { 0.40625, 0.46484375, 0.54296875, 1 };
const cg::Color DarkText { 0.31640625, 0.36328125, 0.40234375, 1 };
constexpr double FooterHeight = 61;
constexpr double TitleFieldHeight = 22;
constexpr const char* OfflineMessage = "网络连失败，请检查后重试";

bool isEmpty(const std::shared_ptr<ns::String>& text) { return !text || text->length() == 0; }
std::string textOf(const std::shared_ptr<ns::String>& text) { return text ? text->utf8() : std::string(); }

std::shared_ptr<cg::Image> stretchedFromMiddle(const char* name)
{
    auto image = ui::imageNamed(name);
    if (!image)
        return nullptr;
    return image->stretchableImageWithLeftCapWidth(static_cast<int>(image->size().width / 2), static_cast<int>(image->size().height / 2));
}

std::shared_ptr<ui::Button> imageButton(const cg::Rect& frame, const char* normal, const char* pressed)
{
    auto button = ui::Button::create(frame);
    button->setImage(ui::imageNamed(normal), ui::ControlStateNormal);
    button->setImage(ui::imageNamed(pressed), ui::ControlStateHighlighted);
    return button;
}

double applicationWidth() { return ui::Screen::mainScreen().applicationFrame().size.width; }

// Which request an "error" result was for: a reply names its command; a transfer failure may
// carry it in its user info.
std::string failedCommand(const ns::Id& object)
{
    std::shared_ptr<ns::Dictionary> info;
    if (auto reply = ns::as<ns::Dictionary>(object))
        info = reply;
    else if (auto error = ns::as<ns::Error>(object))
        info = error->userInfo();
    auto cmd = info ? info->objectForKeyAs<ns::String>("cmd") : nullptr;
    return textOf(cmd);
}

} // namespace

// The screen's answers to its table, title field, sheets, alerts and picker; the screen owns
// this object and outlives it.
class OrderInfoViewController::Glue final : public ui::TableViewDataSource,
                                             public ui::TableViewDelegate,
                                             public ui::TextFieldDelegate,
                                             public ui::ActionSheetDelegate,
                                             public ui::AlertViewDelegate,
                                             public ExpressListViewControllerDelegate {
public:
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

    long numberOfRowsInSection(ui::TableView&, long) override { return static_cast<long>(m_owner.subExpressCount()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        return m_owner.cellForRow(table, path);
    }
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool implementsCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override
    {
        if (style == ui::TableViewCellEditingStyle::Delete)
            m_owner.deleteSubExpressAtRow(path.row, true);
    }

    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override
    {
        if (sheet.tag() == KindSheetTag)
            m_owner.kindSheetClicked(index);
        else if (sheet.tag() == ItemSheetTag)
            m_owner.itemSheetClicked(sheet, index);
    }
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override { m_owner.alertClicked(alert, index); }

private:
    OrderInfoViewController& m_owner;
};

std::shared_ptr<OrderInfoViewController> OrderInfoViewController::initWithOrder(std::shared_ptr<core::OrderBindObject> order)
{
    std::shared_ptr<OrderInfoViewController> controller(new OrderInfoViewController(order ? std::move(order) : core::OrderBindObject::create()));
    controller->observe();
    return controller;
}

OrderInfoViewController::OrderInfoViewController(std::shared_ptr<core::OrderBindObject> order)
    : m_data(std::move(order))
    , m_glue(std::make_shared<Glue>(*this))
{
}

OrderInfoViewController::~OrderInfoViewController()
{
    stopObserving();
    ns::cancelPreviousPerformRequests(this);
}

void OrderInfoViewController::observe()
{
    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(this, "create.order", nullptr, [this](const auto& n) { ActionGetOrderID(n->object()); });
    center->addObserver(this, "query.exnum", nullptr, [this](const auto& n) { ActionQueryEX(n->object()); });
    m_observing = true;
}

void OrderInfoViewController::stopObserving()
{
    if (!m_observing)
        return;
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    m_observing = false;
}

// Loading.

void OrderInfoViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    auto& content = contentView();
    cg::Rect c = content->frame();
    content->setFrame(cg::RectMake(c.origin.x, c.origin.y, c.size.width, 107));
    double width = c.size.width;

    m_backgroundView = ui::ImageView::create(cg::RectMake(0, 0, width, 50));
    m_backgroundView->setImage(stretchedFromMiddle("exnum_item_bg.png"));
    m_backgroundView->setBackgroundColor(cg::Color::clearColor());
    m_backgroundView->setUserInteractionEnabled(true);
    m_backgroundView->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    content->addSubview(m_backgroundView);
    double cardWidth = m_backgroundView->frame().size.width;

    m_titleTextFiled = ui::TextField::create(cg::RectMake(25, 12, cardWidth - 50, TitleFieldHeight));
    m_titleTextFiled->setPlaceholder("运单备注(选填)，如：Amazon牛仔裤");
    m_titleTextFiled->setTextColor(TitleText);
    m_titleTextFiled->setFont(cg::Font::systemFontOfSize(16));
    m_titleTextFiled->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    m_titleTextFiled->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    m_titleTextFiled->setReturnKeyType(ui::ReturnKeyType::Done);
    auto header = m_data->order();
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
    setFinishLabelHidden(!(header && header->done()));

    m_myTable = ui::TableView::create(cg::RectMake(10, cg::RectGetMaxY(m_titleTextFiled->frame()) + 12, cardWidth - 20, 0));
    m_myTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_myTable->setBackgroundColor(cg::Color::clearColor());
    m_myTable->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    m_myTable->setDataSource(m_glue);
    m_myTable->setTableDelegate(m_glue);
    m_backgroundView->addSubview(m_myTable);

    m_footerView = ui::ImageView::create(cg::RectMake(0, cg::RectGetMaxY(m_backgroundView->frame()), width, FooterHeight));
    m_footerView->setImage(stretchedFromMiddle("exnum_bottom_bg.png"));
    m_footerView->setUserInteractionEnabled(true);
    m_footerView->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin);
    content->addSubview(m_footerView);
    m_addButton = imageButton(cg::RectMake(99, 5, 48, 48), "exnum_add_btn_nor.png", "exnum_add_btn_pressed.png");
    m_addButton->setAccessibilityLabel("add");
    m_addButton->addTarget(this, [this](ui::Control&, ui::Event*) { ActionAdd(); }, ui::ControlEventTouchUpInside);
    m_footerView->addSubview(m_addButton);
    // Scanning needs the barcode reader, which the application does not have yet.
    m_scanButton = imageButton(cg::RectMake(width - 146, 5, 48, 48), "exnum_add_qr_btn_nor.png", "exnum_add_qr_btn_pressed.png");
    m_scanButton->setAccessibilityLabel("scan");
    m_scanButton->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth);
    m_footerView->addSubview(m_scanButton);

    view()->setBackgroundColor(RootBackground);
    layoutViews();
    updateTitleBar();

    m_maskView = ui::View::create(view()->bounds());
    m_maskView->setHidden(true);
    m_maskView->addGestureRecognizer(ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { ActionHideAll(); }));
    view()->insertSubviewBelow(m_maskView, content.get());

    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(this, core::ServerEngine::ErrorNotification, nullptr, [this](const auto& n) { ActionError(n->object()); });
    if (auto delegate = AppDelegate::current())
        delegate->showGuideScene(AppDelegate::FirstAddOrderLaunchKey);
    // Runs on the reply queue: it touches only the posted number.
    center->addObserver(this, "RequestExpressInfoDidFinish", nullptr, [](const auto& n) {
        if (auto express = ns::as<core::SubExpress>(n->object()))
            express->setIsnew(0);
    });
}

void OrderInfoViewController::setFinishLabelHidden(bool hidden)
{
    m_finishLabel->setHidden(hidden);
    adjustTextFieldLayout();
}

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
    if (m_myTable)
        m_myTable->reloadData();
}

void OrderInfoViewController::layoutViews()
{
    if (!isViewLoaded())
        return;
    double height = TitleFieldHeight + 24 + FooterHeight;
    for (size_t row = 0; row < subExpressCount(); ++row)
        height += heightForRow({ 0, static_cast<long>(row) });
    double limit = view()->frame().size.height - (titleView() ? titleView()->frame().size.height : 0) + 8;
    height = std::min(height, limit);
    auto& content = contentView();
    cg::Rect c = content->frame();
    content->setFrame(cg::RectMake(c.origin.x, c.origin.y, c.size.width, height));
}

void OrderInfoViewController::updateTitleBar()
{
    auto header = m_data->order();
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
    button->setFrame(cg::RectMake(applicationWidth() - f.size.width - 10, 6, f.size.width, 31));
}

// Rows.

size_t OrderInfoViewController::subExpressCount() const
{
    auto list = m_data->subExpressArray();
    return list ? list->count() : 0;
}

std::shared_ptr<core::SubExpress> OrderInfoViewController::subExpressAt(long row) const
{
    auto list = m_data->subExpressArray();
    if (!list || row < 0 || static_cast<size_t>(row) >= list->count())
        return nullptr;
    return list->objectAtIndexAs<core::SubExpress>(static_cast<size_t>(row));
}

bool OrderInfoViewController::isExpanded(long row) const
{
    return std::any_of(m_expandCellArrray.begin(), m_expandCellArrray.end(), [row](const ui::IndexPath& p) { return p.row == row; });
}

double OrderInfoViewController::heightForRow(const ui::IndexPath& indexPath) const
{
    auto express = subExpressAt(indexPath.row);
    return express ? express->calRowHeight(isExpanded(indexPath.row)) : 0;
}

void OrderInfoViewController::shiftExpandedRows()
{
    for (auto& path : m_expandCellArrray)
        path.row += 1;
}

std::shared_ptr<ui::TableViewCell> OrderInfoViewController::cellForRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OrderInfoCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
    if (!cell) {
        cell = OrderInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "cell");
        auto normal = ui::imageNamed("action_btn_nor");
        cg::Size s = normal ? normal->size() : cg::Size { 0, 0 };
        cg::Rect time = cell->timeLabel()->frame();
        auto action = imageButton(cg::RectMake(cg::RectGetMaxX(time) - 5, time.origin.y - 5, s.width + 10, s.height + 10), "action_btn_nor", "action_btn_pressed");
        action->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        action->setAccessibilityLabel("row action");
        action->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionMore(sender); }, ui::ControlEventTouchUpInside);
        cell->addSubview(action);
    }
    auto express = subExpressAt(indexPath.row);
    auto header = m_data->order();
    cell->setHideExNum(m_hideExNum);
    cell->setFinish(header && header->done());
    cell->setData(express);
    cell->setInfo(express ? core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(express->exid()) : nullptr);
    cell->setExpand(isExpanded(indexPath.row));
    auto lines = express ? express->exProgress() : nullptr;
    cell->arrowView()->setHidden(!lines || lines->count() == 0);
    return cell;
}

void OrderInfoViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    std::weak_ptr<ui::TableView> table = std::static_pointer_cast<ui::TableView>(tableView.shared());
    ns::performAfterDelay(this, [table, indexPath] {
        if (auto t = table.lock())
            t->deselectRowAtIndexPath(indexPath, true);
    }, 0.1);
    if (m_titleTextFiled->isEditing()) {
        endTitleEditing();
        return;
    }
    auto express = subExpressAt(indexPath.row);
    auto lines = express ? express->exProgress() : nullptr;
    if (!lines || lines->count() == 0)
        return;
    tableView.setScrollEnabled(false);
    auto found = std::find_if(m_expandCellArrray.begin(), m_expandCellArrray.end(), [&](const ui::IndexPath& p) { return p.row == indexPath.row; });
    if (found != m_expandCellArrray.end())
        m_expandCellArrray.erase(found);
    else
        m_expandCellArrray.insert(m_expandCellArrray.begin(), indexPath);
    // The row's height changes with it, which only a full reload measures again.
    tableView.reloadData();
    std::weak_ptr<ui::TableView> weakTable = table;
    ui::View::animateWithDuration(0.35, [this] { layoutViews(); }, [weakTable](bool) {
        if (auto t = weakTable.lock())
            t->setScrollEnabled(true);
    });
}

// Adding a number.

bool OrderInfoViewController::canAddSubExpress()
{
    if (subExpressCount() >= MaxSubExpress) {
        showTip("一个运单最多包含5个快递号", toolkit::TipTypeWarning);
        return false;
    }
    auto header = m_data->order();
    if (header && header->done()) {
        showTip("运单标记为完成，无法添加", toolkit::TipTypeWarning);
        return false;
    }
    return true;
}

void OrderInfoViewController::showKindSheet(const std::string& title)
{
    auto sheet = ui::ActionSheet::create(title, m_glue, std::string("取消"), std::nullopt, { "国外快递", "转运快递", "国内快递" });
    sheet->setTag(KindSheetTag);
    auto window = ui::WindowServer::shared().keyWindow();
    sheet->showInView(window ? window->shared() : view());
}

void OrderInfoViewController::ActionAdd()
{
    if (!canAddSubExpress())
        return;
    m_addFromQR = false;
    showKindSheet("快递选择");
}

void OrderInfoViewController::kindSheetClicked(long index)
{
    static const int kinds[] = { core::ExpressInfo::Foreign, core::ExpressInfo::Forwarding, core::ExpressInfo::Domestic };
    if (index < 0 || index > 2)
        return;
    auto picker = ExpressListViewController::initWithType(kinds[index]);
    picker->setDelegate(m_glue);
    m_picker = picker;
    presentModalViewController(picker, true);
}

void OrderInfoViewController::expressListViewControllerDidSelectedExpress(ExpressListViewController& picker, const std::shared_ptr<core::ExpressInfo>& express)
{
    picker.ActionBack(nullptr);
    m_data->setStep(StepIdle);
    if (m_addFromQR) {
        m_tmpExid = textOf(express ? express->exid() : nullptr);
        requestNewExpress();
    } else {
        showInputView(express, {}, {});
    }
}

std::shared_ptr<ExpressInputView> OrderInfoViewController::inputView() const
{
    if (!isViewLoaded())
        return nullptr;
    for (auto& subview : const_cast<OrderInfoViewController*>(this)->view()->subviews())
        if (subview->tag() == InputViewTag)
            if (auto input = std::dynamic_pointer_cast<ExpressInputView>(subview))
                return input;
    return nullptr;
}

void OrderInfoViewController::showInputView(const std::shared_ptr<core::ExpressInfo>& express, const std::string& text, const std::string& remark)
{
    m_maskView->setBackgroundColor(cg::Color { 0.14453125, 0.14453125, 0.14453125, 0.85 });
    m_maskView->setHidden(false);
    view()->insertSubviewAbove(m_maskView, contentView().get());

    if (auto old = inputView())
        old->removeFromSuperview();
    auto input = ExpressInputView::initWithExpress(express, m_titleTextFiled->text());
    input->setText(text);
    input->setRemark(remark);
    input->setFrame(cg::RectMake(0, -140, applicationWidth(), ExpressInputView::Height));
    input->setTag(InputViewTag);
    view()->insertSubviewAbove(input, m_maskView.get());
    input->textField()->becomeFirstResponder();
    double y = cg::RectGetMaxY(titleView()->frame()) - 10;
    ui::View::animateWithDuration(0.5, 0.2, ui::ViewAnimationOptionAllowUserInteraction, [input, y] {
        cg::Rect f = input->frame();
        input->setFrame(cg::RectMake(f.origin.x, y, f.size.width, f.size.height));
    }, {});

    setTitle(std::string("添加快递"));
    auto confirm = imageButton(cg::RectMake(view()->frame().size.width - 55.5, 7, 51.5, 31), "btn_comfirm_nor.png", "btn_comfirm_pressed.png");
    confirm->setAccessibilityLabel("confirm");
    confirm->addTarget(this, [this](ui::Control&, ui::Event*) { ActionComfirm(); }, ui::ControlEventTouchUpInside);
    setRightBarButton(confirm);
    m_tmpExid = textOf(express ? express->exid() : nullptr);
}

void OrderInfoViewController::hideInputView()
{
    auto input = inputView();
    if (!input)
        return;
    input->textField()->resignFirstResponder();
    input->remarkField()->resignFirstResponder();
    input->setTag(0);
    std::weak_ptr<ui::ViewController> weak = shared();
    ui::View::animateWithDuration(0.5, [input] { input->setFrame(cg::RectMake(0, -140, applicationWidth(), 140)); }, [input, weak](bool) {
        input->removeFromSuperview();
        if (auto self = std::static_pointer_cast<OrderInfoViewController>(weak.lock()))
            self->updateTitleBar();
    });
}

void OrderInfoViewController::ActionComfirm()
{
    auto input = inputView();
    if (!input)
        return;
    std::string number = input->text();
    if (number.empty()) {
        showTip("快递单号不能为空", toolkit::TipTypeWarning);
        return;
    }
    std::string remark = input->remark();
    m_maskView->setHidden(true);
    endTitleEditing();
    hideInputView();
    m_tmpExnum = number;
    auto holder = core::SubExpress::create();
    holder->setExnum(ns::str(number));
    holder->setRemark(ns::str(remark));
    reloadData();
    requestNewExpress();
}

void OrderInfoViewController::setQRExnum(const std::string& text)
{
    if (auto input = inputView()) {
        input->setText(text.substr(0, text.find('#')));
        return;
    }
    size_t separator = text.find("##");
    std::string number = text.substr(0, separator);
    if (separator != std::string::npos) {
        size_t start = separator + 2;
        size_t end = text.find("##", start);
        std::string cipher = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (cipher.empty())
            return;
        auto deciphered = core::CipherUtil::decryptWithString(cipher, number);
        std::string exid = textOf(deciphered);
        exid = exid.substr(0, exid.find("||"));
        if (!exid.empty() && !number.empty()) {
            m_tmpExnum = number;
            m_tmpExid = exid;
            m_data->setStep(StepIdle);
            requestNewExpress();
            return;
        }
        // A company id that does not decipher leaves a plain number to be placed by hand.
    }
    if (number.empty())
        return;
    m_tmpExnum = number;
    m_addFromQR = true;
    showKindSheet(ns::format("扫描到单号：%@", ns::str(number)));
}

// Sending and results.

std::shared_ptr<ns::String> OrderInfoViewController::titleOrDefault() const
{
    const std::string& text = m_titleTextFiled ? m_titleTextFiled->text() : std::string();
    return text.empty() ? toolkit::CSUtil::defaultTitle() : ns::str(text);
}

void OrderInfoViewController::sendOrderCreation(const std::shared_ptr<ns::String>& title)
{
    m_creatingOrder = true;
    core::ServerEngine::sharedServerEngine()->RequestOrderID(title);
}

void OrderInfoViewController::requestNewExpress()
{
    auto header = m_data->order();
    switch (m_data->step()) {
    case StepIdle:
        if (!isEmpty(header ? header->orderID() : nullptr)) {
            requestSyncExpress();
        } else {
            auto title = titleOrDefault();
            if (header)
                header->setTitle(title);
            m_titleTextFiled->setText(title->utf8());
            sendOrderCreation(title);
        }
        break;
    case StepUpdating:
        if (m_delExnum == m_tmpExnum || m_tmpExnum.empty()) {
            // Only the remark changed: nothing goes to the service and nothing is left to delete.
            m_delExnum.clear();
            m_data->setStep(StepSettled);
            reloadData();
        } else {
            core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), ns::str(m_tmpExid), ns::str(m_tmpExnum));
        }
        break;
    default:
        break;
    }
}

void OrderInfoViewController::requestSyncExpress()
{
    if (m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum))) {
        m_data->setStep(StepSettled);
        showTip("快递已存在..", toolkit::TipTypeWarning);
        return;
    }
    m_data->setStep(StepQuerying);
    core::ServerEngine::sharedServerEngine()->RequestQueryExpress(m_data->order()->orderID(), ns::str(m_tmpExid), ns::str(m_tmpExnum));
    toolkit::TipWindow::GetInstance()->showProgressHUDWithMessage(std::string("正在查询.."));
}

void OrderInfoViewController::ActionGetOrderID(const ns::Id& object)
{
    // Only the answer to this screen's own creation; another screen's belongs to its order.
    if (!m_creatingOrder)
        return;
    auto orderID = ns::as<ns::String>(object);
    int32_t step = m_data->step();
    if (isEmpty(orderID) || (step != StepIdle && step != StepOffline))
        return;
    m_creatingOrder = false;
    auto header = m_data->order();
    auto title = titleOrDefault();
    header->setTitle(title);
    header->setOrderID(orderID);
    if (m_titleTextFiled)
        m_titleTextFiled->setText(title->utf8());
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(m_data);
    if (step == StepIdle) {
        if (!m_tmpExid.empty() && !m_tmpExnum.empty())
            requestSyncExpress();
        else
            m_data->setStep(StepSettled);
    }
    if (isViewLoaded() && !inputView())
        updateTitleBar();
}

void OrderInfoViewController::ActionQueryEX(const ns::Id& object)
{
    auto result = ns::as<ns::Dictionary>(object);
    auto header = m_data->order();
    if (!result || !header || isEmpty(header->orderID()))
        return;
    if (ns::describe(result->objectForKey("order_id")) != header->orderID()->utf8())
        return;

    int32_t step = m_data->step();
    // Once the service has the number (the order was created and queried after the network came
    // back), its result settles the order instead of adding the number a second time.
    if (step == StepOffline && m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum)))
        step = StepQuerying;
    switch (step) {
    case StepOffline: {
        shiftExpandedRows();
        auto placeholder = core::SubExpress::create();
        placeholder->setUpdating(0);
        placeholder->setExid(ns::str(m_tmpExid));
        placeholder->setExnum(ns::str(m_tmpExnum));
        placeholder->setMsg(ns::str(OfflineMessage));
        placeholder->setStatus(0);
        placeholder->setTime(static_cast<int32_t>(ns::Date::now()->timeIntervalSince1970()));
        auto list = ns::MutableArray::create();
        if (auto old = m_data->subExpressArray())
            for (size_t i = 0; i < old->count(); ++i)
                list->addObject(old->objectAtIndex(i));
        list->addObject(placeholder);
        m_data->setSubExpressArray(list);
        reloadData();
        layoutViews();
        return;
    }
    case StepQuerying: {
        bool wasOffline = m_data->step() == StepOffline;
        m_data->setStep(StepSettled);
        auto flag = result->objectForKey("flag");
        if (ns::describe(flag) == "1" && !wasOffline)
            shiftExpandedRows();
        break;
    }
    case StepUpdating:
        m_data->setStep(StepSettled);
        break;
    case StepSettled:
        if (!m_delExnum.empty()) {
            // The replaced number goes only once its successor is in the order.
            bool replaced = m_delExnum != m_tmpExnum && m_data->isExistedOrderID(ns::str(m_tmpExid), ns::str(m_tmpExnum));
            if (replaced) {
                auto old = m_data->subExpressArray();
                auto list = ns::MutableArray::create();
                bool removed = false;
                std::shared_ptr<ns::String> oldExid;
                for (size_t i = 0; old && i < old->count(); ++i) {
                    auto express = old->objectAtIndexAs<core::SubExpress>(i);
                    if (!removed && express && textOf(express->exnum()) == m_delExnum) {
                        removed = true;
                        oldExid = express->exid();
                        continue;
                    }
                    list->addObject(old->objectAtIndex(i));
                }
                m_data->setSubExpressArray(list);
                core::OrderCatalog::sharedOrderCatalog()->saveList();
                core::ServerEngine::sharedServerEngine()->PostDeleteExnum(ns::str(m_delExnum), header->orderID(), oldExid ? oldExid : ns::str(m_tmpExid));
            }
            m_data->setStep(StepSettled);
        }
        m_delExnum.clear();
        break;
    default:
        // Idle: a result that someone else asked for still changes what the rows show.
        break;
    }
    reloadData();
    layoutViews();
    showTip("更新成功", toolkit::TipTypeSuccess);
}

void OrderInfoViewController::ActionError(const ns::Id& object)
{
    reloadData();
    std::string cmd = failedCommand(object);
    if (cmd == "create.order" && m_creatingOrder) {
        m_creatingOrder = false;
        if (auto reply = ns::as<ns::Dictionary>(object)) {
            auto msg = reply->objectForKeyAs<ns::String>("msg");
            showTip(isEmpty(msg) ? std::string("网络请求失败，请检查后重试") : msg->utf8(), toolkit::TipTypeFailed);
        }
    }
    // A failed edit leaves nothing to delete and the order settled.
    if (!m_delExnum.empty() && (ns::as<ns::Error>(object) || cmd == "query.exnum")) {
        m_delExnum.clear();
        if (m_data->step() == StepUpdating)
            m_data->setStep(StepSettled);
    }
}

void OrderInfoViewController::updateExpressInfo()
{
    auto header = m_data->order();
    bool sent = false;
    auto list = m_data->subExpressArray();
    for (size_t i = 0; list && i < list->count(); ++i) {
        auto express = list->objectAtIndexAs<core::SubExpress>(i);
        if (!express || express->status() == 1)
            continue;
        core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), express->exid(), express->exnum());
        sent = true;
    }
    if (sent) {
        m_data->setStep(StepUpdating);
        reloadData();
    }
}

void OrderInfoViewController::deleteOrder()
{
    core::OrderCatalog::sharedOrderCatalog()->removeBindObject(m_data);
    auto header = m_data->order();
    core::ServerEngine::sharedServerEngine()->PostDeleteOrder(header ? header->orderID() : nullptr);
}

// Row actions.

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
    auto sheet = ui::ActionSheet::create(textOf(info ? info->name() : nullptr), m_glue, std::string("取消"), std::nullopt, buttons);
    sheet->setTag(ItemSheetTag);
    auto window = ui::WindowServer::shared().keyWindow();
    sheet->showInView(window ? window->shared() : view());
}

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
        m_data->setStep(StepUpdating);
        core::ServerEngine::sharedServerEngine()->RequestQueryExpress(header->orderID(), express->exid(), express->exnum());
        reloadData();
        logStatEvent("od_item_refresh", "");
    } else if (title == "编辑单号") {
        auto info = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(express->exid());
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

void OrderInfoViewController::deleteSubExpressAtRow(long row, bool animated)
{
    auto express = subExpressAt(row);
    if (!express)
        return;
    auto old = m_data->subExpressArray();
    auto list = ns::MutableArray::create();
    for (size_t i = 0; i < old->count(); ++i)
        if (static_cast<long>(i) != row)
            list->addObject(old->objectAtIndex(i));
    m_data->setSubExpressArray(list);
    // The expanded rows below the deleted one move up with their numbers.
    std::vector<ui::IndexPath> kept;
    for (auto path : m_expandCellArrray) {
        if (path.row == row)
            continue;
        if (path.row > row)
            path.row -= 1;
        kept.push_back(path);
    }
    m_expandCellArrray = kept;
    auto header = m_data->order();
    core::ServerEngine::sharedServerEngine()->PostDeleteExnum(express->exnum(), header ? header->orderID() : nullptr, express->exid());
    saveListInBackground();
    if (animated)
        m_myTable->deleteRowsAtIndexPaths({ ui::IndexPath { 0, row } }, ui::TableViewRowAnimation::Fade);
    reloadData();
    layoutViews();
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
    button->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionClickMoreMenu(sender); }, ui::ControlEventTouchUpInside);
    return button;
}

std::shared_ptr<toolkit::PopTipView> OrderInfoViewController::createMoreMenu()
{
    auto header = m_data->order();
    bool done = header && header->done();
    std::vector<std::string> titles = done ? std::vector<std::string> { "截图分享", "取消标记完成", "删除运单" }
                                           : std::vector<std::string> { "截图分享", "更新运单", "标记完成", "删除运单" };
    auto container = ui::View::create(cg::RectMake(0, 0, 100, done ? 115 : 150));
    container->setBackgroundColor(cg::Color::clearColor());
    double y = 10;
    for (auto& title : titles) {
        container->addSubview(createMenuItemWithFrame(cg::RectMake(10, y, 90, 30), title));
        y += 35;
    }
    auto menu = toolkit::PopTipView::initWithCustomView(container);
    menu->setBackgroundColor(cg::Color { 0.15234375, 0.15234375, 0.15234375, 0.8 });
    menu->setDisableTapToDismiss(true);
    return menu;
}

void OrderInfoViewController::dismissMoreMenu()
{
    if (m_moreMenu)
        m_moreMenu->dismissAnimated(true);
    m_moreMenu.reset();
}

void OrderInfoViewController::ActionOper()
{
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
    m_maskView->setHidden(true);
    auto* button = dynamic_cast<ui::Button*>(&sender);
    std::string title = button ? button->currentTitle().value_or("") : std::string();
    auto header = m_data->order();
    if (title == "截图分享") {
        prepareToShare();
    } else if (title == "更新运单") {
        updateExpressInfo();
    } else if (title == "标记完成") {
        auto alert = ui::AlertView::create("提示", "标记完成运单，将不再收到该运单的更新提醒，确定标记完成？", m_glue, std::string("取消"), { "确定" });
        alert->setTag(DoneAlertTag);
        alert->show();
    } else if (title == "删除运单") {
        auto alert = ui::AlertView::create("提示", "确定删除该运单？", m_glue, std::string("取消"), { "确定" });
        alert->setTag(DeleteAlertTag);
        alert->show();
    } else if (title == "取消标记完成") {
        header->setDone(0);
        setFinishLabelHidden(true);
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
        reloadData();
    }
    dismissMoreMenu();
}

void OrderInfoViewController::alertClicked(ui::AlertView& alert, long index)
{
    if (index != 1)
        return;
    auto header = m_data->order();
    if (alert.tag() == DoneAlertTag) {
        header->setDone(1);
        m_data->setStep(StepSettled);
        setFinishLabelHidden(false);
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
        core::OrderCatalog::sharedOrderCatalog()->saveList();
        reloadData();
    } else if (alert.tag() == DeleteAlertTag) {
        deleteOrder();
        stopObserving();
        DIruViewController::ActionBack(nullptr);
    }
}

void OrderInfoViewController::ActionHideAll()
{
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
    m_hideExNum = true;
    if (rightBarButton())
        rightBarButton()->setHidden(true);
    if (leftBarButton())
        leftBarButton()->setHidden(true);
    setTitle(nullptr);
    reloadData();
    // Handing the screenshot to the share service belongs here once the application has it.
    std::weak_ptr<ui::ViewController> weak = shared();
    ns::performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<OrderInfoViewController>(weak.lock()))
            ns::performAfterDelay(self.get(), [weak] {
                if (auto again = std::static_pointer_cast<OrderInfoViewController>(weak.lock()))
                    again->restoreViewState();
            }, 0.1);
    }, 0.3);
}

void OrderInfoViewController::restoreViewState()
{
    m_hideExNum = false;
    updateTitleBar();
    if (leftBarButton())
        leftBarButton()->setHidden(false);
    reloadData();
}

void OrderInfoViewController::endTitleEditing()
{
    if (m_titleTextFiled && m_titleTextFiled->isFirstResponder())
        m_titleTextFiled->resignFirstResponder();
}

void OrderInfoViewController::ActionBack(ui::Control* sender)
{
    if (m_titleTextFiled && m_titleTextFiled->isEditing()) {
        endTitleEditing();
        return;
    }
    if (inputView()) {
        ActionHideAll();
        m_delExnum.clear();
        return;
    }
    auto header = m_data->order();
    if (m_titleTextFiled && m_titleTextFiled->text().empty() && subExpressCount() == 0 && header && !isEmpty(header->orderID()))
        core::OrderCatalog::sharedOrderCatalog()->removeBindObject(m_data);
    stopObserving();
    DIruViewController::ActionBack(sender);
    saveListInBackground();
}

// The title field.

void OrderInfoViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    m_tmpTitle = field.text();
}

bool OrderInfoViewController::textFieldShouldEndEditing(ui::TextField& field)
{
    if (field.text() == m_tmpTitle)
        return true;
    auto header = m_data->order();
    header->setTitle(ns::str(field.text()));
    if (!isEmpty(header->orderID()))
        core::ServerEngine::sharedServerEngine()->RequestUpdateOrder(header);
    else if (!m_creatingOrder)
        sendOrderCreation(header->title()); // a second creation would leave an order behind on the service
    return true;
}

bool OrderInfoViewController::textFieldShouldReturn(ui::TextField&)
{
    endTitleEditing();
    return true;
}

void OrderInfoViewController::saveListInBackground()
{
    ns::dispatch::async(ns::dispatch::globalQueue(), [] { core::OrderCatalog::sharedOrderCatalog()->saveList(); });
}

void OrderInfoViewController::showTip(const std::string& message, long type)
{
    toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(message, type);
}

} // namespace app
