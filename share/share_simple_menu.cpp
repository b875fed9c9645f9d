/*
 * Builds an action sheet of the enabled platforms, maps the tapped title back to a share type and
 * passes it to routeMenuChoice. The menu holds a shared pointer to itself from showSimpleMenu
 * until a cancel, a routed choice, an answered alert or a hidden HUD resets it. Each of these
 * handlers first takes its own reference, so the reset cannot destroy the menu mid-call.
 */
#include "share/share_simple_menu.h"

#include "share/share_config.h"
#include "share/share_window.h"

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace share {

VVSocialShareSimpleMenu::VVSocialShareSimpleMenu(ShareResultHandler callback)
    : m_callback(std::move(callback))
{
}

std::shared_ptr<VVSocialShareSimpleMenu> VVSocialShareSimpleMenu::initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content,
    ShareResultHandler callback)
{
    std::shared_ptr<VVSocialShareSimpleMenu> menu(new VVSocialShareSimpleMenu(std::move(callback)));
    menu->content = content;
    return menu;
}

std::string VVSocialShareSimpleMenu::buttonTitleForShareType(const std::string& shareType)
{
    if (shareType == "palaver_session")
        return "Palaver好友";
    if (shareType == "palaver_timeline")
        return "Palaver朋友圈";
    return displayNameOf(shareType).value_or("");
}

Text VVSocialShareSimpleMenu::shareTypeForButtonTitle(const std::string& title)
{
    // The two Palaver titles are turned back into display names before the lookup; any other title
    // is looked up as it stands. The first configured type whose display name matches is returned.
    std::string name = title == "Palaver好友" ? "Palaver" : title == "Palaver朋友圈" ? "朋友圈" : title;
    for (const auto& [type, displayName] : VVSocialShareConfig::currentConfig()->supportPlatformNames)
        if (displayName == name)
            return type;
    return std::nullopt;
}

void VVSocialShareSimpleMenu::showSimpleMenu()
{
    // The self-hold keeps the menu alive while only the sheet points at it, and the sheet's
    // delegate is weak.
    m_hold = shared_from_this();
    auto sheet = ui::ActionSheet::create("", weak_from_this(), std::nullopt, std::nullopt);
    for (const auto& type : enabledPlatforms())
        sheet->addButtonWithTitle(buttonTitleForShareType(type));
    sheet->addButtonWithTitle("取消");
    // Cancel is added last, so its index is the count minus one, which clickedButtonAtIndex uses
    // to recognise it.
    sheet->setCancelButtonIndex(sheet->numberOfButtons() - 1);
    std::shared_ptr<ui::View> host = ui::Application::sharedApplication().keyWindow();
    // The sheet goes on the key window's topmost subview when there is one, otherwise on the
    // window itself.
    if (host && !host->subviews().empty())
        host = host->subviews().back();
    sheet->showInView(host);
}

void VVSocialShareSimpleMenu::clickedButtonAtIndex(ui::ActionSheet& sheet, long index)
{
    // The hold may be the last reference: keep the menu for the rest of this call.
    auto self = shared_from_this();
    if (index + 1 == sheet.numberOfButtons()) {
        if (m_callback)
            m_callback(VVSocialShareResultCancel, std::nullopt, nullptr, nullptr);
        releaseHold();
        return;
    }
    // A type the kit does not know is ignored; with the sheet gone nothing else would end the hold.
    auto shareType = shareTypeForButtonTitle(sheet.buttonTitleAtIndex(index));
    auto routing = shareType ? routeMenuChoice(*shareType, content, m_callback, weak_from_this(), false) : MenuRouting {};
    // A warning keeps the hold in place; answering the alert ends it.
    if (routing.route == MenuRoute::Warned)
        return;
    if (routing.route == MenuRoute::ChangeOver && routing.screen)
        routing.screen->show(true);
    releaseHold();
}

void VVSocialShareSimpleMenu::clickedButtonAtIndex(ui::AlertView&, long index)
{
    auto self = shared_from_this();
    openMailApplicationFromAlertButton(index);
    releaseHold();
}

void VVSocialShareSimpleMenu::hudWasHidden(VVSocialShareProgressHUD& hud)
{
    auto self = shared_from_this();
    hud.removeFromSuperview();
    releaseHold();
}

void VVSocialShareSimpleMenu::releaseHold() { m_hold.reset(); }

} // namespace share
