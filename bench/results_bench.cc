// Results, verification and reports on a lab written by dv_datagen (see
// generated_lab.h), through the program's own services on the encrypted file
// and on its unencrypted copy:
//   - delta_query / delta_query_naive: the previous value of a common
//     parameter for the lab's most frequent patient, patient-first as the
//     program runs it and written the plain way (both plans are printed);
//   - save_results_hold / save_results_command: a sheet of 5 tests × 8
//     parameters (10 delta-checked, 3 formulas) submitted for a patient with
//     30 or more earlier orders: the transaction under the lock, and the
//     whole command with its report version;
//   - report_data_15: the report of a 15-test order (print count and entry);
//   - report_version_1MB: a stored version whose snapshot is 1 MB;
//   - pending_verification;
//   - release_pending_200: 200 orders released at once; max_hold_ms is the
//     longest a second thread waited for the database meanwhile.
// Then, untimed, the snapshot's bytes per version without a logo and with a
// 200 KB logo and two 300 KB signatures, and the file's growth per 1 000
// versions, the change_log copy included (measured in a transaction that is
// rolled back).
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/create_order.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/results/release_results.h"
#include "dv/app/results/report_builder.h"
#include "dv/app/results/report_commands.h"
#include "dv/app/results/report_issue.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/app/results/save_results.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/codec.h"
#include "dv/domain/results/report_data.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/transaction.h"
#include "lab_timing.h"

namespace {

using namespace dv;
using namespace dv::bench;

// Holds the lock for this one query and gives it back on return, so callers can go on to services
// that take the lock themselves. No match gives an empty vector, which the callers' at(0) turns
// into an exception.
std::vector<Uuid> ids(LabCopy& c, const std::string& sql) {
  auto g = storage::lock_database(c.app->db).value();
  auto st = g.conn().prepare(sql).value();
  std::vector<Uuid> out;
  while (st.step().value()) out.push_back(db::get_uuid(st, 0).value());
  return out;
}

// Reads only the first column of the first row, so the query must yield a row whatever the data,
// as count(*) does.
std::int64_t number(LabCopy& c, const std::string& sql) {
  auto g = storage::lock_database(c.app->db).value();
  auto st = g.conn().prepare(sql).value();
  st.step().value();
  return st.column_int(0);
}

// Counts completed orders only. Bookings made later can change who comes first, so callers that
// need the same patient again keep the id.
Uuid frequent_patient(LabCopy& c) {
  return ids(c, "SELECT patient_id FROM orders WHERE status = 'completed' GROUP BY patient_id "
                "ORDER BY count(*) DESC LIMIT 1")
      .at(0);
}

// Tests by code: T001, T004, T007 end in a formula; all check two deltas.
std::vector<Uuid> tests_by_code(LabCopy& c, const std::vector<std::string>& codes) {
  // The ids come back in the order of the codes, and an unknown code throws from at(0) instead of
  // leaving a shorter list.
  std::vector<Uuid> out;
  for (const auto& code : codes) out.push_back(ids(c, "SELECT id FROM tests WHERE code = '" + code + "'").at(0));
  return out;
}

// Goes through the program's own create_order, so the order has its samples, rows and invoice as a
// real booking would. The reason of a refusal is printed first, because value() has no order to
// return then.
orders::OrderDetail book(LabCopy& c, const Uuid& patient, const std::vector<Uuid>& tests) {
  orders::CreateOrder in;
  in.patient_id = patient;
  for (const Uuid& t : tests) in.items.push_back({"test", t});
  auto d = orders::create_order(*c.app, c.owner, in);
  if (!d) std::printf("the booking was refused: %s\n", d.error().message.c_str());
  return std::move(d).value();
}

// Writes a count of tenths with one decimal: 137 gives "13.7" and 100 gives "10.0". It is meant
// for values of zero or more.
std::string tenths(std::int64_t v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); }

// Every typed row of the order, values in the band with a little spread.
results::SaveResults sheet(LabCopy& c, const Uuid& order_id, std::size_t seed) {
  results::SaveResults in;
  in.order_id = order_id;
  in.submit = true;
  auto g = storage::lock_database(c.app->db).value();
  // The sheet carries the version the order has at this moment, so it is built after the booking
  // and just before its one use.
  in.version = orders::load_order(g, order_id).value().version;
  std::size_t k = seed;
  const auto rows = results::load_order_results(g, order_id).value();
  for (const auto& row : rows) {
    // Formula rows get no entry. The values run from 10.0 to 19.9: seed 1 gives 37, so "13.7",
    // then 74, so "17.4", then 111 % 100 = 11, so "11.1". As 37 and 100 share no factor, 100
    // entries in a row all differ.
    if (!row.formula) in.entries.push_back({row.id, tenths(100 + static_cast<std::int64_t>((k++ * 37) % 100))});
  }
  return in;
}

