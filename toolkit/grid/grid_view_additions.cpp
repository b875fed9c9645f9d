/*
 * Implements the grid's view and recogniser helpers as free functions that keep no state of their
 * own; each works on whatever view or recogniser it is given.
 */
#include "toolkit/grid/grid_view_additions.h"

#include "platform/ui/animation.h"

#include <limits>

namespace toolkit {

void shakeStatus(ui::View& view, bool on)
{
    const auto& layer = view.layer();
    if (!on) {
        layer->removeAnimationForKey(ShakeAnimationKey);
        return;
    }
    // The wobble turns around the layer's current transform, so any scale or rotation the layer
    // already has is kept while it shakes.
    cg::AffineTransform current = layer->affineTransform();
    auto shake = ui::BasicAnimation::animationWithKeyPath("transform");
    shake->setFromValue(cg::AffineTransformRotate(current, -0.03));
    shake->setToValue(cg::AffineTransformRotate(current, 0.03));
    shake->setDuration(0.13);
    shake->setAutoreverses(true);
    // The largest float repeat count keeps the wobble running, and because it is not removed on
    // completion it stays until shakeStatus(view, false) takes it off.
    shake->setRepeatCount(std::numeric_limits<float>::max());
    shake->setRemovedOnCompletion(false);
    layer->addAnimation(shake, ShakeAnimationKey);
}

void recursiveEnumerateSubviewsUsingBlock(const ui::View& view, const std::function<void(ui::View&, bool& stop)>& block)
{
    // A copy: the block may change the tree.
    auto subviews = view.subviews();
    for (const auto& subview : subviews) {
        bool stop = false;
        block(*subview, stop);
        if (stop)
            return;
        recursiveEnumerateSubviewsUsingBlock(*subview, block);
    }
}

void end(ui::GestureRecognizer& recognizer)
{
    bool enabled = recognizer.isEnabled();
    // Turning the recogniser off ends its recognition; setting the old value back leaves a
    // recogniser that was disabled still disabled.
    recognizer.setEnabled(false);
    recognizer.setEnabled(enabled);
}

bool hasRecognizedValidGesture(const ui::GestureRecognizer& recognizer)
{
    return recognizer.state() == ui::GestureRecognizerState::Began || recognizer.state() == ui::GestureRecognizerState::Changed;
}

} // namespace toolkit
