// Patient search and referrer figures on a lab-sized store, against the same
// bare SQL on an unencrypted copy of it in the same run:
//   - search_patients: find_patients on ~500 000 patients for queries as a
//     user types them (a number, a phone start, parts of names, nothing);
//   - referrer_stats: query_referrer_stats over 30 days of a five-year
//     order book (~300 orders a day, ~1 500 referrers).
// The store is filled by this file's own seeded generator through the
// program's row writers, or, with DV_BENCH_DATA naming a folder written by
// dv_datagen (see bench/datagen/data_folder.h), is that folder's. Each
// benchmark reports the p50 and p95 of one call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data_folder.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/patients/referrer_commands.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dv::storage;
using namespace dv::patients;

const std::array<std::uint8_t, 32> kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                           2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kFirstDay = 1'609'439'400'000;  // lab midnight starting 2021-01-01
constexpr int kDays = 5 * 365;

int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// splitmix64: the same seed gives the same store on every platform.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

const std::vector<std::string> kFirst = {"Asha", "Ravi", "Meena", "Anand", "Priya", "Suresh", "Kavita", "Mohan",
                                         "Lakshmi", "Vijay", "Deepa", "Arjun", "Sunita", "Rahul", "Geeta", "Imran",
                                         "Farah", "Joseph", "Mary", "Harpreet", "Gurdeep", "Bina", "Tenzin", "Zoya"};
const std::vector<std::string> kLast = {"Rao", "Sharma", "Iyer", "Khan", "Das", "Patel", "Singh", "Nair",
                                        "Reddy", "Gupta", "Menon", "Bose", "Kulkarni", "Fernandes", "Joshi",
                                        "Chatterjee", "Pillai", "Verma", "Mishra", "Shetty"};

std::string ten_digits(Rng& r) {
  std::string s = std::to_string(6 + r.below(4));
  while (s.size() < 10) s += static_cast<char>('0' + r.below(10));
  return s;
}

