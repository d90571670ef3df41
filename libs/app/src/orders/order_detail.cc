/*
 * Gathers all that is shown of one order: patient, live and cancelled tests, results with their
 * bands, bill, tubes, report versions and the overdue mark. read_order_detail does the gathering
 * under a lock its caller already holds; load_order_detail takes that lock, and view_order_detail
 * adds an audit entry to the read. The patient's age is worked out first, since the bands and the
 * formula values depend on it. The live tests are walked before the samples and the overdue test,
 * which use the tube ids and longest time collected on the way.
 */
#include "dv/app/orders/order_detail.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>

#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/order_records/invoices.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/order_records/order_loaders.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/app/order_records/previous_results.h"
#include "dv/app/order_records/report_versions.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/calculation.h"
#include "dv/domain/results/judgement.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using storage::DatabaseGuard;

std::optional<std::string> name_of(const std::map<Uuid, std::string>& names, const std::optional<Uuid>& id) {
  if (!id) return std::nullopt;
  auto it = names.find(*id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// A removed referrer, or a list that cannot be read, shows no name.
std::optional<std::string> referrer_name(DatabaseGuard& g, const std::optional<Uuid>& id) {
  if (!id) return std::nullopt;
  auto referrer = patients::load_referrer(g, *id);
  if (!referrer || !*referrer) return std::nullopt;
  return (*referrer)->name;
}

// Each row's band for this patient today, and what the result sheet needs
// to judge a value typed on it as the save would (the previous results, read
// together, only for the rows the save delta-checks); the rows' parameters
// are read together, once each.
Result<void, StoreError> fill_bands_and_rules(DatabaseGuard& g, const Uuid& order_id,
                                              std::vector<results::ResultRow>& rows,
                                              const patients::Patient& patient, std::uint32_t age_days) {
  const catalog::LoadedParameters parameters = DV_TRY(catalog::load_order_parameters(g, order_id));
  std::set<Uuid> delta_checked;
  for (const auto& row : rows) {
    auto it = parameters.find(row.parameter_id);
    if (it == parameters.end()) return std::unexpected(StoreError::not_found("parameter"));
    // A row with a formula adds nothing to this set, even when its parameter has a delta_pct. The
    // same pass proves that each row's parameter is loaded, which the at() in the second loop
    // relies on.
    if (it->second.parameter.delta_pct && !row.formula) delta_checked.insert(row.parameter_id);
  }
  const auto previous = DV_TRY(results::previous_result_values(g, patient.id, delta_checked, order_id));
  for (auto& row : rows) {
    const catalog::CatalogParameter& p = parameters.at(row.parameter_id).parameter;
    const catalog::RefRange* band = catalog::pick_reference_range(p.ranges, patient.sex, age_days);
    // The band is copied into the row because the pointer leads into the parameters, which are
    // gone when this function returns. A null pointer means that no band was picked, and the row
    // then carries none.
    row.band = band ? std::optional(*band) : std::nullopt;
    auto before = previous.find(row.parameter_id);
    row.value_rule = results::value_rule_of(row, row.band, p.normal_text, p.delta_pct,
                                            before == previous.end() ? std::nullopt : std::optional(before->second));
  }
  return {};
}

}  // namespace

// The caller's now serves both the age and the overdue test, so one detail is judged at a single
// moment.
Result<OrderDetail, StoreError> read_order_detail(DatabaseGuard& g, const Uuid& order_id, std::int64_t now) {
  OrderDetail d;
  d.order = DV_TRY(load_order(g, order_id));
  d.patient = DV_TRY(patients::load_patient(g, d.order.patient_id));
  d.referrer_name = referrer_name(g, d.order.referrer_id);
  d.age_days_today = patients::age_days_at(d.patient, now);

  auto rows = DV_TRY(results::load_order_results(g, order_id));
  DV_TRY(fill_bands_and_rules(g, order_id, rows, d.patient, d.age_days_today));
  d.formula_builtins = results::builtin_formula_values(d.age_days_today, d.patient.sex);
  std::map<Uuid, std::vector<results::ResultRow>> rows_by_test;
  // Each row is moved to the group of its order test. A group that matches no live test below is
  // not taken up, so its results don't appear in the detail.
  for (auto& row : rows) rows_by_test[row.order_test_id].push_back(std::move(row));

  std::uint32_t longest_tat = 0;
  std::set<Uuid> tubes_in_use;
  for (auto& t : DV_TRY(load_order_tests(g, order_id, TestFilter::live))) {
    DetailTest dt;
    if (auto it = rows_by_test.find(t.id); it != rows_by_test.end()) dt.results = std::move(it->second);
    std::vector<const results::ResultRow*> ptrs;
    // These pointers lead into dt.results, so worst_flag has to run before dt is moved into the
    // list.
    for (const auto& r : dt.results) ptrs.push_back(&r);
    dt.flag = results::worst_flag(ptrs);
    longest_tat = std::max(longest_tat, t.tat_minutes);
    if (t.sample_id) tubes_in_use.insert(*t.sample_id);
    dt.test = std::move(t);
    d.tests.push_back(std::move(dt));
  }

  d.invoice = DV_TRY(billing::load_invoice(g, order_id));
  // Without an invoice the payments and the balance keep their initial state.
  if (d.invoice) {
    d.payments = DV_TRY(billing::load_payments(g, d.invoice->id));
    d.balance = DV_TRY(billing::compute_balance(d.invoice->totals.grand_total, d.payments));
  }

  const auto names = DV_TRY(auth::load_user_names(g));
  for (auto& t : DV_TRY(load_order_tests(g, order_id, TestFilter::cancelled))) {
    CancelledTest ct;
    ct.cancelled_by_name = name_of(names, t.cancelled_by);
    ct.test = std::move(t);
    d.cancelled_tests.push_back(std::move(ct));
  }

  for (auto& s : DV_TRY(load_samples(g, order_id))) {
    // Only tubes that a live test still points to are shown; one used by cancelled tests alone
    // drops out.
    if (tubes_in_use.contains(s.id)) d.samples.push_back(std::move(s));
  }
  d.lines = DV_TRY(load_order_lines(g, order_id));
  for (auto& v : DV_TRY(results::list_report_version_summaries(g, order_id))) {
    d.reports.push_back({v.report_no, std::move(v.reason), v.created_at});
  }
  d.overdue = is_overdue(d.order, longest_tat, now);
  d.tested_by_name = name_of(names, d.order.tested_by);
  d.verified_by_name = name_of(names, d.order.verified_by);
  return d;
}

// Writes keys and values but no braces, so the caller opens and closes the object and may add
// members of its own.
void write_order_test_members(json::Writer& w, const OrderTest& t) {
  record::for_each_field(record::table_of<OrderTest>, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    w.key(f.key);
    F::Codec::write(w, t.*f.member);
  });
}

