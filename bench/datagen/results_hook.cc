/*
 * Turns a finished order into a tested and reported one while the lab data is generated. The
 * callback built at the end hands each order to one shared writer, which types values, may release
 * them as the pathologist, stores a report version and now and then amends the order with a second
 * version. Everything runs on the guard the caller passes in, so it belongs to the caller's
 * transaction. The writer's random sequence carries on from order to order, so the values depend
 * on the sequence in which orders arrive.
 */
#include "results_hook.h"

#include <memory>

#include "dv/app/orders/load_order.h"
#include "dv/app/results/release_results.h"
#include "dv/app/results/report_builder.h"
#include "dv/app/results/report_issue.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/app/results/save_results.h"
#include "dv/domain/results/report_data.h"
#include "dv/storage/meta.h"
#include "seeded_random.h"

namespace dv::datagen {
namespace {

using storage::DatabaseGuard;

constexpr std::int64_t kMinuteMs = 60'000;

// Tenths as text: 153 → "15.3".
std::string tenths(std::int64_t v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); }

// State kept between orders. Every draw advances `rnd`, so adding, dropping or moving one changes
// the data that follows for the same seed.
struct ResultsWriter {
  SeededRandom rnd;
  ResultsShape shape;

  // The rows a technician types on the sheet (no formula, test not
  // cancelled), in sheet order: load_order_results' rows without a formula,
  // read without the rest of each row.
  static Result<std::vector<Uuid>, StoreError> typed_rows(DatabaseGuard& g, const Uuid& order_id) {
    // The ORDER BY also keeps the data repeatable: complete draws one value per row in this
    // sequence, so another row order would give the rows other values.
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT r.id FROM results r JOIN test_parameters p ON p.id = r.parameter_id "
        "WHERE r.order_id = ?1 AND r.deleted_at IS NULL AND p.formula IS NULL AND NOT EXISTS "
        "(SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL) "
        "ORDER BY r.position"));
    DV_TRY(st.bind(1, order_id));
    std::vector<Uuid> out;
    while (DV_TRY(st.step())) out.push_back(DV_TRY(db::get_uuid(st, 0)));
    return out;
  }

  // Inside the band 10–20 mostly; below or above it for the flagged share.
  std::string draw_value() {
    // With the default of 80 per mille, about 92 % of values fall in 10.0–20.0. The others split
    // evenly between 2.0–9.9 and 20.1–40.0, ranges that stop one tenth short of the band.
    if (!rnd.chance(shape.flagged_per_mille)) return tenths(rnd.between(100, 200));
    return rnd.chance(500) ? tenths(rnd.between(20, 99)) : tenths(rnd.between(201, 400));
  }

  // The next version as issue_report_version makes it, in the caller's transaction.
  Result<void, StoreError> issue(DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id, std::int64_t now) {
    const orders::Order order = DV_TRY(orders::load_order(g, order_id));
    const std::string key = results::amendment_key(order_id);
    const std::optional<std::string> reason = DV_TRY(storage::meta_get(g, key));
    results::ReportData report = DV_TRY(results::build_report_data(g, order_id, now));
    // Number and reason must be set before the report is turned into text, or the stored snapshot
    // would lack them.
    report.report_no = order.report_version + 1;
    report.amendment_reason = reason;
    const std::string snapshot = results::report_data_to_text(report);
    DV_TRY(results::store_report_version(g, actor, order_id, report.report_no, reason, snapshot, key));
    return {};
  }

  Result<void, StoreError> complete(DatabaseGuard& g, const Staff& staff, const Uuid& order_id, std::int64_t at) {
    results::SaveResults sheet;
    sheet.order_id = order_id;
    sheet.version = DV_TRY(orders::load_order(g, order_id)).version;
    sheet.submit = true;
    for (const Uuid& row : DV_TRY(typed_rows(g, order_id))) sheet.entries.push_back({row, draw_value()});
    const bool verify = rnd.chance(shape.verified_per_mille);
    DV_TRY(results::apply_order_results(g, sheet, results::SaveContext{staff.technician, at, verify, false}));
    // The report's time: the completion time, or the release time when the order is verified.
    std::int64_t done = at;
    if (verify) {
      // A draw of 45 gives at + 2'700'000 ms. The clock is set to the same instant that
      // apply_release receives.
      done = at + rnd.between(10, 180) * kMinuteMs;
      staff.clock.set(done);
      DV_TRY(results::apply_release(g, staff.pathologist, order_id, std::nullopt, true, done));
    }
    DV_TRY(issue(g, staff.technician, order_id, done));
    if (!rnd.chance(shape.amended_per_mille)) return {};

    // A re-run changes one typed value.
    const std::int64_t later = done + rnd.between(2, 48) * 60 * kMinuteMs;
    staff.clock.set(later);
    results::SaveResults amend;
    amend.order_id = order_id;
    // Read again, because the save and the report work above may have moved the version on since
    // the first read.
    amend.version = DV_TRY(orders::load_order(g, order_id)).version;
    amend.amendment_reason = "Re-run on request of the referring doctor";
    for (const Uuid& row : DV_TRY(typed_rows(g, order_id))) {
      amend.entries.push_back({row, tenths(rnd.between(100, 200))});
      // Only the first typed row changes; with no typed rows the entries stay empty.
      break;
    }
    const results::SaveContext context{staff.pathologist, later, false, true};
    // A second version is issued only when the save returns true.
    if (DV_TRY(results::apply_order_results(g, amend, context))) DV_TRY(issue(g, staff.pathologist, order_id, later));
    return {};
  }
};

}  // namespace

Hooks results_hooks(std::uint64_t seed, ResultsShape shape) {
  // The XOR sets this sequence apart from one seeded with `seed` itself. The writer is shared, so
  // copies of the callback continue one sequence instead of each repeating it.
  auto writer = std::make_shared<ResultsWriter>(ResultsWriter{SeededRandom(seed ^ 0x726573756c7473ULL), shape});
  Hooks hooks;
  hooks.complete = [writer](DatabaseGuard& g, const Staff& staff, const Uuid& order_id, std::int64_t at) {
    return writer->complete(g, staff, order_id, at);
  };
  return hooks;
}

}  // namespace dv::datagen
