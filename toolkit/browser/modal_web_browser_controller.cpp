/*
 * Wraps a WebBrowserController as the root of its own navigation controller so it can be presented
 * modally, and applies a stored tint to the bar and the toolbar each time it appears.
 */
#include "toolkit/browser/modal_web_browser_controller.h"

namespace toolkit {

std::shared_ptr<ModalWebBrowserController> ModalWebBrowserController::initWithURL(std::shared_ptr<ns::URL> url)
{
    auto wrapper = std::shared_ptr<ModalWebBrowserController>(new ModalWebBrowserController);
    wrapper->m_web_view_controller = WebBrowserController::initWithURL(std::move(url));
    wrapper->setViewControllers({ wrapper->m_web_view_controller });
    return wrapper;
}

std::shared_ptr<ModalWebBrowserController> ModalWebBrowserController::initWithAddress(std::string_view address)
{
    return initWithURL(ns::URL::URLWithString(address));
}

void ModalWebBrowserController::viewWillAppear(bool)
{
    // The animated flag is dropped: the base class always receives false.
    ui::NavigationController::viewWillAppear(false);
    toolbar()->setTintColor(m_bars_tint_color);
    navigationBar()->setTintColor(m_bars_tint_color);
}

unsigned ModalWebBrowserController::availableActions() const
{
    // With no wrapped browser the wrapper reports no actions, 0.
    return m_web_view_controller ? m_web_view_controller->availableActions() : 0;
}

void ModalWebBrowserController::setAvailableActions(unsigned actions)
{
    if (m_web_view_controller)
        m_web_view_controller->setAvailableActions(actions);
}

} // namespace toolkit
