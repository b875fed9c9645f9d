// Adding a number to the detail screen: the kind sheet, the courier picker, the number input
// panel and scanned text.
#include "app/detail/order_info_view_controller.h"

#include "core/service/cipher_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/format.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

namespace app {

// Checked before an add begins, by the add button and by a scan when no panel is open. It refuses,
// with a warning tip, once the order holds MaxSubExpress numbers or is marked done. A missing
// order header does not block the add.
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

// The three buttons must stay in the same order as the kinds table in kindSheetClicked, which maps
// a clicked index straight onto it. The tag lets the shared sheet delegate route the click here.
// The sheet is shown over the key window when there is one, and otherwise over this controller's
// view.
void OrderInfoViewController::showKindSheet(const std::string& title)
{
    auto sheet = ui::ActionSheet::create(title, sheetDelegate(), std::string("取消"), std::nullopt, { "国外快递", "转运快递", "国内快递" });
    sheet->setTag(KindSheetTag);
    auto window = ui::WindowServer::shared().keyWindow();
    sheet->showInView(window ? window->shared() : view());
}

// A typed add clears m_addFromQR. The picked courier then opens the input panel instead of sending
// a scanned number at once.
void OrderInfoViewController::ActionAdd()
{
    if (!canAddSubExpress())
        return;
    m_addFromQR = false;
    showKindSheet("快递选择");
}

// Indexes 0, 1 and 2 choose foreign, forwarding and domestic couriers. Cancel, or any other index,
// falls outside the table and does nothing.
void OrderInfoViewController::kindSheetClicked(long index)
{
    static const int kinds[] = { core::ExpressInfo::Foreign, core::ExpressInfo::Forwarding, core::ExpressInfo::Domestic };
    if (index < 0 || index > 2)
        return;
    auto picker = ExpressListViewController::initWithType(kinds[index]);
    picker->setDelegate(pickerDelegate());
    m_picker = picker;
    presentModalViewController(picker, true);
}

// The picker closes first. The step goes back to idle, which requestNewExpress reads to tell an
// add from an edit. After a scan, the chosen courier's id is paired with the m_tmpExnum that
// setQRExnum kept and sent straight away. Otherwise an empty panel opens for typing.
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

// Finds the panel by InputViewTag among the view's direct subviews, and gives null before the view
// loads. hideInputView sets the tag to 0 before the slide-out, so a panel on its way out is no
// longer found.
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

// The mask goes above the content and the panel above the mask, so touches outside the panel land
// on the mask. Any earlier panel is removed first, so only one tagged panel exists. The panel
// starts above the screen at y -140. After a 0.2 s delay it slides to 10 points above the title
// view's bottom. The title bar switches to a confirm button. Last, m_tmpExid takes the courier's
// id for the confirm that follows.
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
    if (auto scan = input->sqBtn())
        scan->addTarget(this, [this](ui::Control&, ui::Event*) { ActionScan(); }, ui::ControlEventTouchUpInside);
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

// Both fields give up the keyboard first. The controller is captured weakly, so the slide-out does
// not keep a closed screen alive. The title bar is restored only if the screen still exists.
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

// An empty number only shows a tip and leaves the panel open. Otherwise the panel and mask go away
// and the number goes into m_tmpExnum. m_tmpExid was already set when the panel opened, or by the
// row's edit. requestNewExpress then tells an edit from an add by m_delExnum and the step.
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

// With the panel open, a scan only fills its field with the text before the first '#'. Otherwise
// the text may have the form number##cipher##…. For "123##abc##x", the number is "123" and the
// cipher is "abc". The cipher is deciphered together with the number, and the part before "||"
// becomes the courier id. When both are present, the number is sent with no sheet. An empty cipher
// adds nothing.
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
    // A bare number, or a cipher that gives no id, waits in m_tmpExnum. The kind sheet then asks
    // for the courier, and m_addFromQR makes the pick send it.
    if (number.empty())
        return;
    m_tmpExnum = number;
    m_addFromQR = true;
    showKindSheet(ns::format("扫描到单号：%@", ns::str(number)));
}

} // namespace app
