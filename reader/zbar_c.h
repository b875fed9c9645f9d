// libzbar's C interface. Compiled as C++ its header puts the C names in namespace zbar; the kit
// sees them unqualified.
#pragma once

#include <zbar.h>

namespace reader {
using namespace zbar;
}
