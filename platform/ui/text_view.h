// ui::TextView: a view of several lines of text that the user may edit (the platform's
// UITextView).
//
// For: text, font, colour, alignment, editable, a delegate with the basic editing calls, and
// becoming first responder (with the keyboard) when an editable view is tapped.
// Not for: scrolling or selecting: the text is drawn from the top, 8 points in from the left,
// the right and the top, down to the bottom edge, and the caret stays at the end (typing appends, deleteBackward removes the
// last composed character).
// Rules: main thread only. The delegate is not owned; its optional methods are std::function
// slots and an empty slot counts as yes. Typed changes ask shouldChangeTextInRange (UTF-16
// range), then call textViewDidChange and post UITextViewTextDidChangeNotification; setText
// asks nobody. "\n" inserts a line break.
#pragma once

#include "platform/foundation/string.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class TextView;

inline constexpr std::string_view TextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr std::string_view TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr std::string_view TextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    std::function<bool(TextView&)> textViewShouldBeginEditing;
    std::function<void(TextView&)> textViewDidBeginEditing;
    std::function<bool(TextView&)> textViewShouldEndEditing;
    std::function<void(TextView&)> textViewDidEndEditing;
    std::function<bool(TextView&, ns::Range range, const std::string& replacement)> shouldChangeTextInRange;
    std::function<void(TextView&)> textViewDidChange;
};

class TextView : public View, public KeyInput {
public:
    static std::shared_ptr<TextView> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UITextView"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    const cg::Color& textColor() const { return m_text_color; }
    void setTextColor(const cg::Color& color);
    cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    bool isEditable() const { return m_editable; }
    ReturnKeyType returnKeyType() const override { return m_return_key_type; }
    void setReturnKeyType(ReturnKeyType type) { m_return_key_type = type; }
    // Making it read-only while editing ends the editing.
    void setEditable(bool editable);

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isEditing() const { return m_editing && isFirstResponder(); }

    bool hasText() const override { return !m_text.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return m_text; }

protected:
    explicit TextView(const cg::Rect& frame);

private:
    bool replaceCharacters(ns::Range range, std::string_view replacement);

    std::string m_text;
    cg::Font m_font = cg::Font::systemFontOfSize(12);
    cg::Color m_text_color = cg::Color::blackColor();
    cg::TextAlignment m_alignment = cg::TextAlignment::Left;
    std::weak_ptr<TextViewDelegate> m_delegate;
    bool m_editable = true;
    ReturnKeyType m_return_key_type = ReturnKeyType::Default;
    bool m_editing = false;
};

} // namespace ui
