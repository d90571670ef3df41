#pragma once
// The full view of one order that the order page shows and nearly every
// command that changes an order answers: the order, its patient, bill lines,
// tubes in use, live tests with their result rows, cancelled tests, invoice,
// payments and balance, issued report versions and the overdue mark.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/invoice.h"
#include "dv/domain/billing/payment.h"
#include "dv/domain/orders/order.h"
#include "dv/domain/orders/order_records.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/results/result_row.h"

namespace dv::orders {

// A live test: its order test's keys, then its result rows and their worst flag.
struct DetailTest {
  OrderTest test;
  std::vector<results::ResultRow> results;  // with the band that applies today
  results::Flag flag = results::Flag::none;  // the worst of the rows
};

struct CancelledTest {
  OrderTest test;
  std::optional<std::string> cancelled_by_name;
};

struct ReportVersionSummary {
  std::int64_t report_no = 0;
  std::optional<std::string> reason;
  std::int64_t created_at = 0;
};

struct OrderDetail {
  Order order;
  patients::Patient patient;
  std::optional<std::string> referrer_name;
  std::vector<OrderLine> lines;
  std::vector<Sample> samples;  // only the tubes a live test uses
  std::vector<DetailTest> tests;
  std::vector<CancelledTest> cancelled_tests;
  std::optional<billing::Invoice> invoice;
  std::vector<billing::Payment> payments;
  std::optional<billing::Balance> balance;
  std::vector<ReportVersionSummary> reports;  // newest first
  bool overdue = false;
  std::optional<std::string> tested_by_name;
  std::optional<std::string> verified_by_name;
  std::uint32_t age_days_today = 0;
  // The built-in values formulas see for this patient today (AGE_DAYS …),
  // for a sheet that works calculated values out as they are typed.
  std::vector<std::pair<std::string, double>> formula_builtins;
};

// A test of the detail is one object: its order test's keys, then the keys
// of its own; in TypeScript an interface that extends OrderTest.
void write_order_test_members(json::Writer& w, const OrderTest& t);
std::string ts_extending_order_test(record::TsSink& s, std::string_view name, std::string members);

struct DetailTestJson {
  using Value = DetailTest;
  using Results = record::codec::List<record::codec::Record<results::ResultRow>>;
  using FlagName = record::codec::Enum<results::Flag>;
  static void write(json::Writer& w, const DetailTest& t) {
    w.begin_object();
    write_order_test_members(w, t.test);
    w.key("results");
    Results::write(w, t.results);
    w.key("flag");
    FlagName::write(w, t.flag);
    w.end_object();
  }
  static std::string ts(record::TsSink& s) {
    return ts_extending_order_test(s, "DetailTest",
                                   "  results: " + Results::ts(s) + ";\n  flag: " + FlagName::ts(s) + ";\n");
  }
};

struct CancelledTestJson {
  using Value = CancelledTest;
  using Name = record::codec::Optional<record::codec::Text>;
  static void write(json::Writer& w, const CancelledTest& t) {
    w.begin_object();
    write_order_test_members(w, t.test);
    w.key("cancelled_by_name");
    Name::write(w, t.cancelled_by_name);
    w.end_object();
  }
  static std::string ts(record::TsSink& s) {
    return ts_extending_order_test(s, "CancelledTest", "  cancelled_by_name: " + Name::ts(s) + ";\n");
  }
};

constexpr auto declare_record(record::Of<ReportVersionSummary>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = ReportVersionSummary;
  return record::table<R>("ReportVersionSummary", integer("report_no", &R::report_no),
                          field<Optional<Text>>("reason", &R::reason), time_ms("created_at", &R::created_at));
}

// Every key always, absent values as null.
constexpr auto declare_record(record::Of<OrderDetail>) {
  using namespace record::fields;
  using namespace record::codec;
  using D = OrderDetail;
  return record::table<D>(
      "OrderDetail", field<Record<Order>>("order", &D::order), field<Record<patients::Patient>>("patient", &D::patient),
      field<Optional<Text>>("referrer_name", &D::referrer_name), field<List<Record<OrderLine>>>("lines", &D::lines),
      field<List<Record<Sample>>>("samples", &D::samples), field<List<DetailTestJson>>("tests", &D::tests),
      field<List<CancelledTestJson>>("cancelled_tests", &D::cancelled_tests),
      field<Optional<Record<billing::Invoice>>>("invoice", &D::invoice),
      field<List<Record<billing::Payment>>>("payments", &D::payments),
      field<Optional<Record<billing::Balance>>>("balance", &D::balance),
      field<List<Record<ReportVersionSummary>>>("reports", &D::reports), boolean("overdue", &D::overdue),
      field<Optional<Text>>("tested_by_name", &D::tested_by_name),
      field<Optional<Text>>("verified_by_name", &D::verified_by_name), u32("age_days_today", &D::age_days_today),
      field<List<Pair<Text, Real>>>("formula_builtins", &D::formula_builtins));
}

using record::write_json;

// Takes the database lock itself for all its reads (no transaction) and
// releases it before returning, so the caller must not hold it. Missing
// order, patient or parameter: NotFound; any other failing read: the
// converted store error, nothing partial.
Result<OrderDetail> load_order_detail(app::AppCore& app, const Uuid& order_id);
// The same reads on the caller's locked connection, `now` for age and overdue.
Result<OrderDetail, StoreError> read_order_detail(storage::DatabaseGuard& g, const Uuid& order_id, std::int64_t now);

// Testing, started, a turnaround above 0, and more than that many minutes
// (in 64-bit milliseconds) since testing started.
bool is_overdue(const Order& order, std::uint32_t longest_tat_minutes, std::int64_t now_ms);

// The order_detail command: patients_read, the detail, then one audit entry
// "orders.view" in a transaction of its own.
Result<OrderDetail> view_order_detail(app::AppCore& app, std::string_view token, const Uuid& order_id);

// The order_detail command's body, behind patients_read in its row.
Result<OrderDetail> view_order_detail(app::AppCore& app, const auth::Actor& actor, Uuid order_id);

}  // namespace dv::orders
