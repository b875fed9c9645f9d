/*
 * Builds and lays out the system-style share panel and its controller. The view holds a
 * stretchable background with a cancel button on it, plus one menu button per enabled platform,
 * each tagged by its index. Taps go to the weak delegate as a platform choice or a cancel. Layout
 * uses three columns in portrait and four in landscape, chosen from the status bar orientation,
 * and the controller creates the panel and asks menu_layout for its height.
 */
#include "share/share_system_menu.h"

#include "share/share_utility.h"

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

namespace share {

VVSocialShareSystemMenuView::VVSocialShareSystemMenuView()
    : ui::View(cg::RectZero)
{
}

std::shared_ptr<VVSocialShareSystemMenuView> VVSocialShareSystemMenuView::create()
{
    // The view is made only through create, so every panel has its subviews before it is returned.
    std::shared_ptr<VVSocialShareSystemMenuView> view(new VVSocialShareSystemMenuView());
    view->build();
    return view;
}

void VVSocialShareSystemMenuView::build()
{
    setBackgroundColor(cg::Color::clearColor());

    auto backgroundImage = VVSocialShareUtility::getBundleSourceImage(std::string("common_system/VVSocialShareSystemBackground.png"));
    auto background = ui::ImageView::create();
    // A missing bundle image leaves the background image nil; the cap insets keep 60 points at the
    // top and 8 at the bottom from stretching.
    background->setImage(backgroundImage ? backgroundImage->resizableImageWithCapInsets({ 60, 4, 8, 4 }) : nullptr);
    background->setTag(BackgroundTag);
    background->setUserInteractionEnabled(true);
    addSubview(background);

    auto cancelImage = VVSocialShareUtility::getBundleSourceImage(std::string("common_system/VVSocialShareSystemMenuCancelButton.png"));
    auto cancel = ui::Button::buttonWithType(ui::ButtonType::Custom);
    cancel->setTag(CancelButtonTag);
    cancel->setBackgroundImage(cancelImage ? cancelImage->resizableImageWithCapInsets({ 12, 12, 12, 12 }) : nullptr, ui::ControlStateNormal);
    cancel->setTitle(std::string("取消"), ui::ControlStateNormal);
    cancel->setTitle(std::string("取消"), ui::ControlStateHighlighted);
    cancel->setTitleColor(cg::Color::whiteColor(), ui::ControlStateNormal);
    cancel->setTitleColor(cg::Color::whiteColor(), ui::ControlStateHighlighted);
    cancel->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(20));
    cancel->addTarget(this, [this](ui::Control&, ui::Event*) { doClose(); }, ui::ControlEventTouchUpInside);
    background->addSubview(cancel);

    auto platforms = enabledPlatforms();
    for (size_t i = 0; i < platforms.size(); ++i) {
        auto button = VVSocialShareMenuButton::create();
        // Tags run FirstPlatformTag + i in enabledPlatforms order, and selectPlatform and layOut
        // find the buttons only by these tags. The buttons sit on the view itself, not on the
        // background.
        button->setTag(FirstPlatformTag + static_cast<long>(i));
        button->setBackgroundColor(cg::Color::clearColor());
        button->setImage(VVSocialShareUtility::getBundleSourceImage("sharemenu_system/VVSocialShareSystemMenuButton_" + platforms[i] + ".png"),
            ui::ControlStateNormal);
        button->setTitle(displayNameOf(platforms[i]), ui::ControlStateNormal);
        button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(12));
        button->titleLabel()->setTextAlignment(cg::TextAlignment::Center);
        button->setTitleColor(cg::Color::whiteColor(), ui::ControlStateNormal);
        button->addTarget(this, [this](ui::Control& sender, ui::Event*) { selectPlatform(sender); }, ui::ControlEventTouchUpInside);
        addSubview(button);
    }
}

void VVSocialShareSystemMenuView::selectPlatform(const ui::View& button)
{
    auto platforms = enabledPlatforms();
    // The list is read again at tap time and a tag outside it is dropped: with two platforms, tag
    // FirstPlatformTag + 2 gives index 2 and no call.
    long index = button.tag() - FirstPlatformTag;
    if (index < 0 || static_cast<size_t>(index) >= platforms.size())
        return;
    // If the delegate is gone, the tap does nothing.
    if (auto target = delegate.lock())
        target->selectPlatformWithShareType(platforms[static_cast<size_t>(index)]);
}

