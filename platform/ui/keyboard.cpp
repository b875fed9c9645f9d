/*
 * Shows and hides the on-screen keyboard as a window of its own that slides between just below the
 * screen and frame(). show builds the window below the bottom edge, stores it in the
 * keyboardWindow slot and animates it up. hide empties the slot first, then animates the window
 * down and hides it. Each slide posts its will notifications at once and its did ones from the
 * animation's completion, all with one userInfo built from the begin and end frames.
 * KeyboardHandover keeps a count of live guards for the text inputs.
 */
#include "platform/ui/keyboard.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/ui/keyboard_keys.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ui {

namespace {

// Above screens and the status bar, below alerts and sheets.
constexpr WindowLevel keyboardLevel = WindowLevelStatusBar + 1;

// Holds the shown keyboard window strongly; nil when none is shown or once a hide has begun.
std::shared_ptr<Window>& keyboardWindow()
{
    static std::shared_ptr<Window> window;
    return window;
}

// A window counts as on screen only when it is not hidden and is listed by the window server.
bool isOnScreen(const std::shared_ptr<Window>& window)
{
    if (!window || window->isHidden())
        return false;
    auto shown = WindowServer::shared().visibleWindows();
    return std::find(shown.begin(), shown.end(), window) != shown.end();
}

cg::Rect hiddenFrame()
{
    // Just below the screen's bottom edge: with frame() at {0, 264, 320, 216}, this is {0, 480,
    // 320, 216}.
    return cg::RectMake(0, Screen::height, Screen::width, Keyboard::height);
}

std::shared_ptr<ns::Dictionary> userInfo(const cg::Rect& begin, const cg::Rect& end)
{
    auto center = [](const cg::Rect& r) { return cg::PointMake(cg::RectGetMidX(r), cg::RectGetMidY(r)); };
    // The bounds carry only the end frame's size, at origin zero.
    return ns::Dictionary::create({
        { KeyboardFrameBeginUserInfoKey, GeometryValue::valueWithCGRect(begin) },
        { KeyboardFrameEndUserInfoKey, GeometryValue::valueWithCGRect(end) },
        { KeyboardAnimationDurationUserInfoKey, ns::Number::numberWithDouble(Keyboard::animationDuration) },
        { KeyboardAnimationCurveUserInfoKey, ns::Number::numberWithInt(static_cast<int>(ViewAnimationCurve::EaseInOut)) },
        { KeyboardBoundsUserInfoKey, GeometryValue::valueWithCGRect({ cg::PointZero, end.size }) },
        { KeyboardCenterBeginUserInfoKey, GeometryValue::valueWithCGPoint(center(begin)) },
        { KeyboardCenterEndUserInfoKey, GeometryValue::valueWithCGPoint(center(end)) },
    });
}

void postKeyboardNotification(std::string_view changeName, std::string_view name, const cg::Rect& begin, const cg::Rect& end)
{
    auto info = userInfo(begin, end);
    auto& center = *ns::NotificationCenter::defaultCenter();
    // Both go out with no sender and share one dictionary.
    center.postNotification(changeName, nullptr, info);
    center.postNotification(name, nullptr, info);
}

} // namespace

std::shared_ptr<GeometryValue> GeometryValue::valueWithCGRect(const cg::Rect& rect)
{
    return std::make_shared<GeometryValue>(Token {}, rect, false);
}

std::shared_ptr<GeometryValue> GeometryValue::valueWithCGPoint(cg::Point point)
{
    return std::make_shared<GeometryValue>(Token {}, cg::Rect { point, cg::SizeZero }, true);
}

bool GeometryValue::isEqual(const ns::Object& other) const
{
    auto value = dynamic_cast<const GeometryValue*>(&other);
    // A point and a zero-sized rect at the same origin differ by m_is_point, so they are not
    // equal.
    return value && value->m_is_point == m_is_point && value->m_rect == m_rect;
}

