// The catalogue against plain SQLite doing the same reads or writes in the
// same run:
//   - catalog_load: load_tests on 3 000 tests x 12 parameters x 4 ranges
//     (three queries merged in memory) against one joined SELECT of the same
//     rows;
//   - catalog_load_resaved: the same 3 000 tests after each was saved ten
//     more times, so that ten dead range rows lie beside every live one;
//   - csv_import: run_import_tests_csv of 5 000 new rows (one save, transaction
//     and audit entry per row) against 5 000 single-row commits of plain
//     inserts of a test and its parameter;
//   - tavrosk_import: 10 000 tests of 3 parameters each (read, mapped,
//     checked, written in one transaction with the journal) against plain
//     inserts of the same rows in one transaction;
//   - formula_eval: one million evaluations of the starter catalogue's
//     formulas against the same arithmetic written in C++.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/catalog/catalog_write.h"
#include "dv/app/catalog/tavrosk_import.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"
#include "dv/storage/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dv::storage;
using namespace dv::catalog;

// The user id is generated at start-up, so it differs from run to run. Within one run, fill,
// resave and both imports write as this one identity.
const WriterIdentity kWriter = WriterIdentity::of({"org", "branch", "device"}, dv::new_uuid_v7());

// Fixes the shared base's arguments, so that the program's side and the plain SQL side of an
// import start from databases made alike.
struct BenchDb : dv::bench::BenchDb {
  BenchDb() : dv::bench::BenchDb(true, "catalog-bench") {}
};

// Builds one test from its number alone, so a catalogue has the same content in each run. The code
// carries i and is therefore unique within a fill. No id is set, which is how a new test differs
// from the saves resave makes.
TestSave sample_test(int i, int parameters, int ranges) {
  TestSave s;
  // Positional, in the order resave spells out: code, name, category, sample type, method, price,
  // GST rate, minutes to report, sort order, active. Here the method is empty, the price 25000,
  // the rate 0, the time 60 minutes, and i doubles as the sort order.
  s.test = {"T" + std::to_string(i), "Test number " + std::to_string(i), "Section " + std::to_string(i % 7),
            "Serum", "", 25000, 0, 60, i, true};
  for (int p = 0; p < parameters; ++p) {
    ParameterInput in;
    in.name = "Parameter " + std::to_string(p);
    in.unit = "mg/dL";
    in.result_kind = NumericKind{1};
    for (int r = 0; r < ranges; ++r) {
      RefRange band;
      // Bands start a year apart and shift by one: r = 0 starts at day 0 with 10 to 20, r = 3 at
      // day 1095 with 13 to 23.
      band.age_min_days = static_cast<std::uint32_t>(r * 365);
      band.low = 10 + r;
      band.high = 20 + r;
      in.ranges.push_back(band);
    }
    s.parameters.push_back(std::move(in));
  }
  return s;
}

// Writes the tests straight through the writers, 500 to a transaction.
std::vector<dv::Uuid> fill(Database& db, int tests, int parameters, int ranges) {
  std::vector<dv::Uuid> ids;
  auto g = lock_database(db).value();
  // The step and the std::min below must use the same batch size. 3000 tests make six commits; a
  // count of 1200 would make 500, 500 and 200.
  for (int done = 0; done < tests; done += 500) {
    auto tx = Transaction::begin(g).value();
    for (int i = done; i < std::min(tests, done + 500); ++i) {
      TestSave s = sample_test(i, parameters, ranges);
      ids.push_back(save_checked_test(g, kWriter, s).value());
    }
    tx.commit().value();
  }
  return ids;
}

