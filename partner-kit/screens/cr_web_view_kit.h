// The kit's web page window: CRWebViewKit shows a page (the sign-on page, the story page) in a
// full-screen window of its own that slides in from the left over the application, moving
// the application's windows one screen width aside, and slides out again when closed.
// CRWebViewController is the page (web view, spinner, title) and CRWebNavigationController
// the bar around it, with the bar image the application's Info.plist names.
//
// Rules:
//  - Main thread only. Delegates are not owned.
//  - The page reports its close once (from doClose, or else when its view disappears).
//  - A second doClose while a close runs does nothing.
//  - Whatever way the window goes (the slide's end, a new open, the kit released), exactly the
//    windows moved aside for it come back before it is dropped.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/string.h"
#include "platform/net/url_request.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class ActivityIndicatorView;
class Window;
}

namespace corvo {

class CRWebViewKit;
class CRWebViewController;

// Every operation is optional; the defaults are what an absent one means.
class CRWebViewKitDelegate {
public:
    virtual ~CRWebViewKitDelegate() = default;
    // The page was closed; `error` is its last load failure.
    virtual void webViewKitDidFinishedWithError(CRWebViewKit&, const std::shared_ptr<ns::Error>&) { }
    // A load was cancelled.
    virtual void webViewKitDidLoadWithContentError(CRWebViewKit&, const std::shared_ptr<ns::Error>&) { }
    // A load failed.
    virtual void webViewKitDidLoadWithNetworkError(CRWebViewKit&, const std::shared_ptr<ns::Error>&) { }
    virtual bool webViewKitShouldStartLoadWithRequest(CRWebViewKit&, const std::shared_ptr<net::URLRequest>&, ui::WebViewNavigationType)
    {
        return true;
    }
    virtual bool webViewKitShouldAutorotateToInterfaceOrientation(CRWebViewKit&, ui::InterfaceOrientation) { return true; }
};

class CRWebViewControllerDelegate {
public:
    virtual ~CRWebViewControllerDelegate() = default;
    virtual void webViewControllerDidCloseWithLastError(CRWebViewController&, const std::shared_ptr<ns::Error>&) { }
    virtual void webViewControllerDidFailLoadWithError(CRWebViewController&, const std::shared_ptr<ns::Error>&) { }
    virtual bool webViewControllerShouldStartLoadWithRequest(CRWebViewController&, const std::shared_ptr<net::URLRequest>&,
        ui::WebViewNavigationType)
    {
        return true;
    }
    virtual bool webViewControllerShouldAutorotateToInterfaceOrientation(CRWebViewController&, ui::InterfaceOrientation)
    {
        return true;
    }
};

class CRWebViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr double requestTimeout = 30;

    static std::shared_ptr<CRWebViewController> create();
    std::string_view className() const override { return "CRWebViewController"; }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    // Loads `requestURLStr` in the web view (once the view is loaded).
    void loadURL();
    void stopLoad();
    // Reports the close (once) with the last load error and lets go of the delegate.
    void doClose();

    const std::shared_ptr<ns::String>& requestURLStr() const { return m_request_url; }
    void setRequestURLStr(std::shared_ptr<ns::String> url) { m_request_url = std::move(url); }
    const std::shared_ptr<ns::String>& webTitle() const { return m_web_title; }
    void setWebTitle(std::shared_ptr<ns::String> title) { m_web_title = std::move(title); }
    std::shared_ptr<CRWebViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CRWebViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ns::Error>& error() const { return m_error; }
    bool finished() const { return m_finished; }
    const std::shared_ptr<ui::WebView>& webview() const { return m_webview; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicatorView() const { return m_activity; }

    // The web view's delegate.
    bool shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>&, ui::WebViewNavigationType) override;
    void didStartLoad(ui::WebView&) override;
    void didFinishLoad(ui::WebView&) override;
    void didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>&) override;

protected:
    CRWebViewController() = default;

