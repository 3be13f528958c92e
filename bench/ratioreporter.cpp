/*
 * Keeps the CPU time of each benchmark that ran without error, then prints the requested ratios
 * once all runs are over. RunWithRatios hands the reporter to Google Benchmark, which calls
 * ReportRuns as results arrive and Finalize at the end; the two share cpuTimes_, keyed by
 * benchmark name.
 */
#include "ratioreporter.h"

#include <unistd.h>

#include <cstdio>
#include <ostream>

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  // With repetitions, the median stands for the benchmark.
  for (const Run& run : runs)
    if (!run.error_occurred &&
        (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
      cpuTimes_[run.run_name.str()] = run.GetAdjustedCPUTime();
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const Ratio& ratio : ratios_) {
    const auto numerator = cpuTimes_.find(ratio.numerator);
    const auto denominator = cpuTimes_.find(ratio.denominator);
    // A pair with one side missing, because it failed or the command line's filter left it out,
    // gets no line.
    if (numerator == cpuTimes_.end() || denominator == cpuTimes_.end()) continue;
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", numerator->second / denominator->second);
    GetOutputStream() << ratio.numerator << " / " << ratio.denominator << ": " << value << "\n";
  }
}

int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios), isatty(STDOUT_FILENO)
                                                ? benchmark::ConsoleReporter::OO_Defaults
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
