/*
 * Runs Tavrosk test lists through the import and checks what reaches the catalogue. The text is
 * read into a list, planned against the tests already stored, which settles skipped names, unique
 * codes and clamped numbers, and then written with one audit entry. Most tests call the whole
 * import; the plan helper stops before the write, so planned codes and prices can be checked
 * without storing them. A list that cannot be read, or a single test that breaks a rule, leaves
 * the catalogue as it was.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

class TavroskImport : public CatalogDb {
 protected:
  Uuid save(TestSave s) {
    auto id = run_save_test(db(), writer, std::move(s));
    // An ASSERT would need a function returning void, so a failed save is only recorded here and a
    // blank id is returned.
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(Uuid{});
  }
  Result<TavroskImportReply> import(std::string_view text) { return run_import_tavrosk(db(), writer, text); }
  std::vector<CatalogTest> tests() {
    auto g = lock();
    return load_tests(g).value();
  }
  // The reference points into the list passed in, which has to outlive it.
  const CatalogTest& named(const std::vector<CatalogTest>& all, std::string_view name) {
    for (const auto& t : all) {
      if (t.name == name) return t;
    }
    ADD_FAILURE() << "no test " << name;
    static const CatalogTest none;
    return none;
  }
  // Plans the list against the catalogue as it stands.
  Result<TavroskImportPlan> plan(std::string_view text) {
    // value() takes it for granted that the text reads as a list; unreadable texts are tested
    // through import instead.
    return plan_tavrosk_import(tests(), read_tavrosk_list(text).value());
  }
};

TEST_F(TavroskImport, EmptyListStillAuditsOneRun) {
  auto reply = import("[]");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (TavroskImportReply{0, {}}));
  EXPECT_EQ(tavrosk_import_reply_json(*reply), R"({"created":0,"skipped":[]})");
  EXPECT_EQ(one("SELECT action || '|' || ifnull(entity, 'none') || '|' || detail FROM audit_log"),
            R"(catalog.import_tavrosk|none|{"created":0,"skipped":0})");
}

TEST_F(TavroskImport, NotAListChangesNothing) {
  // Unlike the empty list, which is a valid run and is audited, these are refused before anything
  // is recorded. The last one is a good list with text after it.
  for (const char* text : {"", "{\"tests\":[]}", "[42]", "[\"A\"] x"}) {
    auto reply = import(text);
    ASSERT_FALSE(reply) << text;
    EXPECT_EQ(reply.error(), ApiError::validation("This isn't a Tavrosk lab test list (.json)"));
  }
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

TEST_F(TavroskImport, BareNameBecomesATextTestWithDefaults) {
  ASSERT_TRUE(import(R"(["CBC"])"));
  auto all = tests();
  ASSERT_EQ(all.size(), 1u);
  const CatalogTest& t = all[0];
  EXPECT_EQ(t.name, "CBC");
  EXPECT_EQ(t.code, "CBC");
  EXPECT_EQ(t.price, 0);
  EXPECT_EQ(t.gst_rate_bp, 0u);
  EXPECT_EQ(t.tat_minutes, 0u);
  EXPECT_EQ(t.category, "");
  EXPECT_EQ(t.sample_type, "");
  EXPECT_EQ(t.method, "");
  EXPECT_TRUE(t.active);
  ASSERT_EQ(t.parameters.size(), 1u);
  // With no parameters in the list, the test gets one named after itself, and with no limits or
  // formula that one takes free text.
  EXPECT_EQ(t.parameters[0].name, "CBC");
  EXPECT_EQ(t.parameters[0].result_kind, ResultKind{TextKind{}});
  EXPECT_EQ(t.parameters[0].unit, "");
  EXPECT_EQ(t.parameters[0].normal_text, "");
  EXPECT_TRUE(t.parameters[0].ranges.empty());
}

TEST_F(TavroskImport, NamesAlreadyPresentOrRepeatedAreSkippedInTheFilesCase) {
  TestSave inactive = new_test("Thyroid Profile", "TFT", {numeric_parameter("TSH")});
  inactive.test.active = false;
  save(new_test("Complete Blood Count", "CBC", {numeric_parameter("Hb")}));
  save(inactive);
  // Names are compared without outer spaces or case, against stored tests, inactive ones included,
  // and against earlier names in the same list. Of the seven entries one is created and four are
  // skipped; the blank name and the empty object count as neither.
  auto reply = import(R"([" complete blood count ", "Lipid Profile", {"name":"LIPID PROFILE"}, "thyroid profile",
                         "   ", {}, "Lipid Profile"])");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->created, 1u);
  EXPECT_EQ(reply->skipped,
            (std::vector<std::string>{"complete blood count", "LIPID PROFILE", "thyroid profile", "Lipid Profile"}));
  EXPECT_EQ(one("SELECT detail FROM audit_log WHERE action = 'catalog.import_tavrosk'"),
            R"({"created":1,"skipped":4})");

  // The same file again adds nothing.
  auto again = import(R"(["Lipid Profile"])");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (TavroskImportReply{0, {"Lipid Profile"}}));
}

TEST_F(TavroskImport, CodesAreMadeUniqueWithinSixteenCharacters) {
  save(new_test("Cell Blood Count", "CBC", {numeric_parameter("Hb")}));
  save(new_test("Abcdefghijklmnop", "", {numeric_parameter("X")}));  // code ABCDEFGHIJKLMNOP
  std::string list = R"(["Complete Blood Count", "Cord Blood Culture", "ABCDEFGHIJKLMNOP Two",
                         "abcdefghijklmnop"])";
  auto p = plan(list);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->queue.size(), 3u);  // the last name is taken
  // The initials CBC are taken by a stored test, so numbering starts at 2. The next name gets CBC3
  // because codes already given out in the same plan count as taken too.
  EXPECT_EQ(p->queue[0].test.code, "CBC2");
  EXPECT_EQ(p->queue[1].test.code, "CBC3");
  EXPECT_EQ(p->queue[2].test.code, "AT");

  // Names whose code is the 16-letter base already taken: its first 15
  // characters and 2, …; with n = 10 its first 14 and 10.
  std::vector<TvTest> same_base;
  // The trailing dashes keep the nine names distinct, so none is skipped as a repeat, yet they add
  // nothing to the code. All nine therefore compete for the same 16 letters and get the numbers 2
  // to 10.
  for (int i = 0; i < 9; ++i) same_base.push_back({.name = "ABCDEFGHIJKLMNOPQ" + std::string(i, '-')});
  auto q = plan_tavrosk_import(tests(), same_base).value();
  ASSERT_EQ(q.queue.size(), 9u);
  EXPECT_EQ(q.queue[0].test.code, "ABCDEFGHIJKLMNO2");
  EXPECT_EQ(q.queue[7].test.code, "ABCDEFGHIJKLMNO9");
  EXPECT_EQ(q.queue[8].test.code, "ABCDEFGHIJKLMN10");
}

TEST_F(TavroskImport, PricesRatesAndTimesAreBroughtIntoRange) {
  struct Case {
    const char* fields;
    std::int64_t price;
    std::uint32_t gst;
    std::uint32_t tat;
  };
  // Prices become paise and rates basis points, halves rounding up: 0.005 rupees is 0.5 paise and
  // gives 1, while 0.004 gives 0. GST is capped at 2800 and minutes at 100000; minutes are cut,
  // not rounded, so 90.7 gives 90. Negative values become 0.
  const Case cases[] = {
      {R"("price":350,"gstRate":18,"tatMinutes":90.7)", 35000, 1800, 90},
      {R"("price":120.5,"gstRate":12.5,"tatMinutes":250000)", 12050, 1250, 100000},
      {R"("price":0.005,"gstRate":0.125,"tatMinutes":-3)", 1, 13, 0},
      {R"("price":0.004,"gstRate":30)", 0, 2800, 0},
      {R"("price":-10,"gstRate":-5)", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    auto p = plan(std::string(R"([{"name":"Urea",)") + c.fields + "}]");
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->queue.size(), 1u);
    EXPECT_EQ(p->queue[0].test.price, c.price);
    EXPECT_EQ(p->queue[0].test.gst_rate_bp, c.gst);
    EXPECT_EQ(p->queue[0].test.tat_minutes, c.tat);
  }
}

TEST_F(TavroskImport, ATestBreakingARuleStopsEverythingWithItsName) {
  struct Case {
    const char* list;
    const char* message;
  };
  // A price that is too high is refused, not clamped. Equal ages 'from' and 'to' would make an
  // empty band. Messages start with the trimmed test name, and a formula fault names the parameter
  // as well.
  const Case cases[] = {
      {R"(["Fine", {"name":"  Gold Test ","price":1000000}])", "Gold Test: GST, TAT or price out of range"},
      {R"([{"name":"Ages","parameters":[{"name":"X","ranges":[{"ageMinYears":1,"ageMaxYears":1,"normalMin":1}]}]}])",
       "Ages: Age 'to' must be greater than age 'from'"},
      {R"([{"name":"Ratio","parameters":[{"name":"A"},{"name":"R","formula":"{A} / {Z}"}]}])",
       "Ratio: R: Unknown parameter {Z} — use names from this test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    auto reply = import(c.list);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ApiError::validation(c.message));
  }
  // The valid test Fine stood ahead of the faulty one in its list and was not kept either.
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

TEST_F(TavroskImport, ParametersAreCleanedAndTheTestsWrittenAfterTheCatalogue) {
  save(new_test("Existing", "EX", {numeric_parameter("Value")}));
  // Braces are taken off names because formulas use them to mark a reference. Names left empty are
  // dropped, and so is a repeat in another case, which leaves three of the six. Globulin may refer
  // to Total although Total comes after it.
  auto reply = import(R"([
      {"name":"Liver Panel","category":"Biochemistry","sampleType":"Serum","method":"Kinetic",
       "parameters":[{"name":"{Albumin}","unit":"g/dL","normalMin":3.5,"normalMax":5.2},
                     {"name":"{}"},{"name":"   "},{"name":"ALBUMIN","unit":"dup"},
                     {"name":"Globulin","formula":"{Total} - {Albumin}"},
                     {"name":"Total","normalMin":6.4,"normalMax":8.3}]},
      {"name":"Dengue","parameters":[{"name":"","unit":"x"}]}
  ])");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->created, 2u);

  auto all = tests();
  const CatalogTest& liver = named(all, "Liver Panel");
  EXPECT_EQ(liver.code, "LP");
  // Imported tests are numbered on from the one already stored, in list order: 1, then 2.
  EXPECT_EQ(liver.sort_order, 1);
  EXPECT_EQ(liver.method, "Kinetic");
  ASSERT_EQ(liver.parameters.size(), 3u);
  EXPECT_EQ(liver.parameters[0].name, "Albumin");
  EXPECT_EQ(liver.parameters[0].ranges.size(), 1u);
  EXPECT_EQ(liver.parameters[1].name, "Globulin");
  EXPECT_EQ(liver.parameters[1].formula, "{Total} - {Albumin}");
  EXPECT_EQ(liver.parameters[2].name, "Total");

  const CatalogTest& dengue = named(all, "Dengue");
  EXPECT_EQ(dengue.sort_order, 2);
  ASSERT_EQ(dengue.parameters.size(), 1u);
  // Its only parameter had no name and was dropped, so the test falls back to one named after
  // itself, as a bare name does.
  EXPECT_EQ(dengue.parameters[0].name, "Dengue");
  EXPECT_EQ(dengue.parameters[0].result_kind, ResultKind{TextKind{}});

  // One transaction: journal rows of both tests, one audit entry.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'catalog.import_tavrosk'"), 1);
  // One row comes from saving Existing, the other two from the import.
  EXPECT_EQ(count("SELECT count(*) FROM change_log WHERE entity = 'tests'"), 3);
}

TEST_F(TavroskImport, ACodeTakenBeforeTheWriteRollsEverythingBack) {
  auto p = plan(R"(["Urea", "Creatinine"])").value();
  // The new test has a different name, so only the code the plan chose for Creatinine now clashes.
  // The plan is not worked out again; the write itself has to notice.
  save(new_test("Urea Nitrogen", "CREATININE", {numeric_parameter("BUN")}));  // taken in between
  {
    auto g = lock();
    // tx is not committed. It is declared after the lock, so at the end of the block it closes
    // first, while the lock is still held.
    auto tx = storage::Transaction::begin(g).value();
    auto r = store_tavrosk_import(g, writer, p.queue, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(ApiError(r.error()), ApiError::validation("This code or number is already in use"));
  }
  // Only Urea Nitrogen is left; Urea, queued ahead of the clash, is gone with the transaction.
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 1);
}

}  // namespace
}  // namespace dv::catalog
