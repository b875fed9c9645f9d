/*
 * Window is a view that holds a root view controller's view, tells the WindowServer when it is
 * shown, hidden or made key, converts points to and from screen coordinates, and dispatches touch
 * events. sendEvent makes two passes over the four touch phases. The first pass goes to gesture
 * recognizers; the second goes to the views the touches are on, grouped by view. A recognizer
 * picks up a touch only at Began. In later phases it gets only the touches it is tracking.
 */
#include "platform/ui/window.h"

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace ui {

Window::Window(const cg::Rect& frame)
    : View(frame)
{
    // Windows start hidden. Only setHidden(false) or makeKeyAndVisible tells the window server
    // about them.
    layer()->setHidden(true);
}

std::shared_ptr<Window> Window::create(std::optional<cg::Rect> frame)
{
    // Without a frame, the window covers the main screen's bounds.
    return std::shared_ptr<Window>(new Window(frame.value_or(Screen::mainScreen().bounds())));
}

std::shared_ptr<Window> Window::createWithClassName(std::string className, std::optional<cg::Rect> frame)
{
    auto window = create(frame);
    window->m_class_name = std::move(className);
    return window;
}

std::string_view Window::className() const
{
    // An empty class name falls back to "UIWindow".
    return m_class_name.empty() ? std::string_view("UIWindow") : std::string_view(m_class_name);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Setting the same controller again does nothing, so no appearance transitions run twice.
    if (controller == m_root_view_controller)
        return;
    // The root controller appears and disappears with its view in the window.
    if (auto old = m_root_view_controller; old && old->isViewLoaded() && old->view()->superview() == this) {
        // Disappearance calls happen only when the old root's loaded view is still a direct
        // subview of this window. Otherwise the old controller is just replaced.
        old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    m_root_view_controller = std::move(controller);
    if (auto root = m_root_view_controller) {
        root->beginAppearanceTransition(true, false);
        addSubview(root->view());
        root->endAppearanceTransition();
    }
}

void Window::setHidden(bool hidden)
{
    // When shared() yields no pointer, only the view's hidden state changes and the window server
    // is not told.
    auto self = std::static_pointer_cast<Window>(shared());
    View::setHidden(hidden);
    if (!self)
        return;
    if (hidden)
        WindowServer::shared().windowHidden(this);
    else
        WindowServer::shared().windowShown(self);
}

bool Window::isKeyWindow() const
{
    // The key window is found by comparing addresses with the server's key window.
    return WindowServer::shared().keyWindow().get() == this;
}

void Window::makeKeyWindow()
{
    if (auto self = std::static_pointer_cast<Window>(shared()))
        WindowServer::shared().makeKeyWindow(self);
}

void Window::makeKeyAndVisible()
{
    // The window is shown first and then made key.
    setHidden(false);
    makeKeyWindow();
}

// These hooks have no behaviour here.
void Window::becomeKeyWindow() { }
void Window::resignKeyWindow() { }

Responder* Window::nextResponder() const
{
    // The window's next responder is the server's application responder, not a superview.
    return WindowServer::shared().applicationResponder();
}

cg::Point Window::convertPointFromScreen(cg::Point point) const
{
    // Inverting the window-to-screen transform maps screen points into window coordinates.
    return cg::PointApplyAffineTransform(point, cg::AffineTransformInvert(transformToScreen()));
}

cg::Point Window::convertPointToScreen(cg::Point point) const
{
    return cg::PointApplyAffineTransform(point, transformToScreen());
}

namespace {

// Within one event, all Began touches are handled before Moved, then Ended, then Cancelled.
constexpr TouchPhase deliveredPhases[] = { TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled };

bool contains(const std::vector<std::shared_ptr<GestureRecognizer>>& list, const GestureRecognizer* recognizer)
{
    return std::any_of(list.begin(), list.end(), [&](auto& r) { return r.get() == recognizer; });
}

} // namespace

void Window::sendEvent(Event& event)
{
    TouchSet touches = event.touchesForWindow(this);

    // Recognisers first, deepest view's first, in the order each touch lists them.
    for (TouchPhase phase : deliveredPhases) {
        // Recognizers are collected without duplicates, in order of first appearance. A recognizer
        // listed on several touches is called once per phase with all of its touches.
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        for (auto& touch : touches)
            if (touch->phase() == phase)
                for (auto& recognizer : touch->m_recognizers)
                    if (!contains(recognizers, recognizer.get()))
                        recognizers.push_back(recognizer);
        for (auto& recognizer : recognizers) {
            TouchSet mine;
            for (auto& touch : touches) {
                if (touch->phase() != phase)
                    continue;
                if (phase == TouchPhase::Began) {
                    // At Began, a touch goes to a recognizer only if the touch lists it and it is
                    // enabled, not final and attached to a view. Its delegate can still refuse the
                    // touch.
                    if (!contains(touch->m_recognizers, recognizer.get()) || !recognizer->isEnabled() || recognizer->isFinal()
                        || !recognizer->view())
                        continue;
                    auto delegate = recognizer->delegate();
                    if (delegate && !delegate->gestureRecognizerShouldReceiveTouch(*recognizer, *touch))
                        continue;
                    recognizer->addTrackedTouch(touch);
                    WindowServer::shared().addActiveRecognizer(recognizer);
                } else if (!recognizer->tracksTouch(touch.get())) {
                    continue;
                }
                mine.push_back(touch);
            }
            if (mine.empty())
                continue;
            // A recognizer that is final or disabled still has its touches collected, but receives
            // no callback.
            if (!recognizer->isFinal() && recognizer->isEnabled()) {
                switch (phase) {
                case TouchPhase::Began: recognizer->touchesBegan(mine, event); break;
                case TouchPhase::Moved: recognizer->touchesMoved(mine, event); break;
                case TouchPhase::Ended: recognizer->touchesEnded(mine, event); break;
                default: recognizer->touchesCancelled(mine, event); break;
                }
            }
            // Ended and cancelled touches stop being tracked even when no callback ran, so no
            // stale touch stays tracked.
            if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
                for (auto& touch : mine)
                    recognizer->removeTrackedTouch(touch.get());
        }
    }

    // Then the views, the touches of each view together.
    for (TouchPhase phase : deliveredPhases) {
        std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
        for (auto& touch : touches) {
            // Touches cancelled for the view, or touches without a view, get no view delivery.
            if (touch->phase() != phase || touch->m_cancelled_for_view || !touch->m_view)
                continue;
            // Groups keep first-seen order. For example, touches A and B on view V and C on W give
            // [(V,{A,B}),(W,{C})].
            auto group = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == touch->m_view; });
            if (group == groups.end())
                groups.emplace_back(touch->m_view, TouchSet { touch });
            else
                group->second.push_back(touch);
        }
        for (auto& [view, set] : groups) {
            switch (phase) {
            case TouchPhase::Began:
                // The delivered flag is set on each Began touch before the view's touchesBegan
                // runs.
                for (auto& touch : set)
                    touch->m_delivered_to_view = true;
                view->touchesBegan(set, &event);
                break;
            case TouchPhase::Moved: view->touchesMoved(set, &event); break;
            case TouchPhase::Ended: view->touchesEnded(set, &event); break;
            default: view->touchesCancelled(set, &event); break;
            }
        }
    }
}

} // namespace ui
