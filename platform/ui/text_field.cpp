/*
 * Implements a one-line editable text control: its text and placeholder, drawing with border,
 * secure bullets and caret, and the editing life cycle. Geometry comes from the RectForBounds
 * methods, which layoutSubviews uses to place the left, right and clear views and drawRect uses to
 * find the text area, so the two agree. becomeFirstResponder sets m_editing and
 * resignFirstResponder clears it; insertText and deleteBackward do nothing unless isEditing().
 * Typing and clearing end in textChanged, which relayouts, redraws, sends EditingChanged and posts
 * a notification, while setText only relayouts and redraws. A touch that ends inside an enabled
 * field that is not editing starts editing.
 */
#include "platform/ui/text_field.h"

#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/ui/button.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Side of the clear button in points, used both for its image and for the rect that
// clearButtonRectForBounds reserves.
constexpr cg::CGFloat clearButtonSide = 19;

// The clear button's look: a grey disc with a white cross, drawn once at scale 2 so that it
// looks the same whatever the screen's scale was when it was first needed.
std::shared_ptr<cg::Image> clearButtonImage()
{
    // Made once by the static's initialiser. The result, null when no context was available, is
    // kept for every later call.
    static std::shared_ptr<cg::Image> image = [] {
        cg::GraphicsBeginImageContextWithOptions({ clearButtonSide, clearButtonSide }, false, 2);
        cg::Context* context = cg::GraphicsGetCurrentContext();
        std::shared_ptr<cg::Image> made;
        if (context) {
            context->setFillColor(cg::Color(0.7, 0.7, 0.72, 1));
            context->fillEllipseInRect(cg::RectMake(0, 0, clearButtonSide, clearButtonSide));
            context->setStrokeColor(cg::Color::whiteColor());
            context->setLineWidth(2);
            context->beginPath();
            // The cross runs from 6 to 13 on both axes, leaving a 6-point margin on each side of
            // the 19-point square.
            context->moveToPoint(6, 6);
            context->addLineToPoint(13, 13);
            context->moveToPoint(13, 6);
            context->addLineToPoint(6, 13);
            context->strokePath();
            made = cg::GraphicsGetImageFromCurrentImageContext();
        }
        // Ended whether or not a context came back, pairing the Begin call.
        cg::GraphicsEndImageContext();
        return made;
    }();
    return image;
}

// Inset of the text and the clear button from each side, by border style; the trailing return
// covers values outside the enum.
cg::CGFloat borderPadding(TextBorderStyle style)
{
    switch (style) {
    case TextBorderStyle::None: return 0;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel: return 2;
    case TextBorderStyle::RoundedRect: return 7;
    }
    return 0;
}

// One-line text: line breaks become spaces.
std::string oneLine(std::string_view text)
{
    // Only '\n' and '\r' are replaced, one for one, so "a\r\nb" becomes "a  b" with two spaces and
    // the byte length is unchanged.
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

} // namespace

std::shared_ptr<TextField> TextField::create(const cg::Rect& frame)
{
    return std::shared_ptr<TextField>(new TextField(frame));
}

TextField::TextField(const cg::Rect& frame)
    : Control(frame)
{
    // Not opaque, because the None and RoundedRect styles leave parts of the bounds unpainted.
    setOpaque(false);
    setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
}

TextField::~TextField() = default;

void TextField::setText(std::string text)
{
    // Setting text sends no EditingChanged and posts no notification, unlike typing. Layout is
    // redone because whether the clear button shows depends on the text being empty.
    m_text = oneLine(text);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) { m_placeholder = oneLine(placeholder); setNeedsDisplay(); }
