// View trees drawn at scale 1 and 2 and compared with stored pictures: layers with rounded
// corners, borders and shadows, a tree with alpha and transforms, a gradient drawn by a view.
#include "platform/graphics/context.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace ui;
using cg::Color;
using cg::RectMake;

// A view whose drawRect paints a vertical gradient over its bounds and then an orange circle that
// spills past its top-right corner.
class GradientView final : public View {
public:
    // The constructor is private, inherited through the using-declaration below, so create calls
    // new itself instead of make_shared.
    static std::shared_ptr<GradientView> create(const cg::Rect& frame) { return std::shared_ptr<GradientView>(new GradientView(frame)); }
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        auto gradient = cg::Gradient::create({ Color(0.15, 0.35, 0.8, 1), Color(0.85, 0.92, 1, 1) });
        // The gradient runs from the bounds origin to (0, maxY), top to bottom; for the 120 x 60
        // view in gradientScene that is y 0 to 60.
        context.drawLinearGradient(*gradient, bounds().origin, { 0, cg::RectGetMaxY(bounds()) }, 0);
        // Drawing past the bounds is clipped away, as a view's backing store would.
        context.setFillColor(Color(1, 0.6, 0, 1));
        // For a 120-wide view the circle's rect spans x 90 to 150 and y -20 to 40, so only the
        // part within x 90 to 120 and y 0 to 40 can show.
        context.fillEllipseInRect(RectMake(bounds().size.width - 30, -20, 60, 60));
    }

private:
    using View::View;
};

// A 200 x 140 white root holding a card with rounded corners, a border and a shadow, a clipped
// circle, and a shape layer.
std::shared_ptr<View> cardScene()
{
    auto root = View::create(RectMake(0, 0, 200, 140));
    root->setBackgroundColor(Color::whiteColor());
    auto card = View::create(RectMake(20, 16, 110, 70));
    card->setBackgroundColor(Color(0.95, 0.85, 0.3, 1));
    card->layer()->setCornerRadius(12);
    card->layer()->setBorderWidth(3);
    card->layer()->setBorderColor(Color(0.5, 0.3, 0, 1));
    // The shadow is offset 4 right and 6 down with radius 4, so it shows below and to the right of
    // the card.
    card->layer()->setShadowOpacity(0.6);
    card->layer()->setShadowOffset({ 4, 6 });
    card->layer()->setShadowRadius(4);
    root->addSubview(card);
    // A clipped view whose square child shows only inside the rounded corners.
    auto clip = View::create(RectMake(140, 16, 50, 50));
    clip->setBackgroundColor(Color(0.2, 0.6, 0.3, 1));
    // A radius of 25 on a 50 x 50 view makes a full circle; with clipping on, the blue child
    // covering x 25 to 50 shows as the circle's right half.
    clip->layer()->setCornerRadius(25);
    clip->setClipsToBounds(true);
    auto inner = View::create(RectMake(25, 0, 25, 50));
    inner->setBackgroundColor(Color(0.1, 0.2, 0.7, 1));
    clip->addSubview(inner);
    root->addSubview(clip);
    // A free shape layer with a shadow cast by its path.
    auto shape = ShapeLayer::layer();
    shape->setFrame(RectMake(140, 80, 50, 50));
    // The triangle's corners lie 2 points in from the edges of the 50 x 50 frame.
    cg::Path triangle;
    triangle.moveToPoint({ 25, 2 });
    triangle.addLineToPoint({ 48, 46 });
    triangle.addLineToPoint({ 2, 46 });
    triangle.closeSubpath();
    shape->setPath(triangle);
    shape->setFillColor(Color(0.8, 0.1, 0.2, 1));
    shape->setStrokeColor(Color::blackColor());
    shape->setLineWidth(2);
    // The shadow is cast from the triangle path given here, not from the layer's rectangle.
    shape->setShadowPath(triangle);
    shape->setShadowOpacity(0.5);
    shape->setShadowOffset({ 3, 3 });
    root->layer()->addSublayer(shape);
    return root;
}

