/*
 * Builds the grid panel once from the configuration and its theme, tags every part, and lays the
 * parts out again on each layoutSubviews. The panel only forwards taps to its weak delegate: a
 * platform tap by its tag, and the cancel button as a cancel. The panel screen base creates the
 * panel through makePanel and sizes it with panelHeight. It moves the panel up or down in the
 * window's hooks and acts on each routeMenuChoice result with close or changeToViewController. The
 * grid screen supplies the panel, the grid height and the network test.
 */
#include "share/share_menu_view.h"

#include "share/share_config.h"
#include "share/share_theme.h"
#include "share/share_utility.h"

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace share {

// VVSocialShareMenuView

VVSocialShareMenuView::VVSocialShareMenuView()
    : ui::View(cg::RectZero)
{
}

std::shared_ptr<VVSocialShareMenuView> VVSocialShareMenuView::create()
{
    std::shared_ptr<VVSocialShareMenuView> view(new VVSocialShareMenuView());
    // build runs after construction and gives every part its tag, so that layOut and
    // selectPlatform can find the parts later.
    view->build();
    return view;
}

void VVSocialShareMenuView::build()
{
    auto theme = VVSocialShareConfig::currentConfig()->theme;
    setBackgroundColor(cg::Color::whiteColor());

    auto header = ui::ImageView::create();
    header->setTag(HeaderTag);
    header->setImage(theme ? theme->headerImage() : nullptr);
    addSubview(header);
    auto title = ui::Label::create();
    title->setTag(TitleTag);
    title->setText("分享到:");
    title->setFont(cg::Font::systemFontOfSize(16));
    if (theme && theme->headerTitleColor())
        title->setTextColor(*theme->headerTitleColor());
    title->setBackgroundColor(cg::Color::clearColor());
    header->addSubview(title);
    auto icon = ui::ImageView::create();
    icon->setTag(HeaderIconTag);
    icon->setImage(theme ? theme->headerIcon() : nullptr);
    header->addSubview(icon);

    auto footer = ui::View::create();
    footer->setTag(FooterTag);
    if (theme && theme->menuFooterImage())
        footer->setBackgroundColor(cg::Color::colorWithPatternImage(theme->menuFooterImage()));
    addSubview(footer);
    auto cancel = ui::Button::buttonWithType(ui::ButtonType::Custom);
    cancel->setTag(CancelButtonTag);
    auto cancelImage = theme ? theme->menuCancelButtonImage() : nullptr;
    // Caps of two points left and right let the cancel image stretch across the footer without
    // distorting its ends; with no image, the background image is nil.
    cancel->setBackgroundImage(cancelImage ? cancelImage->resizableImageWithCapInsets({ 0, 2, 0, 2 }) : nullptr, ui::ControlStateNormal);
    // Title and colour are set for both states, so the text stays the same while the button is
    // pressed.
    for (unsigned state : { ui::ControlStateNormal, ui::ControlStateHighlighted }) {
        cancel->setTitle(std::string("取消"), state);
        cancel->setTitleColor(theme ? theme->menuCancelButtonTitleColor() : std::nullopt, state);
    }
    cancel->titleLabel()->setFont(cg::Font::systemFontOfSize(16));
    // The cancel tap only reaches the delegate through doClose; the panel never closes itself.
    cancel->addTarget(this, [this](ui::Control&, ui::Event*) { doClose(); }, ui::ControlEventTouchUpInside);
    footer->addSubview(cancel);

    auto platforms = enabledPlatforms();
    for (size_t i = 0; i < platforms.size(); ++i) {
        auto button = VVSocialShareMenuButton::create();
        // Platform i gets tag 500 + i, so the third platform (index 2) is 502; selectPlatform
        // subtracts the base again.
        button->setTag(FirstPlatformTag + static_cast<long>(i));
        button->setBackgroundColor(cg::Color::clearColor());
        button->setImage(VVSocialShareUtility::getBundleSourceImage("sharemenu_normal/VVSocialShareMenuButton_" + platforms[i] + ".png"),
            ui::ControlStateNormal);
        // A type the configuration does not name gets a nil title, so the button's layout skips
        // its label.
        button->setTitle(displayNameOf(platforms[i]), ui::ControlStateNormal);
        button->titleLabel()->setFont(cg::Font::systemFontOfSize(12));
        button->titleLabel()->setTextAlignment(cg::TextAlignment::Center);
        button->setTitleColor(theme ? theme->menuCharacterColor() : std::nullopt, ui::ControlStateNormal);
        button->addTarget(this, [this](ui::Control& sender, ui::Event*) { selectPlatform(sender); }, ui::ControlEventTouchUpInside);
        addSubview(button);
    }
}

void VVSocialShareMenuView::selectPlatform(const ui::View& button)
{
    // The list is read again at tap time, so the tag maps into the current list, and an index
    // outside it is ignored.
    auto platforms = enabledPlatforms();
    long index = button.tag() - FirstPlatformTag;
    if (index < 0 || static_cast<size_t>(index) >= platforms.size())
        return;
    if (auto target = delegate.lock())
        target->selectPlatformWithShareType(platforms[static_cast<size_t>(index)]);
}

void VVSocialShareMenuView::doClose()
{
    // With no live delegate, a cancel does nothing.
    if (auto target = delegate.lock())
        target->shareMenuDidCancel();
}

void VVSocialShareMenuView::layOut(bool landscape)
{
    auto size = frame().size;
    if (auto header = viewWithTag(HeaderTag)) {
        header->setFrame(cg::RectMake(0, 0, size.width, 45));
        if (auto title = header->viewWithTag(TitleTag))
            title->setFrame(cg::RectMake(40, 8, 100, 30));
        if (auto icon = header->viewWithTag(HeaderIconTag))
            icon->setFrame(cg::RectMake(12, 15, 19, 17));
    }
    if (auto footer = viewWithTag(FooterTag)) {
        // Upright the footer keeps the phone's width whatever the panel's.
        double width = landscape ? size.width : 320;
        footer->setFrame(cg::RectMake(0, size.height - 62, width, 62));
        if (auto cancel = footer->viewWithTag(CancelButtonTag))
            cancel->setFrame(cg::RectMake(11, 6, width - 22, 42));
    }
    // The columns match menu_layout::gridColumns, with 12 points of margin on each side: a
    // 320-wide panel upright has cells (320 − 24) / 4 = 74 wide.
    int columns = landscape ? 5 : 4;
    double width = (size.width - 24) / columns;
    // Walks tags upward from 500 until one is missing, so it lays out exactly the contiguous
    // buttons that build added.
    for (size_t i = 0;; ++i) {
        auto button = std::dynamic_pointer_cast<ui::Button>(viewWithTag(FirstPlatformTag + static_cast<long>(i)));
        if (!button)
            break;
        // Rows start 59 points down, below the 45-point header, and are 74 high, the same row
        // height gridPanelHeight adds: upright, button 5 sits in column 1, row 1, at x = 86, y =
        // 133.
        button->setFrame(cg::RectMake(12 + static_cast<double>(i % columns) * width, 59 + static_cast<double>(i / columns) * 74, width, 74));
        button->setContentEdgeInsets({ 0, 0, 0, 0 });
        // VVSocialShareMenuButton reads these: the picture's area is the cell less 5 at the top,
        // 31 at the bottom and the side insets, and only the title's 50 and 8 count, leaving a
        // 16-point band.
        button->setImageEdgeInsets(landscape ? cg::EdgeInsets { 5, 26, 31, 26 } : cg::EdgeInsets { 5, 18, 31, 18 });
        button->setTitleEdgeInsets(landscape ? cg::EdgeInsets { 50, -28, 8, 8 } : cg::EdgeInsets { 50, -26, 8, 11 });
    }
}

void VVSocialShareMenuView::setHorizontalFrame() { layOut(true); }

void VVSocialShareMenuView::setVerticalFrame() { layOut(false); }

void VVSocialShareMenuView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // The orientation comes from the status bar, not from the panel's own size.
    if (menu_layout::isLandscape(ui::Application::sharedApplication().statusBarOrientation()))
        setHorizontalFrame();
    else
        setVerticalFrame();
}

