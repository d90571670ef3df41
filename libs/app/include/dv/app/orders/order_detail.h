#pragma once
// The full view of one order that the order page shows and nearly every
// command that changes an order answers: the order, its patient, bill lines,
// tubes in use, live tests with their result rows, cancelled tests, invoice,
// payments and balance, issued report versions and the overdue mark.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/invoice.h"
#include "dv/domain/billing/payment.h"
#include "dv/domain/orders/order.h"
#include "dv/domain/orders/order_records.h"
#include "dv/domain/patients/patient.h"
#include "dv/domain/results/result_row.h"

namespace dv::orders {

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
};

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

// The compact JSON of the detail, every key always.
void write_json(json::Writer& w, const OrderDetail& d);

// The order_detail command: patients_read, the detail, then one audit entry
// "orders.view" in a transaction of its own.
Result<OrderDetail> view_order_detail(app::AppCore& app, std::string_view token, const Uuid& order_id);

// The order_detail command's body, behind patients_read in its row.
Result<OrderDetail> view_order_detail(app::AppCore& app, const auth::Actor& actor, Uuid order_id);

}  // namespace dv::orders
