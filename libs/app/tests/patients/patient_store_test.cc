/*
 * Exercises the storage layer for patients and referrers against a migrated database, below any
 * sign-in or permission check. Patient values are turned into columns, inserted as a row and read
 * back, while referrers go through one write function that inserts without a key and updates with
 * one. The tests share a single database guard, a writer identity and a clock that stands still,
 * so timestamps can be compared exactly. Failures are mostly compared as their displayed text.
 */
#include <gtest/gtest.h>

#include "dv/app/patients/patient_store.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::patients {
namespace {

using namespace dv::storage::testing;

const storage::DeviceIdentity kDevice{"0190a5b2-0000-7000-8000-00000000000a", "0190a5b2-0000-7000-8000-00000000000b",
                                      "0190a5b2-0000-7000-8000-00000000000c"};

// The guard is declared after the database it locks, so it is also released before that database
// is destroyed.
class PatientStore : public ::testing::Test {
 protected:
  ManualClock clock{1'767'225'600'000};
  MigratedDb m{clock};
  storage::DatabaseGuard g = m.lock();
  storage::WriterIdentity writer = storage::WriterIdentity::of(kDevice);

  // The patient number is added separately from the columns built from the values. EXPECT is used
  // because ASSERT cannot return from a function with a result, so the id comes back even when the
  // insert failed.
  Uuid insert_patient(const PatientValues& v, const std::string& no) {
    Uuid id = new_uuid_v7();
    auto cols = build_patient_columns(v);
    cols.push_back({"patient_no", no});
    EXPECT_TRUE(storage::insert_row(g, storage::Table::patients, writer, id, cols));
    return id;
  }

  // Folds success and failure into one string, so a test can compare either outcome directly.
  std::string load_error(const Uuid& id) {
    auto r = load_patient(g, id);
    return r ? "loaded" : display(r.error());
  }
};

TEST_F(PatientStore, WritesAndReadsEveryColumn) {
  // The two dates are 10954 days apart, not 10950, so the comparison below also shows that the age
  // is read as stored and not worked out from the date of birth.
  PatientValues v{"Asha Rao", Sex::Female, Date{1996, 1, 5}, 10950, Date{2026, 1, 1}, "9876543210", "9123456780",
                  "12 Main Rd"};
  Uuid id = insert_patient(v, "P000001");
  auto p = load_patient(g, id).value();
  EXPECT_EQ(p, (Patient{id, 1, "P000001", "Asha Rao", Sex::Female, Date{1996, 1, 5}, 10950, Date{2026, 1, 1},
                        "9876543210", "9123456780", "12 Main Rd", clock.now_ms()}));
  v.dob.reset();
  Uuid no_dob = insert_patient(v, "P000002");
  EXPECT_FALSE(load_patient(g, no_dob).value().dob);
  // quote() tells a real NULL from an empty string, which would come back as ''.
  EXPECT_EQ(query_one(g.conn(), "SELECT quote(dob) FROM patients WHERE patient_no = 'P000002'"), "NULL");
}

TEST_F(PatientStore, MissingOrDeletedIsPatientNotFound) {
  Uuid id = insert_patient({"A", Sex::Male, std::nullopt, 1, Date{2026, 1, 1}, "", "", ""}, "P000001");
  EXPECT_EQ(load_error(new_uuid_v7()), "not found: patient");
  ASSERT_TRUE(storage::soft_delete(g, storage::Table::patients, writer, id));
  EXPECT_EQ(load_error(id), "not found: patient");
}

TEST_F(PatientStore, UnreadableStoredValuesFailTheRead) {
  Uuid id = insert_patient({"A", Sex::Male, std::nullopt, 1, Date{2026, 1, 1}, "", "", ""}, "P000001");
  const std::string where = " WHERE id = '" + id.to_string() + "'";
  struct Case {
    const char* set;
    const char* message;
  };
  // The table's CHECK keeps a bad sex out, so only dates and the age can go wrong in a stored row.
  for (auto c : {Case{"dob = '05/01/1996'", "database: Conversion error from type Text at index: 5, not a date: 05/01/1996"},
                 Case{"age_recorded_on = '2026-02-30'",
                      "database: Conversion error from type Text at index: 7, not a date: 2026-02-30"},
                 Case{"age_days = 4294967296", "database: Conversion error from type Integer at index: 6, out of range for u32"},
                 Case{"age_days = -1", "database: Conversion error from type Integer at index: 6, out of range for u32"}}) {
    // Each bad value lives inside a savepoint, so the next case starts from the good row. ROLLBACK
    // TO leaves the savepoint open, hence the RELEASE. 4294967296 is 2^32, one more than a u32 can
    // hold.
    ASSERT_TRUE(g.conn().exec("SAVEPOINT s; UPDATE patients SET " + std::string(c.set) + where));
    EXPECT_EQ(load_error(id), c.message) << c.set;
    ASSERT_TRUE(g.conn().exec("ROLLBACK TO s; RELEASE s"));
  }
  EXPECT_EQ(load_error(id), "loaded");
}

TEST_F(PatientStore, ReferrersByNameWithTheirPhone) {
  auto tx = storage::Transaction::begin(g).value();
  Uuid b = write_referrer(g, writer, std::nullopt, {"bose", "", true}).value();
  Uuid a = write_referrer(g, writer, std::nullopt, {"Dr Rao", "9876543210", false}).value();
  Uuid z = write_referrer(g, writer, std::nullopt, {"Zed", "", true}).value();
  ASSERT_TRUE(storage::soft_delete(g, storage::Table::referrers, writer, z));
  auto list = load_referrers(g).value();
  ASSERT_EQ(list.size(), 2U);
  // Binary order: upper case first.
  EXPECT_EQ(list[0], (Referrer{a, 1, "Dr Rao", "9876543210", false}));
  EXPECT_EQ(list[1].id, b);
  EXPECT_EQ(load_referrer_phone(g, a).value(), "9876543210");
  // A deleted or unknown referrer gives an empty phone, not an error.
  EXPECT_EQ(load_referrer_phone(g, z).value(), "");
  EXPECT_EQ(load_referrer_phone(g, new_uuid_v7()).value(), "");

  EXPECT_EQ(write_referrer(g, writer, RowKey{a, 1}, {"Dr Rao (ENT)", "", true}).value(), a);
  EXPECT_EQ(load_referrers(g).value()[0], (Referrer{a, 2, "Dr Rao (ENT)", "", true}));
  // The edit above moved the row to version 2, so a key still holding version 1 is a conflict. The
  // deleted referrer below is reported as not found instead.
  EXPECT_EQ(write_referrer(g, writer, RowKey{a, 1}, {"x", "", true}).error().kind, StoreError::Kind::Conflict);
  auto gone = write_referrer(g, writer, RowKey{z, 2}, {"x", "", true});
  EXPECT_EQ(display(gone.error()), "not found: referrers");
}

}  // namespace
}  // namespace dv::patients
