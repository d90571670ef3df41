// A backup never takes the place of another file: two backups of one second
// get two names, a failed one removes only what it wrote, a copy leaves a
// same-named file alone, and a reader reads one file even while its name is
// given to another.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "backup_test_support.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/core/json/reader.h"

namespace dv::backup {
namespace {

using namespace testing;
using app::testing::ServiceState;

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t manifest_created_at(const fs::path& file) {
  return read_backup_file(file).value().manifest.created_at;
}

struct Names : ::testing::Test {
  ServiceState s;
  CreatedBackupKeys keys = cheap_keys();
  BackupEnv env{"1.2.3", {}};
  Uuid owner = s.add_user("rao", auth::Role::admin, "password1", {}, true);

  void SetUp() override { store_keys(s, keys.keys); }
  std::optional<std::string> meta(const std::string& key) {
    return s.one("SELECT value FROM meta WHERE key = '" + key + "'");
  }
  auth::Actor actor() { return auth::Actor{s.app->identity, owner, auth::Role::admin, {}}; }
};

TEST_F(Names, TwoBackupsOfOneSecondGetTwoNames) {
  for (std::uint64_t limit : {kImageLimit, kPagesFormat}) {
    SCOPED_TRACE(limit == kPagesFormat ? "format 3" : "format 2");
    auto folder = s.dir.path / (limit == kPagesFormat ? "f3" : "f2");
    fs::create_directories(folder);
    auto write = [&] {
      auto live = live_file_of(*s.app).value();
      auto payload = export_backup_payload(s.app->snapshots.open_copy_connection().value(), limit, {}, &live).value();
      return write_backup_file(std::move(payload), keys.keys, folder, {"1.2.3", "Lab", 10, s.clock.now_ms(), &s.clock})
          .value();
    };
    auto first = write();
    const std::string first_bytes = slurp(first.path);
    // The clock stands still: the second file's time is taken again, in the
    // next second, and its name and manifest say so.
    auto second = write();
    ASSERT_NE(first.path, second.path);
    EXPECT_EQ(first.created_at, s.clock.now_ms());
    EXPECT_EQ(second.created_at, first.created_at + 1'000);
    EXPECT_EQ(fs::path(second.path).filename().string(), backup_file_name(second.created_at));
    EXPECT_EQ(manifest_created_at(first.path), first.created_at);
    EXPECT_EQ(manifest_created_at(second.path), second.created_at);
    EXPECT_EQ(slurp(first.path), first_bytes);
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{fs::path(first.path).filename().string(),
                                                          fs::path(second.path).filename().string()}));
  }
}

TEST_F(Names, TheRecordOfABackupNamesItsFile) {
  auto first = create_backup(*s.app, env, {}).value();
  auto second = create_backup(*s.app, env, {}).value();
  EXPECT_EQ(second.created_at, first.created_at + 1'000);
  EXPECT_EQ(meta("last_backup_at"), std::to_string(second.created_at));
  EXPECT_EQ(meta("last_daily_backup_at"), std::to_string(second.created_at));
  EXPECT_EQ(manifest_created_at(second.path), second.created_at);
  // The first is thinned out by the day's retention, not written over.
  EXPECT_EQ(files_in(s.dir.path / "backups"), std::vector<std::string>{fs::path(second.path).filename().string()});
}

TEST_F(Names, AFailedReadBackRemovesOnlyItsOwnFile) {
  auto folder = s.dir.path / "out";
  auto good = make_backup(s, keys.keys, folder);
  const std::string good_bytes = slurp(good.path);

  auto live = live_file_of(*s.app).value();
  auto payload = export_backup_payload(s.app->snapshots.open_copy_connection().value(), kPagesAlways, {}, &live).value();
  BackupHeaderFields fields{"1.2.3", "Lab", 10, good.created_at, &s.clock};
  fs::path damaged;
  fields.before_read_back = [&](const fs::path& p) {
    damaged = p;
    std::string bytes = slurp(p);
    bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 1);
    // In place, so the file the writer holds open is the one damaged.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  auto made = write_backup_file(std::move(payload), keys.keys, folder, fields);
  ASSERT_FALSE(made);
  EXPECT_EQ(display_backup_error(made.error()), "backup file is damaged: checksum mismatch");
  EXPECT_NE(damaged, fs::path(good.path));
  EXPECT_EQ(files_in(folder), std::vector<std::string>{fs::path(good.path).filename().string()});
  EXPECT_EQ(slurp(good.path), good_bytes);
}

TEST_F(Names, ACopyLeavesASameNamedFileAsItIs) {
  auto made = make_backup(s, keys.keys, s.dir.path / "out");
  auto drive = s.dir.path / "drive" / "Dunmara-Backups";
  auto first = copy_backup_file(made.path, drive, keys.keys.bmk).value();
  struct stat before{};
  ASSERT_EQ(::stat(first.path.c_str(), &before), 0);

  // The same backup there already: the copy counts, the file is not written again.
  auto again = copy_backup_file(made.path, drive, keys.keys.bmk).value();
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(again.size, first.size);
  struct stat after{};
  ASSERT_EQ(::stat(again.path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Another file of that name (another backup, or no backup at all) stays,
  // and the copy fails.
  const std::string another_backup =
      slurp(make_backup(s, keys.keys, s.dir.path / "o2", kImageLimit, made.created_at + 5).path);
  for (const std::string& other : {std::string("not a backup"), another_backup}) {
    spit(first.path, other);
    auto refused = copy_backup_file(made.path, drive, keys.keys.bmk);
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_backup_error(refused.error()),
              "io: another file named " + fs::path(made.path).filename().string() + " is already in " + drive.string());
    EXPECT_EQ(slurp(first.path), other);
    EXPECT_EQ(files_in(drive), std::vector<std::string>{fs::path(made.path).filename().string()});
  }
}

TEST_F(Names, ATestReadsOneFileWhileItsNameIsGivenToAnother) {
  // Two different backups; one name handed back and forth between them.
  auto a = make_backup(s, keys.keys, s.dir.path / "a");
  s.add_user("meera", auth::Role::reception);
  auto b = make_backup(s, keys.keys, s.dir.path / "b");
  ASSERT_NE(slurp(a.path), slurp(b.path));
  auto shown = s.dir.path / "shown.qmbak";
  fs::copy_file(a.path, shown);

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    auto spare = s.dir.path / "spare.qmbak";
    for (int i = 0; !stop; ++i) {
      fs::copy_file(i % 2 ? a.path : b.path, spare, fs::copy_options::overwrite_existing);
      fs::rename(spare, shown);
    }
  });
  int failed = 0;
  for (int i = 0; i < 40; ++i) {
    auto tested = test_backup_file(*s.app, actor(), shown, "backup pass 1");
    if (!tested) {
      ++failed;
      ADD_FAILURE() << tested.error().message;
    }
    auto inspected = inspect_backup_file(shown);
    if (!inspected) ADD_FAILURE() << inspected.error().message;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace dv::backup
