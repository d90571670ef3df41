// Backups taken while the lab goes on working: the copy reads one snapshot
// on a connection of its own, so commands complete while it is taken, what
// they commit meanwhile waits for the next backup (and makes it due), and a
// backup taken amid writes restores whole. Both payload formats.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "backup_test_support.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/core/json/reader.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/secret_store.h"

namespace dv::backup {
namespace {

using namespace testing;
using app::testing::ServiceState;
using namespace std::chrono_literals;

patients::PatientInput patient_form(std::string name) {
  patients::PatientInput in;
  in.name = std::move(name);
  in.sex = Sex::Female;
  in.age = patients::AgeInput{30, 0, 0};
  in.phone = "+91 98765 43210";
  return in;
}

struct BesideWrites : ::testing::TestWithParam<std::uint64_t> {
  ServiceState s;
  CreatedBackupKeys keys = cheap_keys();
  BackupEnv env{"1.2.3", {}};
  Uuid owner = s.add_user("rao", auth::Role::admin, "password1", {}, true);
  std::string token = s.sign_in("rao");

  void SetUp() override { store_keys(s, keys.keys); }
  std::uint32_t format() const { return GetParam() == kImageLimit ? 2 : 3; }

  Result<BackupOutcome> backup(std::function<void()> during_copy = {}) {
    s.clock.advance(1'000);  // a file name of its own
    CreateBackupOptions o;
    o.image_limit = GetParam();
    o.during_copy = std::move(during_copy);
    return create_backup(*s.app, env, o);
  }
  Result<patients::Patient> register_patient(std::string name) {
    return patients::save_patient(*s.app, token, std::nullopt, patient_form(std::move(name)));
  }
  // The patients the backup holds, as the backup test counts them.
  std::int64_t patients_in(const BackupOutcome& b) {
    auto tested = run_test_backup(*s.app, auth::Actor{s.app->identity, owner, auth::Role::admin, {}}, b.path,
                                  keys.recovery_key);
    if (!tested) {
      ADD_FAILURE() << tested.error().message;
      return -1;
    }
    return static_cast<std::int64_t>(json::parse(*tested).value().find("patients")->as_uint());
  }
  std::string mark() { return s.one("SELECT value FROM meta WHERE key = 'backup_audit_mark'").value_or(""); }
  std::string largest_rowid() { return std::to_string(s.count("SELECT MAX(rowid) FROM audit_log")); }
};

TEST_P(BesideWrites, ARegistrationDuringTheCopyCompletesAndWaitsForTheNextBackup) {
  ASSERT_TRUE(register_patient("Before"));
  std::string at_copy;
  auto first = backup([&] {
    at_copy = largest_rowid();  // nothing commits between the copy's start and here
    // Another command, on another thread, while the copy holds its snapshot:
    // it needs the database lock, which the backup does not hold now.
    auto saved = std::async(std::launch::async, [&] { return register_patient("During"); });
    ASSERT_EQ(saved.wait_for(30s), std::future_status::ready) << "the registration waited for the backup";
    ASSERT_TRUE(saved.get());
  });
  ASSERT_TRUE(first) << first.error().message;
  // Its mark is that of the copy, so the registration makes the next
  // snapshot due.
  EXPECT_EQ(mark(), at_copy);
  EXPECT_NE(mark(), largest_rowid());
  EXPECT_TRUE(backup_changes_pending(*s.app).value());
  EXPECT_EQ(read_backup_file(first->path).value().manifest.format, format());
  EXPECT_EQ(s.count("SELECT count(*) FROM patients"), 2);
  EXPECT_EQ(patients_in(*first), 1);

  auto second = backup();
  ASSERT_TRUE(second) << second.error().message;
  // Nothing but the backup's own entries since its copy: no change pending.
  EXPECT_EQ(mark(), largest_rowid());
  EXPECT_FALSE(backup_changes_pending(*s.app).value());
  EXPECT_EQ(patients_in(*second), 2);
}

TEST_P(BesideWrites, ACopyFailingOnItsWayLeavesTheBackupsOwnEntriesOutOfTheChanges) {
  // A copy into the program's own folder is refused: "backup.failed" is the
  // backup's own entry, written after its copy was taken.
  CreateBackupOptions o;
  o.image_limit = GetParam();
  o.dest = s.dir.path / "inside";
  auto made = create_backup(*s.app, env, o);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("Saved on this computer, but the copy")) << made.error().message;
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'backup.failed'"), 1);
  EXPECT_EQ(mark(), largest_rowid());
  EXPECT_FALSE(backup_changes_pending(*s.app).value());
}

TEST_P(BesideWrites, ABackupTakenAmidWritesRestoresWhole) {
  // A desk registering walk-ins until the scope ends.
  struct Desk {
    std::atomic<bool> stop = false;
    std::atomic<int> saved = 0;
    std::thread thread;
    ~Desk() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } desk;
  std::atomic<int>& saved = desk.saved;
  desk.thread = std::thread([&] {
    for (int i = 0; !desk.stop; ++i) {
      if (register_patient("Walk-in " + std::to_string(i))) ++saved;
    }
  });
  // The copy is taken once the desk has registered some, while it registers
  // a few more.
  for (auto until = std::chrono::steady_clock::now() + 30s; saved == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the desk registered no one";
    std::this_thread::sleep_for(1ms);
  }
  auto made = backup([&] {
    const int at_start = saved;
    for (auto until = std::chrono::steady_clock::now() + 30s; saved < at_start + 3;) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the desk made no progress during the copy";
      std::this_thread::sleep_for(1ms);
    }
  });
  desk.stop = true;
  desk.thread.join();
  ASSERT_TRUE(made) << made.error().message;
  const std::int64_t held = patients_in(*made);
  EXPECT_GT(held, 0);
  EXPECT_LT(held, saved.load());

  ASSERT_TRUE(run_stage_restore(*s.app, auth::Actor{s.app->identity, owner, auth::Role::admin, {}}, made->path,
                                "backup pass 1"));
  auto key = s.app->secrets->get_secret(storage::kDatabaseKeySecret).value().value();
  auto staged = storage::open_database(s.dir.path / kStagedRestoreName,
                                       storage::DatabaseKey(key.data(), storage::kDatabaseKeySize))
                    .value();
  EXPECT_TRUE(storage::check_integrity(staged));
  EXPECT_EQ(storage::verify_audit_chain(staged).value(), std::nullopt);
  EXPECT_EQ(storage::testing::query_int(staged, "SELECT count(*) FROM patients"), held);
  // Every registration is whole: its audit entry is there with it.
  EXPECT_EQ(storage::testing::query_int(staged, "SELECT count(*) FROM audit_log WHERE action = 'patients.save'"),
            held);
}

INSTANTIATE_TEST_SUITE_P(Formats, BesideWrites, ::testing::Values(kImageLimit, kPagesFormat),
                         [](const auto& info) { return info.param == kImageLimit ? "Image" : "Pages"; });

}  // namespace
}  // namespace dv::backup
