// Quality control over a keyed store: saving and listing materials, recording
// runs judged against the material's current target, and the chart's reads.
#include <gtest/gtest.h>

#include <limits>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/qc/qc_chart.h"
#include "dv/app/qc/qc_materials.h"
#include "dv/app/qc/qc_runs.h"

namespace dv::qc {
namespace {

using namespace dv::catalog::testing;

// Fixture with two saved tests and short helpers for materials, runs and charts. The reading
// helpers hold the database guard just for their own call, so a test can alternate them with the
// write functions, which take the database itself.
class QcStore : public CatalogDb {
 protected:
  // Chemistry: Glucose (numeric), Urine sugar (choice), Double (calculated);
  // Albumin: Albumin (numeric).
  void SetUp() override {
    catalog::ParameterInput choice;
    choice.name = "Urine sugar";
    choice.result_kind = catalog::ChoiceKind{{"Nil", "+"}, {"Nil"}};
    // The order of the parameters matters: the material list is expected to put Glucose before
    // Double, which is the reverse of the alphabet.
    save_test(new_test("Chemistry", "CHEM",
                       {numeric_parameter("Glucose"), choice, numeric_parameter("Double", {}, "{Glucose} * 2")}));
    save_test(new_test("Albumin", "ALB", {numeric_parameter("Albumin")}));
  }
  // A failed ASSERT returns from this helper, not from the test that called it, but the failure is
  // still recorded.
  void save_test(catalog::TestSave s) { ASSERT_TRUE(catalog::run_save_test(db(), writer, std::move(s))); }
  // The lookup does not filter out deleted rows, which lets a test make a material for a parameter
  // it has just deleted.
  Uuid parameter(std::string_view name) {
    return Uuid::parse(one("SELECT id FROM test_parameters WHERE name = '" + std::string(name) + "'").value()).value();
  }
  // The default target is mean 100 with SD 10, so a run's distance in SDs is (value - 100) / 10;
  // 125 lies at 2.5.
  QcMaterialInput input(std::string level = "Normal", double mean = 100, double sd = 10,
                        std::string_view param = "Glucose") {
    return {parameter(param), "Lyphochek", std::move(level), "L-42", mean, sd, true};
  }
  // The error is read just when the expectation fails, since the streamed message is not evaluated
  // otherwise. A failed save then yields an empty id, so the test goes on with the failure
  // recorded.
  Uuid material(QcMaterialInput in) {
    auto id = run_save_qc_material(db(), writer, std::nullopt, in);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(Uuid{});
  }
  std::vector<QcMaterial> listed() {
    auto g = lock();
    return list_qc_materials(g).value();
  }
  QcRunOutcome run(const Uuid& m, double value, std::string_view comment = "") {
    auto r = run_add_qc_run(db(), writer, m, value, comment);
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(QcRunOutcome{});
  }
  // A fixed base time for tests that set the clock themselves, counted in milliseconds.
  static constexpr std::int64_t kStartOfRuns = 1'710'000'000'000;
  // Turns the rules into their names, so expectations can be written in the form that the runs
  // table stores.
  static std::vector<std::string> names(const QcRunOutcome& o) {
    std::vector<std::string> out;
    for (auto r : o.violations) out.emplace_back(westgard_rule_name(r));
    return out;
  }
  QcChart chart(const Uuid& m) {
    auto g = lock();
    return load_qc_chart(g, m).value();
  }
};

TEST_F(QcStore, ANewMaterialIsStoredAsReceivedListedAndAudited) {
  QcMaterialInput in = input(" Normal ");
  in.name = "  Lyphochek ";
  in.lot = "   ";
  const Uuid id = material(in);
  auto all = listed();
  ASSERT_EQ(all.size(), 1u);
  // Outer spaces in the name and level and an all-blank lot are kept as typed; nothing is trimmed
  // on the way in. The label joins the test and parameter names.
  const QcMaterial expected{id, 1, "Chemistry · Glucose", parameter("Glucose"), "  Lyphochek ", " Normal ", "   ",
                            100, 10, true};
  EXPECT_EQ(all[0], expected);
  EXPECT_EQ(count("SELECT count(*) FROM change_log WHERE entity = 'qc_materials' AND op = 'insert'"), 1);
  // The first two entries come from the fixture's own test saves, so the material's entry is the
  // third.
  EXPECT_EQ(column("SELECT action || ' ' || entity || ' ' || detail FROM audit_log ORDER BY seq"),
            (std::vector<std::string>{"catalog.test_save tests {\"code\":\"CHEM\",\"parameters\":3}",
                                      "catalog.test_save tests {\"code\":\"ALB\",\"parameters\":1}",
                                      "qc.material_save qc_materials {}"}));
}

TEST_F(QcStore, RefusedSavesWriteNothing) {
  struct Case {
    std::string what;
    QcMaterialInput in;
    ErrorCode code;
    std::string message;
  };
  QcMaterialInput blank_name = input();
  blank_name.name = " \t";
  QcMaterialInput unknown = input();
  unknown.parameter_id = Uuid::parse("0190a5b2-0000-7000-8000-00000000dead").value();
  // Blank here means whitespace alone, which is refused even though surrounding spaces are
  // otherwise kept. An SD of zero is refused along with negative ones, and the choice parameter
  // fails because its results are not numbers.
  const Case cases[] = {
      {"blank level", input("  "), ErrorCode::Validation, "Name, level, mean and a positive SD are required"},
      {"blank name", blank_name, ErrorCode::Validation, "Name, level, mean and a positive SD are required"},
      {"SD 0", input("Normal", 100, 0), ErrorCode::Validation, "Name, level, mean and a positive SD are required"},
      {"negative SD", input("Normal", 100, -1), ErrorCode::Validation,
       "Name, level, mean and a positive SD are required"},
      {"infinite mean", input("Normal", std::numeric_limits<double>::infinity()), ErrorCode::Validation,
       "Name, level, mean and a positive SD are required"},
      {"choice parameter", input("Normal", 100, 10, "Urine sugar"), ErrorCode::Validation,
       "QC needs a number parameter"},
      {"no such parameter", unknown, ErrorCode::NotFound, "parameter not found"},
  };
  for (const auto& c : cases) {
    auto r = run_save_qc_material(db(), writer, std::nullopt, c.in);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), ApiError(c.code, c.message)) << c.what;
  }
  EXPECT_EQ(count("SELECT count(*) FROM qc_materials"), 0);
  // Narrowed to the qc actions, because the fixture's test saves have already written audit
  // entries.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'qc.%'"), 0);
}

