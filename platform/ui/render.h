// Drawing view and layer trees to pictures, as the screen shows them.
//
// What renders: the presentation values (mid-animation, what is on the screen at the clock's
// time), hidden layers skipped, opacity multiplied down the tree (each layer on its own, as the
// platform's phones of this system do), background colours, contents, drawRect content, shape
// layers, sublayers, clipping to bounds with rounded corners, masks, borders over the
// sublayers, shadows (from the shadow path, else from everything the layer draws), transforms
// and transitions. Pending layout runs first.
// Scale 0 means the main screen's scale. Pictures are premultiplied ARGB images.
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>
#include <string>

namespace cg {
class Context;
class Image;
}

namespace ui {

class Layer;
class View;

// Draws the layer and its sublayers into the context, in the layer's superlayer space (so the
// layer's own position and transform apply) under the context's current transform.
void renderLayerInContext(const Layer& layer, cg::Context& context);

// A picture of the view alone: its bounds at the origin (its own frame and transform are not
// applied; its alpha is), transparent where nothing is drawn. Nil for an empty or huge view.
std::shared_ptr<cg::Image> renderView(const View& view, cg::CGFloat scale = 0);
// The same, written as a PNG file. False (with a log line) when there is nothing to write or
// the file cannot be written.
bool renderToPng(const View& view, const std::string& path, cg::CGFloat scale = 0);

// The whole screen: every shown window, back to front, over black.
std::shared_ptr<cg::Image> renderScreen(cg::CGFloat scale = 0);
bool renderScreenToPng(const std::string& path, cg::CGFloat scale = 0);

} // namespace ui
