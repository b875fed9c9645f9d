// The view animation blocks: changes of view properties inside a block become layer animations
// when the block commits.
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/ui/internal.h"
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double defaultViewAnimationDuration = 0.2;

struct Change {
    std::weak_ptr<Layer> layer;
    std::string keyPath;
    AnimationValue oldModel;
    AnimationValue shown;
};

struct Block {
    std::string animationID;
    void* context = nullptr;
    double duration = defaultViewAnimationDuration;
    double delay = 0;
    ViewAnimationCurve curve = ViewAnimationCurve::EaseInOut;
    bool fromCurrentState = false;
    std::shared_ptr<void> delegate;
    View::AnimationDidStop didStop;
    std::function<void(bool)> completion;
    std::vector<Change> changes;
};

// What a committed block waits for: its animations, then its callbacks once.
struct Group {
    std::string animationID;
    void* context = nullptr;
    std::shared_ptr<void> delegate;
    View::AnimationDidStop didStop;
    std::function<void(bool)> completion;
    int pending = 0;
    bool finished = true;

    void finish()
    {
        auto keep = std::move(delegate);
        if (didStop)
            didStop(animationID, finished, context);
        if (completion)
            completion(finished);
    }

    void animationStopped(bool animationFinished)
    {
        if (!animationFinished)
            finished = false;
        if (--pending == 0)
            finish();
    }
};

std::vector<Block>& blocks()
{
    static auto* stack = new std::vector<Block>();
    return *stack;
}

MediaTimingFunction timingFor(ViewAnimationCurve curve)
{
    switch (curve) {
    case ViewAnimationCurve::EaseIn: return MediaTimingFunction::EaseIn;
    case ViewAnimationCurve::EaseOut: return MediaTimingFunction::EaseOut;
    case ViewAnimationCurve::Linear: return MediaTimingFunction::Linear;
    case ViewAnimationCurve::EaseInOut: break;
    }
    return MediaTimingFunction::EaseInEaseOut;
}

double sanitized(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

Block* openBlock(const char* what)
{
    if (blocks().empty()) {
        ns::log(std::string("View ") + what + ": no animation block is open");
        return nullptr;
    }
    return &blocks().back();
}

} // namespace

namespace detail {

bool viewAnimationBlockOpen()
{
    return !blocks().empty() && !Transaction::disableActions();
}

void recordViewAnimationChange(Layer& layer, std::string_view keyPath, const AnimationValue& oldModel, const AnimationValue& shown)
{
    if (blocks().empty())
        return;
    Block& block = blocks().back();
    auto self = std::static_pointer_cast<Layer>(layer.weak_from_this().lock());
    // The first change of a property in the block sets where its animation starts.
    for (auto& change : block.changes)
        if (change.layer.lock() == self && change.keyPath == keyPath)
            return;
    block.changes.push_back({ self, std::string(keyPath), oldModel, shown });
}

} // namespace detail

void View::beginAnimations(std::string animationID, void* context)
{
    Block block;
    if (!blocks().empty()) {
        const Block& outer = blocks().back();
        block.duration = outer.duration;
        block.delay = outer.delay;
        block.curve = outer.curve;
        block.fromCurrentState = outer.fromCurrentState;
    }
    block.animationID = std::move(animationID);
    block.context = context;
    blocks().push_back(std::move(block));
}

void View::commitAnimations()
{
    if (blocks().empty()) {
        ns::log("View commitAnimations: no animation block is open");
        return;
    }
    Block block = std::move(blocks().back());
    blocks().pop_back();

    auto group = std::make_shared<Group>();
    group->animationID = block.animationID;
    group->context = block.context;
    group->delegate = std::move(block.delegate);
    group->didStop = std::move(block.didStop);
    group->completion = std::move(block.completion);

    double now = ns::monotonicTime();
    if (block.duration > 0) {
        // Counted before any is added, so that one ending early cannot finish the group.
        std::vector<std::pair<std::shared_ptr<Layer>, std::shared_ptr<BasicAnimation>>> made;
        for (auto& change : block.changes) {
            auto layer = change.layer.lock();
            if (!layer)
                continue;
            auto animation = BasicAnimation::animationWithKeyPath(change.keyPath);
            animation->setFromValue(block.fromCurrentState ? change.shown : change.oldModel);
            animation->setToValue(layer->valueForKeyPath(change.keyPath));
            animation->setDuration(block.duration);
            animation->setTimingFunction(timingFor(block.curve));
            if (block.delay > 0)
                animation->setBeginTime(now + block.delay);
            animation->on_stop = [group](bool finished) { group->animationStopped(finished); };
            made.emplace_back(std::move(layer), std::move(animation));
        }
        group->pending = static_cast<int>(made.size());
        for (auto& [layer, animation] : made)
            layer->addAnimation(animation, animation->keyPath());
    }
    if (group->pending == 0) {
        // Nothing to animate: the callbacks still come when the time is up, never inside the commit.
        double wait = block.duration + block.delay;
        detail::scheduleTimer(wait, [group] { group->finish(); });
    }
}

void View::setAnimationDuration(double seconds)
{
    if (Block* block = openBlock("setAnimationDuration"))
        block->duration = sanitized(seconds);
}

void View::setAnimationDelay(double seconds)
{
    if (Block* block = openBlock("setAnimationDelay"))
        block->delay = sanitized(seconds);
}

void View::setAnimationCurve(ViewAnimationCurve curve)
{
    if (Block* block = openBlock("setAnimationCurve"))
        block->curve = curve;
}

void View::setAnimationBeginsFromCurrentState(bool fromCurrentState)
{
    if (Block* block = openBlock("setAnimationBeginsFromCurrentState"))
        block->fromCurrentState = fromCurrentState;
}

void View::setAnimationDelegate(std::shared_ptr<void> delegate)
{
    if (Block* block = openBlock("setAnimationDelegate"))
        block->delegate = std::move(delegate);
}

void View::setAnimationDidStopSelector(AnimationDidStop didStop)
{
    if (Block* block = openBlock("setAnimationDidStopSelector"))
        block->didStop = std::move(didStop);
}

bool View::isInAnimationBlock()
{
    return !blocks().empty();
}

std::string View::currentAnimationID()
{
    return blocks().empty() ? std::string() : blocks().back().animationID;
}

void View::animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
    std::function<void(bool finished)> completion)
{
    beginAnimations();
    Block& block = blocks().back();
    block.duration = sanitized(duration);
    block.delay = sanitized(delay);
    block.curve = static_cast<ViewAnimationCurve>(std::min((options >> 16) & 0xFu, 3u));
    block.fromCurrentState = options & ViewAnimationOptionBeginFromCurrentState;
    block.completion = std::move(completion);
    try {
        if (animations)
            animations();
    } catch (...) {
        commitAnimations();
        throw;
    }
    commitAnimations();
}

void View::animateWithDuration(double duration, const std::function<void()>& animations, std::function<void(bool finished)> completion)
{
    animateWithDuration(duration, 0, ViewAnimationOptionNone, animations, std::move(completion));
}

} // namespace ui
