// Small pictures and helpers the graphics tests share.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <string>

namespace graphics_test {

// A picture that shows which way it is turned: red top-left, green top-right, blue bottom-left,
// yellow bottom-right quadrants, `width` x `height` pixels.
std::shared_ptr<cg::Bitmap> quadrants(int width, int height);

// Draws `draw` into an image context of `size` points at `scale`, white underneath, and answers
// the picture.
std::shared_ptr<cg::Image> render(cg::Size size, cg::CGFloat scale, const std::function<void(cg::Context&)>& draw);

// Writes the picture to the rendered folder as `name`.png and answers its path.
std::string writeRendered(const std::shared_ptr<cg::Image>& image, const std::string& name);

std::string referencePath(const std::string& name);

// Whether two colours agree within `tolerance` (0..1) in every component.
bool near(const cg::Color& a, const cg::Color& b, double tolerance = 0.02);

} // namespace graphics_test