void TextField::setFont(const cg::Font& font) { m_font = font; setNeedsDisplay(); }
void TextField::setTextColor(const cg::Color& color) { m_text_color = color; setNeedsDisplay(); }
void TextField::setTextAlignment(cg::TextAlignment alignment) { m_alignment = alignment; setNeedsDisplay(); }
void TextField::setBorderStyle(TextBorderStyle style) { m_border_style = style; setNeedsLayout(); setNeedsDisplay(); }
void TextField::setSecureTextEntry(bool secure) { m_secure = secure; setNeedsDisplay(); }
void TextField::setClearButtonMode(TextFieldViewMode mode) { m_clear_button_mode = mode; setNeedsLayout(); setNeedsDisplay(); }
void TextField::setLeftViewMode(TextFieldViewMode mode) { m_left_view_mode = mode; setNeedsLayout(); setNeedsDisplay(); }
void TextField::setRightViewMode(TextFieldViewMode mode) { m_right_view_mode = mode; setNeedsLayout(); setNeedsDisplay(); }

// The old view leaves the hierarchy now. The new one is added only by the next layoutSubviews, and
// only when its mode shows it.
void TextField::setLeftView(std::shared_ptr<View> view)
{
    if (m_left_view)
        m_left_view->removeFromSuperview();
    m_left_view = std::move(view);
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> view)
{
    if (m_right_view)
        m_right_view->removeFromSuperview();
    m_right_view = std::move(view);
    setNeedsLayout();
}

// For Always and Never the editing state does not matter; the trailing return covers values
// outside the enum.
bool TextField::shows(TextFieldViewMode mode) const
{
    switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return isEditing();
    case TextFieldViewMode::UnlessEditing: return !isEditing();
    case TextFieldViewMode::Always: return true;
    }
    return false;
}

bool TextField::clearButtonShows() const
{
    // An empty field never shows the clear button, whatever the mode.
    return !m_text.empty() && shows(m_clear_button_mode);
}

std::shared_ptr<Button> TextField::clearButton() const
{
    // Answers null while the button has not been made, is hidden, or is not currently a subview of
    // this field; layoutSubviews removes it when it should not show.
    return m_clear_button && !m_clear_button->isHidden() && m_clear_button->superview() == this ? m_clear_button : nullptr;
}

cg::Rect TextField::leftViewRectForBounds(const cg::Rect& bounds) const
{
    if (!m_left_view)
        return cg::RectZero;
    cg::Size size = m_left_view->frame().size;
    // Pinned to the left edge and centred vertically with floor. For example, a 20-point-high view
    // in a field 31 points high gets y = floor(5.5) = 5.
    return cg::RectMake(bounds.origin.x, bounds.origin.y + std::floor((bounds.size.height - size.height) / 2), size.width, size.height);
}

cg::Rect TextField::rightViewRectForBounds(const cg::Rect& bounds) const
{
    if (!m_right_view)
        return cg::RectZero;
    cg::Size size = m_right_view->frame().size;
    return cg::RectMake(cg::RectGetMaxX(bounds) - size.width, bounds.origin.y + std::floor((bounds.size.height - size.height) / 2),
        size.width, size.height);
}

cg::Rect TextField::clearButtonRectForBounds(const cg::Rect& bounds) const
{
    // Example: a RoundedRect field 200 wide at x 0, with no right view, gives right = 193 and a
    // clear button from x 174 to 193, centred vertically.
    cg::CGFloat right = cg::RectGetMaxX(bounds) - borderPadding(m_border_style);
    if (m_right_view && shows(m_right_view_mode))
        right -= m_right_view->frame().size.width;
    return cg::RectMake(right - clearButtonSide, bounds.origin.y + std::floor((bounds.size.height - clearButtonSide) / 2),
        clearButtonSide, clearButtonSide);
}

cg::Rect TextField::textRectForBounds(const cg::Rect& bounds) const
{
    // The text area shrinks from each side: by the border padding, then past a shown left view,
    // before a shown right view, and to 2 points short of the clear button. Width and height never
    // go below zero. With the field above and a shown clear button, the text runs from x 7 to 172,
    // 165 wide.
    cg::CGFloat padding = borderPadding(m_border_style);
    cg::CGFloat left = bounds.origin.x + padding;
    cg::CGFloat right = cg::RectGetMaxX(bounds) - padding;
    if (m_left_view && shows(m_left_view_mode))
        left = std::max(left, cg::RectGetMaxX(leftViewRectForBounds(bounds)));
    if (m_right_view && shows(m_right_view_mode))
        right = std::min(right, cg::RectGetMinX(rightViewRectForBounds(bounds)));
    if (clearButtonShows())
        right = std::min(right, cg::RectGetMinX(clearButtonRectForBounds(bounds)) - 2);
    return cg::RectMake(left, bounds.origin.y, std::max<cg::CGFloat>(0, right - left), std::max<cg::CGFloat>(0, bounds.size.height));
}

