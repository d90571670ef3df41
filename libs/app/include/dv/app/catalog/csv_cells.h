#pragma once
// The cells and records of the tests CSV file, and the number forms of its
// columns.
//
// Spreadsheets run a cell that begins with = + - @ (and some a tab or a
// carriage return) as a formula. The export therefore writes such a cell
// with one added leading "'", and a cell that already begins with "'"
// followed by one of those characters gets one more, so that the import can
// take exactly one "'" off again: the round trip gives back the stored text,
// and no cell a user opens is ever run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::catalog {

// One cell as written: guarded (above), then, when it holds a comma, a
// double quote or a line feed, between double quotes with each inner double
// quote doubled. A carriage return alone does not cause quoting.
std::string csv_field(std::string_view text);

// The text with the guard's one "'" in front when a spreadsheet would run it
// (above); otherwise the text unchanged. Other exports use it for their
// quoted text cells.
std::string csv_guarded(std::string_view text);

// The guard's one "'", when the cell has it: for a cell that begins with
// "'" followed by = + - @ tab CR, or by "'" and one of those.
bool has_csv_guard(std::string_view text);
// An imported cell, already unquoted and trimmed, without the guard.
std::string_view unguard_csv_cell(std::string_view cell);

// One record of a file: its fields (unquoted, untrimmed) and the 0-based
// number of its first line.
struct CsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;

  bool operator==(const CsvRecord&) const = default;
};

// Reads the records after the first line (the header, skipped whatever it
// holds) one at a time. A record ends at a line feed outside double quotes,
// a carriage return right before that line feed dropped; a quoted field may
// span lines. A quote still open at the end of the text is Validation "row
// N: unterminated quote", N being the record's first line number + 1; the
// records before it are read normally. The text must outlive the reader.
// Splitting lines before fields would cut every name the export quoted for
// its line break into two broken rows; honouring quotes reads it back whole.
class CsvRecordReader {
 public:
  explicit CsvRecordReader(std::string_view text);

  // The next record; none after the last.
  Result<std::optional<CsvRecord>> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// Every record, or the first error.
Result<std::vector<CsvRecord>> read_csv_records(std::string_view text);

// The fields of one record (one line, or several when a quoted field spans
// them): a double quote opens or closes quoting anywhere in a field, two
// inside quotes stand for one, a comma outside quotes separates fields.
// Always at least one field.
std::vector<std::string> split_csv_line(std::string_view record);

// A rupee amount ("350", "350.5", "350.05", "-10", "12.") in paise; none for
// anything else (a plus sign, a leading point, three decimals, grouping,
// spaces, an overflow).
std::optional<std::int64_t> parse_rupees(std::string_view text);

// A GST percentage in basis points: a decimal number (or inf, infinity, nan
// in any case) times 100, rounded half away from zero, held within 0 and
// 4294967295, not-a-number as 0. None when the text is no number.
std::optional<std::uint32_t> parse_gst_percent(std::string_view text);

// Minutes: an optional "+" and ASCII digits, at most 4294967295.
std::optional<std::uint32_t> parse_tat_minutes(std::string_view text);

// The GST column of the export: basis points / 100, shortest form, no
// fraction when whole (1800: "18", 1250: "12.5", 5: "0.05").
std::string format_gst_percent(std::uint32_t gst_rate_bp);

// Validation "row {line + 1}: {message}"; the given error's code is dropped.
ApiError csv_row_error(std::size_t line, const ApiError& error);

}  // namespace dv::catalog
