#pragma once

// A console reporter that also prints ratios between benchmarks of the same run, so a figure
// such as "store one message / raw write of the same bytes" comes from one run on one machine.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ql::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Each pair: (numerator name, denominator name) as the benchmarks are named in the output.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> ratios)
        : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            // With repetitions, a ratio may name the median ("..._median").
            if (r.run_type == Run::RT_Iteration ||
                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")) {
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (real time, this run):\n");
        for (const auto& [num, den] : ratios_) {
            auto a = times_.find(num);
            auto b = times_.find(den);
            if (a == times_.end() || b == times_.end() || b->second <= 0) {
                std::printf("  %s / %s: not measured\n", num.c_str(), den.c_str());
                continue;
            }
            std::printf("  %s / %s = %.2f\n", num.c_str(), den.c_str(), a->second / b->second);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> ratios_;
    std::map<std::string, double> times_;
};

// main() body: runs every benchmark with the ratio reporter.
inline int run_with_ratios(int argc, char** argv,
                           std::vector<std::pair<std::string, std::string>> ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace ql::bench
