/*
 * Counts running activities in a shared instance. It shows the status bar's network indicator when
 * the count rises to 1 and hides it when the count falls back to 0.
 */
#include "toolkit/web-cache/network_activity_indicator.h"

#include "platform/foundation/dispatch.h"
#include "platform/ui/application.h"

namespace toolkit {

std::shared_ptr<WdNetworkActivityIndicator> WdNetworkActivityIndicator::sharedActivityIndicator()
{
    static ns::Lazy<WdNetworkActivityIndicator> shared([] { return std::make_shared<WdNetworkActivityIndicator>(Token {}); });
    return shared.get();
}

void WdNetworkActivityIndicator::startActivity()
{
    if (++m_count == 1)
        setIndicatorVisible(true);
}

void WdNetworkActivityIndicator::stopActivity()
{
    // The count never goes below zero.
    if (m_count == 0)
        return;
    if (--m_count == 0)
        setIndicatorVisible(false);
}

void WdNetworkActivityIndicator::setIndicatorVisible(bool visible)
{
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(visible);
}

} // namespace toolkit
