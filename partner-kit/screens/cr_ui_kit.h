// CRUiKit: the session's presenter of the kit's own screens. It shows the avatar screen in a
// window of its own above the application (moving the application's windows aside while it
// shows), keeps the web page window for reuse, and routes data and responses that arrive later
// to the screen that shows.
//
// Rules: main thread only. One avatar screen at a time. However the window goes (closed, or
// the presenter released), exactly the windows moved aside for it come back first.
#pragma once

#include "partner-kit/open-api/api_response.h"
#include "partner-kit/screens/cr_web_view_kit.h"
#include "partner-kit/screens/set_head_image_view_controller.h"

#include "platform/foundation/timer.h"

#include <memory>
#include <vector>

namespace ui {
class Window;
}

namespace corvo {

class CRUiKit {
public:
    static constexpr double windowPictureDelay = 0.01;
    static constexpr double handedOutPictureDelay = 0.1;

    static std::shared_ptr<CRUiKit> initWithAppId(std::shared_ptr<ns::String> appId);
    ~CRUiKit();

    // Shows the avatar screen in the presenter's window; false without a picture or while one shows.
    bool popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, std::shared_ptr<cg::Image> image,
        std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick);
    // An avatar screen for the caller to present; nil without a picture.
    std::shared_ptr<SetHeadImageViewController> getHeadImageViewController(std::weak_ptr<SetHeadImageDelegate> delegate,
        std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick);
    // Opens the page in the kept web page window (made on first use); true.
    bool popWebViewWnd(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate);
    // Closes and drops the kept window and answers a page for the caller to present.
    std::shared_ptr<CRWebViewController> getWebViewController(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title,
        std::weak_ptr<CRWebViewKitDelegate> delegate);

    bool setViewControllerData(const std::shared_ptr<ns::Dictionary>& data);
    bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response);

    void onTimerSetPic(const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::String>& nick);
    void doClose();
    void MoveOtherWindowOutOfFrame();
    void MoveOhterWindowIntoFrame();
    void animationFinished(const std::string& animationId, bool finished, void* context);
    void closeWindow();

    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    const std::shared_ptr<ns::Timer>& timer() const { return m_timer; }
    const std::shared_ptr<SetHeadImageViewController>& headImageViewController() const { return m_head_image_view_controller; }
    const std::shared_ptr<CRWebViewKit>& webViewKit() const { return m_web_view_kit; }
    const std::shared_ptr<CRWebViewKit>& loginViewKit() const { return m_login_view_kit; }
    void setLoginViewKit(std::shared_ptr<CRWebViewKit> kit) { m_login_view_kit = std::move(kit); }
    const std::shared_ptr<ns::String>& appId() const { return m_app_id; }
    const std::vector<std::shared_ptr<ui::Window>>& windowsArray() const { return m_windows_array; }

private:
    CRUiKit() = default;
    std::shared_ptr<SetHeadImageViewController> makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
        std::shared_ptr<ns::String> fileName, std::shared_ptr<ns::String> userNick) const;
    void schedulePicture(double seconds, std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> nick);
    std::shared_ptr<SetHeadImageViewController> shownScreen() const;

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::Window> m_keywindow;
    std::shared_ptr<ns::Timer> m_timer;
    std::vector<std::shared_ptr<ui::Window>> m_windows_array;
    std::shared_ptr<SetHeadImageViewController> m_head_image_view_controller;
    std::shared_ptr<CRWebViewKit> m_web_view_kit;
    std::shared_ptr<CRWebViewKit> m_login_view_kit;
    std::shared_ptr<ns::String> m_app_id;
    std::vector<std::weak_ptr<ui::Window>> m_moved_windows;
    std::weak_ptr<CRUiKit> m_self;
};

} // namespace corvo
