// The web authorisation page: the open API's sign-in page in a web view, watched navigation by
// navigation until the server redirects to the flow's end; a token then goes to the token store.
// Two frames carry it: the modal form (a white panel with a header and a back button that
// slides up over the kit window; what the kit opens) and the dialog form (a dimmed box with a
// close button in its corner that grows into view).
//
// For: the facade's authorise call and the open-API share call (shown in the kit window), and
// the share edit screen, which puts the modal form's view into its own panel, sets
// isFromSharePage and calls loadAuthWebPage itself.
// Rules:
//  - Main thread only. The page is the web view's delegate until it starts to close.
//  - A page reports once, with its own type and never a response: a token 0, the server's
//    cancel (error 150) or the back/close button 2, any other error redirect 1 with a sign-in
//    error of that code, a load failure 1 with the web view's error (refused and superseded
//    loads, WebKit 102 and URL -999, are not failures), no network when shown 1 with local
//    error 1001. Without a block only failures show, in the kit's error alert. Anything that
//    would report again is ignored.
//  - "加载中" shows over the page from its first navigation until the first load ends.
//  - After its report a page of the kit window closes itself animated; a page inside the edit
//    screen never closes itself (the edit screen acts on the report).
#pragma once

#include "share/share_objects.h"
#include "share/share_window.h"

#include "platform/ui/web_view.h"

#include <memory>
#include <string>

namespace ns {
class URL;
}

namespace ui {
class Button;
class ImageView;
class Label;
}

namespace share {

class VVSocialShareProgressHUD;

class VVSocialShareAuthorizeBaseViewController : public VVSocialShareBaseViewController, public ui::WebViewDelegate {
public:
    std::string_view className() const override { return "VVSocialShareAuthorizeBaseViewController"; }

    // The view, then the web view (no frame yet: the form places it).
    void loadView() override;

    // The authorise parameters and the address carrying them.
    std::shared_ptr<ns::MutableDictionary> prepareAuthParams() const;
    std::shared_ptr<ns::URL> generateURL() const;
    // Becomes the web view's delegate and loads the sign-in page.
    void loadAuthWebPage();

    void viewControllerDidShow() override;
    void viewControllerWillClose() override;

    bool shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType) override;
    void didFinishLoad(ui::WebView&) override;
    void didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>& error) override;

    // True when the network is reachable; otherwise it has reported local error 1001.
    bool checkNetwork();
    // Closes the page animated, unless it lives inside the edit screen.
    void closeAuthorizeController();

    // Whether the page has made its one report.
    bool hasReported() const { return m_reported; }

    std::string mediaType;
    std::shared_ptr<ui::WebView> webView;
    bool isFromSharePage = false;
    // The loading indicator, made on the first page to load; kept once hidden, so that it shows
    // for the first load only.
    std::shared_ptr<VVSocialShareProgressHUD> progressView;

protected:
    VVSocialShareAuthorizeBaseViewController(std::string mediaType, ShareResultHandler handler);
    // The one report of the page; later ones are dropped.
    void report(int state, const std::shared_ptr<ns::Error>& error);
    // The user backed out through the form's button: a cancel, then the close.
    void userBackedOut();

private:
    std::shared_ptr<VVSocialShareAuthorizeBaseViewController> self() const;

    ShareResultHandler m_handler;
    bool m_reported = false;
};

class VVSocialShareAuthorizeModalViewDelegate {
public:
    virtual ~VVSocialShareAuthorizeModalViewDelegate() = default;
    virtual void userDidCancel() = 0;
};

// The modal form's panel: header bar (402) with the title (403) and the back button (404), and
// the web view (401) below; a 44-point header upright, 32 in landscape.
class VVSocialShareAuthorizeModalView final : public ui::View {
public:
    enum Tag : long { WebViewTag = 401, HeaderTag = 402, TitleTag = 403, BackButtonTag = 404 };

    static std::shared_ptr<VVSocialShareAuthorizeModalView> initWithWebView(const std::shared_ptr<ui::WebView>& webView);
    std::string_view className() const override { return "VVSocialShareAuthorizeModalView"; }

    // The back button's action: takes the keyboard away, then tells the delegate.
    void doClose();
    void layoutSubviews() override;
    void setVerticalFrame();
    void setHorizontalFrame();

    std::weak_ptr<VVSocialShareAuthorizeModalViewDelegate> delegate;

private:
    VVSocialShareAuthorizeModalView();
};

class VVSocialShareAuthorizeModalViewController final : public VVSocialShareAuthorizeBaseViewController,
                                                         public VVSocialShareAuthorizeModalViewDelegate {
public:
    static std::shared_ptr<VVSocialShareAuthorizeModalViewController> initWithRequestMediaType(const std::string& mediaType, ShareResultHandler handler);
    std::string_view className() const override { return "VVSocialShareAuthorizeModalViewController"; }

    void loadView() override;
    // The panel's slide: below the bottom edge, up to cover the view, down again.
    void viewControllerWillShow() override;
    void viewControllerWillOnForeground() override;
    void viewControllerWillOnBackground() override;
    void userDidCancel() override;

    std::shared_ptr<VVSocialShareAuthorizeModalView> authView;

    struct Token { };
    VVSocialShareAuthorizeModalViewController(Token, std::string mediaType, ShareResultHandler handler);

private:
    void placePanel(double centreYFromBottom);
};

class VVSocialShareAuthorizeDialogViewController final : public VVSocialShareAuthorizeBaseViewController {
public:
    static constexpr const char* CloseButtonImage = "authrizedialog/VVSocialShareAuthorizeCloseButton.png";

    static std::shared_ptr<VVSocialShareAuthorizeDialogViewController> initWithRequestMediaType(const std::string& mediaType, ShareResultHandler handler);
    std::string_view className() const override { return "VVSocialShareAuthorizeDialogViewController"; }

    void loadView() override;
    // The box grows from 0.8 to full size as it shows, and the form fades out as it closes.
    void viewControllerWillShow() override;
    void viewControllerWillOnForeground() override;
    void viewControllerWillOnBackground() override;
    // The close button's action: a cancel, then the close.
    void closeAuthorizeWindows();

    std::shared_ptr<ui::View> backgroundView;
    std::shared_ptr<ui::Button> closeButton;

    struct Token { };
    VVSocialShareAuthorizeDialogViewController(Token, std::string mediaType, ShareResultHandler handler);
};

} // namespace share
