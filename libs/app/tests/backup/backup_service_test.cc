// Making backups, their records, pruning, alerts, restores and secret
// changes over a service state.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "backup_test_support.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_secrets.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/core/json/reader.h"
#include "dv/platform/save_target.h"
#include "dv/storage/migrations.h"
#include "dv/testing/engine_lock.h"

namespace dv::backup {
namespace {

using platform::kOwnFolderReason;

using namespace testing;
using app::testing::ServiceState;

struct Lab : ::testing::Test {
  ServiceState s;
  CreatedBackupKeys keys = cheap_keys();
  BackupEnv env{"1.2.3", {}};
  Uuid owner = s.add_user("rao", auth::Role::admin, "password1", {}, true);

  void SetUp() override { store_keys(s, keys.keys); }
  auth::Actor actor(const Uuid& id) { return auth::Actor{s.app->identity, id, auth::Role::admin, {}}; }
  Result<BackupOutcome> backup(BackupKind kind = BackupKind::manual, std::optional<fs::path> dest = std::nullopt,
                               std::uint64_t image_limit = kPagesAlways) {
    CreateBackupOptions o;
    o.kind = kind;
    o.dest = dest;
    o.image_limit = image_limit;
    return create_backup(*s.app, env, o);
  }
  std::optional<std::string> meta(const std::string& key) {
    return s.one("SELECT value FROM meta WHERE key = '" + key + "'");
  }
  std::string last_detail() { return s.one("SELECT detail FROM audit_log ORDER BY seq DESC LIMIT 1").value_or(""); }
  json::Value alerts() { return json::parse(backup_alerts_json(*s.app, env).value()).value(); }
  std::vector<std::string> alert_kinds() {
    std::vector<std::string> out;
    auto all = alerts();
    for (const auto& a : all.as_array()) out.push_back(a.find("kind")->as_string());
    return out;
  }
};

TEST_F(Lab, ABackupRecordsItsKindCopiesAndMark) {
  auto made = backup().value();
  EXPECT_EQ(fs::path(made.path).parent_path(), s.dir.path / "backups");
  EXPECT_EQ(meta("last_backup_at"), std::to_string(app::testing::kStart));
  EXPECT_EQ(meta("last_daily_backup_at"), std::to_string(app::testing::kStart));
  EXPECT_EQ(last_detail(), R"({"copies":1,"kind":"manual","pendrive":false,"size":)" + std::to_string(made.size) + "}");
  EXPECT_EQ(meta("backup_audit_mark"), std::to_string(s.count("SELECT MAX(rowid) FROM audit_log")));

  // A snapshot neither copies nor counts as the daily backup.
  s.clock.advance(60'000);
  s.exec("DELETE FROM meta WHERE key = 'last_daily_backup_at'");
  backup(BackupKind::snapshot, s.dir.path / "elsewhere").value();
  EXPECT_FALSE(meta("last_daily_backup_at"));
  EXPECT_FALSE(fs::exists(s.dir.path / "elsewhere"));

  // A chosen folder receives a copy, which is the answer; it is no drive.
  s.clock.advance(60'000);
  storage::testing::TempDir users_folder;
  auto copied = backup(BackupKind::manual, users_folder.path / "chosen").value();
  EXPECT_EQ(fs::path(copied.path).parent_path(), users_folder.path / "chosen");
  EXPECT_TRUE(last_detail().starts_with(R"({"copies":2,"kind":"manual","pendrive":false)")) << last_detail();
  EXPECT_FALSE(meta("last_pendrive_backup_at"));

  // No copy goes into the program's own folder, nor beside a relative name;
  // the backup on this computer is made all the same.
  for (const auto& [dest, reason] : {std::pair<fs::path, std::string>{s.dir.path / "Dunmara-Backups", kOwnFolderReason},
                                     {fs::path("relative") / "Dunmara-Backups", "the path is not absolute"}}) {
    s.clock.advance(60'000);
    auto refused = backup(BackupKind::manual, dest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Saved on this computer, but the copy to the pendrive/folder failed: " + reason);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(last_detail().starts_with(R"({"copies":1)"));
  }

  // The main folder itself as the destination makes no copy.
  s.clock.advance(60'000);
  auto same = backup(BackupKind::manual, s.dir.path / "backups/").value();
  EXPECT_EQ(fs::path(same.path).parent_path(), s.dir.path / "backups");
  EXPECT_TRUE(last_detail().starts_with(R"({"copies":1)"));
}

TEST_F(Lab, ADamagedKeyRecordIsNeverQuoted) {
  std::string secret = "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface0000";
  s.exec("UPDATE meta SET value = '{\"bmk\":\"" + secret +
         "\",\"kdf\":{\"m_kib\":\"" + secret + "\",\"t\":1,\"p\":1},\"salt_pw\":\"\",\"wrapped_pw\":\"\","
         "\"salt_rk\":\"\",\"wrapped_rk\":\"\"}' WHERE key = 'backup_keys'");
  auto made = backup();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message.find(secret), std::string::npos) << made.error().message;
  EXPECT_EQ(meta("backup_error")->find(secret), std::string::npos);
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE instr(detail, '" + secret + "') > 0"), 0);
  EXPECT_EQ(alert_kinds(), std::vector<std::string>{"not_set_up"});
}

TEST_F(Lab, BackupsRunOneAtATime) {
  std::vector<std::thread> threads;
  std::atomic<int> ok = 0;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { ok += backup().has_value() ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 3);
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'backup.create'"), 3);
  for (const auto& e : fs::directory_iterator(s.dir.path / "backups")) {
    EXPECT_EQ(e.path().extension(), ".qmbak") << e.path();
  }
}

TEST_F(Lab, PruningKeepsDaysWeeksAndMonths) {
  auto folder = s.dir.path / "prune";
  fs::create_directories(folder);
  // One a day for 60 days from 2025-01-01, two on the last day, and files
  // that are no backups.
  for (int d = 0; d < 60; ++d) {
    std::tm t{};
    t.tm_year = 125;
    t.tm_mday = 1 + d;
    t.tm_hour = 20;
    timegm(&t);
    char name[64];
    std::strftime(name, sizeof name, "Dunmara-%Y%m%d-%H%M%S.qmbak", &t);
    spit(folder / name, "x");
  }
  spit(folder / "Dunmara-20250301-090000.qmbak", "x");
  for (const char* other : {"notes.txt", "Dunmara-20250301-0900.qmbak", "Dunmara-20250301-200000.qmbak.part"}) {
    spit(folder / other, "x");
  }
  prune_old_backups(folder).value();
  std::vector<std::string> left;
  for (const auto& f : list_backup_files(folder)) left.push_back(f.name.substr(8, 8));
  // 7 newest days (Feb 23 – Mar 1, the later one of Mar 1), the newest of
  // the ISO weeks before (Feb 16, Feb 9), and of January.
  EXPECT_EQ(left, (std::vector<std::string>{"20250301", "20250228", "20250227", "20250226", "20250225", "20250224",
                                            "20250223", "20250216", "20250209", "20250131"}));
  EXPECT_TRUE(fs::exists(folder / "Dunmara-20250301-200000.qmbak"));
  EXPECT_FALSE(fs::exists(folder / "Dunmara-20250301-090000.qmbak"));
  for (const char* other : {"notes.txt", "Dunmara-20250301-0900.qmbak", "Dunmara-20250301-200000.qmbak.part"}) {
    EXPECT_TRUE(fs::exists(folder / other)) << other;
  }
}

TEST_F(Lab, AlertsFollowTheBackups) {
  // Space alerts depend on the machine; the rest is compared.
  auto kinds = [&] {
    auto all = alert_kinds();
    std::erase(all, "low_space");
    return all;
  };
  auto first = alerts().as_array();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].find("kind")->as_string(), "stale");
  EXPECT_TRUE(first[0].find("at")->is_null());
  EXPECT_EQ(kinds(), std::vector<std::string>{"stale"});
  backup().value();
  EXPECT_EQ(kinds(), std::vector<std::string>{"pendrive_overdue"});
  s.clock.advance(604'800'001);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"pendrive_overdue", "restore_test_due"}));
  s.exec("INSERT INTO meta (key, value) VALUES ('backup_error', '[5,\"disk full\"]')");
  auto list = alerts().as_array();
  EXPECT_EQ(list[0].find("message")->as_string(), "The last backup failed: disk full");
  EXPECT_EQ(list[0].find("at")->as_uint(), 5u);
  s.exec("UPDATE meta SET value = '{\"at\":5}' WHERE key = 'backup_error'");
  auto bad = backup_alerts_json(*s.app, env);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("json: missing field `message`")) << bad.error().message;
}

TEST_F(Lab, TestAndStageARestore) {
  for (std::uint64_t limit : {kImageLimit, kPagesFormat}) {
    SCOPED_TRACE(limit == kPagesFormat ? "format 3" : "format 2");
    s.clock.advance(60'000);
    fs::remove(s.dir.path / "restore-staged.db");

    auto made = backup(BackupKind::manual, std::nullopt, limit).value();
    std::string work_tag = "stage";
    auto tested = run_test_backup(*s.app, actor(owner), made.path, keys.recovery_key);
    ASSERT_TRUE(tested) << tested.error().message;
    EXPECT_TRUE(tested->find("\"patients\":0,\"orders\":0") != std::string::npos) << *tested;
    auto wrong = run_test_backup(*s.app, actor(owner), made.path, "password1");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "wrong backup password or recovery key");
    EXPECT_EQ(last_detail(), R"({"backup_at":null,"ok":false})");

    auto staged = s.dir.path / "restore-staged.db";
    ASSERT_TRUE(run_stage_restore(*s.app, actor(owner), made.path, "backup pass 1"));
    EXPECT_TRUE(fs::exists(staged));
    // Staging over a good staged file with a bad one leaves the good one.
    auto before = slurp(staged);
    std::string bytes = slurp(made.path);
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    spit(s.dir.path / "bad.qmbak", bytes);
    EXPECT_FALSE(run_stage_restore(*s.app, actor(owner), s.dir.path / "bad.qmbak", "backup pass 1"));
    EXPECT_EQ(slurp(staged), before);

    // A header one schema above ours: refused before anything is written.
    fs::remove(staged);
    std::string text = slurp(made.path);
    const std::string ours = "\"schema_version\":" + std::to_string(storage::kSchemaVersion);
    auto at = text.find(ours);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, ours.size(), "\"schema_version\":" + std::to_string(storage::kSchemaVersion + 1));
    spit(s.dir.path / "newer.qmbak", text);
    auto newer = run_stage_restore(*s.app, actor(owner), s.dir.path / "newer.qmbak", "backup pass 1");
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error().message, "This backup is from a newer version of the app. Update the app first.");
    EXPECT_FALSE(fs::exists(staged));