// A 200 x 140 scene covering group alpha, a rotation, a scale and a hidden view.
std::shared_ptr<View> alphaTransformScene()
{
    auto root = View::create(RectMake(0, 0, 200, 140));
    root->setBackgroundColor(Color(0.9, 0.9, 0.9, 1));
    auto half = View::create(RectMake(10, 10, 90, 90));
    half->setBackgroundColor(Color::blueColor());
    half->setAlpha(0.5);
    auto child = View::create(RectMake(40, 40, 60, 60));
    child->setBackgroundColor(Color::redColor());
    // The child spans x 40 to 100 inside a 90-wide parent that does not clip, so 10 points of it
    // lie outside the parent.
    half->addSubview(child); // drawn at half alpha too, reaching past its parent
    root->addSubview(half);
    auto turned = View::create(RectMake(120, 30, 60, 30));
    turned->setBackgroundColor(Color(0.1, 0.6, 0.2, 1));
    // A rotation by pi / 6, thirty degrees.
    turned->setTransform(cg::AffineTransformMakeRotation(std::numbers::pi / 6));
    root->addSubview(turned);
    auto scaled = View::create(RectMake(130, 90, 40, 20));
    scaled->setBackgroundColor(Color(0.6, 0.2, 0.6, 1));
    // Scaled by 1.5, the 40 x 20 view draws 60 x 30.
    scaled->setTransform(cg::AffineTransformMakeScale(1.5, 1.5));
    root->addSubview(scaled);
    // The hidden view covers the whole root in black, so drawing it would turn the whole picture
    // black.
    auto hidden = View::create(RectMake(0, 0, 200, 140));
    hidden->setBackgroundColor(Color::blackColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    return root;
}

// A 160 x 100 white root with one GradientView whose soft shadow falls 4 points below it with
// radius 5.
std::shared_ptr<View> gradientScene()
{
    auto root = View::create(RectMake(0, 0, 160, 100));
    root->setBackgroundColor(Color::whiteColor());
    auto gradient = GradientView::create(RectMake(20, 20, 120, 60));
    gradient->layer()->setShadowOpacity(0.5);
    gradient->layer()->setShadowOffset({ 0, 4 });
    gradient->layer()->setShadowRadius(5);
    root->addSubview(gradient);
    return root;
}

// A 12 x 8 picture: a dark frame around a light middle, so stretching and placement show.
std::shared_ptr<cg::Image> framedPicture()
{
    // A 12 x 8 context at scale 1, so the image is 12 x 8 pixels.
    cg::GraphicsBeginImageContextWithOptions({ 12, 8 }, false, 1);
    cg::Context& c = *cg::GraphicsGetCurrentContext();
    c.setFillColor(Color(0.2, 0.2, 0.4, 1));
    c.fillRect(RectMake(0, 0, 12, 8));
    c.setFillColor(Color(0.9, 0.8, 0.5, 1));
    // The light middle starts at 3,3 and is 6 x 2, leaving a dark frame 3 pixels wide on every
    // side: 12 - 3 - 6 = 3 and 8 - 3 - 2 = 3.
    c.fillRect(RectMake(3, 3, 6, 2));
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

std::shared_ptr<View> contentsAndMaskScene()
{
    auto root = View::create(RectMake(0, 0, 200, 120));
    root->setBackgroundColor(Color::whiteColor());
    auto picture = framedPicture();
    // Four content modes side by side, each shown on a 40 x 40 grey view.
    ContentMode modes[] = { ContentMode::ScaleToFill, ContentMode::ScaleAspectFit, ContentMode::ScaleAspectFill, ContentMode::TopLeft };
    double x = 8;
    for (ContentMode mode : modes) {
        auto view = View::create(RectMake(x, 8, 40, 40));
        view->setBackgroundColor(Color(0.85, 0.85, 0.85, 1));
        view->layer()->setContents(picture);
        view->setContentMode(mode);
        // Clipping keeps aspect fill inside its square: the 12 x 8 picture scales by 5 to 60 x 40,
        // wider than the 40-point view.
        view->setClipsToBounds(true);
        root->addSubview(view);
        // The views start at x 8, 56, 104 and 152, so the last one ends at 192, inside the
        // 200-wide root.
        x += 48;
    }
    // A stretchable picture as contents keeps its corners.
    auto stretched = View::create(RectMake(8, 60, 90, 50));
    // Cap insets of 3 match the frame's width, so the corners stay 3 x 3 while the middle
    // stretches to fill 90 x 50.
    stretched->layer()->setContents(picture->resizableImageWithCapInsets(cg::EdgeInsetsMake(3, 3, 3, 3)));
    root->addSubview(stretched);
    // A striped view seen through a circular mask.
    auto striped = View::create(RectMake(120, 56, 60, 60));
    // Six stripes 10 wide fill the 60-wide view, blue for even i and orange for odd.
    for (int i = 0; i < 6; ++i) {
        auto stripe = View::create(RectMake(i * 10, 0, 10, 60));
        stripe->setBackgroundColor(i % 2 ? Color(0.9, 0.3, 0.1, 1) : Color(0.1, 0.5, 0.8, 1));
        striped->addSubview(stripe);
    }
    auto circle = ShapeLayer::layer();
    circle->setFrame(RectMake(0, 0, 60, 60));
    cg::Path round;
    // The circle is inset 5, a 50-point disc inside the 60 x 60 mask, so the stripes show only
    // inside it.
    round.addEllipseInRect(RectMake(5, 5, 50, 50));
    circle->setPath(round);
    striped->layer()->setMask(circle);
    root->addSubview(striped);
    return root;
}

// name serves as the reference picture's name and as part of the test name; make builds a fresh
// view tree for each run.
struct Scene {
    const char* name;
    std::shared_ptr<View> (*make)();
};

const Scene scenes[] = {
    { "card_corner_border_shadow", cardScene },
    { "tree_alpha_transform", alphaTransformScene },
    { "gradient_view_shadow", gradientScene },
    { "contents_modes_and_mask", contentsAndMaskScene },
};

class RenderedView : public ::testing::TestWithParam<std::tuple<Scene, int>> {
protected:
    // Before each test the comparison is pointed at the reference and output folders given by the
    // two build macros.
    void SetUp() override { ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR); }
    ui::testing::Session m_session;
};

class RenderedScreen : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR); }
    ui::testing::Session m_session;
};

