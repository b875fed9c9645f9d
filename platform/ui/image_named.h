// Pictures of the application's bundle by name (the platform's +[UIImage imageNamed:]).
//
// For: the artwork screens and views name ("title_bg.png", "title_add_btn_nor", "tab_xian_on").
// Not for: pictures from files the application wrote or fetched (cg::Image::imageWithContentsOfFile,
// imageWithData), which are neither looked up in the bundle nor cached.
// Rules:
// - A name may carry ".png" (or another extension) and "@2x" or neither: "nav_bg", "nav_bg.png",
//   "nav_bg@2x" and "nav_bg@2x.png" all name the pair nav_bg.png / nav_bg@2x.png.
// - At screen scale 2 the @2x file is taken when it is there and decodes, else the plain one; at
//   scale 1 the other way round. The image's scale is the file's (2 for an @2x file), so its size
//   in points is the same whichever file was read.
// - Found images are cached for the process by bundle, name and screen scale, and every caller
//   gets the same shared object; safe from any thread. Nothing found is not cached, so a picture
//   added later is found then.
// - nil for an empty name, a name that leaves the bundle (absolute, or with a ".." part), a
//   missing file or one that is not a picture; never an exception.
#pragma once

#include "platform/graphics/image.h"

#include <memory>
#include <string_view>

namespace ns {
class Bundle;
}

namespace ui {

std::shared_ptr<cg::Image> imageNamed(std::string_view name);
// The same lookup in another bundle: bundles inside the application's, and tests.
std::shared_ptr<cg::Image> imageNamed(std::string_view name, const ns::Bundle& bundle);

} // namespace ui
