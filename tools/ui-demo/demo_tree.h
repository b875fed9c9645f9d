// The demo's tree of controllers: what a screen of the system is built from, in one place, so
// that tests compare it with reference pictures and the render benchmark draws it.
//
// For: a tab bar controller with four tabs (the second with a badge); the first tab a navigation
// controller over a table of waybills, the second a navigation controller over a message screen
// with a label of wrapped Chinese text, a button with a stretchable background and a gradient
// card with a shadow; an alert and an action sheet shown over it.
// Not for: behaviour (nothing here answers a tap beyond what the platform's controls do).
// Rules: main thread only. The tree lives as long as the DemoTree that holds it (controllers are
// not owned by their views); the window is shown as the key window.
#pragma once

#include <memory>

namespace ui {
class ActionSheet;
class AlertView;
class Button;
class Label;
class NavigationController;
class TabBarController;
class TableView;
class TableViewDataSource;
class View;
class Window;
}

namespace ui_demo {

struct DemoTree {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabBarController> tabs;
    // The first tab: a table of waybills under a navigation bar.
    std::shared_ptr<ui::NavigationController> waybills;
    std::shared_ptr<ui::TableView> table;
    // The second tab: a message screen.
    std::shared_ptr<ui::NavigationController> messages;
    std::shared_ptr<ui::Label> wrappedLabel;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::View> gradientCard;
    // The table holds its data source weakly.
    std::shared_ptr<ui::TableViewDataSource> rows;
};

// Builds the tree with the first tab selected and shows its window as the key window.
DemoTree showDemoTree();

// A question with a cancel and a confirming button, over the whole screen (it fades in: advance
// the clock before looking at it).
std::shared_ptr<ui::AlertView> showDemoAlert();
// Sharing choices sliding up from the bottom of the tree's window.
std::shared_ptr<ui::ActionSheet> showDemoActionSheet(const DemoTree& tree);

} // namespace ui_demo
