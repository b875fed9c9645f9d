/*
 * Draws the system status strip and places it for the interface orientation, with all of its data
 * kept in one process-wide State record. update() builds, moves, hides or redraws a window at the
 * status-bar level that holds one StatusBarView, sized by placeFor for the current orientation.
 * StatusBarView rotates its context so that drawStrip can lay out time, signal, Wi-Fi and battery
 * in upright coordinates. The time shown comes first from a frozen test value, then from
 * $DIRU_STATUS_BAR_TIME, then from the local clock. setOrientation posts the will-change
 * notification, stores the orientation and calls update(), then posts the did-change notification.
 */
#include "platform/ui/status_bar.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>

namespace ui {

namespace {

// frozen holds minutes after midnight, already clamped by setFrozenTime. window may still point at
// a window that is no longer on screen, so callers test it with windowOnScreen rather than
// checking it for null.
struct State {
    InterfaceOrientation orientation = InterfaceOrientation::Portrait;
    double animationDuration = StatusBar::defaultOrientationAnimationDuration;
    std::optional<int> frozen;
    std::shared_ptr<Window> window;
};

// A function-local static, built on first use and shared by every StatusBar method. reset()
// assigns a new State to it rather than destroying it.
State& state()
{
    static State s;
    return s;
}

// "HH:MM" from the environment, for whole-process screenshots.
std::optional<int> environmentTime()
{
    const char* text = std::getenv("DIRU_STATUS_BAR_TIME");
    int hour = 0;
    int minute = 0;
    char extra = 0;
    // sscanf returns 2 only for exactly "H:M". Any character after the minutes fills extra and
    // makes the count 3, so "14:30x" or "14:30 " is rejected, and so is "25:00".
    if (!text || std::sscanf(text, "%d:%d%c", &hour, &minute, &extra) != 2 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // "14:30" gives 14 * 60 + 30 = 870.
    return hour * 60 + minute;
}

int minutesAfterMidnightNow()
{
    // Precedence is the frozen test value, then the environment, then the clock. The environment
    // is read again on every call.
    if (state().frozen)
        return *state().frozen;
    if (auto fixed = environmentTime())
        return *fixed;
    // Adds TimeIntervalSince1970AtReferenceDate to the clock's value to get seconds since 1970,
    // the form localtime_r takes, and floors away the fraction of a second.
    auto seconds = static_cast<std::time_t>(std::floor(ns::currentTime() + ns::TimeIntervalSince1970AtReferenceDate));
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return local.tm_hour * 60 + local.tm_min;
}

cg::Rect placeFor(InterfaceOrientation orientation)
{
    // Portrait breaks out of the switch and uses the top strip after it. The other orientations
    // put the 20-point strip along the screen edge that the interface's top faces: the bottom, or
    // a full-height column on the left or right.
    switch (orientation) {
    case InterfaceOrientation::Portrait: break;
    case InterfaceOrientation::PortraitUpsideDown: return cg::RectMake(0, Screen::height - StatusBar::height, Screen::width, StatusBar::height);
    case InterfaceOrientation::LandscapeLeft: return cg::RectMake(0, 0, StatusBar::height, Screen::height);
    case InterfaceOrientation::LandscapeRight: return cg::RectMake(Screen::width - StatusBar::height, 0, StatusBar::height, Screen::height);
    }
    return cg::RectMake(0, 0, Screen::width, StatusBar::height);
}

// The strip's content, drawn upright along the interface's top edge and turned to the screen.
class StatusBarView final : public View {
public:
    static std::shared_ptr<StatusBarView> create(const cg::Rect& frame)
    {
        return std::shared_ptr<StatusBarView>(new StatusBarView(frame));
    }
    std::string_view className() const override { return "UIStatusBar"; }
    std::string accessibilityText() const override { return StatusBar::timeText(); }

    // Turns the context so that drawStrip always draws along the interface's top edge. In
    // landscape the view is a tall column, so the size is swapped to give drawStrip its long side
    // as width. saveGState and restoreGState keep the rotation from leaking to later drawing.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        auto style = Application::sharedApplication().statusBarStyle();
        cg::Size size = bounds().size;
        context.saveGState();
        switch (StatusBar::orientation()) {
        case InterfaceOrientation::Portrait: break;
        case InterfaceOrientation::PortraitUpsideDown:
            context.translateCTM(size.width, size.height);
            context.rotateCTM(std::numbers::pi);
            break;
        case InterfaceOrientation::LandscapeLeft:
            context.translateCTM(0, size.height);
            context.rotateCTM(-std::numbers::pi / 2);
            std::swap(size.width, size.height);
            break;
        case InterfaceOrientation::LandscapeRight:
            context.translateCTM(size.width, 0);
            context.rotateCTM(std::numbers::pi / 2);
            std::swap(size.width, size.height);
            break;
        }
        drawStrip(context, size, style);
        context.restoreGState();
    }

private:
    explicit StatusBarView(const cg::Rect& frame)
        : View(frame)
    {
    }

    // The background depends on the style. The ink stays white except with Default, which switches
    // it to near-black. Signal and Wi-Fi sit at fixed offsets from the left, the battery is
    // measured from the right edge, and the time is centred between them.
    static void drawStrip(cg::Context& context, cg::Size size, StatusBarStyle style)
    {
        cg::Color ink = cg::Color::whiteColor();
        switch (style) {
        case StatusBarStyle::Default: {
            // Light grey, a shade darker towards the bottom, with a dark rule under it.
            for (int row = 0; row < static_cast<int>(size.height); ++row) {
                // t runs from 0 to just under 1, so each channel darkens by up to 0.14. With a
                // height of 20, row 10 gives t = 0.5 and red 0.79.
                double t = row / size.height;
                context.setFillColor({ 0.86 - 0.14 * t, 0.87 - 0.14 * t, 0.89 - 0.14 * t, 1 });
                context.fillRect(cg::RectMake(0, row, size.width, 1));
            }
            context.setFillColor({ 0.45, 0.46, 0.49, 1 });
            // A half-point rule along the bottom edge.
            context.fillRect(cg::RectMake(0, size.height - 0.5, size.width, 0.5));
            ink = { 0.12, 0.12, 0.14, 1 };
            break;
        }
        case StatusBarStyle::BlackOpaque:
            context.setFillColor(cg::Color::blackColor());
            context.fillRect(cg::RectMake(0, 0, size.width, size.height));
            break;
        case StatusBarStyle::BlackTranslucent:
            context.setFillColor({ 0, 0, 0, 0.5 });
            context.fillRect(cg::RectMake(0, 0, size.width, size.height));
            break;
        }
        context.setFillColor(ink);
        context.setStrokeColor(ink);

        // Signal: five bars rising to the right, bottoms on one line.
        const double base = 15;
        // Bar heights are 3, 5, 7, 9 and 11, and x runs from 6 to 24 in steps of 4.5. Each top is
        // base minus the height, so every bottom lands on y = 15.
        for (int bar = 0; bar < 5; ++bar)
            context.fillRect(cg::RectMake(6 + bar * 4.5, base - (3 + bar * 2), 3, 3 + bar * 2));

        // Wi-Fi: a dot and two arcs fanning up from it.
        cg::Point fan = cg::PointMake(40, base);
        // The dot is a filled wedge of radius 2.5 from the fan point, spanning the same quarter
        // turn as the arcs.
        context.beginPath();
        context.moveToPoint(fan.x, fan.y);
        context.addArc(fan.x, fan.y, 2.5, -std::numbers::pi * 3 / 4, -std::numbers::pi / 4, false);
        context.closePath();
        context.fillPath();
        context.setLineWidth(1.8);
        for (double radius : { 6.0, 9.5 }) {
            context.beginPath();
            // The arcs are centred half a point off the dot and stroked 1.8 wide, giving two rings
            // of radius 6 and 9.5.
            context.addArc(fan.x, fan.y - 0.5, radius, -std::numbers::pi * 3 / 4, -std::numbers::pi / 4, false);
            context.strokePath();
        }

        // The time, centred.
        std::string time = StatusBar::timeText();
        cg::Font font = cg::Font::boldSystemFontOfSize(12);
        cg::Size text = cg::sizeWithFont(time, font);
        // Rounding puts the text origin on whole points.
        cg::drawAtPoint(time, cg::PointMake(std::round((size.width - text.width) / 2), std::round((size.height - text.height) / 2)), font);

        // Battery: an outlined body, full, with its terminal to the right.
        cg::Rect body = cg::RectMake(size.width - 32, 5, 23, 10);
        cg::Path outline;
        // Inset by half the 1-point line width so that the stroke stays inside the body rect.
        outline.addRoundedRect(cg::RectInset(body, 0.5, 0.5), 1.5);
        context.setLineWidth(1);
        context.beginPath();
        context.addPath(outline);
        context.strokePath();
        // An inset of 2 leaves a gap between the outline and the fill, which is drawn for the
        // whole body as a full charge.
        context.fillRect(cg::RectInset(body, 2, 2));
        context.fillRect(cg::RectMake(cg::RectGetMaxX(body), 8, 2, 4));
    }
};

bool windowOnScreen(const std::shared_ptr<Window>& window)
{
    // A window the WindowServer no longer lists counts as gone, so update() builds a new one
    // instead of reusing it.
    if (!window || window->isHidden())
        return false;
    auto shown = WindowServer::shared().visibleWindows();
    return std::find(shown.begin(), shown.end(), window) != shown.end();
}

void postOrientationNotification(std::string_view name, InterfaceOrientation orientation)
{
    // The orientation travels in the user info as an integer Number of the enum value.
    ns::NotificationCenter::defaultCenter()->postNotification(name, nullptr,
        ns::Dictionary::create({ { ApplicationStatusBarOrientationUserInfoKey, ns::Number::numberWithInt(static_cast<int>(orientation)) } }));
}

} // namespace

cg::Rect StatusBar::frame()
{
    // Derived from the stored orientation even before launch. Only the application's hidden flag
    // yields the zero rect.
    if (Application::sharedApplication().isStatusBarHidden())
        return cg::RectZero;
    return placeFor(state().orientation);
}

bool StatusBar::isShown()
{
    return windowOnScreen(state().window);
}

std::shared_ptr<Window> StatusBar::window()
{
    return isShown() ? state().window : nullptr;
}

void StatusBar::update()
{
    auto& application = Application::sharedApplication();
    // Before launch, or while the application hides the bar, any existing window is hidden and
    // dropped, so the next wanted update builds a fresh one.
    bool wanted = application.isLaunched() && !application.isStatusBarHidden();
    auto& window = state().window;
    if (!wanted) {
        if (window)
            window->setHidden(true);
        window = nullptr;
        return;
    }
    cg::Rect place = placeFor(state().orientation);
    if (!windowOnScreen(window)) {
        // The new window replaces the stored one. Its single StatusBarView fills the window's
        // bounds.
        window = Window::create(place);
        window->setWindowLevel(WindowLevelStatusBar);
        window->setBackgroundColor(cg::Color::clearColor());
        window->addSubview(StatusBarView::create(window->bounds()));
        window->setHidden(false);
    }
    // A change of orientation reaches this step with the old frame. Every subview is resized to
    // the new bounds before the redraw below.
    if (window->frame() != place) {
        window->setFrame(place);
        for (auto& subview : window->subviews())
            subview->setFrame(window->bounds());
    }
    // Marked on every update so that changes of time, style or orientation show on the next draw.
    for (auto& subview : window->subviews())
        subview->setNeedsDisplay();
}

InterfaceOrientation StatusBar::orientation()
{
    return state().orientation;
}

void StatusBar::setOrientation(InterfaceOrientation orientation)
{
    InterfaceOrientation old = state().orientation;
    if (orientation == old)
        return;
    // The will-change notification carries the new orientation and goes out before the state
    // changes, so observers calling orientation() still read the old one. The did-change
    // notification follows update() and carries the old orientation.
    postOrientationNotification(ApplicationWillChangeStatusBarOrientationNotification, orientation);
    state().orientation = orientation;
    update();
    postOrientationNotification(ApplicationDidChangeStatusBarOrientationNotification, old);
}

double StatusBar::orientationAnimationDuration()
{
    return state().animationDuration;
}

void StatusBar::setOrientationAnimationDuration(double seconds)
{
    // Negative values and NaN both fail the test and become 0.
    state().animationDuration = seconds >= 0 ? seconds : 0;
}

std::string StatusBar::timeText()
{
    int minutes = minutesAfterMidnightNow();
    int hour = minutes / 60;
    int minute = minutes % 60;
    // 870 minutes gives hour 14, twelve 2 and "2:30 PM". 0 gives "12:00 AM" and 720 gives "12:00
    // PM". For a device language starting with "zh", the morning or afternoon prefix goes before
    // the number.
    int twelve = hour % 12 == 0 ? 12 : hour % 12;
    char text[32];
    if (ns::DeviceRecord::current().language().starts_with("zh"))
        std::snprintf(text, sizeof text, "%s%d:%02d", hour < 12 ? "上午" : "下午", twelve, minute);
    else
        std::snprintf(text, sizeof text, "%d:%02d %s", twelve, minute, hour < 12 ? "AM" : "PM");
    return text;
}

void StatusBar::setFrozenTime(std::optional<int> minutesAfterMidnight)
{
    if (minutesAfterMidnight)
        minutesAfterMidnight = std::clamp(*minutesAfterMidnight, 0, 24 * 60 - 1);
    state().frozen = minutesAfterMidnight;
    // Only a bar on screen is redrawn; a hidden bar picks up the time when update() next shows it.
    if (isShown())
        update();
}

void StatusBar::reset()
{
    auto& s = state();
    if (s.window)
        s.window->setHidden(true);
    auto frozen = s.frozen;
    // Replacing the whole State clears the window pointer along with orientation and duration. The
    // frozen time is saved first and put back.
    s = State {};
    s.frozen = frozen;
}

} // namespace ui