// VVSocialSharePanelMenuViewController

void VVSocialSharePanelMenuViewController::loadView()
{
    VVSocialShareBaseViewController::loadView();
    // The screen is its own panel delegate, held weakly, so the panel does not keep the screen
    // alive.
    std::weak_ptr<VVSocialShareMenuViewDelegate> delegate = std::dynamic_pointer_cast<VVSocialSharePanelMenuViewController>(shared());
    m_menuView = makePanel(delegate);
    view()->setBackgroundColor(cg::Color::clearColor());
    view()->addSubview(m_menuView);
    // The mask is set after placement and keeps the panel full width on the bottom edge when the
    // view changes size.
    placePanel(interfaceOrientation());
    m_menuView->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
}

void VVSocialSharePanelMenuViewController::placePanel(ui::InterfaceOrientation orientation)
{
    auto area = view()->bounds().size;
    double height = panelHeight(orientation);
    m_menuView->setBounds(cg::RectMake(0, 0, area.width, height));
    // Puts the bottom edge on the view's bottom: a 285-high panel in a 480-high view is centred at
    // y = 337.5.
    m_menuView->setCenter({ area.width / 2, area.height - height / 2 });
}

void VVSocialSharePanelMenuViewController::setPanelCenterY(bool risen)
{
    auto area = view()->bounds().size;
    double half = m_menuView->bounds().size.height / 2;
    // Risen puts the panel's bottom on the view's bottom; lowered puts its top there, just off
    // screen.
    m_menuView->setCenter({ area.width / 2, risen ? area.height - half : area.height + half });
}

