/*
 * Tests the check of a single formula against the names in its test, the JSON of that answer, and
 * the search for loops among formulas. The checker sees one formula at a time, so it catches only
 * direct self-use; longer cycles are left to the loop search.
 */
#include "dv/domain/catalog/formula_check.h"

#include <gtest/gtest.h>

namespace dv::catalog {
namespace {

// Expected holds the whole answer, in the order ok, message, uses; refused formulas have empty
// uses.
struct CheckCase {
  const char* formula;
  const char* own_name;
  std::vector<std::string> siblings;
  FormulaCheck expected;
};

TEST(FormulaCheck, Answers) {
  const std::vector<std::string> none;
  // Matching ignores case. Used names come back in sibling order and spelling, not formula order,
  // so "{total protein} - albumin" lists Albumin first, and a sibling listed twice appears twice.
  // An unknown name is shown in upper case, and self-use is reported even when the sibling list is
  // empty.
  for (const auto& c : {
           CheckCase{"{hb} / 2", "MCH", {"Hb", "MCH"}, {true, "Valid \u00B7 uses Hb", {"Hb"}}},
           CheckCase{"AGE_DAYS / 365", "Age", {"Age", "X"}, {true, "Valid", {}}},
           CheckCase{"2 * IS_FEMALE + IS_MALE", "F", none, {true, "Valid", {}}},
           CheckCase{"{mch} * 2", "MCH", none, {false, "{MCH} can't use itself", {}}},
           CheckCase{"mch * 2", "Mch", {"Hb"}, {false, "{Mch} can't use itself", {}}},
           CheckCase{"{X} + {Y}", "Z", {"Z"}, {false, "Unknown parameter {X} \u2014 use names from this test", {}}},
           CheckCase{"{y} + {b}", "Z", {"Z", "Y"}, {false, "Unknown parameter {B} \u2014 use names from this test", {}}},
           CheckCase{"   ", "Z", {"Z"}, {false, "formula is empty", {}}},
           CheckCase{"1 +", "Z", {"Z"}, {false, "unexpected end of formula", {}}},
           CheckCase{"HB * PCV", "MCHC", {"Hb", "Hb", "PCV", "MCHC"}, {true, "Valid \u00B7 uses Hb, Hb, PCV", {"Hb", "Hb", "PCV"}}},
           CheckCase{"{total protein} - albumin", "Globulin", {"Albumin", "Total Protein", "Globulin"},
                {true, "Valid \u00B7 uses Albumin, Total Protein", {"Albumin", "Total Protein"}}},
           CheckCase{"{Stra\u00DFe}", "X", {"STRASSE"}, {true, "Valid \u00B7 uses STRASSE", {"STRASSE"}}},
       }) {
    EXPECT_EQ(check_formula_text(c.formula, c.own_name, c.siblings), c.expected) << c.formula;
  }
}

TEST(FormulaCheck, Json) {
  json::Writer w;
  // The middle dot is written as it is, not as an escape.
  write_formula_check(w, {true, "Valid \u00B7 uses Hb", {"Hb"}});
  EXPECT_EQ(w.str(), R"({"ok":true,"message":"Valid · uses Hb","uses":["Hb"]})");
}

TEST(FormulaLoop, Search) {
  using Loop = std::optional<std::vector<std::string>>;
  struct LoopCase {
    const char* what;
    FormulaDependencies deps;
    Loop loop;
  };
  // A key maps to the names it uses; a name without a key, like D in the diamond, uses nothing.
  // The loop starts and ends with the same name and leaves out the way into it: from A through X
  // and Y back to X gives X, Y, X. Upper case sorts before lower case, so the last row reports Q
  // and not a.
  for (const auto& c : {
           LoopCase{"empty", {}, std::nullopt},
           LoopCase{"chain", {{"A", {"B"}}, {"B", {"C"}}, {"C", {}}}, std::nullopt},
           LoopCase{"diamond", {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}}, std::nullopt},
           LoopCase{"pair", {{"A", {"B"}}, {"B", {"A"}}}, Loop{{"A", "B", "A"}}},
           LoopCase{"three", {{"A", {"B", "C"}}, {"B", {"C"}}, {"C", {"A"}}}, Loop{{"A", "B", "C", "A"}}},
           LoopCase{"starts where it is met", {{"A", {"X"}}, {"X", {"Y"}}, {"Y", {"X"}}}, Loop{{"X", "Y", "X"}}},
           LoopCase{"keys in byte order", {{"b", {"a"}}, {"a", {"b"}}, {"Z", {"Q"}}, {"Q", {"Z"}}}, Loop{{"Q", "Z", "Q"}}},
       }) {
    EXPECT_EQ(find_formula_loop(c.deps), c.loop) << c.what;
  }
}

TEST(FormulaLoop, LongChainsNeedNoDeepStack) {
  FormulaDependencies deps;
  const int n = 5'000;
  for (int i = 0; i < n; ++i) deps["P" + std::to_string(i)] = {"P" + std::to_string(i + 1)};
  EXPECT_EQ(find_formula_loop(deps), std::nullopt);
  // The chain ran from P0 to P5000, and this link closes it. The loop then has 5001 different
  // names plus the repeated P0, which is n + 2.
  deps["P" + std::to_string(n)] = {"P0"};
  auto loop = find_formula_loop(deps);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->size(), static_cast<std::size_t>(n + 2));
  EXPECT_EQ(loop->front(), "P0");
  EXPECT_EQ(loop->back(), "P0");
}

}  // namespace
}  // namespace dv::catalog
