// The grid share menu, the one the host application opens (menu style 0): a white panel with
// the header "分享到:", one button per enabled platform in four columns (five on the side) and a
// cancel button in its footer, rising from the bottom of the kit's window. A tap routes the
// share to the part of the kit that serves the platform.
//
// Rules: main thread. Panel tags: header 401 (title 403 and icon 404 inside), footer 402 (cancel
// 405 inside), platform i 500 + i in the host's order. The panel lays itself out by the status
// bar's orientation; the screen sizes it (137 + 74 points a row) and slides it with the window's
// hooks. Pictures and colours come from the configuration's theme when the panel is built; a nil
// theme or entry leaves them out. The menu reports a cancel (2, nil, nil, nil) and, for a web
// platform without a network, local error 1001 before it closes; every other report comes from
// the route that took the share.
#pragma once

#include "share/share_menu_common.h"
#include "share/share_window.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/view.h"

#include <memory>

namespace share {

class VVSocialShareContent;

class VVSocialShareMenuView final : public ui::View {
public:
    static constexpr long HeaderTag = 401;
    static constexpr long FooterTag = 402;
    static constexpr long TitleTag = 403;
    static constexpr long HeaderIconTag = 404;
    static constexpr long CancelButtonTag = 405;
    static constexpr long FirstPlatformTag = 500;

    static std::shared_ptr<VVSocialShareMenuView> create();
    std::string_view className() const override { return "VVSocialShareMenuView"; }

    void selectPlatform(const ui::View& button);
    void doClose();
    void setHorizontalFrame();
    void setVerticalFrame();
    void layoutSubviews() override;

    std::weak_ptr<VVSocialShareMenuViewDelegate> delegate;

private:
    VVSocialShareMenuView();
    void build();
    void layOut(bool landscape);
};

// What the grid and the system-styled menu screens share: the panel standing on the bottom
// edge, its slide in the window's hooks, a new size on rotation, cancel, routing, and the key
// back to the window after a warning.
class VVSocialSharePanelMenuViewController : public VVSocialShareBaseViewController,
                                             public VVSocialShareMenuViewDelegate,
                                             public ui::AlertViewDelegate {
public:
    void loadView() override;
    void viewControllerWillShow() override;
    void viewControllerWillOnForeground() override;
    void viewControllerWillOnBackground() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void shareMenuDidCancel() override;
    void selectPlatformWithShareType(const std::string& shareType) override;
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

    const std::shared_ptr<ui::View>& menuView() const { return m_menuView; }
    std::shared_ptr<VVSocialShareContent> content;

protected:
    explicit VVSocialSharePanelMenuViewController(ShareResultHandler callback)
        : m_callback(std::move(callback))
    {
    }
    virtual std::shared_ptr<ui::View> makePanel(const std::weak_ptr<VVSocialShareMenuViewDelegate>& delegate) const = 0;
    virtual double panelHeight(ui::InterfaceOrientation orientation) const = 0;
    // The grid menu tests the network before a web platform; the system-styled one does not.
    virtual bool testsNetwork() const = 0;

private:
    void placePanel(ui::InterfaceOrientation orientation);
    void setPanelCenterY(bool risen);

    ShareResultHandler m_callback;
    std::shared_ptr<ui::View> m_menuView;
};

class VVSocialShareMenuViewController final : public VVSocialSharePanelMenuViewController {
public:
    static std::shared_ptr<VVSocialShareMenuViewController> initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content,
        ShareResultHandler callback);
    std::string_view className() const override { return "VVSocialShareMenuViewController"; }

protected:
    std::shared_ptr<ui::View> makePanel(const std::weak_ptr<VVSocialShareMenuViewDelegate>& delegate) const override;
    double panelHeight(ui::InterfaceOrientation orientation) const override;
    bool testsNetwork() const override { return true; }

private:
    using VVSocialSharePanelMenuViewController::VVSocialSharePanelMenuViewController;
};

} // namespace share
