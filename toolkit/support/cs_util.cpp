#include "toolkit/support/cs_util.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"

namespace toolkit {

std::shared_ptr<ns::Number> CSUtil::buildVersion()
{
    auto version = ns::as<ns::String>(ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion"));
    return ns::Number::numberWithFloat(version ? version->floatValue() : 0.0f);
}

std::shared_ptr<ns::String> CSUtil::appName()
{
    return ns::as<ns::String>(ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName"));
}

float CSUtil::systemVersion()
{
    return ns::str(ns::DeviceRecord::current().systemVersion())->floatValue();
}

std::shared_ptr<ns::String> CSUtil::currentLanguage()
{
    auto languages = ns::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
    return languages ? ns::as<ns::String>(languages->firstObject()) : nullptr;
}

std::shared_ptr<ns::String> CSUtil::currentTimeZone()
{
    return ns::str(ns::DeviceRecord::current().timeZoneName());
}

std::shared_ptr<ns::OperationQueue> CSUtil::mainQueue()
{
    // The client asks from the main thread and from its update-loop thread at once.
    static ns::Lazy<ns::OperationQueue> queue([] {
        auto made = ns::OperationQueue::create();
        made->setMaxConcurrentOperationCount(3);
        return made;
    });
    return queue.get();
}

} // namespace toolkit
