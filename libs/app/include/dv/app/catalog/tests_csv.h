#pragma once
// Moving the test catalogue out to a spreadsheet and back as a tests CSV
// file: one line per test with its name, code, section, sample, price, GST
// rate, turnaround time and parameter names. The import changes only a
// test's own fields, and saves each row through the ordinary test save
// (its checks, its own transaction and its audit entry).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/app/catalog/csv_cells.h"
#include "dv/core/result.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/records.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::catalog {

inline constexpr std::string_view kTestsCsvHeader = "Test Name,Code,Section,Sample,Price,GST %,TAT (min),Parameters";

// The largest tests CSV the import reads (a catalogue of tens of thousands
// of tests), and the answer to a larger file: a wrong pick, such as a video,
// is refused rather than read whole into memory. The command checks the session
// and the permission before it reads the file, and reads regular files only.
inline constexpr std::uint64_t kTestsCsvMaxBytes = 16ull << 20;
inline constexpr std::string_view kTestsCsvTooLarge = "This file is too large for a tests CSV (max 16 MB)";

// The whole file: the header, then one line per test, every line ended by a
// line feed.
std::string tests_csv_text(const std::vector<CatalogTest>& tests);

// Validation "Could not save: {}" with the reason: the export's failure.
ApiError save_failure(std::string_view reason);

// Writes the file under a temporary name beside dest and renames it into
// place, so a failed export never leaves a half-written file under the
// chosen name. Validation "Could not save: {}" with the system's text.
Result<void> write_tests_csv_file(const std::filesystem::path& dest, std::string_view text);

// Loads the live tests under the lock, releases it, and writes the file.
// dest is a target the path guard has accepted.
Result<void> run_export_tests_csv(storage::Database& db, const std::filesystem::path& dest);

struct CsvImportCounts {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;

  bool operator==(const CsvImportCounts&) const = default;
};

// [created, updated]
void write_json(json::Writer& w, const CsvImportCounts& counts);
std::string csv_import_counts_json(const CsvImportCounts& counts);

// One line of the file as the import reads it: the first seven cells
// trimmed and without the spreadsheet guard (missing ones empty), the
// numbers read (an empty price, GST or TAT is 0).
struct TestsCsvRow {
  std::size_t line = 0;
  std::string name, code, section, sample;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  std::uint32_t tat_minutes = 0;
};

// None for a blank record; Validation "row N: bad price", "row N: bad GST %"
// or "row N: bad TAT".
Result<std::optional<TestsCsvRow>> read_tests_csv_row(const CsvRecord& record);

// The new test a row names: one numeric parameter named like the test.
TestSave new_test_of(const TestsCsvRow& row);

// Run before each row's save, outside the lock; its error stops the import
// like an error of that save. The command passes its permission check here,
// so a session locked or signed out during a long import stops it.
using CsvRowGate = std::function<Result<void>()>;

// Reads the file's text and saves row by row, each in its own transaction.
// The existing tests are loaded once, before the first row. A row names an
// existing test by name or code (ASCII letter case ignored); otherwise it
// creates a one-parameter test. The first failing row stops the import;
// rows saved before it stay saved. Errors: "row N: bad price", "row N: bad
// GST %", "row N: bad TAT", "row N: unterminated quote", "row N: " and the
// save's message for a new test, the save's own error for an update.
Result<CsvImportCounts> run_import_tests_csv(storage::Database& db, const storage::WriterIdentity& writer,
                                         std::string_view text, const CsvRowGate& before_each_save = {});

}  // namespace dv::catalog

namespace dv::record {
template <>
struct Ts<catalog::CsvImportCounts> {
  static std::string type(TsSink&) { return "[number, number]"; }
};
}  // namespace dv::record
