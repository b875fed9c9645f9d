/*
 * Lets the user pan and zoom a picture under a fixed square, cuts the square out and hands it to a
 * delegate for upload, then shows a toast with the outcome. viewDidLoad builds a scroll view
 * holding the picture, dark bands above and below the square, the square's outline, a toolbar with
 * cancel and select buttons, and the nickname header. setImage may come before or after the view
 * loads; resetImage lays out the zoom once both exist. Selecting starts a short timer whose
 * onTimer checks reachability, cuts the square and asks the delegate for a sequence number kept in
 * m_seq (-1 for none). The presenter then routes the reply to setUserHeadPicResponse, and the
 * select delay and the toast dismissal share the single timer in m_timer.
 */
#include "partner-kit/screens/set_head_image_view_controller.h"

#include "partner-kit/policy/cr_data_report.h"
#include "partner-kit/reachability/cr_reachability.h"
#include "partner-kit/screens/kit_bundle.h"
#include "partner-kit/screens/ui_notify_view.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/screen.h"
#include "platform/ui/toolbar.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvo {

namespace {

double now() { return ns::Date::now()->timeIntervalSince1970(); }

// Only the leading integer of the version string counts: "4.3" gives 4 and false, and a string
// without leading digits gives 0.
bool systemVersionAtLeastFive()
{
    return std::atoi(ns::DeviceRecord::current().systemVersion().c_str()) >= 5;
}

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame, double fontSize, std::string text)
{
    auto label = ui::Label::create(frame);
    label->setNumberOfLines(1);
    label->setFont(cg::Font::systemFontOfSize(fontSize));
    label->setTextColor(cg::Color::whiteColor());
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setBackgroundColor(std::nullopt);
    label->setText(std::move(text));
    return label;
}

} // namespace

// --- the square's outline ---------------------------------------------------------------------

std::shared_ptr<DestRectView> DestRectView::create(const cg::Rect& frame)
{
    return std::shared_ptr<DestRectView>(new DestRectView(frame));
}

// Strokes a 1-point white rectangle over the view's own bounds, taken from its frame size, which
// frames the crop square.
void DestRectView::drawRect(cg::Context& context, const cg::Rect& rect)
{
    ui::View::drawRect(context, rect);
    context.setStrokeColor({ 1, 1, 1, 1 });
    context.setLineWidth(1);
    context.beginPath();
    context.addRect(cg::RectMake(0, 0, frame().size.width, frame().size.height));
    context.closePath();
    context.strokePath();
}

// --- the screen -------------------------------------------------------------------------------

std::shared_ptr<SetHeadImageViewController> SetHeadImageViewController::create()
{
    return std::shared_ptr<SetHeadImageViewController>(new SetHeadImageViewController);
}

SetHeadImageViewController::~SetHeadImageViewController()
{
    m_seq = -1;
    dropTimer();
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_activity_view)
        m_activity_view->stopAnimating();
}

// With m_full_screen set, the root view spans the main screen's bounds and resizes with it;
// otherwise the base class builds the view.
void SetHeadImageViewController::loadView()
{
    if (!m_full_screen) {
        ui::ViewController::loadView();
        return;
    }
    auto view = ui::View::create(ui::Screen::mainScreen().bounds());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(std::move(view));
}

// Height of the upper shade band, 0 before viewDidLoad has made it. resetImage and onTimer shift
// by it so that content coordinates line up with the square.
double SetHeadImageViewController::topBand() const
{
    return m_top_view ? m_top_view->frame().size.height : 0;
}

