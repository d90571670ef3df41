// Patient search and referrer figures on a lab written by dv_datagen (see
// generated_lab.h; the year of the full preset is the standard), against the
// same bare SQL on its unencrypted copy in the same run:
//   - search_patients: find_patients for queries as a user types them (a
//     number, a phone start, parts of names, nothing);
//   - referrer_stats: query_referrer_stats over the last 30 days.
// Each benchmark reports the p50 and p95 of one call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dv/app/patients/patient_commands.h"
#include "dv/app/patients/referrer_commands.h"
#include "dv/core/time.h"
#include "dv/storage/database_lock.h"
#include "generated_lab.h"

namespace {

using namespace dv::storage;
using namespace dv::patients;

constexpr std::int64_t kDayMs = 86'400'000;

// The generated lab (see generated_lab.h): encrypted as the program keeps it,
// and its unencrypted copy.
struct Store {
  Database& db = dv::bench::GeneratedLab::get().ours.app->db;
  Database& plain = dv::bench::GeneratedLab::get().baseline.app->db;
};

Store& store() {
  static Store s;
  return s;
}

// The lab midnight ending the day of the store's last booking.
std::int64_t end_of_last_day() {
  auto g = lock_database(store().plain).value();
  auto st = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
  st.step().value();
  const std::int64_t shifted = st.column_int(0) + dv::kLabUtcOffsetSeconds * 1000;
  return (shifted / kDayMs + 1) * kDayMs - dv::kLabUtcOffsetSeconds * 1000;
}

// Times each call and reports the p50 and p95 in milliseconds.
template <class F>
void timed(benchmark::State& state, F&& call) {
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

const std::vector<std::string> kQueries = {"p000123", "98", "9876", "an", "Rao", "Zoya Khan", "xyz", ""};

void BM_search_patients_ours(benchmark::State& state) {
  const std::string& q = kQueries[static_cast<std::size_t>(state.range(0))];
  auto g = lock_database(store().db).value();
  state.SetLabel("q=\"" + q + "\"");
  timed(state, [&] { benchmark::DoNotOptimize(find_patients(g, q).value()); });
}

// The same search as one plain statement of the original form.
void BM_search_patients_baseline(benchmark::State& state) {
  const std::string& q = kQueries[static_cast<std::size_t>(state.range(0))];
  auto g = lock_database(store().plain).value();
  auto st = g.conn()
                .prepare(patient_search_sql().newest)
                .value();
  state.SetLabel("q=\"" + q + "\"");
  timed(state, [&] {
    st.reset();
    st.bind_all(q, q + "%", "%" + q + "%", 50).value();
    int rows = 0;
    while (st.step().value()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

void BM_referrer_stats_ours(benchmark::State& state) {
  auto g = lock_database(store().db).value();
  const std::int64_t to = end_of_last_day();
  timed(state, [&] { benchmark::DoNotOptimize(query_referrer_stats(g, to - 30 * kDayMs, to).value()); });
}

void BM_referrer_stats_baseline(benchmark::State& state) {
  auto g = lock_database(store().plain).value();
  const std::int64_t to = end_of_last_day();
  auto st = g.conn()
                .prepare(referrer_stats_sql())
                .value();
  timed(state, [&] {
    st.reset();
    st.bind_all(to - 30 * kDayMs, to).value();
    int rows = 0;
    while (st.step().value()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

}  // namespace

// Each query by its place in kQueries.
BENCHMARK(BM_search_patients_ours)->Name("search_patients/ours")->DenseRange(0, 7)->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_search_patients_baseline)->Name("search_patients/baseline")->DenseRange(0, 7)->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_referrer_stats_ours)->Name("referrer_stats_30_days/ours")->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_referrer_stats_baseline)->Name("referrer_stats_30_days/baseline")->Iterations(50)
    ->Unit(benchmark::kMillisecond);
