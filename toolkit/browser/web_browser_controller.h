// WebBrowserController: a screen that shows one web page, with back, forward, reload/stop and
// action buttons in the navigation controller's toolbar, and an action sheet that copies the
// link, opens it in the system browser or mails it.
//
// For: the screens that show a page inside the application (guides, news, deals, settings):
// make it with initWithURL and push it on a navigation stack.
// Not for: presenting modally on its own (wrap it in ModalWebBrowserController), or pages that
// need scripts (the platform's web view runs none).
// Rules:
//  - Main thread only; shared from birth (initWithURL / initWithAddress).
//  - It must sit in a navigation controller: it shows that controller's toolbar while visible
//    (on a phone) and raises NSInternalInconsistencyException on appearing without one.
//  - The page is loaded once, by the one web view that is both the screen's view and
//    `mainWebView`; that web view's state drives the buttons.
//  - The buttons, like the action sheet, are made on first ask and kept until the view is
//    released; the sheet is dropped after every tap so that the next tap builds a new one.
//  - The screen's title comes from the page's <title> through setTitle, so the installed title
//    setter (the toolkit's white title label) shows it.
#pragma once

#include "platform/foundation/url.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

// What the action sheet offers (bits of availableActions).
enum WebBrowserAction : unsigned {
    WebBrowserActionOpenInBrowser = 1,
    WebBrowserActionMailLink = 2,
    WebBrowserActionCopyLink = 4,
};

class WebBrowserController : public ui::ViewController,
                             public ui::WebViewDelegate,
                             public ui::ActionSheetDelegate,
                             public media::MailComposeViewControllerDelegate {
public:
    static constexpr std::string_view CopyLinkTitle = "拷贝链接";
    static constexpr std::string_view OpenInBrowserTitle = "用浏览器打开";
    static constexpr std::string_view MailLinkTitle = "转发到邮箱";
    static constexpr std::string_view CancelTitle = "取消";
    // The fixed spaces at the ends of the toolbar.
    static constexpr double FixedSpaceWidth = 5;

    // Offers opening in the browser and mailing the link.
    static std::shared_ptr<WebBrowserController> initWithURL(std::shared_ptr<ns::URL> url);
    static std::shared_ptr<WebBrowserController> initWithAddress(std::string_view address);
    ~WebBrowserController() override;
    std::string_view className() const override { return "WebBrowserController"; }

    // The buttons, each made on first ask.
    const std::shared_ptr<ui::BarButtonItem>& backBarButtonItem();
    const std::shared_ptr<ui::BarButtonItem>& forwardBarButtonItem();
    const std::shared_ptr<ui::BarButtonItem>& refreshBarButtonItem();
    const std::shared_ptr<ui::BarButtonItem>& stopBarButtonItem();
    const std::shared_ptr<ui::BarButtonItem>& actionBarButtonItem();
    // The sheet for the page shown, made on first ask and kept until a button of it is tapped.
    const std::shared_ptr<ui::ActionSheet>& pageActionSheet();

    void loadView() override;
    void viewDidLoad() override;
    // Pops the navigation controller.
    void ActionBack();
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    // Puts the buttons in their state: back and forward as the history allows, stop while
    // loading and reload otherwise, the action button only while not loading.
    void updateToolbarItems();

    // The web view's calls.
    void didStartLoad(ui::WebView& webView) override;
    void didFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const std::shared_ptr<ns::Error>& error) override;

    void goBackClicked();
    void goForwardClicked();
    void reloadClicked();
    void stopClicked();
    // Shows the sheet (nothing while one shows).
    void actionButtonClicked();
    // Dismisses what this screen presents.
    void doneButtonClicked();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    void didFinishWithResult(media::MailComposeViewController& composer, media::MailComposeResult result,
        const std::shared_ptr<ns::Error>& error) override;

    unsigned availableActions() const { return m_available_actions; }
    void setAvailableActions(unsigned actions) { m_available_actions = actions; }
    const std::shared_ptr<ns::URL>& URL() const { return m_url; }
    void setURL(std::shared_ptr<ns::URL> url) { m_url = std::move(url); }
    const std::shared_ptr<ui::WebView>& mainWebView() const { return m_main_web_view; }
    void setMainWebView(std::shared_ptr<ui::WebView> webView) { m_main_web_view = std::move(webView); }

protected:
    WebBrowserController() = default;

private:
    std::shared_ptr<WebBrowserController> sharedBrowser() const;
    // The page's address as shown or being loaded; nil before the first load.
    std::shared_ptr<ns::URL> currentURL() const;
    std::shared_ptr<ui::BarButtonItem> makeItem(std::shared_ptr<ui::BarButtonItem> item, void (WebBrowserController::*action)());
    static bool isPad();
    static void setNetworkActivityIndicatorVisible(bool visible);

    unsigned m_available_actions = 0;
    std::shared_ptr<ns::URL> m_url;
    std::shared_ptr<ui::WebView> m_main_web_view;
    std::shared_ptr<ui::BarButtonItem> m_back_item;
    std::shared_ptr<ui::BarButtonItem> m_forward_item;
    std::shared_ptr<ui::BarButtonItem> m_refresh_item;
    std::shared_ptr<ui::BarButtonItem> m_stop_item;
    std::shared_ptr<ui::BarButtonItem> m_action_item;
    std::shared_ptr<ui::ActionSheet> m_page_action_sheet;
};

} // namespace toolkit
