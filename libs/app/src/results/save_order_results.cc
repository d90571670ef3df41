/*
 * Applies one submitted result sheet to an order: test changes, then unit and reference overrides,
 * then values, then calculated results and received marks, and last the order's own status.
 * SaveState carries the data through these steps, holding the rows as read for comparison and a
 * second set that follows each write. The completeness check, which can refuse late, runs on that
 * second set, so the writes must sit in a transaction. The returned flag tells the caller that a
 * report version has become due; issuing it is left to the caller.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/order_records/order_loaders.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/app/results/save_results.h"
#include "dv/core/unicode.h"
#include "dv/domain/results/result_sentences.h"
#include "dv/domain/results/value_checks.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/meta.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::results {
namespace {

using orders::OrderStatus;
using orders::OrderTest;
using storage::DatabaseGuard;
using storage::Table;

// The limits are inclusive: 500 characters pass and 501 are refused. A comment is measured as
// sent, but units and reference texts after trimming.
constexpr std::size_t kMaxCommentChars = 500;
constexpr std::size_t kMaxUnitChars = 40;
constexpr std::size_t kMaxReferenceTextChars = 100;

StoreError invalid(std::string text) { return StoreError(DomainError::invalid(std::move(text))); }

// Returns a pointer into the given vector, valid only while that vector is left unchanged.
const OrderTest* find_test(const std::vector<OrderTest>& tests, const Uuid& id) {
  for (const auto& t : tests) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Two absent numbers are the same, and an absent one differs from any present one, including 0.
bool same_optional_number(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;  // NaN equals nothing
}

// Holds the input and context by reference, so both must outlive it.
struct SaveState {
  const SaveResults& input;
  const SaveContext& context;
  patients::Patient patient;
  // Values stay as read, but apply_override does put the new unit and reference in here, so that
  // entries handled later are judged by them.
  std::map<Uuid, ResultRow> rows{};  // as read: what the sheet is checked against
  std::vector<OrderTest> tests{};     // the live tests as read
  catalog::LoadedParameters parameters{};
  // The same rows and tests as the store holds them after each write of this
  // save, for the steps that follow (calculation, receipt, completeness):
  // read once and kept up to date rather than read again.
  std::vector<ResultRow> current_rows{};
  std::vector<OrderTest> current_tests{};
  // Counts test changes and entries as they happen; overrides are added once they have all been
  // applied. Recalculated rows are not counted.
  std::int32_t changed = 0;
  std::int32_t overrides = 0;

  // The pointer refers into parameters and holds only as long as that collection is not changed.
  Result<const catalog::CatalogParameter*, StoreError> parameter_of(const ResultRow& row) const {
    auto it = parameters.find(row.parameter_id);
    if (it == parameters.end()) return std::unexpected(StoreError::not_found("parameter"));
    return &it->second.parameter;
  }
  // The id must come from rows, since the search result is used without a check for a miss.
  ResultRow& current_row(const Uuid& id) {
    return *std::ranges::find(current_rows, id, &ResultRow::id);  // every read row has its copy
  }
  // Same condition: the id must be that of a test in tests, which current_tests was copied from.
  OrderTest& current_test(const Uuid& id) { return *std::ranges::find(current_tests, id, &OrderTest::id); }
};

// The completeness check of check_results_complete on the rows and tests as
// this save left them.
Result<void, StoreError> check_complete(const SaveState& s) {
  if (auto refusal = incomplete_results_message(s.current_tests, s.current_rows)) {
    return std::unexpected(StoreError(DomainError::invalid(std::move(*refusal))));
  }
  return {};
}

Result<void, StoreError> apply_test_update(DatabaseGuard& g, SaveState& s, const TestUpdate& u) {
  const OrderTest* t = find_test(s.tests, u.order_test_id);
  if (!t) return std::unexpected(StoreError::not_found("order test"));
  if (char_count(u.comment) > kMaxCommentChars) return std::unexpected(invalid(kCommentTooLong(t->test_name)));
  const std::string comment(trim(u.comment));
  // An unchanged test is neither written nor counted, so sending it along does not by itself move
  // the order out of the queue.
  if (u.skipped == t->skipped && comment == t->comment && u.skip_reason == t->skip_reason) return {};
  std::optional<std::string> reason;
  // A skipped test always gets a reason, the fixed text standing in for a missing or blank one. A
  // test no longer skipped loses its reason.
  if (u.skipped) reason = u.skip_reason && !trim(*u.skip_reason).empty() ? *u.skip_reason : "Patient declined";
  DV_TRY(storage::update_row(g, Table::order_tests, s.context.actor.writer, t->id, std::nullopt,
                             {{"skipped", u.skipped}, {"skip_reason", reason}, {"comment", comment}}));
  OrderTest& now = s.current_test(t->id);
  now.skipped = u.skipped;
  now.skip_reason = reason;
  now.comment = comment;
  ++now.version;
  ++s.changed;
  return {};
}

// The reference as it will be stored: text trimmed (blank is absent), limits
// finite and in order; nothing at all is no reference.
Result<std::optional<RefOverride>, StoreError> normalise_reference(const ResultRow& row,
                                                                   const std::optional<RefOverride>& given) {
  if (!given) return std::optional<RefOverride>{};
  RefOverride ref = *given;
  if (ref.text) {
    const std::string trimmed(trim(*ref.text));
    ref.text = trimmed.empty() ? std::nullopt : std::optional(trimmed);
  }
  if (ref.text && char_count(*ref.text) > kMaxReferenceTextChars) {
    return std::unexpected(invalid(kRowProblem(row.name, kReferenceTextTooLong())));
  }
  // Must come before the comparison of the limits: comparing with NaN is false, so a NaN limit
  // would pass it.
  if ((ref.low && !std::isfinite(*ref.low)) || (ref.high && !std::isfinite(*ref.high))) {
    return std::unexpected(invalid(kRowProblem(row.name, kReferenceLimitsNotNumbers())));
  }
  // Equal limits are allowed: 5 to 5 passes, 7 to 5 is refused.
  if (ref.low && ref.high && *ref.low > *ref.high) {
    return std::unexpected(invalid(kRowProblem(row.name, kReferenceLowAboveHigh())));
  }
  // An override with nothing in it becomes no override, the same form a row with three NULL
  // columns has when read. The comparison with the stored row relies on this.
  if (!ref.low && !ref.high && !ref.text) return std::optional<RefOverride>{};
  return std::optional(ref);
}

bool same_reference(const std::optional<RefOverride>& a, const std::optional<RefOverride>& b) {
  if (!a || !b) return !a && !b;
  return same_optional_number(a->low, b->low) && same_optional_number(a->high, b->high) && a->text == b->text;
}

Result<void, StoreError> apply_override(DatabaseGuard& g, SaveState& s, const RowOverride& o) {
  auto it = s.rows.find(o.result_id);
  if (it == s.rows.end()) return std::unexpected(StoreError::not_found("result"));
  ResultRow& row = it->second;
  const std::optional<RefOverride> reference = DV_TRY(normalise_reference(row, o.reference));
  const catalog::CatalogParameter& parameter = *DV_TRY(s.parameter_of(row));
  // No unit sent means going back to the catalogue's unit. With "mg/dL" in the catalogue, " mmol/L
  // " is stored as "mmol/L" and marked as overridden, while "mg/dL" removes the mark. A unit sent
  // as blank is kept as an empty unit.
  const std::string unit = o.unit ? std::string(trim(*o.unit)) : parameter.unit;
  if (char_count(unit) > kMaxUnitChars) return std::unexpected(invalid(kRowProblem(row.name, kUnitTooLong())));
  const bool unit_overridden = unit != parameter.unit;
  if (unit == row.unit && unit_overridden == row.unit_overridden && same_reference(reference, row.ref_override)) {
    return {};
  }
  // Set before the evaluation below, which is given this row, and kept for apply_entry, which
  // evaluates new values on the same row.
  row.unit = unit;
  row.unit_overridden = unit_overridden;
  row.ref_override = reference;
  // A row without a value has nothing to judge, so its flag is none and its range text empty. One
  // with a value is judged again at once, because sending the same value later in the sheet would
  // not trigger it.
  ResultOverrideWrite write{unit, unit_overridden, reference, Flag::none, ""};
  if (!row.value.empty()) {
    const ResultEvaluation e = DV_TRY(evaluate_result(g, s.patient, row, row.value, parameter));
    write.flag = e.flag;
    write.range_text = e.range_text;
  }
  DV_TRY(save_result_override(g, s.context.actor.writer, row.id, write));
  apply_override_write(s.current_row(row.id), write);
  ++s.overrides;
  return {};
}

// A test that is not among the live ones counts as manual.
std::string source_of(const SaveState& s, const ResultRow& row) {
  const OrderTest* t = find_test(s.tests, row.order_test_id);
  return t && t->outsourced_to ? "external" : "manual";
}

Result<void, StoreError> apply_entry(DatabaseGuard& g, SaveState& s, const ResultEntry& e) {
  auto it = s.rows.find(e.result_id);
  if (it == s.rows.end()) return std::unexpected(StoreError::not_found("result"));
  const ResultRow& row = it->second;
  const auto& writer = s.context.actor.writer;
  // Whitespace alone counts as blank, so it never reaches the value check.
  if (trim(e.value).empty()) {
    // A blank entry clears a typed value; on a formula row it hands the row
    // back to the calculation.
    if (row.value.empty() || (row.formula && row.source == "calc")) return {};
    // Setting the source back to "calc" is what marks a formula row as no longer typed over; other
    // rows get the source they would have when typed.
    const std::string source = row.formula ? "calc" : source_of(s, row);
    // Clearing also resets the range text, flag and delta alert, which were judged from the old
    // value, and still records who did it and when.
    const ResultValueWrite blank{"", "", source, s.context.now, Flag::none, false};
    DV_TRY(save_result_value(g, writer, row.id, blank));
    apply_value_write(s.current_row(row.id), writer, blank);
    ++s.changed;
    return {};
  }
  auto checked = validate_result_value(row.result_kind, e.value);
  if (!checked) return std::unexpected(invalid(kRowProblem(row.name, checked.error())));
  // Compares the checked value, not the raw input. An unchanged value keeps its source and its
  // original entry details, so a calculated value sent back as it was does not become a typed one.
  if (*checked == row.value) return {};
  const ResultEvaluation ev = DV_TRY(evaluate_result(g, s.patient, row, *checked, *DV_TRY(s.parameter_of(row))));
  const ResultValueWrite typed{*checked, ev.range_text, source_of(s, row), s.context.now, ev.flag, ev.delta_alert};
  DV_TRY(save_result_value(g, writer, row.id, typed));
  apply_value_write(s.current_row(row.id), writer, typed);
  ++s.changed;
  return {};
}

// An outsourced test is received once every row without a formula holds a
// value; the mark is set once and never cleared.
Result<void, StoreError> mark_received_tests(DatabaseGuard& g, SaveState& s) {
  const auto& rows = s.current_rows;
  for (const auto& t : s.tests) {
    // Tests marked before this save are passed over, which keeps the first received time.
    if (!t.outsourced_to || t.external_received_at) continue;
    bool complete = true;
    for (const auto& r : rows) {
      // With two measured rows and one formula row, the test is received when both measured ones
      // are filled, even if the formula gave nothing.
      if (r.order_test_id == t.id && !r.formula && r.value.empty()) complete = false;
    }
    if (!complete) continue;
    DV_TRY(storage::update_row(g, Table::order_tests, s.context.actor.writer, t.id, std::nullopt,
                               {{"external_received_at", s.context.now}}));
    OrderTest& now = s.current_test(t.id);
    now.external_received_at = s.context.now;
    ++now.version;
  }
  return {};
}

// An amendment is logged as such even when the sheet also asks to submit.
std::string_view audit_action(const SaveResults& in, const SaveContext& c) {
  if (c.amendment) return "results.amend";
  return in.submit ? "results.submit" : "results.save";
}

}  // namespace

// Runs the whole save in one transaction. An error returns before the commit, so the order keeps
// its earlier state. The result is true when a report version should be issued after the commit.
Result<bool, StoreError> save_order_results(DatabaseGuard& g, const SaveResults& in, const SaveContext& c) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const bool report_due = DV_TRY(apply_order_results(g, in, c));
  DV_TRY(tx.commit());
  return report_due;
}

// Must be called inside an open transaction, since it can still refuse after many rows have been
// written.
Result<bool, StoreError> apply_order_results(DatabaseGuard& g, const SaveResults& in, const SaveContext& c) {
  const orders::Order order = DV_TRY(orders::load_order(g, in.order_id));
  // Compares the version the sheet was based on with the stored one before any write. A sheet
  // based on older data is a conflict; single rows are not compared.
  if (order.version != in.version) return std::unexpected(StoreError::conflict());
  SaveState s{.input = in, .context = c, .patient = DV_TRY(patients::load_patient(g, order.patient_id))};
  s.current_rows = DV_TRY(load_order_results(g, in.order_id));
  for (const auto& r : s.current_rows) s.rows.emplace(r.id, r);
  s.tests = DV_TRY(orders::load_order_tests(g, in.order_id, orders::TestFilter::live));
  // Copied only after loading and before the first update, so both sets start out equal.
  s.current_tests = s.tests;
  s.parameters = DV_TRY(catalog::load_order_parameters(g, in.order_id));

  for (const auto& u : in.tests) DV_TRY(apply_test_update(g, s, u));
  // Overrides go before entries so that a value typed on the same sheet is judged by its new unit
  // and limits.
  for (const auto& o : in.overrides) DV_TRY(apply_override(g, s, o));
  // Two entries and one override give changed 3 and overrides 1 in the audit entry.
  s.changed += s.overrides;
  for (const auto& e : in.entries) DV_TRY(apply_entry(g, s, e));
  // Runs after the entries, on the rows kept up to date, so formulas work from the values just
  // typed.
  DV_TRY(compute_calculated_results(g, c.actor.writer, s.patient, s.current_rows, s.parameters));
  DV_TRY(mark_received_tests(g, s));

  bool report_due = false;
  OrderStatus status = order.status;
  storage::Columns columns{{"technician_note", std::string(trim(in.technician_note))}};
  // The new status falls through to the next check, so one submitted sheet can take an order from
  // the queue past testing. A save that changes nothing and does not submit leaves it queued.
  if (status == OrderStatus::queue && (s.changed > 0 || in.submit)) {
    columns.push_back({"testing_started_at", c.now});
    status = OrderStatus::testing;
  }
  // In any other status, submitting leaves the status as it is.
  if (status == OrderStatus::testing && in.submit) {
    DV_TRY(check_complete(s));
    const OrderStatus next = c.require_verification ? OrderStatus::awaiting_verification : OrderStatus::completed;
    DV_TRY(orders::check_status_transition(OrderStatus::testing, next));
    columns.push_back({"tested_by", c.actor.user_id});
    // Where verification is required the order only moves to awaiting it: no completion time is
    // set and no report is due yet.
    if (next == OrderStatus::completed) {
      columns.push_back({"completed_at", c.now});
      report_due = true;
    }
    status = next;
  }
  columns.push_back({"status", orders::order_status_name(status)});
  // Written on each save, even one without changes, so the technician note always takes the
  // sheet's text and a blank one clears it.
  DV_TRY(storage::update_row(g, Table::orders, c.actor.writer, in.order_id, std::nullopt, columns));

  // An amendment that changes nothing stores no reason and makes no new report version due.
  if (c.amendment && s.changed > 0) {
    // A released report is only ever replaced by a complete one: the same
    // check as on submit, so a refusal rolls the whole amendment back.
    DV_TRY(check_complete(s));
    const std::string reason = in.amendment_reason ? std::string(trim(*in.amendment_reason)) : std::string();
    // The key must equal what amendment_key builds, as issue_report_version looks the reason up
    // there. Without a given reason an empty text is stored.
    DV_TRY(storage::meta_set(g, "amend:" + in.order_id.to_string(), reason));
    report_due = true;
  }

  json::Object detail;
  detail.emplace_back("changed", s.changed);
  detail.emplace_back("overrides", s.overrides);
  detail.emplace_back("status", std::string(orders::order_status_name(status)));
  // Logged within the same transaction, so a save that is rolled back leaves no entry.
  DV_TRY(storage::append_audit(g, c.actor.user_id, audit_action(in, c),
                               storage::AuditEntity{Table::orders, in.order_id}, json::Value(std::move(detail))));
  return report_due;
}

}  // namespace dv::results
