// The pop-up tip: where the bubble and pointer go for targets anywhere in the container, how it
// shows and leaves, taps, and how it looks above and below its anchor.
#include "tips_test_support.h"

#include "toolkit/tips/pop_tip_view.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using cg::RectMake;
using toolkit::PopTipView;
using ui::testing::advanceClock;

class PopTipViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tips_testing::usePictureFolders();
        m_window = ui::Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
        m_container = ui::View::create(RectMake(0, 20, 320, 460));
        m_container->setBackgroundColor(cg::Color(0.953125, 0.9765625, 0.99609375));
        m_window->addSubview(m_container);
    }

    std::shared_ptr<ui::View> target(const cg::Rect& frame)
    {
        auto view = ui::View::create(frame);
        view->setBackgroundColor(cg::Color(0.859375, 0.32421875, 0.01171875));
        m_container->addSubview(view);
        return view;
    }

    // A menu of two buttons, as a screen puts in its tip.
    static std::shared_ptr<ui::View> menu()
    {
        auto view = ui::View::create(RectMake(0, 0, 100, 50));
        const char* titles[] = { "刷新", "分享" };
        for (int i = 0; i < 2; ++i) {
            auto label = ui::Label::create(RectMake(0, i * 25, 100, 25));
            label->setText(titles[i]);
            label->setTextColor(cg::Color::whiteColor());
            label->setBackgroundColor(std::nullopt);
            label->setTextAlignment(cg::TextAlignment::Center);
            label->setFont(cg::Font::systemFontOfSize(15));
            view->addSubview(label);
        }
        return view;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::View> m_container;
};

class RecordingDelegate final : public toolkit::PopTipViewDelegate {
public:
    void popTipViewWasDismissedByUser(PopTipView&) override { ++dismissed; }
    int dismissed = 0;
};

// The tip has a colour of its own for the bubble fill, while the colour inherited from View stays
// unset, so outside the bubble the view is see-through (it is also not opaque).
TEST_F(PopTipViewTest, StartsWithTheDefaults)
{
    auto tip = PopTipView::initWithMessage("提示");
    EXPECT_EQ(tip->frame(), cg::RectZero);
    EXPECT_FALSE(tip->isOpaque());
    EXPECT_EQ(tip->backgroundColor(), cg::Color(62.0 / 255, 60.0 / 255, 154.0 / 255, 1));
    EXPECT_EQ(tip->View::backgroundColor(), std::nullopt);
    EXPECT_EQ(tip->textColor(), cg::Color::whiteColor());
    EXPECT_EQ(tip->textFont(), cg::Font::boldSystemFontOfSize(14));
    EXPECT_EQ(tip->textAlignment(), cg::TextAlignment::Center);
    EXPECT_EQ(tip->animation(), toolkit::PopTipAnimationSlide);
    EXPECT_EQ(tip->maxWidth(), 0);
    EXPECT_EQ(tip->targetObject(), nullptr);
    EXPECT_EQ(tip->customView(), nullptr);

    auto custom = ui::View::create(RectMake(0, 0, 10, 10));
    auto holding = PopTipView::initWithCustomView(custom);
    // A custom view becomes a subview of the tip as soon as the tip is made, before it is shown,
    // and such a tip has no message.
    EXPECT_EQ(custom->superview(), holding.get());
    EXPECT_EQ(holding->message(), std::nullopt);
}

TEST_F(PopTipViewTest, CustomViewSizesTheBubbleAndTheTip)
{
    auto tip = PopTipView::initWithCustomView(ui::View::create(RectMake(0, 0, 100, 50)));
    // The target's centre, y 55, is in the upper half of the container, so the tip hangs below it.
    tip->presentPointingAtView(target(RectMake(140, 40, 40, 30)), m_container, false);
    // The bubble adds 6 points on every side of the 100 x 50 custom view: 100 + 12 = 112 and 50 +
    // 12 = 62.
    EXPECT_EQ(tip->bubbleSize(), (cg::Size { 112, 62 }));
    // The tip view is 4 points wider than the bubble, 2 on each side, and 14 points higher, which
    // leaves room for the pointer.
    EXPECT_EQ(tip->frame().size, (cg::Size { 116, 76 }));
    EXPECT_EQ(tip->superview(), m_container.get());
    // The custom view is placed during layout, so layout has to run before its frame is checked.
    tip->layoutIfNeeded();
    EXPECT_EQ(tip->customView()->frame(), cg::RectInset(tip->bubbleFrame(), 6, 6));
}

