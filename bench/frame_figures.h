#pragma once

// What a scrolling benchmark reports: the frames it timed and the memory it grew by, against the
// budget every list has (no frame over 16 ms, at most +20 MB), the worst of the repetitions
// beside their median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace ql::bench {

struct FrameFigures {
    double worst = 0;
    double median = 0;
    double frames = 0;
    double growth_mb = 0;

    // From one run's frame times (ms) and its resident memory at the start and at its peak.
    void take(std::vector<double> times, double open_mb, double peak_mb) {
        std::sort(times.begin(), times.end());
        worst = times.empty() ? 0 : times.back();
        median = times.empty() ? 0 : times[times.size() / 2];
        frames = static_cast<double>(times.size());
        growth_mb = peak_mb - open_mb;
    }

    void report(benchmark::State& state, bool with_frames = true) const {
        state.counters["worst_frame_ms"] = worst;
        state.counters["median_frame_ms"] = median;
        if (with_frames) state.counters["frames"] = frames;
        state.counters["rss_growth_MB"] = growth_mb;
        state.SetLabel(worst <= 16.0 && growth_mb <= 20.0 ? "within budget" : "OVER BUDGET");
    }
};

// The worst repetition, beside the median Google Benchmark reports.
inline double worst_of(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

}  // namespace ql::bench
