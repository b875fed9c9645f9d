// The system-styled share menu: a panel of large icon buttons, three columns upright and four
// on the side, with a wide cancel button, rising from the bottom of the kit's window. Menu
// styles other than the grid's and the action sheet's open it; its routes are the grid menu's
// without the network test.
//
// Rules: main thread. Buttons follow the configuration's enabled platforms in the host's order
// (tag 403 + index); the background is 401 and the cancel button 402, inside the background.
// The panel lays itself out by the status bar's orientation; its screen sizes it.
#pragma once

#include "share/share_menu_view.h"

#include "platform/ui/view.h"

#include <memory>
#include <string>

namespace ui {
class Control;
}

namespace share {

class VVSocialShareSystemMenuView final : public ui::View {
public:
    static constexpr long BackgroundTag = 401;
    static constexpr long CancelButtonTag = 402;
    static constexpr long FirstPlatformTag = 403;

    static std::shared_ptr<VVSocialShareSystemMenuView> create();
    std::string_view className() const override { return "VVSocialShareSystemMenuView"; }

    void selectPlatform(const ui::View& button);
    void doClose();
    void setHorizontalFrame();
    void setVerticalFrame();
    void layoutSubviews() override;

    std::weak_ptr<VVSocialShareMenuViewDelegate> delegate;

private:
    VVSocialShareSystemMenuView();
    void build();
};

// The screen of the system-styled menu: the panel on the bottom edge (108 + 102 points a row
// upright, 98 + 102 on the side), the same routes as the grid menu without its network test.
class VVSocialShareSystemMenuViewController final : public VVSocialSharePanelMenuViewController {
public:
    static std::shared_ptr<VVSocialShareSystemMenuViewController> initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content,
        ShareResultHandler callback);
    std::string_view className() const override { return "VVSocialShareSystemMenuViewController"; }

protected:
    std::shared_ptr<ui::View> makePanel(const std::weak_ptr<VVSocialShareMenuViewDelegate>& delegate) const override;
    double panelHeight(ui::InterfaceOrientation orientation) const override;
    bool testsNetwork() const override { return false; }

private:
    using VVSocialSharePanelMenuViewController::VVSocialSharePanelMenuViewController;
};

} // namespace share
