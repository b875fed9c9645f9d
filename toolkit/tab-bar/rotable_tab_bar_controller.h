// RotableTabBarController: the application's tab bar controller — the platform's tabs with
// their buttons replaced by VerticalButtons over a background view of the caller's choosing,
// a badge picture per button, and a selection marker.
//
// For: the application delegate: set the controllers, then the background view, then the
// buttons at 0, 1, 2, ... in order, then select index 0; show and remove badges by index.
// Not for: more tabs than buttons fit (each button takes bar width / number of controllers).
// Rules:
//  - Main thread only. The controller owns its buttons, background and selection views; the
//    delegate (the platform's) is not owned.
//  - Selecting an index (by program or by a button) tells the delegate's
//    didSelectViewController whenever the index has a button, index 0 included; the selected
//    button is the only one that ignores touches.
//  - Calls that break a precondition (no button, no controllers, an index out of range) log the
//    failed check and change nothing.
//  - The bar is fixed at the bottom of the screen, 45 points high (fixTabBar): its controller's
//    view is expected to fill the screen.
#pragma once

#include "toolkit/tab-bar/vertical_button.h"

#include "platform/ui/image_view.h"
#include "platform/ui/tab_bar_controller.h"

#include <memory>
#include <vector>

namespace toolkit {

class RotableTabBarController : public ui::TabBarController {
public:
    // Tags of the buttons: 100 + their index.
    static constexpr long buttonTagBase = 100;
    static constexpr double selectionAnimationDuration = 0.3;

    static std::shared_ptr<RotableTabBarController> create();
    ~RotableTabBarController() override;
    std::string_view className() const override { return "RotableTabBarController"; }

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;
    // Sets the colour as the background of the view and of every view below it.
    static void clean(ui::View& view, const std::optional<cg::Color>& backgroundColor);
    void viewDidLoad() override;
    const std::shared_ptr<ui::View>& backgroundView() const { return m_background_view; }
    // Puts the view behind the buttons, 1 point taller than the bar at the top and the bottom.
    void setBackgroundView(std::shared_ptr<ui::View> view);
    void setViewControllers(std::vector<std::shared_ptr<ui::ViewController>> controllers, bool animated = false) override;
    void setSelectedIndex(long index) override;
    // Slides the selection view under the selected tab (the argument is not read).
    void animateSelectionToItemAtIndex(long index);
    // Places the button for the tab at `index`, replacing the one there; `index` may be at most
    // the number of buttons placed.
    void setButton(std::shared_ptr<VerticalButton> button, long index);
    // Shows ("new_notify") or removes the badge of the button at `index`.
    void addNewTipAtIndex(long index);
    void removeTipAtIdnex(long index);
    // What a button's tap does: selects its tab (tag − 100).
    void ActionClick(ui::Control& button);
    const std::shared_ptr<ui::ImageView>& selectionView() const { return m_selection_view; }
    void setSelectionView(std::shared_ptr<ui::ImageView> view) { m_selection_view = std::move(view); }

    const std::vector<std::shared_ptr<VerticalButton>>& buttons() const { return m_button_array; }

protected:
    RotableTabBarController();

private:
    std::shared_ptr<ui::View> m_background_view;
    std::shared_ptr<ui::ImageView> m_selection_view;
    std::vector<std::shared_ptr<VerticalButton>> m_button_array;
};

} // namespace toolkit
