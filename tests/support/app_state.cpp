#include "tests/support/app_state.h"

#include "core/model/kk_model.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"

namespace diru::testing {

void beginAppState()
{
    ui::Application::sharedApplication().reset();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    core::KKModel::registerModelClasses();
    ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E });
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
}

void endAppState()
{
    ns::DeviceRecord::current().reset();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    ui::Application::sharedApplication().reset();
}

} // namespace diru::testing
