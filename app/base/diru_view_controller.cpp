/*
 * Builds the application's own title bar and a content view under it for every screen, hides the
 * platform's navigation bar, and supplies the back action. viewDidLoad sets the background, then
 * calls setTitle(nullptr), which makes the bar through ensureTitleView. Only after that does it
 * size the content view from the bar's frame, and it ends with buildCustomUI, which adds a back
 * button after a short delay when the screen is pushed or presented. The bar finds its logo and
 * label again by tag, so either setTitle overload can be called repeatedly. The long-press
 * recogniser is attached to the bar when the screen will appear and detached when it will
 * disappear.
 */
#include "app/base/diru_view_controller.h"

#include "app/base/vavar_share_server.h"
#include "http/http_request.h"

#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/run_loop.h"
#include "platform/graphics/text.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"

namespace app {

namespace {

const cg::Color TitleOrange { 0.859375, 0.32421875, 0.01171875, 1 };

} // namespace

std::shared_ptr<DIruViewController> DIruViewController::create()
{
    // A plain new is needed because the constructor is protected, which std::make_shared cannot
    // reach.
    return std::shared_ptr<DIruViewController>(new DIruViewController);
}

DIruViewController::DIruViewController() = default;

DIruViewController::~DIruViewController()
{
    // The delayed back button names this object; a later object at the same address must not get it.
    ns::cancelPreviousPerformRequests(this);
}

void DIruViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The bar is hidden again on every appearance because a screen pushed above may have shown it;
    // the courier guide's in-app browser does.
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    // The recogniser is made once and reused; viewWillDisappear takes it off the bar again.
    if (m_enable_snap_shot_gesture)
        addScreenShotGesture();
}

void DIruViewController::viewWillDisappear(bool animated)
{
    removeScreenShotGesture();
    ui::ViewController::viewWillDisappear(animated);
}

void DIruViewController::viewDidLoad()
{
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    ui::ViewController::viewDidLoad();

    auto& root = view();
    root->setBackgroundColor(cg::Color::colorWithPatternImage(ui::imageNamed("main_bg.png")));
    // This call makes the title bar, so it must come before the content view is measured from the
    // bar's frame.
    setTitle(nullptr);

    // The content view starts ContentOverlap above the bar's bottom. With a 50-point bar at y 0,
    // top is 43; on a 460-point root with a visible 49-point tab bar, height is 460 - 43 - 49 =
    // 368.
    cg::CGFloat top = cg::RectGetMaxY(m_title_view->frame()) - ContentOverlap;
    cg::CGFloat height = root->frame().size.height - top;
    if (!hidesBottomBarWhenPushed()) {
        if (auto* tabs = tabBarController())
            height -= tabs->tabBar()->bounds().size.height;
    }
    auto content = ui::View::create(cg::RectMake(0, top, root->frame().size.width, height));
    m_content_view = content;
    // The content view goes below the bar, so the bar's lower 7 points cover the content's top.
    root->insertSubviewBelow(content, m_title_view.get());

    // Runs after the content view exists; a subclass's own viewDidLoad continues after this
    // returns.
    buildCustomUI();
}

// The old content view leaves its superview, and nil leaves no content view. The new view is
// placed below the bar at its own frame, not resized.
void DIruViewController::setContentView(std::shared_ptr<ui::View> view)
{
    if (m_content_view)
        m_content_view->removeFromSuperview();
    m_content_view = std::move(view);
    if (m_content_view)
        this->view()->insertSubviewBelow(m_content_view, m_title_view.get());
}

void DIruViewController::viewDidUnload()
{
    // Only the bar is released, so the next viewDidLoad builds a fresh one through setTitle.
    m_title_view = nullptr;
}

// Returns a reference to the member, so callers see the bar that exists after this call. The first
// call makes it full application width and TitleBarHeight high, with its image as layer contents,
// and adds it on top of the root view.
const std::shared_ptr<ui::View>& DIruViewController::ensureTitleView()
{
    if (!m_title_view) {
        auto bar = ui::View::create(cg::RectMake(0, 0, ui::Screen::mainScreen().applicationFrame().size.width, TitleBarHeight));
        bar->setBackgroundColor(cg::Color::clearColor());
        bar->layer()->setContents(std::shared_ptr<const cg::Image>(ui::imageNamed("title_bg.png")));
        m_title_view = bar;
        view()->addSubview(bar);
    }
    return m_title_view;
}