TEST_F(QcStore, CalculatedAndDeletedNumericParametersAreAccepted) {
  material(input("Normal", 100, 10, "Double"));
  // Both the parameter and its test are soft-deleted before the material is created, so this
  // covers accepting a deleted parameter as well as listing its material.
  exec("UPDATE test_parameters SET deleted_at = 1 WHERE name = 'Albumin'");
  exec("UPDATE tests SET deleted_at = 1 WHERE name = 'Albumin'");
  material(input("Normal", 4, 0.2, "Albumin"));
  // A deleted test or parameter leaves its materials listed.
  auto all = listed();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].label, "Albumin · Albumin");
  EXPECT_EQ(all[1].label, "Chemistry · Double");
}

TEST_F(QcStore, EditsCheckTheVersionTheFormRead) {
  const Uuid id = material(input());
  // An edit replaces the whole record: even the parameter may change, and the label follows it.
  QcMaterialInput changed = input("Abnormal", 180, 12, "Albumin");
  changed.active = false;
  ASSERT_EQ(run_save_qc_material(db(), writer, QcMaterialKey{id, 1}, changed), id);
  auto all = listed();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].version, 2);
  EXPECT_EQ(all[0].label, "Albumin · Albumin");
  EXPECT_EQ(all[0].level, "Abnormal");
  EXPECT_EQ(all[0].mean, 180);
  EXPECT_FALSE(all[0].active);

  // The key still names version 1 after the edit made it 2. An id that has no row is reported as
  // not found instead.
  EXPECT_EQ(run_save_qc_material(db(), writer, QcMaterialKey{id, 1}, input()).error(),
            ApiError(ErrorCode::Conflict, "record was changed by someone else; reload and try again"));
  const Uuid nobody = Uuid::parse("0190a5b2-0000-7000-8000-00000000beef").value();
  EXPECT_EQ(run_save_qc_material(db(), writer, QcMaterialKey{nobody, 1}, input()).error(),
            ApiError(ErrorCode::NotFound, "qc_materials not found"));
  // One entry for the creation and one for the edit; the two refused saves add none.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'qc.material_save' AND detail = '{}'"), 2);
}

