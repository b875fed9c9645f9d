/*
 * Runs a search session around a borderless text field drawn over a stretchable background. When
 * editing starts with empty text, a clear cover control is dropped into the superview just below
 * the bar. Typing removes it, emptying the text brings it back, and touching it cancels. Field
 * callbacks and the editing-changed action reach the bar through weak references, and the bar
 * forwards each event to optional slots on its weakly held delegate. m_active marks a search in
 * progress. Construction goes through initWithFrame, which makes the adapter before build hands it
 * to the field.
 */
#include "toolkit/search/search_bar.h"

#include "platform/graphics/font.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"

namespace toolkit {

namespace {

// Where the text starts: the default left view is a clear spacer this wide.
constexpr cg::CGFloat TextIndent = 40;

// Only scroll views are affected; any other view, or null, is left as it is.
void setScrollingOf(ui::View* view, bool enabled)
{
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(view))
        scroll->setScrollEnabled(enabled);
}

} // namespace

// The field's delegate: the bar itself, through slots that hold it weakly.
class MSFSearchBar::FieldDelegate final : public ui::TextFieldDelegate {
public:
    // Each slot locks the bar first; once the bar is gone the bool-returning slots answer true, as
    // if there were no delegate.
    explicit FieldDelegate(const std::shared_ptr<MSFSearchBar>& bar)
    {
        std::weak_ptr<MSFSearchBar> weak = bar;
        textFieldDidBeginEditing = [weak](ui::TextField& field) {
            if (auto bar = weak.lock())
                bar->textFieldDidBeginEditing(field);
        };
        textFieldDidEndEditing = [weak](ui::TextField& field) {
            if (auto bar = weak.lock())
                bar->textFieldDidEndEditing(field);
        };
        shouldChangeCharactersInRange = [weak](ui::TextField& field, ns::Range range, const std::string& replacement) {
            auto bar = weak.lock();
            return !bar || bar->textFieldShouldChangeCharactersInRange(field, range, replacement);
        };
        textFieldShouldClear = [weak](ui::TextField& field) {
            auto bar = weak.lock();
            return !bar || bar->textFieldShouldClear(field);
        };
        textFieldShouldReturn = [weak](ui::TextField& field) {
            auto bar = weak.lock();
            return !bar || bar->textFieldShouldReturn(field);
        };
    }
};

std::shared_ptr<MSFSearchBar> MSFSearchBar::initWithFrame(const cg::Rect& frame)
{
    auto bar = std::shared_ptr<MSFSearchBar>(new MSFSearchBar(frame));
    // The adapter needs the bar's shared_ptr, so it is made here, after construction and before
    // build gives it to the field.
    bar->m_field_delegate = std::make_shared<FieldDelegate>(bar);
    bar->build();
    return bar;
}

MSFSearchBar::MSFSearchBar(const cg::Rect& frame)
    : View(frame)
{
}

MSFSearchBar::~MSFSearchBar()
{
    // The cover lives in another view: left there, it would block that view for good.
    if (m_shadow_view && isCoverShown())
        hideCover();
}