// The interface is defined only on the first use of its name; later calls just return the name.
// The members go in as given, so each needs its own line ending.
std::string ts_extending_order_test(record::TsSink& s, std::string_view name, std::string members) {
  const std::string base = record::Ts<OrderTest>::type(s);
  if (s.first_use(name)) {
    s.define(name, "export interface " + std::string(name) + " extends " + base + " {\n" + members + "}\n");
  }
  return std::string(name);
}

bool is_overdue(const Order& order, std::uint32_t longest_tat_minutes, std::int64_t now_ms) {
  if (order.status != OrderStatus::testing || !order.testing_started_at || longest_tat_minutes == 0) return false;
  // Widened before multiplying, as 32 bits would wrap from 71,583 minutes up. A test of 90 minutes
  // allows 5,400,000 ms, and an order at exactly that age is not yet overdue.
  const std::int64_t allowed_ms = static_cast<std::int64_t>(longest_tat_minutes) * 60'000;
  return now_ms - *order.testing_started_at > allowed_ms;
}

Result<OrderDetail> load_order_detail(app::AppCore& app, const Uuid& order_id) {
  const std::int64_t now = app.clock.now_ms();
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(read_order_detail(g, order_id, now));
}

Result<OrderDetail> view_order_detail(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return view_order_detail(app, actor, order_id);
}

// The detail is read first, since load_order_detail takes and releases the lock itself. A failed
// read therefore leaves no view entry, and a failed entry means the caller gets no detail.
Result<OrderDetail> view_order_detail(app::AppCore& app, const auth::Actor& actor, Uuid order_id) {
  OrderDetail detail = DV_TRY(load_order_detail(app, order_id));
  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::append_audit(g, actor.user_id, "orders.view", storage::AuditEntity{storage::Table::orders, order_id},
                               json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return detail;
}

}  // namespace dv::orders
