/*
 * Builds a bar around an inner search field that has a magnifier at its left, relaying the field's
 * delegate callbacks and its editing-changed action to a SearchBarDelegate. setUp wires these
 * relays through closures that re-lock a weak reference to the bar, so a relay does nothing once
 * the bar is gone; create calls setUp only after the bar is shared. The cancel button is created
 * on first show and kept afterwards. layoutSubviews places it at the right and gives the field the
 * remaining width. drawRect draws either the background image or a tinted gradient.
 */
#include "platform/ui/search_bar.h"
#include "platform/ui/system_text.h"

#include "platform/graphics/context.h"
#include "platform/ui/bar_button_item.h"

#include <cmath>

namespace ui {

namespace {

// The field is a fixed height, centred vertically in whatever height the bar has.
constexpr double fieldHeight = 31;
constexpr double barMargin = 7;

// The magnifying glass at the field's left.
class MagnifierView final : public View {
public:
    static std::shared_ptr<MagnifierView> create() { return std::shared_ptr<MagnifierView>(new MagnifierView); }
    // Draws a grey ring with a rounded-capped handle running down to the right, inside the 22 by
    // 28 view.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        context.setStrokeColor(cg::Color(0.5, 0.5, 0.5));
        context.setLineWidth(1.6);
        context.strokeEllipseInRect(cg::RectMake(6, 8, 9, 9));
        context.setLineWidth(2.2);
        context.setLineCap(cg::LineCap::Round);
        context.beginPath();
        context.moveToPoint(14, 16);
        context.addLineToPoint(18, 20);
        context.strokePath();
    }

private:
    MagnifierView()
        : View(cg::RectMake(0, 0, 22, 28))
    {
        setOpaque(false);
        // Touches pass through the magnifier to the field.
        setUserInteractionEnabled(false);
    }
};

} // namespace

SearchBarTextField::SearchBarTextField(const cg::Rect& frame)
    : TextField(frame)
{
}

// Has no members of its own; setUp fills its std::function slots.
class SearchBar::FieldDelegate final : public TextFieldDelegate { };

std::shared_ptr<SearchBar> SearchBar::create(const cg::Rect& frame)
{
    auto bar = std::shared_ptr<SearchBar>(new SearchBar(frame));
    bar->setUp();
    return bar;
}

SearchBar::SearchBar(const cg::Rect& frame)
    : View(frame)
{
    setOpaque(false);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
}

SearchBar::~SearchBar() = default;

void SearchBar::setUp()
{
    std::weak_ptr<View> weakSelf = shared();
    // Re-locks on every call, returning null once the bar is destroyed.
    auto self = [weakSelf] { return std::static_pointer_cast<SearchBar>(weakSelf.lock()); };

    m_field = std::shared_ptr<SearchBarTextField>(new SearchBarTextField(cg::RectZero));
    m_field->setBorderStyle(TextBorderStyle::RoundedRect);
    m_field->setFont(cg::Font::systemFontOfSize(14));
    m_field->setBackgroundColor(std::nullopt);
    m_field->setOpaque(false);
    m_field->setReturnKeyType(ReturnKeyType::Search);
    m_field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    m_field->setLeftView(MagnifierView::create());
    m_field->setLeftViewMode(TextFieldViewMode::Always);

    m_field_delegate = std::make_shared<FieldDelegate>();
    m_field_delegate->textFieldShouldBeginEditing = [self](TextField&) {
        auto bar = self();
        auto delegate = bar ? bar->delegate() : nullptr;
        // Editing is allowed when there is no bar, no delegate or no slot. Only a delegate slot
        // returning false blocks it.
        return !delegate || !delegate->searchBarShouldBeginEditing || delegate->searchBarShouldBeginEditing(*bar);
    };
    m_field_delegate->textFieldDidBeginEditing = [self](TextField&) {
        auto bar = self();
        if (auto delegate = bar ? bar->delegate() : nullptr; delegate && delegate->searchBarTextDidBeginEditing)
            delegate->searchBarTextDidBeginEditing(*bar);
    };
    m_field_delegate->textFieldDidEndEditing = [self](TextField&) {
        auto bar = self();
        if (auto delegate = bar ? bar->delegate() : nullptr; delegate && delegate->searchBarTextDidEndEditing)
            delegate->searchBarTextDidEndEditing(*bar);
    };
    m_field_delegate->textFieldShouldReturn = [self](TextField&) {
        auto bar = self();
        if (auto delegate = bar ? bar->delegate() : nullptr; delegate && delegate->searchBarSearchButtonClicked)
            delegate->searchBarSearchButtonClicked(*bar);
        // Returns false in every case, whether or not the delegate handled the search key.
        return false;
    };
    m_field->setDelegate(m_field_delegate);
    m_field->addTarget(this, [self](Control& field, Event*) {
        auto bar = self();
        if (auto delegate = bar ? bar->delegate() : nullptr; delegate && delegate->textDidChange)
            delegate->textDidChange(*bar, static_cast<TextField&>(field).text());
    }, ControlEventEditingChanged);
    addSubview(m_field);
}

