// VavarShareServer: the application's one way into the share kit. On first use it registers
// the application with the kit; it offers a screenshot of the current screen to be saved to
// the album or shared, and shares a text, a link and an optional picture through the kit's
// grid menu, telling the user how the share ended.
//
// For: the base screen's long press, the order detail's screenshot share, the settings tab.
// Rules: main thread only. One instance for the process, made under a lock on first use (the
// kit's registration with it). The screenshot is kept until the next one. A share that ends in
// success shows "分享成功", a failure "分享失败", a cancel nothing; saving shows "保存成功"
// only once the album has the picture, "保存失败" otherwise.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"

#include <memory>
#include <optional>
#include <string>

namespace app {

class VavarShareServer final : public ui::ActionSheetDelegate, public std::enable_shared_from_this<VavarShareServer> {
public:
    static constexpr long ScreenShotSheetTag = 117;
    // The link a screenshot share carries: the product's web address.
    static constexpr const char* ProductPage = "http://www.diru.test/";
    static constexpr const char* ScreenShotShareText = "#酷瓦罗截图分享# @酷瓦罗";

    static std::shared_ptr<VavarShareServer> sharedVavarShareServer();
    // Tests: forgets the instance, so that the next use registers with a fresh kit again.
    static void resetForTesting();

    // Takes a screenshot, keeps it and offers it in an action sheet with this title.
    void shareScreenShotWithActionSheetTitle(const std::string& title);
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) override;
    // `title` is not used (the kit's menu has no place for it); `image` may be nil.
    void shareWithTitle(const std::optional<std::string>& title, const std::string& content, const std::string& url,
        const std::shared_ptr<cg::Image>& image);

    const std::shared_ptr<cg::Image>& shareImage() const { return m_shareImage; }
    void setShareImage(std::shared_ptr<cg::Image> image) { m_shareImage = std::move(image); }

private:
    VavarShareServer();
    void saveToAlbum();

    std::shared_ptr<cg::Image> m_shareImage;
};

} // namespace app
