// What every fuzz target asserts with: a broken promise ends the run as a crash, so libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace fuzz_support {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz_support
