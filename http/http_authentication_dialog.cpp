/*
 * Shows a modal sheet that asks for server or proxy credentials for an HTTP request, one sheet at
 * a time on the main thread. A request that arrives while a sheet is up goes into a shared waiting
 * list. When the current sheet disappears, the front of that list gets the next sheet. Each sheet
 * builds a navigation bar with Cancel and Login buttons over a grouped table of text fields. Its
 * answer goes to its own request and to every queued request with the same target and realm.
 * Except on the pad idiom, it also reacts to keyboard and device-orientation notifications by
 * insetting its table and rotating its root view by hand.
 */
#include "http/http_authentication_dialog.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/main_thread_check.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"

#include <cmath>
#include <numbers>

namespace http {

namespace {

// The class's state, main thread only.
std::shared_ptr<HttpAuthenticationDialog>& currentSheet()
{
    // Allocated once and never deleted, so the slot is never destroyed during static teardown;
    // empty means no sheet is showing.
    static auto* sheet = new std::shared_ptr<HttpAuthenticationDialog>;
    return *sheet;
}

// Requests waiting for a sheet, in arrival order; the front entry is presented next.
std::vector<std::shared_ptr<HttpRequest>>& waitingList()
{
    static auto* list = new std::vector<std::shared_ptr<HttpRequest>>;
    return *list;
}

bool isPad()
{
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

// std::erase removes every entry equal to this pointer, so a request queued twice is fully
// removed.
void removeWaiting(const std::shared_ptr<HttpRequest>& request)
{
    std::erase(waitingList(), request);
}

} // namespace

std::shared_ptr<HttpAutorotatingViewController> HttpAutorotatingViewController::create()
{
    return std::shared_ptr<HttpAutorotatingViewController>(new HttpAutorotatingViewController());
}

HttpAuthenticationDialog::HttpAuthenticationDialog() = default;

// startObserving calls shared(), so it runs only after the shared_ptr owns the dialog, not in the
// constructor.
std::shared_ptr<HttpAuthenticationDialog> HttpAuthenticationDialog::create()
{
    auto dialog = std::shared_ptr<HttpAuthenticationDialog>(new HttpAuthenticationDialog());
    dialog->startObserving();
    return dialog;
}

// Callbacks hold only weak pointers, so the notification center never keeps the dialog alive, and
// a notification after destruction does nothing. Rotation notifications are turned on only if they
// were off, and the flag records this so the destructor ends only what this dialog began.
void HttpAuthenticationDialog::startObserving()
{
    auto& center = *ns::NotificationCenter::defaultCenter();
    std::weak_ptr<ui::ViewController> weak = shared();
    center.addObserver(this, ui::KeyboardWillShowNotification, nullptr, [weak](const std::shared_ptr<ns::Notification>& notification) {
        if (auto self = std::static_pointer_cast<HttpAuthenticationDialog>(weak.lock()))
            self->keyboardWillShow(*notification);
    });
    if (!isPad()) {
        auto& device = ui::Device::currentDevice();
        if (!device.isGeneratingDeviceOrientationNotifications()) {
            device.beginGeneratingDeviceOrientationNotifications();
            m_did_enable_rotation_notifications = true;
        }
        center.addObserver(this, ui::DeviceOrientationDidChangeNotification, nullptr, [weak](const std::shared_ptr<ns::Notification>&) {
            if (auto self = std::static_pointer_cast<HttpAuthenticationDialog>(weak.lock()))
                self->orientationChanged();
        });
    }
    m_observing = true;
}

// Undoes startObserving and detaches the invisible presenting view from its window.
HttpAuthenticationDialog::~HttpAuthenticationDialog()
{
    if (m_observing)
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_did_enable_rotation_notifications)
        ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    if (m_presenting_controller && m_presenting_controller->isViewLoaded())
        m_presenting_controller->view()->removeFromSuperview();
}

std::shared_ptr<HttpAuthenticationDialog> HttpAuthenticationDialog::currentDialog()
{
    return currentSheet();
}

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::waitingRequests()
{
    return waitingList();
}

// Must be called on the main thread; a null request is ignored. While a sheet is current, the
// request is appended to the queue without checking whether it is already there. The dialog is
// proxy-typed only when the request reports HttpAuthProxyNeeded; any other value gives a server
// dialog.
void HttpAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request)
{
    ns::checkMainThread("HttpAuthenticationDialog::presentAuthenticationDialogForRequest");
    if (!request)
        return;
    if (currentSheet()) {
        waitingList().push_back(request);
        return;
    }
    auto dialog = create();
    dialog->m_request = request;
    dialog->m_type = request->authenticationNeeded() == HttpAuthProxyNeeded ? ProxyCredentials : ServerCredentials;
    currentSheet() = dialog;
    dialog->show();
}

