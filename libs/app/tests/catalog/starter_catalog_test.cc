/*
 * Seeds an empty catalogue with the built-in starter tests and packages, then reads the result
 * back both as raw SQL counts and through the catalogue's loaders. It covers the listing order,
 * the exact texts and limits, the choice of a haemoglobin band per patient, and when seeding is
 * refused. The Seeding tests need the database from the fixture and seed it themselves; the
 * StarterData tests work on the built-in data and the code lookup without one.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/starter_catalog.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/catalog/test_rules.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

class Seeding : public CatalogDb {
 protected:
  std::vector<CatalogTest> tests() {
    // The lock is held only for the load; the list returned is a copy that stays valid after it is
    // released.
    auto g = lock();
    return load_tests(g).value();
  }
  // The result points into the list passed in, so callers keep that list in a local variable. When
  // two tests have a parameter of the same name, the first in list order is returned. A missing
  // name fails the test but still gives a valid empty parameter to go on with.
  const CatalogParameter& parameter(const std::vector<CatalogTest>& all, std::string_view name) {
    for (const auto& t : all) {
      for (const auto& p : t.parameters) {
        if (p.name == name) return p;
      }
    }
    ADD_FAILURE() << "no parameter " << name;
    static const CatalogParameter none;
    return none;
  }
};

TEST_F(Seeding, WritesSeventeenTestsFiftySevenParametersAndRangesThreePackages) {
  auto created = run_seed_catalog(db(), writer);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(*created, 17u);

  EXPECT_EQ(count("SELECT count(*) FROM tests WHERE deleted_at IS NULL"), 17);
  EXPECT_EQ(column("SELECT sort_order FROM tests ORDER BY sort_order"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                                      "15", "16"}));
  // The two equal counts do not mean one range per parameter: Haemoglobin has several bands and
  // Estimated Average Glucose has none.
  EXPECT_EQ(count("SELECT count(*) FROM test_parameters"), 57);
  EXPECT_EQ(count("SELECT count(*) FROM test_ranges"), 57);
  // Prices are in paise, so 99900 is 999 rupees; the last number is how many tests the package
  // holds.
  EXPECT_EQ(column("SELECT p.code || ':' || p.price || ':' || count(*) FROM packages p JOIN package_tests m "
                   "ON m.package_id = p.id GROUP BY p.id ORDER BY p.name"),
            (std::vector<std::string>{"DIABETES:99900:4", "FEVER:149900:5", "FULLBODY:249900:8"}));
  // Comparing the whole column also proves that the run leaves a single audit entry, not one per
  // test.
  EXPECT_EQ(column("SELECT action || '|' || ifnull(entity, '-') || '|' || detail || '|' || user_id FROM audit_log"),
            (std::vector<std::string>{"catalog.seed|-|{\"tests\":17}|" + kUser.to_string()}));
  EXPECT_EQ(count("SELECT count(*) FROM tests WHERE gst_rate_bp <> 0 OR method <> '' OR active <> 1"), 0);
}

TEST_F(Seeding, ListsBySectionAsTheLabExpects) {
  ASSERT_TRUE(run_seed_catalog(db(), writer));
  std::vector<std::string> listed;
  for (const auto& t : tests()) listed.push_back(t.category + ":" + t.code);
  // Sections come in alphabetical order, but the tests inside a section do not follow their codes:
  // FBS stands before HBA1C.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "Biochemistry:FBS", "Biochemistry:PPBS", "Biochemistry:RBS", "Biochemistry:HBA1C",
                        "Biochemistry:LFT", "Biochemistry:RFT", "Biochemistry:LIPID", "Clinical Pathology:URINE",
                        "Haematology:CBC", "Haematology:ESR", "Immunoassay:THYROID", "Serology:CRP",
                        "Serology:HBSAG", "Serology:HIV", "Serology:HCV", "Serology:NS1", "Serology:WIDAL"}));
  auto g = lock();
  auto packages = load_packages(g).value();
  ASSERT_EQ(packages.size(), 3u);
  std::vector<std::string> fever;
  for (const auto& id : packages[1].test_ids) fever.push_back(load_test(g, id).value().code);
  EXPECT_EQ(packages[1].name, "Fever Panel");
  // WIDAL comes before NS1 here and after it in the catalogue list, so a package keeps the member
  // order it was given.
  EXPECT_EQ(fever, (std::vector<std::string>{"CBC", "ESR", "CRP", "WIDAL", "NS1"}));
}

TEST_F(Seeding, KeepsEveryTextAndNumberExactly) {
  ASSERT_TRUE(run_seed_catalog(db(), writer));
  auto all = tests();

  // Index 10 is THYROID in the section order checked above; a starter test added to an earlier
  // section would shift it.
  const CatalogTest& thyroid = all[10];
  EXPECT_EQ(thyroid.name, "Thyroid Profile (T3 T4 TSH)");
  EXPECT_EQ(thyroid.price, 55000);
  EXPECT_EQ(thyroid.tat_minutes, 240u);
  EXPECT_EQ(thyroid.sample_type, "Serum");

  const auto& hba1c = parameter(all, "HbA1c");
  // The literal is split after \x93 because a hex escape takes in every hex digit that follows,
  // and the 6 of 6.4 would become part of it.
  EXPECT_EQ(hba1c.normal_text,
            "< 5.7 Normal \xC2\xB7 5.7\xE2\x80\x93"
            "6.4 Prediabetes \xC2\xB7 \xE2\x89\xA5 6.5 Diabetes");
  EXPECT_EQ(hba1c.ranges, (std::vector<RefRange>{any_range(std::nullopt, 5.6)}));
  EXPECT_TRUE(parameter(all, "Estimated Average Glucose").ranges.empty());
  EXPECT_EQ(parameter(all, "Estimated Average Glucose").formula, "28.7 * {HbA1c} - 46.7");

  const auto& ldl = parameter(all, "LDL Cholesterol");
  EXPECT_EQ(ldl.formula, "({Total Cholesterol} - {HDL Cholesterol}) - {Triglycerides} / 5");
  EXPECT_EQ(ldl.remarks, "Friedewald calculation; not valid when triglycerides > 400 mg/dL.");
  EXPECT_EQ(ldl.normal_text, "< 100 Optimal");
  EXPECT_EQ(parameter(all, "HDL Cholesterol").ranges,
            (std::vector<RefRange>{any_range(40, std::nullopt)}));

  const auto& hb = parameter(all, "Haemoglobin");
  EXPECT_EQ(hb.code, "HGB");
  EXPECT_EQ(hb.unit, "g/dL");
  EXPECT_EQ(hb.result_kind, ResultKind{NumericKind{1}});
  EXPECT_EQ(hb.position, 0);
  const auto& creatinine = parameter(all, "Serum Creatinine");
  // Field by field: any sex, from 0 days with no upper age, normal 0.6 to 1.3, no critical low,
  // critical high 10, no text of its own.
  EXPECT_EQ(creatinine.ranges.front(), (RefRange{std::nullopt, 0, std::nullopt, 0.6, 1.3, std::nullopt, 10, std::nullopt}));
  EXPECT_EQ(parameter(all, "Specific Gravity").result_kind, ResultKind{NumericKind{3}});
  EXPECT_EQ(parameter(all, "Specific Gravity").ranges[0].low, 1.005);
  EXPECT_EQ(parameter(all, "Protein").result_kind,
            ResultKind(ChoiceKind{{"Nil", "Trace", "+", "++", "+++"}, {"Nil"}}));
  EXPECT_EQ(parameter(all, "Protein").normal_text, "Nil");
  EXPECT_EQ(parameter(all, "Pus Cells").normal_text, "0\xE2\x80\x93" "5 /hpf");
  EXPECT_EQ(parameter(all, "Widal Test").result_kind, ResultKind{TextKind{}});
  EXPECT_EQ(parameter(all, "A/G Ratio").unit, "");
  EXPECT_EQ(parameter(all, "PCV").code, "HCT");
  EXPECT_EQ(parameter(all, "MCV").code, std::nullopt);
}

TEST_F(Seeding, HaemoglobinRangeForEachPatient) {
  ASSERT_TRUE(run_seed_catalog(db(), writer));
  auto all = tests();
  const auto& bands = parameter(all, "Haemoglobin").ranges;
  struct Case {
    Sex sex;
    std::uint32_t age_days;
    double low, high;
  };
  // Adults have a band for each sex and ten-year-olds share one. An adult recorded as Other gets
  // 12 to 17, which runs from the lower of the two adult lows to the higher of the two highs.
  const Case cases[] = {
      {Sex::Male, 30 * 365, 13, 17}, {Sex::Female, 30 * 365, 12, 15}, {Sex::Male, 10 * 365, 11, 16},
      {Sex::Female, 10 * 365, 11, 16}, {Sex::Other, 30 * 365, 12, 17},
  };
  for (const auto& c : cases) {
    const RefRange* r = pick_reference_range(bands, c.sex, c.age_days);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->low, c.low);
    EXPECT_EQ(r->high, c.high);
    EXPECT_EQ(r->critical_low, 7);
    EXPECT_EQ(r->critical_high, 20);
  }
}

TEST_F(Seeding, RefusedWhileAnyLiveTestExists) {
  TestSave inactive = new_test("Calcium", "CA", {numeric_parameter("Calcium")});
  // An inactive test is still a live one: only deletion takes it out of the check that the
  // catalogue is empty.
  inactive.test.active = false;
  ASSERT_TRUE(run_save_test(db(), writer, inactive));
  std::int64_t journal = count("SELECT count(*) FROM change_log");
  auto r = run_seed_catalog(db(), writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::validation("The catalogue already has tests"));
  // An unchanged journal shows that the refusal came without a single logged write.
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), journal);
}

TEST_F(Seeding, AfterEveryTestIsDeletedItSeedsAgainUnlessThePackagesStillLive) {
  ASSERT_TRUE(run_seed_catalog(db(), writer));
  // Deletion only sets deleted_at and keeps the row. The emptiness check now passes, but the three
  // packages are still live and their codes clash with the new ones.
  exec("UPDATE tests SET deleted_at = 1");
  std::int64_t journal = count("SELECT count(*) FROM change_log");

  auto clash = run_seed_catalog(db(), writer);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), ApiError::validation("This code or number is already in use"));
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), journal);
  // Still 17 rows, so no test of the failed run stays behind.
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 17);

  exec("UPDATE packages SET deleted_at = 1");
  ASSERT_TRUE(run_seed_catalog(db(), writer));
  // The 17 deleted rows remain beside 17 new ones with the same codes, so a deleted test does not
  // hold on to its code.
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 34);
  EXPECT_EQ(count("SELECT count(DISTINCT code) FROM tests"), 17);
}

TEST(StarterData, EveryStarterTestMeetsTheRulesOfAHandSavedTest) {
  for (const StarterTest& s : build_default_catalog()) {
    SCOPED_TRACE(s.code);
    TestSave save;
    save.test = {s.code, s.name, s.category, s.sample_type, "", s.price_rupees * 100, 0, s.tat_minutes, 0, true};
    save.parameters = s.parameters;
    // validate_test_input may rewrite what it is given, so it gets a copy. Equality with the
    // original afterwards proves that the starter data is already in its normal form, with nothing
    // to trim or fill in.
    TestSave checked = save;
    auto r = validate_test_input(checked);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(checked, save);  // nothing to normalise either
  }
}

TEST(StarterData, PackageMembersResolveInOrderAndAnUnknownCodeIsNotFound) {
  SeedCodeMap codes{{"A", Uuid{{1}}}, {"B", Uuid{{2}}}};
  // The ids follow the order of the codes asked for, B then A, not the order of the map.
  EXPECT_EQ(resolve_seed_package_tests({"B", "A"}, codes).value(), (std::vector<Uuid>{Uuid{{2}}, Uuid{{1}}}));
  auto missing = resolve_seed_package_tests({"A", "ZZ", "B"}, codes);
  ASSERT_FALSE(missing);
  // One unknown code fails the whole lookup and is named in the message; the known codes around it
  // are not returned.
  EXPECT_EQ(ApiError(missing.error()), ApiError(ErrorCode::NotFound, "ZZ not found"));
}

}  // namespace
}  // namespace dv::catalog