    // A fresh restore is refused while a user exists.
    auto fresh = run_restore_fresh(*s.app, made.path, "backup pass 1");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().code, ErrorCode::Forbidden);
    EXPECT_FALSE(fs::exists(staged));
  }
  // Nothing of a format-3 rebuild stays in the data folder.
  for (const auto& e : fs::directory_iterator(s.dir.path)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".qmbak-")) << e.path();
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// Files removed from every folder that this process still holds open, as
// the system names them ("<path> (deleted)").
std::set<std::string> open_removed_files() {
  std::set<std::string> out;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.ends_with(" (deleted)")) out.insert(target);
  }
  return out;
}

// A rebuilt copy the program removes must not stay open: its disk space
// would stay taken (the whole database, for a large lab) until the exit.
TEST_F(Lab, NoFileAnImageCheckRemovedStaysOpen) {
  const auto before = open_removed_files();
  auto made = backup(BackupKind::manual, std::nullopt, kPagesFormat).value();
  auto format1 = make_format1_backup(s, keys.keys, s.dir.path / "old");
  auto removed_since = [&] {
    auto now = open_removed_files();
    std::erase_if(now, [&](const std::string& f) { return before.contains(f); });
    return now;
  };
  ASSERT_TRUE(run_test_backup(*s.app, actor(owner), made.path, "backup pass 1"));
  EXPECT_EQ(removed_since(), std::set<std::string>{}) << "test of format 3";
  ASSERT_TRUE(run_test_backup(*s.app, actor(owner), format1, "backup pass 1"));
  EXPECT_EQ(removed_since(), std::set<std::string>{}) << "test of format 1";
  // The second staging replaces the first staged file.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run_stage_restore(*s.app, actor(owner), made.path, "backup pass 1"));
  EXPECT_EQ(removed_since(), std::set<std::string>{}) << "stagings";
  fs::remove(s.dir.path / "restore-staged.db");
  EXPECT_EQ(removed_since(), std::set<std::string>{}) << "staged file removed";
}

