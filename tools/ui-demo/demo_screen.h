// The demo's screen: a few views with colours and layers, and one view that changes colour when
// tapped. The display's tests show the same screen.
#pragma once

#include "platform/graphics/color.h"

#include <memory>

namespace ui {
class View;
class Window;
}

namespace ui_demo {

inline const cg::Color tappableColor { 0.15, 0.35, 0.85 };
inline const cg::Color tappedColor { 0.95, 0.55, 0.1 };
// The tappable view's tag.
inline constexpr long tappableTag = 7;

struct DemoScreen {
    std::shared_ptr<ui::Window> window;
    // Blue; a tap turns it orange, another tap blue again.
    std::shared_ptr<ui::View> tappable;
};

// Builds the screen and shows its window as the key window.
DemoScreen showDemoScreen();

} // namespace ui_demo