// Reads all settings, changes one and writes them all back in one transaction, so the other
// settings keep their values.
void set_verification(LabCopy& c, bool on) {
  auto g = storage::lock_database(c.app->db).value();
  auto tx = storage::Transaction::begin(g).value();
  auto s = app::read_settings(g).value();
  s.require_verification = on;
  app::store_settings(g, s).value();
  tx.commit().value();
}

// With 8 parameters in each of the five tests and three formulas among them, sheet() types 37 of
// the 40 rows.
const std::vector<std::string> kSheetTests{"T001", "T004", "T007", "T002", "T003"};

// The patient gets completed orders of the sheet's tests until 30 exist.
Uuid patient_with_history(LabCopy& c) {
  // Kept by the address of the copy, as the encrypted and the plain file each need their own
  // bookings. Later calls cost a map lookup.
  static std::map<LabCopy*, Uuid> done;
  if (auto it = done.find(&c); it != done.end()) return it->second;
  const Uuid patient = frequent_patient(c);
  const auto tests = tests_by_code(c, kSheetTests);
  // The count is read once and n then follows the bookings: a patient with 27 completed orders
  // gets three more, for n = 27, 28 and 29. n is also the seed, so the values differ from one
  // order to the next.
  for (std::int64_t n = number(c, "SELECT count(*) FROM orders WHERE status = 'completed' AND patient_id = '" +
                                       patient.to_string() + "'");
       n < 30; ++n) {
    const auto d = book(c, patient, tests);
    results::save_results(*c.app, c.owner, sheet(c, d.order.id, static_cast<std::size_t>(n))).value();
  }
  done[&c] = patient;
  return patient;
}

// A completed 15-test order per copy.
Uuid report_order(LabCopy& c) {
  // One order per copy, booked and submitted on the first call; the report benchmarks then all
  // read the same order.
  static std::map<LabCopy*, Uuid> done;
  if (auto it = done.find(&c); it != done.end()) return it->second;
  // Sorting by code makes the choice the same in both copies, which keeps the two reports
  // comparable.
  const auto tests = ids(c, "SELECT id FROM tests WHERE active = 1 AND deleted_at IS NULL ORDER BY code LIMIT 15");
  const auto d = book(c, frequent_patient(c), tests);
  results::save_results(*c.app, c.owner, sheet(c, d.order.id, 1)).value();
  done[&c] = d.order.id;
  return d.order.id;
}

// Builds the report from the stored rows under the lock, without the print count and entry that
// print_report adds.
results::ReportData report_of(LabCopy& c, const Uuid& order_id) {
  auto g = storage::lock_database(c.app->db).value();
  return results::build_report_data(g, order_id, c.app->clock.now_ms()).value();
}

// Base64 turns 3 bytes into 4 characters, so the text is a third longer than the size asked for:
// 750 * 1024 = 768 000 bytes give 1 024 000 characters and the short prefix. The bytes are filler,
// not a picture.
std::string data_url(std::size_t bytes) {
  return "data:image/png;base64," + base64_encode(std::vector<std::uint8_t>(bytes, 0x5a));
}

// The order's next version with this snapshot; its number.
std::int64_t store_version(LabCopy& c, const Uuid& order_id, const std::string& snapshot) {
  const auth::Actor actor = auth::require_permission(*c.app, c.owner, auth::Permission::results_enter).value();
  auto g = storage::lock_database(c.app->db).value();
  // The number is read and the row inserted under one hold of the lock, so no other writer can
  // take the number in between.
  const std::int64_t next = orders::load_order(g, order_id).value().report_version + 1;
  results::insert_report_version(g, actor, order_id, next, std::nullopt, snapshot, results::amendment_key(order_id))
      .value();
  return next;
}

// EXPLAIN QUERY PLAN does not run the query, so the parameters can stay unbound; column 3 of its
// rows is the readable detail.
void print_plan(LabCopy& c, const std::string& title, const std::string& sql) {
  auto g = storage::lock_database(c.app->db).value();
  auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql).value();
  std::printf("%s:\n", title.c_str());
  while (st.step().value()) std::printf("  %s\n", st.column_text(3).c_str());
}

// Asks in one joined statement what the program splits into a walk over the patient's orders and a
// probe of each. ?1 is the patient, ?2 the parameter and ?3 the order left out of the search.
// Deleted rows, empty values and cancelled tests do not count as a previous value.
const std::string kNaiveDelta =
    "SELECT r.value, o.completed_at FROM results r JOIN orders o ON o.id = r.order_id "
    "WHERE o.patient_id = ?1 AND r.parameter_id = ?2 AND o.id <> ?3 AND o.status = 'completed' "
    "AND r.deleted_at IS NULL AND r.value <> '' "
    "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL) "
    "ORDER BY o.completed_at DESC LIMIT 1";

