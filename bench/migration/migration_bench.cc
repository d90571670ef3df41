// dv_migration_bench [--data DIR] [--work DIR] [--runs N]
//
// What the first start after an upgrade adds on a generated lab (DIR in the
// generator's layout, default /work/data/year, left untouched): the
// encrypted safety copy of the whole database that the start takes before
// it migrates, and the migrations pending on the lab, each as the start runs
// them (one transaction each, on the bulk page cache). Each run works on a
// fresh copy of the lab in WORK, and that copy, a plain copy of the lab's
// files on the same disk, is the baseline, measured in the same run. Prints
// p50/p95 of each and the ratios to the baseline; WORK is emptied as it goes
// (the lab's size twice on disk at most).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "data_folder.h"
#include "dv/core/uuid.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/database.h"
#include "dv/storage/encrypted_copy.h"
#include "dv/storage/migrations.h"
#include "dv/storage/transaction.h"

namespace fs = std::filesystem;
using namespace dv;
using Steady = std::chrono::steady_clock;

namespace {

struct Options {
  fs::path data = "/work/data/year";
  fs::path work = fs::temp_directory_path() / ("dv-migration-bench-" + new_uuid_v7().to_string());
  int runs = 3;
};

Options parse(int argc, char** argv) {
  Options o;
  bench::CommandLine("dv_migration_bench", "The safety copy and the migrations of the first start after an upgrade.")
      .value("--data", o.data, "DIR", "the generated lab, left untouched")
      .value("--work", o.work, "DIR", "where each run's copy is made")
      .value("--runs", o.runs, "N", "runs, at least 1")
      .read_or_exit(argc, argv);
  o.runs = std::max(1, o.runs);
  return o;
}

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

struct Percentiles {
  double p50 = 0, p95 = 0;
};

Percentiles percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  return {at(0.50), at(0.95)};
}

struct Run {
  double baseline_ms = 0, copy_ms = 0, migrations_ms = 0;
};

// One run on a fresh copy; false with the reason in `why`.
bool one_run(const Options& o, Run& run, std::string& why) {
  const datagen::DataFolder source{o.data}, lab{o.work / "lab"};
  fs::remove_all(lab.root);
  auto t = Steady::now();
  if (!datagen::copy_lab(source, lab, why, /*with_plain=*/false)) return false;
  run.baseline_ms = ms_since(t);

  auto key = datagen::read_program_key(lab);
  if (!key) return why = "no key", false;
  auto live = storage::open_database(lab.db_file(), *key);
  if (!live) return why = display(live.error()), false;
  const std::int64_t applied = storage::current_schema_version(*live).value_or(-1);
  if (applied < 1 || applied >= storage::kSchemaVersion) {
    return why = "the lab is at schema " + std::to_string(applied) + ": nothing to migrate", false;
  }

  // The safety copy, as the start takes it: a second connection exports the
  // whole database, encrypted with the same key.
  const fs::path copy = lab.data_dir() / "pre-migration" / "before-bench.db";
  fs::create_directories(copy.parent_path());
  t = Steady::now();
  {
    auto second = storage::open_database(lab.db_file(), *key);
    if (!second) return why = display(second.error()), false;
    if (auto made = storage::export_encrypted_copy(*second, copy, *key); !made) return why = display(made.error()), false;
  }
  run.copy_ms = ms_since(t);
  fs::remove(copy);

  // The pending migrations, each with its record in one transaction.
  t = Steady::now();
  {
    storage::BulkWrite bulk(*live);
    for (const storage::Migration& m : storage::built_in_migrations()) {
      if (m.version <= applied) continue;
      auto tx = storage::Transaction::begin(*live);
      if (!tx) return why = display(tx.error()), false;
      if (auto ran = live->exec(m.sql); !ran) return why = ran.error().message, false;
      auto record = live->prepare("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, 0)");
      if (!record) return why = record.error().message, false;
      if (auto bound = record->bind_all(m.version, m.name); !bound) return why = bound.error().message, false;
      if (auto recorded = record->run(); !recorded) return why = recorded.error().message, false;
      if (auto committed = tx->commit(); !committed) return why = display(committed.error()), false;
    }
  }
  run.migrations_ms = ms_since(t);
  if (storage::current_schema_version(*live).value_or(-1) != storage::kSchemaVersion) {
    return why = "the lab did not reach the newest schema", false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::vector<Run> runs;
  for (int i = 0; i < o.runs; ++i) {
    Run run;
    std::string why;
    const bool ok = one_run(o, run, why);
    fs::remove_all(o.work);
    if (!ok) {
      std::fprintf(stderr, "dv_migration_bench: %s\n", why.c_str());
      return 2;
    }
    std::fprintf(stderr, "run %d: copy of the lab %.0f ms, safety copy %.0f ms, migrations %.1f ms\n", i + 1,
                 run.baseline_ms, run.copy_ms, run.migrations_ms);
    runs.push_back(run);
  }
  std::vector<double> base, copy, migrations, start;
  for (const Run& r : runs) {
    base.push_back(r.baseline_ms);
    copy.push_back(r.copy_ms);
    migrations.push_back(r.migrations_ms);
    start.push_back(r.copy_ms + r.migrations_ms);
  }
  const Percentiles b = percentiles(base);
  std::printf("lab %s, %d runs, up to schema %lld\n", o.data.c_str(), o.runs,
              static_cast<long long>(storage::kSchemaVersion));
  std::printf("baseline: a plain copy of the lab's files     p50 %9.0f ms  p95 %9.0f ms\n", b.p50, b.p95);
  const auto line = [&](const char* what, const std::vector<double>& v) {
    const Percentiles p = percentiles(v);
    std::printf("%-44s p50 %9.1f ms  p95 %9.1f ms  p50/baseline %.3f\n", what, p.p50, p.p95, p.p50 / b.p50);
  };
  line("the safety copy (encrypted export)", copy);
  line("the pending migrations", migrations);
  line("what the start adds (copy and migrations)", start);
  return 0;
}