const std::string& SearchBar::text() const { return m_field->text(); }
void SearchBar::setText(std::string text) { m_field->setText(std::move(text)); }
const std::string& SearchBar::placeholder() const { return m_field->placeholder(); }
void SearchBar::setPlaceholder(std::string placeholder) { m_field->setPlaceholder(std::move(placeholder)); }

void SearchBar::setShowsCancelButton(bool shows, bool)
{
    // Setting the same value does nothing, so the button is never added twice.
    if (m_shows_cancel == shows)
        return;
    m_shows_cancel = shows;
    // Created lazily once and then kept. Later shows re-add the same button, with its tint and
    // target intact.
    if (shows && !m_cancel_button) {
        auto button = BarItemButton::create("UINavigationButton", BarItemButton::Shape::Bordered);
        button->setTitle(systemText("Cancel"));
        button->setTintColor(m_tint.value_or(bars::defaultTint(false)));
        std::weak_ptr<View> weakSelf = shared();
        button->addTarget(this, [weakSelf](Control&, Event*) {
            if (auto bar = std::static_pointer_cast<SearchBar>(weakSelf.lock()))
                bar->cancelTapped();
        }, ControlEventTouchUpInside);
        m_cancel_button = button;
    }
    if (shows)
        addSubview(m_cancel_button);
    else if (m_cancel_button)
        m_cancel_button->removeFromSuperview();
    setNeedsLayout();
}

// Returns null while hidden, even though the button object is still held.
std::shared_ptr<Control> SearchBar::cancelButton() const { return m_shows_cancel ? m_cancel_button : nullptr; }

void SearchBar::cancelTapped()
{
    if (auto delegate = this->delegate(); delegate && delegate->searchBarCancelButtonClicked)
        delegate->searchBarCancelButtonClicked(*this);
}

void SearchBar::setTintColor(std::optional<cg::Color> color)
{
    m_tint = color;
    // The tint is pushed to an existing button. A button created later reads m_tint itself.
    if (m_cancel_button)
        m_cancel_button->setTintColor(m_tint.value_or(bars::defaultTint(false)));
    setNeedsDisplay();
}

void SearchBar::setBackgroundImage(std::shared_ptr<cg::Image> image)
{
    m_background_image = std::move(image);
    setNeedsDisplay();
}

bool SearchBar::becomeFirstResponder() { return m_field->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return m_field->resignFirstResponder(); }
bool SearchBar::isFirstResponder() const { return m_field->isFirstResponder(); }

void SearchBar::layoutSubviews()
{
    auto b = bounds();
    double right = b.size.width - barMargin;
    // Example: width 320, height 44, cancel button 60 wide. right is 313, the button's x is 253,
    // right becomes 246, and the field is at x 7, y 7 (6.5 rounded), width 239.
    if (m_shows_cancel && m_cancel_button) {
        auto size = m_cancel_button->sizeThatFits(b.size);
        m_cancel_button->setFrame(cg::RectMake(right - size.width, std::round((b.size.height - size.height) / 2), size.width, size.height));
        right -= size.width + barMargin;
    }
    // The field width is floored at 0 for very narrow bars.
    m_field->setFrame(cg::RectMake(barMargin, std::round((b.size.height - fieldHeight) / 2), std::max(0.0, right - barMargin), fieldHeight));
}

void SearchBar::drawRect(cg::Context& context, const cg::Rect&)
{
    // An image replaces the gradient entirely; the tint is then not drawn.
    if (m_background_image) {
        m_background_image->drawInRect(bounds());
        return;
    }
    bars::drawBarGradient(context, bounds(), m_tint.value_or(cg::Color(0.68, 0.73, 0.78)));
}

} // namespace ui
