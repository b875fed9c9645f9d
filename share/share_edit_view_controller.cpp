/*
 * Runs the edit screen around its panel: loadView builds and places the panel, then selects the
 * opening platform if its stored token is valid, or embeds a sign-in page over the panel at once.
 * Toggle taps reach editViewDidSelectPlatform, which flips a signed-in platform or signs it in
 * through SSO, else through an embedded page that authViewShow slides up and authViewClose slides
 * away. "分享" sets m_publishing, shows a HUD and starts one batch publish whose answer lands in
 * publishAnswered. Each result path shown ends in finish, whose m_finished flag makes every later
 * handler return early.
 */
#include "share/share_edit_view_controller.h"

#include "share/authorize_view_controller.h"
#include "share/batch_answer.h"
#include "share/share_calls.h"
#include "share/share_progress_hud.h"
#include "share/share_utility.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"

#include "platform/ui/view.h"

#include <algorithm>

namespace share {

std::shared_ptr<VVSocialShareEditViewController> VVSocialShareEditViewController::initWithShareType(const std::string& shareType,
    const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler result)
{
    // The constructor is private, so the object is made with new; m_select_share_types starts with
    // exactly one entry, which loadView reads with front().
    auto screen = std::shared_ptr<VVSocialShareEditViewController>(new VVSocialShareEditViewController());
    screen->m_select_share_types = { shareType };
    screen->m_content = content;
    screen->m_callback = std::move(result);
    return screen;
}

std::weak_ptr<VVSocialShareEditViewController> VVSocialShareEditViewController::weakSelf() const
{
    // The result converts to a weak_ptr, so the handlers below capture the screen without keeping
    // it alive.
    return std::static_pointer_cast<VVSocialShareEditViewController>(shared());
}

void VVSocialShareEditViewController::loadView()
{
    VVSocialShareBaseViewController::loadView();
    auto& root = view();
    root->setBackgroundColor(cg::Color::clearColor());

    m_edit_view = VVSocialShareEditView::initWithShareContent(m_content);
    root->addSubview(m_edit_view);
    // The panel holds its delegate weakly, so the screen owning the panel forms no reference
    // cycle.
    m_edit_view->delegate = std::static_pointer_cast<VVSocialShareEditViewDelegate>(weakSelf().lock());
    m_edit_view->setBounds(root->bounds());
    auto size = m_edit_view->bounds().size;
    // With bounds equal to the root's, this centre lays the panel exactly over the root: a
    // 480-high root gives y = 480 - 240 = 240.
    m_edit_view->setCenter({ size.width / 2, root->bounds().size.height - size.height / 2 });
    m_edit_view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    const auto& opening = m_select_share_types.front();
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(opening);
    // A missing user info counts the same as an expired token.
    if (info && info->isTokenInfoValid()) {
        m_edit_view->selectedPlatforms.push_back(opening);
        return;
    }
    // Without a token the sign-in page covers the panel from the start; backing out of it
    // backs out of the share.
    auto weak = weakSelf();
    // Success selects the stored opening type, not the type the handler is given, then slides the
    // page away; any other state, cancel included, ends the screen.
    embedAuthPage(
        opening,
        [weak](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
            auto self = weak.lock();
            if (!self || self->m_finished)
                return;
            if (state == VVSocialShareResultSuccess) {
                self->selectAndLayOut(self->m_select_share_types.front());
                self->authViewClose();
            } else {
                self->finish(state, type, response, error);
            }
        },
        true);
}

void VVSocialShareEditViewController::embedAuthPage(const std::string& shareType, ShareResultHandler signedIn, bool coverAtOnce)
{
    // Only a loaded page view is taken out. Dropping the old controller here is what makes
    // authViewClose's stop handler see a mismatch.
    if (m_auth_controller && m_auth_controller->isViewLoaded())
        m_auth_controller->view()->removeFromSuperview();
    m_auth_controller = VVSocialShareAuthorizeModalViewController::initWithRequestMediaType(shareType, std::move(signedIn));
    const auto& page = m_auth_controller->view();
    page->setBounds(m_edit_view->bounds());
    auto pageSize = page->bounds().size;
    double panelHeight = m_edit_view->bounds().size.height;
    // For a page as tall as the panel (h), covering gives y = h - h/2 = h/2, over the panel;
    // otherwise y = h + h/2 = 1.5h, its top on the panel's bottom edge, ready for authViewShow.
    page->setCenter({ pageSize.width / 2, coverAtOnce ? panelHeight - pageSize.height / 2 : panelHeight + pageSize.height / 2 });
    m_auth_controller->isFromSharePage = true;
    m_edit_view->addSubview(page);
    m_auth_controller->loadAuthWebPage();
}

void VVSocialShareEditViewController::authViewShow()
{
    if (!m_auth_controller)
        return;
    const auto& page = m_auth_controller->view();
    ui::View::beginAnimations("showAuthControl", this);
    ui::View::setAnimationDuration(0.3);
    // Same resting place as a covering embed, reached over 0.3 s.
    page->setCenter({ page->bounds().size.width / 2, m_edit_view->bounds().size.height - page->bounds().size.height / 2 });
    ui::View::commitAnimations();
}

void VVSocialShareEditViewController::authViewClose()
{
    if (!m_auth_controller)
        return;
    // A copy is kept so the stop handler can compare it with whatever m_auth_controller holds by
    // then.
    auto closing = m_auth_controller;
    const auto& page = closing->view();
    ui::View::beginAnimations("closeAuthControl", this);
    ui::View::setAnimationDuration(0.3);
    page->setCenter({ page->bounds().size.width / 2, m_edit_view->bounds().size.height + page->bounds().size.height / 2 });
    ui::View::setAnimationDelegate(shared());
    auto weak = weakSelf();
    std::weak_ptr<VVSocialShareAuthorizeModalViewController> weakClosing = closing;
    ui::View::setAnimationDidStopSelector([weak, weakClosing](const std::string&, bool, void*) {
        auto self = weak.lock();
        auto page = weakClosing.lock();
        // If the screen or that page is gone by the end of the animation, nothing is done.
        if (!self || !page)
            return;
        // A page embedded after this one started to leave stays.
        if (self->m_auth_controller != page) {
            // Only the stale page's view leaves; the current page and m_auth_controller are
            // untouched.
            page->view()->removeFromSuperview();
            return;
        }
        self->authviewDidClose();
    });
    ui::View::commitAnimations();
}

void VVSocialShareEditViewController::authviewDidClose()
{
    if (!m_auth_controller)
        return;
    m_auth_controller->view()->removeFromSuperview();
    // With the pointer cleared, authViewShow and authViewClose return early until another page is
    // embedded.
    m_auth_controller = nullptr;
}

void VVSocialShareEditViewController::placePanel(double centerY)
{
    if (!m_edit_view)
        return;
    // x at half the width keeps the panel's left edge at 0.
    m_edit_view->setCenter({ m_edit_view->bounds().size.width / 2, centerY });
}

void VVSocialShareEditViewController::viewControllerWillShow()
{
    // Centre at root height plus half the panel puts the panel's top on the bottom edge, off
    // screen: 480 + 240 = 720.
    placePanel(view()->bounds().size.height + m_edit_view->bounds().size.height / 2);
}

void VVSocialShareEditViewController::viewControllerWillOnForeground()
{
    // 480 - 240 = 240 brings the panel back fully into view.
    placePanel(view()->bounds().size.height - m_edit_view->bounds().size.height / 2);
}

void VVSocialShareEditViewController::viewControllerWillOnBackground()
{
    placePanel(view()->bounds().size.height + m_edit_view->bounds().size.height / 2);
}

void VVSocialShareEditViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation fromOrientation)
{
    VVSocialShareBaseViewController::didRotateFromInterfaceOrientation(fromOrientation);
    // The panel then picks its landscape or portrait layout in layoutSubviews.
    if (m_edit_view)
        m_edit_view->setNeedsLayout();
}

