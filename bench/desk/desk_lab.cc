/*
 * Prepares the work copy of a generated lab and reads from its data what the timed calls will ask
 * for. The folder is copied first, a database in it can then be raised to the built-in schema, and
 * the facts are read through an unencrypted connection. The queries sort by test code, order count
 * or time, so the picks follow the lab's own data.
 */
#include "desk_lab.h"

#include <cstdio>
#include <map>

#include "dv/core/time.h"
#include "dv/storage/migrations.h"

namespace dv::bench {
namespace fs = std::filesystem;

bool copy_lab(const datagen::DataFolder& source, const datagen::DataFolder& lab, bool reuse, bool with_plain) {
  if (reuse && datagen::is_whole_copy(lab)) return true;
  std::fprintf(stderr, "copying %s to %s\n", source.root.c_str(), lab.root.c_str());
  // Whatever the work folder holds is deleted, an incomplete copy included, so `lab` must be a
  // folder of its own and never the source.
  fs::remove_all(lab.root);
  std::string why;
  if (!datagen::copy_lab(source, lab, why, with_plain)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  fs::create_directories(lab.root / "home");  // the program's HOME
  return true;
}

std::int64_t bring_up_to_date(db::Connection& conn) {
  const std::int64_t applied = storage::current_schema_version(conn).value();
  for (const storage::Migration& m : storage::built_in_migrations()) {
    // With version 12 applied and 14 the newest built in, only 13 and 14 run.
    if (m.version <= applied) continue;
    // The change and its schema_migrations row commit together, so an interruption cannot leave a
    // migration applied but unrecorded, to be run a second time.
    conn.exec("BEGIN").value();
    conn.exec(m.sql).value();
    auto record = conn.prepare("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, ?3)").value();
    record.bind_all(m.version, m.name, now_ms()).value();
    record.run().value();
    conn.exec("COMMIT").value();
  }
  return storage::current_schema_version(conn).value();
}

namespace {

std::vector<Uuid> uuids(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  std::vector<Uuid> out;
  while (st.step().value()) out.push_back(db::get_uuid(st, 0).value());
  return out;
}

// The first column of the first row, or an empty string when the query finds nothing.
std::string text(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  return st.step().value() ? st.column_text(0) : std::string();
}

}  // namespace

LabFacts read_facts(db::Connection& plain) {
  LabFacts f;
  auto last = plain.prepare("SELECT max(ordered_at) FROM orders").value();
  last.step().value();
  f.last_day = local_date_of_ms(last.column_int(0)).to_string();
  // at(0) throws when there are no orders, so the lab must hold at least one.
  f.regular_patient =
      uuids(plain, "SELECT patient_id FROM orders GROUP BY patient_id ORDER BY count(*) DESC LIMIT 1").at(0);
  f.five_tests = uuids(plain, "SELECT id FROM tests WHERE active = 1 AND deleted_at IS NULL ORDER BY code LIMIT 5");

  // Two tests of seven rows to type (the eighth is calculated) and three of
  // eight: a sheet of 38, as the lab's most common panels give.
  auto st = plain
                .prepare("SELECT t.id, sum(p.formula IS NULL) FROM tests t JOIN test_parameters p ON p.test_id = t.id "
                         "WHERE t.active = 1 AND t.deleted_at IS NULL AND p.deleted_at IS NULL GROUP BY t.id "
                         "ORDER BY t.code")
                .value();
  // Keyed by the number of rows to type: `IS NULL` yields 1 or 0 in SQLite, so the sum counts
  // parameters without a formula. Tests under one key stay in code order.
  std::map<std::int64_t, std::vector<Uuid>> by_rows;
  while (st.step().value()) by_rows[st.column_int(1)].push_back(db::get_uuid(st, 0).value());
  // 2 × 7 + 3 × 8 = 38 rows.
  for (auto [rows, wanted] : {std::pair{7, 2}, std::pair{8, 3}}) {
    const auto& found = by_rows[rows];
    for (int i = 0; i < wanted && i < static_cast<int>(found.size()); ++i) f.sheet_tests.push_back(found[i]);
  }
  // A catalogue without enough tests of these sizes falls back to the five booking tests, and the
  // sheet may then have another number of rows.
  if (f.sheet_tests.size() != 5) f.sheet_tests = f.five_tests;

  f.detail_orders = uuids(plain,
                          "SELECT id FROM orders WHERE status = 'completed' AND ordered_at >= "
                          "(SELECT max(ordered_at) FROM orders) - 7 * 86400000 ORDER BY ordered_at DESC LIMIT 50");
  // The most frequent last name: a search the front desk types every day.
  f.common_name = text(plain,
                       "SELECT substr(name, instr(name, ' ') + 1) AS last FROM patients WHERE instr(name, ' ') > 0 "
                       "GROUP BY last ORDER BY count(*) DESC LIMIT 1");
  // Four characters, taken from the newest patient who has a phone number.
  f.phone_prefix = text(plain, "SELECT substr(phone, 1, 4) FROM patients WHERE phone <> '' ORDER BY created_at DESC LIMIT 1");
  return f;
}

}  // namespace dv::bench