// Saves every test again, as an editor would, `times` times.
void resave(Database& db, int times) {
  // Held over all the rounds, and taken even when times is 0, in which case nothing is written and
  // the catalogue stays as fill left it.
  auto g = lock_database(db).value();
  for (int round = 0; round < times; ++round) {
    // Read again in each round, because every save passes the version it was loaded with; the list
    // of an earlier round would carry versions from before that round's saves.
    auto tests = load_tests(g).value();
    auto tx = Transaction::begin(g).value();
    for (const auto& t : tests) {
      TestSave s;
      s.id = t.id;
      s.version = t.version;
      s.test = {t.code, t.name, t.category, t.sample_type, t.method, t.price, t.gst_rate_bp, t.tat_minutes,
                t.sort_order, t.active};
      // The parameters go back with their own ids and their ranges unchanged, so the live content
      // stays the same while the replaced range rows pile up. At 3000 x 12 x 4 there are 144,000
      // live ranges, and ten rounds leave 1,440,000 dead ones beside them.
      for (const auto& p : t.parameters) {
        s.parameters.push_back(
            {p.id, p.name, p.code, p.unit, p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, p.ranges});
      }
      save_checked_test(g, kWriter, s).value();
    }
    tx.commit().value();
  }
}

// One SELECT of the same live rows, every column read.
std::size_t plain_select(DatabaseGuard& g) {
  // The test on r.deleted_at sits in the ON clause: in the WHERE clause it would drop a parameter
  // whose ranges are all deleted, as the join would find only dead rows for it. The inner join
  // leaves out tests without parameters, which fill never makes here. Each test's columns come
  // back once per range, 48 times with 12 parameters of 4 ranges.
  auto st = g.conn()
                .prepare(
                    "SELECT t.id, t.version, t.code, t.name, t.category, t.sample_type, t.method, t.price, "
                    "t.gst_rate_bp, t.tat_minutes, t.sort_order, t.active, p.id, p.position, p.name, p.code, p.unit, "
                    "p.result_kind, p.normal_text, p.formula, p.remarks, p.delta_pct, r.sex, r.age_min_days, "
                    "r.age_max_days, r.low, r.high, r.critical_low, r.critical_high, r.display_text "
                    "FROM tests t JOIN test_parameters p ON p.test_id = t.id AND p.deleted_at IS NULL "
                    "LEFT JOIN test_ranges r ON r.parameter_id = p.id AND r.deleted_at IS NULL "
                    "WHERE t.deleted_at IS NULL")
                .value();
  // Only a sink: adding up text lengths and numbers forces every column to be fetched, and the
  // caller hands the total to DoNotOptimize. The value itself means nothing.
  std::size_t bytes = 0;
  while (st.step().value()) {
    for (int c = 0; c < st.column_count(); ++c) {
      if (st.column_type(c) == 3 /* SQLITE_TEXT */) {
        bytes += st.column_text(c).size();
      } else {
        bytes += static_cast<std::size_t>(st.column_double(c));
      }
    }
  }
  return bytes;
}

// Filling and re-saving take far longer than the loads they prepare: each
// catalogue is built once and shared by the runs that read it.
Database& prepared(int tests, int resaves) {
  // Keyed by test count and number of re-saves; the 12 parameters and 4 ranges are fixed below and
  // not part of the key, so varying them would need a wider one. An empty pointer marks a
  // catalogue not built yet. The four Load benchmarks need two databases, (3000, 0) and (3000,
  // 10), which live until the program exits.
  static std::map<std::pair<int, int>, std::unique_ptr<BenchDb>> built;
  auto& slot = built[{tests, resaves}];
  if (!slot) {
    slot = std::make_unique<BenchDb>();
    fill(*slot->db, tests, 12, 4);
    resave(*slot->db, resaves);
  }
  return *slot->db;
}

void Load(benchmark::State& state, int tests, int resaves, bool ours) {
  // Building and locking happen before the loop and stay out of the timing. The library may call
  // this function several times while it looks for an iteration count, and the cache in prepared
  // keeps that from filling the database again.
  auto g = lock_database(prepared(tests, resaves)).value();
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(load_tests(g).value());
    } else {
      benchmark::DoNotOptimize(plain_select(g));
    }
  }
  // Counts tests, not joined rows, so both sides report the same unit.
  state.SetItemsProcessed(state.iterations() * tests);
}

