// Payments, refunds, the bill print and the collection on a lab written by
// dv_datagen (see generated_lab.h; the year of the full preset is the
// standard), each call made through the program's own services on the
// encrypted store (ours) and on its unencrypted copy (baseline), in the same
// run:
//   - add_payment / refund: one paisa taken or given back on a bill of the
//     last day, including the re-read of the order's detail;
//   - invoice_print: the detail, its audit entry and the settings;
//   - collection_detail_1d / _366d: the collection screen's report of the
//     last day and of the whole year.
// Each benchmark reports p50, p95 and p99 of one call.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "dv/app/billing/collections.h"
#include "dv/app/billing/invoice_print.h"
#include "dv/app/billing/record_payment.h"
#include "dv/core/time.h"
#include "dv/domain/orders/day_range.h"
#include "generated_lab.h"

namespace {

using namespace dv;

// The generated lab's copies (the encrypted one reads its collection on the
// snapshot connection, as the program does) and the bills the calls use.
struct Lab {
  bench::GeneratedLab& gen = bench::GeneratedLab::get();
  std::string last_day;
  std::vector<Uuid> owing;  // bills of the last day with at least a rupee due
  std::vector<Uuid> paid;   // bills with at least a rupee paid

  Lab() {
    gen.ours.app->snapshots.set_database(gen.folder.db_file(), datagen::read_program_key(gen.folder).value());
    auto g = storage::lock_database(gen.ours.app->db).value();
    auto last = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
    last.step().value();
    last_day = local_date_of_ms(last.column_int(0)).to_string();
    auto st = g.conn().prepare(
        "SELECT i.order_id, i.grand_total - coalesce((SELECT sum(CASE kind WHEN 'payment' THEN amount ELSE -amount "
        "END) FROM payments WHERE invoice_id = i.id AND deleted_at IS NULL), 0), coalesce((SELECT sum(CASE kind "
        "WHEN 'payment' THEN amount ELSE -amount END) FROM payments WHERE invoice_id = i.id AND deleted_at IS NULL), "
        "0) FROM invoices i JOIN orders o ON o.id = i.order_id WHERE o.status <> 'cancelled' AND i.deleted_at IS "
        "NULL ORDER BY o.ordered_at DESC LIMIT 3000").value();
    while (st.step().value()) {
      const Uuid id = db::get_uuid(st, 0).value();
      if (st.column_int(1) >= 1000) owing.push_back(id);
      if (st.column_int(2) >= 1000) paid.push_back(id);
    }
  }
  bench::LabCopy& side(bool encrypted) { return gen.copy(!encrypted); }
};

Lab& lab() {
  static Lab made;
  return made;
}

void AddPayment(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::record_payment(*s.app, s.owner, l.owing.at(i % l.owing.size()), 1, billing::PaymentMode::cash,
                                   "", "", billing::MoneyMove::payment)
        .has_value();
  });
}

void Refund(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::record_payment(*s.app, s.owner, l.paid.at(i % l.paid.size()), 1, billing::PaymentMode::cash, "",
                                   "Charged twice by mistake", billing::MoneyMove::refund)
        .has_value();
  });
}

void InvoicePrint(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::invoice_print(*s.app, s.owner, l.owing.at(i % l.owing.size())).has_value();
  });
}

// Ours: the command's body on its snapshot connection; the baseline: the same
// statements on the unencrypted copy.
void CollectionDetail(benchmark::State& state, bool encrypted, std::uint32_t days) {
  auto& l = lab();
  const auto range = orders::parse_day_range(l.last_day, days).value();
  bench::timed(state, [&](std::size_t) {
    if (encrypted) {
      return billing::run_collection_detail(*l.gen.ours.app, l.gen.ours.owner, l.last_day, days).has_value();
    }
    auto g = storage::lock_database(l.gen.baseline.app->db).value();
    return billing::query_collection_detail(g.conn(), range.from_ms, range.to_ms).has_value();
  });
}

BENCHMARK_CAPTURE(AddPayment, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AddPayment, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refund, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refund, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InvoicePrint, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InvoicePrint, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, ours_1d, true, 1)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, baseline_1d, false, 1)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, ours_366d, true, 366)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, baseline_366d, false, 366)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
