// VVSocialShareProgressHUD: the kit's busy overlay — a translucent rounded box over its host
// view or window holding an indicator (spinner, pie, ring, the caller's view, or none) and up to
// two lines of text, optionally over a radial dimming; VVSocialShareRoundProgressView draws the
// pie and the ring.
//
// For: kit screens that wait (link conversion, publishing, page loads, composers): make one on
// a view, set labelText, add it, show(true); later hide(true) and remove it.
// Not for: tips that go away by themselves (the toolkit's tip window).
// Rules:
//  - Views are made, laid out, drawn and animated on the main thread. The properties may be
//    set from any thread (they are guarded); a change of mode, customView, labelText,
//    labelFont, detailsLabelText, detailsLabelFont or progress reaches the views on the main
//    thread (at once there, else posted without waiting).
//  - The box is laid out with rounding to whole points (halves away from zero), 4 points
//    between stacked elements, `margin` around them.
//  - Grace and minimum-show timers and delayed hides run on the run loop of the calling thread
//    (the process clock; tests step a virtual clock). A pending timer keeps the HUD alive until
//    it fires; nothing cancels one.
//  - Hiding ends in `done`: alpha 0, the delegate told, the completion block run once and
//    cleared, and the HUD removed when removeFromSuperViewOnHide is set. A HUD never shown goes
//    straight to done.
//  - On a window the HUD turns with the status bar's orientation (device orientation changes).
#pragma once

#include "share/share_objects.h"

#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ns {
class Timer;
}

namespace ui {
class Window;
}

namespace share {

class VVSocialShareProgressHUD;

enum VVSocialShareHUDMode : int {
    VVSocialShareHUDModeActivity = 0,
    VVSocialShareHUDModeRound = 1,
    VVSocialShareHUDModeAnnular = 2,
    VVSocialShareHUDModeCustomView = 3,
    VVSocialShareHUDModeTextOnly = 4,
};

enum VVSocialShareHUDAnimation : int {
    VVSocialShareHUDAnimationFade = 0,
    VVSocialShareHUDAnimationShrink = 1,
    VVSocialShareHUDAnimationGrow = 2,
};

// hudWasHidden is optional: the HUD calls it only where implementsHudWasHidden answers yes.
class VVSocialShareProgressHUDDelegate {
public:
    virtual ~VVSocialShareProgressHUDDelegate() = default;
    virtual bool implementsHudWasHidden() const { return false; }
    virtual void hudWasHidden(VVSocialShareProgressHUD&) { }
};

// The pie (filled from twelve o'clock, always opaque white over a tinted disc) or, annular,
// the ring in the tint colours.
class VVSocialShareRoundProgressView : public ui::View {
public:
    // 37 x 37 at the origin.
    static std::shared_ptr<VVSocialShareRoundProgressView> create();
    static std::shared_ptr<VVSocialShareRoundProgressView> initWithFrame(const cg::Rect& frame);
    std::string_view className() const override { return "VVSocialShareRoundProgressView"; }

    float progress() const { return m_progress; }
    void setProgress(float progress);
    bool isAnnular() const { return m_annular; }
    void setAnnular(bool annular);
    const cg::Color& progressTintColor() const { return m_progress_tint; }
    void setProgressTintColor(const cg::Color& colour);
    const cg::Color& backgroundTintColor() const { return m_background_tint; }
    void setBackgroundTintColor(const cg::Color& colour);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit VVSocialShareRoundProgressView(const cg::Rect& frame);

private:
    float m_progress = 0;
    bool m_annular = false;
    cg::Color m_progress_tint { 1, 1, 1, 1 };
    cg::Color m_background_tint { 1, 1, 1, 0.1 };
};

class VVSocialShareProgressHUD : public ui::View {
public:
    static constexpr double animationSeconds = 0.30;
    static constexpr cg::CGFloat padding = 4;

    static std::shared_ptr<VVSocialShareProgressHUD> initWithFrame(const cg::Rect& frame);
    // Over the view's bounds. A nil view is reported as a failed assertion ("View must not be
    // nil.") and gives a HUD of zero size.
    static std::shared_ptr<VVSocialShareProgressHUD> initWithView(ui::View* view);
    static std::shared_ptr<VVSocialShareProgressHUD> initWithWindow(ui::Window* window);

    // A HUD over the view, added to it and shown.
    static std::shared_ptr<VVSocialShareProgressHUD> showHUDAddedTo(ui::View* view, bool animated);
    // Hides the view's topmost HUD and removes it once hidden; false when it has none.
    static bool hideHUDForView(ui::View* view, bool animated);
    // The same for every HUD of the view; answers how many.
    static unsigned hideAllHUDsForView(ui::View* view, bool animated);
    static std::shared_ptr<VVSocialShareProgressHUD> HUDForView(ui::View* view);
    static std::vector<std::shared_ptr<VVSocialShareProgressHUD>> allHUDsForView(ui::View* view);

    ~VVSocialShareProgressHUD() override;
    std::string_view className() const override { return "VVSocialShareProgressHUD"; }

    // Showing and hiding.
    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double delaySeconds);