TEST_F(QcStore, TheListOrdersByTestPositionThenLevelInByteOrder) {
  // Materials are created out of order on purpose. In byte order capitals come before small
  // letters, so "high" follows "Normal".
  material(input("high"));
  material(input("Normal"));
  material(input("Abnormal"));
  material(input("Normal", 4, 0.2, "Albumin"));
  material(input("Normal", 200, 5, "Double"));
  const Uuid gone = material(input("Zeta"));
  exec("UPDATE qc_materials SET deleted_at = 1 WHERE id = '" + gone.to_string() + "'");
  std::vector<std::string> order;
  for (const auto& m : listed()) order.push_back(m.label + " " + m.level);
  EXPECT_EQ(order, (std::vector<std::string>{"Albumin · Albumin Normal", "Chemistry · Glucose Abnormal",
                                             "Chemistry · Glucose Normal", "Chemistry · Glucose high",
                                             "Chemistry · Double Normal"}));
  // A deleted material is missing from the list and cannot be found by its id either.
  auto g = lock();
  EXPECT_EQ(find_qc_material(g, gone).error(), StoreError::not_found("QC material"));
}

TEST_F(QcStore, ARunIsJudgedStoredAndAudited) {
  const Uuid m = material(input());
  // 125 is 2.5 SD above the mean, past the 2 SD warning, which does not reject. 122 at 2.2 SD is
  // the second in a row beyond 2 SD on the same side, which rejects. 79 at -2.1 SD is 4.3 SD away
  // from the run before it, beyond the range of 4 that WR_4s allows.
  auto first = run(m, 125, "  after calibration \n");
  EXPECT_EQ(names(first), (std::vector<std::string>{"W1_2s"}));
  EXPECT_FALSE(first.rejected);
  auto second = run(m, 122);
  EXPECT_EQ(names(second), (std::vector<std::string>{"W1_2s", "W2_2s"}));
  EXPECT_TRUE(second.rejected);
  // A rejected run still counts in the next run's window.
  EXPECT_EQ(names(run(m, 79)), (std::vector<std::string>{"W1_2s", "WR_4s"}));

  // Sorted by rowid because the clock stands still and all three runs share one time. The comment
  // was trimmed of its spaces and line break before it was stored.
  EXPECT_EQ(column("SELECT violations || '|' || rejected || '|' || comment || '|' || at FROM qc_runs ORDER BY rowid"),
            (std::vector<std::string>{R"(["W1_2s"]|0|after calibration|1700000000000)",
                                      R"(["W1_2s","W2_2s"]|1||1700000000000)",
                                      R"(["W1_2s","WR_4s"]|1||1700000000000)"}));
  EXPECT_EQ(column("SELECT detail FROM audit_log WHERE action = 'qc.run' AND entity = 'qc_runs' ORDER BY seq"),
            (std::vector<std::string>{R"({"rejected":false})", R"({"rejected":true})", R"({"rejected":true})"}));
}

TEST_F(QcStore, RefusedRunsStoreNothing) {
  const Uuid m = material(input());
  // Infinities and NaN cannot be placed against a target, so they are refused before anything is
  // written.
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(run_add_qc_run(db(), writer, m, bad, "").error(), ApiError::validation("Enter a number"));
  }
  const Uuid nobody = Uuid::parse("0190a5b2-0000-7000-8000-00000000beef").value();
  EXPECT_EQ(run_add_qc_run(db(), writer, nobody, 100, "").error(),
            ApiError(ErrorCode::NotFound, "QC material not found"));
  EXPECT_EQ(count("SELECT count(*) FROM qc_runs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'qc.run'"), 0);
}

