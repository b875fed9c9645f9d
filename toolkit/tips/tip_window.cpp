/*
 * Runs the shared tip window. It is a transparent window holding one lazily made ProgressHUD and
 * one 28 x 28 image view, which is reused for every icon. Each show method sets the HUD's text,
 * mode and custom view, cancels hides left pending by the previous tip, shows the HUD and arranges
 * its own hide. The window unhides itself on every show and hides again when the HUD, with the
 * window as its delegate, reports hudWasHidden. The network tip reruns on each reachability
 * notification, through blocks that hold the window weakly. The HUD slot is guarded by a mutex,
 * and the other methods check that they are on the main thread.
 */
#include "toolkit/tips/tip_window.h"

#include "toolkit/tips/tip_images.h"

#include "base/reachability/host_reachability.h"
#include "platform/foundation/main_thread_check.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/ui/screen.h"

namespace toolkit {

namespace {

// Lifetimes in seconds. The first two are given to hide with a delay; the network one is the delay
// of the cleanUp call.
constexpr double busyTipSeconds = 6;
constexpr double resultTipSeconds = 2;
constexpr double networkTipSeconds = 1.5;

std::string localized(std::string_view key)
{
    // With no translation object, the key itself is shown, so "No network!" appears untranslated.
    auto text = ns::Bundle::mainBundle()->localizedStringForKey(key, "", "");
    return text ? text->utf8() : std::string(key);
}

// The type is a plain long, so any value outside the three TipType cases gives no icon.
const char* iconForType(long type)
{
    switch (type) {
    case TipTypeFailed:
        return "tips_failed.png";
    case TipTypeSuccess:
        return "tips_success.png";
    case TipTypeWarning:
        return "warning.png";
    default:
        return nullptr;
    }
}

} // namespace

std::shared_ptr<TipWindow> TipWindow::GetInstance()
{
    // Made once even when the service client's threads and the main thread ask together.
    static ns::Lazy<TipWindow> instance([] {
        cg::Rect screen = ui::Screen::mainScreen().bounds();
        auto window = initWithFrame(cg::RectMake(0, 64, screen.size.width, screen.size.height - 44));
        window->setWindowLevel(ui::WindowLevelAlert);
        window->setBackgroundColor(cg::Color::clearColor());
        return window;
    });
    return instance.get();
}

std::shared_ptr<TipWindow> TipWindow::initWithFrame(const cg::Rect& frame)
{
    // The constructor is protected, so make_shared cannot reach it from outside; the object is
    // made with new inside the class instead.
    return std::shared_ptr<TipWindow>(new TipWindow(frame));
}

TipWindow::TipWindow(const cg::Rect& frame)
    : Window(frame)
{
    m_image_view = ui::ImageView::create(cg::RectMake(0, 0, 28, 28));
    m_image_view->setBackgroundColor(cg::Color::clearColor());
}

TipWindow::~TipWindow()
{
    // This removes every registration made with this window as observer, including both
    // reachability ones.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

const std::shared_ptr<ProgressHUD>& TipWindow::progressHUD()
{
    std::lock_guard guard(m_progress_hud_lock);
    if (!m_progress_hud) {
        // Runs under the lock, so two threads asking at once make only one HUD.
        auto hud = ProgressHUD::initWithView(this);
        hud->setMinSize({ 100, 100 });
        hud->setMinShowTime(1.0);
        cg::Rect frame = bounds();
        // Moving the origin up by 40 places the HUD's centre 40 points above the window's centre.
        frame.origin.y -= 40;
        hud->setFrame(frame);
        // When shared() yields nothing, the HUD gets no delegate, and hudWasHidden will then never
        // hide the window.
        if (auto self = std::static_pointer_cast<TipWindow>(shared()))
            hud->setDelegate(self);
        addSubview(hud);
        m_progress_hud = std::move(hud);
    }
    // The reference outlives the lock. The methods below copy it into a local before using it.
    return m_progress_hud;
}

void TipWindow::setProgressHUD(std::shared_ptr<ProgressHUD> hud)
{
    std::lock_guard guard(m_progress_hud_lock);
    // Only the pointer is swapped; this does not add the HUD to the window or set its delegate.
    m_progress_hud = std::move(hud);
}

void TipWindow::showProgressHUDWithMessage(std::optional<std::string> message)
{
    ns::checkMainThread("TipWindow::showProgressHUDWithMessage");
    auto hud = progressHUD();
    // Hides scheduled by an earlier tip are dropped first, so they cannot cut this tip short.
    hud->cancelPendingHides();
    hud->setLabelText(std::move(message));
    hud->setMode(ProgressHUDModeIndeterminate);
    hud->show(true);
    // Scheduled after show, this makes the busy tip fade by itself after 6 s unless a later tip
    // cancels it.
    hud->hide(true, busyTipSeconds);
    setHidden(false);
}

void TipWindow::hideProgressHUD(bool animated)
{
    ns::checkMainThread("TipWindow::hideProgressHUD");
    progressHUD()->hide(animated);
}

namespace {
std::function<void(const std::string&)>& resultTipObserver()
{
    // A function-local static that is empty by default, so the check in
    // showProgressHUDCompleteMessage skips it.
    static std::function<void(const std::string&)> observer;
    return observer;
}
} // namespace

void TipWindow::setResultTipObserverForTesting(std::function<void(const std::string&)> observer)
{
    resultTipObserver() = std::move(observer);
}

void TipWindow::showProgressHUDCompleteMessage(std::optional<std::string> message, long type)
{
    ns::checkMainThread("TipWindow::showProgressHUDCompleteMessage");
    // The observer hears the text before the HUD changes, and only when there is a text.
    if (message && resultTipObserver())
        resultTipObserver()(*message);
    auto hud = progressHUD();
    const char* icon = iconForType(type);
    // With no icon, the image is cleared but the empty 28 x 28 view is still installed.
    m_image_view->setImage(icon ? tipImageNamed(icon) : nullptr);
    hud->setCustomView(m_image_view);
    if (message) {
        hud->setLabelText(std::move(message));
        hud->setMode(ProgressHUDModeCustomView);
        hud->cancelPendingHides();
        hud->show(true);
        hud->hide(true, resultTipSeconds);
    } else {
        // The custom view was still swapped above. setHidden(false) below reshows the window, and
        // hudWasHidden hides it again once the HUD is gone.
        hud->hide(true);
    }
    setHidden(false);
}

void TipWindow::addNetWorkListen()
{
    // The status is shown at once. The old registrations are then removed, so calling this again
    // does not stack duplicate observers.
    showNetWorkStatus();
    removeNetWorkListen();
    auto center = ns::NotificationCenter::defaultCenter();
    std::weak_ptr<TipWindow> weak = std::static_pointer_cast<TipWindow>(shared());
    for (const char* name : { base::HostReachabilityDidBecomeReachable, base::HostReachabilityDidBecomeUnreachable }) {
        center->addObserver(this, name, nullptr, [weak](const std::shared_ptr<ns::Notification>&) {
            if (auto window = weak.lock())
                window->showNetWorkStatus();
        });
    }
}

void TipWindow::removeNetWorkListen()
{
    auto center = ns::NotificationCenter::defaultCenter();
    center->removeObserver(this, base::HostReachabilityDidBecomeReachable, nullptr);
    center->removeObserver(this, base::HostReachabilityDidBecomeUnreachable, nullptr);
}

void TipWindow::showNetWorkStatus()
{
    ns::checkMainThread("TipWindow::showNetWorkStatus");
    // With no probe, the status is NotReachable, so the tip reads "No network!" with the warning
    // icon.
    long status = m_reachability ? m_reachability->currentReachabilityStatus() : base::NotReachable;
    const char* icon = nullptr;
    std::optional<std::string> text;
    switch (status) {
    case base::NotReachable:
        icon = "warning.png";
        text = localized("No network!");
        break;
    case base::ReachableViaWiFi:
        icon = "wifi.png";
        text = localized("Wifi connected");
        break;
    case base::ReachableViaWWAN:
        icon = "warning.png";
        text = "2G/3G";
        break;
    // Any other status leaves both the icon and the text empty.
    default:
        break;
    }
    auto hud = progressHUD();
    std::shared_ptr<cg::Image> image = icon ? tipImageNamed(icon) : nullptr;
    if (image) {
        m_image_view->setImage(image);
        hud->setCustomView(m_image_view);
    } else {
        // A blank 1 x 1 view replaces the custom view, so the icon of a previous tip is not left
        // on screen.
        hud->setCustomView(ui::View::create(cg::RectMake(0, 0, 1, 1)));
    }
    hud->setLabelText(std::move(text));
    hud->setMode(ProgressHUDModeCustomView);
    // Clears any details text an earlier user of the HUD may have set.
    hud->setDetailsLabelText(std::nullopt);
    hud->cancelPendingHides();
    hud->show(true);
    // This tip ends with cleanUp after 1.5 s rather than an animated hide. The HUD is held weakly,
    // so the delayed call does not keep it alive.
    ns::performAfterDelay(hud.get(), [weak = std::weak_ptr<ProgressHUD>(hud)] {
        if (auto shown = weak.lock())
            shown->cleanUp();
    }, networkTipSeconds);
    setHidden(false);
}

void TipWindow::hudWasHidden(ProgressHUD&)
{
    // Hiding the window once the HUD is gone means it no longer covers the screen below y 64.
    setHidden(true);
}

} // namespace toolkit
