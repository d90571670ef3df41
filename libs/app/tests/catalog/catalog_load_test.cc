/*
 * Checks the read side of the catalogue: which rows the loaders return, in which order, and how
 * they fail. Tests store records through the save path, then alter rows with plain SQL to reach
 * states such as deleted or malformed rows, and read them back. The loaders work under a guard the
 * caller holds, while the save and SQL helpers lock for themselves, so setup and id lookups come
 * first and the guard is taken last.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/catalog_write.h"
#include "dv/core/api_error.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

class Loading : public CatalogDb {
 protected:
  Uuid save(TestSave s) {
    // run_save_test locks the database itself, so save() must not be called under a guard. On
    // failure the test is marked failed and a default Uuid goes back, so the body runs on.
    auto id = run_save_test(db(), writer, std::move(s));
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(Uuid{});
  }
  std::vector<CatalogTest> tests() {
    auto g = lock();
    auto t = load_tests(g);
    EXPECT_TRUE(t) << display(t.error());
    return t.value_or(std::vector<CatalogTest>{});
  }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const auto& t : tests()) out.push_back(t.code);
    return out;
  }
  std::string mark_deleted(std::string_view table, const Uuid& id) {
    // Writes the mark straight into the row, past the save path. The loaders go by whether
    // deleted_at is NULL, so the value 1 is enough.
    exec("UPDATE " + std::string(table) + " SET deleted_at = 1 WHERE id = '" + id.to_string() + "'");
    return id.to_string();
  }
  Uuid parameter_id(const Uuid& test, int position) {
    // Finds live rows only, by their stored position, so an id has to be looked up before its
    // parameter is marked deleted.
    return Uuid::parse(one("SELECT id FROM test_parameters WHERE deleted_at IS NULL AND test_id = '" +
                           test.to_string() + "' AND position = " + std::to_string(position))
                           .value())
        .value();
  }
};

TEST_F(Loading, EmptyCatalogueListsEmptyArrays) {
  auto g = lock();
  EXPECT_EQ(list_tests_json(g).value(), "[]");
  EXPECT_EQ(list_packages_json(g).value(), "[]");
}

TEST_F(Loading, TestsComeByCategoryInByteOrderThenSortOrderThenName) {
  auto with = [](std::string name, std::string code, std::string category, std::int64_t sort_order) {
    TestSave s = new_test(std::move(name), std::move(code), {numeric_parameter("Value")}, std::move(category));
    s.test.sort_order = sort_order;
    return s;
  };
  // Zinc's lower-case category sorts last, since 'b' (0x62) follows 'B' (0x42) in byte order, and
  // Misc's empty category comes first despite its sort_order of 9. Within Biochemistry, Glucose
  // leads with 1; Albumin and Urea tie on 2, so the name decides, although Urea was saved first.
  save(with("Zinc", "ZN", "biochemistry", 0));
  save(with("Urea", "UREA", "Biochemistry", 2));
  save(with("Albumin", "ALB", "Biochemistry", 2));
  save(with("Glucose", "GLU", "Biochemistry", 1));
  save(with("Misc", "MISC", "", 9));
  EXPECT_EQ(codes(), (std::vector<std::string>{"MISC", "GLU", "ALB", "UREA", "ZN"}));
}

TEST_F(Loading, InactiveTestsAreListedAndDeletedOnesAreNot) {
  TestSave inactive = new_test("Calcium", "CA", {numeric_parameter("Calcium")});
  inactive.test.active = false;
  save(inactive);
  Uuid gone = save(new_test("Iron", "FE", {numeric_parameter("Iron")}));
  mark_deleted("tests", gone);

  auto listed = tests();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].code, "CA");
  EXPECT_FALSE(listed[0].active);

  // load_test still answers a deleted test by id.
  auto g = lock();
  auto t = load_test(g, gone);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->code, "FE");
  EXPECT_EQ(t->parameters.size(), 1u);
}

TEST_F(Loading, ParametersComeByPositionAndRangesByLowestAgeThenWrittenOrder) {
  // The written order puts the two ranges from day 6570 ahead of the two from day 0. Sorting by
  // lowest age moves child and everyone to the front, and each pair with equal ages keeps its
  // written order: child, everyone, old_female, old_male.
  RefRange old_female = any_range(12, 15, 6570);
  old_female.sex = Sex::Female;
  RefRange old_male = any_range(13, 17, 6570);
  old_male.sex = Sex::Male;
  RefRange child = any_range(11, 16);
  child.age_max_days = 6570;
  RefRange everyone = any_range(12, 17);
  Uuid id = save(new_test("Blood Count", "CBC",
                          {numeric_parameter("Hb", {old_female, old_male, child, everyone}), numeric_parameter("PCV")}));
  // Swap the positions behind the loader's back.
  exec("UPDATE test_parameters SET position = 5 - position WHERE test_id = '" + id.to_string() + "'");

  // 5 - position turned Hb's 0 into 5 and PCV's 1 into 4, so PCV now comes first and Hb is found
  // at 5.
  Uuid hb = parameter_id(id, 5);
  auto g = lock();
  auto one_test = load_test(g, id).value();
  auto whole = load_tests(g).value();
  ASSERT_EQ(whole.size(), 1u);
  for (const CatalogTest& t : {one_test, whole[0]}) {
    ASSERT_EQ(t.parameters.size(), 2u);
    EXPECT_EQ(t.parameters[0].name, "PCV");
    EXPECT_EQ(t.parameters[1].name, "Hb");
    EXPECT_EQ(t.parameters[1].ranges, (std::vector<RefRange>{child, everyone, old_female, old_male}));
  }
  EXPECT_EQ(load_parameter(g, hb).value().parameter.ranges,
            (std::vector<RefRange>{child, everyone, old_female, old_male}));
}

TEST_F(Loading, DeletedParameterIsGoneFromItsTestButLoadsById) {
  Uuid test = save(new_test("Liver", "LFT", {numeric_parameter("Albumin", {any_range(3.5, 5.2)}),
                                             numeric_parameter("Globulin", {any_range(2, 3.5)})}));
  Uuid albumin = parameter_id(test, 0);
  mark_deleted("test_parameters", albumin);

  auto listed = tests();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].parameters.size(), 1u);
  EXPECT_EQ(listed[0].parameters[0].name, "Globulin");

  auto g = lock();
  EXPECT_EQ(load_test(g, test).value().parameters.size(), 1u);
  // Only the parameter's row was marked. Its range is still live, so the load by id returns the
  // parameter in full, along with the test it belongs to.
  auto loaded = load_parameter(g, albumin).value();
  EXPECT_EQ(loaded.test_id, test);
  EXPECT_EQ(loaded.parameter.name, "Albumin");
  EXPECT_EQ(loaded.parameter.ranges, (std::vector<RefRange>{any_range(3.5, 5.2)}));
}

TEST_F(Loading, DeletedRangesAreNotLoaded) {
  Uuid test = save(new_test("Urea", "UREA", {numeric_parameter("Urea", {any_range(15, 40), any_range(10, 50, 30)})}));
  Uuid urea = parameter_id(test, 0);
  exec("UPDATE test_ranges SET deleted_at = 1 WHERE age_min_days = 30");
  auto g = lock();
  EXPECT_EQ(load_test(g, test).value().parameters[0].ranges.size(), 1u);
  EXPECT_EQ(load_parameter(g, urea).value().parameter.ranges.size(), 1u);
}

TEST_F(Loading, UnknownIdsAreNotFoundByEntityName) {
  auto g = lock();
  auto t = load_test(g, new_uuid_v7());
  ASSERT_FALSE(t);
  EXPECT_EQ(ApiError(t.error()), ApiError(ErrorCode::NotFound, "test not found"));
  auto p = load_parameter(g, new_uuid_v7());
  ASSERT_FALSE(p);
  EXPECT_EQ(ApiError(p.error()), ApiError(ErrorCode::NotFound, "parameter not found"));
}

TEST_F(Loading, TheTestFilterHoldsForOneTest) {
  Uuid a = save(new_test("Alpha", "A", {numeric_parameter("One", {any_range(1, 2)})}));
  save(new_test("Beta", "B", {numeric_parameter("Two", {any_range(3, 4)}), numeric_parameter("Three")}));
  auto g = lock();
  auto t = load_test(g, a).value();
  ASSERT_EQ(t.parameters.size(), 1u);
  EXPECT_EQ(t.parameters[0].ranges, (std::vector<RefRange>{any_range(1, 2)}));
}

// A stored value the records cannot hold fails the whole load, naming the
// column, and becomes Internal at a command's boundary.
TEST_F(Loading, UnreadableStoredValuesFailTheWholeLoad) {
  struct Case {
    const char* what;
    const char* sql;
    const char* expected_in_message;
  };
  // The first two cases make result_kind undecodable and the last two leave the number range:
  // 4294967296 is 2^32, one more than a u32 holds, and -1 is below zero. The updates have no
  // WHERE, so each one hits every row of its table.
  const Case cases[] = {
      {"unknown result kind tag", "UPDATE test_parameters SET result_kind = '{\"kind\":\"graph\"}'",
       "unknown variant `graph`"},
      {"trailing text after the kind", "UPDATE test_parameters SET result_kind = '{\"kind\":\"text\"} x'",
       "index: 5"},
      {"age beyond u32", "UPDATE test_ranges SET age_min_days = 4294967296", "out of range for u32"},
      {"negative turnaround", "UPDATE tests SET tat_minutes = -1", "out of range for u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Uuid id = save(new_test("Calcium", "CA", {numeric_parameter("Calcium", {any_range(8.5, 10.5)})}));
    {
      auto g = lock();
      // tat_minutes has a CHECK; the bad value only arrives from outside the system.
      ASSERT_TRUE(g.conn().exec("PRAGMA ignore_check_constraints = ON"));
      ASSERT_TRUE(g.conn().exec(c.sql));
      auto loaded = load_tests(g);
      ASSERT_FALSE(loaded);
      ApiError e = loaded.error();
      EXPECT_EQ(e.code, ErrorCode::Internal);
      EXPECT_TRUE(e.message.starts_with("database: ")) << e.message;
      EXPECT_NE(e.message.find(c.expected_in_message), std::string::npos) << e.message;
      EXPECT_FALSE(list_tests_json(g));
      ASSERT_TRUE(g.conn().exec("PRAGMA ignore_check_constraints = OFF"));
    }
    // Frees the code CA for the next round's save. The parameter has to be marked too: load_tests
    // also reads live parameters of deleted tests, and a bad result_kind left from this round
    // could hide the error a later round expects.
    mark_deleted("tests", id);
    exec("UPDATE test_parameters SET deleted_at = 1");
  }
}

// The rows a load reads are the rows its queries select: the live parameters
// of every test, and the live ranges of live parameters.
TEST_F(Loading, DeadRowsFailTheLoadOnlyWhereTheyAreRead) {
  Uuid kept = save(new_test("Kept", "KEPT", {numeric_parameter("A"), numeric_parameter("B", {any_range(1, 2)})}));
  Uuid dropped_parameter = parameter_id(kept, 1);
  mark_deleted("test_parameters", dropped_parameter);
  // B has the only range so far, so this update without a WHERE touches nothing that the load
  // reads.
  exec("UPDATE test_ranges SET age_min_days = -1");  // a range of a deleted parameter
  EXPECT_EQ(tests().size(), 1u);

  Uuid gone = save(new_test("Gone", "GONE", {numeric_parameter("C")}));
  // Only the test row is marked. C stays live, which is why its bad result_kind still counts.
  mark_deleted("tests", gone);
  exec("UPDATE test_parameters SET result_kind = 'x' WHERE test_id = '" + gone.to_string() + "'");
  auto g = lock();
  EXPECT_FALSE(load_tests(g));  // the live parameter of a deleted test is still read
}

TEST_F(Loading, ListTestsWritesTheWholeRecord) {
  // 12 is given without a fraction to show that the JSON writes it as 12.0. Fields left unset come
  // out as null or as an empty string and are not dropped from the record.
  ParameterInput p = numeric_parameter("Calcium", {any_range(8.5, 12)});
  p.code = "CA";
  save(new_test("Calcium", "CA", {p}));
  auto g = lock();
  std::string json = list_tests_json(g).value();
  auto t = load_tests(g).value().at(0);
  EXPECT_EQ(json, "[{\"id\":\"" + t.id.to_string() +
                      "\",\"version\":1,\"code\":\"CA\",\"name\":\"Calcium\",\"category\":\"Biochemistry\","
                      "\"sample_type\":\"Serum\",\"method\":\"\",\"price\":25000,\"gst_rate_bp\":0,"
                      "\"tat_minutes\":60,\"sort_order\":0,\"active\":true,\"parameters\":[{\"id\":\"" +
                      t.parameters[0].id.to_string() +
                      "\",\"position\":0,\"name\":\"Calcium\",\"code\":\"CA\",\"unit\":\"g/dL\","
                      "\"result_kind\":{\"kind\":\"numeric\",\"decimals\":1},\"normal_text\":\"\",\"formula\":null,"
                      "\"remarks\":\"\",\"delta_pct\":null,\"ranges\":[{\"sex\":null,\"age_min_days\":0,"
                      "\"age_max_days\":null,\"low\":8.5,\"high\":12.0,\"critical_low\":null,"
                      "\"critical_high\":null,\"display_text\":null}]}]}]");
}

class PackageLoading : public Loading {
 protected:
  Uuid package(const std::string& code, const std::string& name, const std::vector<Uuid>& members) {
    auto g = lock();
    // save_package_rows writes inside the caller's transaction, so this helper opens one and
    // commits it; without the commit the rows would be rolled back. Calling it directly also goes
    // round check_package_input, which is how a package with no members can be stored here.
    auto tx = storage::Transaction::begin(g).value();
    PackageInput in{code, name, 99900, 0, true, members};
    Uuid id = save_package_rows(g, writer, std::nullopt, in).value();
    tx.commit().value();
    return id;
  }
};

TEST_F(PackageLoading, PackagesComeByNameWithMembersInTheirOwnOrder) {
  Uuid a = save(new_test("Alpha", "A", {numeric_parameter("One")}));
  Uuid b = save(new_test("Beta", "B", {numeric_parameter("Two")}));
  Uuid c = save(new_test("Gamma", "C", {numeric_parameter("Three")}));
  package("ZED", "Zed Panel", {c, a, b});
  package("EMPTY", "Alpha Panel", {});
  Uuid gone = package("GONE", "Gone Panel", {a});
  mark_deleted("packages", gone);
  mark_deleted("tests", b);  // members are listed whatever their state

  auto g = lock();
  // Zed Panel was saved first, yet Alpha Panel leads by name. The members {c, a, b} are in neither
  // creation nor name order, so a loader that sorted them would be noticed.
  auto packages = load_packages(g).value();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].code, "EMPTY");
  EXPECT_TRUE(packages[0].test_ids.empty());
  EXPECT_EQ(packages[1].code, "ZED");
  EXPECT_EQ(packages[1].test_ids, (std::vector<Uuid>{c, a, b}));
  EXPECT_EQ(list_packages_json(g).value().substr(0, 2), "[{");
}

}  // namespace
}  // namespace dv::catalog
