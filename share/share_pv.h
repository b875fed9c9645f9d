// VVSocialSharePV: hands a content to Palaver as a web-page message (chat or timeline), after
// asking the share service for the link to share, and turns Palaver's answer into the caller's
// result. Statistics are reported only after Palaver says the message went out.
//
// Rules: main thread, except the read of a picture given by address and its thumbnail, which
// run on a global queue; the request is built and sent back on the main thread. A send that
// Palaver's interface refuses resets the pending handler and fails with local error 1007.
// A waiting indicator ("请稍后") stands on the key window while the link is converted (a share
// asked for meanwhile does not happen and is answered at once as cancelled, so each indicator
// ends with its own conversion), and a second one on the top screen's view (the key window when
// that view is gone) while a picture given by address is read.
#pragma once

#include "share/share_objects.h"

#include "connectors/palaver/pv_api.h"

#include <memory>

namespace cg {
class Image;
}

namespace ns {
class Data;
class URL;
}

namespace share {

class VVSocialShareContent;
class VVSocialShareProgressHUD;

class VVSocialSharePV final : public palaver::PVApiDelegate, public std::enable_shared_from_this<VVSocialSharePV> {
public:
    static std::shared_ptr<VVSocialSharePV> sharePV();
    static void destroyPV();

    // The thumbnail rule: the picture's JPEG encoding at quality 1.0 (`jpeg`) when it takes at
    // most 32767 bytes, else the picture scaled to 100 x 100 (encoded by the message at its own
    // quality).
    static void setThumbnail(palaver::PVMediaMessage& message, const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::Data>& jpeg);
    static void setThumbnail(palaver::PVMediaMessage& message, const std::shared_ptr<cg::Image>& image);
    // The application's icon, by the information dictionary's names in their order; nil when none loads.
    static std::shared_ptr<cg::Image> applicationIcon();

    void registerApp(const Text& appId);
    bool isPVAppInstalled() const;
    bool isPVAppSupportApi() const;
    void shareToPVWithShareType(const std::string& shareType, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler);
    bool handleOpenURL(const std::shared_ptr<ns::URL>& url);
    void onResp(const std::shared_ptr<palaver::BaseResp>& response) override;

    Text shareType;
    Text shareUrl;
    // The indicator of the link conversion while it is up.
    std::shared_ptr<VVSocialShareProgressHUD> progressView;

private:
    void send(const std::shared_ptr<palaver::BaseReq>& request, ShareResultHandler handler);
    ShareResultHandler m_callback;
};

} // namespace share
