#pragma once
// What the benchmarks share beyond the product's headers: Google Benchmark.

#include "ProductHeaders.h"

#include <benchmark/benchmark.h>
