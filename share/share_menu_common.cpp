/*
 * Holds what the share menus reuse: a button that places its own picture and title, the arithmetic
 * for panel sizes, and the routing of a chosen share type. routeMenuChoice tests the
 * configuration's groups in a fixed order (web, then PV, then phone) and returns a MenuRouting for
 * the menu to act on. On each route the caller's result block goes on to whoever takes the share.
 * Warnings go through a private helper that shows an alert with the given delegate. The mail
 * warning adds a second button, whose press openMailApplicationFromAlertButton handles.
 */
#include "share/share_menu_common.h"

#include "share/local_media_view_controller.h"
#include "share/share_config.h"
#include "share/share_edit_view_controller.h"
#include "share/share_pv.h"
#include "share/share_utility.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"
#include "share/share_window.h"

#include "platform/foundation/url.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"

#include <algorithm>

namespace share {

VVSocialShareMenuButton::VVSocialShareMenuButton()
    : ui::Button(ui::ButtonType::Custom, cg::RectZero)
{
}

std::shared_ptr<VVSocialShareMenuButton> VVSocialShareMenuButton::create() { return std::shared_ptr<VVSocialShareMenuButton>(new VVSocialShareMenuButton()); }

void VVSocialShareMenuButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // Starts from the content rect of the bounds, so the content edge insets shrink both areas
    // before the image and title insets apply.
    auto content = contentRectForBounds(bounds());
    auto inset = [](const cg::Rect& rect, const cg::EdgeInsets& insets) {
        // Clamps width and height at zero: an 80-wide content with side insets of 18 leaves 44,
        // but insets wider than the rect give 0 rather than a negative size.
        return cg::RectMake(rect.origin.x + insets.left, rect.origin.y + insets.top, std::max(0.0, rect.size.width - insets.left - insets.right),
            std::max(0.0, rect.size.height - insets.top - insets.bottom));
    };
    if (auto image = currentImage(); image && imageView()) {
        auto area = inset(content, imageEdgeInsets());
        auto size = image->size();
        // Only shrinks, never enlarges: a 57×57 picture in a 44×38 area gets min(1, 44/57, 38/57)
        // ≈ 0.667 and becomes 38×38, centred; a picture with a zero side keeps scale 1.
        double scale = size.width > 0 && size.height > 0 ? std::min({ 1.0, area.size.width / size.width, area.size.height / size.height }) : 1.0;
        double width = size.width * scale, height = size.height * scale;
        imageView()->setFrame(cg::RectMake(area.origin.x + (area.size.width - width) / 2, area.origin.y + (area.size.height - height) / 2, width, height));
    }
    if (currentTitle()) {
        auto insets = titleEdgeInsets();
        // The left and right title insets are dropped, so the label spans the whole content width
        // and its centred text sits across the button.
        auto band = inset(content, { insets.top, 0, insets.bottom, 0 });
        titleLabel()->setTextAlignment(cg::TextAlignment::Center);
        titleLabel()->setFrame(band);
    }
}

namespace menu_layout {

bool isLandscape(ui::InterfaceOrientation orientation)
{
    return orientation == ui::InterfaceOrientation::LandscapeLeft || orientation == ui::InterfaceOrientation::LandscapeRight;
}

int rows(size_t count, int columns)
{
    // Fewer buttons than one row, including none, still take a row.
    if (count < static_cast<size_t>(columns))
        return 1;
    // Ceiling division: 9 buttons in 4 columns give 2 full rows plus 1 partial, so 3.
    return static_cast<int>(count / columns + (count % columns ? 1 : 0));
}

int gridColumns(ui::InterfaceOrientation orientation) { return isLandscape(orientation) ? 5 : 4; }

// Six buttons upright: 4 columns, 2 rows, 137 + 148 = 285 points.
double gridPanelHeight(size_t count, ui::InterfaceOrientation orientation) { return 137 + 74.0 * rows(count, gridColumns(orientation)); }

int systemColumns(ui::InterfaceOrientation orientation) { return isLandscape(orientation) ? 4 : 3; }

double systemPanelHeight(size_t count, ui::InterfaceOrientation orientation)
{
    // Seven buttons on the side: 4 columns, 2 rows, 98 + 204 = 302 points.
    double base = isLandscape(orientation) ? 98 : 108;
    return base + 102.0 * rows(count, systemColumns(orientation));
}

} // namespace menu_layout

