// The fixed look of every tab bar: at the bottom of the screen, 45 points high, with the
// screens above ending where it begins, without the platform's own tab buttons or background.
//
// For: installAppearance, which makes it every tab bar's draw hook, and RotableTabBarController,
// which runs it after changing the bar.
// Not for: drawing: the bar draws nothing itself; what shows is its background view and the
// custom buttons placed on it.
// Rules: main thread only. Running it again on a fixed bar changes nothing.
#pragma once

#include "platform/ui/tab_bar.h"

namespace toolkit {

constexpr double fixedTabBarHeight = 45;

// Places the bar at (0, screen height − 45, application-frame width, 45) on the screen (in its
// superview's space when that is not on a window), cuts every
// "UITransitionView" beside it to end at the bar's top, removes the "UITabBarButton" subviews
// and clears the background image and colour.
void fixTabBar(ui::TabBar& bar);

} // namespace toolkit
