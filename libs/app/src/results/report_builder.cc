/*
 * Gathers what a printed report shows about one order into a ReportData, and writes and counts the
 * audit entries for prints. Both build_report_data overloads load the order detail and the lab
 * settings, then run the same three fillers over one ReportData; the settings must be in place
 * before the signatories, which depend on them. The audit log doubles as the print counter:
 * count_report_prints selects by action name, so an action renamed where it is written would drop
 * out of the count.
 */
#include "dv/app/results/report_builder.h"

#include <algorithm>

#include "dv/app/auth/user_store.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/codec.h"
#include "dv/core/time.h"
#include "dv/domain/patients/age.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"
#include "result_scalars.h"

namespace dv::results {
namespace {

// An empty string is blank too, since all_of holds over nothing.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Sections, outside tests still awaited and tests without values, from the
// detail's live tests in their order.
void add_results(const orders::OrderDetail& d, ReportData& r) {
  for (const auto& dt : d.tests) {
    const auto& t = dt.test;
    if (t.skipped) continue;
    // An outsourced test is held back until its received time is set, even when some of its rows
    // already have values.
    if (t.outsourced_to && !t.external_received_at) {
      r.pending_external.push_back(t.test_name + " (" + *t.outsourced_to + ")");
      continue;
    }
    ReportTest test;
    test.name = t.test_name;
    test.method = t.method;
    test.comment = t.comment;
    // Counts the rows before those without a value are dropped: a test with three rows of which
    // one is filled in is not single.
    test.single = dt.results.size() == 1;
    if (t.outsourced_to) test.external_lab = *t.outsourced_to;
    for (const auto& row : dt.results) {
      if (row.value.empty()) continue;
      test.rows.push_back({row.name, row.value, row.unit, row.range_text, row.flag, row.parameter_remarks});
    }
    if (test.rows.empty()) {
      r.awaiting.push_back(t.test_name);
      continue;
    }
    // A test without a category joins the same section as one whose category is literally
    // "General". Other categories are compared as stored, so a stray space makes a section of its
    // own.
    const std::string category = blank(t.category) ? "General" : t.category;
    auto section = std::find_if(r.sections.begin(), r.sections.end(),
                                [&](const ReportSection& s) { return s.category == category; });
    // New sections go to the end, which keeps them in the order in which the tests first name
    // them.
    if (section == r.sections.end()) section = r.sections.insert(r.sections.end(), ReportSection{category, {}});
    section->tests.push_back(std::move(test));
  }
}

void add_signatories(storage::DatabaseGuard& g, const orders::Order& o, const settings::LabSettings& lab,
                     std::vector<Signatory>& out) {
  // Each line needs both the lab's setting and a user recorded on the order. A user that can't be
  // loaded leaves the line out and does not fail the report.
  if (lab.show_tested_by && o.tested_by) {
    if (auto s = load_signatory(g, *o.tested_by, kRoleTestedBy)) out.push_back(std::move(*s));
  }
  if (lab.show_verified_by && o.verified_by) {
    if (auto s = load_signatory(g, *o.verified_by, kRoleVerifiedBy)) out.push_back(std::move(*s));
  }
  if (blank(lab.signatory_name)) return;
  // Must run after the two lines above are added: when the tester or verifier bears exactly the
  // lab signatory's name, that person is not listed a second time.
  const bool named = std::any_of(out.begin(), out.end(), [&](const Signatory& s) { return s.name == lab.signatory_name; });
  if (!named) {
    out.push_back({kRoleAuthorised, lab.signatory_name, lab.signatory_qualification, lab.signatory_registration,
                   std::nullopt});
  }
}

void add_header(const orders::OrderDetail& d, ReportData& r) {
  const auto& o = d.order;
  r.order_no = o.order_no;
  r.ordered_at = o.ordered_at;
  r.department = o.department;
  r.reported_at = o.completed_at;
  r.patient_no = d.patient.patient_no;
  r.patient_name = d.patient.name;
  r.sex = d.patient.sex;
  r.phone = d.patient.phone;
  r.referrer = d.referrer_name;
  // The age is taken on the local date of the order, not today, so building the report again later
  // does not make the patient older.
  r.age = report_age_text(patients::age_days_on(d.patient, local_date_of_ms(o.ordered_at)));
  for (const auto& s : d.samples) {
    if (s.status == "collected") r.sample_nos.push_back(s.sample_no);
    // Keeps the earliest collection time over the samples of whatever status, while the line above
    // lists numbers of collected ones only. Times 900, none and 700 give 700.
    if (s.collected_at && (!r.collected_at || *s.collected_at < *r.collected_at)) r.collected_at = s.collected_at;
  }
  // An order without an issued version leaves the number and reason at their defaults;
  // issue_report_version sets its own values over these.
  if (!d.reports.empty()) {
    r.report_no = d.reports.front().report_no;
    r.amendment_reason = d.reports.front().reason;
  }
}

// Wraps a single audit entry in its own transaction. A failed append returns before the commit, so
// nothing is recorded.
Result<void, StoreError> append_print(storage::DatabaseGuard& g, const Uuid& user_id, const Uuid& order_id,
                                      std::string_view action, json::Value detail) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::append_audit(g, user_id, action, storage::AuditEntity{storage::Table::orders, order_id},
                               std::move(detail)));
  return tx.commit();
}

}  // namespace