void MSFSearchBar::build()
{
    const cg::CGFloat w = bounds().size.width;
    const cg::CGFloat h = bounds().size.height;
    setBackgroundColor(cg::Color::clearColor());
    setClipsToBounds(false);

    m_text_field = ui::TextField::create(bounds());
    m_text_field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    m_text_field->setBorderStyle(ui::TextBorderStyle::None);
    m_text_field->setDelegate(m_field_delegate);
    m_text_field->setFont(cg::Font::systemFontOfSize(14));
    m_text_field->setLeftViewMode(ui::TextFieldViewMode::Always);
    m_text_field->setRightViewMode(ui::TextFieldViewMode::Always);
    m_text_field->setReturnKeyType(ui::ReturnKeyType::Done);
    m_text_field->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    m_text_field->setBackgroundColor(cg::Color::clearColor());

    auto spacer = ui::View::create(cg::RectMake(0, 0, TextIndent, h));
    spacer->setBackgroundColor(cg::Color::clearColor());
    m_text_field->setLeftView(spacer);
    auto right = ui::View::create(cg::RectMake(0, (h - 18) / 2, 40, 18));
    right->setBackgroundColor(cg::Color::clearColor());
    m_text_field->setRightView(right);

    if (auto image = ui::imageNamed(BackgroundImageName)) {
        const cg::Size size = image->size();
        m_background = image->stretchableImageWithLeftCapWidth(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
    }

    // The field's and the cover's actions capture the bar weakly and do nothing once it is gone.
    std::weak_ptr<MSFSearchBar> weak = std::static_pointer_cast<MSFSearchBar>(shared());
    m_text_field->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto bar = weak.lock())
            bar->keyboardChange();
    }, ui::ControlEventEditingChanged);
    addSubview(m_text_field);

    // The cover starts at y = h in whatever view it is later added to and fills the rest of the
    // application frame's height. A 44-point bar on a 460-point frame gives a 416-point cover.
    m_shadow_view = ui::Control::create(cg::RectMake(0, h, w, ui::Screen::mainScreen().applicationFrame().size.height - h));
    m_shadow_view->setBackgroundColor(cg::Color::clearColor());
    // One touch sends several control events; the first takes the cover away, and only a
    // cover that shows cancels, so a touch ends the search once.
    m_shadow_view->addTarget(this, [weak](ui::Control&, ui::Event*) {
        auto bar = weak.lock();
        if (bar && bar->isCoverShown())
            bar->cancelButtonClick();
    }, ui::ControlEventAllEvents);
}

void MSFSearchBar::setLeftView(std::shared_ptr<ui::View> view)
{
    m_text_field->setLeftView(std::move(view));
}

const std::shared_ptr<ui::View>& MSFSearchBar::leftView() const
{
    return m_text_field->leftView();
}

bool MSFSearchBar::resignFirstResponder()
{
    // Holds the bar for the whole call, since resigning the field runs delegate code that might
    // release it.
    auto self = shared();
    m_active = false;
    View::resignFirstResponder();
    return m_text_field->resignFirstResponder();
}

bool MSFSearchBar::becomeFirstResponder()
{
    return m_text_field->becomeFirstResponder();
}

void MSFSearchBar::showBackgroundUnder(ui::View* view)
{
    // The shown check stops the cover being added twice or moved to another view.
    if (!view || isCoverShown())
        return;
    setScrollingOf(view, false);
    view->addSubview(m_shadow_view);
}

void MSFSearchBar::hideCover()
{
    // Scrolling is restored on the view holding the cover before it is detached; with no superview
    // this does nothing.
    setScrollingOf(m_shadow_view->superview(), true);
    m_shadow_view->removeFromSuperview();
}

void MSFSearchBar::keyboardChange()
{
    // Only edits made while the field is first responder move the cover or reach the delegate.
    if (!m_text_field->isFirstResponder())
        return;
    auto self = shared();
    // The cover follows emptiness: any text removes it, and clearing all text puts it back under
    // the superview.
    if (!m_text_field->text().empty()) {
        if (isCoverShown())
            hideCover();
    } else {
        showBackgroundUnder(superview());
    }
    auto delegate = this->delegate();
    if (delegate && delegate->searchBarValueChange)
        delegate->searchBarValueChange(*this);
}

void MSFSearchBar::showKeyBorad()
{
    m_text_field->becomeFirstResponder();
}

void MSFSearchBar::hiddenKeyBorad()
{
    if (m_text_field->isFirstResponder())
        m_text_field->resignFirstResponder();
}

void MSFSearchBar::cancelButtonClick()
{
    auto self = shared();
    auto delegate = this->delegate();
    // The clear-button mode is reported only while m_active is still false; it is cleared right
    // after.
    if (!m_active && delegate && delegate->searchBarRightButtonModel)
        delegate->searchBarRightButtonModel(*this, static_cast<int>(m_text_field->clearButtonMode()));
    m_active = false;
    // Order: scrolling is restored, the delegate hears of the cancel, then the cover goes,
    // end-of-edit is sent and the text is emptied. The field is not resigned here.
    setScrollingOf(m_shadow_view->superview(), true);
    if (delegate && delegate->searchBarCancelButtonClick)
        delegate->searchBarCancelButtonClick(*this, true);
    m_shadow_view->removeFromSuperview();
    if (delegate && delegate->searchBarEndEdit)
        delegate->searchBarEndEdit(*this);
    m_text_field->setText({});
}

