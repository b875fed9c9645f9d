// CSUtil: application and device facts, and the one operation queue the service client's
// replies (and other background work of the screens) run on.
//
// Not for: anything that draws, nor settings of the application's own (user defaults).
// Rules: class operations only; every one may be called from any thread. The shared queue is
// made once, whoever asks first, and lives as long as the process.
#pragma once

#include "platform/foundation/number.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/string.h"

#include <memory>

namespace toolkit {

class CSUtil {
public:
    // The main bundle's "CFBundleVersion" read as a float ("1.0.0" gives 1), boxed.
    static std::shared_ptr<ns::Number> buildVersion();
    // The main bundle's "CFBundleDisplayName"; nil when the bundle has none.
    static std::shared_ptr<ns::String> appName();
    // The device's system version read as a float: 5.1 for "5.1.1".
    static float systemVersion();
    // The first of the user-defaults array "AppleLanguages"; nil when there is none.
    static std::shared_ptr<ns::String> currentLanguage();
    // The name of the local time zone ("Asia/Shanghai").
    static std::shared_ptr<ns::String> currentTimeZone();
    // The shared queue, three operations wide.
    static std::shared_ptr<ns::OperationQueue> mainQueue();

    CSUtil() = delete;
};

} // namespace toolkit