// The header of a large backup's payload sizes the rebuild: it is trusted
// only once it has opened with the key, so a changed field is damage, never
// a lack of space, whether or not the manifest's digest was made to match.
TEST_F(Lab, AChangedPayloadHeaderIsDamageNotALackOfSpace) {
  auto made = backup(BackupKind::manual, std::nullopt, kPagesFormat).value();
  const std::string good = slurp(made.path);
  const std::size_t payload_at = read_backup_header(made.path).value().payload_offset;
  const std::string digest = read_backup_header(made.path).value().manifest.payload_sha256;
  struct Field {
    const char* name;
    std::size_t offset;  // in the payload
    std::uint8_t bit;
  };
  // One bit of each field; where the field's bounds allow, one they let pass
  // (the chunk size to 12 MiB, the page count up by 2^31 pages: terabytes).
  const Field fields[] = {{"magic", 0, 0x01},       {"salt", 20, 0x10},      {"chunk size", 42, 0x80},
                          {"compression", 44, 0x02}, {"reserved", 46, 0x01},  {"page size", 49, 0x10},
                          {"page count", 55, 0x80},  {"page count, low bit", 52, 0x01}};
  const fs::path changed = s.dir.path / "changed.qmbak";
  for (const auto& f : fields) {
    for (bool digest_matches : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (digest_matches ? ", digest made to match" : ""));
      std::string bytes = good;
      bytes[payload_at + f.offset] = static_cast<char>(bytes[payload_at + f.offset] ^ f.bit);
      if (digest_matches) {
        Sha256Stream sha;
        sha.update(as_bytes(std::string_view(bytes).substr(payload_at)));
        bytes.replace(bytes.find(digest), digest.size(), sha.hex());
      }
      spit(changed, bytes);
      for (const auto& answer : {run_test_backup(*s.app, actor(owner), changed, "backup pass 1").error(),
                                 run_stage_restore(*s.app, actor(owner), changed, "backup pass 1").error()}) {
        EXPECT_EQ(answer.code, ErrorCode::Validation);
        EXPECT_TRUE(answer.message.starts_with("backup file is damaged: ")) << answer.message;
      }
      // The key is tried first: a wrong secret is named as such.
      EXPECT_EQ(run_test_backup(*s.app, actor(owner), changed, "password1").error().message,
                "wrong backup password or recovery key");
    }
  }
  EXPECT_FALSE(fs::exists(s.dir.path / "restore-staged.db"));
}