// The order is the one whose previous value is sought, so the search must pass over it.
struct DeltaArgs {
  Uuid patient, parameter, order;
};

DeltaArgs delta_args(LabCopy& c) {
  static std::map<LabCopy*, DeltaArgs> done;
  if (auto it = done.find(&c); it != done.end()) return it->second;
  DeltaArgs a;
  // This has to come first: it may book orders, and the query for the newest order below must see
  // them.
  a.patient = patient_with_history(c);
  a.parameter = ids(c, "SELECT p.id FROM test_parameters p JOIN tests t ON t.id = p.test_id "
                       "WHERE t.code = 'T001' AND p.name = 'P1'")
                    .at(0);
  a.order = ids(c, "SELECT id FROM orders WHERE patient_id = '" + a.patient.to_string() +
                       "' ORDER BY ordered_at DESC LIMIT 1")
                .at(0);
  done[&c] = a;
  // Reached only on the first call for a copy, so each plan is printed once per copy and not once
  // per iteration.
  print_plan(c, "delta query plan (the program's orders, newest first)", std::string(results::previous_orders_sql));
  print_plan(c, "delta query plan (the program's probe of one order)", std::string(results::previous_value_sql));
  print_plan(c, "delta query plan (written plainly)", kNaiveDelta);
  return a;
}

// Untimed figures, printed once.
void report_sizes() {
  // Measures the encrypted copy only; nothing here is compared with the plain one.
  LabCopy& c = GeneratedLab::get().ours;
  const Uuid order = report_order(c);
  results::ReportData plain = report_of(c, order);
  results::ReportData heavy = plain;
  // In base64 the logo takes about 273 000 characters and each signature 409 600, so the heavy
  // snapshot is about 1.09 MB longer than the plain one.
  heavy.lab.logo_data_url = data_url(200 * 1024);
  for (const char* role : {"Tested by", "Verified by"}) {
    heavy.signatories.push_back({role, "Dr Meena Iyer", "MD Pathology", "KMC 40213",
                                 base64_encode(std::vector<std::uint8_t>(300 * 1024, 0x33))});
  }
  const std::string small = results::report_data_to_text(plain);
  const std::string big = results::report_data_to_text(heavy);
  std::printf("report bytes per version: %zu without a logo, %zu with a 200 KB logo and two 300 KB signatures\n",
              small.size(), big.size());
  const auth::Actor actor = auth::require_permission(*c.app, c.owner, auth::Permission::results_enter).value();
  // The large snapshot is written only 50 times, and the growth is scaled to 1 000 versions below:
  // 50 versions that add 100 MB are printed as 2 000 MB.
  for (auto [snapshot, versions] : {std::pair{&small, 1000}, std::pair{&big, 50}}) {
    auto g = storage::lock_database(c.app->db).value();
    auto page = [&](const char* what) {
      auto st = g.conn().prepare(std::string("PRAGMA ") + what).value();
      st.step().value();
      return st.column_int(0);
    };
    // Both page counts are taken inside this transaction, where SQLite already counts the pages it
    // has added. The rollback then gives the second round the same starting point as the first.
    auto tx = storage::Transaction::begin(g).value();
    const std::int64_t before = page("page_count");
    // Read once and counted up in the loop: an order at version 1 gets 2 to 1 001. After the
    // rollback the second round starts from the same number.
    std::int64_t next = orders::load_order(g, order).value().report_version;
    for (int i = 0; i < versions; ++i) {
      ++next;
      results::store_report_version(g, actor, order, next, std::nullopt, *snapshot, results::amendment_key(order))
          .value();
    }
    const double grown = static_cast<double>((page("page_count") - before) * page("page_size"));
    std::printf("growth per 1 000 versions of %zu bytes (versions and change_log): %.1f MB\n", snapshot->size(),
                grown * 1000 / versions / 1e6);
    tx.rollback();
  }
}