void DIruViewController::setTitle(std::string title)
{
    auto& bar = ensureTitleView();
    // The bar itself is excluded in case its own tag matches, so the bar is never removed.
    if (auto logo = bar->viewWithTag(LogoTag); logo && logo != bar)
        logo->removeFromSuperview();

    // The label is found again by tag and restyled on every call, so changing the title never adds
    // a second label.
    auto label = std::dynamic_pointer_cast<ui::Label>(bar->viewWithTag(TitleLabelTag));
    if (!label) {
        cg::CGFloat width = ui::Screen::mainScreen().applicationFrame().size.width;
        label = ui::Label::create(cg::RectMake(50, -5, width - 100, 50));
        label->setTag(TitleLabelTag);
    }
    label->setFont(cg::Font::systemFontOfSize(19));
    label->setShadowColor(cg::Color::lightGrayColor());
    label->setShadowOffset({ 0, -0.5 });
    label->setText(title);
    label->setTextColor(TitleOrange);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(cg::TextAlignment::Center);

    // The frame fits the text within the view width minus 120 and 30 points, centred 4 points
    // above the bar's centre. For a bar centred at (160, 25) and text 80 × 23, this gives x = 120,
    // y = 9.5.
    cg::Size size = cg::sizeWithFont(title, label->font(), cg::Size { view()->bounds().size.width - 120, 30 }, cg::LineBreakMode::Clip);
    cg::Point centre = bar->center();
    label->setFrame(cg::RectMake(centre.x - size.width / 2, centre.y - size.height / 2 - 4, size.width, size.height));
    bar->addSubview(label);
}

void DIruViewController::setTitle(std::nullptr_t)
{
    auto& bar = ensureTitleView();
    if (auto label = bar->viewWithTag(TitleLabelTag); label && label != bar)
        label->removeFromSuperview();
    // If a logo already exists, nothing is added, so repeated calls never stack logos.
    if (auto logo = bar->viewWithTag(LogoTag); logo && logo != bar)
        return;
    auto logo = ui::ImageView::createWithImage(ui::imageNamed("title_icon_ex.png"));
    logo->setCenter(bar->center());
    logo->setTag(LogoTag);
    // Index 0 keeps the logo behind the bar buttons.
    bar->insertSubviewAtIndex(logo, 0);
}

void DIruViewController::setRightBarButton(std::shared_ptr<ui::Button> button)
{
    if (m_right_bar_button)
        m_right_bar_button->removeFromSuperview();
    m_right_bar_button = std::move(button);
    if (!m_right_bar_button)
        return;
    cg::CGFloat width = m_right_bar_button->frame().size.width;
    // The width is kept and the button sits 10 points from the right edge at y 6, 31 high. A
    // 60-wide button on a 320-wide screen lands at x 250.
    m_right_bar_button->setFrame(cg::RectMake(ui::Screen::mainScreen().applicationFrame().size.width - width - 10, 6, width, 31));
    ensureTitleView()->addSubview(m_right_bar_button);
}

void DIruViewController::setLeftBarButton(std::shared_ptr<ui::Button> button)
{
    if (m_left_bar_button)
        m_left_bar_button->removeFromSuperview();
    m_left_bar_button = std::move(button);
    if (!m_left_bar_button)
        return;
    cg::Size size = m_left_bar_button->frame().size;
    cg::CGFloat barHeight = ensureTitleView()->frame().size.height;
    // The button is centred in the bar minus 8 points. A 30-high button in a 50-high bar gets y =
    // (50 - 8 - 30) / 2 = 6.
    m_left_bar_button->setFrame(cg::RectMake(10, (barHeight - 8 - size.height) / 2, size.width, size.height));
    // Over the title bar, on the root view, so that it keeps its place whatever the bar holds.
    view()->addSubview(m_left_bar_button);
}

