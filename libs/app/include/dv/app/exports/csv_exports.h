#pragma once
// Lists put into CSV files for a spreadsheet: the orders of a span of days,
// the payments and refunds of a span, and a CSV text that the front end
// built itself. Every file goes through the path guard and is written under
// a temporary name, then renamed into place, so a failed export never leaves
// a half-written file and never writes over the program's own files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/domain/orders/order_row.h"

namespace dv::exports {

inline constexpr std::string_view kOrdersCsvHeader = "Date,Order No,Patient,Patient ID,Referred By,Tests,Status,Bill,Due";
inline constexpr std::string_view kCollectionCsvHeader =
    "Time,Type,Bill No,Patient,Mode,Amount,Reference / reason,Received by";
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A text cell: the spreadsheet guard's "'" in front of a text that would run
// as a formula (as the tests CSV writes it), every double quote doubled, and
// the whole enclosed in double quotes. Money cells are never passed here, so
// a refund stays "-1.50".
std::string quoted_csv_cell(std::string_view text);

// "%Y-%m-%d %H:%M" in lab time (+05:30), whatever the computer's zone.
std::string csv_time_text(std::int64_t ms);

// The header line and one line per row, each ended by a line feed.
std::string orders_csv_text(const std::vector<orders::OrderRow>& rows);

// One payment or refund of the collection detail as the file needs it.
struct CollectionCsvRow {
  std::int64_t at = 0;
  bool refund = false;
  std::int64_t amount = 0;  // paise, positive
  std::string mode{};
  std::string reference{};
  std::string reason{};
  std::string bill_no{};
  std::string patient_name{};
  std::string received_by{};  // empty when nobody is known
};
std::string collection_csv_text(const std::vector<CollectionCsvRow>& rows);

// The path guard, then the text through a temporary file and a rename.
// Validation "Could not save: {}" with the guard's reason or the system's text.
Result<void> write_csv_export(const app::AppCore& app, std::string_view dest, std::string_view text);

// The export_orders_csv and export_collection_csv commands' bodies, behind
// patients_read and reports_finance in their rows: the orders of
// orders::list_orders (its checks and errors, read on a snapshot connection
// rather than under the database lock), and the payments and refunds of
// billing::collection_detail, into dest.
Result<void> export_orders_csv(app::AppCore& app, const auth::Actor& actor, std::string day, std::uint32_t days,
                               std::string q, std::string dest);
Result<void> export_collection_csv(app::AppCore& app, const auth::Actor& actor, std::string day, std::uint32_t days,
                                   std::string dest);

// The same for a caller that holds a token: the permission, then the body.
Result<void> run_export_orders_csv(app::AppCore& app, std::string_view token, std::string_view day,
                                   std::uint32_t days, std::string_view q, std::string_view dest);

Result<void> run_export_collection_csv(app::AppCore& app, std::string_view token, std::string_view day,
                                       std::uint32_t days, std::string_view dest);

// Any signed-in, unlocked session; the path must end ".csv" in any case
// (Validation "Save as a .csv file"); writes the byte-order mark and the text
// unchanged.
Result<void> run_save_csv(app::AppCore& app, std::string_view token, std::string_view path,
                          std::string_view contents);

}  // namespace dv::exports
