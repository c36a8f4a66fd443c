// What the benchmark programs share: a run of at least five repetitions unless the command
// line says otherwise, and a console report that keeps each benchmark's median, so that a
// program prints its ratios against its peers from medians of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

constexpr int kRepetitions = 5;

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median" : r.repetitions <= 1) {
                median_[r.run_name.str()] = r;
                // Also by the name without its minimum time, as the programs name their rows.
                benchmark::BenchmarkName name = r.run_name;
                name.min_time.clear();
                median_[name.str()] = r;
            }
        }
    }

    bool Has(const std::string& name) const { return median_.count(name) != 0; }

    // A counter's median (0 when the benchmark did not run or has no such counter).
    double Counter(const std::string& name, const std::string& counter) const
    {
        auto it = median_.find(name);
        if (it == median_.end())
            return 0;
        auto c = it->second.counters.find(counter);
        return c == it->second.counters.end() ? 0 : c->second.value;
    }

    // The median real time of one iteration, in seconds (0 when it did not run).
    double Seconds(const std::string& name) const { return Time(name, false); }

    // The median processor time of one iteration, in seconds (0 when it did not run): what
    // builds of one kernel are compared by, as a machine busier than its cores preempts the
    // program and stretches real time at random.
    double CpuSeconds(const std::string& name) const { return Time(name, true); }

private:
    double Time(const std::string& name, bool cpu) const
    {
        auto it = median_.find(name);
        if (it == median_.end() || it->second.iterations <= 0)
            return 0;
        const Run& r = it->second;
        const double perUnit = r.time_unit == benchmark::kNanosecond    ? 1e-9
                               : r.time_unit == benchmark::kMicrosecond ? 1e-6
                               : r.time_unit == benchmark::kMillisecond ? 1e-3
                                                                        : 1.0;
        return (cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime()) * perUnit;
    }

    std::map<std::string, Run> median_;
};

// The arguments with --benchmark_repetitions=5 added when they set no repetitions, and the
// repetitions of the benchmarks interleaved (unless they say), so that a change of load on
// the machine during the run weighs on a benchmark and its peer alike; the strings live as
// long as the program.
inline std::vector<char*> WithRepetitions(int argc, char** argv)
{
    static std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    auto given = [&](const char* flag) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
                return true;
        return false;
    };
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions.data());
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    args.push_back(nullptr);
    return args;
}

// Google Benchmark set up with the arguments of WithRepetitions.
inline void Initialize(int argc, char** argv)
{
    static std::vector<char*> args = WithRepetitions(argc, argv);
    int n = int(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
}

inline double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace benchsupport
