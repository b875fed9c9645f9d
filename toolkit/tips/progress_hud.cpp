/*
 * Implements the HUD and its progress pie, which hud_drawing paints. A HUD covers the bounds of
 * the view it is made for, and its mode picks which indicator it holds. layoutSubviews stacks the
 * indicator, the label and the details label around the centre and works out the box size that
 * drawRect fills. show and hide pass through an optional grace timer and a minimum-show timer,
 * then a fade, then done(), which tells the delegate and may remove the HUD. The content setters
 * re-post themselves to the main thread, and cancelPendingHides bumps a generation counter so that
 * a fade already running does not finish the HUD.
 */
#include "toolkit/tips/progress_hud.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/graphics/text.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/window.h"
#include "toolkit/hud-drawing/hud_drawing.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Gap in points between the indicator, the label and the details label; half of it also goes into
// each upward shift in layoutSubviews.
constexpr cg::CGFloat padding = 4;
// Duration of both the show fade and the hide fade.
constexpr double fadeSeconds = 0.3;

} // namespace

// RoundProgressView

std::shared_ptr<RoundProgressView> RoundProgressView::create()
{
    return createWithFrame(cg::RectMake(0, 0, 37, 37));
}

std::shared_ptr<RoundProgressView> RoundProgressView::createWithFrame(const cg::Rect& frame)
{
    // Built with new because the constructor is protected, which make_shared cannot reach.
    return std::shared_ptr<RoundProgressView>(new RoundProgressView(frame));
}

