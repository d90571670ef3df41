// Quality control at the size of five busy years, against the same service
// calls (the same statements) on an unencrypted copy of the same data:
//   - add_qc_run: one run recorded (material, 30-run history, insert, audit,
//     commit) on the 120 materials in use, in turn; and on the encrypted
//     store, a run that breaks a rule against one in control;
//   - qc_chart: the chart of one material in use (60 runs) and its JSON;
//   - list_qc: every material and the list's JSON.
// Each reports p50 and p95 of single calls beside the mean.
//
// The data: 30 tests of two numeric parameters, two levels each, so 120
// materials are in use at a time; lots change every two years for half of
// them and every 1 000 days for the rest, which gives 300 materials; every
// material in use is run twice a day for five years, 438 000 runs in all.
// The runs are written straight into qc_runs from a seeded generator (no
// change journal or audit entries); fill_qc_dataset is the one place that
// knows how, so a shared five-year dataset can take its place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/qc/qc_chart.h"
#include "dv/app/qc/qc_materials.h"
#include "dv/app/qc/qc_runs.h"
#include "dv/core/json/writer.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace {

using namespace dv;
using namespace dv::storage;

constexpr int kTests = 30;
constexpr int kParametersPerTest = 2;
constexpr int kLevels = 2;
constexpr int kYears = 5;
constexpr int kRunsPerDay = 2;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::uint32_t kSeed = 20240401;

const WriterIdentity kWriter = WriterIdentity::of({"org", "branch", "device"}, new_uuid_v7());

// The ids of the materials in use at the end of the five years.
struct QcDataset {
  std::vector<Uuid> in_use;
  std::size_t materials = 0;
  std::size_t runs = 0;
};

// A v7-shaped id from a time and a counter, so that ids rise with time.
std::string run_id(std::int64_t at, std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-7000-8000-%012llx",
                static_cast<unsigned long long>(at >> 16), static_cast<unsigned long long>(at & 0xffff),
                static_cast<unsigned long long>(n));
  return buf;
}

QcDataset fill_qc_dataset(Database& database, std::int64_t end_ms) {
  QcDataset out;
  auto g = lock_database(database).value();
  g.conn().exec("PRAGMA cache_size = -262144").value();
  auto tx = Transaction::begin(g).value();

  std::vector<Uuid> parameters;
  for (int t = 0; t < kTests; ++t) {
    catalog::TestSave s;
    s.test = {"Q" + std::to_string(t), "QC test " + std::to_string(t), "Biochemistry", "Serum", "", 10000, 0, 60, t,
              true};
    for (int p = 0; p < kParametersPerTest; ++p) {
      catalog::ParameterInput in;
      in.name = "Analyte " + std::to_string(p);
      in.unit = "mg/dL";
      in.result_kind = catalog::NumericKind{1};
      s.parameters.push_back(std::move(in));
    }
    catalog::save_checked_test(g, kWriter, s).value();
  }
  auto st = g.conn().prepare("SELECT id FROM test_parameters ORDER BY rowid").value();
  while (st.step().value()) parameters.push_back(db::get_uuid(st, 0).value());

  std::mt19937_64 random(kSeed);
  std::normal_distribution<double> noise(0.0, 1.0);
  auto insert_run =
      g.conn()
          .prepare("INSERT INTO qc_runs (id, org_id, branch_id, device_id, created_at, created_by, updated_at, "
                   "version, material_id, value, at, violations, rejected, comment) "
                   "VALUES (?1, 'org', 'branch', 'device', ?2, NULL, ?2, 1, ?3, ?4, ?2, ?5, ?6, '')")
          .value();
  const std::int64_t days = 365 * kYears;
  const std::int64_t start_ms = end_ms - days * kDayMs;
  std::uint64_t counter = 0;
  for (std::size_t slot = 0; slot < parameters.size() * kLevels; ++slot) {
    const Uuid& parameter = parameters[slot / kLevels];
    const std::int64_t lot_days = slot % 2 == 0 ? 730 : 1000;
    const double mean = 50 + static_cast<double>(slot);
    const double sd = mean / 20;
    for (std::int64_t lot_start = 0; lot_start < days; lot_start += lot_days) {
      const bool current = lot_start + lot_days >= days;
      const Uuid material = new_uuid_v7();
      insert_row(g, Table::qc_materials, kWriter, material,
                 {{"parameter_id", parameter},
                  {"name", "Control " + std::to_string(slot)},
                  {"level", slot % kLevels == 0 ? "Normal" : "Abnormal"},
                  {"lot", "L" + std::to_string(lot_start)},
                  {"mean", mean},
                  {"sd", sd},
                  {"active", current}})
          .value();
      ++out.materials;
      if (current) out.in_use.push_back(material);
      for (std::int64_t day = lot_start; day < std::min(days, lot_start + lot_days); ++day) {
        for (int k = 0; k < kRunsPerDay; ++k) {
          const std::int64_t at = start_ms + day * kDayMs + k * 8 * 3'600'000 + static_cast<std::int64_t>(slot);
          const double z = noise(random);
          const bool warn = std::abs(z) > 2;
          const bool reject = std::abs(z) > 3;
          insert_run.reset();
          insert_run.bind_all(run_id(at, ++counter), at, material, mean + z * sd,
                              std::string(reject ? R"(["W1_3s"])" : warn ? R"(["W1_2s"])" : "[]"),
                              static_cast<std::int64_t>(reject))
              .value();
          insert_run.run().value();
          ++out.runs;
        }
      }
    }
  }
  tx.commit().value();
  g.conn().exec("PRAGMA cache_size = -2000; ANALYZE").value();
  return out;
}