void DIruViewController::buildCustomUI()
{
    // On system 5.0 and later a presented screen is detected through presentingViewController, and
    // otherwise through parentViewController.
    ui::ViewController* presenting = toolkit::CSUtil::systemVersion() >= 5.0f ? presentingViewController() : parentViewController();
    auto* navigation = navigationController();
    size_t depth = navigation ? navigation->viewControllers().size() : 0;
    // A screen alone in its stack and not presented gets no back button, and any earlier one is
    // removed.
    if (depth < 2 && !presenting) {
        setLeftBarButton(nullptr);
        return;
    }

    auto normal = ui::imageNamed("btn_return_nor.png");
    // If the image is missing, the button gets a zero frame.
    auto button = ui::Button::create(normal ? cg::RectMake(0, 0, normal->size().width, normal->size().height) : cg::RectZero);
    button->setImage(normal, ui::ControlStateNormal);
    button->setImage(ui::imageNamed("btn_return_pressed.png"), ui::ControlStateHighlighted);
    button->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionBack(&sender); }, ui::ControlEventTouchUpInside);
    std::weak_ptr<ui::ViewController> weak = shared();
    // The delayed call holds only a weak reference, so a controller already gone gets nothing. The
    // request is keyed on this, which the destructor cancels.
    ns::performAfterDelay(this, [weak, button] {
        if (auto self = std::static_pointer_cast<DIruViewController>(weak.lock()))
            self->setLeftBarButton(button);
    }, 0.1);
}

void DIruViewController::ActionBack(ui::Control*)
{
    // Requests made for this screen stop before it goes: it hears nothing more from them.
    http::HttpRequest::cancelPreviousDelegate(shared());
    // The progress HUD is hidden so that it does not outlive the screen.
    toolkit::TipWindow::GetInstance()->hideProgressHUD(true);

    auto* navigation = navigationController();
    // The top controller is popped only when nothing is presented over the stack (top equals
    // visible) and more than one controller is on it. Any other case dismisses modally.
    if (navigation && navigation->topViewController() == navigation->visibleViewController() && navigation->viewControllers().size() > 1)
        navigation->popViewControllerAnimated(true);
    else
        dismissModalViewControllerAnimated(true);
}

void DIruViewController::didReceiveMemoryWarning()
{
    // Before system 6.0 the base class handles the warning.
    if (toolkit::CSUtil::systemVersion() < 6.0f) {
        ui::ViewController::didReceiveMemoryWarning();
        return;
    }
    if (isViewLoaded() && !view()->window()) {
        // keep holds a reference so the controller outlives the unload steps.
        auto keep = shared();
        // viewWillUnload runs before the view goes and viewDidUnload after. The next access to
        // view loads it again through viewDidLoad.
        ns::runOnMain([this] { viewWillUnload(); }, true);
        view()->removeFromSuperview();
        setView(nullptr);
        ns::runOnMain([this] { viewDidUnload(); }, true);
    }
}

void DIruViewController::addScreenShotGesture()
{
    if (!m_screen_shot_gesture) {
        std::weak_ptr<ui::ViewController> weak = shared();
        // The closure holds a weak reference, so the recogniser that this controller owns does not
        // keep the controller alive.
        m_screen_shot_gesture = ui::LongPressGestureRecognizer::create([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<DIruViewController>(weak.lock()))
                self->handelLongPressEvent(recognizer);
        });
    }
    // Nothing is attached until the title bar exists.
    if (m_title_view)
        m_title_view->addGestureRecognizer(m_screen_shot_gesture);
}

void DIruViewController::removeScreenShotGesture()
{
    if (m_screen_shot_gesture && m_title_view)
        m_title_view->removeGestureRecognizer(m_screen_shot_gesture.get());
}

void DIruViewController::handelLongPressEvent(ui::GestureRecognizer& recognizer)
{
    // Only the Began state acts, so one long press opens one sheet rather than one for each state
    // change.
    if (recognizer.state() != ui::GestureRecognizerState::Began)
        return;
    VavarShareServer::sharedVavarShareServer()->shareScreenShotWithActionSheetTitle("截图分享");
}

} // namespace app
