#pragma once
// The load run's figures per command: how many calls, how many failed, and
// the 50th, 95th and 99th percentile of their time. Any thread may record.
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dv::bench {

struct CommandFigures {
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  double p50_ms = 0, p95_ms = 0, p99_ms = 0, max_ms = 0;
};

class CallStats {
 public:
  void record(std::string_view command, double ms, bool ok);
  // Per command, by name.
  std::map<std::string, CommandFigures> figures() const;
  // One line per command and a total line.
  void print(std::FILE* out) const;

 private:
  struct Samples {
    std::vector<double> ms;
    std::uint64_t errors = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Samples, std::less<>> samples_;
};

// The nearest-rank percentile (0 < p <= 100) of sorted values; 0 for none.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace dv::bench
