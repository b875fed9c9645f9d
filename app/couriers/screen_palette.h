// The colours the courier screens share with the other list screens.
#pragma once

#include "platform/graphics/color.h"

namespace app::palette {

inline const cg::Color Background { 0.953125, 0.9765625, 0.99609375, 1 };
inline const cg::Color SecondaryText { 0.31640625, 0.36328125, 0.40234375, 1 };
inline const cg::Color SelectedRow { 0.87109375, 0.91015625, 0.9453125, 1 };

} // namespace app::palette