Result<ReportData> build_report_data(app::AppCore& app, const Uuid& order_id) {
  const orders::OrderDetail detail = DV_TRY(orders::load_order_detail(app, order_id));
  ReportData r;
  r.lab = DV_TRY(app::load_settings(app));
  add_results(detail, r);
  {
    // The guard lives only in this block, around the signatory reads; the two loads above take the
    // app, not a guard.
    auto g = DV_TRY(storage::lock_database(app.db));
    add_signatories(g, detail.order, r.lab, r.signatories);
  }
  add_header(detail, r);
  return r;
}

// For a caller that already holds the database guard: every read goes through it, and the caller
// supplies the current time.
Result<ReportData, StoreError> build_report_data(storage::DatabaseGuard& g, const Uuid& order_id, std::int64_t now) {
  const orders::OrderDetail detail = DV_TRY(orders::read_order_detail(g, order_id, now));
  ReportData r;
  r.lab = DV_TRY(app::read_settings(g));
  add_results(detail, r);
  add_signatories(g, detail.order, r.lab, r.signatories);
  add_header(detail, r);
  return r;
}

// A user that is missing or can't be read gives no signatory, and a missing or unreadable
// signature image only leaves the image out. Neither stops the report.
std::optional<Signatory> load_signatory(storage::DatabaseGuard& g, const Uuid& user_id, std::string_view role) {
  auto user = auth::get_user(g, user_id);
  if (!user) return std::nullopt;
  Signatory s{std::string(role), user->display_name, user->qualification, user->registration_no, std::nullopt};
  if (auto png = auth::load_signature_png(g, user_id); png && *png) s.signature_png_b64 = base64_encode(**png);
  return s;
}

Result<std::int64_t, StoreError> count_report_prints(storage::DatabaseGuard& g, const Uuid& order_id) {
  // Built once and kept, as the text never varies. Reprints of stored versions count as prints
  // too.
  static const std::string sql = "SELECT " + storage::select_list<rows::Count>() +
                                 " FROM audit_log WHERE entity = 'orders' AND entity_id = ?1 "
                                 "AND action IN ('reports.print', 'reports.reprint')";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  const auto row = DV_TRY(storage::read_row<rows::Count>(st));
  // count(*) gives one row even when nothing matches, so the zero is only a fallback.
  return row ? row->count : 0;
}

Result<std::int64_t> count_report_prints(app::AppCore& app, const Uuid& order_id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  // Unwrapped and returned anew because the two overloads have different error types.
  return DV_TRY(count_report_prints(g, order_id));
}

Result<void, StoreError> log_report_print(storage::DatabaseGuard& g, const Uuid& user_id, const Uuid& order_id,
                                          std::int64_t report_no) {
  return append_print(g, user_id, order_id, "reports.print", json::Object{{"report_no", json::Value(report_no)}});
}

// This action is not among those count_report_prints selects, so a provisional copy does not turn
// a later print into a duplicate.
Result<void, StoreError> log_provisional_report(storage::DatabaseGuard& g, const Uuid& user_id,
                                                const Uuid& order_id) {
  return append_print(g, user_id, order_id, "reports.provisional", json::Object{});
}

}  // namespace dv::results