void SetHeadImageViewController::viewDidLoad()
{
    m_seq = -1;
    auto& application = ui::Application::sharedApplication();
    m_last_controller_status_bar_hidden = application.isStatusBarHidden();
    application.setStatusBarHidden(true, ui::StatusBarAnimation::None);
    ui::ViewController::viewDidLoad();

    auto& root = view();
    std::weak_ptr<SetHeadImageViewController> weak = std::static_pointer_cast<SetHeadImageViewController>(shared());
    const double W = root->frame().size.width, H = root->frame().size.height;
    // The square is W by W and centred vertically, leaving one band above and one below. Example:
    // W = 320 and H = 480 give band 80, with the square running from y = 80 to 400.
    const double band = (H - W) / 2;

    m_scroll_delegate = std::make_shared<ui::ScrollViewDelegate>();
    // The closures capture weak references, so the delegate does not keep the controller alive.
    m_scroll_delegate->viewForZoomingInScrollView = [weak](ui::ScrollView&) -> std::shared_ptr<ui::View> {
        auto self = weak.lock();
        return self ? self->m_head_image : nullptr;
    };
    m_scroll_delegate->scrollViewWillBeginDragging = [weak](ui::ScrollView&) {
        if (auto self = weak.lock())
            self->report("10654");
    };
    m_scroll_view = ui::ScrollView::create(cg::RectMake(0, 0, W, H));
    m_scroll_view->setBackgroundColor(cg::Color::blackColor());
    m_scroll_view->setShowsHorizontalScrollIndicator(false);
    m_scroll_view->setShowsVerticalScrollIndicator(false);
    m_scroll_view->setDelegate(m_scroll_delegate);
    root->addSubview(m_scroll_view);
    m_head_image = ui::ImageView::create(cg::RectMake(0, 0, W, H));
    m_head_image->setBackgroundColor(std::nullopt);
    m_scroll_view->addSubview(m_head_image);
    resetImage();

    const cg::Color shade(0, 0, 0, 0.6);
    m_top_view = ui::View::create(cg::RectMake(0, 0, W, band));
    m_top_view->setBackgroundColor(shade);
    root->addSubview(m_top_view);
    m_bottom_view = ui::View::create(cg::RectMake(0, band + W, W, band));
    m_bottom_view->setBackgroundColor(shade);
    root->addSubview(m_bottom_view);
    m_dest_rect_view = DestRectView::create(cg::RectMake(0, band, W, W));
    m_dest_rect_view->setBackgroundColor(std::nullopt);
    // The outline is laid over the scroll view but ignores touches, so pans and pinches reach the
    // scroll view.
    m_dest_rect_view->setUserInteractionEnabled(false);
    root->addSubview(m_dest_rect_view);

    // The toolbar is added to m_bottom_view, so its frame is in the lower band's coordinates. With
    // band 80 it fills y = 25 to 80 of that band, the bottom of the screen.
    m_toolbar = ui::Toolbar::create(cg::RectMake(0, band - 55, W, 55));
    m_toolbar->setBarStyle(ui::BarStyle::BlackTranslucent);
    m_cancel_btn = ui::BarButtonItem::createWithTitle("取消", ui::BarButtonItemStyle::Done, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancelBtnClick();
    });
    m_cancel_btn->setWidth(60);
    m_select_btn = ui::BarButtonItem::createWithTitle("选取", ui::BarButtonItemStyle::Done, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->selectBtnClick();
    });
    m_select_btn->setWidth(60);
    if (systemVersionAtLeastFive())
        m_cancel_btn->setTintColor(cg::Color::blackColor());
    m_toolbar->setItems({ m_cancel_btn, ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FlexibleSpace), m_select_btn });
    cg::Size bar = m_toolbar->frame().size;
    // Centres the caption in the toolbar: with a 320 by 55 bar it is placed at (115, 12.5).
    m_lable = makeLabel(cg::RectMake((bar.width - 90) / 2, (bar.height - 30) / 2, 90, 30), 14, "移动和缩放");
    m_toolbar->addSubview(m_lable);
    m_bottom_view->addSubview(m_toolbar);

    // The label and the icon start centred in the upper band; setNick later places them side by
    // side.
    m_nick_label = makeLabel(cg::RectMake(0, 25, W, band / 2), 18, m_nick ? m_nick->utf8() : std::string());
    m_nick_label->setCenter({ W / 2, band / 2 });
    m_kk_image = ui::ImageView::createWithImage(kitBundleImage("kkicon"));
    m_kk_image->setFrame(cg::RectMake(30, 20, 18, 20));
    m_kk_image->setCenter({ W / 2, band / 2 });
    m_top_view->addSubview(m_nick_label);
    m_top_view->addSubview(m_kk_image);
    // Repeats the layout for a nickname set before the view loaded, when the labels did not exist
    // yet.
    if (m_nick)
        setNick(m_nick);

    m_is_set_user_pic = false;
    // Returning to the foreground resumes whatever is pending; see onClickApp.
    ns::NotificationCenter::defaultCenter()->addObserver(this, ui::ApplicationDidBecomeActiveNotification, nullptr, [weak](const auto&) {
        if (auto self = weak.lock())
            self->onClickApp();
    });
    // The enter time is the base for the durations reported on select and cancel. The spinner
    // stays until setImage stops it.
    m_enter_time = now();
    startSpinner();
}

void SetHeadImageViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    ui::Application::sharedApplication().setStatusBarHidden(m_last_controller_status_bar_hidden, ui::StatusBarAnimation::None);
}

void SetHeadImageViewController::viewDidUnload()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    m_is_set_user_pic = false;
}

// A memory warning is handled exactly like pressing cancel, including the report and the delegate
// call.
void SetHeadImageViewController::didReceiveMemoryWarning()
{
    cancelBtnClick();
}

// Replaces any running spinner, so repeated calls never stack indicators. Its y is fixed at 240
// rather than taken from the view's height.
void SetHeadImageViewController::startSpinner()
{
    stopSpinner();
    m_activity_view = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    m_activity_view->setCenter({ view()->center().x, 240 });
    view()->addSubview(m_activity_view);
    m_activity_view->startAnimating();
}

void SetHeadImageViewController::stopSpinner()
{
    if (!m_activity_view)
        return;
    m_activity_view->stopAnimating();
    m_activity_view->removeFromSuperview();
    m_activity_view.reset();
}

void SetHeadImageViewController::report(const char* action, std::optional<double> interval)
{
    if (interval)
        CRDataReport::reportDataWithTime(false, ns::str(action), m_app_id, *interval, nullptr);
    else
        CRDataReport::reportData(false, ns::str(action), m_app_id, nullptr);
}

// The timer is one-shot, and scheduling it invalidates the previous one. So the toast timer
// cancels a pending select delay, and the other way round.
void SetHeadImageViewController::replaceTimer(double seconds, std::function<void()> fire)
{
    dropTimer();
    m_timer = ns::Timer::scheduledTimerWithTimeInterval(seconds, false, [fire = std::move(fire)](ns::Timer&) { fire(); });
}

void SetHeadImageViewController::dropTimer()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

// --- picture and zoom -------------------------------------------------------------------------

void SetHeadImageViewController::setImage(std::shared_ptr<cg::Image> image)
{
    // A picture whose area exceeds longestSide squared is redrawn so that its longer side becomes
    // longestSide, keeping its aspect ratio. Example with longestSide L: a 2L by L picture has
    // area 2L², so it becomes L by L/2.
    if (image) {
        cg::Size size = image->size();
        if (size.width * size.height > longestSide * longestSide) {
            cg::Size reduced = size.width > size.height ? cg::Size { longestSide, longestSide * size.height / size.width }
                                                        : cg::Size { longestSide * size.width / size.height, longestSide };
            image = imageWithImage(image, reduced);
        }
    }
    m_image = std::move(image);
    resetImage();
    stopSpinner();
}

// Scales so the shorter side becomes 320 points. Example: 640x480 becomes about 426.7x320, and
// 300x600 becomes 320x640.
cg::Size SetHeadImageViewController::ajustDisplaySize(cg::Size size)
{
    double w = size.width, h = size.height;
    if (w > h)
        return { w * 320.0 / h, 320 };
    return { 320, h * 320.0 / w };
}

// The image view keeps the picture's own point size, and the zoom scale maps it to the display
// size. The minimum zoom equals that scale, so the picture never shrinks below the square. Insets
// the size of the bands let the picture's edges scroll up to the square's edges. Example: a
// 640x480 picture with 80-point bands gives scale 0.667, maximum zoom 1.333 and offset (53.3,
// -80), which centres it in the square.
void SetHeadImageViewController::resetImage()
{
    if (!m_image || !m_scroll_view)
        return;
    cg::Size picture = m_image->size();
    cg::Size display = ajustDisplaySize(picture);
    double scale = display.width / picture.width;
    // The transform is reset first because zooming works through it, and a frame set on a
    // transformed view would not land where it is meant to.
    m_head_image->setTransform(cg::AffineTransformIdentity);
    m_head_image->setFrame(cg::RectMake(0, 0, picture.width, picture.height));
    m_head_image->setImage(m_image);
    double top = topBand();
    double bottom = m_bottom_view ? m_bottom_view->frame().size.height : 0;
    m_scroll_view->setContentSize(display);
    m_scroll_view->setContentInset({ top, 0, bottom + 1, 1 });
    m_scroll_view->setMinimumZoomScale(scale);
    // When the fit scale is at most 0.5 the maximum zoom is 1.0; otherwise it is twice the fit
    // scale.
    m_scroll_view->setMaximumZoomScale(scale > 0.5 ? 2 * scale : 1.0);
    m_scroll_view->setZoomScale(scale);
    m_scroll_view->setContentOffset({ (display.width - 320) / 2, (display.height - 320) / 2 - top });
}

