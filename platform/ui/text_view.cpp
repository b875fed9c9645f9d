/*
 * Draws and edits a multi-line text view whose caret is always at the end. Typing reaches
 * replaceCharacters through insertText or deleteBackward; it asks the delegate, splices the text
 * in UTF-16 units, redraws, then reports the change. becomeFirstResponder and resignFirstResponder
 * run the begin and end editing calls, post their notifications and show or hide the keyboard. A
 * KeyboardHandover lets one view take over editing from another without hiding the keyboard in
 * between.
 */
#include "platform/ui/text_view.h"

#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/ui/touch.h"

#include <algorithm>

namespace ui {

namespace {

// The text starts 8 points in from the left, the right and the top, as on the device; the lines
// run on to the bottom edge, which alone cuts them (the device's view scrolls there).
constexpr cg::CGFloat textInset = 8;

} // namespace

std::shared_ptr<TextView> TextView::create(const cg::Rect& frame)
{
    return std::shared_ptr<TextView>(new TextView(frame));
}

TextView::TextView(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
}

void TextView::setText(std::string text) { m_text = std::move(text); setNeedsDisplay(); }
void TextView::setFont(const cg::Font& font) { m_font = font; setNeedsDisplay(); }
void TextView::setTextColor(const cg::Color& color) { m_text_color = color; setNeedsDisplay(); }
void TextView::setTextAlignment(cg::TextAlignment alignment) { m_alignment = alignment; setNeedsDisplay(); }

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // Holding a strong reference keeps the view alive while delegate callbacks run, and it is the
    // object of the posted notification.
    auto self = shared();
    auto delegate = this->delegate();
    if (delegate && delegate->textViewShouldBeginEditing && !delegate->textViewShouldBeginEditing(*this))
        return false;
    bool became;
    {
        // The handover stays active only while View::becomeFirstResponder runs. A
        // resignFirstResponder reached during that time sees it and leaves the keyboard up.
        detail::KeyboardHandover handover;
        became = View::becomeFirstResponder();
    }
    if (!became)
        return false;
    m_editing = true;
    if (delegate && delegate->textViewDidBeginEditing)
        delegate->textViewDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter()->postNotification(TextViewTextDidBeginEditingNotification, self);
    Keyboard::show();
    return true;
}

bool TextView::resignFirstResponder()
{
    // When the view is not first responder, no delegate is asked and nothing is posted; only the
    // flag is reset.
    if (!isFirstResponder()) {
        m_editing = false;
        return View::resignFirstResponder();
    }
    auto self = shared();
    auto delegate = this->delegate();
    // A view that is no longer editable cannot refuse to end editing, so setEditable(false) always
    // gets its resign call through the delegate.
    if (m_editable && delegate && delegate->textViewShouldEndEditing && !delegate->textViewShouldEndEditing(*this))
        return false;
    if (!View::resignFirstResponder())
        return false;
    m_editing = false;
    if (delegate && delegate->textViewDidEndEditing)
        delegate->textViewDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter()->postNotification(TextViewTextDidEndEditingNotification, self);
    // Another view's becomeFirstResponder is under way, so the keyboard stays for it.
    if (!detail::KeyboardHandover::active())
        Keyboard::hide();
    return true;
}

bool TextView::replaceCharacters(ns::Range range, std::string_view replacement)
{
    auto self = shared();
    std::string text(replacement);
    auto delegate = this->delegate();
    // The delegate is asked before the range is checked, so it may see a range that is then
    // rejected.
    if (delegate && delegate->shouldChangeTextInRange && !delegate->shouldChangeTextInRange(*this, range, text))
        return false;
    auto current = ns::String::create(m_text);
    // The range is in UTF-16 units of the current text. The second test is written as a
    // subtraction so that location plus length cannot overflow.
    if (range.location > current->length() || range.length > current->length() - range.location)
        return false;
    // For example, with "abc" and range {3, 0}, the result is "abc", then the replacement, then
    // the empty tail.
    m_text = current->substringToIndex(range.location)->utf8() + text + current->substringFromIndex(range.max())->utf8();
    setNeedsDisplay();
    if (delegate && delegate->textViewDidChange)
        delegate->textViewDidChange(*this);
    ns::NotificationCenter::defaultCenter()->postNotification(TextViewTextDidChangeNotification, self);
    return true;
}

void TextView::insertText(const std::string& text)
{
    if (!isEditing() || text.empty())
        return;
    // This is an empty range at the end, because the caret never moves.
    replaceCharacters({ ns::String::create(m_text)->length(), 0 }, text);
}

void TextView::deleteBackward()
{
    if (!isEditing() || m_text.empty())
        return;
    auto current = ns::String::create(m_text);
    // This removes the whole composed sequence, such as both halves of a surrogate pair (length
    // 2), not a single unit.
    replaceCharacters(current->rangeOfComposedCharacterSequenceAtIndex(current->length() - 1), "");
}

// A text view handles its own touches: a tap begins editing.
void TextView::touchesBegan(const TouchSet&, Event*) { }
void TextView::touchesMoved(const TouchSet&, Event*) { }
void TextView::touchesCancelled(const TouchSet&, Event*) { }

void TextView::touchesEnded(const TouchSet& touches, Event* event)
{
    // Only the first touch is checked, and it must end inside the view for the tap to count.
    if (touches.empty() || !pointInside(touches.front()->locationInView(this), event))
        return;
    if (m_editable && !isEditing())
        becomeFirstResponder();
}

void TextView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect b = bounds();
    // For example, bounds of 100×50 give a rect at (8, 8) of size 84×42.
    cg::Rect rect = cg::RectMake(b.origin.x + textInset, b.origin.y + textInset, b.size.width - 2 * textInset, b.size.height - textInset);
    if (m_text.empty() || rect.size.width <= 0 || rect.size.height <= 0)
        return;
    context.setFillColor(m_text_color);
    cg::drawInRect(m_text, rect, m_font, cg::LineBreakMode::WordWrap, m_alignment);
}

} // namespace ui
