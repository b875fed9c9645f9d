// Every benchmark program's JSON and console header name the compiler and flags it was built
// with: figures taken with another compiler or without optimisation are not comparable, and the
// header is where a reader of the figures looks.
#include <benchmark/benchmark.h>

namespace {

const bool described = [] {
    benchmark::AddCustomContext("compiler", DIRU_BENCH_COMPILER);
    benchmark::AddCustomContext("build_type", DIRU_BENCH_BUILD_TYPE);
    benchmark::AddCustomContext("flags", DIRU_BENCH_FLAGS);
    return true;
}();

} // namespace
