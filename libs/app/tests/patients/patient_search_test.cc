// The search's reads: each query plan uses the index it was written for, and
// the answer equals the plain form of the search on rows whose creation
// times run against their storage order.
#include <gtest/gtest.h>

#include "dv/app/patients/patient_commands.h"
#include "dv/core/unicode.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::patients {
namespace {

using namespace dv::storage::testing;

// EXPLAIN QUERY PLAN makes SQLite describe its plan without running the search, so the
// placeholders can stay unbound. Column 3 is the readable detail of each plan row.
std::vector<std::string> query_plan(db::Connection& c, const std::string& sql) {
  auto st = c.prepare("EXPLAIN QUERY PLAN " + sql).value();
  std::vector<std::string> details;
  while (st.step().value()) details.push_back(st.column_text(3));
  return details;
}

// Members are built in declaration order: the database needs the clock, and the guard needs the
// database.
struct PatientSearch : ::testing::Test {
  ManualClock clock{1'767'225'600'000};
  MigratedDb m{clock};
  storage::DatabaseGuard g = m.lock();
};

TEST_F(PatientSearch, EachReadUsesItsIndex) {
  const auto& sql = patient_search_sql();
  EXPECT_EQ(query_plan(g.conn(), sql.candidates),
            (std::vector<std::string>{"COMPOUND QUERY", "LEFT-MOST SUBQUERY",
                                      "SEARCH patients USING COVERING INDEX patients_no (patient_no=?)", "UNION ALL",
                                      "SEARCH patients USING COVERING INDEX patients_phone (phone>? AND phone<?)", "UNION ALL",
                                      "SCAN patients USING COVERING INDEX patients_name"}));
  // Just the first and last plan rows are pinned: the lookup by rowid and the sort of the chosen
  // rows. Steps between them may vary.
  const auto chosen = query_plan(g.conn(), sql.chosen);
  EXPECT_EQ(chosen.front(), "SEARCH patients USING INTEGER PRIMARY KEY (rowid=?)");
  EXPECT_EQ(chosen.back(), "USE TEMP B-TREE FOR ORDER BY");
  EXPECT_EQ(query_plan(g.conn(), sql.newest), (std::vector<std::string>{"SCAN patients USING INDEX patients_created"}));
}

TEST_F(PatientSearch, AnswersAsThePlainSearchDoes) {
  const std::vector<std::string> names = {"Anand Rao", "Meena Iyer", "Ravi_Das", "50% Shah", "Zoya"};
  {
    const storage::WriterIdentity writer =
        storage::WriterIdentity::of({"0190a5b2-0000-7000-8000-00000000000a", "0190a5b2-0000-7000-8000-00000000000b",
                                     "0190a5b2-0000-7000-8000-00000000000c"});
    auto tx = storage::Transaction::begin(g).value();
    // 7919 and 2600 share no factor, so the 2600 creation times are all different and the
    // newest-first order has no ties. Row 1 gets second 119, row 2 second 238.
    for (int i = 0; i < 2600; ++i) {
      // Creation times out of step with the rows' storage order.
      clock.set(1'767'225'600'000 + (i * 7919) % 2600 * 1000);
      const std::string phone = i % 5 == 0 ? "" : std::to_string(9'800'000'000LL + i * 37);
      auto cols = build_patient_columns(
          {names[i % names.size()], Sex::Male, std::nullopt, 1, Date{2026, 1, 1}, phone, "", ""});
      // Adding 1,000,000 and dropping the leading 1 pads with zeros: i = 0 gives "1000001", then
      // "000001", stored as P000001.
      std::string no = std::to_string(1'000'000 + i + 1).substr(1);
      cols.push_back({"patient_no", "P" + no});
      ASSERT_TRUE(storage::insert_row(g, storage::Table::patients, writer, new_uuid_v7(), cols));
    }
    tx.commit().value();
  }
  // The reference answer runs the newest-first statement directly for every query. LIKE's
  // wildcards and the backslash itself are escaped, so "50%" becomes "50\%" and matches a literal
  // percent sign.
  auto plain = [&](std::string_view q) {
    std::string t(trim(q));
    std::string e;
    for (char c : t) {
      if (c == '\\' || c == '%' || c == '_') e.push_back('\\');
      e.push_back(c);
    }
    auto st = g.conn().prepare(patient_search_sql().newest).value();
    st.bind_all(t, e + "%", "%" + e + "%", 50).value();
    std::vector<Uuid> out;
    while (st.step().value()) out.push_back(db::get_uuid(st, 0).value());
    return out;
  };
  // Many matches (the walk), few (the candidates), none; by number, phone and name.
  for (const char* q : {"", "a", "an", "98", "980000", "9800001", "p000007", "P2600", "Zoya", "50%", "_", "xyz",
                        "  rao  "}) {
    const std::vector<Patient> found = find_patients(g, q).value();
    std::vector<Uuid> ours;
    for (const auto& p : found) ours.push_back(p.id);
    // The ids are compared in sequence, so a right set of patients in the wrong order fails too.
    EXPECT_EQ(ours, plain(q)) << q;
  }
}

}  // namespace
}  // namespace dv::patients
