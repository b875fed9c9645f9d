// DIruViewController: the base screen every screen of the application derives from.
//
// For: the application's own 50-point title bar (the product logo or a centred title text, a
// back button on the left, an optional button on the right) over one content view that starts
// 7 points under the bar's lower edge; the back action every pushed or presented screen uses;
// releasing an off-screen view on a memory warning; the long press on a tab root's title bar.
// Not for: navigation itself (the navigation controller holding the screen, or modal
// presentation), nor the platform's navigation bar, which every screen hides.
// Rules:
//  - Main thread only. Subclasses make themselves through their own factories (shared from
//    birth), call viewDidLoad of this class first and then put their views into contentView();
//    they set their own title after that.
//  - Tags inside the title bar: 105 the logo image view, 108 the title label.
//  - setTitle(nullptr) shows the logo, setTitle(text) the text; neither passes the title on to
//    the platform's own title.
//  - The back button of a pushed or presented screen appears 0.1 s after the view loads; a tab
//    root (alone in its navigation controller, not presented) has none.
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <cstddef>
#include <memory>
#include <string>

namespace app {

class DIruViewController : public ui::ViewController {
public:
    static constexpr long LogoTag = 105;
    static constexpr long TitleLabelTag = 108;
    static constexpr cg::CGFloat TitleBarHeight = 50;
    // How far the content view slides under the title bar's lower edge.
    static constexpr cg::CGFloat ContentOverlap = 7;

    static std::shared_ptr<DIruViewController> create();
    ~DIruViewController() override;
    std::string_view className() const override { return "DIruViewController"; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLoad() override;
    virtual void setContentView(std::shared_ptr<ui::View> view);
    // Releases the title bar; the platform's own handling is not wanted here.
    void viewDidUnload() override;
    // Sent before an off-screen view is released on a memory warning.
    virtual void viewWillUnload() { }
    // A text shows it centred in the title bar.
    void setTitle(std::string title) override;
    // Nil shows the product logo.
    void setTitle(std::nullptr_t);
    virtual void setRightBarButton(std::shared_ptr<ui::Button> button);
    virtual void setLeftBarButton(std::shared_ptr<ui::Button> button);
    // Puts in the back button of a pushed or presented screen.
    virtual void buildCustomUI();
    // The back action: pops the screen, or dismisses it when it was presented.
    virtual void ActionBack(ui::Control* sender);
    void didReceiveMemoryWarning() override;
    void addScreenShotGesture();
    void removeScreenShotGesture();
    void handelLongPressEvent(ui::GestureRecognizer& recognizer);

    bool enableSnapShotGesture() const { return m_enable_snap_shot_gesture; }
    // Set on the four tab roots by the application delegate right after making them.
    void setEnableSnapShotGesture(bool enable) { m_enable_snap_shot_gesture = enable; }
    const std::shared_ptr<ui::View>& titleView() const { return m_title_view; }
    void setTitleView(std::shared_ptr<ui::View> view) { m_title_view = std::move(view); }
    const std::shared_ptr<ui::View>& contentView() const { return m_content_view; }
    const std::shared_ptr<ui::Button>& leftBarButton() const { return m_left_bar_button; }
    const std::shared_ptr<ui::Button>& rightBarButton() const { return m_right_bar_button; }
    // The recogniser of the long press; nil until first added.
    const std::shared_ptr<ui::LongPressGestureRecognizer>& screenShotGesture() const { return m_screen_shot_gesture; }

protected:
    DIruViewController();

    // The title bar, made on first use and added to the root view.
    const std::shared_ptr<ui::View>& ensureTitleView();

private:
    std::shared_ptr<ui::LongPressGestureRecognizer> m_screen_shot_gesture;
    bool m_enable_snap_shot_gesture = false;
    std::shared_ptr<ui::View> m_title_view;
    std::shared_ptr<ui::View> m_content_view;
    std::shared_ptr<ui::Button> m_left_bar_button;
    std::shared_ptr<ui::Button> m_right_bar_button;
};

} // namespace app
