// Runs every benchmark, then prints each "<group>/ours" time as a ratio of the
// "<group>/baseline" time measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Prints the usual table and keeps the real time of each run by name; the ratios wait for
// Finalize, since a pair's two halves may come in separate ReportRuns calls.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // The time is in the benchmark's own unit, so both halves of a pair must use the same one.
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratios (ours / baseline, below 1.0 is faster):\n");
    for (const auto& [name, t] : times_) {
      auto slash = name.rfind("/ours");
      if (slash == std::string::npos) continue;
      std::string group = name.substr(0, slash);
      // What follows "/ours" is kept: "qc/ours/real_time" is paired with "qc/baseline/real_time".
      auto base = times_.find(group + "/baseline" + name.substr(slash + 5));
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("  %-40s %.2f\n", (group + name.substr(slash + 5)).c_str(), t / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
