#pragma once

#include <string>
#include <string_view>

namespace ui {

// The platform's own control texts (a back button, a swipe's delete button, a composer's fields)
// in the device's language: the Chinese text on a Chinese device, the given English text otherwise
// and for any text without a translation.
std::string systemText(std::string_view english);

} // namespace ui
