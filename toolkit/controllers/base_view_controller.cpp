/*
 * Implements the two base controllers. Each is made only through its factory, so it is shared from
 * birth, and each sends its look through buildCustomUI when the view loads. The table controller
 * replaces the view with a table the size of the application frame that stretches with its parent,
 * and tableView reads that table back by casting the view.
 */
#include "toolkit/controllers/base_view_controller.h"

#include "platform/ui/screen.h"

namespace toolkit {

std::shared_ptr<BaseViewController> BaseViewController::create()
{
    return std::shared_ptr<BaseViewController>(new BaseViewController);
}

// The look is the whole set-up; there is nothing of the platform's to run first.
void BaseViewController::viewDidLoad() { buildCustomUI(); }

// Every orientation is refused, so a subclass has to override this to rotate.
bool BaseViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const { return false; }

std::shared_ptr<BaseTableViewController> BaseTableViewController::create(ui::TableViewStyle style)
{
    return std::shared_ptr<BaseTableViewController>(new BaseTableViewController(style));
}

std::shared_ptr<ui::TableView> BaseTableViewController::tableView()
{
    // Returns null if the view has been replaced by something that is not a table, because
    // dynamic_pointer_cast yields null instead of throwing.
    return std::dynamic_pointer_cast<ui::TableView>(view());
}

void BaseTableViewController::loadView()
{
    auto table = ui::TableView::create(ui::Screen::mainScreen().applicationFrame(), m_style);
    table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(table);
}

void BaseTableViewController::viewDidLoad() { buildCustomUI(); }

} // namespace toolkit