// Lazily creates a zero-size, non-interactive controller view attached to the first application
// window; it serves only as the parent that presents the sheet modally. With no windows, the view
// stays unattached.
const std::shared_ptr<HttpAutorotatingViewController>& HttpAuthenticationDialog::presentingController()
{
    if (!m_presenting_controller) {
        m_presenting_controller = HttpAutorotatingViewController::create();
        auto windows = ui::Application::sharedApplication().windows();
        auto& view = m_presenting_controller->view();
        view->setFrame(cg::RectZero);
        view->setUserInteractionEnabled(false);
        if (!windows.empty())
            windows.front()->addSubview(view);
    }
    return m_presenting_controller;
}

// Empty when there is no request; otherwise it is the proxy or server scheme, depending on the
// dialog type.
std::string HttpAuthenticationDialog::scheme() const
{
    if (!m_request)
        return {};
    return m_type == ProxyCredentials ? m_request->proxyAuthenticationScheme : m_request->authenticationScheme;
}

// Returns the first TextField among the cell's content subviews, or null when the table, the cell
// or such a field is absent.
std::shared_ptr<ui::TextField> HttpAuthenticationDialog::textFieldInRow(long row, long section) const
{
    if (!m_table_view)
        return nullptr;
    auto cell = m_table_view->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(row, section));
    if (!cell)
        return nullptr;
    for (const auto& view : cell->contentView()->subviews()) {
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(view))
            return field;
    }
    return nullptr;
}

// The bar is sized to fit first because its height changes with the prompt. The table then fills
// the rest of the bounds below it, with its height clamped at zero.
void HttpAuthenticationDialog::layOutTable()
{
    auto bounds = view()->bounds();
    m_bar->sizeToFit();
    double barHeight = m_bar->frame().size.height;
    m_bar->setFrame(cg::RectMake(0, 0, bounds.size.width, barHeight));
    if (m_table_view)
        m_table_view->setFrame(cg::RectMake(0, barHeight, bounds.size.width, std::max(0.0, bounds.size.height - barHeight)));
}

// The prompt is shown only in the two portrait orientations. Adding or clearing it changes the bar
// height, so the layout is redone each time.
void HttpAuthenticationDialog::showTitle()
{
    auto item = m_bar ? m_bar->topItem() : nullptr;
    if (!item)
        return;
    auto orientation = ui::Device::currentDevice().orientation();
    if (orientation == ui::DeviceOrientation::Portrait || orientation == ui::DeviceOrientation::PortraitUpsideDown)
        item->setPrompt(m_type == ProxyCredentials ? "Login to this secure proxy server." : "Login to this secure server.");
    else
        item->setPrompt({});
    layOutTable();
}