// Redraws at scale 1, so the result has exactly `size` pixels; the context is not opaque, so
// transparency is kept.
std::shared_ptr<cg::Image> SetHeadImageViewController::imageWithImage(const std::shared_ptr<cg::Image>& image, cg::Size size)
{
    if (!image)
        return nullptr;
    cg::GraphicsBeginImageContextWithOptions(size, false, 1);
    image->drawInRect(cg::RectMake(0, 0, size.width, size.height));
    auto drawn = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return drawn;
}

// The cut is returned at scale 1, so its point size equals its pixel size. Example: at image scale
// 2, the rect (10,10,100,100) cuts pixels (20,20,200,200).
std::shared_ptr<cg::Image> SetHeadImageViewController::getSubImage(const std::shared_ptr<cg::Image>& image, const cg::Rect& rect)
{
    if (!image || !image->CGImage())
        return nullptr;
    // The rectangle is in points; the bitmap cuts it to its own pixels, never reading past them.
    double s = image->scale();
    auto cut = image->CGImage()->imageInRect(cg::RectMake(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s));
    return cut ? cg::Image::imageWithCGImage(cut, 1) : nullptr;
}

// --- nickname ---------------------------------------------------------------------------------

std::shared_ptr<ns::String> SetHeadImageViewController::stringByTCOSDKTruncateWithDotAtLimit(unsigned limit, const std::shared_ptr<ns::String>& text)
{
    if (!text)
        return nullptr;
    std::u16string units = text->utf16();
    unsigned left = limit;
    for (size_t i = 0; i < units.size(); ++i) {
        unsigned cost = units[i] <= 255 ? 1 : 2;
        if (left >= cost) {
            left -= cost;
            continue;
        }
        size_t keep = i > 0 ? i - 1 : 0;
        // Never end on the first half of a surrogate pair.
        if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
            --keep;
        return ns::String::withUTF16(std::u16string_view(units).substr(0, keep))->stringByAppendingString("…");
    }
    // Text within the budget is answered as the same object.
    return text;
}

// A nil nickname clears m_nick but leaves the label's text as it was.
void SetHeadImageViewController::setNick(std::shared_ptr<ns::String> nick)
{
    m_nick.reset();
    if (!nick)
        return;
    m_nick = stringByTCOSDKTruncateWithDotAtLimit(nickLimit, nick);
    if (!m_nick_label)
        return;
    m_nick_label->setText(m_nick->utf8());
    // Measures the text with unbounded width at the label's height, then centres icon and text
    // together, with the label 3.5 points right of the icon. Example: view width 320, text 100 and
    // icon 18 give x = 101, so the label starts at 122.5.
    cg::Size text = cg::sizeWithFont(m_nick->utf8(), m_nick_label->font(),
        cg::Size { std::numeric_limits<float>::max(), m_nick_label->frame().size.height });
    double width = view()->frame().size.width;
    cg::Size icon = m_kk_image ? m_kk_image->frame().size : cg::Size { 0, 0 };
    double x = (width - text.width - icon.width) / 2;
    if (m_kk_image)
        m_kk_image->setFrame(cg::RectMake(x, 25, icon.width, icon.height));
    m_nick_label->setFrame(cg::RectMake(x + icon.width + 3.5, 25, text.width, text.height));
}

// --- cut and upload ---------------------------------------------------------------------------

void SetHeadImageViewController::cancelBtnClick()
{
    // The report carries the time spent on the screen; the delegate receives m_seq, which is -1
    // when no upload is pending.
    m_click_time = now();
    report("10656", m_click_time - m_enter_time);
    auto delegate = m_delegate.lock();
    if (delegate && delegate->didCancelled)
        delegate->didCancelled(m_seq);
}

