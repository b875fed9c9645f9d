// The icons of the tips: "tips_failed.png", "tips_success.png", "warning.png" and "wifi.png".
//
// For: the tip window's icons, loaded from the bundle by name through ui::imageNamed; where the
// bundle lacks one of these four, an equivalent white icon drawn in code.
// Not for: images in general; other names missing from the bundle give nil.
// Rules: callable from any thread; the drawn icons are made once each and shared.
#pragma once

#include "platform/graphics/image.h"

#include <memory>
#include <string_view>

namespace ns {
class Bundle;
}

namespace toolkit {

std::shared_ptr<cg::Image> tipImageNamed(std::string_view name);
std::shared_ptr<cg::Image> tipImageNamed(std::string_view name, const ns::Bundle& bundle);

} // namespace toolkit
