/*
 * Tests the two checks on entered results: validate_result_value, which cleans or refuses a single
 * value according to its kind, and incomplete_results_message, which looks through the tests of an
 * order and their rows for the first thing that blocks completion. The Completeness fixture
 * collects tests and rows, and its cases then edit them in place to move the answer on.
 */
#include "dv/domain/results/value_checks.h"

#include <gtest/gtest.h>

namespace dv::results {
namespace {

using catalog::ChoiceKind;
using catalog::NumericKind;
using catalog::TextKind;

TEST(ValidateResultValue, TrimsLimitsAndMatchesChoices) {
  const ChoiceKind choice{{"Positive", "Negative"}, {"Negative"}};
  // The answer is the choice as spelled in the list, not as typed.
  EXPECT_EQ(validate_result_value(choice, "  NEGATIVE ").value(), "Negative");
  EXPECT_EQ(validate_result_value(choice, "Neg").error(), "'Neg' is not one of: Positive, Negative");
  EXPECT_EQ(validate_result_value(NumericKind{1}, " Hemolysed ").value(), "Hemolysed");
  EXPECT_EQ(validate_result_value(NumericKind{1}, "<5").value(), "<5");
  // Trimming comes before the length check: 502 characters go in and 500 remain, which is just
  // allowed.
  EXPECT_EQ(validate_result_value(TextKind{}, std::string(500, 'x') + "  ").value(), std::string(500, 'x'));
  EXPECT_EQ(validate_result_value(TextKind{}, std::string(501, 'x')).error(), "Result is too long");
  // 300 two-byte characters make 600 bytes and still pass, so the limit of 500 counts characters,
  // not bytes.
  std::string two_byte;
  for (int i = 0; i < 300; ++i) two_byte += "\u00e9";
  EXPECT_TRUE(validate_result_value(TextKind{}, two_byte));
  // A different byte length never matches, whatever the letters.
  EXPECT_FALSE(validate_result_value(ChoiceKind{{"\u00c9"}, {}}, "\u00e9"));
}

struct Completeness : ::testing::Test {
  std::vector<orders::OrderTest> tests;
  std::vector<ResultRow> rows;

  // The returned reference points into tests and may dangle after the next call, so finish
  // changing a test before adding another, or keep a copy.
  orders::OrderTest& test(std::string name) {
    orders::OrderTest t;
    t.id = new_uuid_v7();
    t.test_name = std::move(name);
    t.position = static_cast<std::int64_t>(tests.size());
    tests.push_back(t);
    return tests.back();
  }
  void row(const orders::OrderTest& t, std::string name, std::string value, bool formula = false) {
    ResultRow r;
    r.order_test_id = t.id;
    r.name = std::move(name);
    r.value = std::move(value);
    if (formula) r.formula = "{A}";
    r.position = static_cast<std::int64_t>(rows.size());
    rows.push_back(r);
  }
};

TEST_F(Completeness, FirstTestFirstEmptyBeforeErrors) {
  auto a = test("Lipid Profile");
  auto b = test("Glucose");
  // Ratio comes first but holds an error, and the empty HDL in the same test is reported ahead of
  // it. Glucose has to wait until Lipid Profile has no problem left.
  row(a, "Ratio", "ERR: division by zero", true);
  row(a, "HDL", "");
  row(b, "Glucose", "");
  EXPECT_EQ(incomplete_results_message(tests, rows),
            "Lipid Profile \u2192 HDL has no result yet (enter it or skip the test)");
  rows[1].value = "50";
  EXPECT_EQ(incomplete_results_message(tests, rows), "Lipid Profile \u2192 Ratio: ERR: division by zero");
  rows[0].value = "";  // an empty calculated row does not block
  EXPECT_EQ(incomplete_results_message(tests, rows),
            "Glucose \u2192 Glucose has no result yet (enter it or skip the test)");
}

TEST_F(Completeness, SkippedAndOutsourcedTestsAndErrSpelling) {
  auto& a = test("Skipped");
  a.skipped = true;
  auto& b = test("Sent out");
  b.outsourced_to = "Ref Lab";
  auto c = test("Typed");
  // Rows are linked through tests[0] and tests[1] because a and b may no longer be valid after the
  // later calls of test.
  row(tests[0], "X", "");
  row(tests[1], "Y", "");
  // Only the upper-case prefix counts as an error, and it does so even with nothing after it, as
  // the last check shows.
  row(c, "Z", "err: lower case");
  EXPECT_EQ(incomplete_results_message(tests, rows), std::nullopt);
  rows[2].value = "ERR:";
  EXPECT_EQ(incomplete_results_message(tests, rows), "Typed \u2192 Z: ERR:");
}

}  // namespace
}  // namespace dv::results