struct Store {
  fs::path dir = fs::temp_directory_path() / ("dv-patients-bench-" + dv::new_uuid_v7().to_string());
  std::unique_ptr<Database> db;     // encrypted, as the program keeps it
  std::unique_ptr<Database> plain;  // the same rows, unencrypted
  int patients = env_count("DV_BENCH_PATIENTS", 500'000);
  int orders_a_day = env_count("DV_BENCH_ORDERS_A_DAY", 300);

  Store() {
    if (const char* data = std::getenv("DV_BENCH_DATA")) {
      open_generated(data);
      return;
    }
    fs::create_directories(dir);
    auto file = dir / "corvane.db";
    dv::ManualClock clock(kFirstDay);
    {
      auto conn = open_database(file, kKey).value();
      run_migrations(conn, dir, file, kKey).value();
      Database filling(std::move(conn), clock);
      fill(filling, clock);
    }
    auto conn = open_database(file, kKey).value();
    conn.exec("ATTACH DATABASE '" + (dir / "plain.db").string() + "' AS plain KEY ''; "
              "SELECT sqlcipher_export('plain'); DETACH DATABASE plain;")
        .value();
    db = std::make_unique<Database>(std::move(conn));
    plain = std::make_unique<Database>(dv::db::Connection::open((dir / "plain.db").string()).value());
  }
  ~Store() {
    db.reset();
    plain.reset();
    std::error_code ignored;
    if (!std::getenv("DV_BENCH_DATA")) fs::remove_all(dir, ignored);
  }

  // A folder of the shared generator, used as it is.
  void open_generated(const fs::path& root) {
    const dv::datagen::DataFolder folder{root};
    const auto key = dv::datagen::read_program_key(folder).value();
    db = std::make_unique<Database>(open_database(folder.db_file(), key).value());
    plain = std::make_unique<Database>(dv::db::Connection::open(folder.plain_db().string()).value());
  }

  // Patients registered evenly over five years, then the order book with
  // invoices; 10 000 rows to a transaction.
  void fill(Database& target, dv::ManualClock& clock) {
    Rng r{20260105};
    const WriterIdentity w = WriterIdentity::of({"org", "branch", "device"}, dv::new_uuid_v7());
    auto g = lock_database(target).value();
    std::vector<dv::Uuid> patient_ids;
    std::optional<Transaction> tx;
    auto batch = [&](int i) {
      if (i % 10'000 == 0) {
        if (tx) tx->commit().value();
        tx.emplace(Transaction::begin(g).value());
      }
    };
    const std::int64_t step = kDays * kDayMs / patients;
    for (int i = 0; i < patients; ++i) {
      batch(i);
      clock.set(kFirstDay + i * step);
      PatientValues v{kFirst[r.below(kFirst.size())] + " " + kLast[r.below(kLast.size())],
                      r.below(2) ? dv::Sex::Male : dv::Sex::Female, std::nullopt,
                      static_cast<std::uint32_t>(r.below(80 * 365)), dv::local_date_of_ms(clock.now_ms()),
                      r.below(10) ? ten_digits(r) : std::string(), "", ""};
      dv::Uuid id = dv::new_uuid_v7_at(clock.now_ms());
      auto cols = build_patient_columns(v);
      cols.push_back({"patient_no", "P" + std::to_string(1'000'000 + i).substr(1)});
      insert_row(g, Table::patients, w, id, cols).value();
      patient_ids.push_back(id);
    }
    std::vector<dv::Uuid> referrers;
    for (int i = 0; i < 1'500; ++i) {
      referrers.push_back(dv::new_uuid_v7());
      insert_row(g, Table::referrers, w, referrers.back(), {{"name", "Dr " + kLast[r.below(kLast.size())]}}).value();
    }
    int n = 0;
    for (int day = 0; day < kDays; ++day) {
      for (int k = 0; k < orders_a_day; ++k, ++n) {
        batch(n);
        const std::int64_t at = kFirstDay + day * kDayMs + 8 * 3'600'000 + k * 120'000;
        clock.set(at);
        dv::Uuid id = dv::new_uuid_v7_at(at);
        std::optional<dv::Uuid> ref;
        if (r.below(3)) ref = referrers[r.below(referrers.size())];
        const char* status = r.below(50) ? "completed" : "cancelled";
        insert_row(g, Table::orders, w, id,
                   {{"order_no", std::to_string(n)}, {"patient_id", patient_ids[r.below(patient_ids.size())]},
                    {"referrer_id", ref}, {"ordered_at", at}, {"status", status}})
            .value();
        const std::int64_t total = 10'000 + static_cast<std::int64_t>(r.below(500'000));
        insert_row(g, Table::invoices, w, dv::new_uuid_v7_at(at),
                   {{"invoice_no", "INV/" + std::to_string(n)}, {"order_id", id}, {"fy", "2526"}, {"issued_at", at},
                    {"subtotal", total}, {"discount", 0}, {"taxable", total}, {"gst", 0}, {"grand_total", total},
                    {"lines", "[]"}})
            .value();
      }
    }
    if (tx) tx->commit().value();
  }
};

Store& store() {
  static Store s;
  return s;
}

// The lab midnight ending the day of the store's last booking.
std::int64_t end_of_last_day() {
  auto g = lock_database(*store().plain).value();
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
  auto g = lock_database(*store().db).value();
  state.SetLabel("q=\"" + q + "\"");
  timed(state, [&] { benchmark::DoNotOptimize(find_patients(g, q).value()); });
}

// The same search as one plain statement of the original form.
void BM_search_patients_baseline(benchmark::State& state) {
  const std::string& q = kQueries[static_cast<std::size_t>(state.range(0))];
  auto g = lock_database(*store().plain).value();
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
  auto g = lock_database(*store().db).value();
  const std::int64_t to = end_of_last_day();
  timed(state, [&] { benchmark::DoNotOptimize(query_referrer_stats(g, to - 30 * kDayMs, to).value()); });
}

void BM_referrer_stats_baseline(benchmark::State& state) {
  auto g = lock_database(*store().plain).value();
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