std::string GeometryValue::description() const
{
    char text[160];
    if (m_is_point)
        std::snprintf(text, sizeof text, "NSPoint: {%g, %g}", m_rect.origin.x, m_rect.origin.y);
    else
        std::snprintf(text, sizeof text, "NSRect: {{%g, %g}, {%g, %g}}", m_rect.origin.x, m_rect.origin.y, m_rect.size.width,
            m_rect.size.height);
    return text;
}

namespace detail {

namespace {
// Counts live KeyboardHandover objects, so nested ones keep active() true until the last is
// destroyed.
int handovers = 0;
}

KeyboardHandover::KeyboardHandover() { ++handovers; }
KeyboardHandover::~KeyboardHandover() { --handovers; }
bool KeyboardHandover::active() { return handovers > 0; }

} // namespace detail

cg::Rect Keyboard::frame()
{
    return cg::RectMake(0, Screen::height - height, Screen::width, height);
}

bool Keyboard::isVisible()
{
    return isOnScreen(keyboardWindow());
}

std::shared_ptr<Window> Keyboard::window()
{
    return isVisible() ? keyboardWindow() : nullptr;
}

void Keyboard::show()
{
    // Already up: no notification is posted, and only the keys are refreshed.
    if (isVisible()) {
        // Another input took over: its keyboard type and return key may differ.
        for (auto& view : keyboardWindow()->subviews()) {
            if (auto keys = std::dynamic_pointer_cast<detail::KeyboardKeysView>(view))
                keys->refresh();
        }
        return;
    }
    // The will notifications go out before the window exists, with the hidden frame as begin.
    postKeyboardNotification(KeyboardWillChangeFrameNotification, KeyboardWillShowNotification, hiddenFrame(), frame());
    auto window = Window::create(hiddenFrame());
    window->setWindowLevel(keyboardLevel);
    window->setBackgroundColor(cg::Color(0.55, 0.58, 0.63, 1));
    auto keys = detail::KeyboardKeysView::create(cg::RectMake(0, 0, Screen::width, height));
    keys->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    window->addSubview(keys);
    window->setHidden(false);
    // Stored before the slide starts, so a completion can tell whether its window is still the
    // latest.
    keyboardWindow() = window;
    std::weak_ptr<Window> weak = window;
    View::animateWithDuration(animationDuration, 0, ViewAnimationOptionNone, [&] { window->setFrame(frame()); },
        [weak](bool) {
            // A newer show or hide took over; only the latest slide reports.
            if (weak.lock() != keyboardWindow())
                return;
            postKeyboardNotification(KeyboardDidChangeFrameNotification, KeyboardDidShowNotification, hiddenFrame(), frame());
        });
}

void Keyboard::hide()
{
    if (!isVisible())
        return;
    auto window = keyboardWindow();
    postKeyboardNotification(KeyboardWillChangeFrameNotification, KeyboardWillHideNotification, frame(), hiddenFrame());
    // Emptied before the slide, so isVisible is false at once and a show during the slide builds a
    // new window.
    keyboardWindow() = nullptr;
    // The server keeps the window alive while it is shown; the slide must not (a cycle
    // through the window's own animation).
    std::weak_ptr<Window> weak = window;
    View::animateWithDuration(animationDuration, 0, ViewAnimationOptionNone, [&] { window->setFrame(hiddenFrame()); },
        [weak](bool) {
            // Unlike show's completion, this one posts its did notifications even when a newer
            // show has taken over.
            if (auto window = weak.lock())
                window->setHidden(true);
            postKeyboardNotification(KeyboardDidChangeFrameNotification, KeyboardDidHideNotification, frame(), hiddenFrame());
        });
}

void Keyboard::reset()
{
    // exchange takes the window and empties the slot in one step; the slide in flight is stripped
    // from its layer before the window is hidden.
    if (auto window = std::exchange(keyboardWindow(), nullptr)) {
        window->layer()->removeAllAnimations();
        window->setHidden(true);
    }
}

} // namespace ui
