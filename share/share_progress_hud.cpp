/*
 * Implements the HUD overlay and its round progress view. initWithFrame builds the labels and the
 * indicator and subscribes to orientation changes. show and hide go through optional grace and
 * minimum-show timers to showUsingAnimation and hideUsingAnimation, and every hide path ends in
 * done. The task methods run work off the main thread and post cleanUp back, which hides the HUD.
 * Property setters store under m_lock, and changed routes the observed ones to updateUIForKeypath
 * on the main thread, where layoutSubviews stacks the frames and works out m_size for drawRect to
 * fill.
 */
#include "share/share_progress_hud.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/device.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "toolkit/hud-drawing/hud_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace share {

namespace {

// Halves away from zero, as the layout asks.
cg::CGFloat roundPoint(cg::CGFloat value)
{
    return std::round(value);
}

} // namespace

// VVSocialShareRoundProgressView

std::shared_ptr<VVSocialShareRoundProgressView> VVSocialShareRoundProgressView::create()
{
    // Only the 37 x 37 size matters: layoutSubviews reads it as the indicator's bounds and
    // replaces the origin.
    return initWithFrame(cg::RectMake(0, 0, 37, 37));
}

std::shared_ptr<VVSocialShareRoundProgressView> VVSocialShareRoundProgressView::initWithFrame(const cg::Rect& frame)
{
    // The constructor is protected, so plain new is used instead of make_shared.
    return std::shared_ptr<VVSocialShareRoundProgressView>(new VVSocialShareRoundProgressView(frame));
}

VVSocialShareRoundProgressView::VVSocialShareRoundProgressView(const cg::Rect& frame)
    : View(frame)
{
    // A clear, non-opaque background lets the pie or ring show over whatever lies beneath it.
    setBackgroundColor(cg::Color::clearColor());
    setOpaque(false);
}

// Each setter stores its value and marks the view for redrawing, so drawRect picks up the change
// on the next pass.
void VVSocialShareRoundProgressView::setProgress(float progress)
{
    m_progress = progress;
    setNeedsDisplay();
}

void VVSocialShareRoundProgressView::setAnnular(bool annular)
{
    m_annular = annular;
    setNeedsDisplay();
}

void VVSocialShareRoundProgressView::setProgressTintColor(const cg::Color& colour)
{
    m_progress_tint = colour;
    setNeedsDisplay();
}

void VVSocialShareRoundProgressView::setBackgroundTintColor(const cg::Color& colour)
{
    m_background_tint = colour;
    setNeedsDisplay();
}

void VVSocialShareRoundProgressView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect all = bounds();
    if (!m_annular) {
        // Pie mode hands the whole drawing to hud_drawing and skips the ring code below.
        hud_drawing::drawPie(context, all, m_progress, m_background_tint, m_progress_tint);
        return;
    }
    const cg::CGFloat lineWidth = 5;
    cg::Point center { all.size.width / 2, all.size.height / 2 };
    // The radius is set so the stroke ends flush with the bounds: width 37 and line width 5 give a
    // radius of 16, and 16 + 2.5 = 18.5, which is half of 37.
    cg::CGFloat radius = (all.size.width - lineWidth) / 2;
    cg::CGFloat start = -std::numbers::pi / 2;
    // Angles start at twelve o'clock. For progress 0.25, end = 0.25 * 2π − π/2 = 0, which is three
    // o'clock.
    cg::CGFloat end = m_progress * 2 * std::numbers::pi + start;
    context.setLineWidth(lineWidth);
    context.setLineCap(cg::LineCap::Round);
    // Increasing angles turn clockwise on the y-down screen.
    context.beginPath();
    // The full background track is stroked first so the progress arc, stroked second, lies on top
    // of it.
    context.addArc(center.x, center.y, radius, start, start + 2 * std::numbers::pi, false);
    context.setStrokeColor(m_background_tint);
    context.strokePath();
    context.beginPath();
    context.addArc(center.x, center.y, radius, start, end, false);
    context.setStrokeColor(m_progress_tint);
    context.strokePath();
}

