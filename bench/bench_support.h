#pragma once
// What the benchmarks share: a migrated database in a fresh folder, keyed
// (ours) or plain (the baseline, with the same pragmas), and the timing of
// single calls with their percentiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dv/core/uuid.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"

namespace dv::bench {

inline const std::array<std::uint8_t, 32> kBenchKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct BenchDb {
  std::filesystem::path dir;
  std::unique_ptr<storage::Database> db;

  explicit BenchDb(bool encrypted, const std::string& name = "bench") {
    dir = std::filesystem::temp_directory_path() / ("dv-" + name + "-" + new_uuid_v7().to_string());
    std::filesystem::create_directories(dir);
    auto file = dir / "corvane.db";
    db::Connection conn;
    if (encrypted) {
      conn = storage::open_database(file, kBenchKey).value();
    } else {
      conn = db::Connection::open(file.string()).value();
      conn.exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; PRAGMA foreign_keys = 'ON'; "
                "PRAGMA secure_delete = 'ON';")
          .value();
    }
    storage::run_migrations(conn, dir, file, kBenchKey).value();
    db = std::make_unique<storage::Database>(std::move(conn));
  }
  ~BenchDb() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;
};

// Times each call (call(i) answers whether it worked) and reports p50, p95
// and p99 beside the mean.
template <class Call>
void timed(benchmark::State& state, Call call) {
  std::vector<double> us;
  std::size_t i = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!call(i++)) {
      state.SkipWithError("the call failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
  state.counters["p99_us"] = at(0.99);
}

}  // namespace dv::bench
