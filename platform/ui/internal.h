// Inside platform/ui only: what its parts share beyond their public headers.
#pragma once

#include "platform/ui/animation.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ns {
class Timer;
}

namespace cg {
class Image;
}

namespace ui {
class Layer;
class View;
}

namespace ui::detail {

// Whether a view animation block is open (and actions are not disabled).
bool viewAnimationBlockOpen();
// Records that a view layer's property changes inside the open block; the animation is made
// when the block commits. `from` is the value to start from (the old model value, or what
// shows, with begins-from-current-state: both are passed, the block chooses).
void recordViewAnimationChange(Layer& layer, std::string_view keyPath, const AnimationValue& oldModel,
    const AnimationValue& shown);

// What hit-testing answers for a touch on a view on its way out (View::isLeavingAt): a view in
// no window, which the window server never delivers to.
std::shared_ptr<View> leavingViewTouchSink();

// A picture of the layer in its own bounds space at the main screen's scale: what it shows now.
std::shared_ptr<cg::Image> snapshotLayer(const Layer& layer);

// Runs `task` on the main run loop's next pass, in every mode.
void later(std::function<void()> task);
// Runs `fire` once after `seconds` on the main run loop, in every mode.
std::shared_ptr<ns::Timer> scheduleTimer(double seconds, std::function<void()> fire);
// Drops every task and timer the two above still hold (WindowServer::reset, between tests).
void cancelPendingWork();

} // namespace ui::detail
