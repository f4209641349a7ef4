// A console reporter that also keeps each benchmark's figures, so that a benchmark's main can
// print its ratios beside their baselines of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_support {

// Keeps the mean real time of each benchmark, in milliseconds (the unit the benchmarks are
// registered with), and the last value of each counter, while printing as usual.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // Without the "/iterations:N" of a fixed count.
                const std::string name = run.benchmark_name();
                times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters)
                    counters[counter] = value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

}  // namespace bench_support
