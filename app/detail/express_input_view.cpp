/*
 * Builds the courier-number panel. initWithExpress sizes it to the application frame's width and
 * Height, then build stacks the parts top to bottom: title, company icon and name, scan button,
 * number field and remark field. Each part is placed from the frame of the one above, and the scan
 * button and both fields align to the title's right edge. RemarkLimit acts as the remark field's
 * delegate; m_remarkLimit holds it so it lives as long as the panel.
 */
#include "app/detail/express_input_view.h"

#include "toolkit/support/cs_util.h"

#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"

namespace app {

namespace {

const cg::Color InputDarkText { 0.31640625, 0.36328125, 0.40234375, 1 };
const cg::Color InputTitleText { 0.40625, 0.46484375, 0.54296875, 1 };

// Labels have a clear background so the panel's image shows through.
std::shared_ptr<ui::Label> makeInputLabel(const cg::Rect& frame, double fontSize, const cg::Color& color)
{
    auto label = ui::Label::create(frame);
    label->setFont(cg::Font::systemFontOfSize(fontSize));
    label->setTextColor(color);
    label->setBackgroundColor(cg::Color::clearColor());
    return label;
}

std::shared_ptr<ui::TextField> makeField(const cg::Rect& frame)
{
    auto field = ui::TextField::create(frame);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    return field;
}

} // namespace

// Keeps the remark within its length, counted in characters as the platform counts them.
class ExpressInputView::RemarkLimit final : public ui::TextFieldDelegate {
public:
    RemarkLimit()
    {
        // Judges the edit as a whole from the text it would produce. For example, with 8
        // characters, inserting "abc" makes 11 and is refused, while replacing 2 of them with
        // "abc" makes 9 and is accepted.
        shouldChangeCharactersInRange = [](ui::TextField& field, ns::Range range, const std::string& replacement) {
            auto current = ns::str(field.text());
            size_t length = current->length();
            // Any range reaching past the current text is refused. The test is written as a
            // subtraction so that location + length cannot overflow.
            if (range.location > length || range.length > length - range.location)
                return false;
            size_t after = length - range.length + ns::str(replacement)->length();
            return after <= MaxRemarkLength;
        };
    }
};

std::shared_ptr<ExpressInputView> ExpressInputView::initWithExpress(const std::shared_ptr<core::ExpressInfo>& express, const std::string& title)
{
    std::shared_ptr<ExpressInputView> view(new ExpressInputView(cg::RectMake(0, 0, ui::Screen::mainScreen().applicationFrame().size.width, Height)));
    view->build(express, title);
    return view;
}

ExpressInputView::ExpressInputView(const cg::Rect& frame)
    : ui::View(frame)
{
}

void ExpressInputView::build(const std::shared_ptr<core::ExpressInfo>& express, const std::string& title)
{
    // k scales the horizontal margins to the screen's width against 320: on a 375-point screen the
    // 20-point margin becomes 23.4375.
    double k = ui::Screen::mainScreen().bounds().size.width / 320;
    cg::Rect b = bounds();

    auto background = ui::ImageView::create(b);
    if (auto image = ui::imageNamed("add_exnum_bg.png"))
        background->setImage(image->stretchableImageWithLeftCapWidth(0, 60));
    background->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(background);

    auto titleLabel = makeInputLabel(cg::RectMake(20 * k, 20, b.size.width - 40 * k, 20), 16, InputTitleText);
    titleLabel->setText(title.empty() ? toolkit::CSUtil::defaultTitle()->utf8() : title);
    addSubview(titleLabel);
    cg::Rect t = titleLabel->frame();
    // The title's right edge is the line the scan button and both fields end on.
    double right = cg::RectGetMaxX(t);

    auto icon = ui::ImageView::create(cg::RectMake(t.origin.x, cg::RectGetMaxY(t) + 20, 23, 23));
    const char* iconName = nullptr;
    // A null express maps to -1, which matches no case. The icon view is still added without an
    // image, so the rows below keep their places.
    switch (express ? express->type() : -1) {
    case core::ExpressInfo::Forwarding:
        iconName = "icon_trans_l_nor.png";
        break;
    case core::ExpressInfo::Foreign:
        iconName = "icon_foreign_l_nor.png";
        break;
    case core::ExpressInfo::Domestic:
        iconName = "icon_domestic_l_nor.png";
        break;
    default:
        break;
    }
    if (iconName)
        icon->setImage(ui::imageNamed(iconName));
    addSubview(icon);

    cg::Rect i = icon->frame();
    auto nameLabel = makeInputLabel(cg::RectMake(cg::RectGetMaxX(i) + 10, i.origin.y, 180, 20), 14, InputDarkText);
    auto name = express ? express->name() : nullptr;
    nameLabel->setText(name ? name->utf8() : std::string());
    addSubview(nameLabel);
    cg::Rect n = nameLabel->frame();

    m_sqBtn = ui::Button::create();
    auto scan = ui::imageNamed("add_exnum_qr_btn_nor.png");
    m_sqBtn->setImage(scan, ui::ControlStateNormal);
    m_sqBtn->setImage(ui::imageNamed("add_exnum_qr_btn_pressed.png"), ui::ControlStateHighlighted);
    // The button takes the normal image's size; a missing image gives a zero-sized button at the
    // right edge.
    cg::Size s = scan ? scan->size() : cg::Size { 0, 0 };
    m_sqBtn->setFrame(cg::RectMake(right - s.width, n.origin.y, s.width, s.height));
    m_sqBtn->setAccessibilityLabel("scan");
    addSubview(m_sqBtn);

    auto numberCaption = makeInputLabel(cg::RectMake(n.origin.x, cg::RectGetMaxY(n) + 12, 50, 27), 12, cg::Color::blackColor());
    numberCaption->setText("快递号:");
    addSubview(numberCaption);
    // The field is 195 points wide and ends at the title's right edge, on the caption's line.
    m_textField = makeField(cg::RectMake(right - 195, numberCaption->frame().origin.y, 195, 27));
    addSubview(m_textField);

    cg::Rect f = m_textField->frame();
    auto remarkCaption = makeInputLabel(cg::RectMake(n.origin.x, cg::RectGetMaxY(f) + 12, 50, 27), 12, cg::Color::blackColor());
    remarkCaption->setText("备    注:");
    addSubview(remarkCaption);
    m_remarkField = makeField(cg::RectMake(right - 195, remarkCaption->frame().origin.y, 195, 27));
    m_remarkField->setPlaceholder("选填");
    m_remarkLimit = std::make_shared<RemarkLimit>();
    m_remarkField->setDelegate(m_remarkLimit);
    addSubview(m_remarkField);

    // The number field asks for the keyboard while the panel is being built.
    m_textField->becomeFirstResponder();
}

bool ExpressInputView::resignFirstResponder()
{
    // Only the number field is asked; editing in the remark field is left as it is.
    return m_textField->resignFirstResponder();
}

} // namespace app
