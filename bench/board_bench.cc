// The lab board's reads on a lab written by dv_datagen (see generated_lab.h;
// the year of the full preset is the standard), against the same SQL run bare
// on its unencrypted copy in the same run:
//   - board_first3: the queue, testing and completed lists of the lab's last
//     day;
//   - board_collected: that day's handed-over list, timed apart;
//   - list_orders_366: the history of 366 days (2 000 rows);
//   - list_orders_366_searched: the same with a search that finds nothing, so
//     that every order of the span is tested;
//   - resolve_scan: one order number.
// Each benchmark runs its read 40 times (the searched history 12) and reports
// p50 and p95 in ms and their ratio to the bare SQL's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dv/app/orders/order_list.h"
#include "dv/app/orders/scan.h"
#include "dv/core/time.h"
#include "dv/domain/orders/day_range.h"
#include "dv/storage/database_lock.h"
#include "generated_lab.h"

namespace {

using namespace dv;
using namespace dv::orders;

constexpr std::int64_t kDay = 86'400'000;

// The generated lab's last day (its "today") and an order number of the day
// before, read once from the plain copy.
struct Data {
  storage::Database& db;
  db::Connection plain;  // a connection of its own for the bare SQL
  std::int64_t today = 0;
  std::string scanned;

  Data()
      : db(bench::GeneratedLab::get().ours.app->db),
        plain(db::Connection::open(bench::GeneratedLab::get().folder.plain_db().string()).value()) {
    auto last = plain.prepare("SELECT max(ordered_at) FROM orders").value();
    last.step().value();
    today = parse_day_range(local_date_of_ms(last.column_int(0)).to_string(), 1).value().from_ms;
    auto no = plain.prepare("SELECT order_no FROM orders WHERE ordered_at < ?1 ORDER BY ordered_at DESC LIMIT 1 OFFSET 150")
                  .value();
    no.bind(1, today).value();
    no.step().value();
    scanned = no.column_text(0);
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
      auto g = storage::lock_database(d.db).value();
      for (const auto& q : queries) benchmark::DoNotOptimize(list_order_rows(g.conn(), q).value());
    }, runs);
    auto base = percentiles([&] {
      for (const auto& q : queries) benchmark::DoNotOptimize(bare(d.plain, q));
    }, runs);
    report(state, ours, base);
  }
}

OrderListQuery today(std::vector<OrderStatus> statuses, DeliveredFilter delivered,
                     TimeColumn column = TimeColumn::ordered_at) {
  const std::int64_t today = data().today;
  return OrderListQuery{.statuses = std::move(statuses), .from_ms = today, .to_ms = today + kDay, .limit = 500,
                        .delivered = delivered, .time_column = column};
}

OrderListQuery history(std::string q) {
  const std::int64_t today = data().today;
  return OrderListQuery{.q = std::move(q), .from_ms = today - 365 * kDay, .to_ms = today + kDay, .limit = 2000};
}

void Scan(benchmark::State& state) {
  Data& d = data();
  const std::string code = d.scanned;
  for (auto _ : state) {
    auto ours = percentiles([&] {
      auto g = storage::lock_database(d.db).value();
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