// Removes existing subviews first, so a repeated call rebuilds the bar and table instead of
// stacking them. The title is the proxy host for proxy dialogs, else the URL host, and stays empty
// if the URL has no host.
void HttpAuthenticationDialog::show()
{
    auto& root = view();
    for (auto subviews = root->subviews(); const auto& subview : subviews)
        subview->removeFromSuperview();

    m_bar = ui::NavigationBar::create(cg::RectMake(0, 0, root->bounds().size.width, ui::NavigationBar::height));
    m_bar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    std::string title;
    if (m_type == ProxyCredentials)
        title = m_request->proxyHost;
    else if (auto url = m_request->url(); url && url->host())
        title = *url->host();
    auto item = ui::NavigationItem::create(title);
    std::weak_ptr<ui::ViewController> weak = shared();
    item->setLeftBarButtonItem(ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, this, [weak](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<HttpAuthenticationDialog>(weak.lock()))
            self->cancelAuthenticationFromDialog();
    }));
    item->setRightBarButtonItem(ui::BarButtonItem::createWithTitle("Login", ui::BarButtonItemStyle::Done, this, [weak](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<HttpAuthenticationDialog>(weak.lock()))
            self->loginWithCredentialsFromDialog();
    }));
    m_bar->pushNavigationItem(item);
    root->addSubview(m_bar);

    m_table_view = ui::TableView::create(cg::RectZero, ui::TableViewStyle::Grouped);
    m_table_view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    m_table_delegate = std::make_shared<ui::TableViewDelegate>();
    // The delegate closures hold the dialog weakly and report zero heights once it is gone.
    std::weak_ptr<HttpAuthenticationDialog> weakSelf = std::static_pointer_cast<HttpAuthenticationDialog>(shared());
    m_table_delegate->heightForHeaderInSection = [weakSelf](ui::TableView&, long section) {
        auto self = weakSelf.lock();
        return self ? self->heightForHeaderInSection(section) : 0.0;
    };
    m_table_delegate->heightForFooterInSection = [weakSelf](ui::TableView&, long section) {
        auto self = weakSelf.lock();
        return self ? self->heightForFooterInSection(section) : 0.0;
    };
    m_table_view->setTableDelegate(m_table_delegate);
    // An aliasing shared_ptr: it points at the data-source base but shares ownership with the
    // dialog itself.
    m_table_view->setDataSource(std::shared_ptr<ui::TableViewDataSource>(shared(), static_cast<ui::TableViewDataSource*>(this)));
    root->addSubview(m_table_view);
    showTitle();
    m_table_view->reloadData();

    // Focus goes to the user field only after the sheet is presented and the table has loaded its
    // cells.
    if (isPad())
        setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentingController()->presentModalViewController(shared(), true);
    if (auto field = usernameField())
        field->becomeFirstResponder();
}

long HttpAuthenticationDialog::numberOfSectionsInTableView(ui::TableView&)
{
    // NTLM adds a second section holding the domain field.
    return scheme() == net::HTTPAuthenticationSchemeNTLM ? 2 : 1;
}

long HttpAuthenticationDialog::numberOfRowsInSection(ui::TableView&, long section)
{
    // Section 0 holds user and password; section 1, present only for NTLM, holds the domain.
    return section == 0 ? 2 : 1;
}

std::shared_ptr<ui::TableViewCell> HttpAuthenticationDialog::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // A fresh cell is built on every call, with no reuse identifier. Its field is inset 10 points
    // on each side and clamped at zero size.
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto bounds = cell->bounds();
    auto field = ui::TextField::create(cg::RectMake(10, 10, std::max(0.0, bounds.size.width - 20), std::max(0.0, bounds.size.height - 20)));
    field->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    if (indexPath.section == 0 && indexPath.row == 0) {
        field->setPlaceholder("User");
    } else if (indexPath.section == 0) {
        field->setPlaceholder("Password");
        field->setSecureTextEntry(true);
    } else {
        field->setPlaceholder("Domain");
    }
    cell->contentView()->addSubview(field);
    return cell;
}

std::string HttpAuthenticationDialog::titleForHeaderInSection(ui::TableView&, long section)
{
    // Only the first section shows the realm; other sections and a dialog without a request get an
    // empty header.
    if (section != 0 || !m_request)
        return {};
    return m_type == ProxyCredentials ? m_request->proxyAuthenticationRealm : m_request->authenticationRealm;
}

std::string HttpAuthenticationDialog::titleForFooterInSection(ui::TableView& table, long section)
{
    // The security note goes under the last section only, which is section 1 for NTLM and section
    // 0 otherwise.
    if (section != numberOfSectionsInTableView(table) - 1 || !m_request)
        return {};
    bool clear;
    if (m_type == ProxyCredentials) {
        // Basic to a proxy goes in the clear whatever the URL: a tunnel's CONNECT carries it too.
        clear = m_request->proxyAuthenticationScheme == net::HTTPAuthenticationSchemeBasic;
    } else {
        auto url = m_request->url();
        clear = m_request->authenticationScheme == net::HTTPAuthenticationSchemeBasic && !(url && url->scheme() && *url->scheme() == "https");
    }
    return clear ? "Password will be sent in the clear." : "Password will be sent securely.";
}