// The panel starts lowered on show; the foreground hook raises it.
void VVSocialSharePanelMenuViewController::viewControllerWillShow() { setPanelCenterY(false); }

void VVSocialSharePanelMenuViewController::viewControllerWillOnForeground() { setPanelCenterY(true); }

void VVSocialSharePanelMenuViewController::viewControllerWillOnBackground() { setPanelCenterY(false); }

void VVSocialSharePanelMenuViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double)
{
    // A rotation before loadView finds no panel to place.
    if (m_menuView)
        placePanel(orientation);
}

void VVSocialSharePanelMenuViewController::shareMenuDidCancel()
{
    // The cancel is reported before closing, and only when a block was given.
    if (m_callback)
        m_callback(VVSocialShareResultCancel, std::nullopt, nullptr, nullptr);
    close(true);
}

void VVSocialSharePanelMenuViewController::selectPlatformWithShareType(const std::string& shareType)
{
    // The overlay may let this screen go while routing: keep it for the rest of the call.
    auto self = sharedScreen();
    // Warning alerts name this screen as delegate, weakly, so clickedButtonAtIndex handles their
    // buttons.
    std::weak_ptr<ui::AlertViewDelegate> alertDelegate = std::dynamic_pointer_cast<VVSocialSharePanelMenuViewController>(self);
    auto routing = routeMenuChoice(shareType, content, m_callback, alertDelegate, testsNetwork());
    // Warned and Ignored leave the menu as it is, and so does a ChangeOver without a screen.
    if (routing.route == MenuRoute::HandedOn)
        close(true);
    else if (routing.route == MenuRoute::ChangeOver && routing.screen)
        changeToViewController(routing.screen);
}

void VVSocialSharePanelMenuViewController::clickedButtonAtIndex(ui::AlertView&, long index)
{
    // The alert took the key; the menu's window has it again.
    if (auto window = VVSocialShareWindow::current())
        window->makeKeyAndVisible();
    openMailApplicationFromAlertButton(index);
}

// VVSocialShareMenuViewController

std::shared_ptr<VVSocialShareMenuViewController> VVSocialShareMenuViewController::initWithShareContent(
    const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler callback)
{
    std::shared_ptr<VVSocialShareMenuViewController> screen(new VVSocialShareMenuViewController(std::move(callback)));
    // The content is set after construction; it is read only when a platform is chosen.
    screen->content = content;
    return screen;
}

std::shared_ptr<ui::View> VVSocialShareMenuViewController::makePanel(const std::weak_ptr<VVSocialShareMenuViewDelegate>& delegate) const
{
    auto panel = VVSocialShareMenuView::create();
    panel->delegate = delegate;
    return panel;
}

double VVSocialShareMenuViewController::panelHeight(ui::InterfaceOrientation orientation) const
{
    // The height follows the enabled list at call time: six platforms on the side give 5 columns,
    // 2 rows and 137 + 148 = 285.
    return menu_layout::gridPanelHeight(enabledPlatforms().size(), orientation);
}

} // namespace share