// The registrations run while this constant is initialised, before main, so the benchmarks are
// known by the time main runs them.
const bool registered = [] {
  register_lab_pair("delta_query", 200, [](LabCopy& c, std::size_t) {
    const DeltaArgs a = delta_args(c);
    auto g = storage::lock_database(c.app->db).value();
    return results::previous_result_value(g, a.patient, a.parameter, a.order).has_value();
  });
  register_lab_pair("delta_query_naive", 50, [](LabCopy& c, std::size_t) {
    const DeltaArgs a = delta_args(c);
    auto g = storage::lock_database(c.app->db).value();
    auto st = g.conn().prepare_cached(kNaiveDelta).value();
    st.bind(1, a.patient).value();
    st.bind(2, a.parameter).value();
    st.bind(3, a.order).value();
    // True when the statement ran, whether or not it found a row.
    return st.step().has_value();
  });

  // One fresh order of the sheet's tests before each call.
  static std::map<LabCopy*, results::SaveResults> next_sheet;
  // Runs before each call and hands the sheet over through next_sheet. Each call needs a new
  // order, because saving submits the sheet and a second save would meet an order already filled
  // in.
  auto fresh_sheet = [](LabCopy& c, std::size_t i) {
    const Uuid patient = patient_with_history(c);
    const auto d = book(c, patient, tests_by_code(c, kSheetTests));
    next_sheet[&c] = sheet(c, d.order.id, i + 7);
    return true;
  };
  register_lab_pair(
      "save_results_hold", 30,
      [](LabCopy& c, std::size_t) {
        const auth::Actor actor = auth::require_permission(*c.app, c.owner, auth::Permission::results_enter).value();
        // The permission is checked before the lock is taken, so the hold covers the save alone.
        auto g = storage::lock_database(c.app->db).value();
        const results::SaveContext context{actor, c.app->clock.now_ms(), false, false};
        return results::save_order_results(g, next_sheet[&c], context).has_value();
      },
      fresh_sheet);
  register_lab_pair(
      "save_results_command", 30,
      [](LabCopy& c, std::size_t) { return results::save_results(*c.app, c.owner, next_sheet[&c]).has_value(); },
      fresh_sheet);

  // The order is booked by the first call to report_order; after that the lookup adds next to
  // nothing to the printing.
  register_lab_pair("report_data_15", 40, [](LabCopy& c, std::size_t) {
    return results::print_report(*c.app, c.owner, report_order(c)).has_value();
  });
  static std::map<LabCopy*, std::int64_t> big_version;
  register_lab_pair(
      "report_version_1MB", 40,
      [](LabCopy& c, std::size_t) {
        return results::load_report_version(*c.app, c.owner, report_order(c), big_version[&c]).has_value();
      },
      [](LabCopy& c, std::size_t i) {
        // Only the first preparation builds and stores the large version; the later calls load
        // that same one by the number kept in big_version.
        if (i > 0) return true;
        results::ReportData r = report_of(c, report_order(c));
        r.lab.logo_data_url = data_url(750 * 1024);  // about 1 MB of text
        big_version[&c] = store_version(c, report_order(c), results::report_data_to_text(r));
        return true;
      });
  register_lab_pair("pending_verification", 200, [](LabCopy& c, std::size_t) {
    return results::pending_verification(*c.app, c.owner).has_value();
  });

  static std::map<LabCopy*, double> longest_wait;
  register_lab_pair(
      "release_pending_200", 1,
      [](LabCopy& c, std::size_t) {
        // The flag is atomic because both threads use it. longest is a plain double: only the
        // probe writes it, and it is read after join.
        std::atomic<bool> stop = false;
        double longest = 0;
        std::thread probe([&] {
          // Takes the lock and lets it go at once, over and over, so the longest try shows how
          // long another user of the database would have waited. The pause of 200 microseconds
          // leaves the lock free between tries.
          while (!stop) {
            const auto start = std::chrono::steady_clock::now();
            { auto g = storage::lock_database(c.app->db).value(); }
            longest = std::max(longest,
                               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        });
        const bool ok = results::release_pending(*c.app, c.owner).has_value();
        // Must be set before join, or the probe would loop on and join would never return.
        stop = true;
        probe.join();
        std::printf("release_pending_200 %s: longest wait for the lock %.1f ms\n",
                    &c == &GeneratedLab::get().ours ? "ours" : "baseline", longest);
        return ok;
      },
      [](LabCopy& c, std::size_t) {
        // Verification is on while the sheets are submitted, so the 200 orders stay waiting, and
        // is switched off before the timed call releases them. The release empties the queue,
        // which is why the pair runs a single iteration with this preparation before it.
        set_verification(c, true);
        const Uuid patient = frequent_patient(c);
        const auto tests = tests_by_code(c, {"T002"});
        for (int n = 0; n < 200; ++n) {
          const auto d = book(c, patient, tests);
          auto saved = results::save_results(*c.app, c.owner, sheet(c, d.order.id, static_cast<std::size_t>(n)));
          if (!saved) {
            std::printf("release_pending_200: the sheet was refused: %s\n", saved.error().message.c_str());
            return false;
          }
        }
        set_verification(c, false);
        return true;
      });

  // Registered as a benchmark so that it runs, and can be filtered by name, with the others. Its
  // name has no "/ours" part, so it gets no ratio.
  benchmark::RegisterBenchmark("report_sizes", [](benchmark::State& s) {
    for (auto _ : s) report_sizes();
  })->Iterations(1);
  return true;
}();

}  // namespace
