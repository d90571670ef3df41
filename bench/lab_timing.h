#pragma once
// Timing calls on a generated lab, ours and baseline: each benchmark is
// registered twice ("<name>/ours" on the encrypted file, "<name>/baseline" on
// its unencrypted copy), runs a fixed number of calls and reports p50 and p95
// in ms. A preparation step may run before each call, untimed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "generated_lab.h"

namespace dv::bench {

// call(copy, i) answers whether it worked; prepare(copy, i) runs untimed first.
using LabCall = std::function<bool(LabCopy&, std::size_t)>;

inline void report_percentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
}

inline void lab_timed(benchmark::State& state, bool plain, const LabCall& prepare, const LabCall& call) {
  LabCopy& copy = GeneratedLab::get().copy(plain);
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (prepare && !prepare(copy, i)) {
      state.SkipWithError("the preparation failed");
      break;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = call(copy, i++);
    const auto end = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError("the call failed");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  report_percentiles(state, std::move(ms));
}

// Registers the pair with `iterations` calls each.
inline void register_lab_pair(const std::string& name, int iterations, LabCall call, LabCall prepare = {}) {
  for (bool plain : {false, true}) {
    benchmark::RegisterBenchmark((name + (plain ? "/baseline" : "/ours")).c_str(),
                                 [=](benchmark::State& s) { lab_timed(s, plain, prepare, call); })
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace dv::bench