void TextField::layoutSubviews()
{
    // Makes each accessory a subview exactly when it should show, then sets its frame. A hidden
    // accessory is removed only if this field is its superview.
    auto place = [this](const std::shared_ptr<View>& view, bool show, const cg::Rect& frame) {
        if (!view)
            return;
        if (!show) {
            if (view->superview() == this)
                view->removeFromSuperview();
            return;
        }
        if (view->superview() != this)
            addSubview(view);
        view->setFrame(frame);
    };
    place(m_left_view, shows(m_left_view_mode), leftViewRectForBounds(bounds()));
    place(m_right_view, shows(m_right_view_mode), rightViewRectForBounds(bounds()));
    // The clear button is made lazily the first time it is needed. After that, place keeps it,
    // removes it or adds it back as the text and editing state change.
    if (clearButtonShows() && !m_clear_button) {
        m_clear_button = Button::create();
        m_clear_button->setImage(clearButtonImage(), ControlStateNormal);
        // Captured weakly, so the closure stored on the field's own button does not keep the field
        // alive; if the field is gone when the button fires, nothing happens. clearText still asks
        // the delegate's textFieldShouldClear.
        std::weak_ptr<View> weak = shared();
        m_clear_button->addTarget(this, [weak](Control&, Event*) {
            if (auto field = std::static_pointer_cast<TextField>(weak.lock()))
                field->clearText();
        }, ControlEventTouchUpInside);
    }
    place(m_clear_button, clearButtonShows(), clearButtonRectForBounds(bounds()));
}

namespace {
const cg::Color caretColor { 0.26, 0.42, 0.95, 1 };
}

