/*
 * Wraps the share kit behind one process-wide object. The first call to sharedVavarShareServer
 * makes it under s_lock, and its constructor registers the API key with its list of platforms, the
 * Palaver app id and KK single sign-on. shareScreenShotWithActionSheetTitle stores a screenshot in
 * m_shareImage and shows a sheet whose delegate is this object; clickedButtonAtIndex then saves
 * that stored image or passes it to shareWithTitle with the fixed text and link. Each outcome is
 * reported by a completion tip from a callback.
 */
#include "app/base/vavar_share_server.h"

#include "share/share_objects.h"
#include "share/share_sdk.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/media/image_picker_controller.h"
#include "platform/media/photo_album.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

#include <mutex>

namespace app {

namespace {

// The application's identities with the share service and its partners.
constexpr const char* ShareApiKey = "Qe7rWb2NpL4vXz9TkH3sJd6F";
constexpr const char* PalaverAppId = "pv3c90b5e81fa2d647";
constexpr const char* KKAppId = "100927461";

// Guards s_shared in both creation and reset.
std::mutex s_lock;
std::shared_ptr<VavarShareServer> s_shared;

void showTip(const char* text, long type) { toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(std::string(text), type); }

} // namespace

std::shared_ptr<VavarShareServer> VavarShareServer::sharedVavarShareServer()
{
    std::lock_guard lock(s_lock);
    // A plain new is needed because the constructor is private.
    if (!s_shared)
        s_shared.reset(new VavarShareServer());
    // Callers get their own shared reference, so a reset drops only the static one.
    return s_shared;
}

void VavarShareServer::resetForTesting()
{
    std::lock_guard lock(s_lock);
    s_shared.reset();
}

VavarShareServer::VavarShareServer()
{
    share::VVSocialShareSDK::registerApiKey(std::string(ShareApiKey),
        std::vector<std::string> { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" });
    share::VVSocialShareSDK::registerPVApp(std::string(PalaverAppId));
    share::VVSocialShareSDK::enableKKSSOWithAppId(std::string(KKAppId));
}

void VavarShareServer::shareScreenShotWithActionSheetTitle(const std::string& title)
{
    m_shareImage = toolkit::CSUtil::screenShot();
    // The sheet gets a weak reference, so it does not keep the server alive.
    auto sheet = ui::ActionSheet::create(title, weak_from_this(), std::string("取消"), std::nullopt, { "保存到相册", "分享" });
    sheet->setTag(ScreenShotSheetTag);
    sheet->showInView(ui::Application::sharedApplication().keyWindow());
}

void VavarShareServer::clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex)
{
    // Sheets with any other tag that have this object as delegate are ignored.
    if (sheet.tag() != ScreenShotSheetTag)
        return;
    // Index 0 saves and 1 shares; any other index does nothing.
    if (buttonIndex == 0)
        saveToAlbum();
    else if (buttonIndex == 1)
        shareWithTitle(std::nullopt, ScreenShotShareText, ProductPage, m_shareImage);
}

void VavarShareServer::saveToAlbum()
{
    media::writeImageToSavedPhotosAlbum(m_shareImage, [](const std::shared_ptr<cg::Image>&, const std::shared_ptr<ns::Error>& error) {
        // The tip depends only on whether the album write reported an error.
        if (error)
            showTip("保存失败", toolkit::TipTypeFailed);
        else
            showTip("保存成功", toolkit::TipTypeSuccess);
    });
}

void VavarShareServer::shareWithTitle(const std::optional<std::string>&, const std::string& content, const std::string& url,
    const std::shared_ptr<cg::Image>& image)
{
    auto shareContent = share::VVSocialShareContent::shareContentWithDescription(content, url, std::nullopt);
    // The image is attached only when it is non-null; otherwise only the text and link are shared.
    if (image)
        shareContent->addImageWithImageSource(media::ImageObject::create(image), std::nullopt);
    share::VVSocialShareSDK::showShareMenuWithShareContent(shareContent, 0, [](int state, const share::Text&, const ns::Id&, const std::shared_ptr<ns::Error>&) {
        // Any state other than success or failure shows no tip.
        if (state == share::VVSocialShareResultSuccess)
            showTip("分享成功", toolkit::TipTypeSuccess);
        else if (state == share::VVSocialShareResultFail)
            showTip("分享失败", toolkit::TipTypeFailed);
    });
}

} // namespace app