// Row 7 reads "Imported test 7,I7,Biochemistry,Serum,350.00,18,60," with the last field empty. The
// plain inserts in CsvImport hold the same values in stored form, 35000 and 1800, so a change here
// must be made there too.
std::string csv_rows(int rows) {
  std::string text(kTestsCsvHeader);
  text += '\n';
  for (int i = 0; i < rows; ++i) {
    text += "Imported test " + std::to_string(i) + ",I" + std::to_string(i) + ",Biochemistry,Serum,350.00,18,60,\n";
  }
  return text;
}

// Sizes the text, the plain loop and the check on the created count, which must agree.
constexpr int kCsvRows = 5'000;

void CsvImport(benchmark::State& state, bool ours) {
  const std::string text = csv_rows(kCsvRows);
  for (auto _ : state) {
    // Making the database is not timed. Each iteration needs an empty one, since the same codes
    // are imported every time and all of them must count as created.
    state.PauseTiming();
    BenchDb b;
    state.ResumeTiming();
    if (ours) {
      auto counts = run_import_tests_csv(*b.db, kWriter, text).value();
      // An import that creates fewer rows would look fast, so the run is marked as failed instead
      // of reporting a time.
      if (counts.created != kCsvRows) state.SkipWithError("rows not created");
    } else {
      auto g = lock_database(*b.db).value();
      // Prepared once, outside the row loop, and declared after the guard, so both statements are
      // destroyed before the lock is released.
      auto test = g.conn()
                      .prepare("INSERT INTO tests(id, org_id, branch_id, device_id, created_at, updated_at, code, "
                               "name, category, sample_type, price, gst_rate_bp, tat_minutes) VALUES "
                               "(?1, 'o', 'b', 'd', 0, 0, ?2, ?3, 'Biochemistry', 'Serum', 35000, 1800, 60)")
                      .value();
      auto parameter = g.conn()
                           .prepare("INSERT INTO test_parameters(id, org_id, branch_id, device_id, created_at, "
                                    "updated_at, test_id, position, name, result_kind) VALUES "
                                    "(?1, 'o', 'b', 'd', 0, 0, ?2, 0, ?3, '{\"kind\":\"numeric\",\"decimals\":1}')")
                           .value();
      for (int i = 0; i < kCsvRows; ++i) {
        // One transaction per row, to match the import's commit per row; a single one around the
        // loop would compare 5,000 commits with one.
        auto tx = Transaction::begin(g).value();
        dv::Uuid id = dv::new_uuid_v7();
        std::string name = "Imported test " + std::to_string(i);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before each bind. On the first pass it has nothing to undo.
        test.reset();
        test.bind_all(id, "I" + std::to_string(i), name).value();
        test.run().value();
        parameter.reset();
        parameter.bind_all(dv::new_uuid_v7(), id, name).value();
        parameter.run().value();
        tx.commit().value();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCsvRows);
}

constexpr int kTavroskTests = 10'000;

// Builds a JSON array with a comma before each element but the first. Every test has a plain
// parameter, one with an extra range for males from 18 years, and one computed by a formula from
// the other two. The adjacent raw strings are joined by the compiler before the + applies, so the
// number lands inside the quoted name.
std::string tavrosk_list() {
  std::string text = "[";
  for (int i = 0; i < kTavroskTests; ++i) {
    if (i) text += ",";
    text += R"({"name":"Assay)" + std::to_string(i) +
            R"(","price":250.5,"gstRate":18,"tatMinutes":90,"category":"Biochemistry","sampleType":"Serum",)"
            R"("parameters":[{"name":"Albumin","unit":"g/dL","normalMin":3.5,"normalMax":5.2},)"
            R"({"name":"Total","unit":"g/dL","normalMin":6.4,"normalMax":8.3,)"
            R"("ranges":[{"sex":"male","ageMinYears":18,"normalMin":6.6,"normalMax":8.3}]},)"
            R"({"name":"Globulin","formula":"{Total} - {Albumin}"}]})";
  }
  return text + "]";
}

