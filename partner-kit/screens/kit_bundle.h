// The kit's resource bundle inside the application's ("CorvoOpenApi_IOS_Bundle.bundle").
#pragma once

#include "platform/graphics/image.h"

#include <memory>
#include <string_view>

namespace corvo {

// The bundle's picture `name` of type "png", read from its file; nil when missing.
std::shared_ptr<cg::Image> kitBundleImage(std::string_view name);

} // namespace corvo
