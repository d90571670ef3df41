#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "catalog_fixture.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/tests_csv.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

const std::string kHeader = "Test Name,Code,Section,Sample,Price,GST %,TAT (min),Parameters\n";

class TestsCsv : public CatalogDb {
 protected:
  Uuid save(TestSave s) {
    auto id = run_save_test(db(), writer, std::move(s));
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(Uuid{});
  }
  std::vector<CatalogTest> tests() {
    auto g = lock();
    return load_tests(g).value();
  }
  const CatalogTest* find(const std::vector<CatalogTest>& all, std::string_view code) {
    for (const auto& t : all) {
      if (t.code == code) return &t;
    }
    return nullptr;
  }
  Result<CsvImportCounts> import(const std::string& rows) {
    return run_import_tests_csv(db(), writer, kHeader + rows);
  }
  std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TestsCsv, ExportWritesHeaderAndOneLinePerLiveTest) {
  auto dest = m.dir.path / "tests.csv";
  ASSERT_TRUE(run_export_tests_csv(db(), dest));
  EXPECT_EQ(read_file(dest), kHeader);

  TestSave lipid = new_test("Lipid, Fasting", "LIPID", {numeric_parameter("HDL"), numeric_parameter("LDL")});
  lipid.test.price = 60000;
  lipid.test.gst_rate_bp = 1250;
  lipid.test.tat_minutes = 120;
  lipid.test.active = false;  // exported like an active one
  save(lipid);
  TestSave cheap = new_test("Tiny \"Test\"", "TINY", {numeric_parameter("=Value")}, "Serology");
  cheap.test.price = 5;
  cheap.test.gst_rate_bp = 1800;
  save(cheap);
  Uuid gone = save(new_test("Gone", "GONE", {numeric_parameter("Gone")}));
  exec("UPDATE tests SET deleted_at = 1 WHERE id = '" + gone.to_string() + "'");

  ASSERT_TRUE(run_export_tests_csv(db(), dest));
  EXPECT_EQ(read_file(dest), kHeader +
                                 "\"Lipid, Fasting\",LIPID,Biochemistry,Serum,600.00,12.5,120,HDL; LDL\n"
                                 "\"Tiny \"\"Test\"\"\",TINY,Serology,Serum,0.05,18,60,'=Value\n");
  // Nothing but the file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m.dir.path)) {
    if (e.path().filename().string().starts_with("tests.csv")) ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(TestsCsv, ExportFailureSaysWhyAndLeavesNoFile) {
  auto missing_folder = m.dir.path / "no-such-folder" / "tests.csv";
  auto r = run_export_tests_csv(db(), missing_folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Validation);
  EXPECT_EQ(r.error().message, "Could not save: No such file or directory (os error 2)");

  auto folder = m.dir.path / "a-folder";
  fs::create_directories(folder / "inside");
  auto over_folder = write_tests_csv_file(folder, "x");
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(over_folder.error().message.starts_with("Could not save: ")) << over_folder.error().message;
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  for (const auto& e : fs::directory_iterator(m.dir.path)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// What the export writes comes back unchanged: every row matches its test and
// saves it as it was.
TEST_F(TestsCsv, RoundTripKeepsEveryTextIncludingCommasQuotesLineBreaksAndFormulas) {
  const std::string names[] = {"Sugar, Fasting", "The \"Big\" Panel", "Two\nLines", "=1+1", "'=Quoted",
                               "+91 Line",       "@Home",            "-Minus",    "CR\rInside"};
  int i = 0;
  for (const auto& name : names) {
    TestSave s = new_test(name, "T" + std::to_string(i), {numeric_parameter("P" + std::to_string(i))},
                          i % 2 ? "=Section, \"odd\"" : "Plain");
    s.test.sample_type = i % 3 ? "\tTabbed" : "Serum";
    s.test.price = 12345 + i;
    s.test.gst_rate_bp = static_cast<std::uint32_t>(i * 125);
    s.test.tat_minutes = static_cast<std::uint32_t>(30 + i);
    save(s);
    ++i;
  }
  auto before = tests();
  auto dest = m.dir.path / "round.csv";
  ASSERT_TRUE(run_export_tests_csv(db(), dest));

  auto counts = run_import_tests_csv(db(), writer, read_file(dest));
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(*counts, (CsvImportCounts{0, 9}));
  auto after = tests();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    SCOPED_TRACE(before[k].name);
    CatalogTest expected = before[k];
    expected.version += 1;
    EXPECT_EQ(after[k], expected);
  }
}

TEST_F(TestsCsv, ImportUpdatesMatchesAndCreatesOneParameterTests) {
  TestSave cbc = new_test("Complete Blood Count", "CBC", {numeric_parameter("Hb"), numeric_parameter("PCV")},
                          "Haematology");
  cbc.test.method = "Analyser";
  cbc.test.sort_order = 4;
  save(cbc);
  save(new_test("Lipid Profile", "LIPID", {numeric_parameter("HDL")}));

  auto counts = import(
      "complete blood count,,,,350,18,+30,ignored\n"           // by name; empty section keeps the category
      " ,  , \n"                                               // blank, still counted as a row
      "Lipids,lipid,Cardiac,Plasma,,,\n"                        // by code: renamed, code kept, price 0
      "'=Glucose Fasting,glu,Biochemistry,Fluoride,80.5,5\n");  // new, guard removed, code upper-cased
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(*counts, (CsvImportCounts{1, 2}));

  auto all = tests();
  const CatalogTest* c = find(all, "CBC");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "complete blood count");
  EXPECT_EQ(c->category, "Haematology");
  EXPECT_EQ(c->method, "Analyser");
  EXPECT_EQ(c->sort_order, 4);
  EXPECT_EQ(c->price, 35000);
  EXPECT_EQ(c->gst_rate_bp, 1800);
  EXPECT_EQ(c->tat_minutes, 30u);
  EXPECT_EQ(c->parameters.size(), 2u);

  const CatalogTest* l = find(all, "LIPID");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name, "Lipids");
  EXPECT_EQ(l->category, "Cardiac");
  EXPECT_EQ(l->sample_type, "Plasma");
  EXPECT_EQ(l->price, 0);
  EXPECT_EQ(l->tat_minutes, 0u);

  const CatalogTest* g = find(all, "GLU");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "=Glucose Fasting");
  EXPECT_EQ(g->price, 8050);
  EXPECT_EQ(g->gst_rate_bp, 500);
  EXPECT_EQ(g->sort_order, 0);
  ASSERT_EQ(g->parameters.size(), 1u);
  EXPECT_EQ(g->parameters[0].name, "=Glucose Fasting");
  EXPECT_EQ(g->parameters[0].result_kind, ResultKind{NumericKind{1}});
  EXPECT_TRUE(g->parameters[0].ranges.empty());
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'catalog.test_save'"), 5);
}

