/*
 * Exports the catalog as CSV. run_export_tests_csv copies the tests out under the database lock,
 * then builds the whole text in memory and has it replace the destination file.
 */
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/domain/billing/money.h"
#include "dv/storage/durable_file.h"

namespace dv::catalog {

// Each test is one line of eight cells. The first seven are each followed by a comma; the last
// joins the parameter names, as in "Hb; WBC", and goes through csv_field as a single cell.
std::string tests_csv_text(const std::vector<CatalogTest>& tests) {
  std::string out(kTestsCsvHeader);
  out += '\n';
  for (const CatalogTest& t : tests) {
    std::string parameters;
    for (std::size_t i = 0; i < t.parameters.size(); ++i) {
      if (i) parameters += "; ";
      parameters += t.parameters[i].name;
    }
    for (const std::string& cell :
         {csv_field(t.name), csv_field(t.code), csv_field(t.category), csv_field(t.sample_type),
          csv_field(billing::format_money(t.price)), csv_field(format_gst_percent(t.gst_rate_bp)),
          csv_field(std::to_string(t.tat_minutes))}) {
      out += cell;
      out += ',';
    }
    out += csv_field(parameters);
    out += '\n';
  }
  return out;
}

ApiError save_failure(std::string_view reason) { return ApiError::validation("Could not save: " + std::string(reason)); }

Result<void> write_tests_csv_file(const std::filesystem::path& dest, std::string_view text) {
  // The error code converts to true only on failure, so this branch is the failed write.
  if (auto ec = storage::write_file_replacing(dest, text)) return std::unexpected(save_failure(io_error_text(ec)));
  return {};
}

Result<void> run_export_tests_csv(storage::Database& db, const std::filesystem::path& dest) {
  std::vector<CatalogTest> tests;
  {
    auto g = DV_TRY(storage::lock_database(db));
    tests = DV_TRY(load_tests(g));
  }  // the file is written without the lock
  return write_tests_csv_file(dest, tests_csv_text(tests));
}

}  // namespace dv::catalog
