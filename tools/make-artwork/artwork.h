// The application's artwork: every picture the screens and toolkit views load by name, with its
// size in points, what it is, and how callers stretch it, each drawn by a function of its own.
//
// For: make-artwork, which writes each picture at scale 1 and 2 into resources/ (name.png and
// name@2x.png), and the test that keeps the committed files in step with this table.
// Not for: loading pictures (ui::imageNamed does that from the bundle).
// Rules: sizes are whole points so that the @2x file is exactly twice the @1x one; a picture
// drawn stretched records the cap insets its callers use, which must leave a middle to stretch.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace artwork {

// What the contact sheet shows a picture on: white glyphs need a dark ground to be seen.
enum class Backdrop { Light, Dark };

struct Artwork {
    // The name without scale suffix or extension: "nav_bg" is written as nav_bg.png and nav_bg@2x.png.
    std::string_view name;
    cg::Size size;
    std::string_view role;
    // Zero for pictures drawn at their own size or scaled whole.
    cg::EdgeInsets capInsets;
    Backdrop backdrop;
    // Draws the picture into a y-down context of `size` points.
    void (*draw)(cg::Context&, cg::Size);
};

const std::vector<Artwork>& catalogue();

// The file name at a scale of 1 or 2.
std::string fileName(const Artwork&, int scale);
// The picture drawn at `scale` pixels a point; nil only when drawing is impossible.
std::shared_ptr<cg::Image> render(const Artwork&, int scale);
// The pictures whose names contain `filter` (all for an empty one) at scale 2 in a grid with
// their names, each on its backdrop; nil when none matches or drawing fails.
std::shared_ptr<cg::Image> contactSheet(std::string_view filter = {});

} // namespace artwork
