// What the kit's three share menus have in common: the panel-to-screen protocol, the panel
// sizes of the grid and system-styled menus, and the routing of a chosen platform to the part
// of the kit that serves it.
//
// Rules: main thread. A route hands the caller's block on to whoever takes the share; the
// menu itself reports only a cancel, a missing network (grid menu) and a sign-on that did not
// succeed. A warning leaves the menu open: its alert names the menu as delegate.
#pragma once

#include "share/share_objects.h"

#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class AlertViewDelegate;
}

namespace share {

class VVSocialShareContent;

// Adopted by the grid and the system-styled menu screens; their panels hold it weakly.
class VVSocialShareMenuViewDelegate {
public:
    virtual ~VVSocialShareMenuViewDelegate() = default;
    virtual void shareMenuDidCancel() = 0;
    virtual void selectPlatformWithShareType(const std::string& shareType) = 0;
};

// A platform button of the grid and system-styled panels: its picture fitted and centred in the
// area its image insets leave, its title centred across the button in the band its title
// insets leave, as the panels' inset values mean (the platform's button only moves its parts
// by the difference of opposite insets).
class VVSocialShareMenuButton final : public ui::Button {
public:
    static std::shared_ptr<VVSocialShareMenuButton> create();
    void layoutSubviews() override;

private:
    VVSocialShareMenuButton();
};

namespace menu_layout {

bool isLandscape(ui::InterfaceOrientation orientation);
// The rows a grid of `count` buttons takes: at least one, also when there is none.
int rows(size_t count, int columns);
// Grid menu: four columns upright, five on the side; 137 + 74 points a row.
int gridColumns(ui::InterfaceOrientation orientation);
double gridPanelHeight(size_t count, ui::InterfaceOrientation orientation);
// System-styled menu: three columns and a base of 108 upright, four and 98 on the side; 102 a row.
int systemColumns(ui::InterfaceOrientation orientation);
double systemPanelHeight(size_t count, ui::InterfaceOrientation orientation);

} // namespace menu_layout

// The end of a choice, for the menu to act on.
enum class MenuRoute {
    Ignored, // a type in no group: nothing happens
    Warned, // an alert is up; the menu stays
    HandedOn, // the share went elsewhere (or failed and was reported): the menu goes
    ChangeOver, // the menu gives way to `screen`
};

class VVSocialShareBaseViewController;

struct MenuRouting {
    MenuRoute route = MenuRoute::Ignored;
    std::shared_ptr<VVSocialShareBaseViewController> screen;
};

// The display name the configuration gives a share type; nil for a type it does not name.
Text displayNameOf(const std::string& shareType);
// The configuration's enabled platforms, empty when none are registered.
std::vector<std::string> enabledPlatforms();

// Routes `shareType` by its group. `testNetwork` is the grid menu's test before a web platform.
MenuRouting routeMenuChoice(const std::string& shareType, const std::shared_ptr<VVSocialShareContent>& content, const ShareResultHandler& callback,
    const std::weak_ptr<ui::AlertViewDelegate>& alertDelegate, bool testNetwork);

// The alert button that leads to the mail application (the e-mail warning's "确定"): opens "mailto:".
void openMailApplicationFromAlertButton(long index);

} // namespace share