void VVSocialShareEditViewController::selectAndLayOut(const std::string& shareType)
{
    // The check keeps a platform from being listed twice.
    if (!m_edit_view->isSelected(shareType))
        m_edit_view->selectedPlatforms.push_back(shareType);
    m_edit_view->setNeedsLayout();
}

void VVSocialShareEditViewController::editViewDidSelectPlatform(const std::string& shareType)
{
    if (m_finished)
        return;
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(shareType);
    // Read before any change, so it drives the flip below.
    bool selected = m_edit_view->isSelected(shareType);
    if (info && info->isTokenInfoValid()) {
        auto& list = m_edit_view->selectedPlatforms;
        if (selected)
            list.erase(std::remove(list.begin(), list.end(), shareType), list.end());
        else
            list.push_back(shareType);
        m_edit_view->setNeedsLayout();
        return;
    }
    auto weak = weakSelf();
    // Success needs a type to select; a failure ends the whole screen.
    ShareResultHandler signedOn = [weak](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
        auto self = weak.lock();
        if (!self || self->m_finished)
            return;
        if (state == VVSocialShareResultSuccess && type)
            self->selectAndLayOut(*type);
        else if (state == VVSocialShareResultFail)
            self->finish(state, type, response, error);
        // A cancelled sign-on leaves the toggle off.
    };
    // A true return means SSO took the request and answers through signedOn; otherwise the
    // embedded page is used.
    if (VVSocialShareSSOManager::shareSSOManager()->doSSOWithShareType(shareType, signedOn))
        return;
    embedAuthPage(
        shareType,
        [weak](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
            auto self = weak.lock();
            if (!self || self->m_finished)
                return;
            // A failure ends the screen without sliding the page away first.
            if (state == VVSocialShareResultFail) {
                self->finish(state, type, response, error);
                return;
            }
            if (state == VVSocialShareResultSuccess && type)
                self->selectAndLayOut(*type);
            // Both success and cancel slide the page away; only success turns the toggle on.
            self->authViewClose();
        },
        false);
    // The page was put just below the panel edge, so this slides it up.
    authViewShow();
}