// VVSocialShareProgressHUD: making and finding

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::initWithFrame(const cg::Rect& frame)
{
    // The constructor is protected, so every HUD is made here and is owned by a shared_ptr before
    // self() is ever called.
    auto hud = std::shared_ptr<VVSocialShareProgressHUD>(new VVSocialShareProgressHUD(frame));
    hud->setupLabels();
    hud->updateIndicators();
    // The observer block holds only a weak reference, so the registration cannot keep the HUD
    // alive. The destructor removes the registration made under hud.get().
    std::weak_ptr<VVSocialShareProgressHUD> weak = hud;
    ns::NotificationCenter::defaultCenter()->addObserver(hud.get(), ui::DeviceOrientationDidChangeNotification, nullptr,
        [weak](const std::shared_ptr<ns::Notification>&) {
            if (auto strong = weak.lock())
                strong->deviceOrientationDidChange();
        });
    return hud;
}

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::initWithView(ui::View* view)
{
    if (!view) {
        // If the assertion report returns, a HUD is still made, with a zero-size frame.
        ns::assertFail("-[VVSocialShareProgressHUD initWithView:]", __LINE__, "View must not be nil.");
        return initWithFrame(cg::RectZero);
    }
    return initWithFrame(view->bounds());
}

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::initWithWindow(ui::Window* window)
{
    // Passing the window straight through makes the window's bounds the HUD's frame.
    return initWithView(window);
}

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::showHUDAddedTo(ui::View* view, bool animated)
{
    // With a null view, the HUD is not added anywhere but is still shown.
    auto hud = initWithView(view);
    if (view)
        view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool VVSocialShareProgressHUD::hideHUDForView(ui::View* view, bool animated)
{
    auto hud = HUDForView(view);
    if (!hud)
        return false;
    // The flag is set before hiding so that done removes the HUD once the hide finishes.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

unsigned VVSocialShareProgressHUD::hideAllHUDsForView(ui::View* view, bool animated)
{
    // The count includes every HUD found, even ones that were already hiding.
    auto huds = allHUDsForView(view);
    for (auto& hud : huds) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return static_cast<unsigned>(huds.size());
}

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::HUDForView(ui::View* view)
{
    if (!view)
        return nullptr;
    const auto& subviews = view->subviews();
    // Walking from the back finds the topmost subview, which is the HUD added last.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<VVSocialShareProgressHUD>(*it))
            return hud;
    return nullptr;
}

std::vector<std::shared_ptr<VVSocialShareProgressHUD>> VVSocialShareProgressHUD::allHUDsForView(ui::View* view)
{
    // Results keep subview order, from back to front.
    std::vector<std::shared_ptr<VVSocialShareProgressHUD>> huds;
    if (view)
        for (auto& subview : view->subviews())
            if (auto hud = std::dynamic_pointer_cast<VVSocialShareProgressHUD>(subview))
                huds.push_back(hud);
    return huds;
}

VVSocialShareProgressHUD::VVSocialShareProgressHUD(const cg::Rect& frame)
    : View(frame)
{
    // Flexible margins keep the HUD centred when its host resizes; layoutSubviews resets its size
    // and centre from the superview.
    setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin
        | ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(cg::Color::clearColor());
    // The HUD starts invisible; only showUsingAnimation raises alpha to 1.
    setAlpha(0);
}

VVSocialShareProgressHUD::~VVSocialShareProgressHUD()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    // This drops delayed hides that hide(animated, delaySeconds) registered with this HUD as
    // target.
    ns::cancelPreviousPerformRequests(this);
}

std::shared_ptr<VVSocialShareProgressHUD> VVSocialShareProgressHUD::self() const
{
    return std::static_pointer_cast<VVSocialShareProgressHUD>(shared());
}

void VVSocialShareProgressHUD::setupLabels()
{
    // Fields are read without the lock because only initWithFrame calls this, before the HUD is
    // handed out. The bounds given here are replaced by layoutSubviews.
    auto make = [this](const cg::Font& font, const Text& text) {
        auto label = ui::Label::create(bounds());
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextAlignment(cg::TextAlignment::Center);
        label->setOpaque(false);
        label->setBackgroundColor(cg::Color::clearColor());
        label->setTextColor(cg::Color::whiteColor());
        label->setFont(font);
        label->setText(text.value_or(""));
        addSubview(label);
        return label;
    };
    m_label = make(m_label_font, m_label_text);
    m_details_label = make(m_details_label_font, m_details_label_text);
    // Zero lines lets the details text wrap over as many lines as layoutSubviews sizes it for.
    m_details_label->setNumberOfLines(0);
}

void VVSocialShareProgressHUD::updateIndicators()
{
    int mode;
    std::shared_ptr<ui::View> custom;
    {
        // Mode and custom view are copied under the lock, and the view work below runs without it.
        std::lock_guard lock(m_lock);
        mode = m_mode;
        custom = m_custom_view;
    }
    // The old indicator leaves the view tree before the new one is adopted; passing null leaves no
    // indicator.
    auto replace = [this](std::shared_ptr<ui::View> next) {
        if (m_indicator)
            m_indicator->removeFromSuperview();
        m_indicator = std::move(next);
        if (m_indicator)
            addSubview(m_indicator);
    };
    if (mode == VVSocialShareHUDModeActivity) {
        // A spinner is made only when the current indicator is not already one, so setting the
        // same mode twice keeps the running spinner.
        if (!std::dynamic_pointer_cast<ui::ActivityIndicatorView>(m_indicator)) {
            auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
            spinner->startAnimating();
            replace(spinner);
        }
    } else if (mode == VVSocialShareHUDModeRound || mode == VVSocialShareHUDModeAnnular) {
        // Round and annular modes share one view class, so switching between them keeps the
        // existing instance.
        if (!std::dynamic_pointer_cast<VVSocialShareRoundProgressView>(m_indicator))
            replace(VVSocialShareRoundProgressView::create());
        // Back to the pie, a ring stays a ring.
        if (mode == VVSocialShareHUDModeAnnular)
            std::static_pointer_cast<VVSocialShareRoundProgressView>(m_indicator)->setAnnular(true);
    } else if (mode == VVSocialShareHUDModeCustomView) {
        // Views are compared by pointer, so the same custom view is never re-added. A null custom
        // view removes the indicator.
        if (custom != m_indicator)
            replace(custom);
    } else if (mode == VVSocialShareHUDModeTextOnly) {
        // With no indicator, layoutSubviews gives it zero size and no padding.
        replace(nullptr);
    }
}

// Showing and hiding

void VVSocialShareProgressHUD::show(bool animated)
{
    // The choice is remembered so the grace timer, the minimum-show timer and cleanUp reuse it.
    m_use_animation = animated;
    if (graceTime() > 0) {
        // The timer's block holds a strong self, keeping the HUD alive until it fires. Showing is
        // then left to handleGraceTimer.
        m_grace_timer = ns::Timer::scheduledTimerWithTimeInterval(graceTime(), false, [hud = self()](ns::Timer&) { hud->handleGraceTimer(); });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(m_use_animation);
}

void VVSocialShareProgressHUD::handleGraceTimer()
{
    // A task that ended within the grace time never shows its HUD.
    if (taskInProgress()) {
        setNeedsDisplay();
        showUsingAnimation(m_use_animation);
    }
}

void VVSocialShareProgressHUD::hide(bool animated)
{
    m_use_animation = animated;
    float minimum = minShowTime();
    // A HUD that was never shown has no start date, so no minimum applies to it.
    if (minimum > 0 && m_show_started) {
        // timeIntervalSinceNow is negative for a past date, hence the negation.
        double shown = -m_show_started->timeIntervalSinceNow();
        if (shown < minimum) {
            // Example: with minShowTime 1.0 and the HUD shown 0.3 s ago, this waits 0.7 s and then
            // hides.
            m_min_show_timer = ns::Timer::scheduledTimerWithTimeInterval(minimum - shown, false,
                [hud = self()](ns::Timer&) { hud->handleMinShowTimer(); });
            return;
        }
    }
    hideUsingAnimation(m_use_animation);
}

void VVSocialShareProgressHUD::hide(bool animated, double delaySeconds)
{
    // The request is registered with this HUD as target so the destructor's
    // cancelPreviousPerformRequests matches it.
    ns::performAfterDelay(this, [hud = self(), animated] { hud->hide(animated); }, delaySeconds);
}

void VVSocialShareProgressHUD::handleMinShowTimer()
{
    // This uses the animation flag stored by the hide that started the timer.
    hideUsingAnimation(m_use_animation);
}

void VVSocialShareProgressHUD::showUsingAnimation(bool animated)
{
    int type = animationType();
    // The scale is composed onto the rotation so a landscape turn is kept. Grow enters from half
    // size and Shrink from 1.5 times size; both animate back to the rotation alone.
    if (animated && type == VVSocialShareHUDAnimationGrow)
        setTransform(cg::AffineTransformScale(m_rotation_transform, 0.5, 0.5));
    else if (animated && type == VVSocialShareHUDAnimationShrink)
        setTransform(cg::AffineTransformScale(m_rotation_transform, 1.5, 1.5));
    // The start time is recorded for unanimated shows too; hide reads it for the minimum time, and
    // hideUsingAnimation reads it to know the HUD was shown.
    m_show_started = ns::Date::now();
    if (!animated) {
        setAlpha(1);
        return;
    }
    ui::View::animateWithDuration(animationSeconds, [this, type] {
        setAlpha(1);
        if (type == VVSocialShareHUDAnimationShrink || type == VVSocialShareHUDAnimationGrow)
            setTransform(m_rotation_transform);
    });
}

void VVSocialShareProgressHUD::hideUsingAnimation(bool animated)
{
    // Only a shown HUD animates out; a HUD never shown goes straight to done.
    if (animated && m_show_started) {
        int type = animationType();
        ui::View::beginAnimations();
        ui::View::setAnimationDuration(animationSeconds);
        ui::View::setAnimationDelegate(self());
        // The stop callback holds a weak reference, and done runs only after the fade finishes.
        ui::View::setAnimationDidStopSelector([weak = std::weak_ptr(self())](const std::string&, bool, void*) {
            if (auto hud = weak.lock())
                hud->done();
        });
        // Leaving mirrors entering: Grow swells to 1.5 times size and Shrink falls to half, each
        // on top of the rotation.
        if (type == VVSocialShareHUDAnimationGrow)
            setTransform(cg::AffineTransformScale(m_rotation_transform, 1.5, 1.5));
        else if (type == VVSocialShareHUDAnimationShrink)
            setTransform(cg::AffineTransformScale(m_rotation_transform, 0.5, 0.5));
        // The fade ends just above zero; done then sets alpha to 0.
        setAlpha(0.02);
        ui::View::commitAnimations();
        // Clearing the start time at commit means a second hide during the fade takes the
        // unanimated path straight to done.
        m_show_started = nullptr;
        return;
    }
    setAlpha(0);
    m_show_started = nullptr;
    done();
}

void VVSocialShareProgressHUD::done()
{
    // The strong reference keeps the HUD alive while the delegate, the completion block or
    // removeFromSuperview drop their references to it.
    auto keep = self();
    setAlpha(0);
    // The delegate is held weakly; a delegate that is gone, or one that does not implement the
    // callback, is skipped.
    if (auto delegate = this->delegate(); delegate && delegate->implementsHudWasHidden())
        delegate->hudWasHidden(*this);
    std::function<void()> completion;
    {
        std::lock_guard lock(m_lock);
        // The block is taken out under the lock and run outside it, so it runs once and may set
        // properties, which take the lock, without deadlocking.
        completion = std::exchange(m_completion_block, nullptr);
    }
    if (completion)
        completion();
    // Removal comes last, after the delegate and the completion block have run.
    if (removeFromSuperViewOnHide())
        removeFromSuperview();
}

// Tasks

void VVSocialShareProgressHUD::showWhileExecuting(ExecutionMethod method, std::shared_ptr<void> target, ns::Id object, bool animated)
{
    // These members keep the method, target and object alive until cleanUp clears them; target is
    // held only here.
    m_method_for_execution = method;
    m_target_for_execution = std::move(target);
    m_object_for_execution = object;
    // The task is marked as running before show, so a grace timer that fires later sees it.
    setTaskInProgress(true);
    // The thread holds a strong HUD and, once the method returns, posts cleanUp to the main
    // thread.
    ns::Thread::detachNewThread([method = std::move(method), object = std::move(object), hud = self()] {
        method(object);
        ns::runOnMain([hud] { hud->cleanUp(); });
    }, "VVSocialShareProgressHUD task");
    show(animated);
}

void VVSocialShareProgressHUD::showAnimated(bool animated, std::function<void()> task, std::function<void()> completion)
{
    showAnimated(animated, std::move(task), ns::dispatch::globalQueue(ns::dispatch::QueuePriority::Default), std::move(completion));
}

void VVSocialShareProgressHUD::showAnimated(bool animated, std::function<void()> task, std::shared_ptr<ns::dispatch::Queue> queue,
    std::function<void()> completion)
{
    // The completion is stored so done runs it after the hide.
    setTaskInProgress(true);
    setCompletionBlock(std::move(completion));
    ns::dispatch::async(queue, [hud = self(), task = std::move(task)] {
        task();
        // cleanUp is sent back to the main queue, where view work belongs.
        ns::dispatch::async(ns::dispatch::mainQueue(), [hud] { hud->cleanUp(); });
    });
    show(animated);
}

void VVSocialShareProgressHUD::cleanUp()
{
    // Clearing the flag first means a grace timer still pending finds no task and never shows the
    // HUD.
    setTaskInProgress(false);
    // The indicator view itself stays where it is until the next mode change.
    m_indicator = nullptr;
    // Releases the method, target and object stored by showWhileExecuting.
    m_method_for_execution = nullptr;
    m_target_for_execution = nullptr;
    m_object_for_execution = nullptr;
    // The hide reuses the animation choice of the last show or hide.
    hide(m_use_animation);
}

// Layout and drawing

void VVSocialShareProgressHUD::layoutSubviews()
{
    // Example: a 320 x 480 window in landscape has a rotation whose b is ±1, so the HUD gets 480 x
    // 320 bounds centred at (160, 240), and its transform turns it over the window.
    if (ui::View* parent = superview()) {
        // The superview's bounds as the frame; turned a quarter on a window in landscape, the
        // HUD's own bounds are the other way round.
        cg::Rect area = parent->bounds();
        cg::Size size = area.size;
        // b is sin(angle): 0 upright or upside down and ±1 for a quarter turn, so 0.5 separates
        // the two cases.
        if (std::abs(m_rotation_transform.b) > 0.5)
            std::swap(size.width, size.height);
        setBounds(cg::RectMake(0, 0, size.width, size.height));
        setCenter({ cg::RectGetMidX(area), cg::RectGetMidY(area) });
    }
    const float margin = this->margin();
    const float xOffset = this->xOffset();
    const float yOffset = this->yOffset();
    const bool square = isSquare();
    const cg::Size minSize = this->minSize();
    const Text labelText = this->labelText();
    const Text detailsText = detailsLabelText();
    const cg::Font labelFont = this->labelFont();
    const cg::Font detailsFont = detailsLabelFont();
    const cg::Rect all = bounds();
    // Example: 320 wide with margin 20 gives at most 240 for each element.
    const cg::CGFloat maxWidth = all.size.width - 4 * margin;
    cg::Size total {};

    // The indicator's own bounds size is used, such as 37 x 37 for the round view; with no
    // indicator its size is zero.
    cg::Rect indicatorFrame = m_indicator ? m_indicator->bounds() : cg::RectZero;
    indicatorFrame.size.width = std::min(indicatorFrame.size.width, maxWidth);
    total.width = std::max(total.width, indicatorFrame.size.width);
    total.height += indicatorFrame.size.height;

    // Absent or empty text gives zero size, which also drops its padding.
    cg::Size labelSize = labelText && !labelText->empty() ? cg::sizeWithFont(*labelText, labelFont) : cg::Size {};
    labelSize.width = std::min(labelSize.width, maxWidth);
    total.width = std::max(total.width, labelSize.width);
    total.height += labelSize.height;
    // Padding is added only between two elements that are both present.
    if (labelSize.height > 0 && indicatorFrame.size.height > 0)
        total.height += padding;

    // Example: height 480, indicator 37 + padding 4 + label 20 = 61 so far, leaving 480 − 61 − 4 −
    // 80 = 335 for the details text.
    cg::CGFloat remaining = all.size.height - total.height - padding - 4 * margin;
    cg::Size detailsSize = detailsText && !detailsText->empty()
        ? cg::sizeWithFont(*detailsText, detailsFont, cg::Size { maxWidth, remaining }, m_details_label->lineBreakMode())
        : cg::Size {};
    total.width = std::max(total.width, detailsSize.width);
    total.height += detailsSize.height;
    if (detailsSize.height > 0 && (indicatorFrame.size.height > 0 || labelSize.height > 0))
        total.height += padding;

    // Example: indicator 37 x 37 and label 100 x 20 make content 100 x 61, so the box is 140 x
    // 101.
    total.width += 2 * margin;
    total.height += 2 * margin;

    // Continuing the example: (480 − 101) / 2 = 189.5 rounds to 190, plus margin 20 gives y = 210
    // before yOffset. The indicator's x is (320 − 37) / 2 = 141.5, which rounds to 142.
    cg::CGFloat y = roundPoint((all.size.height - total.height) / 2) + margin + yOffset;
    indicatorFrame.origin = { roundPoint((all.size.width - indicatorFrame.size.width) / 2) + xOffset, y };
    if (m_indicator)
        m_indicator->setFrame(indicatorFrame);
    // y advances by the same steps the height total used, so the frames fill the box exactly.
    y += indicatorFrame.size.height;
    if (labelSize.height > 0 && indicatorFrame.size.height > 0)
        y += padding;

    m_label->setFrame(cg::RectMake(roundPoint((all.size.width - labelSize.width) / 2) + xOffset, y, labelSize.width, labelSize.height));
    y += labelSize.height;
    if (detailsSize.height > 0 && (indicatorFrame.size.height > 0 || labelSize.height > 0))
        y += padding;

    m_details_label->setFrame(
        cg::RectMake(roundPoint((all.size.width - detailsSize.width) / 2) + xOffset, y, detailsSize.width, detailsSize.height));

    if (square) {
        // Each side becomes square only where it still fits inside the bounds less two margins;
        // 140 x 101 becomes 140 x 140.
        cg::CGFloat side = std::max(total.width, total.height);
        if (side <= all.size.width - 2 * margin)
            total.width = side;
        if (side <= all.size.height - 2 * margin)
            total.height = side;
    }
    // minSize applies last and only ever enlarges the box, even past the square side.
    total.width = std::max(total.width, minSize.width);
    total.height = std::max(total.height, minSize.height);
    // The content was centred using the height before the square and minSize steps, and drawRect
    // centres m_size on the same point, so the content stays centred in a larger box.
    m_size = total;
}

void VVSocialShareProgressHUD::drawRect(cg::Context& context, const cg::Rect&)
{
    const cg::Rect all = bounds();
    // Dimming is drawn first so the box lies over it.
    if (dimBackground())
        hud_drawing::drawRadialDimming(context, all);
    // An explicit colour wins; otherwise the box is black at the opacity, 0.8 by default.
    cg::Color fill = color().value_or(cg::Color(0, 0, 0, opacity()));
    // The box uses the same rounding and offsets as layoutSubviews, so it lines up with the
    // frames.
    cg::Rect box = cg::RectMake(roundPoint((all.size.width - m_size.width) / 2) + xOffset(),
        roundPoint((all.size.height - m_size.height) / 2) + yOffset(), m_size.width, m_size.height);
    hud_drawing::fillRoundedBox(context, box, fill);
}

// Observed properties: a change reaches the views on the main thread.

void VVSocialShareProgressHUD::changed(const char* keyPath)
{
    // On the main thread the update happens at once; anywhere else it is posted without waiting.
    if (ns::isMainThread()) {
        updateUIForKeypath(keyPath);
        return;
    }
    auto weak = std::weak_ptr(self());
    // The weak reference lets a HUD destroyed before the post runs skip the update. The key is
    // copied so it outlives this call.
    ns::runOnMain([weak, key = std::string(keyPath)] {
        if (auto hud = weak.lock())
            hud->updateUIForKeypath(key);
    });
}

void VVSocialShareProgressHUD::updateUIForKeypath(const std::string& keyPath)
{
    // Every branch except progress falls through to relayout and redraw, since a size may have
    // changed.
    if (keyPath == "mode" || keyPath == "customView") {
        updateIndicators();
    } else if (keyPath == "labelText") {
        m_label->setText(labelText().value_or(""));
    } else if (keyPath == "labelFont") {
        m_label->setFont(labelFont());
    } else if (keyPath == "detailsLabelText") {
        m_details_label->setText(detailsLabelText().value_or(""));
    } else if (keyPath == "detailsLabelFont") {
        m_details_label->setFont(detailsLabelFont());
    } else if (keyPath == "progress") {
        // Only an indicator that takes a progress value hears it; the HUD itself stays as it is.
        if (auto round = std::dynamic_pointer_cast<VVSocialShareRoundProgressView>(m_indicator))
            round->setProgress(progress());
        else if (auto bar = std::dynamic_pointer_cast<ui::ProgressView>(m_indicator))
            bar->setProgress(progress());
        return;
    }
    setNeedsLayout();
    setNeedsDisplay();
}

// Orientation

void VVSocialShareProgressHUD::didMoveToSuperview()
{
    // Only a window parent makes the HUD follow orientation; on any other view it stays unrotated.
    View::didMoveToSuperview();
    if (dynamic_cast<ui::Window*>(superview()))
        setTransformForCurrentOrientation(false);
}

void VVSocialShareProgressHUD::deviceOrientationDidChange()
{
    ui::View* parent = superview();
    if (!parent)
        return;
    if (dynamic_cast<ui::Window*>(parent)) {
        setTransformForCurrentOrientation(true);
        return;
    }
    // Under a plain view, an orientation change only makes the HUD match the parent's bounds.
    setBounds(parent->bounds());
    setNeedsDisplay();
}

void VVSocialShareProgressHUD::setTransformForCurrentOrientation(bool animated)
{
    if (ui::View* parent = superview()) {
        // Bounds are reset from the parent before the quarter-turn swap below.
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
    double angle = 0;
    switch (ui::StatusBar::orientation()) {
    case ui::InterfaceOrientation::LandscapeLeft: angle = -std::numbers::pi / 2; break;
    case ui::InterfaceOrientation::LandscapeRight: angle = std::numbers::pi / 2; break;
    case ui::InterfaceOrientation::PortraitUpsideDown: angle = std::numbers::pi; break;
    case ui::InterfaceOrientation::Portrait: break;
    }
    // The exact comparison holds because angle is assigned from these same constants.
    if (angle == std::numbers::pi / 2 || angle == -std::numbers::pi / 2) {
        cg::Rect b = bounds();
        // Example: 320 x 480 becomes 480 x 320.
        setBounds(cg::RectMake(0, 0, b.size.height, b.size.width));
    }
    // The rotation is stored so show and hide scale on top of it and layoutSubviews reads its b.
    m_rotation_transform = cg::AffineTransformMakeRotation(angle);
    // Only orientation changes animate; attaching to a window turns the HUD at once.
    if (animated)
        ui::View::beginAnimations();
    setTransform(m_rotation_transform);
    if (animated)
        ui::View::commitAnimations();
}

// Properties

// Every property is read and written under the lock; the observed ones then reach the views.

int VVSocialShareProgressHUD::mode() const { return guarded(m_mode); }
// Each observed setter stores under the lock and then calls changed, which brings the views up to
// date on the main thread.
void VVSocialShareProgressHUD::setMode(int value)
{
    assign(m_mode, std::move(value));
    changed("mode");
}

Text VVSocialShareProgressHUD::labelText() const { return guarded(m_label_text); }
void VVSocialShareProgressHUD::setLabelText(Text value)
{
    assign(m_label_text, std::move(value));
    changed("labelText");
}

Text VVSocialShareProgressHUD::detailsLabelText() const { return guarded(m_details_label_text); }
void VVSocialShareProgressHUD::setDetailsLabelText(Text value)
{
    assign(m_details_label_text, std::move(value));
    changed("detailsLabelText");
}

cg::Font VVSocialShareProgressHUD::labelFont() const { return guarded(m_label_font); }
void VVSocialShareProgressHUD::setLabelFont(cg::Font value)
{
    assign(m_label_font, std::move(value));
    changed("labelFont");
}

cg::Font VVSocialShareProgressHUD::detailsLabelFont() const { return guarded(m_details_label_font); }
void VVSocialShareProgressHUD::setDetailsLabelFont(cg::Font value)
{
    assign(m_details_label_font, std::move(value));
    changed("detailsLabelFont");
}

std::shared_ptr<ui::View> VVSocialShareProgressHUD::customView() const { return guarded(m_custom_view); }
void VVSocialShareProgressHUD::setCustomView(std::shared_ptr<ui::View> value)
{
    assign(m_custom_view, std::move(value));
    changed("customView");
}

float VVSocialShareProgressHUD::progress() const { return guarded(m_progress); }
void VVSocialShareProgressHUD::setProgress(float value)
{
    assign(m_progress, std::move(value));
    changed("progress");
}

int VVSocialShareProgressHUD::animationType() const { return guarded(m_animation_type); }
// Plain setters neither relayout nor redraw; layoutSubviews and drawRect read the new value on
// their next pass.
void VVSocialShareProgressHUD::setAnimationType(int value) { assign(m_animation_type, std::move(value)); }

float VVSocialShareProgressHUD::opacity() const { return guarded(m_opacity); }
void VVSocialShareProgressHUD::setOpacity(float value) { assign(m_opacity, std::move(value)); }

std::optional<cg::Color> VVSocialShareProgressHUD::color() const { return guarded(m_color); }
void VVSocialShareProgressHUD::setColor(std::optional<cg::Color> value) { assign(m_color, std::move(value)); }

float VVSocialShareProgressHUD::xOffset() const { return guarded(m_x_offset); }
void VVSocialShareProgressHUD::setXOffset(float value) { assign(m_x_offset, std::move(value)); }

float VVSocialShareProgressHUD::yOffset() const { return guarded(m_y_offset); }
void VVSocialShareProgressHUD::setYOffset(float value) { assign(m_y_offset, std::move(value)); }

float VVSocialShareProgressHUD::margin() const { return guarded(m_margin); }
void VVSocialShareProgressHUD::setMargin(float value) { assign(m_margin, std::move(value)); }

bool VVSocialShareProgressHUD::dimBackground() const { return guarded(m_dim_background); }
void VVSocialShareProgressHUD::setDimBackground(bool value) { assign(m_dim_background, std::move(value)); }

float VVSocialShareProgressHUD::graceTime() const { return guarded(m_grace_time); }
void VVSocialShareProgressHUD::setGraceTime(float value) { assign(m_grace_time, std::move(value)); }

float VVSocialShareProgressHUD::minShowTime() const { return guarded(m_min_show_time); }
void VVSocialShareProgressHUD::setMinShowTime(float value) { assign(m_min_show_time, std::move(value)); }

bool VVSocialShareProgressHUD::taskInProgress() const { return guarded(m_task_in_progress); }
// Set by the task methods and cleared by cleanUp; handleGraceTimer reads it to decide whether to
// show.
void VVSocialShareProgressHUD::setTaskInProgress(bool value) { assign(m_task_in_progress, std::move(value)); }

bool VVSocialShareProgressHUD::removeFromSuperViewOnHide() const { return guarded(m_remove_from_superview_on_hide); }
// Read by done to decide whether the HUD leaves its superview.
void VVSocialShareProgressHUD::setRemoveFromSuperViewOnHide(bool value) { assign(m_remove_from_superview_on_hide, std::move(value)); }

cg::Size VVSocialShareProgressHUD::minSize() const { return guarded(m_min_size); }
void VVSocialShareProgressHUD::setMinSize(cg::Size value) { assign(m_min_size, std::move(value)); }

bool VVSocialShareProgressHUD::isSquare() const { return guarded(m_square); }
void VVSocialShareProgressHUD::setSquare(bool value) { assign(m_square, std::move(value)); }

std::function<void()> VVSocialShareProgressHUD::completionBlock() const { return guarded(m_completion_block); }
// done takes this out and runs it once, clearing it.
void VVSocialShareProgressHUD::setCompletionBlock(std::function<void()> value) { assign(m_completion_block, std::move(value)); }

std::shared_ptr<VVSocialShareProgressHUDDelegate> VVSocialShareProgressHUD::delegate() const
{
    std::lock_guard lock(m_lock);
    // The delegate is held weakly, so this returns null once the delegate is gone.
    return m_delegate.lock();
}

void VVSocialShareProgressHUD::setDelegate(const std::shared_ptr<VVSocialShareProgressHUDDelegate>& delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

} // namespace share
