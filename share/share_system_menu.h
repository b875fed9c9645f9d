// The system-styled share menu: a panel of large icon buttons, three columns upright and four
// on the side, with a wide cancel button, rising from the bottom of the kit's window. Menu
// styles other than the grid's and the action sheet's open it.
//
// Rules: main thread. Buttons follow the configuration's enabled platforms in the host's order
// (tag 403 + index); the background is 401 and the cancel button 402, inside the background.
// The panel lays itself out by the status bar's orientation; its screen sizes it.
#pragma once

#include "share/share_menu_common.h"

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

} // namespace share