// Select stays disabled until an outcome enables it again. The real work runs 0.01 s later through
// the shared timer, after this handler has returned.
void SetHeadImageViewController::selectBtnClick()
{
    if (!m_select_btn)
        return;
    m_select_btn->setEnabled(false);
    m_click_time = now();
    // A retry is recognised by the button title that the failure paths set, and is reported
    // without a duration.
    if (m_select_btn->title() == "重试")
        report("10657");
    else
        report("10655", m_click_time - m_enter_time);
    std::weak_ptr<SetHeadImageViewController> weak = std::static_pointer_cast<SetHeadImageViewController>(shared());
    replaceTimer(0.01, [weak] {
        if (auto self = weak.lock())
            self->onTimer();
    });
}

int SetHeadImageViewController::askDelegate(const std::shared_ptr<cg::Image>& cut, const std::shared_ptr<ns::String>& name)
{
    // A square wholly off the picture is no picture: nothing is started for it.
    if (!cut)
        return -1;
    auto delegate = m_delegate.lock();
    return delegate && delegate->didFinishedSetUserLocalPic ? delegate->didFinishedSetUserLocalPic(*this, cut, name) : -1;
}

void SetHeadImageViewController::onTimer()
{
    dropTimer();
    m_is_set_user_pic = true;
    // A failed probe counts as offline: select is enabled again and retitled for a retry, and the
    // error toast shows without contacting the delegate.
    auto probe = CROSDKReachability::reachabilityWithHostName(base::endpoints::find("corvo.home")->host);
    if (!probe || probe->currentReachabilityStatus() == CRNotReachable) {
        m_select_btn->setEnabled(true);
        m_is_cancelled = false;
        m_is_set_user_pic = false;
        m_select_btn->setTitle("重试");
        if (m_notify) {
            m_notify->setIsAnimating(false);
            m_notify->removeFromSuperview();
        }
        showNotify(kitBundleImage("error"), ns::str(networkProblem));
        return;
    }
    if (!m_image)
        return;

    double z = m_scroll_view->zoomScale();
    cg::Point offset = m_scroll_view->contentOffset();
    // Maps the visible square back to picture points: the 318 points inside the outline are
    // divided by the zoom, and the top band is added back because the insets make the offset start
    // at minus the band. Example: zoom 2/3, offset (53.3, -80) and band 80 give origin (81.5, 1.5)
    // and side 477.
    double side = 318 / z;
    auto cut = getSubImage(m_image, cg::RectMake((offset.x + 1) / z, (offset.y + topBand() + 1) / z, side, side));
    // A cut larger than cutSide is scaled down to a cutSide square; a smaller one keeps its size.
    if (cut && side > cutSide)
        cut = imageWithImage(cut, { cutSide, cutSide });

    auto delegate = m_delegate.lock();
    if (!delegate || !delegate->didFinishedSetUserLocalPic)
        return; // the select button stays disabled
    // The file name falls back to "kkPic" when it is unset or empty.
    auto name = m_file_name && m_file_name->length() > 0 ? m_file_name : ns::str("kkPic");
    m_seq = askDelegate(cut, name);
    // When the delegate refuses the cut, one more attempt is made with a square half the shorter
    // side long, its origin a quarter of each dimension in. Example: 640x480 gives side 240 at
    // (160, 120).
    if (m_seq == -1) {
        cg::Size picture = m_image->size();
        double fixedSide = std::floor(std::min(picture.width, picture.height) / 2);
        auto fixed = getSubImage(m_image, cg::RectMake(picture.width / 4, picture.height / 4, fixedSide, fixedSide));
        if (fixed && fixedSide > cutSide)
            fixed = imageWithImage(fixed, { cutSide, cutSide });
        m_seq = askDelegate(fixed, name);
        if (m_seq == -1) {
            m_select_btn->setEnabled(true);
            return;
        }
    }
    startSpinner();
}