TEST_P(RenderedView, matchesReference)
{
    auto [scene, scale] = GetParam();
    auto view = scene.make();
    // The tree is rendered at the given scale and compared with the reference stored under the
    // scene's name.
    EXPECT_TRUE(ui::testing::matchesReference(*view, scene.name, scale));
}

// The screen: a normal window under a status-bar-level strip and a dimmed alert window.
TEST_P(RenderedScreen, windowsByLevel)
{
    int scale = GetParam();
    // The alert window is created and shown first, yet its alert level keeps it above the windows
    // shown after it.
    auto alert = Window::create(RectMake(40, 180, 240, 120));
    alert->setWindowLevel(WindowLevelAlert);
    alert->setBackgroundColor(Color(0.1, 0.1, 0.2, 0.8));
    alert->layer()->setCornerRadius(10);
    alert->makeKeyAndVisible();
    auto screen = Window::create();
    screen->setBackgroundColor(Color(0.95, 0.95, 0.9, 1));
    auto content = View::create(RectMake(20, 40, 280, 400));
    content->setBackgroundColor(Color(0.3, 0.6, 0.4, 1));
    screen->addSubview(content);
    screen->setHidden(false); // shown after the alert, yet below it
    auto bar = Window::create(RectMake(0, 0, 320, 20));
    bar->setWindowLevel(WindowLevelStatusBar);
    bar->setBackgroundColor(Color::blackColor());
    bar->setHidden(false);
    auto never = Window::create();
    never->setBackgroundColor(Color::redColor()); // never shown: not drawn
    // The whole screen, every shown window stacked by level, is compared at this scale.
    EXPECT_TRUE(ui::testing::screenMatchesReference("screen_windows_by_level", scale));
}

// Test names end in at_1x or at_2x.
INSTANTIATE_TEST_SUITE_P(Scales, RenderedScreen, ::testing::Values(1, 2),
    [](const auto& info) { return "at_" + std::to_string(info.param) + "x"; });

// Four scenes times two scales make eight tests, named for example gradient_view_shadow_at_2x.
INSTANTIATE_TEST_SUITE_P(Scenes, RenderedView, ::testing::Combine(::testing::ValuesIn(scenes), ::testing::Values(1, 2)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_at_" + std::to_string(std::get<1>(info.param)) + "x"; });

} // namespace
