/*
 * Tests that a report written as JSON reads back equal, which differences in stored text are
 * tolerated, and which are refused. Most cases start from the text of sample_report() and change
 * one spot with with(), so each shows the effect of a single difference. The tests therefore
 * depend on the writer's exact key order and spacing. The last test covers the age wording and the
 * removal of a signatory.
 */
#include "dv/domain/results/report_snapshot.h"

#include <gtest/gtest.h>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

namespace dv::results {
namespace {

// Fills nearly every part of a report, with set and unset optionals side by side. The edits
// further down search for these exact values, so changing one here means changing it there.
ReportData sample_report() {
  ReportData r;
  r.lab.lab_name = "Veyl Diagnostics";
  r.order_no = "2612160001";
  r.ordered_at = 1'797'000'000'000;
  r.patient_no = "P000042";
  // The quotes and the line break have to be escaped by the writer and restored by the reader.
  r.patient_name = "Asha \"Rao\"\n";
  r.age = "40 Y";
  r.sex = Sex::Female;
  r.phone = "9876543210";
  r.department = "OPD";
  r.sample_nos = {"S1", "S2"};
  r.collected_at = 1'797'000'100'000;
  r.report_no = 2;
  r.amendment_reason = "HDL re-run";
  // The first test has no outside lab and the second has one, so both the null and the text form
  // get written.
  r.sections = {{"Biochemistry",
                 {{"Lipid Profile", "CHOD-PAP", "", false,
                   {{"HDL", "45", "mg/dL", "> 40", Flag::normal, ""}, {"LDL", "120", "mg/dL", "< 100", Flag::high, "x"}},
                   std::nullopt},
                  {"Glucose", "", "", true, {{"Glucose", "99", "mg/dL", "70 - 100", Flag::normal, ""}}, "City Lab"}}}};
  r.pending_external = {"CBC (City Lab)"};
  r.signatories = {{"Tested by", "T", "BSc", "", std::nullopt}, {"Authorised signatory", "Dr S", "MD", "R1", "iVBO"}};
  r.awaiting = {"Urine"};
  return r;
}

// Replaces the first occurrence of from in text.
std::string with(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  // A search text that is not found fails the test; otherwise the case would run on unchanged text
  // and prove nothing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ReportSnapshot, WrittenTextReadsBackEqualAndKeepsKeyOrder) {
  const ReportData r = sample_report();
  const std::string text = report_data_to_text(r);
  EXPECT_EQ(parse_report_snapshot(text).value(), r);
  // White space after the value is allowed, unlike other trailing text.
  EXPECT_EQ(parse_report_snapshot(text + "\n").value(), r);
  ReportData empty;
  // A report with nothing filled in must also survive the round trip.
  EXPECT_EQ(parse_report_snapshot(report_data_to_text(empty)).value(), empty);
  // Skips the lab settings at the front, so that new settings do not disturb the check of the key
  // order.
  auto tail = text.substr(text.find(",\"order_no\""));
  EXPECT_TRUE(tail.starts_with(",\"order_no\":\"2612160001\",\"ordered_at\":1797000000000,\"patient_no\":\"P000042\""));
  // An unset optional is written as null, not left out.
  EXPECT_NE(text.find("\"referrer\":null,\"department\":\"OPD\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"copy\":\"original\",\"provisional\":false,\"awaiting\":[\"Urine\"]}"));
  EXPECT_NE(text.find("\"external_lab\":null}"), std::string::npos);
  EXPECT_NE(text.find("\"signature_png_b64\":null}"), std::string::npos);
}

TEST(ReportSnapshot, LenientWhereLaterReleasesMayDiffer) {
  const ReportData r = sample_report();
  const std::string text = report_data_to_text(r);
  struct Case {
    const char* what;
    std::string text;
    ReportData expected;
  };
  // What a report reads as when the keys department, copy, provisional and awaiting are absent.
  ReportData defaults = r;
  defaults.department = "";
  defaults.copy = "original";
  defaults.provisional = false;
  defaults.awaiting.clear();
  // Optional values read as unset whether their key is missing or null.
  ReportData no_optionals = r;
  // Only the second test and the second signatory hold a value here, so those are the ones the
  // edits below remove.
  no_optionals.sections[0].tests[1].external_lab.reset();
  no_optionals.signatories[1].signature_png_b64.reset();
  no_optionals.amendment_reason.reset();
  no_optionals.collected_at.reset();
  ReportData as_high = r;
  // with() changes the first match, and the first flag in the text belongs to the HDL row.
  as_high.sections[0].tests[0].rows[0].flag = Flag::high;
  // Unknown keys are added at the report, section, test, row and signatory levels and must be
  // ignored in each. The last case writes a section as an array, whose elements are taken by
  // position: category first, then tests. Its second edit closes that array with "]" where the
  // object had "}".
  const Case cases[] = {
      {"late fields missing",
       with(with(with(with(text, "\"department\":\"OPD\",", ""), ",\"copy\":\"original\"", ""), ",\"provisional\":false",
                 ""),
            ",\"awaiting\":[\"Urine\"]", ""),
       defaults},
      {"unknown keys at every level",
       with(with(with(with(with(text, "{\"lab\"", "{\"x\":{\"y\":[1,{\"z\":null}]},\"lab\""), "{\"category\"",
                           "{\"extra\":[],\"category\""),
                      "{\"name\":\"Lipid Profile\"", "{\"z\":true,\"name\":\"Lipid Profile\""),
                 "{\"name\":\"HDL\"", "{\"q\":\"Ravi\",\"name\":\"HDL\""),
            "{\"role\"", "{\"w\":1.5,\"role\""),
       r},
      {"nullable keys missing or null",
       with(with(with(with(text, ",\"external_lab\":\"City Lab\"", ""), ",\"signature_png_b64\":\"iVBO\"", ""),
                 "\"amendment_reason\":\"HDL re-run\"", "\"amendment_reason\":null"),
            "\"collected_at\":1797000100000,", ""),
       no_optionals},
      {"flag as a one-key object", with(text, "\"flag\":\"normal\"", "\"flag\":{\"high\":null}"), as_high},
      {"section as an array",
       with(with(text, "{\"category\":\"Biochemistry\",\"tests\":", "[\"Biochemistry\","), "]}],\"pending", "]]],\"pending"),
       r},
  };
  for (const auto& c : cases) {
    auto got = parse_report_snapshot(c.text);
    // ASSERT stops here on failure, since *got below needs a value.
    ASSERT_TRUE(got) << c.what << ": " << got.error().display();
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

TEST(ReportSnapshot, DamagedTextsAreRefusedWithThePlace) {
  const std::string text = report_data_to_text(sample_report());
  struct Case {
    const char* what;
    std::string text;
    std::string message_start;
  };
  // Each text has one fault. Where a list is replaced, the old one is moved to an unknown key such
  // as "s" or "old", which keeps the JSON well formed so that only the intended fault is met. A
  // key given twice is refused even when both values are the same or null. The flag and sex cases
  // show that words must match in case too.
  const Case cases[] = {
      {"no sections", with(text, "\"sections\":", "\"sections_\":"), "missing field `sections`"},
      {"no remarks", with(text, ",\"remarks\":\"\"", ""), "missing field `remarks`"},
      {"key twice", with(text, "\"unit\":\"mg/dL\"", "\"unit\":\"mg/dL\",\"unit\":\"mg/dL\""), "duplicate field `unit`"},
      {"nullable key twice", with(text, "\"external_lab\":null", "\"external_lab\":null,\"external_lab\":null"),
       "duplicate field `external_lab`"},
      {"flag in other case", with(text, "\"flag\":\"normal\"", "\"flag\":\"High\""),
       "unknown variant (a string), expected one of `normal`, `low`, `high`, `critical_low`, `critical_high`, "
       "`abnormal`, `none`"},
      {"flag as a number", with(text, "\"flag\":\"normal\"", "\"flag\":3"), "invalid type: an integer"},
      {"category null", with(text, "\"category\":\"Biochemistry\"", "\"category\":null"),
       "invalid type: null, expected a string"},
      {"phone null", with(text, "\"phone\":\"9876543210\"", "\"phone\":null"), "invalid type: null, expected a string"},
      {"sections not a list", with(text, "\"sections\":[", "\"sections\":7,\"s\":["), "invalid type: integer `7`, expected a sequence"},
      {"section array too short", with(text, "\"sections\":[", "\"sections\":[[\"Biochemistry\"]],\"old\":["),
       "invalid length 1, expected struct ReportSection with 2 elements"},
      {"sex in other case", with(text, "\"sex\":\"female\"", "\"sex\":\"Female\""), "unknown variant (a string)"},
      {"text after the value", text + " x", "trailing characters"},
      {"cut short", text.substr(0, text.size() - 1), "EOF while parsing a value"},
      {"not an object", "\"Asha\"", "invalid type: a string"},
  };
  for (const auto& c : cases) {
    auto got = parse_report_snapshot(c.text);
    ASSERT_FALSE(got) << c.what;
    // Compares only the start, so the rest of the wording may change freely.
    EXPECT_TRUE(got.error().message.starts_with(c.message_start)) << c.what << ": " << got.error().message;
    // Positions count from 1, so 0 would mean that the place was not filled in.
    EXPECT_GT(got.error().line, 0U) << c.what;
    EXPECT_GT(got.error().column, 0U) << c.what;
    EXPECT_TRUE(got.error().display().ends_with(" at line " + std::to_string(got.error().line) + " column " +
                                                 std::to_string(got.error().column)))
        << c.what;
  }
}

// Puts a name where a number, a flag, a sex, a boolean or a lab setting belongs, and into a string
// broken by a raw control character. These reach the different message forms that have to be cut.
TEST(ReportSnapshot, MessagesNeverQuoteStoredText) {
  const std::string text = report_data_to_text(sample_report());
  // The boolean case has an escaped quote between the two names. A cut that stopped at the first
  // quote would leave "Rao" in the message, which is why both names are looked for below.
  const std::string damaged[] = {
      with(text, "\"ordered_at\":1797000000000", "\"ordered_at\":\"Asha Rao\""),
      with(text, "\"flag\":\"normal\"", "\"flag\":\"Asha Rao\""),
      with(text, "\"sex\":\"female\"", "\"sex\":\"Asha Rao\""),
      with(text, "\"single\":false", "\"single\":\"Asha \\\" Rao\""),
      with(text, "\"idle_minutes\":", "\"idle_minutes\":\"Asha Rao\",\"x\":"),
      with(text, "\"patient_name\":\"", "\"patient_name\":\"Asha Rao\u0001"),
  };
  // The text may be printed when a test fails because the patient is invented.
  for (const auto& t : damaged) {
    auto got = parse_report_snapshot(t);
    ASSERT_FALSE(got) << t;
    EXPECT_EQ(got.error().message.find("Asha"), std::string::npos) << got.error().message;
    EXPECT_EQ(got.error().message.find("Rao"), std::string::npos) << got.error().message;
  }
}

TEST(ReportSnapshot, AgeTextAndVerifiedSignatory) {
  // Pairs on both sides of each limit: 59 and 60 for days to months, 729 and 730 for months to
  // years. 14600 / 365 is exactly 40.
  const std::pair<std::uint32_t, const char*> ages[] = {{0, "0 D"},  {59, "59 D"},   {60, "2 M"},
                                                        {729, "24 M"}, {730, "2 Y"}, {14600, "40 Y"}};
  for (const auto& [days, text] : ages) EXPECT_EQ(report_age_text(days), text) << days;
  // The role has to match exactly, so "verified by" in lower case stays, while both exact matches
  // go.
  std::vector<Signatory> s = {{"Verified by", "A", "", "", {}}, {"verified by", "B", "", "", {}},
                              {"Verified by", "C", "", "", {}}, {"Tested by", "D", "", "", {}}};
  drop_verified_signatory(s);
  ASSERT_EQ(s.size(), 2U);
  // The remaining signatories keep their order.
  EXPECT_EQ(s[0].name, "B");
  EXPECT_EQ(s[1].name, "D");
}

}  // namespace
}  // namespace dv::results
