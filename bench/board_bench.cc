// The lab board's reads on a year of orders, against the same SQL run bare on
// an unencrypted copy of the same data in the same run:
//   - board_first3: the queue, testing and completed lists of today;
//   - board_collected: today's handed-over list, which filters on the
//     unindexed handover time, timed apart;
//   - list_orders_366: the history of 366 days (2 000 rows);
//   - list_orders_366_searched: the same with a search that finds nothing, so
//     that every order of the span is tested;
//   - resolve_scan: one order number.
// The data: 366 days of 300 orders, 5 tests an order, 2 result rows a test,
// one tube, an invoice and a payment each, ~90 % of older orders handed
// over, today's in queue and testing; written by plain inserts from a seeded
// generator of our own (the same seed gives the same rows). Each benchmark
// runs its read 40 times (the searched history 12) and reports p50 and p95
// in ms and their ratio to the bare SQL's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dv/app/orders/order_list.h"
#include "dv/app/orders/scan.h"
#include "dv/core/time.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"
#include "dv/storage/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::orders;

const std::array<std::uint8_t, 32> kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                           2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
constexpr std::int64_t kDay = 86'400'000;
constexpr int kDays = 366;
constexpr int kOrdersPerDay = 300;
constexpr int kTests = 300;
// Today: the lab's midnight starting 2025-03-10.
constexpr std::int64_t kToday = 1'741'545'000'000;

// splitmix64: small, seeded, the same everywhere.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

std::string id_of(char kind, std::int64_t n) {
  // Deterministic UUID-shaped ids, so the same seed writes the same rows.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-0000-7000-8%03x-%012llx", static_cast<unsigned long long>(n >> 16),
                static_cast<unsigned>(kind), static_cast<unsigned long long>(n));
  return buf;
}

constexpr const char* kStd = "'o','b','d',0,NULL,0,1,NULL";

