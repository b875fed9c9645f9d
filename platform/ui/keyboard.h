// ui::Keyboard: the on-screen keyboard as the screens see it: a 216-point area at the bottom of
// the screen that slides in while a text field or text view is first responder.
//
// For: showing and hiding that area (text inputs call show and hide as they begin and end
// editing) and posting the platform's keyboard will/did show/hide and will/did change-frame
// notifications, whose user info carries the begin and end frames (GeometryValue, screen
// points), bounds, centres, the animation duration and curve. Not for: keys (typed text
// arrives through insertText on the first responder, from the display or ui::testing::type).
// Rules: main thread only. The area is a window above the normal level and below alerts. "Will"
// notifications are posted at once (will-change-frame, then will-show or will-hide), "did"
// ones when the 0.3 s slide ends on the clock (did-change-frame, then did-show or did-hide),
// all with the same user info. Moving from one text input to another keeps the keyboard up
// and posts nothing.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>
#include <string_view>

namespace ui {

class Window;

inline constexpr std::string_view KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr std::string_view KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr std::string_view KeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr std::string_view KeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr std::string_view KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr std::string_view KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr std::string_view KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr std::string_view KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr std::string_view KeyboardBoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
inline constexpr std::string_view KeyboardCenterBeginUserInfoKey = "UIKeyboardCenterBeginUserInfoKey";
inline constexpr std::string_view KeyboardCenterEndUserInfoKey = "UIKeyboardCenterEndUserInfoKey";

// A rect or point boxed as an object (the platform's NSValue with its geometry additions).
class GeometryValue final : public ns::Object {
public:
    static std::shared_ptr<GeometryValue> valueWithCGRect(const cg::Rect& rect);
    static std::shared_ptr<GeometryValue> valueWithCGPoint(cg::Point point);
    std::string_view className() const override { return "NSValue"; }
    // A point answers a rect of zero size at it; a rect answers its origin as a point.
    cg::Rect CGRectValue() const { return m_rect; }
    cg::Point CGPointValue() const { return m_rect.origin; }
    bool isEqual(const ns::Object& other) const override;
    std::string description() const override;

    struct Token { };
    GeometryValue(Token, const cg::Rect& rect, bool isPoint) : m_rect(rect), m_is_point(isPoint) { }

private:
    cg::Rect m_rect;
    bool m_is_point;
};

// What the keyboard's return key says (the platform's numbering: Done is 9).
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

// What takes typed text (the platform's UIKeyInput): text fields and text views. The display
// and ui::testing::type hand keys to the first responder through this.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    // "\n" is the return key.
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // What the keyboard shows on its return key while this takes the typing.
    virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }
};

class Keyboard {
public:
    static constexpr cg::CGFloat height = 216;
    static constexpr double animationDuration = 0.3;

    // Where the keyboard is when shown, in screen points: {0, 264, 320, 216}.
    static cg::Rect frame();
    static bool isVisible();
    static void show();
    static void hide();
    // The keyboard's window while it is on the screen; nil otherwise.
    static std::shared_ptr<Window> window();
    // Takes the keyboard away at once, sliding nothing and posting nothing: the window outlives
    // whoever showed it, so a test session starts and ends with it gone.
    static void reset();
};

// Shared by the text inputs: whether the first responder is changing from one text input to
// another, so that the keyboard stays up.
namespace detail {
struct KeyboardHandover {
    KeyboardHandover();
    ~KeyboardHandover();
    KeyboardHandover(const KeyboardHandover&) = delete;
    KeyboardHandover& operator=(const KeyboardHandover&) = delete;
    static bool active();
};
} // namespace detail

} // namespace ui
