// ProgressHUD: the heads-up display of a short message — a dark rounded box in the middle of a
// view with a spinner, a progress pie or a caller's view above one or two lines of white text,
// faded in and out. RoundProgressView is the pie of the determinate mode.
//
// For: the tip window's tips (tip_window.h), and a HUD over any view while a background task
// runs (showWhileExecuting).
// Not for: modal alerts or anything that waits for an answer; a HUD only shows and hides.
// Rules:
//  - Main thread only, except setMode, setLabelText, setDetailsLabelText and setProgress, which
//    move themselves to the main thread (without waiting) when called elsewhere.
//  - Everything timed (grace and minimum-show timers, delayed hides, the fade) runs on the
//    process clock; tests step a virtual clock. A hide's fade ends finished (alpha 0).
//  - The delegate is not owned; it hears hudWasHidden once the HUD has finished hiding.
//  - The screen does not rotate, so the HUD keeps the portrait orientation (identity rotation).
#pragma once

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"
#include "platform/graphics/font.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ns {
class Timer;
}

namespace ui {
class Window;
}

namespace toolkit {

class ProgressHUD;

enum ProgressHUDMode : int {
    ProgressHUDModeIndeterminate = 0, // spinner
    ProgressHUDModeDeterminate = 1,   // round progress pie
    ProgressHUDModeCustomView = 2,    // the caller's customView
};

enum ProgressHUDAnimation : int {
    ProgressHUDAnimationZoom = 0, // zoom and fade
    ProgressHUDAnimationFade = 1, // fade only
};

// Both methods are optional; the HUD calls the first one the delegate implements.
class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    virtual bool implementsHudWasHiddenWithHUD() const { return false; }
    virtual void hudWasHidden(ProgressHUD&) { }
    virtual bool implementsHudWasHidden() const { return false; }
    virtual void hudWasHidden() { }
};

// The pie: a faint white disc with a white outline, filled clockwise from twelve o'clock.
class RoundProgressView : public ui::View {
public:
    // 37 x 37 at the origin.
    static std::shared_ptr<RoundProgressView> create();
    static std::shared_ptr<RoundProgressView> createWithFrame(const cg::Rect& frame);
    std::string_view className() const override { return "RoundProgressView"; }

    float progress() const { return m_progress; }
    // Stores and redraws.
    void setProgress(float progress);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit RoundProgressView(const cg::Rect& frame);

private:
    float m_progress = 0;
};

class ProgressHUD : public ui::View {
public:
    // Starts in the indeterminate mode with its spinner, at alpha 0.
    static std::shared_ptr<ProgressHUD> initWithFrame(const cg::Rect& frame);
    // Framed over the view's bounds. A nil view raises "ProgressHUDViewIsNillException".
    static std::shared_ptr<ProgressHUD> initWithView(ui::View* view);
    static std::shared_ptr<ProgressHUD> initWithWindow(ui::Window* window);
    // A HUD over the view, added to it and shown.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(ui::View* view, bool animated);
    // Hides (and removes once hidden) the view's last HUD; false when it has none.
    static bool hideHUDForView(ui::View* view, bool animated);
    ~ProgressHUD() override;
    std::string_view className() const override { return "ProgressHUD"; }

    // Content.
    ProgressHUDMode mode() const { return m_mode; }
    // Setting the mode it already has does nothing, except the spinner's, which is made anew.
    void setMode(ProgressHUDMode mode);
    const std::optional<std::string>& labelText() const { return m_label_text; }
    void setLabelText(std::optional<std::string> text);
    const std::optional<std::string>& detailsLabelText() const { return m_details_label_text; }
    void setDetailsLabelText(std::optional<std::string> text);
    // 0 to 1; shown by the pie in the determinate mode.
    float progress() const { return m_progress; }
    void setProgress(float progress);
    const std::shared_ptr<ui::View>& customView() const { return m_custom_view; }
    void setCustomView(std::shared_ptr<ui::View> view) { m_custom_view = std::move(view); }
    // The spinner, pie or custom view shown now.
    const std::shared_ptr<ui::View>& indicator() const { return m_indicator; }
    void setIndicator(std::shared_ptr<ui::View> indicator) { m_indicator = std::move(indicator); }
    const ui::Label& label() const { return *m_label; }
    const ui::Label& detailsLabel() const { return *m_details_label; }

