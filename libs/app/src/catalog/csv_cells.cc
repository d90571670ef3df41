/*
 * Writes and reads the cells of a catalogue CSV. On the way out, csv_field guards text that looks
 * like a formula and then quotes it where needed. On the way in, CsvRecordReader finds where each
 * record ends and split_csv_line cuts it into fields; guards stay on until unguard_csv_cell is
 * called. The parse functions turn a cell into a number and answer nullopt for text they cannot
 * read.
 */
#include "dv/app/catalog/csv_cells.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace dv::catalog {
namespace {

bool runs_in_spreadsheet(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// The character after any run of leading "'" begins a formula. Counting the
// whole run (not only one or two apostrophes) keeps every text's round trip
// exact: the export adds one "'" to such a text, the import removes one.
bool formula_after_apostrophes(std::string_view text) {
  std::size_t i = text.find_first_not_of('\'');
  return i != std::string_view::npos && runs_in_spreadsheet(text[i]);
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string csv_guarded(std::string_view text) {
  std::string cell;
  // "=1" becomes "'=1" and "'=1" becomes "''=1", while "'abc" stays as it is.
  if (formula_after_apostrophes(text)) cell = "'";
  cell += text;
  return cell;
}

std::string csv_field(std::string_view text) {
  // The guard goes on before the quoting, so that the apostrophe lands inside the quotes and is
  // the first character of the decoded cell.
  std::string cell = csv_guarded(text);
  if (cell.find_first_of(",\"\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The first character must itself be an apostrophe: "=1" begins a formula but carries no guard,
// and the apostrophe of "'abc" belongs to the text.
bool has_csv_guard(std::string_view text) { return !text.empty() && text[0] == '\'' && formula_after_apostrophes(text); }

std::string_view unguard_csv_cell(std::string_view cell) { return has_csv_guard(cell) ? cell.substr(1) : cell; }

std::vector<std::string> split_csv_line(std::string_view record) {
  // Starts with one field, so an empty record yields one empty field and each comma outside quotes
  // adds another.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    char c = record[i];
    if (c == '"') {
      // Within quotes a doubled quote stands for one, and the extra ++i skips its second half. The
      // record "a""b",c gives the fields a"b and c.
      if (quoted && i + 1 < record.size() && record[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

CsvRecordReader::CsvRecordReader(std::string_view text) : text_(text) {
  // The header ends at the first newline, even one inside quotes. Text without a newline is taken
  // as all header and yields no records.
  std::size_t header_end = text.find('\n');
  pos_ = header_end == std::string_view::npos ? text.size() : header_end + 1;
}

Result<std::optional<CsvRecord>> CsvRecordReader::next() {
  if (pos_ >= text_.size()) return std::nullopt;
  // Kept apart from line_, which moves on at newlines inside quotes too, so that a record spanning
  // several lines is reported by the line it starts on.
  std::size_t first_line = line_;
  bool quoted = false;
  std::size_t end = pos_;
  for (; end < text_.size(); ++end) {
    char c = text_[end];
    if (c == '"') {
      quoted = !quoted;  // a doubled quote flips twice
    } else if (c == '\n') {
      ++line_;
      if (!quoted) break;
    }
  }
  bool ended = end < text_.size();
  if (!ended && quoted) {
    // Moving to the end makes a further call answer nullopt instead of reading the same broken
    // record again.
    pos_ = text_.size();
    return std::unexpected(ApiError::validation("row " + std::to_string(first_line + 1) + ": unterminated quote"));
  }
  std::size_t stop = end;
  // Drops the '\r' of a CRLF ending. The test against pos_ keeps an empty line from looking at a
  // character before its own start.
  if (ended && stop > pos_ && text_[stop - 1] == '\r') --stop;
  CsvRecord record{first_line, split_csv_line(text_.substr(pos_, stop - pos_))};
  pos_ = ended ? end + 1 : text_.size();
  return record;
}

Result<std::vector<CsvRecord>> read_csv_records(std::string_view text) {
  std::vector<CsvRecord> records;
  CsvRecordReader reader(text);
  while (auto record = DV_TRY(reader.next())) records.push_back(std::move(*record));
  return records;
}

// Reads rupees as whole paise without floating point: "12.5" gives 1250 and "12." gives 1200.
// ".5", "1.234" and "+5" are refused.
std::optional<std::int64_t> parse_rupees(std::string_view text) {
  // The sign is taken off first and put back at the end, since in "-0.05" the whole part is 0 and
  // could not hold it.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::string_view rupees = text;
  std::string_view fraction;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    rupees = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (rupees.empty() || !all_digits(rupees) || fraction.size() > 2 || !all_digits(fraction)) return std::nullopt;

  std::int64_t whole = 0;
  for (char c : rupees) {
    if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, c - '0', &whole)) {
      return std::nullopt;
    }
  }
  std::int64_t paise_part = 0;
  // Missing decimals count as zeros, so the fraction "5" becomes 50 and an empty one becomes 0.
  for (std::size_t i = 0; i < 2; ++i) paise_part = paise_part * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  std::int64_t paise = 0;
  if (__builtin_mul_overflow(whole, 100, &paise) || __builtin_add_overflow(paise, paise_part, &paise)) {
    return std::nullopt;
  }
  return negative ? -paise : paise;
}

// Turns a percentage into hundredths of a percent: "18" gives 1800 and "2.5" gives 250. Unreadable
// text gives nullopt, while negative numbers and NaN give 0.
std::optional<std::uint32_t> parse_gst_percent(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, and no "nan(…)" payload.
  if (text.empty() || text.front() == '+' || text.front() == '-' || text.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  double percent = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), percent, std::chars_format::general);
  // Leftover characters refuse the cell. An out-of-range number still sets end past its whole
  // text, so this test can come before the look at ec.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // A valid number beyond the range of a double: infinity or zero.
    percent = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  if (negative) percent = -percent;

  // Rounding matters because 0.29 * 100.0 comes out just below 29, and a bare cast would cut it to
  // 28.
  double bp = std::round(percent * 100.0);
  // NaN, negative and oversized values are settled here and below, as casting them to an unsigned
  // integer would be undefined.
  if (std::isnan(bp) || bp <= 0) return 0u;
  if (bp >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(bp);
}

std::optional<std::uint32_t> parse_tat_minutes(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !all_digits(text)) return std::nullopt;
  std::uint32_t minutes = 0;
  // The text is all digits by now, so what can still fail is a number too large for 32 bits.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return minutes;
}

std::string format_gst_percent(std::uint32_t gst_rate_bp) {
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back to the same double:
  // 1800 gives "18" and 1250 gives "12.5".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, gst_rate_bp / 100.0, std::chars_format::fixed);
  return std::string(buf, ec == std::errc{} ? end : buf);
}

ApiError csv_row_error(std::size_t line, const ApiError& error) {
  return ApiError::validation("row " + std::to_string(line + 1) + ": " + error.message);
}

}  // namespace dv::catalog