TEST_F(PopTipViewTest, BubbleHangsBelowUpperTargetsAndStandsAboveLowerOnes)
{
    // Each case pairs a target with the pointer direction and the tip top it expects; a target
    // above the container's middle (230 of 460) gets a tip below it, and one below the middle gets
    // a tip above it.
    struct Case {
        const char* what;
        cg::Rect target;
        toolkit::PopTipPointDirection direction;
        cg::CGFloat tipY; // the tip view's y in the container
    };
    // Bubble 112 x 62: the tip is 76 high.
    const Case cases[] = {
        { "upper half", { { 140, 40 }, { 40, 30 } }, toolkit::PointDirectionUp, 40 + 30 + 7 },
        { "lower half", { { 140, 360 }, { 40, 30 } }, toolkit::PointDirectionDown, 360 - 76 },
        { "just above the middle", { { 140, 200 }, { 40, 20 } }, toolkit::PointDirectionUp, 220 + 7 },
        { "above the container", { { 140, -60 }, { 40, 30 } }, toolkit::PointDirectionUp, 0 + 7 },
        { "below the container", { { 140, 500 }, { 40, 30 } }, toolkit::PointDirectionDown, 460 - 76 },
    };
    // Targets outside the container are held to its edges: the target at y -60, bottom -30, puts
    // the tip at 0 + 7, and the one at y 500 puts the tip's bottom on the container's bottom, 460
    // - 76 = 384.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tip = PopTipView::initWithCustomView(ui::View::create(RectMake(0, 0, 100, 50)));
        auto anchor = target(c.target);
        tip->presentPointingAtView(anchor, m_container, false);
        EXPECT_EQ(tip->getPointDirection(), c.direction);
        // Pointing up, the tip starts 7 points under the target's bottom (70 + 7 = 77); pointing
        // down, its bottom meets the target's top (360 - 76 = 284).
        EXPECT_EQ(tip->frame().origin.y, c.tipY);
        EXPECT_EQ(tip->targetObject(), anchor);
        if (c.direction == toolkit::PointDirectionUp) {
            // Pointing up, the pointer's tip is on the view's top edge and the bubble starts 4
            // points below it.
            EXPECT_EQ(tip->targetPoint().y, 0);
            EXPECT_EQ(tip->bubbleFrame().origin.y, 4);
        } else {
            // Pointing down, the pointer's tip is 2 points above the view's bottom and the bubble
            // ends 4 points above that, so the bubble's y is 74 - 4 - 62 = 8.
            EXPECT_EQ(tip->targetPoint().y, 76 - 2);
            EXPECT_EQ(tip->bubbleFrame().origin.y + 62 + 4, 76 - 2);
        }
        // Centred on the target: x = centre - 56, less the side padding for the view.
        EXPECT_EQ(tip->frame().origin.x, 160 - 56 - 2);
        // The pointer meets the bubble's middle: the bubble's x is 102 + 2 = 104, and 160 - 104 =
        // 56.
        EXPECT_EQ(tip->targetPoint().x, 56);
        // Dismissing the tip and removing the anchor empties the shared container again for the
        // next case.
        tip->dismissAnimated(false);
        anchor->removeFromSuperview();
    }
}

TEST_F(PopTipViewTest, BubbleStaysInsideTheSidesAndThePointerAwayFromItsCorners)
{
    struct Case {
        const char* what;
        cg::Rect target;
        cg::CGFloat bubbleX; // in the container
        cg::CGFloat pointerX; // from the bubble's left edge
    };
    // The bubble keeps 2 points from each side of the 320-wide container, and the pointer stays at
    // least 6 + 4 = 10 points from either end of the bubble.
    const Case cases[] = {
        { "near the right edge", { { 300, 40 }, { 20, 20 } }, 320 - 112 - 2, 112 - 6 - 4 },
        { "near the left edge", { { 0, 40 }, { 10, 20 } }, 2, 6 + 4 },
        { "right edge, not in the corner", { { 260, 40 }, { 20, 20 } }, 320 - 112 - 2, 270 - (320 - 112 - 2) },
    };
    // Near the right edge, centre 310 and bubble x 206 would put the pointer at 104, so it is held
    // to 102; near the left edge, centre 5 and bubble x 2 would give 3, so it is raised to 10;
    // centre 270 gives 64, which is in range and used as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tip = PopTipView::initWithCustomView(ui::View::create(RectMake(0, 0, 100, 50)));
        auto anchor = target(c.target);
        tip->presentPointingAtView(anchor, m_container, false);
        // The tip's x plus its 2-point side padding gives the bubble's x in the container.
        EXPECT_EQ(tip->frame().origin.x + 2, c.bubbleX);
        EXPECT_EQ(tip->targetPoint().x, c.pointerX);
        tip->dismissAnimated(false);
        anchor->removeFromSuperview();
    }
}

