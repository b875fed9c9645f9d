/*
 * Finds a tip icon by name and falls back to drawing one in code. tipImageNamed first asks
 * ui::imageNamed, either in the default way or in a given bundle. When that gives nothing,
 * drawnIcon looks the name up in a table of drawing functions. drawIcon renders the chosen
 * function once in white on a transparent 28 x 28 canvas. The result is kept in a map under a
 * mutex, so later calls return the same image, and names outside the table give nullptr.
 */
#include "toolkit/tips/tip_images.h"

#include "platform/graphics/context.h"
#include "platform/ui/image_named.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace toolkit {

namespace {

// The canvas edge in points. strokeRing insets its ellipse by 2 on every side, giving the rect (2,
// 2, 24, 24), so a line of width 2 reaches out only to 1 and stays inside the 28-point canvas.
constexpr cg::CGFloat side = 28;
constexpr double pi = std::numbers::pi;

void strokeRing(cg::Context& context)
{
    context.setLineWidth(2);
    context.strokeEllipseInRect(cg::RectMake(2, 2, side - 4, side - 4));
}

void drawSuccess(cg::Context& context)
{
    strokeRing(context);
    context.setLineWidth(2.5);
    context.beginPath();
    context.moveToPoint(8.5, 14.5);
    context.addLineToPoint(12.5, 18.5);
    context.addLineToPoint(19.5, 10);
    context.strokePath();
}

void drawFailed(cg::Context& context)
{
    strokeRing(context);
    context.setLineWidth(2.5);
    context.beginPath();
    // One path holds both strokes of the cross: the second moveToPoint starts a new subpath, so a
    // single strokePath draws both diagonals.
    context.moveToPoint(10, 10);
    context.addLineToPoint(18, 18);
    context.moveToPoint(18, 10);
    context.addLineToPoint(10, 18);
    context.strokePath();
}

void drawWarning(cg::Context& context)
{
    context.setLineWidth(2);
    context.beginPath();
    context.moveToPoint(14, 3);
    context.addLineToPoint(26, 24.5);
    context.addLineToPoint(2, 24.5);
    // closePath joins the base back to the apex at (14, 3), so the round join also applies at that
    // corner and not only at the two base corners.
    context.closePath();
    context.strokePath();
    context.setLineWidth(2.5);
    context.beginPath();
    context.moveToPoint(14, 10.5);
    context.addLineToPoint(14, 16.5);
    context.strokePath();
    // The rect 12.6 to 15.4 is centred on x 14, putting the dot under the bar from 10.5 to 16.5.
    context.fillEllipseInRect(cg::RectMake(12.6, 19, 2.8, 2.8));
}

void drawWifi(cg::Context& context)
{
    context.setLineWidth(2.5);
    for (cg::CGFloat radius : { 6.0, 11.0, 16.0 }) {
        context.beginPath();
        // Each arc is centred on (14, 24) and spans the quarter turn from -0.75π to -0.25π,
        // centred on -π/2. With radii 6, 11 and 16, the top of the largest arc reaches y 8. The
        // dot drawn below sits on the arcs' common centre.
        context.addArc(14, 24, radius, -0.75 * pi, -0.25 * pi, false);
        context.strokePath();
    }
    context.fillEllipseInRect(cg::RectMake(12, 22, 4, 4));
}

std::shared_ptr<cg::Image> drawIcon(void (*draw)(cg::Context&))
{
    // Drawn at the phone's scale 2, so it stays sharp on either screen.
    cg::GraphicsBeginImageContextWithOptions({ side, side }, false, 2);
    std::shared_ptr<cg::Image> image;
    // Without a current context the image stays null. GraphicsEndImageContext still runs, so every
    // Begin is paired with an End.
    if (cg::Context* context = cg::GraphicsGetCurrentContext()) {
        context->setRGBStrokeColor(1, 1, 1, 1);
        context->setRGBFillColor(1, 1, 1, 1);
        context->setLineCap(cg::LineCap::Round);
        context->setLineJoin(cg::LineJoin::Round);
        draw(*context);
        image = cg::GraphicsGetImageFromCurrentImageContext();
    }
    cg::GraphicsEndImageContext();
    return image;
}

std::shared_ptr<cg::Image> drawnIcon(std::string_view name)
{
    // std::less<> lets find take the string_view directly, without building a std::string. A
    // function-local static is initialized once, even when threads race on it.
    static const std::map<std::string, void (*)(cg::Context&), std::less<>> drawings {
        { "tips_failed.png", drawFailed },
        { "tips_success.png", drawSuccess },
        { "warning.png", drawWarning },
        { "wifi.png", drawWifi },
    };
    auto drawing = drawings.find(name);
    if (drawing == drawings.end())
        return nullptr;
    // The lock guards only the map of drawn images; the table of drawings above is const after its
    // initialization.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<cg::Image>, std::less<>> drawn;
    std::lock_guard guard(lock);
    // operator[] first inserts an empty pointer. If drawIcon returns null, that empty entry stays,
    // and the next call for the name tries drawing again.
    auto& image = drawn[drawing->first];
    if (!image)
        image = drawIcon(drawing->second);
    return image;
}

} // namespace

std::shared_ptr<cg::Image> tipImageNamed(std::string_view name)
{
    // An image found by ui::imageNamed always wins over the drawn one of the same name.
    if (auto image = ui::imageNamed(name))
        return image;
    return drawnIcon(name);
}

std::shared_ptr<cg::Image> tipImageNamed(std::string_view name, const ns::Bundle& bundle)
{
    if (auto image = ui::imageNamed(name, bundle))
        return image;
    return drawnIcon(name);
}

} // namespace toolkit
