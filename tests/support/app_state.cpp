#include "tests/support/app_state.h"

#include "core/model/kk_model.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "toolkit/tips/tip_window.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/view_controller.h"

namespace diru::testing {

namespace {

// A launched application puts the toolkit's look on every bar and controller for the life of the
// process; the screens' fixtures show the platform's own bars unless they install the look.
void forgetInstalledLook()
{
    ui::ViewController::setTitleSetter({});
    ui::TabBar::setDrawHook({});
    ui::NavigationBar::setSubviewInserter({});
}

} // namespace

void beginAppState()
{
    ui::Application::sharedApplication().reset();
    forgetInstalledLook();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    core::KKModel::registerModelClasses();
    ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E });
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
}

void endAppState()
{
    // The tip window lives for the process: a tip left showing would cover the next case.
    toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
    ns::DeviceRecord::current().reset();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    ui::Application::sharedApplication().reset();
    forgetInstalledLook();
}

} // namespace diru::testing
