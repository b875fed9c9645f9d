// VVSocialShareEditViewController: the kit's edit-and-publish screen. Its panel slides up from
// the bottom edge; toggles sign platforms in (through the partner's application, else the web
// page embedded in the panel); "分享" publishes the text to every selected platform in one
// batch under the kit's HUD, reports the outcome to the opener's result block and closes.
//
// Rules:
//  - Main thread. The screen reports once and closes once, whatever comes after: a sign-on or
//    publish answer arriving after "取消", or a second tap on the way out, reports nothing.
//  - Without a result block, failures go to the kit's error alert; success and cancel are silent.
//  - A batch answer is read by readBatchAnswer (batch_answer.h): platforms the service did not
//    publish to lose their tokens; a batch that published nothing is a failure.
//  - "取消" while publishing stops the request, so its answer never comes.
//  - One sign-in page at a time inside the panel; a page closing away takes only itself out.
#pragma once

#include "share/share_window.h"
#include "share/share_edit_view.h"

#include <memory>
#include <string>
#include <vector>

namespace share {

class VVSocialShareAuthorizeModalViewController;
class VVSocialShareContent;
class VVSocialShareProgressHUD;

class VVSocialShareEditViewController final : public VVSocialShareBaseViewController, public VVSocialShareEditViewDelegate {
public:
    static std::shared_ptr<VVSocialShareEditViewController> initWithShareType(const std::string& shareType,
        const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler result);
    std::string_view className() const override { return "VVSocialShareEditViewController"; }

    void loadView() override;
    void viewControllerWillShow() override;
    void viewControllerWillOnForeground() override;
    void viewControllerWillOnBackground() override;
    // The window keeps its size when the device turns; the panel lays itself out afresh.
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation fromOrientation) override;

    void editViewDidCancel() override;
    void editViewDidShareWithContent(const std::string& text) override;
    void editViewDidSelectPlatform(const std::string& shareType) override;

    // The embedded sign-in page slides up over the panel, and down and away.
    void authViewShow();
    void authViewClose();
    void authviewDidClose();

    const std::shared_ptr<VVSocialShareEditView>& editView() const { return m_edit_view; }
    const std::vector<std::string>& selectShareTypes() const { return m_select_share_types; }
    const std::shared_ptr<VVSocialShareContent>& content() const { return m_content; }
    const std::shared_ptr<VVSocialShareAuthorizeModalViewController>& authController() const { return m_auth_controller; }

private:
    VVSocialShareEditViewController() = default;
    // Places the panel with its centre at `y` below the view's top.
    void placePanel(double centerY);
    void selectAndLayOut(const std::string& shareType);
    // Puts the sign-in page for `shareType` into the panel, over it or just below its bottom edge.
    void embedAuthPage(const std::string& shareType, ShareResultHandler signedIn, bool coverAtOnce);
    void publishAnswered(int state, const Text& shareType, const ns::Id& response, const std::shared_ptr<ns::Error>& error);
    // Reports to the opener's block (or the alert) and closes, the first time only.
    void finish(int state, const Text& shareType, const ns::Id& response, const std::shared_ptr<ns::Error>& error);
    std::weak_ptr<VVSocialShareEditViewController> weakSelf() const;

    ShareResultHandler m_callback;
    std::shared_ptr<VVSocialShareEditView> m_edit_view;
    std::vector<std::string> m_select_share_types;
    std::shared_ptr<VVSocialShareContent> m_content;
    std::shared_ptr<VVSocialShareAuthorizeModalViewController> m_auth_controller;
    std::weak_ptr<VVSocialShareProgressHUD> m_hud;
    bool m_publishing = false;
    bool m_finished = false;
};

} // namespace share