struct Prepared {
  std::unique_ptr<bench::BenchDb> store;
  QcDataset data;
};

// Each copy is filled once and kept for the run; the same seed and end time
// give the same rows in both.
Prepared& prepared(bool encrypted) {
  static const std::int64_t end_ms = now_ms() - kDayMs;
  static std::map<bool, Prepared> made;
  auto& slot = made[encrypted];
  if (!slot.store) {
    slot.store = std::make_unique<bench::BenchDb>(encrypted, "qc-bench");
    slot.data = fill_qc_dataset(*slot.store->db, end_ms);
    std::fprintf(stderr, "qc dataset (%s): %zu materials, %zu runs\n", encrypted ? "encrypted" : "plain",
                 slot.data.materials, slot.data.runs);
  }
  return slot;
}

void AddQcRun(benchmark::State& state, bool encrypted) {
  auto& p = prepared(encrypted);
  bench::timed(state, [&](std::size_t i) {
    const Uuid& material = p.data.in_use[i % p.data.in_use.size()];
    return qc::run_add_qc_run(*p.store->db, kWriter, material, 100.0 + static_cast<double>(i % 7), "bench")
        .has_value();
  });
}

// A run far beyond 3 SD breaks a rule and is rejected; its save should cost
// what an in-control run's does, on the same encrypted store.
void AddQcRunByOutcome(benchmark::State& state, bool breaks_rule) {
  auto& p = prepared(true);
  bench::timed(state, [&](std::size_t i) {
    // The materials in use come in slot order, each with the mean 50 + slot:
    // a run on the mean breaks no rule whatever came before it.
    const std::size_t slot = i % p.data.in_use.size();
    const double mean = 50 + static_cast<double>(slot);
    auto outcome = qc::run_add_qc_run(*p.store->db, kWriter, p.data.in_use[slot], breaks_rule ? mean * 10 : mean, "bench");
    return outcome.has_value() && outcome->rejected == breaks_rule;
  });
}

void QcChart(benchmark::State& state, bool encrypted) {
  auto& p = prepared(encrypted);
  bench::timed(state, [&](std::size_t i) {
    auto g = lock_database(*p.store->db).value();
    auto chart = qc::load_qc_chart(g, p.data.in_use[i % p.data.in_use.size()]);
    if (!chart) return false;
    json::Writer w;
    qc::write_json(w, *chart);
    benchmark::DoNotOptimize(w.str());
    return chart->runs.size() == 60;
  });
}

void ListQc(benchmark::State& state, bool encrypted) {
  auto& p = prepared(encrypted);
  bench::timed(state, [&](std::size_t) {
    auto g = lock_database(*p.store->db).value();
    auto all = qc::list_qc_materials(g);
    if (!all) return false;
    auto text = qc::qc_materials_json(*all);
    benchmark::DoNotOptimize(text);
    return all->size() == p.data.materials;
  });
}

}  // namespace

#define DV_QC_PAIR(group, fn)                                                                          \
  BENCHMARK_CAPTURE(fn, ours, true)->Name(group "/ours")->UseRealTime()->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, baseline, false)->Name(group "/baseline")->UseRealTime()->Unit(benchmark::kMicrosecond)

DV_QC_PAIR("qc_add_run_440k_runs_vs_plain", AddQcRun);
DV_QC_PAIR("qc_chart_440k_runs_vs_plain", QcChart);
BENCHMARK_CAPTURE(AddQcRunByOutcome, ours, true)
    ->Name("qc_add_run_breaking_a_rule_vs_in_control/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AddQcRunByOutcome, baseline, false)
    ->Name("qc_add_run_breaking_a_rule_vs_in_control/baseline")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
DV_QC_PAIR("qc_list_300_materials_vs_plain", ListQc);