TEST_F(PopTipViewTest, MessageWrapsWithinTwoThirdsOfTheContainer)
{
    auto tip = PopTipView::initWithMessage("这是一条比较长的提示信息，会在气泡里面自动换行显示出来");
    tip->presentPointingAtView(target(RectMake(140, 40, 40, 30)), m_container, false);
    // Without a maximum width, the text is held to two thirds of the 320-wide container,
    // floor(213.33) = 213, plus the bubble's 12 points of padding.
    EXPECT_LE(tip->bubbleSize().width, std::floor(320 * 2 / 3.0) + 12);
    // A bubble taller than two line heights shows that the long message wrapped and did not stay
    // on one line.
    EXPECT_GT(tip->bubbleSize().height, 2 * cg::Font::boldSystemFontOfSize(14).lineHeight());

    auto narrow = PopTipView::initWithMessage("这是一条比较长的提示信息");
    // An explicit maximum width takes the place of the two-thirds limit.
    narrow->setMaxWidth(80);
    narrow->presentPointingAtView(target(RectMake(140, 300, 40, 30)), m_container, false);
    EXPECT_LE(narrow->bubbleSize().width, 80 + 12);
}

TEST_F(PopTipViewTest, ShowingAnimations)
{
    auto anchor = target(RectMake(140, 40, 40, 30));
    auto slide = PopTipView::initWithMessage("滑入");
    slide->presentPointingAtView(anchor, m_container, true);
    cg::Rect final = slide->frame();
    // frame() already reports the final place, but the slide's presentation starts fully
    // transparent and 10 points below it.
    EXPECT_EQ(slide->layer()->presentationState().opacity, 0);
    EXPECT_EQ(slide->layer()->presentationState().frame().origin.y, final.origin.y + 10);
    // After 0.2 s of virtual time the slide has ended, fully opaque and in its final place.
    advanceClock(0.2);
    EXPECT_EQ(slide->layer()->presentationState().opacity, 1);
    EXPECT_EQ(slide->layer()->presentationState().frame(), final);

    auto pop = PopTipView::initWithMessage("弹出");
    pop->setAnimation(toolkit::PopTipAnimationPop);
    pop->presentPointingAtView(anchor, m_container, true);
    // The pop sets the model transform to a 1.1 scale at once; after 0.16 s the model is back to
    // identity, and another 0.1 s brings the presentation to scale 1.
    EXPECT_NEAR(pop->transform().a, 1.1, 1e-9);
    advanceClock(0.16);
    EXPECT_EQ(pop->transform(), cg::AffineTransformIdentity);
    advanceClock(0.1);
    EXPECT_NEAR(pop->layer()->presentationState().transform.a, 1, 1e-9);
    EXPECT_EQ(pop->alpha(), 1);
}

TEST_F(PopTipViewTest, TapDismissesUnlessDisabled)
{
    for (bool disabled : { false, true }) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        auto delegate = std::make_shared<RecordingDelegate>();
        auto tip = PopTipView::initWithMessage("点我");
        tip->setDelegate(delegate);
        // With tap-to-dismiss disabled, a tap must not move the tip, remove it or tell the
        // delegate.
        tip->setDisableTapToDismiss(disabled);
        auto anchor = target(RectMake(140, 40, 40, 30));
        tip->presentPointingAtView(anchor, m_container, false);
        cg::Rect shown = tip->frame();
        EXPECT_TRUE(ui::testing::tap(*tip));
        // 0.3 s gives an animated dismissal time to finish before the checks.
        advanceClock(0.3);
        if (disabled) {
            EXPECT_EQ(tip->superview(), m_container.get());
            EXPECT_EQ(tip->frame(), shown);
            EXPECT_EQ(delegate->dismissed, 0);
            // The tip that stayed is removed by hand so the next case starts with an empty
            // container.
            tip->dismissAnimated(false);
        } else {
            EXPECT_EQ(tip->superview(), nullptr);
            EXPECT_EQ(tip->targetObject(), nullptr);
            EXPECT_EQ(delegate->dismissed, 1);
        }
        anchor->removeFromSuperview();
    }
}

