/*
 * Checks how catalogue values are written as CSV cells, how CSV text is cut back into records and
 * fields, and how its number columns are read and printed. Writing goes through csv_field, which
 * guards and then quotes; reading undoes the quotes while splitting, and the guard separately in
 * unguard_csv_cell. The tests are tables or literal texts and share no state.
 */
#include <gtest/gtest.h>

#include "dv/app/catalog/csv_cells.h"

namespace dv::catalog {
namespace {

TEST(CsvField, QuotesOnlyWhatNeedsItAndGuardsFormulas) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // The guard is one apostrophe before text starting with =, +, -, @, tab or carriage return. Text
  // with apostrophes before such a character gets one more, '=already becoming ''=already, or
  // reading it back would strip an apostrophe that belongs to the text.
  const Case cases[] = {
      {"", ""},
      {"Lipid Profile", "Lipid Profile"},
      {"Blood, Urea", "\"Blood, Urea\""},
      {"The \"big\" one", "\"The \"\"big\"\" one\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "carriage\rreturn"},  // a CR alone is not quoted
      {"=1+1", "'=1+1"},
      {"+91 98450", "'+91 98450"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tindented", "'\tindented"},
      {"\rreturned", "'\rreturned"},
      {"'=already", "''=already"},
      {"''+twice", "'''+twice"},
      {"'plain", "'plain"},
      {"a=b", "a=b"},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},  // guarded, then quoted
      {"=1,2", "\"'=1,2\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.cell) << c.text;
  }
}

TEST(CsvField, UnguardingGivesBackWhatWasGuarded) {
  const std::string texts[] = {"=1+1", "+x", "-x", "@x", "\tx", "\rx", "'=x", "''=x", "'''@x", "'x", "''x",
                               "'",    "",   "x",  "a=b", "'\tx"};
  for (const auto& text : texts) {
    std::string cell = text;
    if (csv_field(text) != text) cell = "'" + text;  // the guard alone; none of these needs quoting
    // ''=x is written as '''=x and loses one apostrophe on the way back; 'x is written unguarded
    // and has to keep its own.
    EXPECT_EQ(unguard_csv_cell(cell), text) << text;
  }
  // Cells from elsewhere: only a guard before a formula character goes.
  EXPECT_EQ(unguard_csv_cell("'=x"), "=x");
  EXPECT_EQ(unguard_csv_cell("''-x"), "'-x");
  EXPECT_EQ(unguard_csv_cell("'x"), "'x");
  EXPECT_EQ(unguard_csv_cell("'"), "'");
}

TEST(CsvRecords, SplitsFieldsTheSpreadsheetWay) {
  struct Case {
    std::string record;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"", {""}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"ab\"c,d\"e,f", {"abc,de", "f"}},  // a quote may open inside a field
      {"\"open,to the end", {"open,to the end"}},
      {"\"two\nlines\",x", {"two\nlines", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_csv_line(c.record), c.fields) << c.record;
}

TEST(CsvRecords, RecordsHonourQuotesAcrossLines) {
  std::string text =
      "Test Name,\"Code\n"          // the header is skipped whatever it holds
      "A,1\r\n"                     // line 1
      "\"B\nstill B\",2\n"          // lines 2 and 3
      "\n"                          // line 4, blank
      "\"C \"\"quoted\"\"\r\n\",3";  // line 5 and 6, no final line feed
  auto records = read_csv_records(text).value();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (CsvRecord{1, {"A", "1"}}));
  EXPECT_EQ(records[1], (CsvRecord{2, {"B\nstill B", "2"}}));
  EXPECT_EQ(records[2], (CsvRecord{4, {""}}));
  EXPECT_EQ(records[3], (CsvRecord{5, {"C \"quoted\"\r\n", "3"}}));

  EXPECT_TRUE(read_csv_records("").value().empty());
  EXPECT_TRUE(read_csv_records("only a header").value().empty());
  EXPECT_TRUE(read_csv_records("header\n").value().empty());
}

TEST(CsvRecords, AQuoteOpenAtTheEndNamesTheRecordsFirstRow) {
  const std::string text = "h\nA,1\n\"B,2\nC,3\n";
  auto all = read_csv_records(text);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), ApiError::validation("row 3: unterminated quote"));

  // The records before it are read normally.
  CsvRecordReader reader(text);
  auto first = reader.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->fields, (std::vector<std::string>{"A", "1"}));
  // The failure is reported once; the call after it gives the empty optional that means the end.
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.next().value(), std::nullopt);
}

TEST(CsvNumbers, RupeesToPaise) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> paise;
  };
  // Nothing is rounded, so a third decimal is refused. -0.05 has a whole part of 0 and must still
  // come out negative. The largest amount is the int64 limit in paise, and one paisa more is
  // refused, not wrapped.
  const Case cases[] = {
      {"350", 35000},  {"350.5", 35050},   {"350.05", 35005}, {"12.", 1200},      {"0", 0},
      {"-10", -1000},  {"-0.05", -5},      {".5", {}},        {"350.505", {}},    {"+5", {}},
      {"1,000", {}},   {"₹5", {}},         {"1 000", {}},     {"-", {}},          {"", {}},
      {"5.-1", {}},    {"1.2.3", {}},      {"92233720368547758.07", 9223372036854775807},
      {"92233720368547758.08", {}},        {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rupees(c.text), c.paise) << c.text;
}

TEST(CsvNumbers, GstPercentToBasisPoints) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> bp;
  };
  // Out-of-range numbers are clamped here, not refused: negatives and NaN give 0, huge values the
  // uint32 limit. Halves round up: 12.345 is 1234.5 basis points and gives 1235.
  const Case cases[] = {
      {"18", 1800},       {"12.345", 1235}, {"0.125", 13},     {"-5", 0},         {"+5", 500},
      {"1e1", 1000},      {"5.", 500},      {".5", 50},        {"nan", 0},        {"NaN", 0},
      {"inf", 4294967295u}, {"-Infinity", 0}, {"1e400", 4294967295u}, {"1e-400", 0}, {"18%", {}},
      {"eighteen", {}},   {"", {}},         {"+-5", {}},       {"0x10", {}},      {"nan(1)", {}},
      {"1 8", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_gst_percent(c.text), c.bp) << c.text;
}

TEST(CsvNumbers, TatMinutes) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> minutes;
  };
  // A value one past the uint32 limit is refused, where the GST column would clamp it.
  const Case cases[] = {{"30", 30},  {"+30", 30}, {"4294967295", 4294967295u}, {"4294967296", {}},
                        {"-5", {}},  {"1.5", {}}, {"+", {}},                   {"3 0", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_tat_minutes(c.text), c.minutes) << c.text;
}

TEST(CsvNumbers, GstColumnIsTheShortestPercent) {
  EXPECT_EQ(format_gst_percent(1800), "18");
  EXPECT_EQ(format_gst_percent(1250), "12.5");
  EXPECT_EQ(format_gst_percent(0), "0");
  EXPECT_EQ(format_gst_percent(5), "0.05");
  EXPECT_EQ(format_gst_percent(1235), "12.35");
}

TEST(CsvNumbers, RowErrorCarriesTheRowNumberAndDropsTheCode) {
  // The index counts data lines from 1 and the header is row 1, hence row 2.
  EXPECT_EQ(csv_row_error(1, ApiError(ErrorCode::Conflict, "taken")), ApiError::validation("row 2: taken"));
}

}  // namespace
}  // namespace dv::catalog
