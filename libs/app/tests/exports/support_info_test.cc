/*
 * Runs the support check and the support bundle against a real test database and compares what
 * they report. The check gathers version, integrity, audit-chain and row-count facts into one
 * value, which is written either as compact JSON or, by the bundle, as an indented file. Damage to
 * the audit log comes back as a finding inside a successful result, while a missing permission or
 * a bad destination is an error. The tests also pin the side effects: one audit entry for a saved
 * bundle and none for a refused one.
 */
#include "dv/app/support/support_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "services_fixture.h"

namespace dv::support {
namespace {

using app::testing::err;
namespace fs = std::filesystem;

// The two users added here are the 2 that the count assertions expect. The stored token belongs to
// the admin; the reception user signs in only where a refusal is tested.
class Support : public ::testing::Test {
 protected:
  void SetUp() override {
    state.add_user("admin", auth::Role::admin);
    state.add_user("desk", auth::Role::reception);
    token = state.sign_in("admin");
  }
  app::testing::ServiceState state;
  test_support::TempDir out;
  std::string token;
};

TEST_F(Support, AHealthyDatabaseBeforeAnyBackup) {
  // The row has deleted_at 5, yet patients is expected to be 1: the counts include soft-deleted
  // rows.
  state.exec(
      "INSERT INTO patients(id, org_id, branch_id, device_id, created_at, updated_at, version, deleted_at, "
      "patient_no, name, sex, age_days, age_recorded_on, phone) VALUES ('01900000-0000-7000-8000-000000000001', "
      "'o', 'b', 'd', 1, 1, 1, 5, 'P1', 'Gone', 'female', 1, '2024-01-01', '')");
  auto info = support_check(*state.app, "1.2.3", token);
  ASSERT_TRUE(info) << info.error().message;
  json::Writer w;
  write_json(w, *info);
  // The text is compared whole, so key order matters too. The two log counts are taken from the
  // result at positions 12 and 13, the last of the fourteen pairs, so adding a table before them
  // shifts these indexes.
  EXPECT_EQ(w.str(), R"({"app_version":"1.2.3","os":"linux","arch":")" + std::string(kSupportArch) +
                         R"(","schema_version":)" +
                         std::to_string(state.count("SELECT max(version) FROM schema_migrations")) +
                         R"(,"integrity_ok":true,"integrity_error":null,"audit_chain_ok":true,)"
                         R"("counts":[["users",2],["tests",0],["test_parameters",0],["packages",0],["order_tests",0],)"
                         R"(["patients",1],["orders",0],["results",0],["invoices",0],["payments",0],["qc_runs",0],)"
                         R"(["analyzer_results",0],["audit_log",)" +
                         std::to_string(info->counts[12].second) + R"(],["change_log",)" +
                         std::to_string(info->counts[13].second) + R"(]],"last_backup_at":null,"generated_at":)" +
                         std::to_string(app::testing::kStart) + "}");
  EXPECT_EQ(support_check(*state.app, "1.2.3", state.sign_in("desk")).error(),
            err(ErrorCode::Forbidden, "You don't have permission to do this"));
}

TEST_F(Support, TheCheckReadsBesideTheDatabaseLock) {
  // The checks walk the whole file: they read a snapshot, so the lab's
  // commands are not held up meanwhile (here the lock stays taken all along).
  auto held = state.lock();
  // The check runs on a second thread because this one holds the lock; waiting with a limit turns
  // a blocked check into a failure message.
  auto info = std::async(std::launch::async, [&] { return run_support_check(*state.app, "1.2.3"); });
  ASSERT_EQ(info.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the check waited for the lock";
  auto got = info.get();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_TRUE(got->integrity_ok);
  EXPECT_TRUE(got->audit_chain_ok);
  EXPECT_EQ(got->counts[0], (std::pair<std::string, std::int64_t>{"users", 2}));
}

TEST_F(Support, AnEditedAuditEntryIsAFindingNotAnError) {
  // An edit straight in the file: past the triggers that guard the log.
  state.exec("DROP TRIGGER audit_no_update");
  // The row is still valid to the database, so integrity stays true and only the chain check
  // notices the change.
  state.exec("UPDATE audit_log SET action = 'x' WHERE seq = (SELECT max(seq) FROM audit_log)");
  auto info = support_check(*state.app, "1", token);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->audit_chain_ok);
  EXPECT_TRUE(info->integrity_ok);
}

TEST_F(Support, TheBundleIsReadableJsonInPlaceOfTheOldFile) {
  auto dest = out.path / "support.json";
  // The temporary stream closes at the end of this statement, so the old contents are on disk
  // before the bundle replaces them.
  std::ofstream(dest) << "old contents that are longer than nothing";
  auto info = support_bundle(*state.app, "1.2.3", token, dest.string());
  ASSERT_TRUE(info) << info.error().message;
  std::ifstream in(dest);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // The file is indented by two spaces, unlike the compact form compared above, and ends without a
  // newline.
  EXPECT_TRUE(text.starts_with("{\n  \"app_version\": \"1.2.3\",\n  \"os\": \"linux\",\n")) << text;
  EXPECT_NE(text.find("  \"counts\": [\n    [\n      \"users\",\n      2\n    ],\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n}")) << text;
  EXPECT_EQ(state.audit_actions().back(), "support.bundle");
  // The folder must hold exactly one entry, so no temporary file may stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 1);
}

TEST_F(Support, TheBundleNeverGoesIntoTheProgramsOwnFiles) {
  auto db_file = state.app->data_dir / "corvane.db";
  auto size = fs::file_size(db_file);
  EXPECT_EQ(support_bundle(*state.app, "1", token, db_file.string()).error(),
            err(ErrorCode::Validation, "Could not save: choose a place outside the program's own folders"));
  EXPECT_EQ(fs::file_size(db_file), size);
  // The folder "no" does not exist. The rest of the message is left open, so only its prefix is
  // compared.
  auto missing = support_bundle(*state.app, "1", token, (out.path / "no" / "s.json").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not save: ")) << missing.error().message;
  EXPECT_EQ(state.count("SELECT count(*) FROM audit_log WHERE action = 'support.bundle'"), 0);
}

}  // namespace
}  // namespace dv::support
