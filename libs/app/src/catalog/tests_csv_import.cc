/*
 * Imports tests from CSV, row by row. run_import_tests_csv loads the catalog once, and each row
 * that is not blank either updates the listed test it matches by name or code or creates a new
 * one. Every save goes through run_save_test separately, so rows saved before a bad one stay saved
 * when the import stops there. The counts are returned only if all rows went through.
 */
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"
#include "dv/storage/bulk_write.h"

namespace dv::catalog {
namespace {

// A record without fields is blank too.
bool is_blank(const CsvRecord& record) {
  for (const auto& f : record.fields) {
    if (!trim(f).empty()) return false;
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first test in list order that matches by name or by code wins, so a code match early in the
// list comes before a name match further down. A row without a code is matched by name alone. The
// pointer refers into the given list, which must outlive it.
const CatalogTest* find_listed_test(const std::vector<CatalogTest>& tests, const TestsCsvRow& row) {
  for (const CatalogTest& t : tests) {
    if (equals_ignoring_ascii_case(t.name, row.name)) return &t;
    if (!row.code.empty() && equals_ignoring_ascii_case(t.code, row.code)) return &t;
  }
  return nullptr;
}

ParameterInput as_input(const CatalogParameter& p) {
  return {p.id, p.name, p.code, p.unit, p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, p.ranges};
}

// An edit of the listed test: the row's name, section and sample (an empty
// cell keeps the listed value), its price, GST and TAT (an empty cell is 0);
// code, method, order, state and parameters as listed.
TestSave update_of(const CatalogTest& listed, const TestsCsvRow& row) {
  TestSave save;
  save.id = listed.id;
  save.version = listed.version;
  // Filled by position, so the values must stay in the order of the struct's fields.
  save.test = {listed.code,
               row.name,
               row.section.empty() ? listed.category : row.section,
               row.sample.empty() ? listed.sample_type : row.sample,
               listed.method,
               row.price,
               row.gst_rate_bp,
               row.tat_minutes,
               listed.sort_order,
               listed.active};
  for (const CatalogParameter& p : listed.parameters) save.parameters.push_back(as_input(p));
  return save;
}

}  // namespace

// Gives nothing for a blank row, which the import passes over, and an error for a number that does
// not parse. Only the first seven cells are read; the parameter names that the export writes in
// the eighth are ignored.
Result<std::optional<TestsCsvRow>> read_tests_csv_row(const CsvRecord& record) {
  if (is_blank(record)) return std::nullopt;
  auto cell = [&](std::size_t i) -> std::string {
    // A row may be shorter than the header: its missing cells read as empty.
    if (i >= record.fields.size()) return {};
    return std::string(unguard_csv_cell(trim(record.fields[i])));
  };
  auto row_error = [&](std::string_view what) {
    return std::unexpected(ApiError::validation("row " + std::to_string(record.line + 1) + ": " + std::string(what)));
  };
  TestsCsvRow row{record.line, cell(0), cell(1), cell(2), cell(3)};
  std::string price = cell(4), gst = cell(5), tat = cell(6);
  // An empty price is parsed as "0", whereas an empty GST or TAT cell skips parsing and leaves the
  // row's initial value.
  auto paise = parse_rupees(price.empty() ? "0" : price);
  if (!paise) return row_error("bad price");
  row.price = *paise;
  if (!gst.empty()) {
    auto bp = parse_gst_percent(gst);
    if (!bp) return row_error("bad GST %");
    row.gst_rate_bp = *bp;
  }
  if (!tat.empty()) {
    auto minutes = parse_tat_minutes(tat);
    if (!minutes) return row_error("bad TAT");
    row.tat_minutes = *minutes;
  }
  return row;
}

// A row says nothing usable about parameters, so the new test gets a single numeric one with the
// test's name. It starts active, with no method and sort order 0.
TestSave new_test_of(const TestsCsvRow& row) {
  TestSave save;
  save.test = {row.code, row.name, row.section, row.sample, "", row.price, row.gst_rate_bp, row.tat_minutes, 0, true};
  ParameterInput p;
  p.name = row.name;
  p.result_kind = NumericKind{1};
  save.parameters.push_back(std::move(p));
  return save;
}

// The counts become a plain pair: 3 created and 2 updated are written as [3,2].
void write_json(json::Writer& w, const CsvImportCounts& counts) {
  w.begin_array().uinteger(counts.created).uinteger(counts.updated).end_array();
}

std::string csv_import_counts_json(const CsvImportCounts& counts) {
  json::Writer w;
  write_json(w, counts);
  return w.take();
}

namespace {

Result<CsvImportCounts> import_rows(storage::Database& db, const storage::WriterIdentity& writer,
                                   std::string_view text, const CsvRowGate& before_each_save) {
  // Tests that earlier rows create or change are not added to this list.
  std::vector<CatalogTest> listed;
  {
    auto g = DV_TRY(storage::lock_database(db));
    listed = DV_TRY(load_tests(g));
  }
  auto save = [&](TestSave input) -> Result<Uuid> {
    // The gate may be empty. If it is set, it runs before every save, and its error stops the
    // import with that row unsaved.
    if (before_each_save) DV_TRY(before_each_save());
    return run_save_test(db, writer, std::move(input));
  };

  CsvImportCounts counts;
  CsvRecordReader reader(text);
  while (auto record = DV_TRY(reader.next())) {
    auto row = DV_TRY(read_tests_csv_row(*record));
    if (!row) continue;
    // The pointer stays valid because the list is not changed during the loop.
    if (const CatalogTest* found = find_listed_test(listed, *row)) {
      DV_TRY(save(update_of(*found, *row)));
      ++counts.updated;
    } else {
      auto saved = save(new_test_of(*row));
      // A new test's error is passed on with the row's line; an update's error above is returned
      // as it is.
      if (!saved) return std::unexpected(csv_row_error(record->line, saved.error()));
      ++counts.created;
    }
  }
  return counts;
}

}  // namespace

Result<CsvImportCounts> run_import_tests_csv(storage::Database& db, const storage::WriterIdentity& writer,
                                         std::string_view text, const CsvRowGate& before_each_save) {
  // The result is held, not returned on error, so that the log is folded back in either case. If
  // the lock cannot be had, only that step is left out and the result stays the same.
  auto counts = import_rows(db, writer, text, before_each_save);
  // Each row commits on its own and the engine's own checkpoints keep the
  // log short; what the rows left in it is folded back once at the end,
  // also when a row stopped the import.
  if (auto g = storage::lock_database(db)) storage::truncate_wal(g->conn());
  return counts;
}

}  // namespace dv::catalog