TEST_F(PopTipViewTest, DismissingWithoutAnimationRemovesAtOnceAndItCanShowAgain)
{
    auto anchor = target(RectMake(140, 40, 40, 30));
    auto tip = PopTipView::initWithMessage("再来");
    tip->presentPointingAtView(anchor, m_container, false);
    // Dismissing without animation takes effect at once, with no clock advance, and clears the
    // target.
    tip->dismissAnimated(false);
    EXPECT_EQ(tip->superview(), nullptr);
    EXPECT_EQ(tip->targetObject(), nullptr);
    // The same tip can be presented again after a dismissal; it goes back in and records the
    // anchor again.
    tip->presentPointingAtView(anchor, m_container, false);
    EXPECT_EQ(tip->superview(), m_container.get());
    EXPECT_EQ(tip->targetObject(), anchor);
}

TEST_F(PopTipViewTest, BarButtonItemsFindTheirContainer)
{
    // On a toolbar: the toolbar's superview.
    auto toolbar = ui::Toolbar::create(RectMake(0, 416, 320, 44));
    // The toolbar sits at the bottom of the container, so the tip points down at its item.
    m_container->addSubview(toolbar);
    auto item = ui::BarButtonItem::createWithTitle("更多", ui::BarButtonItemStyle::Bordered);
    toolbar->setItems({ item });
    // Laying out the toolbar gives the item a view for the tip to point at.
    toolbar->layoutIfNeeded();
    auto tip = PopTipView::initWithMessage("工具栏");
    tip->presentPointingAtBarButtonItem(item, false);
    EXPECT_EQ(tip->superview(), m_container.get());
    EXPECT_EQ(tip->targetObject(), item);
    EXPECT_EQ(tip->getPointDirection(), toolkit::PointDirectionDown);

    // On a navigation bar: the top screen's view.
    auto root = ui::ViewController::create();
    auto navigation = ui::NavigationController::createWithRootViewController(root);
    auto more = ui::BarButtonItem::createWithTitle("更多", ui::BarButtonItemStyle::Plain);
    root->navigationItem()->setRightBarButtonItem(more);
    m_window->addSubview(navigation->view());
    m_window->layoutIfNeeded();
    // Only an item with a view can be pointed at, as the loose item below shows.
    ASSERT_TRUE(more->view());
    auto fromBar = PopTipView::initWithMessage("导航栏");
    fromBar->presentPointingAtBarButtonItem(more, false);
    // For a navigation bar item, the tip goes into the root screen's view, not the bar's
    // superview, and points up at the bar.
    EXPECT_EQ(fromBar->superview(), root->view().get());
    EXPECT_EQ(fromBar->targetObject(), more);
    EXPECT_EQ(fromBar->getPointDirection(), toolkit::PointDirectionUp);

    // On no bar: nothing shows.
    auto loose = ui::BarButtonItem::createWithTitle("无", ui::BarButtonItemStyle::Plain);
    auto none = PopTipView::initWithMessage("无");
    // An item on no bar has no container, so presenting leaves the tip detached and without a
    // target.
    none->presentPointingAtBarButtonItem(loose, false);
    EXPECT_EQ(none->superview(), nullptr);
    EXPECT_EQ(none->targetObject(), nullptr);
}

TEST_F(PopTipViewTest, TipsLookRightAboveAndBelowTheirAnchor)
{
    struct Case {
        const char* name;
        cg::Rect anchor;
        bool custom;
    };
    const Case cases[] = {
        { "pop_tip_below", { { 250, 10 }, { 60, 30 } }, true },
        { "pop_tip_above", { { 30, 380 }, { 60, 30 } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again gives each case a new window and container, so the first case's tip
        // is not in the second image.
        SetUp();
        auto tip = c.custom ? PopTipView::initWithCustomView(menu()) : PopTipView::initWithMessage("扫描条码后会自动填入单号");
        if (c.custom)
            tip->setBackgroundColor(cg::Color(0.2, 0.2, 0.2, 0.95));
        // The anchor near the top right gets a tip below it, and the anchor near the bottom left
        // gets a tip above it.
        tip->presentPointingAtView(target(c.anchor), m_container, false);
        // The window is checked at 1x and 2x against the reference image named after the case.
        for (double scale : { 1.0, 2.0 })
            EXPECT_TRUE(ui::testing::matchesReference(*m_window, c.name, scale));
    }
}

} // namespace