double HttpAuthenticationDialog::heightForHeaderInSection(long section) const
{
    // A taller header on the pad idiom; sections after the first get no header.
    return section == 0 ? (isPad() ? 54 : 30) : 0;
}

double HttpAuthenticationDialog::heightForFooterInSection(long section) const
{
    // Mirrors numberOfSectionsInTableView, so only the last section gets footer space.
    long last = scheme() == net::HTTPAuthenticationSchemeNTLM ? 1 : 0;
    return section == last ? 30 : 0;
}

// Collects the queued requests that can reuse the credentials typed here. A match needs the same
// authentication need, plus the same proxy host, port and realm, or the same URL host, port,
// scheme and realm. The dialog's own request is always appended last. The result is empty only
// when there is no request.
std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::requestsRequiringTheseCredentials() const
{
    std::vector<std::shared_ptr<HttpRequest>> matching;
    if (!m_request)
        return matching;
    auto mine = m_request->url();
    for (const auto& other : waitingList()) {
        if (other == m_request || other->authenticationNeeded() != m_request->authenticationNeeded())
            continue;
        if (m_type == ProxyCredentials) {
            // Credentials typed for one proxy never go to another.
            if (other->proxyHost != m_request->proxyHost || other->proxyPort != m_request->proxyPort)
                continue;
            if (other->proxyAuthenticationRealm != m_request->proxyAuthenticationRealm)
                continue;
        } else {
            auto theirs = other->url();
            if (!mine || !theirs || theirs->host() != mine->host() || theirs->port() != mine->port() || theirs->scheme() != mine->scheme())
                continue;
            if (other->authenticationRealm != m_request->authenticationRealm)
                continue;
        }
        matching.push_back(other);
    }
    matching.push_back(m_request);
    return matching;
}

void HttpAuthenticationDialog::loginWithCredentialsFromDialog()
{
    // A field that cannot be found contributes an empty string.
    auto user = usernameField();
    auto secret = passwordField();
    auto accountDomain = domainField();
    std::string userText = user ? user->text() : std::string();
    std::string passwordText = secret ? secret->text() : std::string();
    std::string domainText = accountDomain ? accountDomain->text() : std::string();
    // Holds the dialog alive while requests are retried and the sheet is dismissed.
    auto keep = shared();
    for (const auto& request : requestsRequiringTheseCredentials()) {
        if (m_type == ProxyCredentials) {
            request->proxyUsername = userText;
            request->proxyPassword = passwordText;
            // The domain is copied only to requests using NTLM, even though matching requests
            // share the dialog's realm.
            if (request->proxyAuthenticationScheme == net::HTTPAuthenticationSchemeNTLM)
                request->proxyDomain = domainText;
        } else {
            request->username = userText;
            request->password = passwordText;
            if (request->authenticationScheme == net::HTTPAuthenticationSchemeNTLM)
                request->domain = domainText;
        }
        request->retryUsingSuppliedCredentials();
        // Removing each answered request from the queue stops presentNextDialog from showing
        // another sheet for it.
        removeWaiting(request);
    }
    dismiss();
}

void HttpAuthenticationDialog::cancelAuthenticationFromDialog()
{
    // Every matching request is cancelled, not only the one shown.
    auto keep = shared();
    for (const auto& request : requestsRequiringTheseCredentials()) {
        request->cancelAuthentication();
        removeWaiting(request);
    }
    dismiss();
}

void HttpAuthenticationDialog::dismissCurrent()
{
    // Does nothing when no sheet is current or the sheet has no presenting parent.
    if (auto sheet = currentSheet()) {
        if (auto* parent = sheet->parentViewController())
            parent->dismissModalViewControllerAnimated(true);
    }
}

