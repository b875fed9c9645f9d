// VVSocialShareLocalMediaViewController: the kit screen that runs one share through the
// device's own composers ("sms" or "email"): it has the open API convert the content's link,
// opens the composer filled with the content, reports how the user ended it, counts a sent
// message, and closes half a second later.
//
// For: the facade and the share menus, once they know the device can send (they test the
// composer first and never open this screen when it cannot).
// Rules:
//  - Main thread, except the read of an e-mail picture given only by address, which runs on a
//    global queue; the composer is presented on the main thread once it is filled.
//  - "请稍后" shows while the link is converted and while an e-mail picture is read.
//  - A failed conversion, or a reply without a text "url", leaves the link as it was; a good
//    one replaces the caller's content's link for good.
//  - E-mail: subject the title, HTML body "description url", and the last image object's
//    picture as "share.jpg" (image/jpeg, quality 1.0); with no usable picture nothing is attached.
//  - One report per screen: sent is 0 (statistics sent, with the link as it was before the
//    conversion), cancelled or saved 2, failed 1 with local error 1008 (SMS) or 1009 (e-mail);
//    without a block only a failure shows, in the kit's error alert.
#pragma once

#include "share/share_objects.h"
#include "share/share_window.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"

#include <memory>
#include <string>

namespace share {

class VVSocialShareContent;

class VVSocialShareLocalMediaViewController final : public VVSocialShareBaseViewController,
                                                     public media::MailComposeViewControllerDelegate,
                                                     public media::MessageComposeViewControllerDelegate {
public:
    // Seconds between the composer starting to go and the screen closing.
    static constexpr double closeDelay = 0.5;

    static std::shared_ptr<VVSocialShareLocalMediaViewController> initWithShareType(const std::string& shareType,
        std::shared_ptr<VVSocialShareContent> content, ShareResultHandler handler);
    std::string_view className() const override { return "VVSocialShareLocalMediaViewController"; }

    void viewControllerWillShow() override;
    void showSMSViewController();
    void showEmailViewController();

    void didFinishWithResult(media::MailComposeViewController& composer, media::MailComposeResult result,
        const std::shared_ptr<ns::Error>& error) override;
    void didFinishWithResult(media::MessageComposeViewController& composer, media::MessageComposeResult result) override;

    std::string shareType;
    std::shared_ptr<VVSocialShareContent> content;
    // The link as it was before the conversion, for the statistics; cleared once the composer ends.
    Text shareUrl;

    struct Token { };
    explicit VVSocialShareLocalMediaViewController(Token) { }

private:
    std::shared_ptr<VVSocialShareLocalMediaViewController> self() const;
    // Presents a filled composer over this screen.
    void present(const std::shared_ptr<ui::ViewController>& composer);
    // Dismisses the composer, closes later, and reports once.
    void finish(int state, const std::shared_ptr<ns::Error>& error);

    ShareResultHandler m_handler;
    bool m_finished = false;
};

} // namespace share