// Ends the pending request whatever the reply: select is enabled, m_seq is cleared and the spinner
// stops. m_is_cancelled starts true, so dismissing a success toast closes the screen through
// didCancelled; a refusal sets it false so that the screen stays for a retry.
void SetHeadImageViewController::setUserHeadPicResponse(const std::shared_ptr<APIResponse>& response)
{
    if (m_select_btn)
        m_select_btn->setEnabled(true);
    m_seq = -1;
    m_is_set_user_pic = false;
    m_is_cancelled = true;
    stopSpinner();
    if (!response)
        return;

    std::shared_ptr<cg::Image> image;
    std::shared_ptr<ns::String> text;
    auto refused = [&](const char* message) {
        m_is_cancelled = false;
        image = kitBundleImage("error");
        if (m_select_btn)
            m_select_btn->setTitle("重试");
        text = ns::str(message);
        report("10660");
    };
    if (response->retCode != 0 || !response->jsonResponse) {
        refused(networkProblem);
    } else {
        auto ret = ns::as<ns::Number>(response->jsonResponse->objectForKey("ret"));
        // Success needs a numeric ret that is zero both as an integer and as a floating value, so
        // 0.5, whose integer value is 0, still fails.
        if (ret && ret->longLongValue() == 0 && ret->doubleValue() == 0) {
            image = kitBundleImage("success");
            text = ns::str(setSucceeded);
            report("10658");
        } else {
            // A reply without a numeric "ret" is no success either.
            refused(setRefused);
        }
    }
    // The showing toast is taken off the view but kept in m_notify, so showNotify reuses it with
    // the new image and text.
    if (m_notify) {
        m_notify->setIsAnimating(false);
        m_notify->removeFromSuperview();
    }
    showNotify(image, text);
}

// --- toast ------------------------------------------------------------------------------------

void SetHeadImageViewController::showNotify(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text)
{
    // A toast that is still animating only gets its content replaced and no new timer. Otherwise
    // it is presented, and the shared timer dismisses it after 1.1 s.
    if (m_notify) {
        m_notify->setImage(std::move(image));
        m_notify->setText(std::move(text));
    } else {
        m_notify = UINotifyView::notifyViewWithImage(std::move(image), std::move(text));
        m_notify->setCenter(view()->center());
    }
    if (m_notify->isAnimating())
        return;
    view()->addSubview(m_notify);
    m_notify->presentWithDuration(1.0, 0.5, view(), {});
    std::weak_ptr<SetHeadImageViewController> weak = std::static_pointer_cast<SetHeadImageViewController>(shared());
    replaceTimer(1.1, [weak] {
        if (auto self = weak.lock())
            self->onTimerNotifyView();
    });
}

void SetHeadImageViewController::onTimerNotifyView()
{
    dropTimer();
    removeNotifyView();
}

// Closes the screen through didCancelled only when m_is_cancelled is set, as after a success;
// after a network or refusal failure the screen stays.
void SetHeadImageViewController::removeNotifyView()
{
    if (m_notify) {
        m_notify->setIsAnimating(false);
        m_notify->removeFromSuperview();
        m_notify.reset();
    }
    auto delegate = m_delegate.lock();
    if (m_is_cancelled && delegate && delegate->didCancelled)
        delegate->didCancelled(m_seq);
}

// An upload that was selected but not yet answered is started again through selectBtnClick.
// Otherwise a toast that is still animating is presented again and, once that ends, removed with
// the same close rule.
void SetHeadImageViewController::onClickApp()
{
    if (m_is_set_user_pic) {
        if (m_activity_view)
            m_activity_view->stopAnimating();
        selectBtnClick();
        return;
    }
    if (m_notify && m_notify->isAnimating()) {
        std::weak_ptr<SetHeadImageViewController> weak = std::static_pointer_cast<SetHeadImageViewController>(shared());
        m_notify->presentWithDuration(1.0, 0.5, view(), [weak] {
            if (auto self = weak.lock())
                self->removeNotifyView();
        });
    }
}

// --- the presenter's routing ------------------------------------------------------------------

bool SetHeadImageViewController::setViewControllerData(const std::shared_ptr<ns::Dictionary>& data)
{
    auto nick = data ? ns::as<ns::String>(data->objectForKey("nick")) : nullptr;
    if (!nick || nick->length() == 0)
        return false;
    setNick(nick);
    return true;
}

// Answers false only for a nil response.
bool SetHeadImageViewController::setViewControllerResponse(const std::shared_ptr<APIResponse>& response)
{
    if (!response)
        return false;
    setUserHeadPicResponse(response);
    return true;
}

} // namespace corvo
