/*
 * Runs one SMS or e-mail share. When the screen shows, it asks the open API to convert the
 * content's link under a waiting sign, keeps the old link in shareUrl, then fills and presents the
 * matching composer. The composer's delegate calls land in finish, which reports once, counts a
 * sent message with the old link and closes the screen after closeDelay. An e-mail picture given
 * only by address is read on a global queue before its composer is presented on the main thread.
 */
#include "share/local_media_view_controller.h"

#include "share/internal_request.h"
#include "share/share_progress_hud.h"
#include "share/share_utility.h"

#include "platform/foundation/dispatch.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"

namespace share {

namespace {

// Statistics types as statisticsMediaType reads them: 1 gives email, 2 gives sms.
constexpr int EmailStatistics = 1;
constexpr int SmsStatistics = 2;

// The picture's JPEG bytes at full quality; nil when there is no picture or it does not encode.
std::shared_ptr<ns::Data> jpegOf(const std::shared_ptr<cg::Image>& image)
{
    auto data = image ? cg::ImageJPEGRepresentation(image, 1.0) : nullptr;
    // An encoding of zero length counts as none, so callers get nil rather than an empty
    // attachment.
    return data && data->length() ? data : nullptr;
}

// "请稍后" over `host`, shown animated.
std::shared_ptr<VVSocialShareProgressHUD> showMediaWaiting(ui::View& host)
{
    auto hud = VVSocialShareProgressHUD::initWithView(&host);
    hud->setLabelText(std::string("请稍后"));
    host.addSubview(hud);
    hud->show(true);
    return hud;
}

void endMediaWaiting(const std::shared_ptr<VVSocialShareProgressHUD>& hud, bool animated)
{
    hud->hide(animated);
    hud->removeFromSuperview();
}

} // namespace

std::shared_ptr<VVSocialShareLocalMediaViewController> VVSocialShareLocalMediaViewController::initWithShareType(const std::string& shareType,
    std::shared_ptr<VVSocialShareContent> content, ShareResultHandler handler)
{
    auto screen = std::make_shared<VVSocialShareLocalMediaViewController>(Token {});
    screen->shareType = shareType;
    screen->content = std::move(content);
    screen->m_handler = std::move(handler);
    return screen;
}

std::shared_ptr<VVSocialShareLocalMediaViewController> VVSocialShareLocalMediaViewController::self() const
{
    return std::static_pointer_cast<VVSocialShareLocalMediaViewController>(sharedScreen());
}

void VVSocialShareLocalMediaViewController::viewControllerWillShow()
{
    VVSocialShareBaseViewController::viewControllerWillShow();
    // Any type other than sms or email gives 0; like a nil content, that leaves the screen with no
    // conversion and no composer.
    int statistics = shareType == "sms" ? SmsStatistics : shareType == "email" ? EmailStatistics : 0;
    if (!statistics || !content)
        return;
    auto waiting = showMediaWaiting(*view());
    std::weak_ptr<VVSocialShareLocalMediaViewController> weak = self();
    VVSocialShareInternalRequest::shareInternalRequest()->convertShareUrlWithStatisticsType(statistics, content->url,
        [weak, waiting](int state, const Text&, const ns::Id& response, const std::shared_ptr<ns::Error>&) {
            endMediaWaiting(waiting, true);
            auto screen = weak.lock();
            if (!screen)
                return;
            // This is saved before the link may be replaced, so finish counts the link as it was.
            // The content is shared with the caller, whose link changes too.
            screen->shareUrl = screen->content->url;
            // A reply without a text link leaves the link to share as it was.
            if (state == VVSocialShareResultSuccess)
                if (auto reply = ns::as<ns::Dictionary>(response))
                    if (auto converted = reply->objectForKeyAs<ns::String>("url"))
                        screen->content->url = converted->utf8();
            if (screen->shareType == "sms")
                screen->showSMSViewController();
            else
                screen->showEmailViewController();
        });
}

void VVSocialShareLocalMediaViewController::showSMSViewController()
{
    auto composer = media::MessageComposeViewController::create();
    // The body is the description, a space, then the link, already converted when the conversion
    // succeeded.
    composer->setBody(content->description + " " + content->url);
    composer->setMessageComposeDelegate(std::weak_ptr<media::MessageComposeViewControllerDelegate>(self()));
    present(composer);
}

void VVSocialShareLocalMediaViewController::showEmailViewController()
{
    auto composer = media::MailComposeViewController::create();
    composer->setSubject(content->title);
    composer->setMessageBody(content->description + " " + content->url, true);
    std::weak_ptr<VVSocialShareLocalMediaViewController> weak = self();
    // Only the last image object counts. Picture data in it wins over an address, so an entry
    // holding both is encoded here and its address is never read.
    auto entry = ns::as<ns::Dictionary>(content->imageObjects->lastObject());
    auto picture = entry ? ns::as<media::ImageObject>(entry->objectForKey("image_source")) : nullptr;
    auto address = entry ? entry->objectForKeyAs<ns::String>("image_url") : nullptr;
    if (picture || !address) {
        composer->addAttachmentData(jpegOf(picture ? picture->image() : nullptr), "image/jpeg", "share.jpg");
        composer->setMailComposeDelegate(std::weak_ptr<media::MailComposeViewControllerDelegate>(self()));
        present(composer);
        return;
    }
    // Reading and encoding a picture by address stays off the main thread.
    // The composer's last reference is handed to the main thread, where controllers are let go.
    auto waiting = showMediaWaiting(*view());
    ns::dispatch::async(ns::dispatch::globalQueue(), [weak, composer, waiting, address = address->utf8()]() mutable {
        // If the read or the encoding fails, jpegOf gives nil and the mail is offered without a
        // picture.
        composer->addAttachmentData(jpegOf(readPictureAtAddress(address)), "image/jpeg", "share.jpg");
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak, composer = std::move(composer), waiting = std::move(waiting)] {
            endMediaWaiting(waiting, false);
            // If the screen is gone when the picture has been read, no composer is shown; the
            // composer is then released on the main thread as this block ends.
            auto screen = weak.lock();
            if (!screen)
                return;
            composer->setMailComposeDelegate(std::weak_ptr<media::MailComposeViewControllerDelegate>(screen));
            screen->present(composer);
        });
    });
}

