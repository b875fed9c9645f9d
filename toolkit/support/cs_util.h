// CSUtil: application and device facts, the one operation queue the service client's replies
// (and other background work of the screens) run on, the screenshot the share service sends,
// and the date texts of the order screens.
//
// Not for: settings of the application's own (user defaults), nor views beyond the screenshot.
// Rules: class operations only; every one may be called from any thread except screenShot
// (main thread, it draws the key window). The shared queue is made once, whoever asks first,
// and lives as long as the process. Local time is the C library's local zone (the machine's,
// which the device record reports by default).
#pragma once

#include "platform/foundation/number.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/string.h"
#include "platform/ui/control.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace cg {
class Image;
}

namespace ui {
class BarButtonItem;
}

namespace toolkit {

class CSUtil {
public:
    // The application's id in the platform's store, behind commentURI and downLoadURI.
    static constexpr int StoreAppId = 583416920;
    static constexpr std::string_view CommentURIFormat = "store-app://reviews?type=software&id=%d";
    static constexpr std::string_view DownLoadURIFormat = "https://store.diru.invalid/app/id%d";

    // The application has no user guide to show: always false.
    static bool shouldShowUserGuide();
    // The main bundle's "CFBundleVersion" read as a float ("1.0.0" gives 1), boxed.
    static std::shared_ptr<ns::Number> buildVersion();
    // The main bundle's "CFBundleShortVersionString"; nil when the bundle has none.
    static std::shared_ptr<ns::String> appVersion();
    // The main bundle's "CFBundleDisplayName"; nil when the bundle has none.
    static std::shared_ptr<ns::String> appName();
    // The main bundle's "CFBundleIdentifier"; nil when the bundle has none.
    static std::shared_ptr<ns::String> bundleID();
    // The device's system version read as a float: 5.1 for "5.1.1".
    static float systemVersion();
    // The first of the user-defaults array "AppleLanguages"; nil when there is none.
    static std::shared_ptr<ns::String> currentLanguage();
    // The name of the local time zone ("Asia/Shanghai").
    static std::shared_ptr<ns::String> currentTimeZone();
    // The main screen's scale as a whole number: 1 or 2.
    static float screenScale();
    // "MM/dd - MM/dd" of two times (seconds since 1970, cut to whole seconds) in local time.
    static std::shared_ptr<ns::String> formatTimeFrom(double from, double to);
    // The shared queue, three operations wide.
    static std::shared_ptr<ns::OperationQueue> mainQueue();
    // The store application's review page of this application.
    static std::shared_ptr<ns::String> commentURI();
    // The web page of this application in the store.
    static std::shared_ptr<ns::String> downLoadURI();
    // A bar button item around a 24 x 26 custom button ("bianji_off.png", "bianji_on.png" when
    // highlighted) that sends `action` on touch-up-inside. Main thread only.
    static std::shared_ptr<ui::BarButtonItem> createEditItem(const void* target, ui::Control::Action action);
    // The key window without its 20-point status-bar strip, at screenScale: 320 x 460 points
    // for a full-screen window. Nil when there is no key window. Main thread only.
    static std::shared_ptr<cg::Image> screenShot();
    // "我的运单" and today's month and day, two digits each: 我的运单0307 on 7 March.
    static std::shared_ptr<ns::String> defaultTitle();
    // The time (seconds since 1970) in local time, printed with the strftime pattern `format`.
    // Any length of output; an empty pattern (or one that prints nothing) gives "".
    static std::shared_ptr<ns::String> dateInFormat(int64_t seconds, std::string_view format);

    CSUtil() = delete;
};

} // namespace toolkit