void TextField::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    // The border is drawn first and the text and caret over it, all in the bounds' coordinates.
    switch (m_border_style) {
    case TextBorderStyle::None: break;
    case TextBorderStyle::Line:
        context.setStrokeColor(cg::Color::blackColor());
        context.strokeRectWithWidth(cg::RectInset(rect, 0.5, 0.5), 1);
        break;
    case TextBorderStyle::Bezel:
        context.setFillColor(cg::Color::whiteColor());
        context.fillRect(rect);
        context.setStrokeColor(cg::Color(0.6, 0.6, 0.6, 1));
        context.strokeRectWithWidth(cg::RectInset(rect, 0.5, 0.5), 1);
        context.setFillColor(cg::Color(0.35, 0.35, 0.35, 1));
        // Bezel adds a dark one-point line along the top edge, over the grey outline.
        context.fillRect(cg::RectMake(rect.origin.x, rect.origin.y, rect.size.width, 1));
        break;
    case TextBorderStyle::RoundedRect:
        // Fields narrower or lower than 2 points get no panel. The corner radius is 7 or half the
        // panel's smaller side, whichever is less, so a 10-point-high field (panel 9) gets 4.5.
        if (rect.size.width >= 2 && rect.size.height >= 2) {
            cg::Rect panel = cg::RectInset(rect, 0.5, 0.5);
            cg::Path path;
            path.addRoundedRect(panel, std::min<cg::CGFloat>(7, std::min(panel.size.width, panel.size.height) / 2));
            context.beginPath();
            context.addPath(path);
            context.setFillColor(cg::Color::whiteColor());
            context.fillPath();
            context.beginPath();
            context.addPath(path);
            context.setStrokeColor(cg::Color(0.55, 0.55, 0.57, 1));
            context.setLineWidth(1);
            context.strokePath();
        }
        break;
    }

    cg::Rect textRect = textRectForBounds(rect);
    // Neither text nor caret is drawn when the text area has no size, as in a field too narrow for
    // its padding and accessories.
    if (textRect.size.width <= 0 || textRect.size.height <= 0)
        return;
    std::string shown;
    if (m_text.empty()) {
        shown = m_placeholder;
        context.setFillColor(cg::Color(0.7, 0.7, 0.7, 1));
    } else {
        if (m_secure) {
            // One bullet per unit of ns::String's length, not per UTF-8 byte, so "é" gives one
            // bullet although it takes two bytes.
            size_t count = ns::String::create(m_text)->length();
            for (size_t i = 0; i < count; ++i)
                shown += "\u2022";
        } else {
            shown = m_text;
        }
        context.setFillColor(m_text_color);
    }
    bool caret = isEditing();
    // An empty placeholder in a field that is not editing draws nothing beyond the border.
    if (shown.empty() && !caret)
        return;
    cg::CGFloat lineHeight = m_font.lineHeight();
    cg::CGFloat y = textRect.origin.y;
    // Top alignment leaves y at the text area's top; Center uses floor so the line sits on a whole
    // point.
    if (contentVerticalAlignment() == ControlContentVerticalAlignment::Center)
        y += std::floor((textRect.size.height - lineHeight) / 2);
    else if (contentVerticalAlignment() == ControlContentVerticalAlignment::Bottom)
        y += textRect.size.height - lineHeight;
    // Measured against the text area's width; this size places right-aligned and centred text and
    // the caret after the text.
    cg::Size size = cg::sizeWithFont(shown, m_font, textRect.size.width, cg::LineBreakMode::Clip);
    cg::CGFloat x = textRect.origin.x;
    if (m_alignment == cg::TextAlignment::Center)
        x += std::floor((textRect.size.width - size.width) / 2);
    else if (m_alignment == cg::TextAlignment::Right)
        x += textRect.size.width - size.width;
    context.saveGState();
    // Clipped to the text area, so neither long text nor the caret draws over the accessories or
    // the border.
    context.clipToRect(textRect);
    if (!shown.empty())
        cg::drawAtPoint(shown, { x, y }, textRect.size.width, m_font, cg::LineBreakMode::Clip);
    if (caret) {
        // The insertion point: at the end of the text, over the placeholder's start when empty.
        cg::CGFloat at = m_text.empty() ? textRect.origin.x : x + size.width;
        if (m_text.empty() && m_alignment == cg::TextAlignment::Center)
            at = cg::RectGetMidX(textRect);
        else if (m_text.empty() && m_alignment == cg::TextAlignment::Right)
            at = cg::RectGetMaxX(textRect) - 2;
        // Keeps the 2-point caret inside the text area when the text fills it. For example, a text
        // area ending at 172 with text ending at 180 puts the caret at 170.
        at = std::min(at, cg::RectGetMaxX(textRect) - 2);
        context.setFillColor(caretColor);
        context.fillRect(cg::RectMake(std::floor(at), y, 2, lineHeight));
    }
    context.restoreGState();
}

bool TextField::becomeFirstResponder()
{
    // Already first responder: answers true without asking the delegate or sending the events
    // again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    auto self = shared();
    auto delegate = this->delegate();
    // The delegate can refuse before anything changes.
    if (delegate && delegate->textFieldShouldBeginEditing && !delegate->textFieldShouldBeginEditing(*this))
        return false;
    bool became;
    {
        // The handover lives only while Control::becomeFirstResponder runs. A field that resigns
        // during that call sees KeyboardHandover::active() and leaves the keyboard up for this
        // one.
        detail::KeyboardHandover handover;
        became = Control::becomeFirstResponder();
    }
    if (!became)
        return false;
    // Editing begins only once the responder change has succeeded. What follows runs in order:
    // delegate, control event, notification, then keyboard.
    m_editing = true;
    setNeedsLayout();
    setNeedsDisplay();
    if (delegate && delegate->textFieldDidBeginEditing)
        delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    ns::NotificationCenter::defaultCenter()->postNotification(TextFieldTextDidBeginEditingNotification, self);
    Keyboard::show();
    return true;
}

