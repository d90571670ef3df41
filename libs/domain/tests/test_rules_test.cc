/*
 * Checks validate_test_input, which both judges a TestSave and rewrites it in place. One table
 * starts from a passing test, changes it and compares the exact message, so it also fixes which
 * fault is reported when several are present. A second test reads the fields back after a
 * successful call to see what was trimmed, upper-cased, filled in or cleared. The last one calls
 * the smaller helpers directly.
 */
#include "dv/domain/catalog/test_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "dv/core/uuid.h"

namespace dv::catalog {
namespace {

// The default kind is numeric because only number parameters may carry a formula; cases about
// other kinds replace it.
ParameterInput parameter(std::string name, ResultKind kind = NumericKind{1}) {
  ParameterInput p;
  p.name = std::move(name);
  p.result_kind = std::move(kind);
  return p;
}

// The passing baseline. Cases refer to its parameters by position, 0 for Hb and 1 for PCV, and
// expected messages quote those names, so changing either name or their order breaks them.
TestSave valid_test() {
  TestSave s;
  s.test.code = "CBC";
  s.test.name = "Complete Blood Count";
  s.test.price = 35000;
  s.parameters = {parameter("Hb"), parameter("PCV")};
  return s;
}

// An empty argument means that limit is absent. For example, limits(5, 10, 6) has a critical low
// of 6 above the normal low of 5 and no critical high.
RefRange limits(std::optional<double> low, std::optional<double> high, std::optional<double> critical_low = {},
                std::optional<double> critical_high = {}) {
  RefRange r;
  r.low = low;
  r.high = high;
  r.critical_low = critical_low;
  r.critical_high = critical_high;
  return r;
}

std::string chars(std::size_t n, std::string_view one = "a") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += one;
  return s;
}

// The change is applied to a fresh valid_test(), so a case states only how it differs from a
// passing input.
struct RuleCase {
  const char* what;
  std::function<void(TestSave&)> change;
  std::string message;  // empty: passes
};

// Limits are tested on both sides where that matters, such as 120 characters passing and 121
// failing. Messages are compared in full, so rewording one in the validator means changing it here
// too. Unit, choice and formula faults carry the parameter's name as a prefix, while range and
// code faults do not.
TEST(TestRules, EveryRuleAndItsMessage) {
  const std::string name_rule = "Test name is required (max 120 characters)";
  // Shared by the test's own code and the parameter codes, with no prefix to tell them apart.
  const std::string code_rule = "code must start with a letter and use A-Z, 0-9, _ (max 16)";
  const std::string text_rule = "Section/sample max 60 characters, method max 80";
  const std::string range_rule = "GST, TAT or price out of range";
  const std::string count_rule = "A test needs 1 to 50 parameters";
  const std::string param_name_rule = "Parameter name is required (max 80 characters, no braces)";
  // The element type is spelled out so that each lambda converts to std::function; a bare nested
  // brace list has no type to loop over.
  for (const auto& c : std::vector<RuleCase>{
           {"valid", [](TestSave&) {}, ""},
           {"blank name", [](TestSave& s) { s.test.name = "   "; }, name_rule},
           {"120 characters", [](TestSave& s) { s.test.name = "  " + chars(120) + " "; }, ""},
           {"121 characters", [](TestSave& s) { s.test.name = chars(121); }, name_rule},
           {"120 multi-byte letters", [](TestSave& s) { s.test.name = chars(120, "\u00E9"); }, ""},
           {"code starting with a digit", [](TestSave& s) { s.test.code = "1CBC"; }, code_rule},
           {"code with a hyphen", [](TestSave& s) { s.test.code = "CB-C"; }, code_rule},
           {"17-character code", [](TestSave& s) { s.test.code = chars(17, "A"); }, code_rule},
           {"category of 60", [](TestSave& s) { s.test.category = chars(60); }, ""},
           {"category of 61 with a trailing space", [](TestSave& s) { s.test.category = chars(60) + " "; }, text_rule},
           {"sample type of 61", [](TestSave& s) { s.test.sample_type = chars(61, "\u00B5"); }, text_rule},
           {"method of 80", [](TestSave& s) { s.test.method = chars(80); }, ""},
           {"method of 81", [](TestSave& s) { s.test.method = chars(81); }, text_rule},
           {"largest values",
            [](TestSave& s) {
              // All three fields sit exactly on their upper limits together; the cases after this
              // one exceed them one at a time, by 1.
              s.test.gst_rate_bp = 2800;
              s.test.tat_minutes = 100000;
              s.test.price = 99'999'900;
            },
            ""},
           {"GST 2801", [](TestSave& s) { s.test.gst_rate_bp = 2801; }, range_rule},
           {"TAT 100001", [](TestSave& s) { s.test.tat_minutes = 100001; }, range_rule},
           {"price 99,999,901", [](TestSave& s) { s.test.price = 99'999'901; }, range_rule},
           {"negative price passes this check", [](TestSave& s) { s.test.price = -1; }, ""},
           {"no parameters", [](TestSave& s) { s.parameters.clear(); }, count_rule},
           {"one parameter", [](TestSave& s) { s.parameters.resize(1); }, ""},
           {"50 parameters",
            [](TestSave& s) {
              s.parameters.clear();
              // Numbered names keep the 50 entries distinct, so the duplicate-name rule cannot
              // interfere with the count.
              for (int i = 0; i < 50; ++i) s.parameters.push_back(parameter("P" + std::to_string(i)));
            },
            ""},
           {"51 parameters",
            [](TestSave& s) {
              s.parameters.clear();
              for (int i = 0; i < 51; ++i) s.parameters.push_back(parameter("P" + std::to_string(i)));
            },
            count_rule},
           {"blank parameter name", [](TestSave& s) { s.parameters[1].name = " "; }, param_name_rule},
           {"81-character parameter name", [](TestSave& s) { s.parameters[1].name = chars(81); }, param_name_rule},
           {"parameter name with a brace", [](TestSave& s) { s.parameters[1].name = "P{V"; }, param_name_rule},
           {"duplicate name ignoring case", [](TestSave& s) { s.parameters[1].name = "  hb "; },
            "Parameter \"hb\" is listed twice"},
           {"duplicate name by full upper-casing", [](TestSave& s) {
              s.parameters[0].name = "Stra\u00DFe";
              s.parameters[1].name = "STRASSE";
            },
            "Parameter \"STRASSE\" is listed twice"},
           {"bad parameter code", [](TestSave& s) { s.parameters[0].code = "9X"; }, code_rule},
           {"unit of 21", [](TestSave& s) { s.parameters[1].unit = chars(21); },
            "PCV: unit max 20, normal value max 60, remarks max 500 characters"},
           {"normal text of 61", [](TestSave& s) { s.parameters[1].normal_text = chars(61); },
            "PCV: unit max 20, normal value max 60, remarks max 500 characters"},
           {"remarks of 501", [](TestSave& s) { s.parameters[1].remarks = chars(501); },
            "PCV: unit max 20, normal value max 60, remarks max 500 characters"},
           {"remarks of 500", [](TestSave& s) { s.parameters[1].remarks = chars(500); }, ""},
           {"choice without options", [](TestSave& s) { s.parameters[1].result_kind = ChoiceKind{}; },
            "PCV: choice needs options, and normal must be one of them"},
           {"choice normal differing in case",
            [](TestSave& s) { s.parameters[1].result_kind = ChoiceKind{{"Negative", "Positive"}, {"negative"}}; },
            "PCV: choice needs options, and normal must be one of them"},
           {"choice without normal values",
            [](TestSave& s) { s.parameters[1].result_kind = ChoiceKind{{"Negative", "Positive"}, {}}; }, ""},
           {"formula on text, even an invalid one",
            [](TestSave& s) {
              s.parameters[1].result_kind = TextKind{};
              // The formula is also incomplete, yet the expected message is about the kind: the
              // kind is checked before the formula is parsed.
              s.parameters[1].formula = "1 +";
            },
            "PCV: only number parameters can have a formula"},
           {"blank formula on text is no formula",
            [](TestSave& s) {
              s.parameters[1].result_kind = TextKind{};
              // Blank text counts as no formula, so the number-only rule does not apply to it.
              s.parameters[1].formula = "  ";
            },
            ""},
           {"13 bands, one of them bad",
            [](TestSave& s) {
              s.parameters[1].ranges.assign(13, RefRange{});
              // Low 5 above high 1 is a fault of its own, but the count of 13 must be reported
              // first.
              s.parameters[1].ranges[0] = limits(5, 1);
            },
            "At most 12 range bands per parameter"},
           {"12 bands", [](TestSave& s) { s.parameters[1].ranges.assign(12, RefRange{}); }, ""},
           {"low above high", [](TestSave& s) { s.parameters[1].ranges = {limits(5, 1)}; },
            "Range low must not be above high"},
           {"critical low above low", [](TestSave& s) { s.parameters[1].ranges = {limits(5, 10, 6)}; },
            "Critical low must be below the normal low"},
           {"critical low equal to low", [](TestSave& s) { s.parameters[1].ranges = {limits(5, 10, 5, 10)}; }, ""},
           {"high above critical high", [](TestSave& s) { s.parameters[1].ranges = {limits(5, 10, {}, 9)}; },
            "Critical high must be above the normal high"},
           {"limits compared only when both present",
            [](TestSave& s) { s.parameters[1].ranges = {limits({}, 10, 11, {}), limits(5, {}, {}, 1)}; }, ""},
           {"empty age window",
            [](TestSave& s) {
              s.parameters[1].ranges = {RefRange{}};
              // With a half-open window, from 365 to 365 contains no day, so equal ends are
              // refused just like reversed ones.
              s.parameters[1].ranges[0].age_min_days = 365;
              s.parameters[1].ranges[0].age_max_days = 365;
            },
            "Age 'to' must be greater than age 'from'"},
           {"the first band's fault wins",
            [](TestSave& s) {
              // The first band has critical low 3 above low 1, the second has low 5 above high 1.
              // Each band goes through its checks before the next one is looked at, so the first
              // band's message wins even though it belongs to a different rule.
              s.parameters[1].ranges = {limits(1, 2, 3), limits(5, 1)};
            },
            "Critical low must be below the normal low"},
           {"earlier parameter's fault first",
            [](TestSave& s) {
              // Parameters are checked one after another, not rule by rule: the range fault in Hb
              // is reported before the overlong unit in PCV.
              s.parameters[0].ranges = {limits(5, 1)};
              s.parameters[1].unit = chars(21);
            },
            "Range low must not be above high"},
           {"formula that does not parse", [](TestSave& s) { s.parameters[1].formula = "hb +"; },
            "PCV: unexpected end of formula"},
           {"formula naming an unknown parameter", [](TestSave& s) { s.parameters[1].formula = "{MCV} * 2"; },
            "PCV: Unknown parameter {MCV} \u2014 use names from this test"},
           {"formula using itself", [](TestSave& s) { s.parameters[1].formula = "pcv * 2"; },
            "PCV: {PCV} can't use itself"},
           {"valid formula", [](TestSave& s) { s.parameters[1].formula = " hb * 3 "; }, ""},
           {"formulas in a loop",
            [](TestSave& s) {
              // A needs B and B needs A, while C stays outside the loop and out of the message.
              // The reference {a} finds A despite its case, and the message shows the names as the
              // parameters spell them.
              s.parameters = {parameter("A"), parameter("B"), parameter("C")};
              s.parameters[0].formula = "B + 1";
              s.parameters[1].formula = "{a} * 2";
            },
            "Formulas form a loop: A \u2192 B \u2192 A"},
           {"one stored parameter edited by two entries",
            [](TestSave& s) {
              // The names still differ, so only the shared id can trigger the message.
              s.parameters[0].id = s.parameters[1].id = new_uuid_v7();
            },
            "A parameter is listed twice"},
           {"a parse error beats a loop",
            [](TestSave& s) {
              // A and B form a loop and C does not parse. The loop is looked for only after the
              // formulas have parsed, so the later parameter's error is the one reported.
              s.parameters = {parameter("A"), parameter("B"), parameter("C")};
              s.parameters[0].formula = "B + 1";
              s.parameters[1].formula = "A";
              s.parameters[2].formula = "(";
            },
            "C: unexpected end of formula"},
       }) {
    // Rebuilt for each case because both the change and the validator modify it.
    TestSave s = valid_test();
    c.change(s);
    auto r = validate_test_input(s);
    if (c.message.empty()) {
      // The error is read only when there is one; a passing result has no message to show.
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error().message);
    } else {
      // Stops the whole test here, since the next lines read an error that a successful result
      // would not hold.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().code, ErrorCode::Validation) << c.what;
      EXPECT_EQ(r.error().message, c.message) << c.what;
    }
  }
}

