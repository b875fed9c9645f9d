// Views: geometry and conversion between views, subview order, autoresizing, layout passes,
// and odd sizes.
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace ui;
using cg::Point;
using cg::Rect;
using cg::RectMake;

// Compares each coordinate within 1e-9, so points that pass through rotations or inverted
// transforms can be checked against exact expected values.
void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// Uses the same 1e-9 tolerance for each of the four fields of a rectangle produced by a conversion
// or a transform.
void expectNear(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

// Each test runs with its own ui::testing::Session, held for the whole test body.
class ViewTest : public ::testing::Test {
protected:
    ui::testing::Session m_session;
};

// The centre is the frame origin plus half the size: (10 + 50, 20 + 25) = (60, 45). Setting bounds
// of 40 x 10 around the kept centre (0, 0) gives frame origin (-20, -5). A scale of 2 by 3 then
// makes the frame 80 x 30 about the same centre, at (-40, -15), while the bounds keep their
// unscaled size.
TEST_F(ViewTest, FrameBoundsAndCenterStayConsistent)
{
    auto view = View::create(RectMake(10, 20, 100, 50));
    EXPECT_EQ(view->bounds(), RectMake(0, 0, 100, 50));
    EXPECT_EQ(view->center(), (Point { 60, 45 }));
    view->setCenter({ 0, 0 });
    EXPECT_EQ(view->frame(), RectMake(-50, -25, 100, 50));
    view->setBounds(RectMake(5, 5, 40, 10)); // keeps the centre, moves the content
    EXPECT_EQ(view->frame(), RectMake(-20, -5, 40, 10));
    view->setTransform(cg::AffineTransformMakeScale(2, 3));
    expectNear(view->frame(), RectMake(-40, -15, 80, 30));
    EXPECT_EQ(view->bounds().size, (cg::Size { 40, 10 }));
}

// Builds a tree with a scrolled parent, a rotated sibling and a second window. Each case converts
// a point one way, back again, and onto itself. For the scrolled case, b's origin is (5, 5) in a;
// minus a's bounds origin (0, 30) that is (5, -25), and plus a's frame origin (10, 20) it is (15,
// -5) in the window.
TEST_F(ViewTest, ConvertsBetweenAnyTwoViews)
{
    auto window = Window::create(RectMake(0, 0, 320, 480));
    auto a = View::create(RectMake(10, 20, 200, 200));
    auto b = View::create(RectMake(5, 5, 50, 50));
    auto c = View::create(RectMake(100, 100, 100, 100));
    a->addSubview(b);
    window->addSubview(a);
    window->addSubview(c);
    a->setBounds(RectMake(0, 30, 200, 200)); // scrolled down by 30
    // c turns a quarter turn about its centre (150, 150), so its square frame stays (100, 100,
    // 100, 100). The point (50, 0) in c lies (0, -50) from the bounds centre, turns to (50, 0),
    // and lands at (200, 150) in the window.
    c->setTransform(cg::AffineTransformMakeRotation(std::numbers::pi / 2));
    // The second window sits 100 lower, so d's origin (7, 8) is (7, 108) on the screen and in the
    // first window. Relative to b, whose origin is at (15, -5), that is (7 - 15, 108 + 5) = (-8,
    // 113).
    auto other = Window::create(RectMake(0, 100, 320, 100));
    auto d = View::create(RectMake(7, 8, 10, 10));
    other->addSubview(d);

    struct Case {
        const char* what;
        const View* from;
        const View* to;
        Point point;
        Point expected;
    } cases[] = {
        { "child to parent", b.get(), a.get(), { 0, 0 }, { 5, 5 } },
        { "through a scrolled parent to the window", b.get(), nullptr, { 0, 0 }, { 15, -5 } },
        { "window to grandchild", window.get(), b.get(), { 15, -5 }, { 0, 0 } },
        { "into a rotated sibling branch", b.get(), c.get(), { 0, 0 }, { -105, 185 } },
        { "rotated view to window", c.get(), window.get(), { 50, 0 }, { 200, 150 } },
        { "across windows through the screen", d.get(), b.get(), { 0, 0 }, { -8, 113 } },
        { "view to itself", b.get(), b.get(), { 3, 4 }, { 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Point there = c.from->convertPointToView(c.point, c.to);
        expectNear(there, c.expected);
        // The reverse conversion needs a real view, so a null target stands for the source's
        // window and the point is sent back from there.
        const View* to = c.to ? c.to : c.from->window();
        expectNear(to->convertPointToView(there, c.from), c.point);
        // Converting a view's point from that same view must leave it unchanged.
        expectNear(c.from->convertPointFromView(c.point, c.from), c.point);
    }
    expectNear(b->convertRectToView(RectMake(0, 0, 10, 20), a.get()), RectMake(5, 5, 10, 20));
    // After the quarter turn, corners (0, 0) and (10, 20) of c lie at (200, 100) and (180, 110) in
    // the window. The rectangle enclosing them is 20 wide and 10 tall at (180, 100).
    expectNear(c->convertRectToView(RectMake(0, 0, 10, 20), window.get()), RectMake(180, 100, 20, 10));
    expectNear(a->convertRectFromView(RectMake(0, 0, 10, 20), b.get()), RectMake(5, 5, 10, 20));
}

// Collects the subview tags in the parent's order; a view brought to the front appears last.
std::vector<long> tags(const View& view)
{
    std::vector<long> result;
    for (auto& subview : view.subviews())
        result.push_back(subview->tag());
    return result;
}

std::vector<long> layerTags(const View& view)
{
    // The layers follow the subviews; free layers (tag -1) keep their places.
    std::vector<long> result;
    for (auto& layer : view.layer()->sublayers())
        result.push_back(layer->delegateView() ? layer->delegateView()->tag() : -1);
    return result;
}

// Tags 1 to 5 mark views[0] to views[4]. Each step checks that a reordering moves the views'
// layers the same way, while the free layer keeps its slot. For example, bringing tag 1 to the
// front puts its layer after tag 3's, past the free layer.
TEST_F(ViewTest, SubviewOrderOperationsKeepViewsAndLayersInStep)
{
    auto parent = View::create();
    std::shared_ptr<View> views[5];
    for (long i = 0; i < 5; ++i) {
        views[i] = View::create();
        views[i]->setTag(i + 1);
    }
    parent->addSubview(views[0]);
    parent->addSubview(views[1]);
    // This layer is added straight to the parent's layer and has no view, so it reads as -1.
    // views[2], added after it, lands above it.
    parent->layer()->addSublayer(Layer::layer());
    parent->addSubview(views[2]);
    EXPECT_EQ(tags(*parent), (std::vector<long> { 1, 2, 3 }));
    EXPECT_EQ(layerTags(*parent), (std::vector<long> { 1, 2, -1, 3 }));

    // Steps run in order, each starting from the previous result. Exchanging indices 0 and 4 swaps
    // tags 3 and 1 in both lists, index 9 changes nothing, index 99 appends, and re-adding an
    // existing subview moves it to the front.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<long> subviews;
        std::vector<long> layers;
    } steps[] = {
        { "insert at index", [&] { parent->insertSubviewAtIndex(views[3], 1); }, { 1, 4, 2, 3 }, { 1, 4, 2, -1, 3 } },
        { "insert below", [&] { parent->insertSubviewBelow(views[4], views[0].get()); }, { 5, 1, 4, 2, 3 }, { 5, 1, 4, 2, -1, 3 } },
        { "move above", [&] { parent->insertSubviewAbove(views[4], views[1].get()); }, { 1, 4, 2, 5, 3 }, { 1, 4, 2, 5, -1, 3 } },
        { "bring to front", [&] { parent->bringSubviewToFront(views[0].get()); }, { 4, 2, 5, 3, 1 }, { 4, 2, 5, -1, 3, 1 } },
        { "send to back", [&] { parent->sendSubviewToBack(views[2].get()); }, { 3, 4, 2, 5, 1 }, { 3, 4, 2, 5, -1, 1 } },
        { "exchange", [&] { parent->exchangeSubviewAtIndex(0, 4); }, { 1, 4, 2, 5, 3 }, { 1, 4, 2, 5, -1, 3 } },
        { "exchange out of range", [&] { parent->exchangeSubviewAtIndex(0, 9); }, { 1, 4, 2, 5, 3 }, { 1, 4, 2, 5, -1, 3 } },
        { "remove", [&] { views[1]->removeFromSuperview(); }, { 1, 4, 5, 3 }, { 1, 4, 5, -1, 3 } },
        { "index past the end", [&] { parent->insertSubviewAtIndex(views[1], 99); }, { 1, 4, 5, 3, 2 }, { 1, 4, 5, -1, 3, 2 } },
        { "re-add moves to front", [&] { parent->addSubview(views[0]); }, { 4, 5, 3, 2, 1 }, { 4, 5, -1, 3, 2, 1 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(tags(*parent), step.subviews);
        EXPECT_EQ(layerTags(*parent), step.layers);
    }
    // Every view, including views[1] after its removal and re-insertion, ends as a child of
    // parent.
    for (auto& view : views)
        EXPECT_EQ(view->superview(), parent.get());
    // The lookup finds the view tagged 5 and gives null for a tag that no view has.
    EXPECT_EQ(parent->viewWithTag(5), views[4]);
    EXPECT_EQ(parent->viewWithTag(42), nullptr);
}

// Adding an ancestor below its own descendant, or adding a view to itself, is ignored, so the
// chain a, b, c stays as it was. Adding an attached view to a new parent detaches it from the old
// one, and its layer follows into the new parent's layer.
TEST_F(ViewTest, RefusesCyclesAndMovesBetweenParents)
{
    auto a = View::create();
    auto b = View::create();
    auto c = View::create();
    a->addSubview(b);
    b->addSubview(c);
    c->addSubview(a); // would make a cycle
    a->addSubview(a);
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_TRUE(c->subviews().empty());
    c->addSubview(View::create());
    auto d = View::create();
    d->addSubview(c); // moves c out of b
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(c->superview(), d.get());
    EXPECT_EQ(c->layer()->superlayer(), d->layer().get());
}

// Each of the four move callbacks appends to the log. The expected log shows both will-callbacks
// run before both did-callbacks, superview before window, on adding and on removing alike.
TEST_F(ViewTest, TreeCallbacksAndWindow)
{
    struct Recording : View {
        std::vector<std::string>* log;
        Recording(std::vector<std::string>* l) : View(cg::RectZero), log(l) { }
        void willMoveToSuperview(View* s) override { log->push_back(s ? "willMoveTo super" : "willMoveTo nil"); }
        void didMoveToSuperview() override { log->push_back("didMoveToSuperview"); }
        void willMoveToWindow(Window* w) override { log->push_back(w ? "willMoveTo window" : "willMoveTo no window"); }
        void didMoveToWindow() override { log->push_back(window() ? "didMoveToWindow in" : "didMoveToWindow out"); }
    };
    std::vector<std::string> log;
    // log is declared before the view, so it outlives the view that writes into it.
    auto view = std::shared_ptr<Recording>(new Recording(&log));
    auto window = Window::create();
    window->addSubview(view);
    EXPECT_EQ(view->window(), window.get());
    view->removeFromSuperview();
    EXPECT_EQ(view->window(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "willMoveTo super", "willMoveTo window", "didMoveToSuperview", "didMoveToWindow in",
                       "willMoveTo nil", "willMoveTo no window", "didMoveToSuperview", "didMoveToWindow out" }));
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewsSize)
{
    struct Case {
        const char* what;
        unsigned mask;
        Rect expected; // in a 200 x 100 superview grown to 300 x 200
    } cases[] = {
        { "none", ViewAutoresizingNone, RectMake(20, 10, 100, 40) },
        { "flexible width", ViewAutoresizingFlexibleWidth, RectMake(20, 10, 200, 40) },
        { "flexible left margin", ViewAutoresizingFlexibleLeftMargin, RectMake(120, 10, 100, 40) },
        { "flexible right margin", ViewAutoresizingFlexibleRightMargin, RectMake(20, 10, 100, 40) },
        { "both margins share in proportion", ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin,
            RectMake(40, 10, 100, 40) },
        { "width and height", ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight, RectMake(20, 10, 200, 140) },
        { "top margin and height", ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleHeight, RectMake(20, 30, 100, 120) },
        { "everything", 63u, RectMake(30, 20, 150, 80) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = View::create(RectMake(0, 0, 200, 100));
        auto child = View::create(RectMake(20, 10, 100, 40));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(RectMake(0, 0, 300, 200));
        expectNear(child->frame(), c.expected);
        // Shrinking the parent back restores the original frame exactly for every mask listed.
        parent->setFrame(RectMake(0, 0, 200, 100)); // and back
        expectNear(child->frame(), RectMake(20, 10, 100, 40));
    }
    auto parent = View::create(RectMake(0, 0, 200, 100));
    // With autoresizing turned off on the parent, a bounds change leaves even a flexible-width
    // child as it was.
    parent->setAutoresizesSubviews(false);
    auto child = View::create(RectMake(20, 10, 100, 40));
    child->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setBounds(RectMake(0, 0, 300, 100));
    EXPECT_EQ(child->frame(), RectMake(20, 10, 100, 40));
}

// Counts layoutSubviews calls and runs an optional hook inside each one, so a test can act during
// a layout pass.
struct CountingView : View {
    int layouts = 0;
    std::function<void(CountingView&)> onLayout;
    CountingView() : View(cg::RectZero) { }
    void layoutSubviews() override
    {
        ++layouts;
        if (onLayout)
            onLayout(*this);
    }
};

// The first clock advance lays out both new views once. After that, repeated marks merge into one
// pass per view, which runs only when the loop turns or layoutIfNeeded is called.
TEST_F(ViewTest, LayoutRunsOnceOnTheLoopOrWhenAsked)
{
    auto parent = std::make_shared<CountingView>();
    auto child = std::make_shared<CountingView>();
    parent->addSubview(child);
    // Advancing the clock by zero is enough to run pending layout.
    ui::testing::advanceClock(0);
    int parentBefore = parent->layouts, childBefore = child->layouts;
    EXPECT_EQ(parentBefore, 1);
    EXPECT_EQ(childBefore, 1);

    parent->setNeedsLayout();
    parent->setNeedsLayout();
    child->setNeedsLayout();
    EXPECT_EQ(parent->layouts, parentBefore); // not yet
    ui::testing::advanceClock(0);
    EXPECT_EQ(parent->layouts, parentBefore + 1);
    EXPECT_EQ(child->layouts, childBefore + 1);

    // A size change marks for layout; a parent's layout that sizes its child lays the child out
    // in the same pass, top down.
    parent->onLayout = [&](CountingView& p) { child->setFrame(RectMake(0, 0, p.bounds().size.width / 2, 10)); };
    // The new 100-wide frame marks the parent. Its layout makes the child 50 wide, which marks the
    // child, and the child is laid out within the same layoutIfNeeded call.
    parent->setFrame(RectMake(0, 0, 100, 100));
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, parentBefore + 2);
    EXPECT_EQ(child->layouts, childBefore + 2);
    EXPECT_EQ(child->frame().size.width, 50);
    // Nothing is marked any more, so a second call runs no layout.
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, parentBefore + 2);
    // Moving without resizing needs no layout.
    parent->setCenter({ 10, 10 });
    ui::testing::advanceClock(0);
    EXPECT_EQ(parent->layouts, parentBefore + 2);
}

// Fitting always answers 30 x 12, and sizeToFit applies that size while keeping the origin (5, 6).
// The observer sees that change and the move of the centre to (0, 0), which puts the origin at
// (-15, -6). It is not told about a frame set to its current value, or about changes made after
// removal.
TEST_F(ViewTest, SizeToFitAndFrameObservers)
{
    struct Fitting : View {
        Fitting() : View(RectMake(5, 6, 1, 1)) { }
        cg::Size sizeThatFits(cg::Size) const override { return { 30, 12 }; }
    };
    auto view = std::make_shared<Fitting>();
    std::vector<Rect> seen;
    // Keep the returned token; removeFrameObserver takes it.
    int token = view->addFrameObserver([&](View& v) { seen.push_back(v.frame()); });
    view->sizeToFit();
    EXPECT_EQ(view->frame(), RectMake(5, 6, 30, 12));
    view->setCenter({ 0, 0 });
    view->setFrame(view->frame()); // no change, no call
    view->removeFrameObserver(token);
    view->setCenter({ 100, 100 });
    EXPECT_EQ(seen, (std::vector<Rect> { RectMake(5, 6, 30, 12), RectMake(-15, -6, 30, 12) }));
}

// Zero, negative, NaN and infinite values and an uninvertible transform go through frames,
// autoresizing, hit testing, conversion, rendering and a tap. Apart from the checked values, the
// test passes by finishing.
TEST_F(ViewTest, OddSizesNeverBreakAnything)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto window = Window::create();
    window->makeKeyAndVisible();
    auto zero = View::create(RectMake(10, 10, 0, 0));
    auto negative = View::create(RectMake(100, 100, -40, -20));
    window->addSubview(zero);
    window->addSubview(negative);
    // The negative size is standardized to origin (100 - 40, 100 - 20) = (60, 80) with size 40 x
    // 20.
    EXPECT_EQ(negative->frame(), RectMake(60, 80, 40, 20)); // the same area, standardized
    // Frames and centres with NaN or infinite parts are ignored, so the standardized frame
    // remains.
    negative->setFrame(RectMake(0, 0, nan, 5));
    negative->setFrame(RectMake(inf, 0, 5, 5));
    negative->setCenter({ nan, 1 });
    EXPECT_EQ(negative->frame(), RectMake(60, 80, 40, 20));
    auto grown = View::create(RectMake(0, 0, 10, 10));
    // Every part of this child is flexible, so its frame is derived from a parent that passes
    // through 0 x 0.
    grown->setAutoresizingMask(63u);
    zero->addSubview(grown);
    zero->setFrame(RectMake(0, 0, 0, 0));
    zero->setFrame(RectMake(0, 0, 50, 50));
    zero->setTransform(cg::AffineTransformMakeScale(0, 0)); // cannot be inverted
    // A NaN alpha is refused and the value stays 1.
    zero->setAlpha(nan);
    EXPECT_EQ(zero->alpha(), 1);
    zero->hitTest({ 0, 0 }, nullptr);
    zero->convertPointToView({ 1, 1 }, negative.get());
    // An empty view and a view a billion points wide give no image, and writing into a missing
    // folder reports failure.
    EXPECT_EQ(renderView(*View::create()), nullptr);
    EXPECT_EQ(renderView(*View::create(RectMake(0, 0, 1e9, 10))), nullptr);
    EXPECT_FALSE(renderToPng(*View::create(), "/nonexistent/folder/picture.png"));
    EXPECT_TRUE(renderScreen(1));
    ui::testing::tap(Point { 10, 10 });
}

// The main screen is 320 x 480, and its application frame starts 20 lower and is 20 shorter. A
// scale of 1 reads back as 1 and 3 reads back as 2. After reset, the version reads 5.1 and the
// scale 2.
TEST_F(ViewTest, ScreenAndDeviceFollowTheDeviceRecord)
{
    // Settings changed on the current DeviceRecord show through Screen and Device at once.
    auto& record = ns::DeviceRecord::current();
    Screen& screen = Screen::mainScreen();
    EXPECT_EQ(screen.bounds(), RectMake(0, 0, 320, 480));
    EXPECT_EQ(screen.applicationFrame(), RectMake(0, 20, 320, 460));
    record.setScreenScale(1);
    EXPECT_EQ(screen.scale(), 1);
    record.setScreenScale(3); // not a phone of this system: read as 2
    EXPECT_EQ(screen.scale(), 2);
    record.setSystemVersion("4.3");
    record.setUserInterfaceIdiom(ns::UserInterfaceIdiom::Pad);
    EXPECT_EQ(Device::currentDevice().systemVersion(), "4.3");
    EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), ns::UserInterfaceIdiom::Pad);
    record.reset();
    EXPECT_EQ(Device::currentDevice().systemVersion(), "5.1");
    EXPECT_EQ(screen.scale(), 2);
}

// A view's class name is "UIView" unless it is created with another one. The description starts
// with the name and address, and ends with the frame, or with the hidden and tag fields for a view
// that has them set.
TEST_F(ViewTest, ClassNamesAndDescriptions)
{
    auto plain = View::create(RectMake(1, 2, 3, 4));
    auto named = View::createWithClassName("UINavigationBarBackground");
    named->setTag(7);
    named->setHidden(true);
    EXPECT_EQ(plain->className(), "UIView");
    EXPECT_EQ(named->className(), "UINavigationBarBackground");
    EXPECT_EQ(Window::create()->className(), "UIWindow");
    EXPECT_TRUE(plain->description().starts_with("<UIView: 0x"));
    EXPECT_TRUE(plain->description().ends_with("; frame = (1 2; 3 4)>"));
    EXPECT_TRUE(named->description().ends_with("; hidden = YES; tag = 7>"));
    plain->addSubview(named);
    // The search looks below the given root and returns the shared pointer of the view it finds.
    EXPECT_EQ(ui::testing::findViewByClassName("UINavigationBarBackground", plain.get()), named);
}

} // namespace