void TavroskImport(benchmark::State& state, bool ours) {
  const std::string text = tavrosk_list();
  for (auto _ : state) {
    state.PauseTiming();
    BenchDb b;
    state.ResumeTiming();
    if (ours) {
      auto reply = run_import_tavrosk(*b.db, kWriter, text).value();
      if (reply.created != kTavroskTests) state.SkipWithError("tests not created");
    } else {
      // The rows the import writes: a test, three parameters, four ranges.
      auto g = lock_database(*b.db).value();
      // One transaction around all the rows, unlike the plain side of CsvImport, because this
      // import commits once.
      auto tx = Transaction::begin(g).value();
      auto test = g.conn()
                      .prepare("INSERT INTO tests(id, org_id, branch_id, device_id, created_at, updated_at, code, "
                               "name, category, sample_type, price, gst_rate_bp, tat_minutes) VALUES "
                               "(?1, 'o', 'b', 'd', 0, 0, ?2, ?3, 'Biochemistry', 'Serum', 25050, 1800, 90)")
                      .value();
      auto parameter = g.conn()
                           .prepare("INSERT INTO test_parameters(id, org_id, branch_id, device_id, created_at, "
                                    "updated_at, test_id, position, name, result_kind) VALUES "
                                    "(?1, 'o', 'b', 'd', 0, 0, ?2, ?3, ?4, '{\"kind\":\"numeric\",\"decimals\":1}')")
                           .value();
      // The limits are constants, as only the number and shape of the rows matter to the timing.
      auto range = g.conn()
                       .prepare("INSERT INTO test_ranges(id, org_id, branch_id, device_id, created_at, updated_at, "
                                "parameter_id, low, high) VALUES (?1, 'o', 'b', 'd', 0, 0, ?2, 3.5, 5.2)")
                       .value();
      for (int i = 0; i < kTavroskTests; ++i) {
        dv::Uuid id = dv::new_uuid_v7();
        test.reset();
        test.bind_all(id, "ASSAY" + std::to_string(i), "Assay" + std::to_string(i)).value();
        test.run().value();
        for (int p = 0; p < 3; ++p) {
          dv::Uuid pid = dv::new_uuid_v7();
          parameter.reset();
          parameter.bind_all(pid, id, p, "Parameter " + std::to_string(p)).value();
          parameter.run().value();
          // The middle parameter gets two ranges and the others one: 1 + 2 + 1 = 4 a test. With
          // 10,000 tests that is 30,000 parameters and 40,000 ranges, 80,000 rows in all. Parents
          // are inserted before the rows that carry their ids.
          for (int r = 0; r < (p == 1 ? 2 : 1); ++r) {
            range.reset();
            range.bind_all(dv::new_uuid_v7(), pid).value();
            range.run().value();
          }
        }
      }
      tx.commit().value();
    }
  }
  state.SetItemsProcessed(state.iterations() * kTavroskTests);
}

}  // namespace

// The first of each pair to run builds the catalogue and the second reuses it, so both read the
// very same file.
BENCHMARK_CAPTURE(Load, ours, 3000, 0, true)->Name("catalog_load/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, baseline, 3000, 0, false)->Name("catalog_load/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, ours, 3000, 10, true)->Name("catalog_load_resaved/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, baseline, 3000, 10, false)
    ->Name("catalog_load_resaved/baseline")->Unit(benchmark::kMillisecond);
// A single iteration, since each one imports the whole list into a new database; the time shown is
// that of one import, not an average.
BENCHMARK_CAPTURE(CsvImport, ours, true)->Name("csv_import/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CsvImport, baseline, false)
    ->Name("csv_import/baseline")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TavroskImport, ours, true)
    ->Name("tavrosk_import/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TavroskImport, baseline, false)
    ->Name("tavrosk_import/baseline")->Iterations(1)->Unit(benchmark::kMillisecond);
