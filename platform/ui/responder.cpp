/*
 * Keeps the process's single first responder in a function-local static weak_ptr, so a destroyed
 * responder drops out on its own and identity checks compare addresses. becomeFirstResponder asks
 * the current holder to resign before taking its place. Action lookup walks nextResponder from
 * this object, and the touch defaults forward to it.
 */
#include "platform/ui/responder.h"

namespace ui {

namespace {

std::weak_ptr<Responder>& firstResponder()
{
    // Weak, so being first responder does not keep the object alive.
    static std::weak_ptr<Responder> responder;
    return responder;
}

} // namespace

bool Responder::becomeFirstResponder()
{
    auto current = firstResponder().lock();
    if (current.get() == this)
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // Fails when no shared_ptr owns this object, since weak_from_this then locks to nil.
    auto self = std::dynamic_pointer_cast<Responder>(weak_from_this().lock());
    if (!self)
        return false;
    // If the current holder refuses, it keeps the place and nothing changes.
    if (current && !current->resignFirstResponder())
        return false;
    firstResponder() = self;
    return true;
}

bool Responder::resignFirstResponder()
{
    if (!canResignFirstResponder())
        return false;
    // Resigning succeeds even when this object is not the first responder, as long as
    // canResignFirstResponder allows it.
    if (firstResponder().lock().get() == this)
        firstResponder().reset();
    return true;
}

bool Responder::isFirstResponder() const
{
    return firstResponder().lock().get() == this;
}

std::shared_ptr<Responder> Responder::currentFirstResponder()
{
    return firstResponder().lock();
}

void Responder::forgetFirstResponder()
{
    firstResponder().reset();
}

bool Responder::canPerformAction(std::string_view, ns::Object*) const
{
    return false;
}

void Responder::performAction(std::string_view, ns::Object*) { }

Responder* Responder::targetForAction(std::string_view action, ns::Object* sender)
{
    // The search starts with this responder itself.
    for (Responder* responder = this; responder; responder = responder->nextResponder()) {
        if (responder->canPerformAction(action, sender))
            return responder;
    }
    return nullptr;
}

void Responder::touchesBegan(const TouchSet& touches, Event* event)
{
    // At the end of the chain the touches are dropped.
    if (Responder* next = nextResponder())
        next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesCancelled(touches, event);
}

} // namespace ui