private:
    void reportClose();

    int m_nload_count = 0;
    std::shared_ptr<ui::WebView> m_webview;
    std::shared_ptr<ui::ActivityIndicatorView> m_activity;
    std::shared_ptr<ns::String> m_web_title;
    std::shared_ptr<ns::String> m_request_url;
    std::shared_ptr<ns::Error> m_error;
    std::weak_ptr<CRWebViewControllerDelegate> m_delegate;
    bool m_finished = false;
};

class CRWebNavigationController : public ui::NavigationController {
public:
    static std::shared_ptr<CRWebNavigationController> createWithRootViewController(std::shared_ptr<ui::ViewController> root);
    std::string_view className() const override { return "CRWebNavigationController"; }
    void viewDidLoad() override;

    // The bar image's path: the Info.plist's "corvoSDKResource" "NavigationBar" name, else the
    // kit bundle's; empty when the entry is there but not a string.
    static std::string navigationBarImagePath();

protected:
    CRWebNavigationController() = default;
};

class CRWebViewKit : public CRWebViewControllerDelegate, public std::enable_shared_from_this<CRWebViewKit> {
public:
    static constexpr double slideInDuration = 0.2;
    static constexpr double slideOutDuration = 0.3;

    static std::shared_ptr<CRWebViewKit> create();
    static std::shared_ptr<CRWebViewKit> initWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title,
        std::weak_ptr<CRWebViewKitDelegate> delegate);
    ~CRWebViewKit() override;

    // Shows the page in a new window that slides in; always true.
    virtual bool open();
    virtual void openWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate);
    // Reloads in the window that shows, or opens one.
    virtual void loadURL(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate);
    // A page for a caller that presents it itself (no window).
    std::shared_ptr<CRWebViewController> getViewControllerWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title,
        std::weak_ptr<CRWebViewKitDelegate> delegate);

    // The close button's action.
    void onClickClose();
    void doClose();
    void doCloseWithNotAnimation();
    void closeWindow();

    void MoveOtherWindowOutOfFrame();
    void MoveOhterWindowIntoFrame(bool animated);
    void MoveWindowOutOfFrame(bool animated);
    void MoveWindowIntoFrame();
    void animationFinished(const std::string& animationId, bool finished, void* context);

    void webViewControllerDidCloseWithLastError(CRWebViewController&, const std::shared_ptr<ns::Error>&) override;
    void webViewControllerDidFailLoadWithError(CRWebViewController&, const std::shared_ptr<ns::Error>&) override;
    bool webViewControllerShouldStartLoadWithRequest(CRWebViewController&, const std::shared_ptr<net::URLRequest>&,
        ui::WebViewNavigationType) override;
    bool webViewControllerShouldAutorotateToInterfaceOrientation(CRWebViewController&, ui::InterfaceOrientation) override;

    const std::shared_ptr<CRWebViewController>& webViewController() const { return m_web_view_controller; }
    bool isClosing() const { return m_is_closing; }
    const std::shared_ptr<ns::String>& requestUrl() const { return m_request_url; }
    const std::shared_ptr<ns::String>& webTitle() const { return m_web_title; }
    std::shared_ptr<CRWebViewKitDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CRWebViewKitDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    // The windows the slide leaves where they are: the kit's own and those wholly off the screen.
    const std::vector<std::shared_ptr<ui::Window>>& windowsArray() const { return m_windows_array; }

protected:
    CRWebViewKit() = default;
    void store(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate);
    std::shared_ptr<CRWebViewController> makeController();

private:
    void moveBackMovedWindows(bool animated);

    std::shared_ptr<CRWebViewController> m_web_view_controller;
    bool m_is_closing = false;
    std::shared_ptr<ns::String> m_request_url;
    std::shared_ptr<ns::String> m_web_title;
    std::weak_ptr<CRWebViewKitDelegate> m_delegate;
    std::shared_ptr<ui::Window> m_window;
    std::vector<std::shared_ptr<ui::Window>> m_windows_array;
    std::shared_ptr<ui::Window> m_key_window;
    // What MoveOtherWindowOutOfFrame moved, to be moved back exactly.
    std::vector<std::weak_ptr<ui::Window>> m_moved_windows;
};

} // namespace corvo
