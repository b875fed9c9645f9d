// ModalWebBrowserController: the in-app browser in a navigation controller of its own, for
// presenting it modally.
//
// For: showing a page from a screen that has no navigation stack to push on.
// Not for: pushing (push WebBrowserController itself).
// Rules: main thread only; shared from birth. The wrapped browser is the root of the stack;
// the bar and the toolbar take `barsTintColor` each time the wrapper appears.
#pragma once

#include "toolkit/browser/web_browser_controller.h"

#include "platform/graphics/color.h"
#include "platform/ui/navigation_controller.h"

#include <memory>
#include <optional>
#include <string_view>

namespace toolkit {

class ModalWebBrowserController : public ui::NavigationController {
public:
    static std::shared_ptr<ModalWebBrowserController> initWithURL(std::shared_ptr<ns::URL> url);
    static std::shared_ptr<ModalWebBrowserController> initWithAddress(std::string_view address);
    std::string_view className() const override { return "ModalWebBrowserController"; }

    void viewWillAppear(bool animated) override;

    // What the wrapped browser offers; setting passes the value on to it.
    unsigned availableActions() const;
    void setAvailableActions(unsigned actions);
    // Nil keeps the bars' own tint.
    const std::optional<cg::Color>& barsTintColor() const { return m_bars_tint_color; }
    void setBarsTintColor(std::optional<cg::Color> color) { m_bars_tint_color = color; }
    const std::shared_ptr<WebBrowserController>& webViewController() const { return m_web_view_controller; }
    void setWebViewController(std::shared_ptr<WebBrowserController> controller) { m_web_view_controller = std::move(controller); }

protected:
    ModalWebBrowserController() = default;

private:
    std::optional<cg::Color> m_bars_tint_color;
    std::shared_ptr<WebBrowserController> m_web_view_controller;
};

} // namespace toolkit