void VVSocialShareLocalMediaViewController::present(const std::shared_ptr<ui::ViewController>& composer)
{
    presentModalViewController(composer, true);
}

void VVSocialShareLocalMediaViewController::didFinishWithResult(media::MailComposeViewController&, media::MailComposeResult result,
    const std::shared_ptr<ns::Error>&)
{
    switch (result) {
    case media::MailComposeResult::Sent:
        finish(VVSocialShareResultSuccess, nullptr);
        break;
    case media::MailComposeResult::Failed:
        // A failed mail maps to local error 1009, while the message composer uses 1008.
        finish(VVSocialShareResultFail, VVSocialShareError::errorWithErrorCode(1009, VVSocialShareErrorTypeLocal));
        break;
    case media::MailComposeResult::Cancelled:
    // A saved draft is reported as a cancel, not as a send.
    case media::MailComposeResult::Saved:
        finish(VVSocialShareResultCancel, nullptr);
        break;
    }
}

void VVSocialShareLocalMediaViewController::didFinishWithResult(media::MessageComposeViewController&, media::MessageComposeResult result)
{
    switch (result) {
    case media::MessageComposeResult::Sent:
        finish(VVSocialShareResultSuccess, nullptr);
        break;
    case media::MessageComposeResult::Failed:
        finish(VVSocialShareResultFail, VVSocialShareError::errorWithErrorCode(1008, VVSocialShareErrorTypeLocal));
        break;
    case media::MessageComposeResult::Cancelled:
        finish(VVSocialShareResultCancel, nullptr);
        break;
    }
}

void VVSocialShareLocalMediaViewController::finish(int state, const std::shared_ptr<ns::Error>& error)
{
    // Only the first end is reported; any delegate call after it does nothing.
    if (m_finished)
        return;
    m_finished = true;
    dismissModalViewControllerAnimated(true);
    auto screen = self();
    // The block holds the screen strongly, so the screen lives until it closes itself closeDelay
    // seconds later.
    ns::dispatch::after(closeDelay, ns::dispatch::mainQueue(), [screen] { screen->close(false); });
    if (state == VVSocialShareResultSuccess)
        VVSocialShareInternalRequest::shareInternalRequest()->statisticsShareUrlWithStatisticsType(
            shareType == "sms" ? SmsStatistics : EmailStatistics, shareUrl, nullptr);
    // Failures go through reportFailure with the error. Success and cancel reach the caller's
    // block directly, with no answer and no error.
    if (state == VVSocialShareResultFail)
        reportFailure(m_handler, shareType, error);
    else if (m_handler)
        m_handler(state, shareType, nullptr, nullptr);
    // This is cleared only after the statistics call has read it.
    shareUrl.reset();
}

} // namespace share
