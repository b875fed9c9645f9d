// BaseViewController and BaseTableViewController: controllers that dress themselves with the
// shared controller look (custom_tracker.h) when their view loads.
//
// For: screens that want the look without writing it: subclass, build the content in
// viewDidLoad after calling the base (or in an own buildCustomUI), and use the helpers for
// title buttons. Overriding buildCustomUI or ActionBack replaces the shared behaviour for that
// screen, and the back button calls the override.
// Not for: screens that draw their own title bar (they derive from ui::ViewController).
// Rules: main thread only; shared from birth (create, or a subclass's own factory).
// viewDidLoad sends buildCustomUI and nothing else. BaseViewController answers no to every
// rotation.
#pragma once

#include "toolkit/controllers/custom_tracker.h"

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>

namespace toolkit {

class BaseViewController : public ui::ViewController, public CustomStyleTrackerProtcol {
public:
    static std::shared_ptr<BaseViewController> create();
    std::string_view className() const override { return "BaseViewController"; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    // The shared look; override for a screen of its own.
    void buildCustomUI() override { tracker::buildCustomUI(*this); }
    void ActionBack(ui::Control* sender) override { tracker::ActionBack(*this, sender); }

    std::shared_ptr<ui::Button> createTitleButtonWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<cg::Image> selectedImage,
        tracker::ControllerAction action)
    {
        return tracker::createTitleButtonWithImage(*this, std::move(image), std::move(selectedImage), std::move(action));
    }
    void createRightBarButtonItemwithName(const std::string& name, tracker::ControllerAction action)
    {
        tracker::createRightBarButtonItemwithName(*this, name, std::move(action));
    }

protected:
    BaseViewController() = default;
};

// A controller whose view is a table filling the application frame.
class BaseTableViewController : public ui::ViewController, public CustomStyleTrackerProtcol {
public:
    static std::shared_ptr<BaseTableViewController> create(ui::TableViewStyle style = ui::TableViewStyle::Plain);
    std::string_view className() const override { return "BaseTableViewController"; }

    // The table, made with the view.
    std::shared_ptr<ui::TableView> tableView();
    ui::TableViewStyle style() const { return m_style; }

    void loadView() override;
    void viewDidLoad() override;

    void buildCustomUI() override { tracker::buildCustomUI(*this); }
    void ActionBack(ui::Control* sender) override { tracker::ActionBack(*this, sender); }

    std::shared_ptr<ui::Button> createTitleButtonWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<cg::Image> selectedImage,
        tracker::ControllerAction action)
    {
        return tracker::createTitleButtonWithImage(*this, std::move(image), std::move(selectedImage), std::move(action));
    }
    void createRightBarButtonItemwithName(const std::string& name, tracker::ControllerAction action)
    {
        tracker::createRightBarButtonItemwithName(*this, name, std::move(action));
    }

protected:
    explicit BaseTableViewController(ui::TableViewStyle style)
        : m_style(style)
    {
    }

private:
    ui::TableViewStyle m_style;
};

} // namespace toolkit