// A backup or copy cut off by a kill leaves its part file under a name no
// later backup writes again: the start removes the main folder's, a copy
// its target's, when they are older than this run of the program.
TEST_F(Lab, PartFilesCutOffInAnEarlierRunAreRemoved) {
  std::vector<std::string> logged;
  env.log = [&](const std::string& line) { logged.push_back(line); };
  storage::testing::TempDir users_folder;
  const fs::path main = s.dir.path / "backups", copies = users_folder.path / "Dunmara-Backups";
  const auto earlier = program_started() - std::chrono::hours(1);
  for (const auto& folder : {main, copies}) {
    fs::create_directories(folder);
    for (const char* name : {"Dunmara-20240101-101010.qmbak.part", "Teskora-20240101-101011.qmbak.part",
                             "notes.qmbak.part", "Dunmara-20240101-1010.qmbak.part", "Dunmara-20240101-101012.qmbak"}) {
      spit(folder / name, std::string(3000, 'x'));
      fs::last_write_time(folder / name, earlier);
    }
    // Written in this run: a copy of this run's may be writing it.
    spit(folder / "Dunmara-20240101-101013.qmbak.part", "x");
  }
  auto left = [](const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> kept{"notes.qmbak.part", "Dunmara-20240101-1010.qmbak.part",
                                   "Dunmara-20240101-101012.qmbak", "Dunmara-20240101-101013.qmbak.part"};

  remove_unfinished_backups(*s.app, env);
  EXPECT_EQ(left(main), kept);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "removed an unfinished backup file: " + (main / "Dunmara-20240101-101010.qmbak.part").string() + " (3000 bytes)",
                        "removed an unfinished backup file: " + (main / "Teskora-20240101-101011.qmbak.part").string() + " (3000 bytes)"}))
      << ::testing::PrintToString(logged);
  EXPECT_EQ(left(copies).size(), kept.size() + 2);

  logged.clear();
  auto copied = backup(BackupKind::manual, copies).value();
  auto kept_there = kept;
  kept_there.insert(fs::path(copied.path).filename().string());
  EXPECT_EQ(left(copies), kept_there);
  EXPECT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
}

