#pragma once

#include <algorithm>
#include <cstdlib>

namespace meridel::bench {

// The rounds a benchmark of real processes makes: `full` when it measures, two in a smoke run
// (MERIDEL_BENCH_SMOKE set, as scripts/test does), which shows only that it still runs.
inline int rounds(int full) {
    return std::getenv("MERIDEL_BENCH_SMOKE") ? std::min(full, 2) : full;
}

} // namespace meridel::bench
