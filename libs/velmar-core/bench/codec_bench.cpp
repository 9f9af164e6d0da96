#include <benchmark/benchmark.h>

#include "velmar/core/core.hpp"

BENCHMARK_MAIN();
