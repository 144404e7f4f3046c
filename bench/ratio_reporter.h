#pragma once

// A console reporter that also prints ratios between benchmarks of the same run, so a figure
// such as "store one message / raw write of the same bytes" comes from one run on one machine.
//
// Budgets: a benchmark may state the most its median may take (milliseconds of real time) and a
// ratio the most it may reach. With --check the program runs each benchmark five times (unless
// --benchmark_repetitions says otherwise), prints every median with its worst run, and exits 1
// when a budget is missed or a benchmark with a budget was not measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ql::bench {

struct Ratio {
    std::string num;
    std::string den;
    double max = 0;  // 0: no budget
};

struct Budget {
    std::string name;  // as the benchmark is named in the output
    double max_ms = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios, std::vector<Budget> budgets = {})
        : ratios_(std::move(ratios)), budgets_(std::move(budgets)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; a single run stands for itself.
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times_[name] = r.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (r.run_type == Run::RT_Iteration) {
                worst_[name] = std::max(worst_[name], r.GetAdjustedRealTime());
                if (!medians_[name]) times_[name] = r.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (real time, this run; medians when repeated):\n");
        for (const auto& r : ratios_) {
            auto a = times_.find(r.num);
            auto b = times_.find(r.den);
            if (a == times_.end() || b == times_.end() || b->second <= 0) {
                std::printf("  %s / %s: not measured\n", r.num.c_str(), r.den.c_str());
                if (r.max > 0) failed_ = true;
                continue;
            }
            const double ratio = a->second / b->second;
            const bool over = r.max > 0 && ratio > r.max;
            failed_ = failed_ || over;
            if (r.max > 0) {
                std::printf("  %s / %s = %.2f (budget %.2f%s)\n", r.num.c_str(), r.den.c_str(),
                            ratio, r.max, over ? ", OVER" : "");
            } else {
                std::printf("  %s / %s = %.2f\n", r.num.c_str(), r.den.c_str(), ratio);
            }
        }
        if (budgets_.empty()) return;
        std::printf("\nBudgets (median and worst run, milliseconds of real time):\n");
        for (const auto& b : budgets_) {
            auto t = times_.find(b.name);
            if (t == times_.end()) {
                std::printf("  %s: not measured (budget %.2f)\n", b.name.c_str(), b.max_ms);
                failed_ = true;
                continue;
            }
            // Times are in each benchmark's unit: every budgeted one reports milliseconds.
            const bool over = t->second > b.max_ms;
            failed_ = failed_ || over;
            std::printf("  %s: median %.3f, worst %.3f (budget %.2f%s)\n", b.name.c_str(),
                        t->second, worst_[b.name], b.max_ms, over ? ", OVER" : "");
        }
    }

    [[nodiscard]] bool failed() const { return failed_; }

private:
    std::vector<Ratio> ratios_;
    std::vector<Budget> budgets_;
    std::map<std::string, double> times_;
    std::map<std::string, double> worst_;
    std::map<std::string, bool> medians_;
    bool failed_ = false;
};

// main() body: runs every benchmark with the ratio reporter; with --check, five repetitions and
// exit code 1 on a missed budget.
inline int run_with_ratios(int argc, char** argv, std::vector<Ratio> ratios,
                           std::vector<Budget> budgets = {}) {
    bool check = false;
    bool repeated = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
            continue;
        }
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repeated = true;
        args.push_back(argv[i]);
    }
    static char five[] = "--benchmark_repetitions=5";
    if (check && !repeated) args.push_back(five);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter(std::move(ratios), std::move(budgets));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (check && reporter.failed()) {
        std::printf("\nA budget was missed.\n");
        return 1;
    }
    return 0;
}

// Pairs built up in a vector (a braced list takes the overload above).
template <class P, class = std::enable_if_t<std::is_same_v<P, std::pair<std::string, std::string>>>>
int run_with_ratios(int argc, char** argv, std::vector<P> pairs) {
    std::vector<Ratio> ratios;
    for (auto& [a, b] : pairs) ratios.push_back({std::move(a), std::move(b), 0});
    return run_with_ratios(argc, argv, std::move(ratios));
}

}  // namespace ql::bench
