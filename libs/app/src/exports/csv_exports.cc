/*
 * Turns order lists and collection transactions into CSV text and writes it, or CSV text handed in
 * by a caller, to a chosen destination. The run_ functions check the session token first; the two
 * exports then load rows for a day and a number of days, format them whole in memory and pass the
 * text on. write_csv_export is the one place here that checks the destination and writes, so the
 * three commands report save errors alike.
 */
#include "dv/app/exports/csv_exports.h"

#include <cstdio>

#include "dv/app/auth/session_reply.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/billing/billing_commands.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/app/orders/board.h"
#include "dv/domain/billing/money.h"
#include "dv/domain/orders/order_status.h"
#include "dv/platform/save_target.h"
#include "dv/storage/durable_file.h"

namespace dv::exports {
namespace {

// Compares the last four bytes without regard to ASCII case, so REPORT.CSV passes and a path
// shorter than four bytes does not.
bool ends_with_csv(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view ext = path.substr(path.size() - 4);
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ".csv"[i]) return false;
  }
  return true;
}

// A missing amount becomes an empty cell, which keeps it apart from a real zero.
std::string money_cell(const std::optional<std::int64_t>& paise) {
  return paise ? billing::format_money(*paise) : std::string();
}

}  // namespace

// Runs the text through csv_guarded first, then doubles each quote inside the outer pair: if the
// guard leaves it unchanged, 5" tube is written as "5"" tube".
std::string quoted_csv_cell(std::string_view text) {
  std::string cell = "\"";
  for (char c : catalog::csv_guarded(text)) {
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

std::string csv_time_text(std::int64_t ms) {
  Date d = local_date_of_ms(ms);
  // Division truncates toward zero, so a time before 1970 with a fraction needs one second less to
  // round down: for ms = -1 the quotient is 0 and the correction makes it -1.
  std::int64_t local_s = ms / 1000 + kLabUtcOffsetSeconds - (ms % 1000 < 0 ? 1 : 0);
  // The second modulo keeps the result in 0..86399 when local_s is negative: -1 % 86400 is -1, and
  // adding 86400 gives 86399, shown as 23:59.
  std::int64_t second_of_day = ((local_s % 86400) + 86400) % 86400;
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(second_of_day / 3600),
                static_cast<int>(second_of_day / 60 % 60));
  return d.to_string() + " " + clock;
}

std::string orders_csv_text(const std::vector<orders::OrderRow>& rows) {
  std::string out(kOrdersCsvHeader);
  out += '\n';
  for (const orders::OrderRow& r : rows) {
    // The test names share one cell, joined with commas; quoted_csv_cell keeps those commas from
    // splitting the row.
    std::string tests;
    for (std::size_t i = 0; i < r.tests.size(); ++i) {
      if (i) tests += ", ";
      tests += r.tests[i];
    }
    out += csv_time_text(r.ordered_at);
    out += ',' + r.order_no;
    out += ',' + quoted_csv_cell(r.patient_name);
    out += ',' + r.patient_no;
    out += ',' + quoted_csv_cell(r.referrer_name ? *r.referrer_name : std::string("Self"));
    out += ',' + quoted_csv_cell(tests);
    out += ',' + std::string(orders::order_status_name(r.status));
    out += ',' + money_cell(r.grand_total);
    out += ',' + money_cell(r.due);
    out += '\n';
  }
  return out;
}

std::string collection_csv_text(const std::vector<CollectionCsvRow>& rows) {
  std::string out(kCollectionCsvHeader);
  out += '\n';
  for (const CollectionCsvRow& r : rows) {
    out += csv_time_text(r.at);
    out += r.refund ? ",refund," : ",payment,";
    out += r.bill_no;
    out += ',' + quoted_csv_cell(r.patient_name);
    out += ',' + r.mode;
    // The minus comes from the refund flag and goes in front of whatever format_money returns, so
    // the amount of a refund has to be positive itself.
    out += ',' + std::string(r.refund ? "-" : "") + billing::format_money(r.amount);
    // A reason takes the cell when there is one; the reference shows only when the reason is
    // empty.
    out += ',' + quoted_csv_cell(r.reason.empty() ? r.reference : r.reason);
    out += ',' + quoted_csv_cell(r.received_by);
    out += '\n';
  }
  return out;
}

Result<void> write_csv_export(const app::AppCore& app, std::string_view dest, std::string_view text) {
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(catalog::save_failure(target.error()));
  if (auto ec = storage::write_file_replacing(*target, text)) {
    return std::unexpected(catalog::save_failure(io_error_text(ec)));
  }
  return {};
}

Result<void> export_orders_csv(app::AppCore& app, const auth::Actor& actor, std::string day, std::uint32_t days,
                               std::string q, std::string dest) {
  auto rows = DV_TRY(orders::list_orders(app, actor, std::move(day), days, std::move(q), std::nullopt));
  return write_csv_export(app, dest, orders_csv_text(rows));
}

Result<void> export_collection_csv(app::AppCore& app, const auth::Actor& actor, std::string day, std::uint32_t days,
                                   std::string dest) {
  auto detail = DV_TRY(billing::collection_detail(app, actor, std::move(day), days));
  std::vector<CollectionCsvRow> rows;
  rows.reserve(detail.transactions.size());
  for (const auto& t : detail.transactions) {
    rows.push_back({.at = t.at,
                    .refund = t.kind == "refund",
                    .amount = t.amount,
                    .mode = t.mode,
                    .reference = t.reference,
                    .reason = t.reason,
                    .bill_no = t.bill_no,
                    .patient_name = t.patient_name,
                    .received_by = t.by_name.value_or("")});
  }
  return write_csv_export(app, dest, collection_csv_text(rows));
}

Result<void> run_export_orders_csv(app::AppCore& app, std::string_view token, std::string_view day,
                                   std::uint32_t days, std::string_view q, std::string_view dest) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return export_orders_csv(app, actor, std::string(day), days, std::string(q), std::string(dest));
}

Result<void> run_export_collection_csv(app::AppCore& app, std::string_view token, std::string_view day,
                                       std::uint32_t days, std::string_view dest) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  return export_collection_csv(app, actor, std::string(day), days, std::string(dest));
}

// Asks only that load_me accepts the token, with no named permission; the contents come from the
// caller, not from the database.
Result<void> run_save_csv(app::AppCore& app, std::string_view token, std::string_view path,
                          std::string_view contents) {
  DV_TRY(auth::load_me(app, token));
  if (!ends_with_csv(path)) return std::unexpected(ApiError::validation("Save as a .csv file"));
  // The byte order mark goes in front of the contents, which lets spreadsheet programs recognise
  // the text as UTF-8.
  std::string bytes(kUtf8Bom);
  bytes += contents;
  return write_csv_export(app, path, bytes);
}

}  // namespace dv::exports
