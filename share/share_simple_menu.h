// VVSocialShareSimpleMenu: the plainest share menu, a system action sheet with one button per
// enabled platform and "取消" last. It hands the chosen platform on by the same routes as the
// other menus and keeps itself alive while its sheet or one of its warnings is up.
//
// Rules: main thread. showSimpleMenu takes a hold on the menu; exactly one end path lets it go
// (a cancel, a choice handed on, an answered warning), so the opener may drop its reference at
// once. The menu reports only a cancel and a sign-on that did not succeed.
#pragma once

#include "share/share_menu_common.h"
#include "share/share_progress_hud.h"

#include "platform/ui/alert_view.h"

#include <memory>

namespace share {

class VVSocialShareContent;

class VVSocialShareSimpleMenu final : public ui::ActionSheetDelegate,
                                      public ui::AlertViewDelegate,
                                      public VVSocialShareProgressHUDDelegate,
                                      public std::enable_shared_from_this<VVSocialShareSimpleMenu> {
public:
    static std::shared_ptr<VVSocialShareSimpleMenu> initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler callback);

    // The sheet's title of a share type: Palaver's two get their own, the others their display name.
    static std::string buttonTitleForShareType(const std::string& shareType);
    // The share type a button title stands for; nil when none does.
    static Text shareTypeForButtonTitle(const std::string& title);

    void showSimpleMenu();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;
    // The menu makes no HUD of its own; one that names it as delegate ends its hold when hidden.
    bool implementsHudWasHidden() const override { return true; }
    void hudWasHidden(VVSocialShareProgressHUD& hud) override;
    // Whether the menu still holds itself (its sheet or a warning is up).
    bool isHeld() const { return m_hold != nullptr; }

    std::shared_ptr<VVSocialShareContent> content;

private:
    explicit VVSocialShareSimpleMenu(ShareResultHandler callback);
    void releaseHold();

    ShareResultHandler m_callback;
    std::shared_ptr<VVSocialShareSimpleMenu> m_hold;
};

} // namespace share
