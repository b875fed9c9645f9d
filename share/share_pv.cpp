/*
 * Shares a content to the Palaver app as a web-page message through PVApi, and turns the app's
 * answer into the caller's ShareResultHandler. shareToPVWithShareType first asks the share service
 * to convert the link while a waiting indicator is up. It then picks a thumbnail: a picture read
 * on a background queue, the content's own image, or the application icon. send records the
 * handler and marks the config as awaiting the app. handleOpenURL hands the returning URL to
 * PVApi, and onResp answers the recorded handler and reports statistics on success. One
 * process-wide instance comes from sharePV, under a mutex.
 */
#include "share/share_pv.h"

#include "share/internal_request.h"
#include "share/share_config.h"
#include "share/share_progress_hud.h"
#include "share/share_utility.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/image_named.h"
#include "platform/ui/window.h"

#include <mutex>

namespace share {

namespace {

// Guards s_pv alone; the instance's own fields are left to the main thread.
std::mutex s_pv_lock;
std::shared_ptr<VVSocialSharePV> s_pv;

// Worked through setThumbnail: a 20000-byte JPEG is used as it stands, while a 40000-byte one, or
// a failed encoding, makes the thumbnail a 100 x 100 scaled copy instead.
constexpr size_t LargestThumbnail = 32767;

std::shared_ptr<cg::Image> imageOf(const ns::Id& value)
{
    auto object = ns::as<media::ImageObject>(value);
    return object ? object->image() : nullptr;
}

// A name that is not a string, or is an empty one, gives nil without asking ui::imageNamed to look
// it up.
std::shared_ptr<cg::Image> imageByName(const ns::Id& name, const ns::Bundle& bundle)
{
    auto text = ns::as<ns::String>(name);
    return text && !text->utf8().empty() ? ui::imageNamed(text->utf8(), bundle) : nullptr;
}

ns::Id firstOf(const ns::Id& list)
{
    auto array = ns::as<ns::Array>(list);
    return array ? array->firstObject() : nullptr;
}

// "请稍后" over `host`, shown with animation; nil without a host to stand on.
std::shared_ptr<VVSocialShareProgressHUD> showWaiting(ui::View* host)
{
    // Callers get nil here, and endWaiting accepts nil, so a share still goes ahead with no
    // indicator shown.
    if (!host)
        return nullptr;
    auto hud = VVSocialShareProgressHUD::initWithView(host);
    hud->setLabelText(std::string("请稍后"));
    host->addSubview(hud);
    hud->show(true);
    return hud;
}

void endWaiting(const std::shared_ptr<VVSocialShareProgressHUD>& hud)
{
    if (!hud)
        return;
    hud->hide(true);
    hud->removeFromSuperview();
}

} // namespace

std::shared_ptr<VVSocialSharePV> VVSocialSharePV::sharePV()
{
    std::lock_guard lock(s_pv_lock);
    // Created on first use; after destroyPV the next call builds a fresh instance, while callers
    // still holding the old one keep it alive.
    if (!s_pv)
        s_pv = std::make_shared<VVSocialSharePV>();
    return s_pv;
}

void VVSocialSharePV::destroyPV()
{
    std::lock_guard lock(s_pv_lock);
    s_pv.reset();
}

void VVSocialSharePV::registerApp(const Text& appId) { palaver::PVApi::registerApp(appId); }
bool VVSocialSharePV::isPVAppInstalled() const { return palaver::PVApi::isPVAppInstalled(); }
bool VVSocialSharePV::isPVAppSupportApi() const { return palaver::PVApi::isPVAppSupportApi(); }

void VVSocialSharePV::setThumbnail(palaver::PVMediaMessage& message, const std::shared_ptr<cg::Image>& image)
{
    // With a nil image the thumbnail is left unset, so the message goes out without one.
    if (image)
        setThumbnail(message, image, cg::ImageJPEGRepresentation(image, 1.0));
}

void VVSocialSharePV::setThumbnail(palaver::PVMediaMessage& message, const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::Data>& jpeg)
{
    if (!image)
        return;
    if (jpeg && jpeg->length() <= LargestThumbnail)
        message.thumbData = jpeg;
    else
        message.setThumbImage(VVSocialShareUtility::imageWithImageSimple(image, cg::Size { 100, 100 }));
}

std::shared_ptr<cg::Image> VVSocialSharePV::applicationIcon()
{
    // The application's own bundle, which is the main bundle unless a test gave it another.
    auto bundle = ui::Application::sharedApplication().bundle();
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    if (!info)
        return nullptr;
    // Names are tried in this order: the first of the primary icon's file list, then the single
    // icon file name, then the first of the top-level file list; each step runs only when the one
    // before gives no image.
    if (auto icons = info->objectForKeyAs<ns::Dictionary>("CFBundleIcons"))
        if (auto primary = icons->objectForKeyAs<ns::Dictionary>("CFBundlePrimaryIcon"))
            if (auto image = imageByName(firstOf(primary->objectForKey("CFBundleIconFiles")), *bundle))
                return image;
    if (auto image = imageByName(info->objectForKey("CFBundleIconFile"), *bundle))
        return image;
    return imageByName(firstOf(info->objectForKey("CFBundleIconFiles")), *bundle);
}

void VVSocialSharePV::shareToPVWithShareType(const std::string& type, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler)
{
    if (!content)
        return;
    // A share while another's link is still being converted is one tap too many: it would
    // stand a second indicator over the first, with one answer to end them. It does not
    // happen, and its caller hears so at once, as when Palaver's user cancels.
    if (progressView) {
        if (handler)
            handler(VVSocialShareResultCancel, type, nullptr, nullptr);
        return;
    }
    auto message = palaver::PVMediaMessage::message();
    message->title = content->title;
    message->description = content->description;
    // The indicator goes on the key window; it is what makes the guard above refuse a second share
    // until the conversion answers.
    progressView = showWaiting(ui::Application::sharedApplication().keyWindow().get());
    // Recorded now so that send's failure report and onResp name the type of this share.
    shareType = type;
    // The conversion's callback holds the sharer weakly; after destroyPV it finds nothing and does
    // nothing.
    std::weak_ptr<VVSocialSharePV> weak = shared_from_this();
    // The message needs the link to share, so everything else waits for the conversion's answer.
    VVSocialShareInternalRequest::shareInternalRequest()->convertShareUrlWithStatisticsType(0, content->url,
        [weak, content, message, type, handler](int state, const Text&, const ns::Id& response, const std::shared_ptr<ns::Error>&) {
            auto self = weak.lock();
            if (!self)
                return;
            // progressView is cleared before the indicator ends, which lets the guard above admit
            // the next share.
            endWaiting(std::exchange(self->progressView, nullptr));
            // The link as the caller gave it is kept for the statistics in onResp, which runs only
            // after a successful send. content->url is replaced only by a string "url" in a
            // successful reply; otherwise the original link is shared.
            self->shareUrl = content->url;
            if (state == VVSocialShareResultSuccess)
                if (auto reply = ns::as<ns::Dictionary>(response))
                    if (auto converted = reply->objectForKeyAs<ns::String>("url"))
                        content->url = converted->utf8();
            auto page = palaver::PVWebpageObject::object();
            page->webpageUrl = content->url;
            message->mediaObject = page;
            // "palaver_session" gives scene 0; every other type gives scene 1.
            int scene = type == "palaver_session" ? 0 : 1;

            // Only the last image entry counts. Without "image_source" its "image_url" is read in
            // the background; with one, that image is used; with no entry at all, the application
            // icon is used.
            auto entry = ns::as<ns::Dictionary>(content->imageObjects->lastObject());
            if (entry && !entry->objectForKey("image_source")) {
                auto address = entry->objectForKeyAs<ns::String>("image_url");
                std::string text = address ? address->utf8() : std::string();
                // On the top screen's view; that screen may be gone by now, then the key window.
                auto top = VVSocialShareConfig::currentConfig()->topViewController.lock();
                ui::View* host = top && top->isViewLoaded() && top->view()->window() ? top->view().get()
                                                                                       : ui::Application::sharedApplication().keyWindow().get();
                auto reading = showWaiting(host);
                // Both the read and the thumbnail encoding run on a global queue; the request is
                // built and sent back on the main queue. In this path the web-page message is
                // always sent, never the text form.
                ns::dispatch::async(ns::dispatch::globalQueue(), [weak, message, scene, handler, text, reading] {
                    setThumbnail(*message, readPictureAtAddress(text));
                    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, message, scene, handler, reading] {
                        endWaiting(reading);
                        auto request = std::make_shared<palaver::SendMessageToPVReq>();
                        request->bText = false;
                        request->message = message;
                        request->scene = scene;
                        if (auto self = weak.lock())
                            self->send(request, handler);
                    });
                });
                // Returning here keeps the synchronous path below from sending a second request.
                return;
            }
            if (entry)
                setThumbnail(*message, imageOf(entry->objectForKey("image_source")));
            else if (auto icon = applicationIcon())
                message->setThumbImage(icon);

            auto request = std::make_shared<palaver::SendMessageToPVReq>();
            request->scene = scene;
            bool hasThumbnail = message->thumbData && message->thumbData->length();
            if (scene == 0 || hasThumbnail) {
                request->bText = false;
                request->message = message;
            } else {
                request->bText = true;
                request->text = content->description + " " + content->url;
            }
            self->send(request, handler);
        });
}

