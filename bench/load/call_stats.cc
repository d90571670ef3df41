/*
 * Gathers call times and failures per command and turns them into percentiles on request. record
 * appends under the mutex, and figures sorts copies under the same mutex, so figures may be read
 * while other threads still record. print formats what figures returns.
 */
#include "call_stats.h"

#include <algorithm>
#include <cmath>

namespace dv::bench {

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // For 10 values, p = 95 gives rank 10 (9.5 rounded up) and p = 50 gives rank 5, at indexes 9 and
  // 4.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void CallStats::record(std::string_view command, double ms, bool ok) {
  std::lock_guard lock(mutex_);
  // The map's transparent comparison finds a string_view directly; a string is built only for a
  // command's first call.
  auto it = samples_.find(command);
  if (it == samples_.end()) it = samples_.emplace(std::string(command), Samples{}).first;
  it->second.ms.push_back(ms);
  // A failed call's time stays among the samples, so calls includes errors.
  if (!ok) ++it->second.errors;
}

std::map<std::string, CommandFigures> CallStats::figures() const {
  std::map<std::string, CommandFigures> out;
  std::lock_guard lock(mutex_);
  for (const auto& [name, s] : samples_) {
    std::vector<double> sorted = s.ms;
    std::sort(sorted.begin(), sorted.end());
    out[name] = CommandFigures{sorted.size(),         s.errors,
                               percentile(sorted, 50), percentile(sorted, 95),
                               percentile(sorted, 99), sorted.empty() ? 0 : sorted.back()};
  }
  return out;
}

void CallStats::print(std::FILE* out) const {
  std::fprintf(out, "%-22s %8s %7s %10s %10s %10s %10s\n", "command", "calls", "errors", "p50 ms", "p95 ms", "p99 ms",
               "max ms");
  std::uint64_t calls = 0, errors = 0;
  // figures takes the lock itself, so print must not hold it.
  for (const auto& [name, f] : figures()) {
    std::fprintf(out, "%-22s %8llu %7llu %10.1f %10.1f %10.1f %10.1f\n", name.c_str(),
                 static_cast<unsigned long long>(f.calls), static_cast<unsigned long long>(f.errors), f.p50_ms,
                 f.p95_ms, f.p99_ms, f.max_ms);
    calls += f.calls;
    errors += f.errors;
  }
  std::fprintf(out, "%-22s %8llu %7llu\n", "all", static_cast<unsigned long long>(calls),
               static_cast<unsigned long long>(errors));
}

}  // namespace dv::bench