    // Tasks. The selector form runs `method(object)` on a thread of its own, holding `target`
    // and `object` until it ends; the block forms run `task` on `queue` (the default-priority
    // global queue when none is given). Either way the HUD shows meanwhile and hides after.
    using ExecutionMethod = std::function<void(const ns::Id& object)>;
    void showWhileExecuting(ExecutionMethod method, std::shared_ptr<void> target, ns::Id object, bool animated);
    void showAnimated(bool animated, std::function<void()> task, std::function<void()> completion = {});
    void showAnimated(bool animated, std::function<void()> task, std::shared_ptr<ns::dispatch::Queue> queue,
        std::function<void()> completion = {});

    // Observed properties.
    int mode() const;
    void setMode(int mode);
    Text labelText() const;
    void setLabelText(Text text);
    Text detailsLabelText() const;
    void setDetailsLabelText(Text text);
    cg::Font labelFont() const;
    void setLabelFont(cg::Font font);
    cg::Font detailsLabelFont() const;
    void setDetailsLabelFont(cg::Font font);
    std::shared_ptr<ui::View> customView() const;
    void setCustomView(std::shared_ptr<ui::View> view);
    float progress() const;
    void setProgress(float progress);

    // Plain properties.
    int animationType() const;
    void setAnimationType(int type);
    std::shared_ptr<VVSocialShareProgressHUDDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<VVSocialShareProgressHUDDelegate>& delegate);
    float opacity() const;
    void setOpacity(float opacity);
    std::optional<cg::Color> color() const;
    void setColor(std::optional<cg::Color> colour);
    float xOffset() const;
    void setXOffset(float offset);
    float yOffset() const;
    void setYOffset(float offset);
    float margin() const;
    void setMargin(float margin);
    bool dimBackground() const;
    void setDimBackground(bool dim);
    float graceTime() const;
    void setGraceTime(float seconds);
    float minShowTime() const;
    void setMinShowTime(float seconds);
    bool taskInProgress() const;
    void setTaskInProgress(bool inProgress);
    bool removeFromSuperViewOnHide() const;
    void setRemoveFromSuperViewOnHide(bool remove);
    cg::Size minSize() const;
    void setMinSize(cg::Size size);
    bool isSquare() const;
    void setSquare(bool square);
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);

    // What layout and the timers keep.
    const std::shared_ptr<ui::View>& indicator() const { return m_indicator; }
    const std::shared_ptr<ui::Label>& label() const { return m_label; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return m_details_label; }
    const std::shared_ptr<ns::Timer>& graceTimer() const { return m_grace_timer; }
    const std::shared_ptr<ns::Timer>& minShowTimer() const { return m_min_show_timer; }
    const std::shared_ptr<ns::Date>& showStarted() const { return m_show_started; }
    // The box as the last layout worked it out.
    cg::Size size() const { return m_size; }
    cg::AffineTransform rotationTransform() const { return m_rotation_transform; }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void didMoveToSuperview() override;

protected:
    explicit VVSocialShareProgressHUD(const cg::Rect& frame);

private:
    std::shared_ptr<VVSocialShareProgressHUD> self() const;
    template <class T>
    T guarded(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <class T>
    void assign(T& field, T value)
    {
        std::lock_guard lock(m_lock);
        field = std::move(value);
    }
    void setupLabels();
    void updateIndicators();
    void changed(const char* keyPath);
    void updateUIForKeypath(const std::string& keyPath);
    void handleGraceTimer();
    void handleMinShowTimer();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void cleanUp();
    void deviceOrientationDidChange();
    void setTransformForCurrentOrientation(bool animated);

    mutable std::mutex m_lock;
    int m_mode = VVSocialShareHUDModeActivity;
    int m_animation_type = VVSocialShareHUDAnimationFade;
    std::weak_ptr<VVSocialShareProgressHUDDelegate> m_delegate;
    Text m_label_text;
    Text m_details_label_text;
    cg::Font m_label_font = cg::Font::boldSystemFontOfSize(16);
    cg::Font m_details_label_font = cg::Font::boldSystemFontOfSize(12);
    float m_opacity = 0.8f;
    std::optional<cg::Color> m_color;
    float m_x_offset = 0;
    float m_y_offset = 0;
    float m_margin = 20;
    bool m_dim_background = false;
    float m_grace_time = 0;
    float m_min_show_time = 0;
    bool m_task_in_progress = false;
    bool m_remove_from_superview_on_hide = false;
    std::shared_ptr<ui::View> m_custom_view;
    float m_progress = 0;
    cg::Size m_min_size {};
    bool m_square = false;
    std::function<void()> m_completion_block;

    // Main thread only.
    bool m_use_animation = false;
    ExecutionMethod m_method_for_execution;
    std::shared_ptr<void> m_target_for_execution;
    ns::Id m_object_for_execution;
    std::shared_ptr<ui::View> m_indicator;
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::Label> m_details_label;
    std::shared_ptr<ns::Timer> m_grace_timer;
    std::shared_ptr<ns::Timer> m_min_show_timer;
    std::shared_ptr<ns::Date> m_show_started;
    cg::Size m_size {};
    cg::AffineTransform m_rotation_transform = cg::AffineTransformIdentity;
};

} // namespace share
