// ui::TextField: a one-line editable text control (the platform's UITextField).
//
// For: text, placeholder, font, colour, alignment, border styles, a delegate that may refuse
// to begin or end editing, refuse a change of characters, a clear or a return; the editing
// control events; the clear button, left and right views with their modes; return key and
// keyboard types; secure entry; becoming first responder, which shows the keyboard.
// Not for: several lines (TextView) or selecting text: the caret stays at the end, so typed
// text is appended and deleteBackward removes the last character (a whole composed sequence).
// Rules: main thread only. The delegate is not owned. Its optional methods are std::function
// slots; an empty slot is a method the delegate lacks and counts as yes. Changes made by the
// program (setText) ask nobody and send no events; typed ones ask shouldChangeCharacters with
// the range in UTF-16 units, then send EditingChanged and post
// UITextFieldTextDidChangeNotification. A tap inside the field begins editing.
#pragma once

#include "platform/foundation/string.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/control.h"
#include "platform/ui/keyboard.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class Button;
class TextField;

inline constexpr std::string_view TextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr std::string_view TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr std::string_view TextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    std::function<bool(TextField&)> textFieldShouldBeginEditing;
    std::function<void(TextField&)> textFieldDidBeginEditing;
    std::function<bool(TextField&)> textFieldShouldEndEditing;
    std::function<void(TextField&)> textFieldDidEndEditing;
    std::function<bool(TextField&, ns::Range range, const std::string& replacement)> shouldChangeCharactersInRange;
    std::function<bool(TextField&)> textFieldShouldClear;
    std::function<bool(TextField&)> textFieldShouldReturn;
};

class TextField : public Control, public KeyInput {
public:
    static std::shared_ptr<TextField> create(const cg::Rect& frame = cg::RectZero);
    ~TextField() override;
    std::string_view className() const override { return "UITextField"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    const cg::Color& textColor() const { return m_text_color; }
    void setTextColor(const cg::Color& color);
    cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    TextBorderStyle borderStyle() const { return m_border_style; }
    void setBorderStyle(TextBorderStyle style);

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }

    TextFieldViewMode clearButtonMode() const { return m_clear_button_mode; }
    void setClearButtonMode(TextFieldViewMode mode);
    const std::shared_ptr<View>& leftView() const { return m_left_view; }
    void setLeftView(std::shared_ptr<View> view);
    TextFieldViewMode leftViewMode() const { return m_left_view_mode; }
    void setLeftViewMode(TextFieldViewMode mode);
    const std::shared_ptr<View>& rightView() const { return m_right_view; }
    void setRightView(std::shared_ptr<View> view);
    TextFieldViewMode rightViewMode() const { return m_right_view_mode; }
    void setRightViewMode(TextFieldViewMode mode);

    ReturnKeyType returnKeyType() const override { return m_return_key_type; }
    void setReturnKeyType(ReturnKeyType type) { m_return_key_type = type; }
    KeyboardType keyboardType() const { return m_keyboard_type; }
    void setKeyboardType(KeyboardType type) { m_keyboard_type = type; }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure);

    // Editing lasts while the field is first responder.
    bool isEditing() const { return m_editing && isFirstResponder(); }

    // Typing, as the keyboard does it. Ignored unless editing.
    bool hasText() const override { return !m_text.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // What the clear button does: asks textFieldShouldClear, then empties the text.
    void clearText();

    // Areas within the bounds, for layout and drawing.
    cg::Rect textRectForBounds(const cg::Rect& bounds) const;
    cg::Rect leftViewRectForBounds(const cg::Rect& bounds) const;
    cg::Rect rightViewRectForBounds(const cg::Rect& bounds) const;
    cg::Rect clearButtonRectForBounds(const cg::Rect& bounds) const;
    // The clear button while it shows; nil otherwise.
    std::shared_ptr<Button> clearButton() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void touchesEnded(const TouchSet& touches, Event* event) override;
    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return m_text; }

protected:
    explicit TextField(const cg::Rect& frame);

private:
    bool shows(TextFieldViewMode mode) const;
    bool clearButtonShows() const;
    // Asks the delegate and replaces; false when refused.
    bool replaceCharacters(ns::Range range, std::string_view replacement);
    void textChanged();

    std::string m_text;
    std::string m_placeholder;
    cg::Font m_font = cg::Font::systemFontOfSize(12);
    cg::Color m_text_color = cg::Color::blackColor();
    cg::TextAlignment m_alignment = cg::TextAlignment::Left;
    TextBorderStyle m_border_style = TextBorderStyle::None;
    std::weak_ptr<TextFieldDelegate> m_delegate;
    TextFieldViewMode m_clear_button_mode = TextFieldViewMode::Never;
    std::shared_ptr<View> m_left_view;
    TextFieldViewMode m_left_view_mode = TextFieldViewMode::Never;
    std::shared_ptr<View> m_right_view;
    TextFieldViewMode m_right_view_mode = TextFieldViewMode::Never;
    std::shared_ptr<Button> m_clear_button;
    ReturnKeyType m_return_key_type = ReturnKeyType::Default;
    KeyboardType m_keyboard_type = KeyboardType::Default;
    bool m_secure = false;
    bool m_editing = false;
};

} // namespace ui
