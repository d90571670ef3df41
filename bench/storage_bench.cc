// The encrypted store against the same work on an unencrypted database in
// the same run: audit appends (100 000 entries in transactions of 1 000, with
// the cost of the first and the last thousand to show it stays flat as the
// log grows), chain verification, and insert_row with its change journal.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dv::storage;

constexpr int kAuditEntries = 100'000;
constexpr int kBatch = 1'000;
constexpr int kRows = 20'000;

using dv::bench::BenchDb;

dv::json::Value detail(int i) {
  dv::json::Object o;
  o.emplace_back("order_no", "2024-04-01-" + std::to_string(i));
  o.emplace_back("reason", "entered twice by reception");
  return dv::json::Value(std::move(o));
}

// Appends `count` entries in transactions of kBatch; returns the seconds
// each batch took.
std::vector<double> append_entries(Database& db, int count) {
  const dv::Uuid user = dv::new_uuid_v7();
  std::vector<double> batches;
  auto g = lock_database(db).value();
  for (int done = 0; done < count; done += kBatch) {
    auto start = std::chrono::steady_clock::now();
    auto tx = Transaction::begin(g).value();
    for (int i = done; i < done + kBatch; ++i) {
      append_audit(g, user, "orders.cancel", AuditEntity{Table::orders, dv::new_uuid_v7()}, detail(i)).value();
    }
    tx.commit().value();
    batches.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return batches;
}

void AuditAppend(benchmark::State& state, bool encrypted) {
  for (auto _ : state) {
    state.PauseTiming();
    BenchDb b(encrypted);
    state.ResumeTiming();
    auto batches = append_entries(*b.db, kAuditEntries);
    state.PauseTiming();
    // Per-append cost of the first and the last thousand: flat when the
    // append reads only the newest row.
    state.counters["first_1k_us_per_append"] = batches.front() * 1e6 / kBatch;
    state.counters["last_1k_us_per_append"] = batches.back() * 1e6 / kBatch;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAuditEntries);
}

void AuditVerify(benchmark::State& state, bool encrypted) {
  BenchDb b(encrypted);
  append_entries(*b.db, kAuditEntries);
  auto g = lock_database(*b.db).value();
  for (auto _ : state) {
    auto bad = verify_audit_chain(g).value();
    if (bad) state.SkipWithError("chain broken");
  }
  state.SetItemsProcessed(state.iterations() * kAuditEntries);
}

void InsertRow(benchmark::State& state, bool encrypted) {
  const auto writer = WriterIdentity::of({"org", "branch", "device"}, dv::new_uuid_v7());
  for (auto _ : state) {
    state.PauseTiming();
    BenchDb b(encrypted);
    auto g = lock_database(*b.db).value();
    state.ResumeTiming();
    for (int done = 0; done < kRows; done += kBatch) {
      auto tx = Transaction::begin(g).value();
      for (int i = done; i < done + kBatch; ++i) {
        insert_row(g, Table::referrers, writer, dv::new_uuid_v7(),
                   {{"name", "Dr. Referrer " + std::to_string(i)}, {"phone", "98450" + std::to_string(i)},
                    {"active", true}})
            .value();
      }
      tx.commit().value();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK_CAPTURE(AuditAppend, ours, true)->Name("audit_append/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AuditAppend, baseline, false)
    ->Name("audit_append/baseline")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AuditVerify, ours, true)->Name("audit_verify/ours")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AuditVerify, baseline, false)
    ->Name("audit_verify/baseline")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertRow, ours, true)->Name("insert_row/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertRow, baseline, false)
    ->Name("insert_row/baseline")->Iterations(1)->Unit(benchmark::kMillisecond);