TEST(TestRules, Normalises) {
  TestSave s = valid_test();
  s.test.name = "  Lipid Profile\t";
  // A blank code is not an error: one is made from the test's name, so Lipid Profile gives LP.
  s.test.code = "  ";
  s.test.category = " Biochemistry ";
  s.parameters = {parameter(" Total Cholesterol "), parameter("HDL"), parameter("LDL"), parameter("Note", TextKind{})};
  s.parameters[0].code = " chol ";
  s.parameters[1].code = "   ";
  // Braces let a reference contain a space, while hdl stands bare. Both match whatever their case,
  // and only the outer blanks are removed from the stored text.
  s.parameters[2].formula = "  {total cholesterol} - hdl ";
  s.parameters[3].formula = " ";
  ASSERT_TRUE(validate_test_input(s));
  EXPECT_EQ(s.test.name, "Lipid Profile");
  EXPECT_EQ(s.test.code, "LP");
  EXPECT_EQ(s.test.category, " Biochemistry ");  // stored as received
  EXPECT_EQ(s.parameters[0].name, "Total Cholesterol");
  EXPECT_EQ(s.parameters[0].code, "CHOL");
  // Unlike the test's code, a blank parameter code is cleared and nothing is made up in its place.
  EXPECT_EQ(s.parameters[1].code, std::nullopt);
  EXPECT_EQ(s.parameters[2].formula, "{total cholesterol} - hdl");
  EXPECT_EQ(s.parameters[3].formula, std::nullopt);

  TestSave lower = valid_test();
  // Lower case is accepted on input and stored in upper case, with the digit and underscore kept.
  lower.test.code = " cbc_2 ";
  ASSERT_TRUE(validate_test_input(lower));
  EXPECT_EQ(lower.test.code, "CBC_2");
}

TEST(TestRules, Helpers) {
  EXPECT_EQ(validate_parameter_name("  Hb "), "Hb");
  // The limit of 80 counts characters: this name is 160 bytes long in UTF-8 and comes back
  // unchanged.
  EXPECT_EQ(validate_parameter_name(chars(80, "\u00E9")), chars(80, "\u00E9"));
  EXPECT_FALSE(validate_parameter_name("a}"));
  EXPECT_EQ(prefixed_validation_error("CBC", "A test needs 1 to 50 parameters"),
            ApiError::validation("CBC: A test needs 1 to 50 parameters"));
  // A parameter with no bands at all is valid.
  EXPECT_TRUE(validate_ranges({}));
}

}  // namespace
}  // namespace dv::catalog
