// ui::Responder: an object that can take part in event handling (the platform's UIResponder):
// views, windows, and later controllers and the application.
//
// For: the responder chain (nextResponder) along which unhandled touches travel and edit-menu
// actions are sent, and the first responder, the one object that receives typed text.
// Not for: deciding which view a touch goes to (hit-testing is View's and WindowServer's).
// Rules: main thread only. One first responder in the process at a time (the key window's).
// The touch handlers' default passes the touches on to nextResponder; a class that handles
// touches overrides all four, as on the platform. The event is nil in touchesCancelled when a
// gesture recogniser cancelled the touches (it may do so on a timer, outside any event).
#pragma once

#include "platform/foundation/object.h"

#include <memory>
#include <string_view>
#include <vector>

namespace ui {

class Event;
class Touch;

// The platform hands touches over as a set; order here is the order the touches began.
using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder : public ns::Object {
public:
    std::string_view className() const override { return "UIResponder"; }

    // Nil at the end of the chain.
    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Asks the current first responder to resign first; false when it refuses or this cannot become it.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The process's first responder; nil when there is none.
    static std::shared_ptr<Responder> currentFirstResponder();
    // For tests: drops the first responder without asking it.
    static void forgetFirstResponder();

    // Edit-menu actions by the platform's action names ("copy:", or a custom item's action):
    // whether this responder performs the action now, and performing it. The defaults perform
    // nothing; a responder that takes an action overrides both.
    virtual bool canPerformAction(std::string_view action, ns::Object* sender) const;
    virtual void performAction(std::string_view action, ns::Object* sender);
    // The first responder from this one along the chain that can perform the action; nil when none.
    Responder* targetForAction(std::string_view action, ns::Object* sender);

    virtual void touchesBegan(const TouchSet& touches, Event* event);
    virtual void touchesMoved(const TouchSet& touches, Event* event);
    virtual void touchesEnded(const TouchSet& touches, Event* event);
    virtual void touchesCancelled(const TouchSet& touches, Event* event);

protected:
    Responder() = default;
};

} // namespace ui
