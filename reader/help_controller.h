// CodeHelpController: the reader's help page (the bundle's "code-help.html") in a web view, with
// Done and, once a link inside the bundle was followed, a back button. The page hears why help
// opened (a reason such as "INFO"); links leaving the bundle are only opened outside, after the
// user agrees.
#pragma once

#include "platform/ui/alert_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <optional>
#include <string>

namespace reader {

class CodeHelpController;

// Receives the controller's Done. helpControllerDidFinish is called only when
// implementsHelpControllerDidFinish returns true; otherwise the controller dismisses itself.
class CodeHelpDelegate {
public:
    virtual ~CodeHelpDelegate() = default;
    virtual bool implementsHelpControllerDidFinish() const { return false; }
    virtual void helpControllerDidFinish(CodeHelpController&) { }
};

class CodeHelpController final : public ui::ViewController, public ui::WebViewDelegate, public ui::AlertViewDelegate {
public:
    // Reason nil: "INFO".
    static std::shared_ptr<CodeHelpController> initWithReason(std::optional<std::string> reason);
    // Same as initWithReason with no reason, so the reason is INFO.
    static std::shared_ptr<CodeHelpController> create() { return initWithReason(std::nullopt); }
    ~CodeHelpController() override;
    std::string_view className() const override { return "CodeHelpController"; }

    const std::string& reason() const { return m_reason; }
    std::shared_ptr<CodeHelpDelegate> delegate() const { return m_delegate.lock(); }
    // Held weakly, so the controller never keeps its delegate alive.
    void setDelegate(std::weak_ptr<CodeHelpDelegate> delegate) { m_delegate = std::move(delegate); }
    void dismiss();
    bool isInterfaceOrientationSupported(int orientation) const;
    void setInterfaceOrientationSupported(int orientation, bool supported);
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    // Takes the orientation as a plain int and ignores both arguments; it reloads the page.
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration);
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    bool shouldStartLoadWithRequest(ui::WebView& webView, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType type) override;
    void didFinishLoad(ui::WebView& webView) override;
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

    const std::shared_ptr<ui::WebView>& webView() const { return m_web_view; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<ui::BarButtonItem>& doneButton() const { return m_done_btn; }
    const std::shared_ptr<ui::BarButtonItem>& backButton() const { return m_back_btn; }
    const std::shared_ptr<ns::URL>& linkURL() const { return m_link_url; }

    // The tag marks the constructor for the factories, so that each controller lives in a
    // shared_ptr, which viewDidLoad and the alert code hand out through shared().
    struct Token { };
    explicit CodeHelpController(Token) { }

private:
    void cleanup();

    // Set by initWithReason; didFinishLoad sends it to the page.
    std::string m_reason = "INFO";
    std::weak_ptr<CodeHelpDelegate> m_delegate;
    std::shared_ptr<ui::WebView> m_web_view;
    std::shared_ptr<ui::Toolbar> m_toolbar;
    // Built by viewDidLoad and released by cleanup; m_space pushes the other items to the right.
    std::shared_ptr<ui::BarButtonItem> m_done_btn, m_back_btn, m_space;
    // The link awaiting the user's answer to the alert; null when the request had no URL.
    std::shared_ptr<ns::URL> m_link_url;
    // Bit n set means orientation n is supported; 0 leaves the choice to the parent view
    // controller when there is one.
    unsigned m_orientations = 0;
};

} // namespace reader
