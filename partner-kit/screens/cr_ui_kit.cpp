/*
 * Presents the avatar screen either in a full-screen window of the presenter's own or as a
 * controller handed to the caller, and passes web pages to a kept CRWebViewKit. Showing the window
 * moves the application's windows aside through KitWindows and records them in m_moved_windows.
 * closeWindow and doClose bring exactly those windows back before hiding the window and making the
 * earlier key window key again. The picture and nick reach the screen only later, when a timer
 * calls onTimerSetPic, which targets the window's screen first and the handed-out one second. Data
 * and responses that arrive afterwards follow the same order.
 */
#include "partner-kit/screens/cr_ui_kit.h"

#include "partner-kit/policy/cr_data_report.h"
#include "partner-kit/screens/kit_windows.h"

#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace corvo {

// The constructor is private, so this is how one is made; m_self is a weak reference to the new
// object, so timer callbacks can reach it without keeping it alive.
std::shared_ptr<CRUiKit> CRUiKit::initWithAppId(std::shared_ptr<ns::String> appId)
{
    std::shared_ptr<CRUiKit> kit(new CRUiKit);
    kit->m_app_id = std::move(appId);
    kit->m_self = kit;
    return kit;
}

// closeWindow restores the moved windows and the key window before the presenter goes; by now a
// firing timer could no longer lock its weak reference anyway.
CRUiKit::~CRUiKit()
{
    closeWindow();
    if (m_timer)
        m_timer->invalidate();
}

std::shared_ptr<SetHeadImageViewController> CRUiKit::makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
    std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick) const
{
    auto screen = SetHeadImageViewController::create();
    screen->setWantsFullScreenLayout(true);
    // A null or empty file name falls back to the fixed name "kkPic"; a null nick leaves the
    // screen's own.
    screen->setFileName(fileName && fileName->length() > 0 ? fileName : ns::str("kkPic"));
    if (userNick)
        screen->setNick(userNick);
    screen->setDelegate(std::move(delegate));
    screen->setAppId(m_app_id);
    return screen;
}

void CRUiKit::schedulePicture(double seconds, std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> nick)
{
    // Any pending picture is cancelled first, so only the latest call's image and nick are
    // applied; the callback holds only a weak reference, so a released presenter is skipped.
    if (m_timer)
        m_timer->invalidate();
    std::weak_ptr<CRUiKit> weak = m_self;
    m_timer = ns::Timer::scheduledTimerWithTimeInterval(seconds, false, [weak, image, nick](ns::Timer&) {
        if (auto kit = weak.lock())
            kit->onTimerSetPic(image, nick);
    });
}

bool CRUiKit::popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, std::shared_ptr<cg::Image> image,
    std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick)
{
    // A call while the window exists is refused, which keeps one avatar screen at a time.
    if (!image || m_window)
        return false;
    // Taken before the new window becomes key, so closeWindow can hand focus back to it.
    m_keywindow = ui::WindowServer::shared().keyWindow();
    // The application's windows are moved aside before the new window exists, so it cannot be
    // among those moved.
    MoveOtherWindowOutOfFrame();
    m_window = ui::Window::create(ui::Screen::mainScreen().bounds());
    m_window->makeKeyAndVisible();
    m_window->setWindowLevel(ui::WindowLevelNormal);
    auto screen = makeScreen(std::move(delegate), std::move(fileName), userNick);
    m_window->setRootViewController(nullptr);
    m_window->setRootViewController(screen);
    m_windows_array.push_back(m_window);
    CRDataReport::reportData(false, ns::str("10653"), m_app_id, nullptr);
    // Image and nick are applied by onTimerSetPic after windowPictureDelay (0.01 s), not here.
    schedulePicture(windowPictureDelay, std::move(image), std::move(userNick));
    return true;
}

std::shared_ptr<SetHeadImageViewController> CRUiKit::getHeadImageViewController(std::weak_ptr<SetHeadImageDelegate> delegate,
    std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick)
{
    if (!image)
        return nullptr;
    // Kept so onTimerSetPic and the data setters can reach the screen when no window shows; a
    // window showing at the same time is left as it is.
    m_head_image_view_controller = makeScreen(std::move(delegate), std::move(fileName), userNick);
    CRDataReport::reportData(false, ns::str("10653"), m_app_id, nullptr);
    // Applied after handedOutPictureDelay, 0.1 s, ten times the window's delay.
    schedulePicture(handedOutPictureDelay, std::move(image), std::move(userNick));
    return m_head_image_view_controller;
}