void MSFSearchBar::textFieldDidBeginEditing(ui::TextField&)
{
    auto self = shared();
    m_active = true;
    // An empty search gets the cover; editing that begins with text shows none until the text is
    // emptied.
    if (!isCoverShown() && m_text_field->text().empty())
        showBackgroundUnder(superview());
    auto delegate = this->delegate();
    if (delegate && delegate->searchBarStartEdit)
        delegate->searchBarStartEdit(*this);
}

void MSFSearchBar::textFieldDidEndEditing(ui::TextField&)
{
    auto self = shared();
    // Ending an edit always takes the cover away, whatever the text.
    hideCover();
    auto delegate = this->delegate();
    if (delegate && delegate->searchBarEndEdit)
        delegate->searchBarEndEdit(*this);
}

bool MSFSearchBar::textFieldShouldChangeCharactersInRange(ui::TextField& field, ns::Range, const std::string& replacement)
{
    // The check reads the text before the edit. At 50 units an insertion still passes; at 51 it is
    // refused unless the replacement is empty, which is how deletions arrive.
    return ns::String::create(field.text())->length() <= MaxTextLength || replacement.empty();
}

bool MSFSearchBar::textFieldShouldClear(ui::TextField&)
{
    return true;
}

bool MSFSearchBar::textFieldShouldReturn(ui::TextField&)
{
    auto self = shared();
    // A delegate answering false keeps the keyboard up and the search active. The delegate is
    // looked up again below because this one is scoped to the if.
    if (auto delegate = this->delegate(); delegate && delegate->searchBarShouldReturn && !delegate->searchBarShouldReturn())
        return false;
    // m_active is cleared before resigning, so handlers that run during resignation see the search
    // as over.
    m_active = false;
    hiddenKeyBorad();
    auto delegate = this->delegate();
    if (delegate && delegate->searchBarEndEdit)
        delegate->searchBarEndEdit(*this);
    return true;
}

void MSFSearchBar::setPlaceholder(std::string placeholder)
{
    m_text_field->setPlaceholder(std::move(placeholder));
}

const std::string& MSFSearchBar::placeholder() const
{
    return m_text_field->placeholder();
}

void MSFSearchBar::setText(std::string text)
{
    m_text_field->setText(std::move(text));
}

const std::string& MSFSearchBar::text() const
{
    return m_text_field->text();
}

void MSFSearchBar::setKeyboardType(ui::KeyboardType type)
{
    m_text_field->setKeyboardType(type);
}

ui::KeyboardType MSFSearchBar::keyboardType() const
{
    return m_text_field->keyboardType();
}

void MSFSearchBar::drawRect(cg::Context& context, const cg::Rect&)
{
    if (!m_background)
        return;
    // The picture carries the magnifier in its left cap: stretching it only sideways and scaling
    // it evenly to the bar's height (less a small margin, which keeps the glass clear of the
    // text) keeps the glass round.
    cg::Rect b = cg::RectInset(bounds(), 0, 3);
    cg::CGFloat pictureHeight = m_background->size().height;
    // A zero-height picture, or a bar 6 points high or less, would make the scale meaningless, so
    // the picture is simply stretched into the inset rect.
    if (pictureHeight <= 0 || b.size.height <= 0) {
        m_background->drawInRect(b);
        return;
    }
    // Scaling matches the picture's height to the inset height, and dividing the width by the
    // scale makes it span the bounds. With a 200×40 bar the inset is 200×34; a 30-high picture
    // gives scale 34/30 and is drawn 176.5×30 before scaling.
    cg::CGFloat scale = b.size.height / pictureHeight;
    context.saveGState();
    context.translateCTM(b.origin.x, b.origin.y);
    context.scaleCTM(scale, scale);
    m_background->drawInRect(cg::RectMake(0, 0, b.size.width / scale, pictureHeight));
    context.restoreGState();
}

} // namespace toolkit
