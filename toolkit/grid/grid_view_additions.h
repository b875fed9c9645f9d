// Small additions the grid view and its cells use on any view and any gesture recogniser: the
// wobble of a view being edited or dragged, a walk through a view's subviews, cancelling a
// recogniser and asking whether it is recognising.
//
// Rules: main thread only. The wobble is a layer animation under "shakeAnimation" that turns the
// layer 0.03 radians either way of its transform, back and forth every 0.13 s, until stopped.
#pragma once

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

#include <functional>

namespace toolkit {

inline constexpr const char* ShakeAnimationKey = "shakeAnimation";

// Starts (true) or stops (false) the view's wobble.
void shakeStatus(ui::View& view, bool on);
// Depth first, a subview before its own subviews; setting `stop` ends the walk of that level
// (the walk of the levels above goes on).
void recursiveEnumerateSubviewsUsingBlock(const ui::View& view, const std::function<void(ui::View&, bool& stop)>& block);

// Cancels a recognition in progress, leaving the recogniser as enabled as it was.
void end(ui::GestureRecognizer& recognizer);
// Began or changed.
bool hasRecognizedValidGesture(const ui::GestureRecognizer& recognizer);

} // namespace toolkit
