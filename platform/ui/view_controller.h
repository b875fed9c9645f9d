// ui::ViewController: the controller of one screen's view (the platform's UIViewController).
//
// For: making the view lazily (loadView, then viewDidLoad, on the first `view()`), the
// appearance callbacks, the title, the navigation and tab bar items, presenting another
// controller modally (sliding up from the bottom over 0.3 s on the process clock) and dismissing
// it, the containers a controller sits in, rotation queries, and memory warnings, which release
// the view of a controller that is not shown (viewDidUnload follows).
// Not for: stacks and tabs (NavigationController, TabBarController build on this).
// Rules:
//  - Main thread only. Controllers are shared from birth (subclasses have their own factories).
//    A container owns its children and a presenter owns the controller it presents; the
//    back pointers (parentViewController, presentingViewController) are plain and cleared
//    when the link ends.
//  - The appearance callbacks come in pairs and are never repeated: will, then did, once per
//    change. Changing between two controllers, the one leaving is told first:
//    leaving.willDisappear, arriving.willAppear, then, when the motion ends,
//    leaving.didDisappear, arriving.didAppear. An animated change ends from the main run loop
//    when the clock reaches its end; one without animation ends before the call returns.
//    Containers pass the callbacks on to the child they show.
//  - A container's view is a "UILayoutContainerView": moving it into a window makes its
//    controller appear, taking it out makes it disappear (that is how the first screen appears).
//  - The title setter can be replaced for every controller by a library (setTitleSetter); a
//    subclass that overrides setTitle keeps its own.
#pragma once

#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/responder.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NavigationController;
class TabBarController;

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
// The orientations a controller supports, one bit per orientation (bit = 1 << orientation).
using InterfaceOrientationMask = unsigned;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4);
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskAll = 30;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskAllButUpsideDown = 26;
constexpr InterfaceOrientationMask interfaceOrientationMaskFor(InterfaceOrientation orientation)
{
    return 1u << static_cast<unsigned>(orientation);
}
// How a presented controller covers the screen: on the pad idiom a form sheet is a centred
// panel (formSheetSize, or less where the screen is smaller); everything else fills it.
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

class ViewController : public Responder {
public:
    static constexpr double modalTransitionDuration = 0.3;

    static std::shared_ptr<ViewController> create();
    ~ViewController() override;
    std::string_view className() const override { return "UIViewController"; }
    // This controller as a shared pointer; nil while it is being made or destroyed.
    std::shared_ptr<ViewController> shared() const;

    // The view, loaded on first ask.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Sets (or, with nil, releases) the view without loading.
    void setView(std::shared_ptr<View> view);
    // Makes the view; the default is an empty view the size of the application frame.
    virtual void loadView();
    virtual void viewDidLoad() { }
    // After a memory warning released the view.
    virtual void viewDidUnload() { }

    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    // Whether the view shows or is about to (between willAppear and willDisappear).
    bool isAppearing() const { return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared; }
    // The callbacks with the bookkeeping, for containers and presenters: begin sends
    // will(Dis)Appear unless the controller is already going that way; end sends the matching did.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    const std::string& title() const { return m_title; }
    // Goes through the installed title setter when there is one, else platformSetTitle.
    virtual void setTitle(std::string title);
    // The platform's own: the title, the navigation item's title and the tab bar item's title.
    void platformSetTitle(std::string title);
    using TitleSetter = std::function<void(ViewController& controller, const std::string& title)>;
    // Replaces the title setter of every controller that does not override setTitle; an
    // empty function restores the platform's own.
    static void setTitleSetter(TitleSetter setter);

    const std::shared_ptr<NavigationItem>& navigationItem();
    const std::shared_ptr<TabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);
    bool hidesBottomBarWhenPushed() const { return m_hides_bottom_bar; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hides_bottom_bar = hides; }
    // What the navigation controller's toolbar shows while this controller is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return m_toolbar_items; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // The container this controller is a child of; for a presented controller without one, the
    // presenter (as the platform answered before presentingViewController existed).
    ViewController* parentViewController() const;
    // The nearest container of that kind among the ancestors.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // A controller that wants the full-screen layout is presented over the whole screen, the
    // status bar's strip included (it may hide the bar); others over the presenter's frame.
    bool wantsFullScreenLayout() const { return m_wants_full_screen_layout; }
    void setWantsFullScreenLayout(bool wants) { m_wants_full_screen_layout = wants; }

    // Presents from the outermost container (the controller whose view fills the window). A
    // presenter already presenting something refuses, with a log line.
    // A presenter whose view has no size (an invisible host) presents over the application frame.
    void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
    ModalPresentationStyle modalPresentationStyle() const { return m_modal_presentation_style; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modal_presentation_style = style; }
    static constexpr cg::Size formSheetSize { 540, 620 };
    // On a presenter (or a child of one), dismisses what it presents; on a presented
    // controller (or a child of one), dismisses itself.
    virtual void dismissModalViewControllerAnimated(bool animated);
    // What this controller or an ancestor presents; nil when nothing.
    std::shared_ptr<ViewController> modalViewController() const;
    // Who presented this controller or its outermost container; nil when not presented.
    ViewController* presentingViewController() const;

    // The rotation questions (rotation.h asks them). The older one answers portrait only; the
    // newer pair defaults to yes and to the orientations the older one allows.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    virtual bool shouldAutorotate() const { return true; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    // Told around a turn of the interface that this controller (the key window's root) agreed to.
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) { }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) { }
    // The interface's orientation: the status bar's.
    InterfaceOrientation interfaceOrientation() const;

    // Releases the view when it is in no superview, then viewDidUnload; passes the warning to
    // the children and to a presented controller.
    virtual void didReceiveMemoryWarning();

    // The view's superview, as on the platform.
    Responder* nextResponder() const override;

    // Containers: the children (all of them) and the ones now shown.
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllers() const { return {}; }
    virtual std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const { return {}; }

protected:
    ViewController();
    void setParentViewController(ViewController* parent) { m_parent = parent; }
    // A container's view, which makes the controller appear when it enters a window.
    std::shared_ptr<View> makeContainerView(const cg::Rect& frame);
    // While set, moving the view in and out of windows sends no callbacks (the caller sends them).
    void setManagingAppearance(bool managing) { m_managing_appearance = managing; }
    bool isManagingAppearance() const { return m_managing_appearance; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    friend class NavigationController;
    friend class TabBarController;
    class ContainerView;

    ViewController* outermost();
    void finishPresenting(const std::shared_ptr<ViewController>& presented, unsigned long generation);
    void finishDismissing(const std::shared_ptr<ViewController>& presented, unsigned long generation);

    std::shared_ptr<View> m_view;
    std::string m_title;
    std::shared_ptr<NavigationItem> m_navigation_item;
    std::shared_ptr<TabBarItem> m_tab_bar_item;
    std::vector<std::shared_ptr<BarButtonItem>> m_toolbar_items;
    ViewController* m_parent = nullptr;
    ViewController* m_presenting = nullptr;
    std::shared_ptr<ViewController> m_modal;
    // The controller on its way out after a dismissal, until its slide ends.
    std::shared_ptr<ViewController> m_dismissing;
    unsigned long m_modal_generation = 0;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearance_animated = false;
    bool m_hides_bottom_bar = false;
    ModalPresentationStyle m_modal_presentation_style = ModalPresentationStyle::FullScreen;
    bool m_wants_full_screen_layout = false;
    bool m_managing_appearance = false;
};

} // namespace ui
