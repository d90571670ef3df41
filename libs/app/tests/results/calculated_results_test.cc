// Calculated results through result entry: the lipid profile's formulas,
// formula errors, typed values in formula rows, and chains of formulas.
#include <gtest/gtest.h>

#include "dv/app/catalog/catalog_save.h"
#include "results_fixture.h"

namespace dv::results::testing {
namespace {

struct Calculated : ::testing::Test, ResultsState {
  // Counts the logged updates of one result row, so an equal count before and after a save shows
  // that the save left the row unwritten.
  std::int64_t writes_of(const Uuid& result_id) {
    return count("SELECT count(*) FROM change_log WHERE entity_id = '" + result_id.to_string() + "' AND op = 'update'");
  }
};

TEST_F(Calculated, LipidProfileFromItsInputs) {
  auto d = book({"LIPID"});
  auto saved = save(technician, sheet(d, {{"Total Cholesterol", "200"}, {"Triglycerides", "150"},
                                          {"HDL Cholesterol", "0"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  // HDL is 0, so the ratio would be 200 / 0. A save without submit keeps the formula's error text
  // as the row's value and still calculates the rows that can be worked out.
  EXPECT_EQ(row(*saved, "TC/HDL Ratio").value, "ERR: division by zero");
  EXPECT_EQ(row(*saved, "TC/HDL Ratio").source, "calc");
  EXPECT_EQ(row(*saved, "VLDL Cholesterol").value, "30");

  // The next sheet is built from the returned detail because that carries the order's new version;
  // the old one would be refused as a conflict. Only HDL is sent, so the other inputs come from
  // the stored rows.
  saved = save(technician, sheet(*saved, {{"HDL Cholesterol", "50"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  // With HDL at 50 the ratio is 200 / 50 = 4.0. LDL agrees with 200 - 50 - 30 = 120, which is
  // above its limit of 100 and so flagged high.
  struct Want {
    const char* name;
    const char* value;
    Flag flag;
    const char* range_text;
  } wants[] = {{"LDL Cholesterol", "120", Flag::high, "< 100 Optimal"},
               {"VLDL Cholesterol", "30", Flag::normal, "2 - 30"},
               {"TC/HDL Ratio", "4.0", Flag::normal, "< 5.0"},
               {"HDL Cholesterol", "50", Flag::normal, "> 40"}};
  for (const auto& w : wants) {
    const auto& r = row(*saved, w.name);
    EXPECT_EQ(r.value, w.value) << w.name;
    EXPECT_EQ(r.flag, w.flag) << w.name;
    EXPECT_EQ(r.range_text, w.range_text) << w.name;
    EXPECT_FALSE(r.delta_alert) << w.name;
  }
  EXPECT_EQ(row(*saved, "LDL Cholesterol").source, "calc");

  // Saving again without changes writes no result row.
  const Uuid ratio = row(*saved, "TC/HDL Ratio").id;
  const auto before = writes_of(ratio);
  ASSERT_TRUE(save(technician, sheet(*saved, {})));
  EXPECT_EQ(writes_of(ratio), before);
}

TEST_F(Calculated, EmptiedInputEmptiesTheFormulaAndTypedValuesStay) {
  auto d = book({"LIPID"});
  // The formula would give 200 / 50 = 4.0, so reading back 3.9 shows that the typed value was
  // kept.
  auto saved = save(technician, sheet(d, {{"Total Cholesterol", "200"}, {"Triglycerides", "150"},
                                          {"HDL Cholesterol", "50"}, {"TC/HDL Ratio", "3.9"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(row(*saved, "TC/HDL Ratio").value, "3.9");
  EXPECT_EQ(row(*saved, "TC/HDL Ratio").source, "manual");

  // A blank value hands the row back to its formula, and the source returns to calc. HDL is
  // emptied in the same save, so the formula lacks an input and gives an empty value, not an error
  // text.
  saved = save(technician, sheet(*saved, {{"TC/HDL Ratio", " "}, {"HDL Cholesterol", ""}}));
  ASSERT_TRUE(saved) << saved.error().message;
  const auto& r = row(*saved, "TC/HDL Ratio");
  EXPECT_EQ(r.value, "");
  EXPECT_EQ(r.source, "calc");
  EXPECT_EQ(r.flag, Flag::none);
  EXPECT_EQ(r.range_text, "");
  EXPECT_EQ(row(*saved, "LDL Cholesterol").value, "");
}

TEST_F(Calculated, AChainAgainstPositionOrderSettlesInOneSave) {
  // Seven parameters: each of the first six adds one to the next; the last
  // is typed. Five passes would leave the first stale.
  catalog::TestSave save_test;
  save_test.test.name = "Chain";
  save_test.test.category = "Biochemistry";
  save_test.test.sample_type = "Serum";
  for (int i = 1; i <= 7; ++i) {
    catalog::ParameterInput p;
    p.name = "P" + std::to_string(i);
    p.result_kind = catalog::NumericKind{0};
    if (i < 7) p.formula = "{P" + std::to_string(i + 1) + "} + 1";
    save_test.parameters.push_back(std::move(p));
  }
  ASSERT_TRUE(catalog::run_save_test(app->db, app->identity, std::move(save_test)));
  // The input above sets no code, so the stored one is looked up by name for book().
  const std::string code = one("SELECT code FROM tests WHERE name = 'Chain'").value();
  auto d = book({code});
  auto saved = save(technician, sheet(d, {{"P7", "10"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  // P7 holds 10, so P6 is 17 - 6 = 11 and P1, at the end of the chain, is 16.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(row(*saved, "P" + std::to_string(i)).value, std::to_string(17 - i)) << i;
}

}  // namespace
}  // namespace dv::results::testing
