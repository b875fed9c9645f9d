#include "toolkit/tab-bar/tab_bar_sugar.h"

#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include <string>
#include <vector>

namespace toolkit {

void fixTabBar(ui::TabBar& bar)
{
    auto& screen = ui::Screen::mainScreen();
    cg::Rect fixed = cg::RectMake(0, screen.bounds().size.height - fixedTabBarHeight, screen.applicationFrame().size.width, fixedTabBarHeight);
    // The bottom of the screen, wherever the bar's superview lies on it (a root controller's
    // view starts under the status bar).
    ui::View* holder = bar.superview();
    if (ui::Window* window = holder ? holder->window() : nullptr) {
        cg::Point onScreen = window->convertPointToScreen(holder->convertPointToView(cg::PointZero, nullptr));
        fixed.origin.y -= onScreen.y;
    }
    // Only real changes, as this also runs while the bar is being drawn.
    if (bar.frame() != fixed)
        bar.setFrame(fixed);
    if (auto* superview = bar.superview()) {
        for (auto& sibling : superview->subviews()) {
            if (!sibling->description().starts_with("<UITransitionView"))
                continue;
            cg::Rect frame = sibling->frame();
            if (frame.size.height != fixed.origin.y) {
                frame.size.height = fixed.origin.y;
                sibling->setFrame(frame);
            }
        }
    }
    std::vector<std::shared_ptr<ui::View>> platformButtons;
    for (auto& subview : bar.subviews()) {
        if (subview->className() == "UITabBarButton")
            platformButtons.push_back(subview);
    }
    for (auto& button : platformButtons)
        button->removeFromSuperview();
    if (bar.backgroundImage())
        bar.setBackgroundImage(nullptr);
    if (bar.backgroundColor() != cg::Color::clearColor())
        bar.setBackgroundColor(cg::Color::clearColor());
}

} // namespace toolkit
