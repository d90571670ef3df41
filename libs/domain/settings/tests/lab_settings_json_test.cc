/*
 * Pins down how a LabSettings record is written as JSON and how two readers take it back. to_text
 * gives the written form, parse_lab_settings reads stored text directly, and from_argument first
 * parses the text to a json::Value and then converts that, as for a command argument. The shared
 * tables hold what both readers agree on; separate tests hold where they part: error positions,
 * the order in which keys are visited, and repeated keys. kDefaultText and unusual_record are the
 * two samples, one with the defaults and one with values that differ from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/core/store_error.h"
#include "dv/core/unicode.h"
#include "dv/domain/settings/lab_settings_json.h"

namespace dv::settings {
namespace {

// The defaults in their written form, field by field in record order.
constexpr std::string_view kDefaultText =
    R"json({"lab_name":"","address":"","phone":"","email":"","registration_no":"","nabl_no":"","gstin":"","state_code":"32","logo_data_url":"","logo_size_px":56,"name_size_pt":20.0,"header_right_size_pt":9.5,"header_right_text":"","show_footer":true,"report_footer":"Results relate only to the sample received. Please correlate clinically.","hide_header":false,"header_first_page_only":false,"hide_footer":false,"content_offset_mm":0,"content_bottom_offset_mm":0,"paper":"A4","report_placement":"physical","bill_paper":"a5","bill_orientation":"portrait","bill_custom_width_mm":105,"bill_custom_height_mm":148,"bill_placement":"physical","bill_hide_header":false,"bill_hide_footer":false,"bill_content_offset_mm":0,"bill_content_bottom_offset_mm":0,"bill_logo_scale":100,"bill_name_scale":100,"bill_address_scale":100,"thermal_header_lines":"","thermal_footer_text":"Thank you · Get well soon","thermal_show_logo":false,"dot_matrix_copies":1,"dot_matrix_hide_header":true,"dot_matrix_header_lines":"","dot_matrix_footer_text":"","invoice_prefix":"QM","report_show_qr":true,"report_mark_reprints":false,"report_accent":"#111111","report_header_layout":"classic","report_header_style":"line","report_watermark":false,"printer_shift_mm":0.0,"printer_scale_pct":100.0,"label_width_mm":50,"label_height_mm":25,"label_columns":1,"label_gap_mm":2,"label_show_name":true,"label_show_age_sex":true,"label_show_sample_type":true,"label_show_date":false,"require_verification":false,"show_tested_by":true,"show_verified_by":true,"signatory_name":"","signatory_qualification":"","signatory_registration":"","idle_minutes":5,"backup_dir":"","backup_hour":20})json";

std::string to_text(const LabSettings& s) {
  std::string out;
  serialize_lab_settings(s, out);
  return out;
}

// A failed parse is recorded by EXPECT and a default Value is returned, so the calling test goes
// on without reading an absent result.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

Result<LabSettings, JsonError> from_argument(std::string_view text) { return lab_settings_from_value(parsed(text)); }

// A record in which every field differs from its default, texts included
// that need escaping or carry blanks, line breaks and non-ASCII.
LabSettings unusual_record() {
  // A field added to LabSettings needs a line here too. Left at its default it could get lost in a
  // round trip unnoticed, because a missing member reads as the default.
  LabSettings s;
  s.lab_name = "  Sri \"Ganesh\" Labs \\ Diagnostics  ";
  s.address = "12 MG Road\nKochi\r\n682001";
  s.phone = "\t+91 484 000000";
  s.email = "lab@example.in";
  s.registration_no = "KL/REG/42";
  s.nabl_no = "MC-1234";
  s.gstin = "32ABCDE1234F1Z5";
  s.state_code = "07";
  s.logo_data_url = "data:image/png;base64,iVBORw0KGgo=";
  // The largest u32, 2^32 - 1. It is far above the 120 that validate_lab_settings allows, yet it
  // has to survive writing and reading, which apply no such ranges.
  s.logo_size_px = 4294967295u;
  s.name_size_pt = 36.0;
  s.header_right_size_pt = 7.25;
  // The length is counted by hand: 8 + 1 + 8 characters and 2 control bytes make 19. A smaller
  // number would cut the text off, a larger one would take in the closing NUL or read past it.
  s.header_right_text = std::string("line one\nline two\x01\x1f", 19);
  s.show_footer = false;
  s.report_footer = "\u0928\u092e\u0938\u094d\u0924\u0947 \u2014 \U0001F9EA";
  s.hide_header = true;
  s.header_first_page_only = true;
  s.hide_footer = true;
  s.content_offset_mm = 80;
  s.content_bottom_offset_mm = 1;
  s.paper = "A5";
  s.report_placement = "a4-top";
  s.bill_paper = "thermal_58";
  s.bill_orientation = "landscape";
  s.bill_custom_width_mm = 10;
  s.bill_custom_height_mm = 500;
  s.bill_placement = "a4-top";
  s.bill_hide_header = true;
  s.bill_hide_footer = true;
  s.bill_content_offset_mm = 3;
  s.bill_content_bottom_offset_mm = 4;
  s.bill_logo_scale = 70;
  s.bill_name_scale = 150;
  s.bill_address_scale = 99;
  s.thermal_header_lines = "A\nB";
  // Empty because the default is not: an empty text has to come back empty and not be replaced by
  // the default.
  s.thermal_footer_text = "";
  s.thermal_show_logo = true;
  s.dot_matrix_copies = 3;
  s.dot_matrix_hide_header = false;
  s.dot_matrix_header_lines = "DM";
  s.dot_matrix_footer_text = "bye";
  s.invoice_prefix = "ab12";
  s.report_show_qr = false;
  s.report_mark_reprints = true;
  s.report_accent = "#0F766e";
  s.report_header_layout = "reversed";
  s.report_header_style = "band";
  s.report_watermark = true;
  s.printer_shift_mm = -1.5;
  // 100.1 has no exact binary form, unlike -1.5, so getting an equal number back depends on enough
  // digits being written.
  s.printer_scale_pct = 100.1;
  s.label_width_mm = 110;
  s.label_height_mm = 10;
  s.label_columns = 2;
  s.label_gap_mm = 0;
  s.label_show_name = false;
  s.label_show_age_sex = false;
  s.label_show_sample_type = false;
  s.label_show_date = true;
  s.require_verification = true;
  s.show_tested_by = false;
  s.show_verified_by = false;
  s.signatory_name = "Dr. A. Menon";
  s.signatory_qualification = "MD (Path)";
  s.signatory_registration = "TCMC 1234";
  s.idle_minutes = 60;
  s.backup_dir = " /media/backup ";
  s.backup_hour = 0;
  return s;
}

std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  // The members come in the order of the text, so comparing two key lists compares order as well
  // as names.
  for (const auto& [k, _] : v.as_object()) keys.push_back(k);
  return keys;
}

// The comparison is byte for byte. A renamed or moved member or a changed default fails here, and
// kDefaultText has to change with it.
TEST(LabSettingsWrite, DefaultsWriteAsTheFixedText) {
  EXPECT_EQ(to_text(default_lab_settings()), kDefaultText);
  std::string stored;
  lab_settings_to_text(default_lab_settings(), stored);
  EXPECT_EQ(stored, kDefaultText);
}

TEST(LabSettingsWrite, DefaultFootersHaveTheirLengths) {
  auto d = default_lab_settings();
  EXPECT_EQ(d.thermal_footer_text.size(), 26u);  // the middle dot is two bytes, written raw
  // One less than the bytes, since the dot counts once. The 200-character footer limit in
  // validate_lab_settings uses this same measure.
  EXPECT_EQ(char_count(d.thermal_footer_text), 25u);
  EXPECT_EQ(char_count(d.report_footer), 72u);
  EXPECT_NE(to_text(d).find("Thank you \xC2\xB7 Get well soon"), std::string::npos);
}

TEST(LabSettingsWrite, AppendsToWhatTheBufferHolds) {
  std::string out = "[";
  serialize_lab_settings(default_lab_settings(), out);
  // The bracket must still stand in front; a function that assigned to the buffer would lose it.
  EXPECT_EQ(out, "[" + std::string(kDefaultText));
}

TEST(LabSettingsWrite, EveryRecordHasAllMembersInOrderWithoutWhitespaceOrEscapedUnicode) {
  auto text = to_text(unusual_record());
  auto v = parsed(text);
  // Names, number and order of the members do not depend on the values, so an empty text is
  // written as well.
  EXPECT_EQ(keys_of(v), keys_of(parsed(kDefaultText)));
  EXPECT_EQ(json::to_string(v), text);  // compact: no white space between tokens
  EXPECT_NE(text.find(R"("address":"12 MG Road\nKochi\r\n682001")"), std::string::npos);
  // JSON requires control bytes below 0x20 to be escaped. Line breaks get the short form, 0x01 and
  // 0x1F the four-digit form.
  EXPECT_NE(text.find(R"("header_right_text":"line one\nline two\u0001\u001f")"), std::string::npos);
  EXPECT_NE(text.find(R"("lab_name":"  Sri \"Ganesh\" Labs \\ Diagnostics  ")"), std::string::npos);
  EXPECT_NE(text.find("\U0001F9EA"), std::string::npos);
  EXPECT_NE(text.find(R"("logo_size_px":4294967295)"), std::string::npos);
  EXPECT_NE(text.find(R"("printer_shift_mm":-1.5,"printer_scale_pct":100.1)"), std::string::npos);
  EXPECT_NE(text.find(R"("header_right_size_pt":7.25)"), std::string::npos);
}

// The record becomes the value of "lab" and the same writer then carries on, so write_lab_settings
// must leave it ready to put a comma before "detail".
TEST(LabSettingsWrite, WritesAsAMemberOfAPayload) {
  json::Writer w;
  w.begin_object().key("lab");
  write_lab_settings(w, default_lab_settings());
  w.member("detail", 1).end_object();
  EXPECT_EQ(w.str(), R"({"lab":)" + std::string(kDefaultText) + R"(,"detail":1})");
}

// A member written under one name and read under another would show up here. The defaults alone
// could not reveal it, as a missing member reads as its default; unusual_record closes that gap.
TEST(LabSettingsRoundTrip, WrittenTextReadsBackUnchanged) {
  for (const auto& s : {default_lab_settings(), unusual_record()}) {
    auto text = to_text(s);
    auto stored = parse_lab_settings(text);
    ASSERT_TRUE(stored.has_value()) << stored.error().display();
    EXPECT_EQ(*stored, s);
    auto argument = from_argument(text);
    ASSERT_TRUE(argument.has_value()) << argument.error().display();
    EXPECT_EQ(*argument, s);
  }
}

// An array carries no names, so each value is matched to its field by position. Moving a field
// within the record changes what such an array means.
TEST(LabSettingsRoundTrip, ArrayOfAllValuesReadsLikeTheObject) {
  auto object = parsed(to_text(unusual_record()));
  json::Array values;
  for (const auto& [_, v] : object.as_object()) values.push_back(v);
  json::Value array(values);
  // Ties the declared count to the number of members really written, which is 67.
  ASSERT_EQ(values.size(), kLabSettingsFieldCount);
  EXPECT_EQ(lab_settings_from_value(array).value(), unusual_record());
  EXPECT_EQ(parse_lab_settings(json::to_string(array)).value(), unusual_record());
}

// Cases both readers agree on: input text and the record expected.
struct ReadCase {
  std::string_view name;
  std::string_view input;
  LabSettings expected;
};

// Takes a plain function pointer, to which a lambda without captures converts; a capturing lambda
// would not compile here.
LabSettings with(void (*edit)(LabSettings&)) {
  auto s = default_lab_settings();
  edit(s);
  return s;
}

TEST(LabSettingsRead, MissingMembersTakeDefaultsAndOtherKeysAreSkipped) {
  // Keys match by exact case, so "Lab_name" and "LAB_NAME" count as unknown and their values are
  // not held to a type. In "integer into a real", 20 equals the default name size, which is why
  // the expected record changes only the shift.
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", default_lab_settings()},
      {"empty array", "[]", default_lab_settings()},
      {"name only", R"({"lab_name":"Ganesh Labs"})", with([](LabSettings& s) { s.lab_name = "Ganesh Labs"; })},
      {"unknown keys and values of any shape",
       R"({"Lab_name":"x","LAB_NAME":1,"extra":{"deep":[1,{"a":null}]},"":true,"idle_minutes":7})",
       with([](LabSettings& s) { s.idle_minutes = 7; })},
      {"largest u32", R"({"logo_size_px":4294967295})", with([](LabSettings& s) { s.logo_size_px = 4294967295u; })},
      {"integer into a real", R"({"name_size_pt":20,"printer_shift_mm":-3})",
       with([](LabSettings& s) { s.printer_shift_mm = -3.0; })},
      {"exponent into a real", R"({"printer_scale_pct":1.05e2})",
       with([](LabSettings& s) { s.printer_scale_pct = 105.0; })},
      {"texts kept as given", R"({"lab_name":"  \u00e9 x\n","invoice_prefix":" qm "})", with([](LabSettings& s) {
         // The input holds the JSON escape for U+00E9, the record its two UTF-8 bytes. Blanks and
         // the line break stay, since reading trims nothing.
         s.lab_name = "  \xC3\xA9 x\n";
         s.invoice_prefix = " qm ";
       })},
      {"short array", R"(["A","B","C"])", with([](LabSettings& s) {
         // Positions follow the record order; the fields after the third keep their defaults.
         s.lab_name = "A";
         s.address = "B";
         s.phone = "C";
       })},
  };
  for (const auto& c : cases) {
    auto argument = from_argument(c.input);
    ASSERT_TRUE(argument.has_value()) << c.name << ": " << argument.error().message;
    EXPECT_EQ(*argument, c.expected) << c.name;
    auto stored = parse_lab_settings(c.input);
    ASSERT_TRUE(stored.has_value()) << c.name << ": " << stored.error().display();
    EXPECT_EQ(*stored, c.expected) << c.name;
  }
}

TEST(LabSettingsRead, IntegerIntoARealWritesBackWithFraction) {
  auto s = from_argument(R"({"name_size_pt":20})").value();
  EXPECT_EQ(s.name_size_pt, 20.0);
  // A real is written with a fraction even when it is whole, so 20 goes in and 20.0 comes out.
  EXPECT_NE(to_text(s).find(R"("name_size_pt":20.0,)"), std::string::npos);
}

// Refusals both readers give with the same message (the stored reader adds
// the position).
struct ErrorCase {
  std::string_view input;
  std::string_view message;
};

TEST(LabSettingsRead, WrongValuesAreRefusedWithTheirDescription) {
  // Wrong type and wrong value are told apart. 56.0 and 1e2 are floating point and so the wrong
  // type for a u32, though both are whole; 1e2 is quoted as 100.0. -1 and 4294967296, which is
  // 2^32, are integers and merely out of range. In the last row the tenth value, "56", falls on
  // logo_size_px.
  const std::vector<ErrorCase> cases = {
      {R"({"logo_size_px":56.0})", "invalid type: floating point `56.0`, expected u32"},
      {R"({"logo_size_px":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"logo_size_px":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"logo_size_px":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"logo_size_px":"56"})", R"(invalid type: string "56", expected u32)"},
      {R"({"lab_name":null})", "invalid type: null, expected a string"},
      {R"({"lab_name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"lab_name":["x"]})", "invalid type: sequence, expected a string"},
      {R"({"show_footer":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"show_footer":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"show_footer":null})", "invalid type: null, expected a boolean"},
      {R"({"name_size_pt":"20"})", R"(invalid type: string "20", expected f64)"},
      {R"({"name_size_pt":{}})", "invalid type: map, expected f64"},
      {R"({"name_size_pt":false})", "invalid type: boolean `false`, expected f64"},
      {R"({"lab_name":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"lab_name":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"idle_minutes":"a\"b\\c\n\u0001"})", R"(invalid type: string "a\"b\\c\n\u0001", expected u32)"},
      {R"("x")", R"(invalid type: string "x", expected struct LabSettings)"},
      {"5", "invalid type: integer `5`, expected struct LabSettings"},
      {"-2.5", "invalid type: floating point `-2.5`, expected struct LabSettings"},
      {"true", "invalid type: boolean `true`, expected struct LabSettings"},
      {"null", "invalid type: null, expected struct LabSettings"},
      {R"(["","","","","","","","","","56"])", R"(invalid type: string "56", expected u32)"},
  };
  for (const auto& c : cases) {
    auto argument = from_argument(c.input);
    ASSERT_FALSE(argument.has_value()) << c.input;
    EXPECT_EQ(argument.error().message, c.message) << c.input;
    auto stored = parse_lab_settings(c.input);
    ASSERT_FALSE(stored.has_value()) << c.input;
    EXPECT_EQ(stored.error().message, c.message) << c.input;
  }
}

TEST(LabSettingsRead, ArgumentErrorsCarryNoPosition) {
  auto r = from_argument("{\n\n  \"backup_hour\": \"x\"}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), R"(invalid type: string "x", expected u32)");
}

TEST(LabSettingsRead, ArgumentVisitsKeysInByteOrderAndStoredTextInTextOrder) {
  // logo_size_px stands first in the text; backup_hour sorts first.
  constexpr std::string_view text = R"({"logo_size_px":"b","backup_hour":"a"})";
  // Both fields are wrong and both want a u32, so only the quoted text tells which was reached
  // first: "a" belongs to backup_hour, "b" to logo_size_px.
  EXPECT_EQ(from_argument(text).error().message, R"(invalid type: string "a", expected u32)");
  EXPECT_EQ(parse_lab_settings(text).error().message, R"(invalid type: string "b", expected u32)");
  // Keys compare byte by byte: "label_gap_mm" before "label_width_mm".
  EXPECT_EQ(from_argument(R"({"label_width_mm":"w","label_gap_mm":"g"})").error().message,
            R"(invalid type: string "g", expected u32)");
}

TEST(LabSettingsRead, RepeatedKeyKeepsTheLastInAnArgumentAndIsRefusedInStoredText) {
  // The first idle_minutes would be refused if it were converted, so success shows that only the
  // last one counts.
  constexpr std::string_view text = R"({"idle_minutes":"bad","lab_name":"A","idle_minutes":9})";
  auto argument = from_argument(text);
  ASSERT_TRUE(argument.has_value()) << argument.error().message;
  EXPECT_EQ(argument->idle_minutes, 9u);
  EXPECT_EQ(argument->lab_name, "A");
  EXPECT_EQ(from_argument(R"({"lab_name":"A","lab_name":"B"})").value().lab_name, "B");

  // Both lab_name values are valid texts; the repetition alone is refused.
  auto stored = parse_lab_settings(R"({"lab_name":"A","idle_minutes":9,"lab_name":"B"})");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().message, "duplicate field `lab_name`");
  EXPECT_EQ(stored.error().line, 1u);
  EXPECT_GT(stored.error().column, 0u);
  // An unknown key given twice is no field and is not refused.
  EXPECT_TRUE(parse_lab_settings(R"({"x":1,"x":2})").has_value());
}

TEST(LabSettingsRead, ArraysLongerThanTheRecordAreRefusedAfterTheirFields) {
  const auto defaults = parsed(kDefaultText);
  json::Array values;
  for (const auto& [_, v] : defaults.as_object()) values.push_back(v);
  // One more than the 67 fields. The error names the full length, 68.
  values.push_back(json::Value("extra"));
  json::Value long_array(values);
  constexpr std::string_view kTooLong = "invalid length 68, expected fewer elements in array";
  EXPECT_EQ(lab_settings_from_value(long_array).error().message, kTooLong);
  EXPECT_EQ(parse_lab_settings(json::to_string(long_array)).error().message, kTooLong);

  // A wrong value among the first 67 is reported instead.
  values[9] = json::Value("56");
  // Index 9, counted from zero, is logo_size_px, a u32. Its text is refused before the surplus
  // element is reported.
  json::Value bad_and_long(values);
  EXPECT_EQ(lab_settings_from_value(bad_and_long).error().message, R"(invalid type: string "56", expected u32)");
}

TEST(LabSettingsRead, StoredTextAllowsOnlyWhiteSpaceAroundTheValue) {
  EXPECT_TRUE(parse_lab_settings(" \t\r\n{} \t\r\n").has_value());
  // The last text is damaged only beneath an unknown key: a value that is skipped must still be
  // well-formed JSON. Empty text is refused as well and does not read as the defaults, as {} does.
  for (std::string_view damaged : {"{} x", "{}{}", "{\"lab_name\":\"A\"", "", "{\"lab_name\":\"A\",}",
                                   "{\"unknown\":[1,}"}) {
    auto r = parse_lab_settings(damaged);
    EXPECT_FALSE(r.has_value()) << damaged;
  }
  auto trailing = parse_lab_settings(std::string(kDefaultText) + "\n#");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().line, 2u);
}

TEST(LabSettingsRead, DamagedStoredTextBecomesAnInternalJsonError) {
  // The conversion every reader of the stored row goes through.
  auto r = parse_lab_settings(R"({"idle_minutes":5,"idle_minutes":6})");
  ASSERT_FALSE(r.has_value());
  // Damaged stored text is answered as Internal, whereas a record with bad values gets Validation
  // from validate_lab_settings.
  ApiError api = store_error_to_api(StoreError(r.error()));
  EXPECT_EQ(api.code, ErrorCode::Internal);
  EXPECT_EQ(api.message, "json: " + r.error().display());
  EXPECT_TRUE(api.message.starts_with("json: duplicate field `idle_minutes` at line 1 column")) << api.message;
}

TEST(LabSettingsRead, DecodesAsACommandArgument) {
  LabSettings s;
  auto ok = json::read(parsed(R"({"backup_hour":3})"), s);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(s.backup_hour, 3u);
  // Not in the input, so this is the default.
  EXPECT_EQ(s.idle_minutes, 5u);
  // read_as returns the record or the error, where read fills a record handed in.
  auto bad = json::read_as<LabSettings>(parsed(R"({"backup_hour":-3})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "invalid value: integer `-3`, expected u32");
}

}  // namespace
}  // namespace dv::settings