void VVSocialShareSystemMenuView::doClose()
{
    if (auto target = delegate.lock())
        target->shareMenuDidCancel();
}

namespace {

// Lays the panel out: `columns` across, buttons starting `top` points down, the cancel button
// centred `cancelWidth` wide (or inset 24 on each side when none is given).
void layOut(ui::View& panel, int columns, double top, std::optional<double> cancelWidth, cg::EdgeInsets imageInsets)
{
    auto size = panel.frame().size;
    auto background = panel.viewWithTag(VVSocialShareSystemMenuView::BackgroundTag);
    if (!background)
        return;
    background->setFrame(cg::RectMake(0, 0, size.width, size.height));
    auto area = background->frame().size;
    if (auto cancel = background->viewWithTag(VVSocialShareSystemMenuView::CancelButtonTag)) {
        // With no width given, the cancel button spans the background less 24 on each side; with a
        // width it is centred, so a 480-wide area and width 236 give x 122. Either way it is 47
        // high with its top 65 above the bottom edge.
        double width = cancelWidth.value_or(area.width - 48);
        double x = cancelWidth ? (area.width - width) / 2 : 24;
        cancel->setFrame(cg::RectMake(x, area.height - 65, width, 47));
    }
    double width = size.width / columns;
    // Walks the tags upward from FirstPlatformTag and stops at the first one that is missing, is
    // not a button or is not directly on the panel. Each cell is width / columns wide and 102
    // high: in portrait at width 320, button 4 falls in column 1, row 1, framed at x 106.7, y 120.
    for (size_t i = 0;; ++i) {
        auto view = panel.viewWithTag(VVSocialShareSystemMenuView::FirstPlatformTag + static_cast<long>(i));
        auto button = std::dynamic_pointer_cast<ui::Button>(view);
        if (!button || button->superview() != &panel)
            break;
        double column = static_cast<double>(i % columns);
        double row = static_cast<double>(i / columns);
        button->setFrame(cg::RectMake(column * width, row * 102 + top, width, 102));
        button->setContentEdgeInsets({ 0, 0, 0, 0 });
        button->setImageEdgeInsets(imageInsets);
        button->setTitleEdgeInsets({ 65, -35, -10, 20 });
    }
}

} // namespace

void VVSocialShareSystemMenuView::setVerticalFrame() { layOut(*this, 3, 18, std::nullopt, { 22, 25, 22, 24 }); }

void VVSocialShareSystemMenuView::setHorizontalFrame() { layOut(*this, 4, 8, 236.0, { 22, 32, 22, 32 }); }

void VVSocialShareSystemMenuView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Chosen again on every layout pass from the status bar orientation.
    if (menu_layout::isLandscape(ui::Application::sharedApplication().statusBarOrientation()))
        setHorizontalFrame();
    else
        setVerticalFrame();
}

std::shared_ptr<VVSocialShareSystemMenuViewController> VVSocialShareSystemMenuViewController::initWithShareContent(
    const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler callback)
{
    std::shared_ptr<VVSocialShareSystemMenuViewController> screen(new VVSocialShareSystemMenuViewController(std::move(callback)));
    screen->content = content;
    return screen;
}

std::shared_ptr<ui::View> VVSocialShareSystemMenuViewController::makePanel(const std::weak_ptr<VVSocialShareMenuViewDelegate>& delegate) const
{
    auto panel = VVSocialShareSystemMenuView::create();
    // The delegate is set after create, so it is still unset while build runs; the tap handlers
    // read it only later.
    panel->delegate = delegate;
    return panel;
}

double VVSocialShareSystemMenuViewController::panelHeight(ui::InterfaceOrientation orientation) const
{
    // The height depends on the number of enabled platforms and on the orientation.
    return menu_layout::systemPanelHeight(enabledPlatforms().size(), orientation);
}

} // namespace share