namespace {

void warn(const std::string& message, const std::weak_ptr<ui::AlertViewDelegate>& delegate, bool withMailButton = false)
{
    // With the mail button, 取消 becomes the cancel button and 确定 an extra one, which gives the
    // delegate a second index to act on; otherwise 确定 is the only button.
    if (withMailButton)
        ui::AlertView::create("提示", message, delegate, std::string("取消"), { "确定" })->show();
    else
        ui::AlertView::create("提示", message, delegate, std::string("确定"))->show();
}

} // namespace

Text displayNameOf(const std::string& shareType)
{
    // Scans the configured pairs in order, and the first match wins, so a type listed twice yields
    // its earlier name.
    for (const auto& [type, name] : VVSocialShareConfig::currentConfig()->supportPlatformNames)
        if (type == shareType)
            return name;
    return std::nullopt;
}

std::vector<std::string> enabledPlatforms() { return VVSocialShareConfig::currentConfig()->supportPlatforms.value_or(std::vector<std::string> {}); }

MenuRouting routeMenuChoice(const std::string& shareType, const std::shared_ptr<VVSocialShareContent>& content, const ShareResultHandler& callback,
    const std::weak_ptr<ui::AlertViewDelegate>& alertDelegate, bool testNetwork)
{
    auto config = VVSocialShareConfig::currentConfig();
    // The groups are tested in this order, so a type in more than one group is routed by the first
    // that claims it.
    if (config->isWebPlatform(shareType)) {
        // The failure goes through the caller's block as local code 1001, and HandedOn then closes
        // the menu.
        if (testNetwork && !VVSocialShareUtility::isExistenceNetwork()) {
            reportFailure(callback, shareType, VVSocialShareError::errorWithErrorCode(1001, VVSocialShareErrorTypeLocal));
            return { MenuRoute::HandedOn, nullptr };
        }
        auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(shareType);
        // The edit screen is built before the token check, so the sign-on completion can capture
        // it and show it once sign-on succeeds.
        std::shared_ptr<VVSocialShareBaseViewController> edit = VVSocialShareEditViewController::initWithShareType(shareType, content, callback);
        // Missing user info and an invalid token are treated alike: both need a sign-on first.
        if (!info || !info->isTokenInfoValid()) {
            // The edit screen waits for the sign-on; one that does not succeed goes to the caller
            // as it came, or, without a block, a failure to the kit's alert.
            bool started = VVSocialShareSSOManager::shareSSOManager()->doSSOWithShareType(shareType,
                [edit, callback](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
                    if (state == VVSocialShareResultSuccess)
                        edit->show(true);
                    else if (callback)
                        callback(state, type, response, error);
                    else if (state == VVSocialShareResultFail)
                        VVSocialShareUtility::showErrorAlertWithError(error);
                });
            // If the sign-on could not start, the choice is not dropped: the edit screen is still
            // returned as a change-over.
            if (started)
                return { MenuRoute::HandedOn, nullptr };
        }
        return { MenuRoute::ChangeOver, edit };
    }
    if (config->isPVPlatform(shareType)) {
        auto pv = VVSocialSharePV::sharePV();
        if (!pv->isPVAppInstalled()) {
            warn("该手机还没有安装Palaver，请您进行确认", alertDelegate);
            return { MenuRoute::Warned, nullptr };
        }
        // Only the timeline type needs the API check; other PV types go straight to the share.
        if (shareType == "palaver_timeline" && !pv->isPVAppSupportApi()) {
            warn("Palaver版本过低，无法分享到朋友圈，请您进行确认", alertDelegate);
            return { MenuRoute::Warned, nullptr };
        }
        pv->shareToPVWithShareType(shareType, content, callback);
        return { MenuRoute::HandedOn, nullptr };
    }
    if (config->isPhonePlatform(shareType)) {
        if (shareType == "sms" && !media::MessageComposeViewController::canSendText()) {
            warn("该手机目前无法发送短信，请您进行确认", alertDelegate);
            return { MenuRoute::Warned, nullptr };
        }
        if (shareType == "email" && !media::MailComposeViewController::canSendMail()) {
            warn("该手机暂时无法发送邮件，请您进行设置", alertDelegate, true);
            return { MenuRoute::Warned, nullptr };
        }
        // The local media screen serves sms, email and any other phone-group type that passes the
        // checks above.
        return { MenuRoute::ChangeOver, VVSocialShareLocalMediaViewController::initWithShareType(shareType, content, callback) };
    }
    return { MenuRoute::Ignored, nullptr };
}

void openMailApplicationFromAlertButton(long index)
{
    // Any other index, such as the cancel button's, does nothing.
    if (index == 1)
        ui::Application::sharedApplication().openURL(ns::URL::URLWithString("mailto:"));
}

} // namespace share
