// HttpAuthenticationDialog: the login sheet a request shows when a server or proxy asks for
// credentials it has none for. One sheet at a time, on the main thread: further requests wait
// in arrival order, and one login serves every waiting request that needs the same credentials
// (same server host, port, scheme and realm; for a proxy, the same proxy host and port).
//
// The sheet is presented by an invisible host controller whose view sits in the application's
// first window. Texts shown: the prompt "Login to this secure server." (proxy: "... secure
// proxy server.") while the device is upright, the realm as the form's header, and a footer
// saying whether the password travels in the clear (Basic over plain http, or Basic to a proxy).
#pragma once

#include "http/http_request.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <vector>

namespace http {

// A controller that never turns with the device (the sheet turns itself).
class HttpAutorotatingViewController : public ui::ViewController {
public:
    static std::shared_ptr<HttpAutorotatingViewController> create();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return false; }

protected:
    HttpAutorotatingViewController() = default;
};

class HttpAuthenticationDialog : public HttpAutorotatingViewController, public ui::TableViewDataSource {
public:
    enum Type { ServerCredentials = 0, ProxyCredentials = 1 };

    // Shows a sheet for the request, or queues the request while another sheet shows.
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request);
    // Closes the sheet that shows.
    static void dismissCurrent();
    // The sheet that shows now, if any, and the requests waiting for one.
    static std::shared_ptr<HttpAuthenticationDialog> currentDialog();
    static std::vector<std::shared_ptr<HttpRequest>> waitingRequests();

    ~HttpAuthenticationDialog() override;

    const std::shared_ptr<HttpRequest>& request() const { return m_request; }
    Type type() const { return m_type; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_table_view; }
    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return m_bar; }
    bool didEnableRotationNotifications() const { return m_did_enable_rotation_notifications; }
    const std::shared_ptr<HttpAutorotatingViewController>& presentingController();

    std::shared_ptr<ui::TextField> textFieldInRow(long row, long section) const;
    std::shared_ptr<ui::TextField> usernameField() const { return textFieldInRow(0, 0); }
    std::shared_ptr<ui::TextField> passwordField() const { return textFieldInRow(1, 0); }
    std::shared_ptr<ui::TextField> domainField() const { return textFieldInRow(0, 1); }

    void dismiss();
    void show();
    void showTitle();
    void cancelAuthenticationFromDialog();
    void loginWithCredentialsFromDialog();
    std::vector<std::shared_ptr<HttpRequest>> requestsRequiringTheseCredentials() const;
    static void presentNextDialog();
    void keyboardWillShow(const ns::Notification& notification);
    void orientationChanged();
    void viewDidDisappear(bool animated) override;

    // The form.
    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    std::string titleForHeaderInSection(ui::TableView&, long section) override;
    std::string titleForFooterInSection(ui::TableView&, long section) override;
    double heightForHeaderInSection(long section) const;
    double heightForFooterInSection(long section) const;

    std::string_view className() const override { return "HttpAuthenticationDialog"; }

protected:
    HttpAuthenticationDialog();

private:
    static std::shared_ptr<HttpAuthenticationDialog> create();
    void startObserving();
    // The scheme of the challenge this sheet answers.
    std::string scheme() const;
    void layOutTable();

    std::shared_ptr<HttpRequest> m_request;
    Type m_type = ServerCredentials;
    std::shared_ptr<ui::TableView> m_table_view;
    std::shared_ptr<ui::TableViewDelegate> m_table_delegate;
    std::shared_ptr<ui::NavigationBar> m_bar;
    std::vector<std::shared_ptr<ui::TextField>> m_fields;
    bool m_did_enable_rotation_notifications = false;
    bool m_observing = false;
    std::shared_ptr<HttpAutorotatingViewController> m_presenting_controller;
};

} // namespace http
