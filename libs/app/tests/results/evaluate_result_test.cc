// Judging a value for a patient: the delta against the previous completed
// result, the statement's patient-first plan, and ages on the lab's day.
#include <gtest/gtest.h>

#include "dv/app/results/result_engine.h"
#include "dv/app/patients/patient_store.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/results/calculation.h"
#include "dv/domain/results/judgement.h"
#include "results_fixture.h"

namespace dv::results::testing {
namespace {

struct Evaluation : ::testing::Test, ResultsState {
  Evaluation() { exec("UPDATE test_parameters SET delta_pct = 10 WHERE name = 'Glucose Fasting'"); }

  // A completed order of Glucose Fasting holding the value.
  orders::OrderDetail completed_glucose(const std::string& value) {
    auto d = book({"FBS"});
    auto saved = save(technician, sheet(d, {{"Glucose Fasting", value}}, true));
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    EXPECT_EQ(saved->order.status, orders::OrderStatus::completed);
    clock.advance(60'000);
    return *saved;
  }

  ResultEvaluation judge(const orders::OrderDetail& d, const std::string& name, const std::string& value) {
    auto g = lock();
    const auto p = patients::load_patient(g, d.order.patient_id).value();
    return evaluate_result(g, p, row(d, name), value).value();
  }
};

TEST_F(Evaluation, DeltaAgainstTheLatestCompletedOrder) {
  completed_glucose("300");
  completed_glucose("100");
  auto now = book({"FBS"});
  struct Case {
    std::string value;
    bool alert;
    Flag flag;
  } cases[] = {{"110", false, Flag::high}, {"110.01", true, Flag::high}, {"89.9", true, Flag::normal},
               {"95", false, Flag::normal}, {"Hemolysed", false, Flag::none}, {"35", true, Flag::critical_low}};
  for (const auto& c : cases) {
    const auto e = judge(now, "Glucose Fasting", c.value);
    EXPECT_EQ(e.delta_alert, c.alert) << c.value;
    EXPECT_EQ(e.flag, c.flag) << c.value;
    EXPECT_EQ(e.range_text, "70 - 100") << c.value;
  }
}

TEST_F(Evaluation, IgnoresOpenOrdersCancelledTestsAndEmptyValues) {
  completed_glucose("100");
  // A later order still in testing, and one whose test was cancelled.
  auto open = book({"FBS"});
  ASSERT_TRUE(save(technician, sheet(open, {{"Glucose Fasting", "500"}})));
  auto cancelled = completed_glucose("700");
  exec("UPDATE order_tests SET cancelled_at = 1 WHERE order_id = '" + cancelled.order.id.to_string() + "'");
  auto now = book({"FBS"});
  EXPECT_FALSE(judge(now, "Glucose Fasting", "105").delta_alert);
  EXPECT_TRUE(judge(now, "Glucose Fasting", "111").delta_alert);
  // Its own earlier value never counts.
  EXPECT_FALSE(judge(open, "Glucose Fasting", "110").delta_alert);
}

TEST_F(Evaluation, PreviousResultWalksThePatientsOrdersFirst) {
  auto g = lock();
  auto plan = [&](std::string_view sql) {
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + std::string(sql)).value();
    std::vector<std::string> steps;
    while (st.step().value()) steps.push_back(st.column_text(3));
    return steps;
  };
  const auto orders = plan(previous_orders_sql);
  const auto rows = plan(previous_value_sql);
  const auto all_rows = plan(previous_values_sql);  // the order page's, for all its parameters
  ASSERT_FALSE(orders.empty());
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(all_rows.empty());
  EXPECT_NE(orders[0].find("SEARCH o USING INDEX orders_patient"), std::string::npos) << orders[0];
  EXPECT_NE(rows[0].find("SEARCH r USING INDEX results_order"), std::string::npos) << rows[0];
  EXPECT_NE(all_rows[0].find("SEARCH r USING INDEX results_order"), std::string::npos) << all_rows[0];
  for (const auto* steps : {&orders, &rows, &all_rows}) {
    for (const auto& s : *steps) EXPECT_EQ(s.find("results_param"), std::string::npos) << s;
  }
}

// The order detail sends each row the rule the save judges by; applied to
// any value it answers what evaluate_result answers.
TEST_F(Evaluation, TheDetailCarriesTheRuleTheSaveJudgesBy) {
  completed_glucose("100");
  auto now = book({"FBS", "LIPID"});
  // This order's own range for HDL.
  SaveResults with_range = sheet(now, {});
  with_range.overrides.push_back({row(now, "HDL Cholesterol").id, std::nullopt, RefOverride{35, 60, std::nullopt}});
  now = save(technician, with_range).value();
  const std::string values[] = {"35", "69.5", "70", "100", "110.01", "401", "<5", "Hemolysed", " 1,000 "};
  for (const char* name : {"Glucose Fasting", "HDL Cholesterol", "Total Cholesterol"}) {
    const ResultRow& r = row(now, name);
    ASSERT_TRUE(r.value_rule) << name;
    for (const auto& v : values) {
      const auto e = judge(now, name, v);
      EXPECT_EQ(flag_of(r.result_kind, limits_of(*r.value_rule), v), e.flag) << name << " " << v;
      EXPECT_EQ(delta_alert_of(r.value_rule->delta_pct, r.value_rule->previous, v), e.delta_alert) << name << " " << v;
      EXPECT_EQ(r.value_rule->range_text, e.range_text) << name << " " << v;
    }
  }
  EXPECT_EQ(row(now, "Glucose Fasting").value_rule->previous, 100.0);
  EXPECT_EQ(row(now, "HDL Cholesterol").value_rule->range_text, "35 - 60");
  const ResultRow& ldl = row(now, "LDL Cholesterol");
  EXPECT_EQ(ldl.value_rule->program,
            catalog::formula_program(catalog::parse_formula(*ldl.formula).value()));
  EXPECT_EQ(ldl.value_rule->variable, "LDL CHOLESTEROL");
  EXPECT_EQ(now.formula_builtins, builtin_formula_values(40 * 365, Sex::Male));
}

TEST_F(Evaluation, AgeIsCountedOnTheLabsDay) {
  // 31 March 19:00 UTC is already 1 April at the lab: a man recorded at
  // 6569 days on 31 March is an adult (6570 days) there, whatever the host's
  // zone, and gets the men's ESR band.
  clock.set(1'774'983'600'000);
  admin = sign_in("admin");  // the old session went idle
  const Uuid man = add_patient("Young", "male", 6569);
  exec("UPDATE patients SET age_recorded_on = '2026-03-31' WHERE id = '" + man.to_string() + "'");
  auto d = book({"ESR"}, man);
  const auto e = judge(d, "ESR", "16");
  EXPECT_EQ(e.range_text, "0 - 15");
  EXPECT_EQ(e.flag, Flag::high);
}

}  // namespace
}  // namespace dv::results::testing