// A backup reads the live file's pages beside the engine: it must leave the
// engine's locks on the file, or another process opening the database takes
// it for unused and deletes the log the lab still commits to.
TEST_F(Lab, ABackupLeavesTheEnginesLocksOnTheLiveFile) {
  const fs::path live = s.dir.path / "corvane.db";
  ASSERT_TRUE(test_support::another_process_sees_our_lock(live));
  for (std::uint64_t limit : {kImageLimit, kPagesFormat}) {
    SCOPED_TRACE(limit == kPagesFormat ? "format 3" : "format 2");
    s.clock.advance(60'000);
    ASSERT_TRUE(backup(BackupKind::manual, std::nullopt, limit));
    EXPECT_TRUE(test_support::another_process_sees_our_lock(live));
  }
}

TEST_F(Lab, BeforeTheStartsCheckHasPassedABackupDeletesNothing) {
  bool passed = false;
  env.file_checked = [&]() -> Result<bool> { return passed; };
  backup().value();
  s.clock.advance(60'000);
  backup().value();
  // Two of one day: only the newest would survive a pruning.
  EXPECT_EQ(list_backup_files(s.dir.path / "backups").size(), 2u);
  passed = true;
  s.clock.advance(60'000);
  backup().value();
  EXPECT_EQ(list_backup_files(s.dir.path / "backups").size(), 1u);

  // A finding refuses every backup.
  env.file_checked = []() -> Result<bool> { return std::unexpected(ApiError::internal("integrity check failed: x")); };
  s.clock.advance(60'000);
  auto refused = backup();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "integrity check failed: x");
  EXPECT_EQ(list_backup_files(s.dir.path / "backups").size(), 1u);
}

TEST_F(Lab, SecretChangesReplaceOnlyTheirOwnSlot) {
  auto made_before = backup();
  ASSERT_TRUE(made_before) << made_before.error().message;
  // Pruning keeps one file a day: the older one is kept aside.
  BackupOutcome old_file{(s.dir.path / "old.qmbak").string(), 0, true};
  fs::copy_file(made_before->path, old_file.path);
  EXPECT_EQ(change_backup_password(*s.app, actor(owner), "short").error().message,
            "Backup password must be at least 10 characters");
  ASSERT_TRUE(change_backup_password(*s.app, actor(owner), "ünïcödé pw"));  // 10 characters, more bytes
  s.clock.advance(2000);
  auto made_after = backup();
  ASSERT_TRUE(made_after) << made_after.error().message;
  auto new_file = *made_after;
  auto opens = [&](const std::string& path, std::string_view secret) {
    auto file = read_backup_file(path).value();
    const auto& m = file.manifest;
    return open_with_secret({m.salt_pw, m.wrapped_pw, m.salt_rk, m.wrapped_rk}, secret, m.kdf).has_value();
  };
  EXPECT_TRUE(opens(old_file.path, "backup pass 1"));
  EXPECT_FALSE(opens(old_file.path, "ünïcödé pw"));
  EXPECT_TRUE(opens(new_file.path, "ünïcödé pw"));
  EXPECT_TRUE(opens(new_file.path, keys.recovery_key));

  EXPECT_EQ(new_backup_recovery_key(*s.app, env, actor(owner), keys.recovery_key).error().message,
            "That is not the backup password");
  Uuid other = s.add_user("meera", auth::Role::admin);
  EXPECT_EQ(new_backup_recovery_key(*s.app, env, actor(other), "ünïcödé pw").error().message,
            "Only the owner can make a new recovery key");
  s.clock.advance(2000);
  auto fresh = new_backup_recovery_key(*s.app, env, actor(owner), "ünïcödé pw");
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_FALSE(fresh->backup_error);
  auto after = load_backup_keys(*s.app).value();
  auto before_pw = load_backup_keys(*s.app).value();
  EXPECT_EQ(after.salt_pw, before_pw.salt_pw);
  EXPECT_TRUE(opens(list_backup_files(s.dir.path / "backups").front().path.string(), fresh->recovery_key));
  EXPECT_FALSE(opens(list_backup_files(s.dir.path / "backups").front().path.string(), keys.recovery_key));
}

}  // namespace
}  // namespace dv::backup