RoundProgressView::RoundProgressView(const cg::Rect& frame)
    : View(frame)
{
    // Clear and non-opaque, so only the pie that drawRect paints covers the HUD's dark box.
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void RoundProgressView::setProgress(float progress)
{
    m_progress = progress;
    // The stored value only appears on screen at the next drawRect, hence the redraw request.
    setNeedsDisplay();
}

void RoundProgressView::drawRect(cg::Context& context, const cg::Rect&)
{
    // The disc is white at 10% alpha and the outline is solid white; m_progress sets how much of
    // the disc is filled.
    hud_drawing::drawPie(context, bounds(), m_progress, cg::Color(1, 1, 1, 0.1), cg::Color::whiteColor());
}

// ProgressHUD

std::shared_ptr<ProgressHUD> ProgressHUD::initWithFrame(const cg::Rect& frame)
{
    auto hud = std::shared_ptr<ProgressHUD>(new ProgressHUD(frame));
    // The mode starts indeterminate, so this adds the spinner straight away.
    hud->updateIndicators();
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithView(ui::View* view)
{
    if (!view)
        ns::Exception::raise("ProgressHUDViewIsNillException", "The view used in the ProgressHUD initializer is nil.");
    // The HUD takes the view's bounds as its frame, so it covers all of that view.
    return initWithFrame(view->bounds());
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithWindow(ui::Window* window)
{
    return initWithView(window);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(ui::View* view, bool animated)
{
    // A nil view raises inside initWithView before addSubview can be reached.
    auto hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool ProgressHUD::hideHUDForView(ui::View* view, bool animated)
{
    if (!view)
        return false;
    const auto& subviews = view->subviews();
    // Walks the subviews from the last one backwards, so the most recently added HUD is the one
    // hidden; any other HUDs are left.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) {
            // done() reads this flag and removes the HUD once the hide has finished.
            hud->setRemoveFromSuperViewOnHide(true);
            hud->hide(animated);
            return true;
        }
    }
    return false;
}

ProgressHUD::ProgressHUD(const cg::Rect& frame)
    : View(frame)
{
    // With every margin flexible, the HUD keeps its size and only its position follows a resizing
    // superview.
    setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin
        | ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    // Invisible until one of the show paths raises the alpha.
    setAlpha(0);
    // The labels are created now but only added as subviews by layoutSubviews, and only when there
    // is text.
    m_label = ui::Label::create(bounds());
    m_details_label = ui::Label::create(bounds());
}

ProgressHUD::~ProgressHUD()
{
    // Drops delayed hides aimed at this object and stops both timers, so none of them fires after
    // destruction.
    ns::cancelPreviousPerformRequests(this);
    if (m_grace_timer)
        m_grace_timer->invalidate();
    if (m_min_show_timer)
        m_min_show_timer->invalidate();
}

std::weak_ptr<ProgressHUD> ProgressHUD::weakSelf() const
{
    // shared() yields the base view pointer. This needs the HUD to be owned by a shared_ptr, which
    // every factory here ensures.
    return std::static_pointer_cast<ProgressHUD>(shared());
}

void ProgressHUD::setMode(ProgressHUDMode mode)
{
    // The whole change moves to the main thread, so the fields are only ever touched there.
    if (!ns::isMainThread()) {
        // Posted without waiting and with a weak capture: a HUD freed before the main thread runs
        // the block is skipped.
        ns::runOnMain([weak = weakSelf(), mode] {
            if (auto hud = weak.lock())
                hud->setMode(mode);
        });
        return;
    }
    // The spinner is made anew each time, so that a busy tip always turns.
    if (mode == m_mode && m_mode != ProgressHUDModeIndeterminate)
        return;
    m_mode = mode;
    // The indicator is replaced before layout, so the new indicator's bounds size the box.
    updateIndicators();
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHUD::setLabelText(std::optional<std::string> text)
{
    if (!ns::isMainThread()) {
        ns::runOnMain([weak = weakSelf(), text = std::move(text)] {
            if (auto hud = weak.lock())
                hud->setLabelText(text);
        });
        return;
    }
    m_label_text = std::move(text);
    updateLabelText(m_label_text);
}

void ProgressHUD::setDetailsLabelText(std::optional<std::string> text)
{
    if (!ns::isMainThread()) {
        ns::runOnMain([weak = weakSelf(), text = std::move(text)] {
            if (auto hud = weak.lock())
                hud->setDetailsLabelText(text);
        });
        return;
    }
    m_details_label_text = std::move(text);
    updateDetailsLabelText(m_details_label_text);
}

void ProgressHUD::setProgress(float progress)
{
    if (!ns::isMainThread()) {
        ns::runOnMain([weak = weakSelf(), progress] {
            if (auto hud = weak.lock())
                hud->setProgress(progress);
        });
        return;
    }
    m_progress = progress;
    // The value is always stored, but only a pie receives it. A switch into determinate mode makes
    // a fresh pie at 0, which shows the stored value only after the next setProgress.
    if (m_mode == ProgressHUDModeDeterminate)
        updateProgress();
}

void ProgressHUD::updateLabelText(const std::optional<std::string>& text)
{
    // An unset text clears the label to an empty string.
    m_label->setText(text.value_or(""));
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHUD::updateDetailsLabelText(const std::optional<std::string>& text)
{
    m_details_label->setText(text.value_or(""));
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHUD::updateProgress()
{
    // The cast passes only for the pie; a spinner or custom view ignores progress.
    if (auto pie = std::dynamic_pointer_cast<RoundProgressView>(m_indicator))
        pie->setProgress(m_progress);
    setNeedsDisplay();
}

void ProgressHUD::updateIndicators()
{
    // The old indicator leaves the view first. In custom mode with no custom view, m_indicator
    // ends up null and nothing is added.
    if (m_indicator)
        m_indicator->removeFromSuperview();
    if (m_mode == ProgressHUDModeCustomView) {
        m_indicator = m_custom_view;
    } else if (m_mode == ProgressHUDModeDeterminate) {
        m_indicator = RoundProgressView::create();
    } else {
        auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        m_indicator = spinner;
    }
    if (m_indicator)
        addSubview(m_indicator);
}

void ProgressHUD::layoutSubviews()
{
    // Example: 320 x 480 bounds, a 37 x 37 indicator and margin 20 give a 77 x 77 box with the
    // indicator at (141, 221).
    cg::Rect frame = bounds();
    cg::Rect indicatorFrame = m_indicator ? m_indicator->bounds() : cg::RectZero;
    const cg::CGFloat margin = m_margin;
    m_width = static_cast<float>(indicatorFrame.size.width + 2 * margin);
    m_height = static_cast<float>(indicatorFrame.size.height + 2 * margin);

    indicatorFrame.origin.x = std::floor((frame.size.width - indicatorFrame.size.width) / 2) + m_x_offset;
    indicatorFrame.origin.y = std::floor((frame.size.height - indicatorFrame.size.height) / 2) + m_y_offset;
    if (m_indicator)
        m_indicator->setFrame(indicatorFrame);

    if (m_label_text) {
        cg::Size dims = cg::sizeWithFont(*m_label_text, m_label_font);
        cg::CGFloat labelHeight = dims.height;
        // Capped at the bounds width minus four margins: the box's inner margin plus an outer
        // margin on each side.
        cg::CGFloat labelWidth = std::min(dims.width, frame.size.width - 4 * margin);

        m_label->setFont(m_label_font);
        m_label->setAdjustsFontSizeToFitWidth(false);
        m_label->setTextAlignment(cg::TextAlignment::Center);
        m_label->setOpaque(false);
        m_label->setBackgroundColor(std::nullopt);
        m_label->setTextColor(cg::Color::whiteColor());
        m_label->setText(*m_label_text);

        if (m_width < labelWidth + 2 * margin)
            m_width = static_cast<float>(labelWidth + 2 * margin);
        m_height += static_cast<float>(labelHeight + padding);

        // Lifts the indicator by half the label's height plus half the padding, so the pair stays
        // centred. With a 20-point label the box grows to 101 high, the indicator moves up 12 to y
        // 209, and the label sits at y 250.
        indicatorFrame.origin.y -= std::floor(labelHeight / 2 + padding / 2);
        if (m_indicator)
            m_indicator->setFrame(indicatorFrame);

        cg::Rect labelFrame = cg::RectMake(std::floor((frame.size.width - labelWidth) / 2) + m_x_offset,
            std::floor(indicatorFrame.origin.y + indicatorFrame.size.height + padding), labelWidth, labelHeight);
        m_label->setFrame(labelFrame);
        addSubview(m_label);

        if (m_details_label_text) {
            m_details_label->setFont(m_details_label_font);
            m_details_label->setAdjustsFontSizeToFitWidth(false);
            m_details_label->setTextAlignment(cg::TextAlignment::Center);
            m_details_label->setOpaque(false);
            m_details_label->setBackgroundColor(std::nullopt);
            m_details_label->setTextColor(cg::Color::whiteColor());
            m_details_label->setNumberOfLines(0);
            m_details_label->setText(*m_details_label_text);

            // The details text may wrap into the height left over after the box so far, minus two
            // margins.
            cg::Size room { frame.size.width - 4 * margin, frame.size.height - m_height - 2 * margin };
            cg::Size details = cg::sizeWithFont(*m_details_label_text, m_details_label_font, room,
                m_details_label->lineBreakMode());
            // The box widens to the details width plus margins when the details are wider than the
            // current box width.
            if (details.width > m_width)
                m_width = static_cast<float>(details.width + 2 * margin);
            m_height += static_cast<float>(details.height + padding);

            // Indicator and label both rise by the same lift, keeping the three-part stack
            // centred.
            cg::CGFloat lift = std::floor(details.height / 2 + padding / 2);
            indicatorFrame.origin.y -= lift;
            if (m_indicator)
                m_indicator->setFrame(indicatorFrame);
            labelFrame.origin.y -= lift;
            m_label->setFrame(labelFrame);

            cg::Rect detailsFrame = cg::RectMake(std::floor((frame.size.width - details.width) / 2) + m_x_offset,
                labelFrame.origin.y + labelFrame.size.height + padding, details.width, details.height);
            m_details_label->setFrame(detailsFrame);
            addSubview(m_details_label);
        }
    }

    if (m_square) {
        // Each side becomes the larger dimension only where that still fits within the bounds less
        // two margins. Example: a 77 x 101 box in 320 x 480 becomes 101 x 101.
        float side = std::max(m_width, m_height);
        if (side <= frame.size.width - 2 * margin)
            m_width = side;
        if (side <= frame.size.height - 2 * margin)
            m_height = side;
    }
    // Applied last, so the minimum size wins over the square adjustment.
    m_width = std::max(m_width, static_cast<float>(m_min_size.width));
    m_height = std::max(m_height, static_cast<float>(m_min_size.height));
}

void ProgressHUD::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect all = bounds();
    // The dimming covers the whole bounds and is painted under the box.
    if (m_dim_background)
        hud_drawing::drawRadialDimming(context, all);
    // Centred the same way as the layout, plus the offsets; the fill is black at m_opacity alpha.
    cg::Rect box = cg::RectMake(std::round((all.size.width - m_width) / 2) + m_x_offset,
        std::round((all.size.height - m_height) / 2) + m_y_offset, m_width, m_height);
    hud_drawing::fillRoundedBox(context, box, cg::Color(0, 0, 0, m_opacity));
}

void ProgressHUD::show(bool animated)
{
    // Stored so that the grace-timer path and later hides reuse the same choice.
    m_use_animation = animated;
    // After the delay, handleGraceTimer shows only if a task is in progress. A plain show() with a
    // grace time and no task therefore never appears.
    if (m_grace_time > 0) {
        m_grace_timer = ns::Timer::scheduledTimerWithTimeInterval(m_grace_time, false, [weak = weakSelf()](ns::Timer&) {
            if (auto hud = weak.lock())
                hud->handleGraceTimer();
        });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(m_use_animation);
}

void ProgressHUD::handleGraceTimer()
{
    // A task that ended within the grace time never shows its HUD.
    if (m_task_in_progress) {
        setNeedsDisplay();
        showUsingAnimation(m_use_animation);
    }
}

void ProgressHUD::hide(bool animated)
{
    m_use_animation = animated;
    if (m_min_show_time > 0 && m_show_started) {
        // timeIntervalSinceNow is negative for a past date, so this is the elapsed time. Example:
        // minShowTime 1 and 0.3 seconds shown schedule the hide 0.7 seconds later.
        double shown = -m_show_started->timeIntervalSinceNow();
        if (shown < m_min_show_time) {
            m_min_show_timer = ns::Timer::scheduledTimerWithTimeInterval(m_min_show_time - shown, false,
                [weak = weakSelf()](ns::Timer&) {
                    if (auto hud = weak.lock())
                        hud->handleMinShowTimer();
                });
            return;
        }
    }
    hideUsingAnimation(m_use_animation);
}

void ProgressHUD::hide(bool animated, double delaySeconds)
{
    // Aimed at this object, so cancelPreviousPerformRequests(this) can drop it.
    ns::performAfterDelay(this, [weak = weakSelf(), animated] {
        if (auto hud = weak.lock())
            hud->hide(animated);
    }, delaySeconds);
}

void ProgressHUD::handleMinShowTimer()
{
    // Reuses the animation flag that the waiting hide call stored.
    hideUsingAnimation(m_use_animation);
}

void ProgressHUD::showWhileExecuting(ExecutionMethod method, ns::Id object, bool animated)
{
    m_method_for_execution = method;
    m_object_for_execution = object;
    // Set before show, so a grace timer firing later still finds the task running.
    m_task_in_progress = true;
    // The thread holds its own copies of method and object, runs the method off the main thread,
    // then posts cleanUp to the main thread through a weak reference.
    ns::Thread::detachNewThread([method = std::move(method), object = std::move(object), weak = weakSelf()] {
        method(object);
        ns::runOnMain([weak] {
            if (auto hud = weak.lock())
                hud->cleanUp();
        });
    }, "ProgressHUD task");
    show(animated);
}

void ProgressHUD::cleanUp()
{
    m_task_in_progress = false;
    m_method_for_execution = nullptr;
    m_object_for_execution = nullptr;
    // Uses the last animation flag stored, which is show's unless a hide has run since.
    hide(m_use_animation);
}

void ProgressHUD::cancelPendingHides()
{
    ns::cancelPreviousPerformRequests(this);
    if (m_min_show_timer) {
        m_min_show_timer->invalidate();
        m_min_show_timer = nullptr;
    }
    // A fade begun before this point captured the old generation, so its completion skips
    // animationFinished.
    ++m_show_generation;
}

void ProgressHUD::showUsingAnimation(bool animated)
{
    if (animated) {
        // Starts from invisible and, for zoom, 1.5x scale, then animates to full alpha and the
        // rotation transform.
        setAlpha(0);
        if (m_animation_type == ProgressHUDAnimationZoom)
            setTransform(cg::AffineTransformScale(m_rotation_transform, 1.5, 1.5));
        // The minimum show time counts from the start of the fade-in.
        m_show_started = ns::Date::now();
        beginAnimations();
        setAnimationDuration(fadeSeconds);
        setAlpha(1);
        if (m_animation_type == ProgressHUDAnimationZoom)
            setTransform(m_rotation_transform);
        commitAnimations();
    } else {
        m_show_started = ns::Date::now();
        setAlpha(1);
    }
}

void ProgressHUD::hideUsingAnimation(bool animated)
{
    if (animated) {
        beginAnimations();
        setAnimationDuration(fadeSeconds);
        // Captures the generation at the time of the hide; cancelPendingHides called meanwhile
        // makes the completion do nothing.
        setAnimationDidStopSelector([weak = weakSelf(), generation = m_show_generation](const std::string&, bool, void*) {
            auto hud = weak.lock();
            if (hud && hud->m_show_generation == generation)
                hud->animationFinished();
        });
        // Fades to 0.02 rather than 0; done() then sets alpha to exactly 0.
        setAlpha(0.02);
        if (m_animation_type == ProgressHUDAnimationZoom)
            setTransform(cg::AffineTransformScale(m_rotation_transform, 0.5, 0.5));
        commitAnimations();
    } else {
        setAlpha(0);
        done();
    }
}

void ProgressHUD::animationFinished()
{
    // Finished at once: a box left faint for a while still covers the screen and its window
    // still takes the taps there.
    done();
}

void ProgressHUD::done()
{
    // Keeps the HUD alive through the delegate call and removeFromSuperview, which may drop the
    // superview's own reference.
    auto keep = shared();
    m_is_finished = true;
    setAlpha(0);
    if (auto delegate = m_delegate.lock()) {
        // The variant that takes the HUD is preferred; at most one callback is made.
        if (delegate->implementsHudWasHiddenWithHUD())
            delegate->hudWasHidden(*this);
        else if (delegate->implementsHudWasHidden())
            delegate->hudWasHidden();
    }
    if (m_remove_from_superview_on_hide)
        removeFromSuperview();
}

} // namespace toolkit