TEST_F(TestsCsv, TheFirstListedTestThatMatchesEitherWayIsUpdated) {
  save(new_test("Alpha", "B", {numeric_parameter("One")}, "A"));  // listed first
  save(new_test("Beta", "A", {numeric_parameter("Two")}, "B"));
  ASSERT_TRUE(import("Beta,b,,,1\n"));
  auto all = tests();
  EXPECT_EQ(find(all, "B")->name, "Beta");
  EXPECT_EQ(find(all, "B")->price, 100);
  EXPECT_EQ(find(all, "A")->price, 25000);
}

TEST_F(TestsCsv, HeaderIsSkippedWhateverItHoldsAndEmptyFilesImportNothing) {
  EXPECT_EQ(run_import_tests_csv(db(), writer, "").value(), (CsvImportCounts{0, 0}));
  EXPECT_EQ(run_import_tests_csv(db(), writer, kHeader).value(), (CsvImportCounts{0, 0}));
  EXPECT_EQ(run_import_tests_csv(db(), writer, "Urea,UREA,,,100\n").value(), (CsvImportCounts{0, 0}));
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 0);
}

TEST_F(TestsCsv, RowErrorsNameTheRowAndKeepEarlierRows) {
  save(new_test("Calcium", "CA", {numeric_parameter("Calcium")}));
  struct Case {
    const char* what;
    std::string rows;
    ApiError expected;
  };
  const Case cases[] = {
      {"bad price", "Urea,,,,.5\n", ApiError::validation("row 3: bad price")},
      {"three decimals", "Urea,,,,350.505\n", ApiError::validation("row 3: bad price")},
      {"bad gst", "Urea,,,,1,lots\n", ApiError::validation("row 3: bad GST %")},
      {"bad tat", "Urea,,,,1,0,1.5\n", ApiError::validation("row 3: bad TAT")},
      {"negative tat", "Urea,,,,1,0,-5\n", ApiError::validation("row 3: bad TAT")},
      {"rule of a new test", "Urea,1X\n", ApiError::validation(
                                              "row 3: code must start with a letter and use A-Z, 0-9, _ (max 16)")},
      {"code in use", "Calcium Ionised,CAI\nIonised Calcium,CAI\n",
       ApiError::validation("row 4: This code or number is already in use")},
      {"negative price of a new test", "Refund,,,,-10\n", {ErrorCode::Validation, ""}},
      {"unterminated quote", "\"Urea,,,,1\nKidney,,,,1\n", ApiError::validation("row 3: unterminated quote")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 2 is a good row that stays saved.
    auto r = import("Calcium,,,,111\n" + c.rows);
    ASSERT_FALSE(r);
    if (c.expected.message.empty()) {
      EXPECT_EQ(r.error().code, c.expected.code);
      EXPECT_TRUE(r.error().message.starts_with("row 3: database: ")) << r.error().message;
    } else {
      EXPECT_EQ(r.error(), c.expected);
    }
    EXPECT_EQ(one("SELECT price FROM tests WHERE code = 'CA'"), "11100");
    exec("UPDATE tests SET price = 0 WHERE code = 'CA'");
  }
}

TEST_F(TestsCsv, ASecondRowForTheSameTestConflictsAndStopsTheImport) {
  save(new_test("Calcium", "CA", {numeric_parameter("Calcium")}));
  auto r = import("Calcium,,,,1\nCALCIUM,,,,2\nUrea,,,,3\n");
  ASSERT_FALSE(r);
  // An update's error is the save's own, without a row number.
  EXPECT_EQ(r.error(), ApiError(ErrorCode::Conflict, "record was changed by someone else; reload and try again"));
  EXPECT_EQ(one("SELECT price FROM tests WHERE code = 'CA'"), "100");
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 1);
}

TEST_F(TestsCsv, TheGateRunsBeforeEverySave) {
  save(new_test("Calcium", "CA", {numeric_parameter("Calcium")}));
  int calls = 0;
  auto gate = [&]() -> Result<void> {
    if (++calls == 2) return std::unexpected(ApiError(ErrorCode::Locked, "Screen locked — enter your password"));
    return {};
  };
  auto r = run_import_tests_csv(db(), writer, kHeader + "Urea,,,,1\nCreatinine,,,,2\n", gate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::validation("row 3: Screen locked — enter your password"));
  calls = 1;
  auto update = run_import_tests_csv(db(), writer, kHeader + "Calcium,,,,1\n", gate);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), ApiError(ErrorCode::Locked, "Screen locked — enter your password"));
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 2);
}

TEST(TestsCsvCounts, AnswerIsAPairOfNumbers) {
  EXPECT_EQ(csv_import_counts_json({3, 4}), "[3,4]");
}

}  // namespace
}  // namespace dv::catalog
