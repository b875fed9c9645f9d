/*
 * Builds the demo window. It has a black status bar, a title bar, a bordered card with a shadow
 * holding three rounded squares and a circle shape layer, and one tappable view whose gesture
 * handler switches it between `tappableColor` and `tappedColor`. The window and tappable view are
 * returned so the caller keeps them alive and tests can find the tappable view by its tag.
 */
#include "tools/ui-demo/demo_screen.h"

#include "platform/graphics/path.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui_demo {

namespace {

// Frames are in the parent's coordinates; the default radius 0 leaves square corners.
std::shared_ptr<ui::View> coloredView(const cg::Rect& frame, const cg::Color& color, double cornerRadius = 0)
{
    auto view = ui::View::create(frame);
    view->setBackgroundColor(color);
    view->layer()->setCornerRadius(cornerRadius);
    return view;
}

} // namespace

DemoScreen showDemoScreen()
{
    auto window = ui::Window::create();
    window->setBackgroundColor(cg::Color::colorWithWhite(0.93, 1));

    // A status bar and a title bar.
    window->addSubview(coloredView(cg::RectMake(0, 0, ui::Screen::width, ui::Screen::statusBarHeight), cg::Color::blackColor()));
    window->addSubview(coloredView(cg::RectMake(0, ui::Screen::statusBarHeight, ui::Screen::width, 44), { 0.2, 0.3, 0.45 }));

    // A card with a border and a shadow, holding three rounded squares.
    auto card = coloredView(cg::RectMake(20, 90, 280, 150), cg::Color::whiteColor(), 12);
    card->layer()->setBorderWidth(1);
    card->layer()->setBorderColor(cg::Color::lightGrayColor());
    card->layer()->setShadowColor(cg::Color::blackColor());
    card->layer()->setShadowOpacity(0.4);
    card->layer()->setShadowOffset({ 0, 3 });
    card->layer()->setShadowRadius(4);
    const cg::Color squares[] = { { 0.85, 0.2, 0.2 }, { 0.2, 0.7, 0.3 }, { 0.95, 0.8, 0.2 } };
    // The squares sit at x = 20, 105 and 190 with width 70. The last one ends at 260, inside the
    // 280-wide card.
    for (int i = 0; i < 3; ++i)
        card->addSubview(coloredView(cg::RectMake(20.0 + i * 85, 20, 70, 70), squares[i], 8));
    // A shape layer: a circle drawn on the card.
    auto circle = ui::ShapeLayer::layer();
    cg::Path path;
    // In card coordinates the circle spans y 105 to 145, below the squares (y 20 to 90) and inside
    // the card's height of 150.
    path.addEllipseInRect(cg::RectMake(120, 105, 40, 40));
    circle->setPath(path);
    circle->setFillColor({ 0.5, 0.3, 0.7 });
    card->layer()->addSublayer(circle);
    window->addSubview(card);

    auto tappable = coloredView(cg::RectMake(60, 300, 200, 100), tappableColor, 16);
    tappable->setTag(tappableTag);
    tappable->setAccessibilityLabel("Tap me");
    // Captured weakly so the handler does not keep the view alive; once the view is gone a tap
    // does nothing.
    std::weak_ptr<ui::View> weak = tappable;
    tappable->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto view = weak.lock())
            view->setBackgroundColor(view->backgroundColor() == tappableColor ? tappedColor : tappableColor);
    }));
    window->addSubview(tappable);

    window->makeKeyAndVisible();
    return { window, tappable };
}

} // namespace ui_demo
