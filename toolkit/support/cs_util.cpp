/*
 * Gathers application, device and date facts as static operations of CSUtil. Bundle entries are
 * read through infoString and device facts through the device record, and the shared operation
 * queue is built lazily on first request. Every date text goes through localTime, which converts
 * whole seconds since 1970 into the C library's local zone with localtime_r. monthAndDay and
 * defaultTitle first cut doubles to whole int64 seconds, and dateInFormat retries strftime with
 * larger buffers. screenShot begins, draws into and ends a graphics image context within one call,
 * so each begin is matched by an end.
 */
#include "toolkit/support/cs_util.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/whole_number.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace toolkit {

namespace {

std::shared_ptr<ns::String> infoString(std::string_view key)
{
    // ns::as gives null both when the key is absent and when its value is not a string, so callers
    // see nil in either case.
    return ns::as<ns::String>(ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key));
}

std::tm localTime(int64_t seconds)
{
    std::tm local {};
    // localtime_r fills the caller's own struct instead of a shared static one, which matters
    // because these operations may run on any thread.
    auto time = static_cast<std::time_t>(seconds);
    ::localtime_r(&time, &local);
    return local;
}

std::string monthAndDay(double seconds)
{
    std::tm local = localTime(ns::clampedWhole<int64_t>(seconds));
    // tm_mon counts from 0, hence the +1: a March date has tm_mon 2 and prints as "03".
    return ns::format("%02d/%02d", local.tm_mon + 1, local.tm_mday);
}

// Past this the pattern is not a date pattern but a mistake; give up rather than grow for ever.
constexpr size_t MaximumDateTextLength = 64 * 1024;

} // namespace

bool CSUtil::shouldShowUserGuide()
{
    return false;
}

std::shared_ptr<ns::Number> CSUtil::buildVersion()
{
    auto version = infoString("CFBundleVersion");
    // floatValue of "1.2" gives 1.2; a missing version gives a boxed 0, not nil.
    return ns::Number::numberWithFloat(version ? version->floatValue() : 0.0f);
}

std::shared_ptr<ns::String> CSUtil::appVersion()
{
    return infoString("CFBundleShortVersionString");
}

std::shared_ptr<ns::String> CSUtil::appName()
{
    return infoString("CFBundleDisplayName");
}

std::shared_ptr<ns::String> CSUtil::bundleID()
{
    return infoString("CFBundleIdentifier");
}

float CSUtil::systemVersion()
{
    return ns::str(ns::DeviceRecord::current().systemVersion())->floatValue();
}

std::shared_ptr<ns::String> CSUtil::currentLanguage()
{
    auto languages = ns::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
    // Nil when the key is absent, and also when the first entry is not a string.
    return languages ? ns::as<ns::String>(languages->firstObject()) : nullptr;
}

std::shared_ptr<ns::String> CSUtil::currentTimeZone()
{
    return ns::str(ns::DeviceRecord::current().timeZoneName());
}

float CSUtil::screenScale()
{
    // Truncation drops any fraction, so a scale of 2.6 would give 2.
    return static_cast<float>(std::trunc(ui::Screen::mainScreen().scale()));
}

std::shared_ptr<ns::String> CSUtil::formatTimeFrom(double from, double to)
{
    // Each end is formatted separately in argument order, and from and to are not swapped when
    // from is later.
    return ns::str(ns::format("%@ - %@", ns::str(monthAndDay(from)), ns::str(monthAndDay(to))));
}

std::shared_ptr<ns::OperationQueue> CSUtil::mainQueue()
{
    // The client asks from the main thread and from its update-loop thread at once.
    static ns::Lazy<ns::OperationQueue> queue([] {
        auto made = ns::OperationQueue::create();
        // At most three operations run at the same time; any further ones wait.
        made->setMaxConcurrentOperationCount(3);
        return made;
    });
    // The closure runs only on the first get, and every later call returns that same queue.
    return queue.get();
}

std::shared_ptr<ns::String> CSUtil::commentURI()
{
    // StoreAppId fills the %d of the pattern.
    return ns::str(ns::format(CommentURIFormat, StoreAppId));
}

std::shared_ptr<ns::String> CSUtil::downLoadURI()
{
    return ns::str(ns::format(DownLoadURIFormat, StoreAppId));
}

std::shared_ptr<ui::BarButtonItem> CSUtil::createEditItem(const void* target, ui::Control::Action action)
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Only the size counts here; the bar item decides where the custom view sits.
    button->setFrame(cg::RectMake(0, 0, 24, 26));
    button->setBackgroundImage(ui::imageNamed("bianji_off.png"), ui::ControlStateNormal);
    button->setBackgroundImage(ui::imageNamed("bianji_on.png"), ui::ControlStateHighlighted);
    button->addTarget(target, std::move(action), ui::ControlEventTouchUpInside);
    return ui::BarButtonItem::createWithCustomView(button);
}

std::shared_ptr<cg::Image> CSUtil::screenShot()
{
    auto window = ui::WindowServer::shared().keyWindow();
    cg::Rect frame = window ? window->frame() : cg::RectZero;
    cg::CGFloat strip = ui::Screen::statusBarHeight;
    // The context is the window size less the status-bar strip, opaque, at screenScale: a 320 x
    // 480 window with a 20-point strip gives 320 x 460 points, 640 x 920 pixels at scale 2.
    cg::GraphicsBeginImageContextWithOptions(cg::SizeMake(frame.size.width, frame.size.height - strip), true, screenScale());
    cg::Context* context = cg::GraphicsGetCurrentContext();
    if (context && window) {
        // Shifting up by the strip pushes the status-bar rows above the top of the image, so they
        // are cut off.
        context->translateCTM(0, -strip);
        // The window's layer in its own space, wherever the window sits on the screen.
        context->translateCTM(-frame.origin.x, -frame.origin.y);
        ui::renderLayerInContext(*window->layer(), *context);
    }
    // The image must be taken before the context ends. The end also runs when nothing was drawn,
    // which keeps it paired with the begin.
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

std::shared_ptr<ns::String> CSUtil::defaultTitle()
{
    // Adding the offset turns time since the reference date into seconds since 1970, which is what
    // localTime expects.
    double now = ns::currentTime() + ns::TimeIntervalSince1970AtReferenceDate;
    // floor before the cut, so a negative fraction rounds down instead of toward zero.
    std::tm local = localTime(ns::clampedWhole<int64_t>(std::floor(now)));
    return ns::str(ns::format("我的运单%02d%02d", local.tm_mon + 1, local.tm_mday));
}

std::shared_ptr<ns::String> CSUtil::dateInFormat(int64_t seconds, std::string_view format)
{
    // An empty pattern returns "" without calling strftime.
    if (format.empty())
        return ns::str("");
    std::tm local = localTime(seconds);
    // The copy supplies the terminating null that c_str needs and a string_view may lack.
    std::string pattern(format);
    // strftime answers 0 both when the text does not fit and when it is empty, so grow the
    // buffer until it fits or the limit says the pattern prints nothing.
    for (size_t size = 128; size <= MaximumDateTextLength; size *= 2) {
        std::vector<char> buffer(size);
        size_t length = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
        // length excludes the terminating null, so the view takes exactly the printed text.
        if (length > 0)
            return ns::str(std::string_view(buffer.data(), length));
    }
    // Reached when the pattern prints nothing or needs 65536 characters or more.
    return ns::str("");
}

} // namespace toolkit