void VVSocialShareEditViewController::editViewDidShareWithContent(const std::string& text)
{
    // A second "分享" while a publish is running is ignored.
    if (m_finished || m_publishing)
        return;
    m_content->description = text;
    // The image goes only if the panel has one and still shows it; otherwise the content's images
    // are replaced by an empty array.
    if (!(m_edit_view->hasImage && m_edit_view->showImage))
        m_content->imageObjects = ns::MutableArray::create();
    m_publishing = true;

    // Touches go through the HUD, so that "取消" stays live while publishing.
    const auto& root = view();
    auto hud = VVSocialShareProgressHUD::initWithView(root.get());
    hud->setLabelText(std::string("请稍后"));
    root->addSubview(hud);
    hud->setUserInteractionEnabled(false);
    hud->show(true);
    // Held weakly; the root view keeps the HUD alive.
    m_hud = hud;

    auto weak = weakSelf();
    VVSocialSharePublish::sharePublish()->multiplePlatformShareWithMediaTypes(m_edit_view->selectedPlatforms, m_content,
        [weak](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
            if (auto self = weak.lock())
                self->publishAnswered(state, type, response, error);
        });
}

void VVSocialShareEditViewController::publishAnswered(int state, const Text& shareType, const ns::Id& response, const std::shared_ptr<ns::Error>& error)
{
    if (m_finished)
        return;
    // The HUD may already be gone, so it is locked first.
    if (auto hud = m_hud.lock()) {
        hud->hide(true);
        hud->removeFromSuperview();
    }
    // A failed or cancelled request ends the screen with its answer as given; only success is read
    // as a batch.
    if (state != VVSocialShareResultSuccess) {
        finish(state, shareType, response, error);
        return;
    }
    auto read = readBatchAnswer(m_edit_view->selectedPlatforms, response);
    auto store = VVSocialShareUserVector::defaultUserVector();
    // Tokens are cleared before finish, so the opener's block already sees those platforms signed
    // out.
    for (const auto& type : read.clearTokens)
        store->clearUserInfoStoreWithMediaType(type);
    finish(read.state, shareType, read.response, read.error);
}

void VVSocialShareEditViewController::editViewDidCancel()
{
    if (m_finished)
        return;
    // Only a publish this screen started is ours to stop; a stopped request never answers.
    if (m_publishing)
        VVSocialSharePublish::sharePublish()->cancelRequest();
    // A cancel reports no type, response or error.
    finish(VVSocialShareResultCancel, std::nullopt, nullptr, nullptr);
}

void VVSocialShareEditViewController::finish(int state, const Text& shareType, const ns::Id& response, const std::shared_ptr<ns::Error>& error)
{
    if (m_finished)
        return;
    // Set before the block runs, so a call back into the screen from inside it returns early.
    m_finished = true;
    // The block may drop the last outside reference; the window keeps the screen until it closes.
    auto keep = shared();
    // The opener's block takes precedence; the alert shows only for a failure that carries an
    // error.
    if (m_callback)
        m_callback(state, shareType, response, error);
    else if (state == VVSocialShareResultFail && error)
        VVSocialShareUtility::showErrorAlertWithError(error);
    close(true);
}

} // namespace share
