/*
 * Checks the write side of the catalogue: what a save changes in the tables, the journal and the
 * audit log, and that a refused save changes nothing. The edit tests save a record, load it back,
 * turn it into an edit and save again, since an edit needs the id and version now stored. Row
 * counts compared around refused calls show that nothing of them stayed behind. The package tests
 * reuse the same helpers, with a pool of saved tests as members.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/check_formula.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

class SavingTests : public CatalogDb {
 protected:
  Uuid save(TestSave s) {
    auto id = run_save_test(db(), writer, std::move(s));
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(Uuid{});
  }
  CatalogTest load(const Uuid& id) {
    auto g = lock();
    return load_test(g, id).value();
  }
  // An edit of the stored test: its fields and its parameters with their ids.
  TestSave edit_of(const CatalogTest& t) {
    TestSave s;
    // The save counts as an edit only with both id and version. A parameter's position is not
    // carried over, because its place in the list sets it.
    s.id = t.id;
    s.version = t.version;
    // Positional initialisation: the values must follow the declaration order of the fields. If
    // two fields of the same type changed places there, this would still compile and put, say, the
    // name into the category.
    s.test = {t.code, t.name, t.category, t.sample_type, t.method, t.price, t.gst_rate_bp, t.tat_minutes,
              t.sort_order, t.active};
    for (const auto& p : t.parameters) {
      s.parameters.push_back(
          {p.id, p.name, p.code, p.unit, p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, p.ranges});
    }
    return s;
  }
  std::vector<std::string> live_range_ids() {
    return column("SELECT id FROM test_ranges WHERE deleted_at IS NULL ORDER BY id");
  }
};

TEST_F(SavingTests, NewTestIsNormalisedWrittenJournalledAndAudited) {
  ParameterInput choice;
  choice.name = "  Result ";
  choice.result_kind = ChoiceKind{{"Negative", "Positive"}, {"Negative"}};
  ParameterInput numeric = numeric_parameter("Titre", {any_range(std::nullopt, 80)});
  numeric.code = " tt1 ";
  Uuid id = save(new_test("  Widal Test ", "widal", {choice, numeric}));

  CatalogTest t = load(id);
  EXPECT_EQ(t.code, "WIDAL");
  EXPECT_EQ(t.name, "Widal Test");
  EXPECT_EQ(t.version, 1);
  ASSERT_EQ(t.parameters.size(), 2u);
  EXPECT_EQ(t.parameters[0].name, "Result");
  EXPECT_EQ(t.parameters[1].code, "TT1");
  EXPECT_EQ(column("SELECT result_kind FROM test_parameters ORDER BY position"),
            (std::vector<std::string>{R"({"kind":"choice","options":["Negative","Positive"],"normal":["Negative"]})",
                                      R"({"kind":"numeric","decimals":1})"}));
  // ifnull turns NULL into text, because in SQL joining with NULL makes the whole result NULL. The
  // check shows that an unset sex and an open upper age are stored as NULL.
  EXPECT_EQ(one("SELECT ifnull(sex, 'NULL') || '|' || ifnull(age_max_days, 'NULL') FROM test_ranges"), "NULL|NULL");
  EXPECT_EQ(one("SELECT created_by FROM tests"), kUser.to_string());

  // One journal row per row written, in writing order.
  EXPECT_EQ(column("SELECT entity || ':' || op FROM change_log ORDER BY seq"),
            (std::vector<std::string>{"tests:insert", "test_parameters:insert", "test_parameters:insert",
                                      "test_ranges:insert"}));
  EXPECT_EQ(one("SELECT user_id || '|' || action || '|' || entity || '|' || entity_id || '|' || detail "
                "FROM audit_log"),
            kUser.to_string() + "|catalog.test_save|tests|" + id.to_string() + "|{\"code\":\"WIDAL\",\"parameters\":2}");
}

TEST_F(SavingTests, ARuleBrokenWritesNothing) {
  // 1CA starts with a digit, so the rule check refuses it. The database is new, so both logs must
  // still be empty afterwards.
  auto r = run_save_test(db(), writer, new_test("Calcium", "1CA", {numeric_parameter("Calcium")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::validation("code must start with a letter and use A-Z, 0-9, _ (max 16)"));
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

TEST_F(SavingTests, EditKeepsParameterIdsRenumbersAndReplacesRanges) {
  Uuid id = save(new_test("Liver", "LFT", {numeric_parameter("Albumin", {any_range(3.5, 5.2)}),
                                           numeric_parameter("Globulin", {any_range(2, 3.5)}),
                                           numeric_parameter("Protein", {any_range(6.4, 8.3)})}));
  CatalogTest before = load(id);
  auto ranges_before = live_range_ids();

  TestSave edit = edit_of(before);
  // The new list order alone sets the positions: Protein goes from 2 to 0 and Albumin from 0 to 2,
  // while each keeps its id.
  std::swap(edit.parameters[0], edit.parameters[2]);  // Protein, Globulin, Albumin
  edit.test.price = 60000;
  EXPECT_EQ(save(edit), id);

  CatalogTest after = load(id);
  EXPECT_EQ(after.version, 2);
  EXPECT_EQ(after.price, 60000);
  ASSERT_EQ(after.parameters.size(), 3u);
  EXPECT_EQ(after.parameters[0].id, before.parameters[2].id);
  EXPECT_EQ(after.parameters[0].position, 0);
  EXPECT_EQ(after.parameters[2].id, before.parameters[0].id);
  EXPECT_EQ(after.parameters[2].position, 2);
  EXPECT_EQ(after.parameters[2].ranges, before.parameters[0].ranges);
  // Same ranges, but written anew; the old rows are marked deleted.
  auto ranges_after = live_range_ids();
  ASSERT_EQ(ranges_after.size(), 3u);
  for (const auto& r : ranges_after) EXPECT_EQ(std::ranges::count(ranges_before, r), 0);
  // Three ranges were replaced, so three old rows are marked and three new ones are live, whereas
  // the parameters were updated in place and still number three.
  EXPECT_EQ(count("SELECT count(*) FROM test_ranges WHERE deleted_at IS NOT NULL"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM test_parameters"), 3);
}

TEST_F(SavingTests, ParameterLeftOutIsMarkedDeletedWithItsRangesLeftLive) {
  Uuid id = save(new_test("Liver", "LFT", {numeric_parameter("Albumin", {any_range(3.5, 5.2)}),
                                           numeric_parameter("Globulin", {any_range(2, 3.5)})}));
  CatalogTest before = load(id);
  TestSave edit = edit_of(before);
  edit.parameters.erase(edit.parameters.begin());
  save(edit);

  EXPECT_EQ(load(id).parameters.size(), 1u);
  // The guard is taken only after load() has returned, since load() locks for itself. From here on
  // the count goes through g.conn() instead of count().
  auto g = lock();
  auto dropped = load_parameter(g, before.parameters[0].id).value();
  // Ranges are replaced only for parameters still in the list. The dropped one keeps its old range
  // live, so a load by id still returns it.
  EXPECT_EQ(dropped.parameter.ranges, (std::vector<RefRange>{any_range(3.5, 5.2)}));
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM change_log WHERE entity = 'test_parameters' AND op = 'delete'"),
            1);
}

TEST_F(SavingTests, ForeignOrDeadParameterIdsMakeNewParameters) {
  Uuid other = save(new_test("Other", "OTH", {numeric_parameter("Elsewhere")}));
  Uuid foreign = load(other).parameters[0].id;
  Uuid id = save(new_test("Liver", "LFT", {numeric_parameter("Albumin"), numeric_parameter("Globulin")}));
  CatalogTest before = load(id);
  Uuid dropped = before.parameters[1].id;
  TestSave drop = edit_of(before);
  drop.parameters.pop_back();
  save(drop);

  // Dropping Globulin raised the version, so this edit starts from a fresh load; one built from
  // before would be refused as stale.
  TestSave edit = edit_of(load(id));
  // An id is matched only against the live parameters of the test being saved. One from another
  // test or from a deleted row matches nothing, so the parameter gets a new id, and neither the
  // foreign nor the deleted row is changed.
  ParameterInput borrowed = numeric_parameter("Borrowed");
  borrowed.id = foreign;
  ParameterInput revived = numeric_parameter("Revived");
  revived.id = dropped;
  edit.parameters.push_back(borrowed);
  edit.parameters.push_back(revived);
  save(edit);

  CatalogTest after = load(id);
  ASSERT_EQ(after.parameters.size(), 3u);
  EXPECT_NE(after.parameters[1].id, foreign);
  EXPECT_NE(after.parameters[2].id, dropped);
  EXPECT_EQ(load(other).parameters[0].name, "Elsewhere");
  EXPECT_EQ(count("SELECT count(*) FROM test_parameters WHERE deleted_at IS NOT NULL"), 1);
}

TEST_F(SavingTests, IdWithoutVersionOrVersionWithoutIdCreatesANewTest) {
  Uuid id = save(new_test("Calcium", "CA", {numeric_parameter("Calcium")}));
  TestSave only_id = new_test("Calcium Ionised", "CAI", {numeric_parameter("Calcium")});
  // Half a key does not make an edit: the given id is not used for the new row, and the stored
  // test stays at version 1. Three rows result, one from each save.
  only_id.id = id;
  TestSave only_version = new_test("Calcium Total", "CAT", {numeric_parameter("Calcium")});
  only_version.version = 1;
  EXPECT_NE(save(only_id), id);
  EXPECT_NE(save(only_version), id);
  EXPECT_EQ(load(id).name, "Calcium");
  EXPECT_EQ(load(id).version, 1);
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 3);
}

TEST_F(SavingTests, SaveFailuresLeaveNothingBehind) {
  Uuid id = save(new_test("Calcium", "CA", {numeric_parameter("Calcium")}));
  CatalogTest stored = load(id);
  TestSave stale = edit_of(stored);
  stale.version = 7;
  TestSave dead = edit_of(stored);
  dead.id = new_uuid_v7();
  // Codes are put in upper case before they are stored, so ca meets the live CA.
  TestSave clash = new_test("Calcium Again", "ca", {numeric_parameter("Calcium")});
  TestSave negative = new_test("Refund", "REF", {numeric_parameter("Refund")});
  negative.test.price = -100;

  struct Case {
    const char* what;
    TestSave input;
    ApiError expected;
  };
  const Case cases[] = {
      {"stale version", stale, {ErrorCode::Conflict, "record was changed by someone else; reload and try again"}},
      {"test not live", dead, {ErrorCode::NotFound, "tests not found"}},
      {"code of a live test", clash, ApiError::validation("This code or number is already in use")},
  };
  // The baseline after the one good save; each refused call must leave the journal at this count.
  std::int64_t journal = count("SELECT count(*) FROM change_log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run_save_test(db(), writer, c.input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  // The tests table refuses a negative price; the rules let it through.
  auto r = run_save_test(db(), writer, negative);
  // This refusal comes from the table during the write, so it surfaces as Internal and not as a
  // validation error, and the counts below show that no row of the attempt stayed.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Internal);
  EXPECT_TRUE(r.error().message.starts_with("database: ")) << r.error().message;

  EXPECT_EQ(count("SELECT count(*) FROM change_log"), journal);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM test_parameters"), 1);
  // The lock was released on every path.
  EXPECT_TRUE(storage::lock_database(db()));
}

TEST_F(SavingTests, CheckedSaveRunsInTheCallersTransaction) {
  {
    auto g = lock();
    // tx is declared after g, so it ends first and rolls back while the lock is still held. The
    // counts stand outside the block because count() takes the lock again.
    auto tx = storage::Transaction::begin(g).value();
    TestSave s = new_test("Calcium", "CA", {numeric_parameter("Calcium")});
    ASSERT_TRUE(save_checked_test(g, writer, s));
    // Rolled back with the caller's transaction.
  }
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

TEST(CheckFormula, AnswersTheCheckAsJson) {
  // The name in braces is matched without regard to case, {hb} to Hb, and reported as the list
  // spells it. A bad formula is also a normal answer, with ok false and the reason in message.
  EXPECT_EQ(check_formula_json("{hb} / 2", "MCH", {"Hb", "MCH"}),
            R"({"ok":true,"message":"Valid · uses Hb","uses":["Hb"]})");
  EXPECT_EQ(check_formula_json("  ", "MCH", {}), R"({"ok":false,"message":"formula is empty","uses":[]})");
}

class SavingPackages : public SavingTests {
 protected:
  std::vector<Uuid> members;
  void SetUp() override {
    // 61 is one more than a package may hold, so both the limit and the step past it can be
    // tested. These saves already fill the journal and the audit log, so the package tests compare
    // with a baseline or filter by entity or action.
    for (int i = 0; i < 61; ++i) {
      std::string code = "T" + std::to_string(i);
      members.push_back(save(new_test("Test " + code, code, {numeric_parameter("Value")})));
    }
  }
  PackageInput package(std::string code, std::string name, std::vector<Uuid> ids) {
    return {std::move(code), std::move(name), 99900, 0, true, std::move(ids)};
  }
  std::vector<Uuid> first(std::size_t n) { return {members.begin(), members.begin() + static_cast<long>(n)}; }
  std::vector<std::string> member_rows(const Uuid& id) {
    return column("SELECT test_id || ':' || position FROM package_tests WHERE package_id = '" + id.to_string() +
                  "' ORDER BY position");
  }
};

TEST_F(SavingPackages, InputChecksComeBeforeTheLock) {
  const std::string kNeeds = "A package needs a name and 1 to 60 tests";
  // The repeat is not adjacent, so a check that compared only neighbours would miss it.
  std::vector<Uuid> repeated = {members[0], members[1], members[0]};
  struct Case {
    const char* what;
    PackageInput input;
    std::string message;
  };
  const Case cases[] = {
      {"no members", package("P", "Panel", {}), kNeeds},
      {"61 members", package("P", "Panel", first(61)), kNeeds},
      {"blank name", package("P", "   ", first(2)), kNeeds},
      {"repeated member", package("P", "Panel", repeated), "A test is listed twice in this package"},
      {"bad code", package("9P", "Panel", first(2)), "code must start with a letter and use A-Z, 0-9, _ (max 16)"},
  };
  std::int64_t journal = count("SELECT count(*) FROM change_log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto held = lock();  // a check that took the lock would block here
    PackageInput in = c.input;
    auto r = check_package_input(in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::validation(c.message));
  }
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), journal);
}

TEST_F(SavingPackages, SixtyMembersInOrderCodeFromNameNameAsEntered) {
  auto ids = first(60);
  // Reversed so that the expected member order differs from the order of creation.
  std::reverse(ids.begin(), ids.end());
  // The code is blank, so it is built from the initials of the name: Full Body Checkup gives FBC.
  // The name keeps its outer spaces, unlike a test name, which is trimmed.
  auto id = run_save_package(db(), writer, std::nullopt, package("  ", " Full Body Checkup ", ids));
  ASSERT_TRUE(id) << id.error().message;
  auto g = lock();
  auto packages = load_packages(g).value();
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].code, "FBC");
  EXPECT_EQ(packages[0].name, " Full Body Checkup ");
  EXPECT_EQ(packages[0].test_ids, ids);
  EXPECT_EQ(query_one(g.conn(), "SELECT action || '|' || entity || '|' || detail FROM audit_log "
                                "WHERE action = 'catalog.package_save'"),
            "catalog.package_save|packages|{\"code\":\"FBC\"}");
  // Member rows are written directly, without the journal.
  EXPECT_EQ(query_int(g.conn(), "SELECT count(*) FROM change_log WHERE entity = 'packages'"), 1);
}

TEST_F(SavingPackages, EditRewritesMembersAndChecksTheVersion) {
  Uuid id = run_save_package(db(), writer, std::nullopt, package("FEVER", "Fever", first(3))).value();
  std::vector<Uuid> reordered = {members[2], members[0]};
  // The key holds the id and the version the edit is based on. This save moves the package past
  // version 1, replaces three member rows with two numbered from 0, and does not clash with the
  // package's own code.
  ASSERT_TRUE(run_save_package(db(), writer, PackageKey{id, 1}, package("fever", "Fever Panel", reordered)));
  EXPECT_EQ(member_rows(id), (std::vector<std::string>{members[2].to_string() + ":0", members[0].to_string() + ":1"}));

  auto stale = run_save_package(db(), writer, PackageKey{id, 1}, package("FEVER", "Fever", first(3)));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, ErrorCode::Conflict);
  auto gone = run_save_package(db(), writer, PackageKey{new_uuid_v7(), 1}, package("OTHER", "Other", first(1)));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ApiError(ErrorCode::NotFound, "packages not found"));
  // Two members, not three: the stale edit was refused without touching the rows the good edit
  // wrote.
  EXPECT_EQ(member_rows(id).size(), 2u);
}

TEST_F(SavingPackages, MembersMustExistButMayBeInactiveOrDeleted) {
  exec("UPDATE tests SET active = 0 WHERE code = 'T0'");
  exec("UPDATE tests SET deleted_at = 1 WHERE code = 'T1'");
  EXPECT_TRUE(run_save_package(db(), writer, std::nullopt, package("OLD", "Old Tests", first(2))));

  // Taken after OLD was stored, so the three refused saves below must add nothing to it.
  std::int64_t journal = count("SELECT count(*) FROM change_log");
  auto unknown = run_save_package(db(), writer, std::nullopt, package("NEW", "New", {members[2], new_uuid_v7()}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), ApiError(ErrorCode::NotFound, "test not found"));
  auto negative = package("NEG", "Negative", first(3));
  negative.price = -1;
  auto refused = run_save_package(db(), writer, std::nullopt, negative);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::Internal);
  auto clash = run_save_package(db(), writer, std::nullopt, package("old", "Older", first(3)));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), ApiError::validation("This code or number is already in use"));
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), journal);
  EXPECT_EQ(count("SELECT count(*) FROM packages"), 1);
}

}  // namespace
}  // namespace dv::catalog
