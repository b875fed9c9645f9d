// ui::Window: the root of a view tree shown on the screen (the platform's UIWindow).
//
// For: a view tree at a level among the other windows (normal screens, the status bar level,
// alerts above all), the key window that typed text goes to, and handing a touch event to
// the gesture recognisers and views it concerns (sendEvent).
// Not for: the list of windows and where touches land (WindowServer), or the application.
// Rules: a window starts hidden; showing it (setHidden(false), makeKeyAndVisible) puts it on
// the screen and in WindowServer's list, which keeps a shown window alive. Its frame is in
// screen points; it defaults to the whole screen. A root view controller's view is the window's
// subview, keeping the frame its controller gave it.
#pragma once

#include "platform/ui/view.h"

namespace ui {

class ViewController;

using WindowLevel = double;
inline constexpr WindowLevel WindowLevelNormal = 0;
inline constexpr WindowLevel WindowLevelStatusBar = 1000;
inline constexpr WindowLevel WindowLevelAlert = 2000;

class Window : public View {
public:
    // A frame of nullopt covers the screen.
    static std::shared_ptr<Window> create(std::optional<cg::Rect> frame = std::nullopt);
    // A window the platform makes for itself, answering `className` (its alert and sheet windows).
    static std::shared_ptr<Window> createWithClassName(std::string className, std::optional<cg::Rect> frame = std::nullopt);
    std::string_view className() const override;

    const std::shared_ptr<ViewController>& rootViewController() const { return m_root_view_controller; }
    // Takes the old controller's view out and puts the new one's in, in front; each controller
    // is told it disappears or appears.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    WindowLevel windowLevel() const { return m_level; }
    void setWindowLevel(WindowLevel level) { m_level = level; }

    void setHidden(bool hidden) override;
    bool isKeyWindow() const;
    void makeKeyWindow();
    void makeKeyAndVisible();
    // Called when the window becomes or stops being the key window; the defaults do nothing.
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();

    // Hands the event's touches of this window to their gesture recognisers, then to their
    // views (see touch.h for the order and for cancellation).
    virtual void sendEvent(Event& event);

    // The application, when one is set on WindowServer.
    Responder* nextResponder() const override;

    // Screen points to this window's bounds space and back.
    cg::Point convertPointFromScreen(cg::Point point) const;
    cg::Point convertPointToScreen(cg::Point point) const;

protected:
    explicit Window(const cg::Rect& frame);

private:
    WindowLevel m_level = WindowLevelNormal;
    std::string m_class_name;
    std::shared_ptr<ViewController> m_root_view_controller;
};

} // namespace ui
