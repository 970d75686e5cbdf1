#pragma once

// Timing work done inside the benchmark's own process.

#include <algorithm>
#include <chrono>
#include <vector>

namespace kavo::bench {

// Median of `runs` wall-clock timings of `work`, in milliseconds: one slow
// run on a shared machine does not move it the way it moves a mean.
template <typename F>
double medianMillis(int runs, F&& work)
{
    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[size_t(runs / 2)];
}

} // namespace kavo::bench
