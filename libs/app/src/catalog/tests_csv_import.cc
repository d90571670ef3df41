#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"
#include "dv/storage/bulk_write.h"

namespace dv::catalog {
namespace {

// The cells the import reads, trimmed and unguarded; missing ones empty.
struct CsvRow {
  std::string name, code, section, sample, price, gst, tat;
};

CsvRow row_of(const CsvRecord& record) {
  auto cell = [&](std::size_t i) -> std::string {
    if (i >= record.fields.size()) return {};
    return std::string(unguard_csv_cell(trim(record.fields[i])));
  };
  return {cell(0), cell(1), cell(2), cell(3), cell(4), cell(5), cell(6)};
}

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

const CatalogTest* find_listed_test(const std::vector<CatalogTest>& tests, const CsvRow& row) {
  for (const CatalogTest& t : tests) {
    if (equals_ignoring_ascii_case(t.name, row.name)) return &t;
    if (!row.code.empty() && equals_ignoring_ascii_case(t.code, row.code)) return &t;
  }
  return nullptr;
}

ParameterInput as_input(const CatalogParameter& p) {
  return {p.id, p.name, p.code, p.unit, p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, p.ranges};
}

struct RowValues {
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  std::uint32_t tat_minutes = 0;
};

Result<RowValues> read_numbers(const CsvRow& row, std::size_t line) {
  auto row_error = [&](std::string_view what) {
    return std::unexpected(ApiError::validation("row " + std::to_string(line + 1) + ": " + std::string(what)));
  };
  RowValues v;
  auto price = parse_rupees(row.price.empty() ? "0" : row.price);
  if (!price) return row_error("bad price");
  v.price = *price;
  if (!row.gst.empty()) {
    auto gst = parse_gst_percent(row.gst);
    if (!gst) return row_error("bad GST %");
    v.gst_rate_bp = *gst;
  }
  if (!row.tat.empty()) {
    auto tat = parse_tat_minutes(row.tat);
    if (!tat) return row_error("bad TAT");
    v.tat_minutes = *tat;
  }
  return v;
}

// An edit of the listed test: the row's name, section and sample (an empty
// cell keeps the listed value), its price, GST and TAT (an empty cell is 0);
// code, method, order, state and parameters as listed.
TestSave update_of(const CatalogTest& listed, const CsvRow& row, const RowValues& v) {
  TestSave save;
  save.id = listed.id;
  save.version = listed.version;
  save.test = {listed.code,
               row.name,
               row.section.empty() ? listed.category : row.section,
               row.sample.empty() ? listed.sample_type : row.sample,
               listed.method,
               v.price,
               v.gst_rate_bp,
               v.tat_minutes,
               listed.sort_order,
               listed.active};
  for (const CatalogParameter& p : listed.parameters) save.parameters.push_back(as_input(p));
  return save;
}

// A new test with one numeric parameter named like it.
TestSave creation_of(const CsvRow& row, const RowValues& v) {
  TestSave save;
  save.test = {row.code, row.name, row.section, row.sample, "", v.price, v.gst_rate_bp, v.tat_minutes, 0, true};
  ParameterInput p;
  p.name = row.name;
  p.result_kind = NumericKind{1};
  save.parameters.push_back(std::move(p));
  return save;
}

}  // namespace

std::string csv_import_counts_json(const CsvImportCounts& counts) {
  json::Writer w;
  w.begin_array().uinteger(counts.created).uinteger(counts.updated).end_array();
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
    if (before_each_save) DV_TRY(before_each_save());
    return run_save_test(db, writer, std::move(input));
  };

  CsvImportCounts counts;
  CsvRecordReader reader(text);
  while (auto record = DV_TRY(reader.next())) {
    if (is_blank(*record)) continue;
    CsvRow row = row_of(*record);
    RowValues values = DV_TRY(read_numbers(row, record->line));
    if (const CatalogTest* found = find_listed_test(listed, row)) {
      DV_TRY(save(update_of(*found, row, values)));
      ++counts.updated;
    } else {
      auto saved = save(creation_of(row, values));
      if (!saved) return std::unexpected(csv_row_error(record->line, saved.error()));
      ++counts.created;
    }
  }
  return counts;
}

}  // namespace

Result<CsvImportCounts> run_import_tests_csv(storage::Database& db, const storage::WriterIdentity& writer,
                                         std::string_view text, const CsvRowGate& before_each_save) {
  auto counts = import_rows(db, writer, text, before_each_save);
  // Each row commits on its own and the engine's own checkpoints keep the
  // log short; what the rows left in it is folded back once at the end,
  // also when a row stopped the import.
  if (auto g = storage::lock_database(db)) storage::truncate_wal(g->conn());
  return counts;
}

}  // namespace dv::catalog
