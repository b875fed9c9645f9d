/*
 * Pushes the in-app browser for an address. When no browser can be made from the address, nothing
 * is pushed and the bar is left as it was.
 */
#include "app/news/web_page.h"

#include "toolkit/browser/web_browser_controller.h"

namespace app {

void pushWebPage(ui::NavigationController& navigation, const std::string& url)
{
    auto browser = toolkit::WebBrowserController::initWithAddress(url);
    if (!browser)
        return;
    browser->setHidesBottomBarWhenPushed(true);
    navigation.pushViewController(browser, true);
    navigation.setNavigationBarHidden(false, false);
}

} // namespace app