void HttpAuthenticationDialog::dismiss()
{
    // The current sheet dismisses through dismissCurrent; any other instance dismisses through its
    // own parent, if it has one.
    if (currentSheet().get() == this) {
        dismissCurrent();
        return;
    }
    if (auto* parent = parentViewController())
        parent->dismissModalViewControllerAnimated(true);
}

void HttpAuthenticationDialog::viewDidDisappear(bool animated)
{
    HttpAutorotatingViewController::viewDidDisappear(animated);
    // Only the current sheet clears the slot and triggers the next dialog. Moving the pointer out
    // leaves the slot empty, which presentNextDialog requires.
    if (currentSheet().get() != this)
        return;
    // Released once this call has returned: the presenter still holds the sheet meanwhile.
    auto leaving = std::move(currentSheet());
    // The next dialog is presented on a later main-queue turn, after this disappearance callback
    // has returned.
    ns::dispatch::async(ns::dispatch::mainQueue(), [leaving] { presentNextDialog(); });
}

void HttpAuthenticationDialog::presentNextDialog()
{
    // Stops while a sheet is current or nothing is queued. The request is removed before
    // presenting, so presentAuthenticationDialogForRequest shows it instead of queueing it again.
    if (currentSheet() || waitingList().empty())
        return;
    auto next = waitingList().front();
    waitingList().erase(waitingList().begin());
    presentAuthenticationDialogForRequest(next);
}

void HttpAuthenticationDialog::keyboardWillShow(const ns::Notification& notification)
{
    // Skipped on the pad idiom and before the table exists.
    if (isPad() || !m_table_view)
        return;
    auto info = notification.userInfo();
    auto end = info ? info->objectForKeyAs<ui::GeometryValue>(ui::KeyboardFrameEndUserInfoKey) : nullptr;
    // Missing user info or frame gives a height of 0, which clears the insets.
    double height = end ? end->CGRectValue().size.height : 0;
    m_table_view->setContentInset({ 0, 0, height, 0 });
    m_table_view->setScrollIndicatorInsets({ 0, 0, height, 0 });
}

void HttpAuthenticationDialog::orientationChanged()
{
    showTitle();
    double angle = 0;
    // Uses the status-bar orientation, not the device orientation that showTitle reads. Portrait
    // and unknown orientations keep angle 0.
    auto orientation = ui::Application::sharedApplication().statusBarOrientation();
    switch (orientation) {
    case ui::InterfaceOrientation::PortraitUpsideDown:
        angle = std::numbers::pi;
        break;
    case ui::InterfaceOrientation::LandscapeLeft:
        angle = -std::numbers::pi / 2;
        break;
    case ui::InterfaceOrientation::LandscapeRight:
        angle = std::numbers::pi / 2;
        break;
    default:
        break;
    }
    auto frame = ui::Screen::mainScreen().applicationFrame();
    if (orientation == ui::InterfaceOrientation::LandscapeLeft || orientation == ui::InterfaceOrientation::LandscapeRight)
        std::swap(frame.size.width, frame.size.height);
    auto& root = view();
    auto previous = root->transform();
    // The frame is set under the identity transform, since a frame set under a rotation would not
    // mean the plain width and height; the old transform is then restored.
    root->setTransform(cg::AffineTransformIdentity);
    root->setFrame(cg::RectMake(0, 0, frame.size.width, frame.size.height));
    root->setTransform(previous);
    layOutTable();
    // Turned, the view covers its size the other way round; its corner goes to the frame's origin.
    bool sideways = orientation == ui::InterfaceOrientation::LandscapeLeft || orientation == ui::InterfaceOrientation::LandscapeRight;
    cg::Size covered = sideways ? cg::Size { frame.size.height, frame.size.width } : frame.size;
    // Runs over 0.3 seconds. For example, in LandscapeLeft with an application frame of 320×460 at
    // (0,20), the root becomes 460×320, covered is 320×460, and the centre lands at (160,250)
    // under a rotation of −π/2.
    ui::View::animateWithDuration(0.3, [&root, angle, frame, covered] {
        root->setTransform(cg::AffineTransformMakeRotation(angle));
        root->setCenter({ frame.origin.x + covered.width / 2, frame.origin.y + covered.height / 2 });
    });
}

} // namespace http
