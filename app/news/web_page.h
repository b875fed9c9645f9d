// Opening a web address from the news and deals screens: the in-app browser pushed onto the
// navigation stack with the bottom bar hidden, and the navigation controller's bar shown (the
// browser uses the platform bar, which the application's own screens hide).
#pragma once

#include "platform/ui/navigation_controller.h"

#include <string>

namespace app {

void pushWebPage(ui::NavigationController& navigation, const std::string& url);

} // namespace app
