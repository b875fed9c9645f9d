#include "toolkit/controllers/appearance.h"

#include "toolkit/bars/navigation_bar_look.h"
#include "toolkit/controllers/custom_tracker.h"
#include "toolkit/tab-bar/tab_bar_sugar.h"

#include "platform/ui/navigation_bar.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/view_controller.h"

namespace toolkit {

void installAppearance()
{
    ui::ViewController::setTitleSetter(&tracker::setTitle);
    // The bar draws nothing of its own: its background view and buttons are what shows.
    ui::TabBar::setDrawHook([](ui::TabBar& bar, cg::Context*, const cg::Rect&) { fixTabBar(bar); });
    ui::NavigationBar::setSubviewInserter(&bars::insertSubviewAtIndex);
}

} // namespace toolkit