void VVSocialSharePV::send(const std::shared_ptr<palaver::BaseReq>& request, ShareResultHandler handler)
{
    // Each send replaces the handler, so onResp answers only the latest share.
    m_callback = handler;
    auto config = VVSocialShareConfig::currentConfig();
    // Marks the config as waiting for the app's answer; handleOpenURL and a refused send set it
    // back to none.
    config->handleApp = VVSocialShareHandlePalaver;
    if (palaver::PVApi::sendReq(request))
        return;
    // Palaver will not answer a request it never got: nobody waits for it.
    config->handleApp = VVSocialShareHandleNone;
    reportFailure(handler, shareType, VVSocialShareError::errorWithErrorCode(1007, VVSocialShareErrorTypeLocal));
}

bool VVSocialSharePV::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    VVSocialShareConfig::currentConfig()->handleApp = VVSocialShareHandleNone;
    // The wait ends as soon as any URL comes back, before PVApi decides whether the URL belongs to
    // it; PVApi is given this object as the delegate that receives onResp.
    return palaver::PVApi::handleOpenURL(url, this);
}

void VVSocialSharePV::onResp(const std::shared_ptr<palaver::BaseResp>& response)
{
    // Responses of any other kind are ignored and leave the handler unanswered.
    if (!ns::as<palaver::SendMessageToPVResp>(response))
        return;
    // errCode 0 is success, -2 is the user's cancel, and any other value fails with local error
    // 1007.
    if (response->errCode == 0) {
        VVSocialShareInternalRequest::shareInternalRequest()->statisticsShareUrlWithStatisticsType(0, shareUrl, nullptr);
        shareUrl.reset();
        if (m_callback)
            m_callback(VVSocialShareResultSuccess, shareType, nullptr, nullptr);
    } else if (response->errCode == -2) {
        if (m_callback)
            m_callback(VVSocialShareResultCancel, shareType, nullptr, nullptr);
    } else {
        reportFailure(m_callback, shareType, VVSocialShareError::errorWithErrorCode(1007, VVSocialShareErrorTypeLocal));
    }
}

} // namespace share
