// TipWindow: the one window that shows every short message of the application — a busy tip
// while it waits for the tracking service, then a done, failed or warning tip.
//
// For: the service client, the application delegate and the screens, through GetInstance.
// Not for: messages that need an answer (alerts), or tips inside a screen's own views.
// Rules:
//  - Main thread only, apart from GetInstance, which makes the window once however many
//    threads ask at the same time.
//  - The window sits at alert level from y 64 down (below the status and navigation bars) and
//    takes the touches there while a tip shows; it hides itself when its HUD reports hidden.
//  - Every tip stays at least 1 s; a busy tip hides itself after 6 s, a result tip after 2 s.
//    A new tip drops whatever the previous one left pending, so it is never cut short.
#pragma once

#include "toolkit/tips/progress_hud.h"

#include "platform/ui/image_view.h"
#include "platform/ui/window.h"

#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>

namespace base {
class HostReachability;
}

namespace toolkit {

// The icons of showProgressHUDCompleteMessage; any other type shows the text alone.
enum TipType : long {
    TipTypeFailed = 0,  // "tips_failed.png"
    TipTypeSuccess = 1, // "tips_success.png"
    TipTypeWarning = 2, // "warning.png"
};

class TipWindow : public ui::Window, public ProgressHUDDelegate {
public:
    // The shared window: (0, 64) down to the screen's height + 20, alert level, transparent,
    // hidden until a tip shows.
    static std::shared_ptr<TipWindow> GetInstance();
    // A window of its own with the 28 x 28 icon view; GetInstance places and levels it.
    static std::shared_ptr<TipWindow> initWithFrame(const cg::Rect& frame);
    ~TipWindow() override;
    std::string_view className() const override { return "TipWindow"; }

    // The HUD, made on first use: over the window's bounds moved 40 points up, boxes at least
    // 100 x 100, shown at least 1 s, added to the window.
    const std::shared_ptr<ProgressHUD>& progressHUD();
    void setProgressHUD(std::shared_ptr<ProgressHUD> hud);
    const std::shared_ptr<ui::ImageView>& imageView() const { return m_image_view; }

    // The busy tip: a spinner above the text, hidden after 6 s unless replaced.
    void showProgressHUDWithMessage(std::optional<std::string> message);
    void hideProgressHUD(bool animated);
    // The result tip: the type's icon above the text, hidden after 2 s. A nil text hides the
    // tip shown now.
    void showProgressHUDCompleteMessage(std::optional<std::string> message, long type);
    // Tests hear every result tip as it is shown: one shown and covered by the next within one
    // pass of the main loop is never on screen when they look.
    static void setResultTipObserverForTesting(std::function<void(const std::string&)> observer);

    // Shows the network status at once and again at every change of reachability.
    void addNetWorkListen();
    void removeNetWorkListen();
    // The probe's status as a tip for 1.5 s: no network, Wi-Fi or cellular.
    void showNetWorkStatus();

    bool implementsHudWasHiddenWithHUD() const override { return true; }
    void hudWasHidden(ProgressHUD& hud) override;

protected:
    explicit TipWindow(const cg::Rect& frame);

private:
    // Nothing assigns a probe yet; without one the status reads as not reachable.
    std::shared_ptr<base::HostReachability> m_reachability;
    std::shared_ptr<ui::ImageView> m_image_view;
    std::mutex m_progress_hud_lock;
    std::shared_ptr<ProgressHUD> m_progress_hud;
};

} // namespace toolkit