TEST_F(QcStore, RunsFollowTheCurrentTargetAndInactiveMaterialsTakeThem) {
  const Uuid m = material(input());
  // Against the first target 125 is 2.5 SD out and breaks one rule.
  EXPECT_TRUE(run(m, 125).violations.size() == 1);
  QcMaterialInput moved = input("Normal", 125, 10);
  moved.active = false;
  ASSERT_TRUE(run_save_qc_material(db(), writer, QcMaterialKey{m, 1}, moved));
  // 125 and 126 both sit on the new mean.
  EXPECT_TRUE(run(m, 126).violations.empty());
  // The chart measures old runs against the target in force now: with mean 125 the first run is at
  // 0 and the second at (126 - 125) / 10 = 0.1.
  EXPECT_EQ(chart(m).z, (std::vector<double>{0, 0.1}));
}

TEST_F(QcStore, TheChartOfAMaterial) {
  const Uuid m = material(input());
  auto empty = chart(m);
  EXPECT_EQ(empty.material.id, m);
  EXPECT_TRUE(empty.runs.empty());
  EXPECT_TRUE(empty.z.empty());
  // The observed figures are missing for no runs and, further down, for a single run.
  EXPECT_FALSE(empty.observed);

  run(m, 85, "one");
  auto one = chart(m);
  ASSERT_EQ(one.runs.size(), 1u);
  EXPECT_EQ(one.runs[0].comment, "one");
  // (85 - 100) / 10 = -1.5, so the sign tells which side of the mean a run lies on.
  EXPECT_EQ(one.z, (std::vector<double>{-1.5}));
  EXPECT_FALSE(one.observed);

  auto g = lock();
  EXPECT_EQ(load_qc_chart(g, Uuid::parse("0190a5b2-0000-7000-8000-00000000beef").value()).error(),
            StoreError::not_found("QC material"));
}

TEST_F(QcStore, RunsOfOneMillisecondKeepTheirEntryOrder) {
  // The clock stands still: every run carries the same `at`.
  const Uuid m = material(input());
  // 75 runs are entered so that the 60-run limit must drop the first 15; with equal times just the
  // entry order can decide which.
  for (int i = 1; i <= 75; ++i) run(m, 100 + i * 0.01);
  auto c = chart(m);
  ASSERT_EQ(c.runs.size(), 60u);
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    // The chart runs from oldest to newest, so index 0 holds run 16 with 100.16 and index 59 holds
    // run 75 with 100.75.
    EXPECT_DOUBLE_EQ(c.runs[i].value, 100 + static_cast<double>(i + 16) * 0.01) << i;
  }
  ASSERT_TRUE(c.observed);
  // The observed mean covers the charted runs alone: runs 16 to 75 average 45.5, giving 100.455,
  // whereas all 75 would give 100.38.
  EXPECT_NEAR(c.observed->first, 100 + 45.5 * 0.01, 1e-9);
}

TEST_F(QcStore, TheChartTakesTheNewest60ByTime) {
  const Uuid m = material(input());
  // Entered out of time order: the clock decides which runs are newest.
  for (int i = 75; i >= 1; --i) {
    // The clock goes backwards from run to run, so the first run entered is the newest. Ordering
    // by entry would keep 60 to 1 instead of 16 to 75.
    clock.set(kStartOfRuns + i * 1000);
    run(m, i);
  }
  auto c = chart(m);
  ASSERT_EQ(c.runs.size(), 60u);
  EXPECT_EQ(c.runs.front().value, 16);
  EXPECT_EQ(c.runs.back().value, 75);
  EXPECT_EQ(c.runs.back().at, kStartOfRuns + 75'000);
}

TEST_F(QcStore, AStoredViolationsTextThatIsNoListReadsAsNone) {
  const Uuid m = material(input());
  run(m, 131);
  run(m, 140);
  // Replaces the list with valid JSON of the wrong shape, an object. The rules then read as empty,
  // while the rejected flag has its own column and stays true.
  exec("UPDATE qc_runs SET violations = '{\"W1_3s\":1}' WHERE value = 131");
  auto c = chart(m);
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_TRUE(c.runs[0].violations.empty());
  EXPECT_TRUE(c.runs[0].rejected);
  // 140 is 4 SD out and follows 131 at 3.1 SD, so it breaks both the 3 SD rule and the
  // two-in-a-row rule. W1_2s is not listed beside W1_3s. This run was judged before the text was
  // overwritten.
  EXPECT_EQ(c.runs[1].violations, (std::vector<std::string>{"W1_3s", "W2_2s"}));
}

}  // namespace
}  // namespace dv::qc
