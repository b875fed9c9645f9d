// The controller look every screen shares: the white title label in the navigation bar, the
// grey title buttons, the right bar button, the content frame below the bars, and the back
// action (pop, or dismiss when presented).
//
// For: every ui::ViewController. The title setter is installed for all of them by
// toolkit::installAppearance (appearance.h); the other operations are helpers a screen calls.
// A screen that wants its own buildCustomUI or ActionBack implements CustomStyleTrackerProtcol;
// the back button and BaseViewController then call the screen's versions.
// Not for: the screens' own title bars (a screen that overrides setTitle keeps its own).
// Rules: main thread only. Actions given to the helpers are sent to the receiving controller,
// which the buttons hold weakly (a button never keeps its screen alive); nothing is sent once
// the controller is gone.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <string>

namespace toolkit {

// What a screen answers for itself instead of the shared behaviour below.
class CustomStyleTrackerProtcol {
public:
    virtual ~CustomStyleTrackerProtcol() = default;
    virtual void buildCustomUI() = 0;
    virtual void ActionBack(ui::Control* sender) = 0;
};

namespace tracker {

// The grey of the title buttons' titles.
cg::Color titleButtonColor();

// An action sent to the controller that made the button, with the button as sender.
using ControllerAction = std::function<void(ui::ViewController& controller, ui::Control& sender)>;

// The title setter for every controller: a transparent 50-point-high container at
// (80, 0), application-frame width − 160 wide, holding a white 19-point centred label at
// (0, 8) 42 high, becomes the navigation item's title view. The controller's own title is
// left unset.
void setTitle(ui::ViewController& controller, const std::string& title);

// A 53 x 36 custom button with the two images (normal, highlighted) moved 8 points down, a
// grey title colour, sending `action` to the controller on touch-up-inside. The caller wraps it.
std::shared_ptr<ui::Button> createTitleButtonWithImage(ui::ViewController& controller, std::shared_ptr<cg::Image> image,
    std::shared_ptr<cg::Image> selectedImage, ControllerAction action);

// A custom button at (0, 8, 53, 36) over "icon_clear_" with the title in grey, sending `action`
// to the controller, set as the navigation item's right item.
void createRightBarButtonItemwithName(ui::ViewController& controller, const std::string& name, ControllerAction action);

// Lays the controller's view out below the status and navigation bars (and above the tab bar
// unless the controller hides it when pushed), turns the navigation bar black, and puts the
// back button on the left when there is somewhere to go back to: a controller below on the
// stack, or a presenter.
void buildCustomUI(ui::ViewController& controller);

// The back action: hides the tip window's HUD, then pops when the controller's navigation
// controller shows its top controller and holds more than one, else dismisses the modal.
void ActionBack(ui::ViewController& controller, ui::Control* sender);

// buildCustomUI / ActionBack as the controller answers them: its own when it implements
// CustomStyleTrackerProtcol, else the shared ones above.
void sendBuildCustomUI(ui::ViewController& controller);
void sendActionBack(ui::ViewController& controller, ui::Control* sender);

} // namespace tracker

} // namespace toolkit
