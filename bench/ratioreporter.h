// Console output of Google Benchmark followed by the ratios of pairs of
// benchmarks' CPU times, for figures that only mean something against a
// baseline (a library call against the raw access it wraps).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
  std::string numerator;  // benchmark names as reported
  std::string denominator;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours as the console reporter's options say.
  RatioReporter(std::vector<Ratio> ratios, OutputOptions options)
      : ConsoleReporter(options), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints "numerator / denominator: ratio" for each pair whose both runs
  // were reported (their medians when the runs are repeated).
  void Finalize() override;

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> cpuTimes_;
};

// Runs the benchmarks the command line selects with the reporter, in colour
// on a terminal.
int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios);

}  // namespace bench
