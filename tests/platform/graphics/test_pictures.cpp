/*
 * Builds the pictures and paths the graphics tests share. quadrants paints a fixed four-colour
 * bitmap. render wraps a drawing callback in an image context that has a white background and a
 * black fill. writeRendered and referencePath place PNGs under the rendered and reference folders,
 * and near compares colours one component at a time.
 */
#include "tests/platform/graphics/test_pictures.h"

#include "platform/foundation/data.h"

#include <cmath>
#include <filesystem>

namespace graphics_test {

std::shared_ptr<cg::Bitmap> quadrants(int width, int height)
{
    auto context = cg::Context::bitmapContext(width, height, cg::BitmapFormat::ARGBPremultiplied);
    // A bitmap context's y grows upward: the top half is at the larger y.
    struct Quadrant {
        cg::Color color;
        cg::Rect rect;
    } parts[] = {
        { cg::Color::redColor(), cg::RectMake(0, height / 2.0, width / 2.0, height / 2.0) },
        { cg::Color::greenColor(), cg::RectMake(width / 2.0, height / 2.0, width / 2.0, height / 2.0) },
        { cg::Color::blueColor(), cg::RectMake(0, 0, width / 2.0, height / 2.0) },
        { cg::Color(1, 1, 0, 1), cg::RectMake(width / 2.0, 0, width / 2.0, height / 2.0) },
    };
    // Each rect is half the width and half the height, so odd sizes give fractional edges: width 5
    // gives halves of 2.5 that meet at x = 2.5.
    for (const Quadrant& part : parts) {
        context->setFillColor(part.color);
        context->fillRect(part.rect);
    }
    return context->makeImage();
}

std::shared_ptr<cg::Image> render(cg::Size size, cg::CGFloat scale, const std::function<void(cg::Context&)>& draw)
{
    cg::GraphicsBeginImageContextWithOptions(size, false, scale);
    cg::Context* context = cg::GraphicsGetCurrentContext();
    // If no current context was made, draw is never called and whatever the image call answers is
    // returned.
    if (context) {
        context->setFillColor(cg::Color::whiteColor());
        context->fillRect(cg::RectMake(0, 0, size.width, size.height));
        // Black is left as the fill colour, so callers that draw without setting a colour get
        // black ink on white.
        context->setFillColor(cg::Color::blackColor());
        draw(*context);
    }
    // The image is read before the context is ended, because ending it pops the context the image
    // comes from.
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

std::string writeRendered(const std::shared_ptr<cg::Image>& image, const std::string& name)
{
    std::string path = std::string(GRAPHICS_RENDERED_DIR) + "/" + name + ".png";
    // The folder is created on each call, so the first write into a fresh build tree succeeds.
    std::filesystem::create_directories(GRAPHICS_RENDERED_DIR);
    auto png = cg::ImagePNGRepresentation(image);
    // An empty string marks failure, whether encoding or writing failed.
    if (!png || !png->writeToFile(path))
        return {};
    return path;
}

std::string referencePath(const std::string& name) { return std::string(GRAPHICS_REFERENCES_DIR) + "/" + name + ".png"; }

bool near(const cg::Color& a, const cg::Color& b, double tolerance)
{
    // Channels are compared separately, so with the default 0.02 a colour off by 0.03 in one
    // channel fails even when the other channels match exactly.
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
        && std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

} // namespace graphics_test