void generate(db::Connection& c) {
  Rng rng{20250310};
  auto run = [&](const std::string& sql) { c.exec(sql).value(); };
  run("BEGIN");
  const char* names[] = {"Asha", "Ravi", "Meera", "Kumar", "Anil", "Sunita", "Deepak", "Lakshmi", "Vijay", "Priya"};
  const char* surnames[] = {"Rao", "Verma", "Iyer", "Nair", "Reddy", "Sharma", "Menon", "Pillai", "Das", "Gupta"};
  {
    auto st = c.prepare("INSERT INTO tests (id, org_id, branch_id, device_id, created_at, created_by, updated_at, "
                        "version, deleted_at, code, name, price, tat_minutes) VALUES (?1," +
                        std::string(kStd) + ",?2,?3,?4,?5)").value();
    auto pst = c.prepare("INSERT INTO test_parameters (id, org_id, branch_id, device_id, created_at, created_by, "
                         "updated_at, version, deleted_at, test_id, position, name, result_kind) VALUES (?1," +
                         std::string(kStd) + ",?2,?3,?4,'numeric')").value();
    for (int t = 0; t < kTests; ++t) {
      st.bind_all(id_of('t', t), "T" + std::to_string(t), "Test " + std::to_string(t) + " panel",
                  std::int64_t{10000 + 100 * t}, std::int64_t{60 * (1 + t % 24)}).value();
      st.run().value();
      st.reset();
      for (int p = 0; p < 2; ++p) {
        pst.bind_all(id_of('q', t * 2 + p), id_of('t', t), std::int64_t{p + 1}, "P" + std::to_string(p)).value();
        pst.run().value();
        pst.reset();
      }
    }
  }
  const int patients = kDays * kOrdersPerDay / 2;
  {
    auto st = c.prepare("INSERT INTO patients (id, org_id, branch_id, device_id, created_at, created_by, "
                        "updated_at, version, deleted_at, patient_no, name, sex, age_days, age_recorded_on, phone) "
                        "VALUES (?1," + std::string(kStd) + ",?2,?3,'female',?4,'2024-01-01',?5)").value();
    for (int p = 0; p < patients; ++p) {
      char no[16], phone[16];
      std::snprintf(no, sizeof no, "P%06d", p + 1);
      std::snprintf(phone, sizeof phone, "9%09d", rng.below(1'000'000'000));
      st.bind_all(id_of('p', p), no, std::string(names[rng.below(10)]) + " " + surnames[rng.below(10)],
                  std::int64_t{365 * (1 + rng.below(80))}, phone).value();
      st.run().value();
      st.reset();
    }
  }
  auto ins = [&](const std::string& table, const std::string& cols, int n) {
    std::string sql = "INSERT INTO " + table + " (id, org_id, branch_id, device_id, created_at, created_by, "
                      "updated_at, version, deleted_at, " + cols + ") VALUES (?1," + kStd;
    for (int i = 0; i < n; ++i) sql += ",?" + std::to_string(i + 2);
    return c.prepare(sql + ")").value();
  };
  auto order = ins("orders", "order_no, patient_id, ordered_at, status, testing_started_at, delivered_at", 6);
  auto line = ins("order_lines", "order_id, kind, ref_id, description, price", 5);
  auto sample = ins("samples", "sample_no, order_id, sample_type, status", 4);
  auto ot = ins("order_tests", "order_id, line_id, test_id, sample_id, position", 5);
  auto result = ins("results", "order_id, order_test_id, parameter_id, position, flag", 5);
  auto invoice = ins("invoices", "invoice_no, order_id, fy, issued_at, subtotal, discount, taxable, gst, "
                     "grand_total, lines", 10);
  auto payment = ins("payments", "invoice_id, kind, amount, mode, at", 5);
  auto step = [](db::Statement& st) {
    st.run().value();
    st.reset();
  };
  std::int64_t n = 0, otn = 0, rn = 0;
  for (int d = kDays - 1; d >= 0; --d) {
    const std::int64_t day_start = kToday - d * kDay;
    for (int k = 0; k < kOrdersPerDay; ++k, ++n) {
      const std::int64_t at = day_start + 8 * 3'600'000 + k * 120'000;
      std::string status = "completed";
      std::optional<std::int64_t> started = at + 1'800'000, delivered;
      if (d == 0) {
        status = k % 3 == 0 ? "queue" : "testing";
        if (status == "queue") started.reset();
      } else if (rng.below(100) < 90) {
        delivered = at + (1 + rng.below(3)) * kDay / 2;
      }
      if (rng.below(100) == 0) status = "cancelled";
      char no[16];
      std::snprintf(no, sizeof no, "%06d%04d", 250000 + kDays - d, k + 1);
      const std::string oid = id_of('o', n);
      order.bind_all(oid, no, id_of('p', rng.below(patients)), at, status, started, delivered).value();
      step(order);
      line.bind_all(id_of('l', n), oid, "test", id_of('t', 0), "Tests", std::int64_t{50000}).value();
      step(line);
      sample.bind_all(id_of('s', n), no, oid, "Serum", "collected").value();
      step(sample);
      for (int t = 0; t < 5; ++t, ++otn) {
        const int test = rng.below(kTests);
        ot.bind_all(id_of('u', otn), oid, id_of('l', n), id_of('t', test), id_of('s', n), std::int64_t{t + 1}).value();
        step(ot);
        for (int p = 0; p < 2; ++p, ++rn) {
          result.bind_all(id_of('r', rn), oid, id_of('u', otn), id_of('q', test * 2 + p), std::int64_t{t * 2 + p + 1},
                          rng.below(200) == 0 ? "critical_high" : "none").value();
          step(result);
        }
      }
      invoice.bind_all(id_of('i', n), "QM/2425/" + std::to_string(n + 1), oid, "2425", at, std::int64_t{50000},
                       std::int64_t{0}, std::int64_t{50000}, std::int64_t{0}, std::int64_t{50000}, "[]").value();
      step(invoice);
      payment.bind_all(id_of('m', n), id_of('i', n), "payment", std::int64_t{50000 - 100 * rng.below(3)}, "cash", at)
          .value();
      step(payment);
    }
  }
  run("COMMIT");
}

// The encrypted data folder and its unencrypted copy, made once per run.
struct Data {
  fs::path dir = fs::temp_directory_path() / ("dv-board-bench-" + new_uuid_v7().to_string());
  std::unique_ptr<storage::Database> db;
  db::Connection plain;

  Data() {
    fs::create_directories(dir);
    auto file = dir / "corvane.db";
    auto conn = storage::open_database(file, kKey).value();
    storage::run_migrations(conn, dir, file, kKey).value();
    conn.exec("PRAGMA cache_size = -65536").value();
    generate(conn);
    auto plain_file = (dir / "plain.db").string();
    conn.exec("ATTACH DATABASE " + db::quote_literal(plain_file) + " AS plain KEY ''").value();
    conn.exec("SELECT sqlcipher_export('plain')").value();
    conn.exec("DETACH DATABASE plain").value();
    db = std::make_unique<storage::Database>(std::move(conn));
    plain = db::Connection::open(plain_file).value();
  }
  ~Data() {
    db.reset();
    plain = db::Connection();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Data& data() {
  static Data d;
  return d;
}

// Runs f `runs` times; p50 and p95 in ms.
template <class F>
std::pair<double, double> percentiles(F&& f, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

std::size_t bare(db::Connection& c, const OrderListQuery& q) {
  std::string text(q.q);
  auto st = c.prepare_cached(order_list_sql(q)).value();
  st.bind_all(q.from_ms, q.to_ms, text, contains_pattern(text), q.limit).value();
  std::size_t rows = 0;
  while (st.step().value()) ++rows;
  return rows;
}

void report(benchmark::State& state, std::pair<double, double> ours, std::pair<double, double> base) {
  state.counters["p50_ms"] = ours.first;
  state.counters["p95_ms"] = ours.second;
  state.counters["bare_p50_ms"] = base.first;
  state.counters["bare_p95_ms"] = base.second;
  state.counters["ratio_p95"] = ours.second / base.second;
}

void Lists(benchmark::State& state, std::vector<OrderListQuery> queries, int runs) {
  Data& d = data();
  for (auto _ : state) {
    auto ours = percentiles([&] {
      auto g = storage::lock_database(*d.db).value();
      for (const auto& q : queries) benchmark::DoNotOptimize(list_order_rows(g, q).value());
    }, runs);
    auto base = percentiles([&] {
      for (const auto& q : queries) benchmark::DoNotOptimize(bare(d.plain, q));
    }, runs);
    report(state, ours, base);
  }
}

OrderListQuery today(std::vector<OrderStatus> statuses, DeliveredFilter delivered,
                     TimeColumn column = TimeColumn::ordered_at) {
  return OrderListQuery{.statuses = std::move(statuses), .from_ms = kToday, .to_ms = kToday + kDay, .limit = 500,
                        .delivered = delivered, .time_column = column};
}

OrderListQuery history(std::string q) {
  return OrderListQuery{.q = std::move(q), .from_ms = kToday - 365 * kDay, .to_ms = kToday + kDay, .limit = 2000};
}

void Scan(benchmark::State& state) {
  Data& d = data();
  const std::string code = "2503650150";  // yesterday's 150th order
  for (auto _ : state) {
    auto ours = percentiles([&] {
      auto g = storage::lock_database(*d.db).value();
      benchmark::DoNotOptimize(find_scanned_orders(g, code).value());
    }, 200);
    auto base = percentiles([&] {
      auto st = d.plain
                    .prepare_cached("SELECT o.id, o.status = 'cancelled' FROM orders o WHERE o.deleted_at IS NULL "
                                    "AND (o.order_no = ?1 OR o.id IN (SELECT s.order_id FROM samples s WHERE "
                                    "s.sample_no = ?1 AND s.deleted_at IS NULL)) ORDER BY o.ordered_at DESC LIMIT 5")
                    .value();
      st.bind(1, code).value();
      while (st.step().value()) {
      }
    }, 200);
    report(state, ours, base);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Lists, first3,
                  std::vector<OrderListQuery>{
                      today({OrderStatus::queue}, DeliveredFilter::any),
                      today({OrderStatus::testing, OrderStatus::awaiting_verification}, DeliveredFilter::any),
                      today({OrderStatus::completed}, DeliveredFilter::not_delivered)},
                  40)
    ->Name("board_first3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lists, collected,
                  std::vector<OrderListQuery>{
                      today({OrderStatus::completed}, DeliveredFilter::delivered, TimeColumn::delivered_at)},
                  40)
    ->Name("board_collected")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lists, history, std::vector<OrderListQuery>{history("")}, 40)
    ->Name("list_orders_366")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lists, searched, std::vector<OrderListQuery>{history("nobody")}, 12)
    ->Name("list_orders_366_searched")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Scan)->Name("resolve_scan")->Iterations(1)->Unit(benchmark::kMillisecond);