bool TextField::resignFirstResponder()
{
    // A field that is not first responder still has its editing flag cleared, with no delegate
    // calls and no events.
    if (!isFirstResponder()) {
        m_editing = false;
        return Control::resignFirstResponder();
    }
    auto self = shared();
    auto delegate = this->delegate();
    // Only the delegate's textFieldShouldEndEditing can keep the field editing.
    if (delegate && delegate->textFieldShouldEndEditing && !delegate->textFieldShouldEndEditing(*this))
        return false;
    if (!Control::resignFirstResponder())
        return false;
    m_editing = false;
    setNeedsLayout();
    setNeedsDisplay();
    if (delegate && delegate->textFieldDidEndEditing)
        delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    ns::NotificationCenter::defaultCenter()->postNotification(TextFieldTextDidEndEditingNotification, self);
    if (!detail::KeyboardHandover::active())
        Keyboard::hide();
    return true;
}

bool TextField::replaceCharacters(ns::Range range, std::string_view replacement)
{
    auto current = ns::String::create(m_text);
    // Ranges are in ns::String's units. The test compares length with len - location, so the sum
    // cannot overflow. Example: for "abc", {3, 0} (append) is accepted but {2, 2} is refused.
    if (range.location > current->length() || range.length > current->length() - range.location)
        return false;
    std::string text(replacement);
    auto delegate = this->delegate();
    if (delegate && delegate->shouldChangeCharactersInRange && !delegate->shouldChangeCharactersInRange(*this, range, text))
        return false;
    // The delegate may have changed the text itself; work on what is there now.
    current = ns::String::create(m_text);
    // Checked again against the current text after the delegate ran; a range that no longer fits
    // fails with no edit.
    if (range.max() > current->length())
        return false;
    // The replacement's bytes go in as given; insertText converts line breaks before calling.
    m_text = current->substringToIndex(range.location)->utf8() + text + current->substringFromIndex(range.max())->utf8();
    textChanged();
    return true;
}

void TextField::textChanged()
{
    // Holding self keeps the field alive while targets and observers run.
    auto self = shared();
    setNeedsLayout();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    ns::NotificationCenter::defaultCenter()->postNotification(TextFieldTextDidChangeNotification, self);
}

void TextField::insertText(const std::string& text)
{
    if (!isEditing() || text.empty())
        return;
    // Only a lone "\n" is the return key; a newline inside longer text is inserted as a space.
    if (text == "\n") {
        auto self = shared();
        auto delegate = this->delegate();
        bool returns = !delegate || !delegate->textFieldShouldReturn || delegate->textFieldShouldReturn(*this);
        // As on the platform, the return key ends editing only for a field wired to do so.
        if (returns && (allControlEvents() & ControlEventEditingDidEndOnExit)) {
            // If the delegate refuses, or no target listens for EditingDidEndOnExit, return does
            // nothing and the field stays editing.
            sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
            resignFirstResponder();
        }
        return;
    }
    // Always appends at the end, since the field keeps no insertion point in the middle.
    size_t length = ns::String::create(m_text)->length();
    replaceCharacters({ length, 0 }, oneLine(text));
}

void TextField::deleteBackward()
{
    if (!isEditing() || m_text.empty())
        return;
    auto current = ns::String::create(m_text);
    // Deletes the whole composed character sequence at the last index, so a character made of
    // several units goes in one press.
    replaceCharacters(current->rangeOfComposedCharacterSequenceAtIndex(current->length() - 1), "");
}

void TextField::clearText()
{
    // Runs whether or not the field is editing; empty text asks no delegate.
    if (m_text.empty())
        return;
    auto self = shared();
    auto delegate = this->delegate();
    if (delegate && delegate->textFieldShouldClear && !delegate->textFieldShouldClear(*this))
        return;
    m_text.clear();
    textChanged();
}

void TextField::touchesEnded(const TouchSet& touches, Event* event)
{
    auto self = shared();
    // Whether the touch is inside is judged from the first touch, before Control handles the end
    // of the touch.
    bool inside = !touches.empty() && pointInside(touches.front()->locationInView(this), event);
    Control::touchesEnded(touches, event);
    // A disabled field, or one that is already editing, does not start editing here.
    if (inside && isEnabled() && !isEditing())
        becomeFirstResponder();
}

} // namespace ui
