/*
 * Implements the shared controller look as free functions that work on any ui::ViewController.
 * setTitle builds the title view, and the two button helpers make grey custom buttons wired
 * through sendToController. buildCustomUI lays out the view and decides whether a back button
 * belongs, and ActionBack either pops or dismisses. The back button dispatches through
 * sendActionBack, so a controller that implements CustomStyleTrackerProtcol gets its own
 * ActionBack at tap time.
 */
#include "toolkit/controllers/custom_tracker.h"

#include "http/http_request.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

namespace toolkit::tracker {

namespace {

constexpr double titleBarHeight = 50;
constexpr double titleSideMargin = 80;
constexpr double tabBarHeight = 49;

// Registers `action` on the button, sent to the controller for as long as it lives.
void sendToController(ui::Button& button, ui::ViewController& controller, ControllerAction action)
{
    // An empty action registers no target, so the button does nothing rather than calling an empty
    // std::function, which would throw.
    if (!action)
        return;
    // Only a weak reference is captured, so the button never keeps its screen alive; lock() at tap
    // time drops the action once the controller is gone.
    std::weak_ptr<ui::ViewController> weakController = controller.shared();
    button.addTarget(&controller, [weakController, action = std::move(action)](ui::Control& sender, ui::Event*) {
        if (auto strong = weakController.lock())
            action(*strong, sender);
    }, ui::ControlEventTouchUpInside);
}

} // namespace

cg::Color titleButtonColor() { return cg::Color(0.24609375, 0.24609375, 0.24609375, 1); }

void setTitle(ui::ViewController& controller, const std::string& title)
{
    // With a 320-point application frame the container is 320 − 160 = 160 wide, leaving the
    // 80-point margin on each side.
    double width = ui::Screen::mainScreen().applicationFrame().size.width - 2 * titleSideMargin;
    auto container = ui::View::create(cg::RectMake(titleSideMargin, 0, width, titleBarHeight));
    container->setBackgroundColor(std::nullopt);
    container->setOpaque(false);
    // 8 + 42 fills the 50-point container exactly, so the text starts 8 points below the
    // container's top.
    auto label = ui::Label::create(cg::RectMake(0, 8, width, 42));
    label->setFont(cg::Font::systemFontOfSize(19));
    label->setTextColor(cg::Color::whiteColor());
    label->setShadowColor(cg::Color::lightGrayColor());
    label->setShadowOffset(cg::Size { 0, -0.5 });
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setText(title);
    container->addSubview(label);
    controller.navigationItem()->setTitleView(container);
}

std::shared_ptr<ui::Button> createTitleButtonWithImage(ui::ViewController& controller, std::shared_ptr<cg::Image> image,
    std::shared_ptr<cg::Image> selectedImage, ControllerAction action)
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(std::move(image), ui::ControlStateNormal);
    button->setImage(std::move(selectedImage), ui::ControlStateHighlighted);
    sendToController(*button, controller, std::move(action));
    button->setFrame(cg::RectMake(0, 0, 53, 36));
    button->setImageEdgeInsets(cg::EdgeInsetsMake(8, 0, 0, 0));
    button->setTitleColor(titleButtonColor(), ui::ControlStateNormal);
    return button;
}

void createRightBarButtonItemwithName(ui::ViewController& controller, const std::string& name, ControllerAction action)
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    auto background = ui::imageNamed("icon_clear_");
    button->setBackgroundImage(background, ui::ControlStateNormal);
    button->setBackgroundImage(background, ui::ControlStateHighlighted);
    button->setTitle(name, ui::ControlStateNormal);
    button->setFrame(cg::RectMake(0, 8, 53, 36));
    button->setContentEdgeInsets(cg::EdgeInsetsMake(8, 0, 0, 0));
    button->setTitleColor(titleButtonColor(), ui::ControlStateNormal);
    sendToController(*button, controller, std::move(action));
    controller.navigationItem()->setRightBarButtonItem(ui::BarButtonItem::createWithCustomView(button));
}

void buildCustomUI(ui::ViewController& controller)
{
    auto& screen = ui::Screen::mainScreen();
    ui::NavigationController* navigation = controller.navigationController();
    double statusBar = ui::Application::sharedApplication().isStatusBarHidden() ? 0 : ui::Screen::statusBarHeight;
    double navigationBar = navigation && navigation->navigationBar() ? navigation->navigationBar()->frame().size.height : 0;
    double top = statusBar + navigationBar;
    // Measured from the full screen bounds: with a 480-point screen, a 20-point status bar and a
    // 44-point navigation bar, top is 64 and height is 480 − 64 − 49 = 367 when the tab bar stays.
    double height = screen.bounds().size.height - top;
    if (!controller.hidesBottomBarWhenPushed())
        height -= tabBarHeight;
    controller.view()->setFrame(cg::RectMake(0, top, screen.bounds().size.width, height));
    if (navigation && navigation->navigationBar())
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);

    // Systems before 5 answered the presenter as the parent; so does this check there.
    bool presented = CSUtil::systemVersion() >= 5.0f ? controller.presentingViewController() != nullptr
                                                     : controller.parentViewController() != nullptr;
    // A depth below 2 means no controller lies beneath this one; unless it was presented, the left
    // item is cleared so no back button left by an earlier call remains.
    size_t depth = navigation ? navigation->viewControllers().size() : 0;
    if (depth < 2 && !presented) {
        controller.navigationItem()->setLeftBarButtonItem(nullptr);
        return;
    }
    // The action re-dispatches through sendActionBack instead of calling ActionBack directly, so a
    // controller's own override is honoured.
    auto back = createTitleButtonWithImage(controller, ui::imageNamed("btn_return_nor.png"), ui::imageNamed("btn_return_pressed.png"),
        [](ui::ViewController& target, ui::Control& sender) { sendActionBack(target, &sender); });
    controller.navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::createWithCustomView(back));
}

void ActionBack(ui::ViewController& controller, ui::Control*)
{
    // Requests made for this controller stop before it goes: it hears nothing more from them.
    http::HttpRequest::cancelPreviousDelegate(controller.shared());
    // The HUD is hidden before leaving, so no progress HUD stays over the screen that comes next.
    TipWindow::GetInstance()->hideProgressHUD(true);
    ui::NavigationController* navigation = controller.navigationController();
    // Pops only when the stack shows its own top controller, with nothing presented over it, and
    // has one beneath it; otherwise, as for a presented root, it dismisses.
    if (navigation && navigation->topViewController() == navigation->visibleViewController()
        && navigation->viewControllers().size() > 1) {
        navigation->popViewControllerAnimated(true);
        return;
    }
    controller.dismissModalViewControllerAnimated(true);
}

void sendBuildCustomUI(ui::ViewController& controller)
{
    // The cast selects the controller's own implementation when it has one; BaseViewController's
    // default override calls back into the shared function, so both paths end in the same layout.
    if (auto* own = dynamic_cast<CustomStyleTrackerProtcol*>(&controller))
        own->buildCustomUI();
    else
        buildCustomUI(controller);
}

void sendActionBack(ui::ViewController& controller, ui::Control* sender)
{
    if (auto* own = dynamic_cast<CustomStyleTrackerProtcol*>(&controller))
        own->ActionBack(sender);
    else
        ActionBack(controller, sender);
}

} // namespace toolkit::tracker