    // Look.
    ProgressHUDAnimation animationType() const { return m_animation_type; }
    void setAnimationType(ProgressHUDAnimation type) { m_animation_type = type; }
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    const cg::Font& labelFont() const { return m_label_font; }
    void setLabelFont(const cg::Font& font) { m_label_font = font; }
    const cg::Font& detailsLabelFont() const { return m_details_label_font; }
    void setDetailsLabelFont(const cg::Font& font) { m_details_label_font = font; }
    float xOffset() const { return m_x_offset; }
    void setXOffset(float offset) { m_x_offset = offset; }
    float yOffset() const { return m_y_offset; }
    void setYOffset(float offset) { m_y_offset = offset; }
    cg::Size minSize() const { return m_min_size; }
    void setMinSize(cg::Size size) { m_min_size = size; }
    bool isSquare() const { return m_square; }
    void setSquare(bool square) { m_square = square; }
    float margin() const { return m_margin; }
    void setMargin(float margin) { m_margin = margin; }
    bool dimBackground() const { return m_dim_background; }
    void setDimBackground(bool dim) { m_dim_background = dim; }
    // The box as the last layout worked it out.
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }
    float height() const { return m_height; }
    void setHeight(float height) { m_height = height; }
    cg::AffineTransform rotationTransform() const { return m_rotation_transform; }

    // Timing.
    float graceTime() const { return m_grace_time; }
    void setGraceTime(float seconds) { m_grace_time = seconds; }
    float minShowTime() const { return m_min_show_time; }
    void setMinShowTime(float seconds) { m_min_show_time = seconds; }
    const std::shared_ptr<ns::Timer>& graceTimer() const { return m_grace_timer; }
    void setGraceTimer(std::shared_ptr<ns::Timer> timer) { m_grace_timer = std::move(timer); }
    const std::shared_ptr<ns::Timer>& minShowTimer() const { return m_min_show_timer; }
    void setMinShowTimer(std::shared_ptr<ns::Timer> timer) { m_min_show_timer = std::move(timer); }
    const std::shared_ptr<ns::Date>& showStarted() const { return m_show_started; }
    void setShowStarted(std::shared_ptr<ns::Date> date) { m_show_started = std::move(date); }
    bool taskInProgress() const { return m_task_in_progress; }
    void setTaskInProgress(bool inProgress) { m_task_in_progress = inProgress; }
    bool removeFromSuperViewOnHide() const { return m_remove_from_superview_on_hide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_remove_from_superview_on_hide = remove; }
    bool useAnimation() const { return m_use_animation; }
    bool isFinished() const { return m_is_finished; }

    std::shared_ptr<ProgressHUDDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ProgressHUDDelegate>& delegate) { m_delegate = delegate; }

    // Showing and hiding.
    void show(bool animated);
    void hide(bool animated);
    // hide(animated) after the delay, as a delayed perform aimed at this HUD.
    void hide(bool animated, double delaySeconds);
    // Shows the HUD while `method` runs with `object` on a thread of its own; the HUD hides
    // when it returns. The method and object are held until then.
    using ExecutionMethod = std::function<void(const ns::Id& object)>;
    void showWhileExecuting(ExecutionMethod method, ns::Id object, bool animated);
    // Ends a task's HUD: clears taskInProgress, lets go of the method and object, hides. The
    // indicator stays until the next mode change replaces it, so that a later tip neither
    // shows a stale icon beside a new one nor lays out without its icon.
    void cleanUp();
    // Drops whatever would hide the HUD later: delayed calls aimed at it (delayed hides, the
    // finish step, a delayed cleanUp), a waiting minimum-show hide, and the finish step of a
    // fade that is still running. A new tip calls it before it shows.
    void cancelPendingHides();

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit ProgressHUD(const cg::Rect& frame);

private:
    std::weak_ptr<ProgressHUD> weakSelf() const;
    void updateLabelText(const std::optional<std::string>& text);
    void updateDetailsLabelText(const std::optional<std::string>& text);
    void updateProgress();
    void updateIndicators();
    void handleGraceTimer();
    void handleMinShowTimer();
    void animationFinished();
    void done();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);

    ProgressHUDMode m_mode = ProgressHUDModeIndeterminate;
    ProgressHUDAnimation m_animation_type = ProgressHUDAnimationFade;
    ExecutionMethod m_method_for_execution;
    ns::Id m_object_for_execution;
    bool m_use_animation = false;
    float m_y_offset = 0;
    float m_x_offset = 0;
    float m_width = 0;
    float m_height = 0;
    cg::Size m_min_size {};
    bool m_square = false;
    float m_margin = 20;
    bool m_dim_background = false;
    bool m_task_in_progress = false;
    float m_grace_time = 0;
    float m_min_show_time = 0;
    std::shared_ptr<ns::Timer> m_grace_timer;
    std::shared_ptr<ns::Timer> m_min_show_timer;
    std::shared_ptr<ns::Date> m_show_started;
    std::shared_ptr<ui::View> m_indicator;
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::Label> m_details_label;
    float m_progress = 0;
    std::weak_ptr<ProgressHUDDelegate> m_delegate;
    std::optional<std::string> m_label_text;
    std::optional<std::string> m_details_label_text;
    float m_opacity = 0.8f;
    cg::Font m_label_font = cg::Font::boldSystemFontOfSize(16);
    cg::Font m_details_label_font = cg::Font::boldSystemFontOfSize(12);
    bool m_is_finished = false;
    bool m_remove_from_superview_on_hide = false;
    std::shared_ptr<ui::View> m_custom_view;
    cg::AffineTransform m_rotation_transform = cg::AffineTransformIdentity;
    // Counts shows that cancelled pending hides; a fade begun before the latest such show does
    // not end in the finish step.
    unsigned long m_show_generation = 0;
};

} // namespace toolkit