bool CRUiKit::popWebViewWnd(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    // A kept kit is reused: openWithUrl replaces its URL, title and delegate and opens a fresh
    // window, closing any earlier one first.
    if (m_web_view_kit) {
        m_web_view_kit->openWithUrl(std::move(url), std::move(title), std::move(delegate));
        return true;
    }
    m_web_view_kit = CRWebViewKit::initWithUrl(std::move(url), std::move(title), std::move(delegate));
    m_web_view_kit->open();
    return true;
}

std::shared_ptr<CRWebViewController> CRUiKit::getWebViewController(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title,
    std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    // The kept kit starts its close and is dropped; if nothing else holds it, its destructor hides
    // the window at once instead of at the slide's end.
    if (m_web_view_kit) {
        m_web_view_kit->doClose();
        m_web_view_kit.reset();
    }
    // A fresh kit with no window, kept here because the returned page holds its delegate only
    // weakly.
    m_web_view_kit = CRWebViewKit::create();
    return m_web_view_kit->getViewControllerWithUrl(std::move(url), std::move(title), std::move(delegate));
}

std::shared_ptr<SetHeadImageViewController> CRUiKit::shownScreen() const
{
    // A root of any other type counts as no screen.
    return m_window ? std::dynamic_pointer_cast<SetHeadImageViewController>(m_window->rootViewController()) : nullptr;
}

bool CRUiKit::setViewControllerData(const std::shared_ptr<ns::Dictionary>& data)
{
    // Null data is refused; the window's screen takes precedence over a handed-out one.
    if (!data)
        return false;
    if (auto screen = m_window ? std::dynamic_pointer_cast<CRUiViewControllerPro>(m_window->rootViewController()) : nullptr)
        return screen->setViewControllerData(data);
    if (m_head_image_view_controller)
        return m_head_image_view_controller->setViewControllerData(data);
    return false;
}

bool CRUiKit::setViewControllerResponse(const std::shared_ptr<APIResponse>& response)
{
    // The window's screen takes precedence; with neither screen the response is dropped and false
    // returned.
    if (auto screen = m_window ? std::dynamic_pointer_cast<CRUiViewControllerPro>(m_window->rootViewController()) : nullptr)
        return screen->setViewControllerResponse(response);
    if (m_head_image_view_controller)
        return m_head_image_view_controller->setViewControllerResponse(response);
    return false;
}

void CRUiKit::onTimerSetPic(const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::String>& nick)
{
    // Same precedence as the data setters; with no screen at all it returns without touching the
    // timer.
    auto target = shownScreen();
    if (!target)
        target = m_head_image_view_controller;
    if (!target)
        return;
    // A null nick or image leaves the screen's current one.
    if (nick)
        target->setNick(nick);
    if (image)
        target->setImage(image);
    // The timer is dropped once the picture lands, so closeWindow and the next schedule find none
    // to stop.
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void CRUiKit::doClose()
{
    // Only a shown window is closed; a handed-out screen is just let go.
    if (m_window) {
        MoveOhterWindowIntoFrame();
        closeWindow();
    }
    m_head_image_view_controller.reset();
}

void CRUiKit::MoveOtherWindowOutOfFrame()
{
    KitWindows::slideOthersOut(m_windows_array, m_moved_windows, false);
}

void CRUiKit::MoveOhterWindowIntoFrame()
{
    // Taken out and cleared before moving, so a second call finds nothing and no window is moved
    // back twice.
    auto moved = std::move(m_moved_windows);
    m_moved_windows.clear();
    KitWindows::MoveAllWindowIntoScreen(moved, false);
    m_windows_array.clear();
}

void CRUiKit::animationFinished(const std::string& animationId, bool finished, void*)
{
    // Only a finished slide out closes the window.
    if (animationId == "moveOutOfFrame" && finished)
        closeWindow();
}

void CRUiKit::closeWindow()
{
    if (!m_window)
        return;
    // A presenter released while its screen shows must not leave the application aside.
    MoveOhterWindowIntoFrame();
    // Reported while m_window still holds the screen: "10659" when the screen has a nick, "10661"
    // when not.
    if (auto screen = shownScreen())
        CRDataReport::reportData(false, ns::str(screen->nick() ? "10659" : "10661"), m_app_id, nullptr);
    auto window = std::move(m_window);
    window->setRootViewController(nullptr);
    window->setHidden(true);
    // Focus returns to the earlier key window only if it is still visible.
    if (m_keywindow && !m_keywindow->isHidden())
        m_keywindow->makeKeyWindow();
    m_keywindow.reset();
    // Stopping the timer keeps a pending picture from landing after the window is gone.
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    m_windows_array.clear();
}

} // namespace corvo
