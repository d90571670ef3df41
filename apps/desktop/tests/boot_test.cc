// Boot: the data folder, the staged restore, the key, the database and the
// log lines of its outcome.
#include "dv/desktop/boot.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "desktop_fixture.h"
#include "dv/storage/meta.h"
#include "dv/storage/migrations.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Boots the app in throwaway folders laid out beforehand, then reads the folder and the log to see
// what the boot did. The databases are genuine: make_database boots a scratch folder, stores a
// marker and copies the closed file into place, so the marker read after a later boot tells which
// file became the live one. Files must be in place before the boot, because the staged restore and
// the clean-up happen during it. Tests of the start's log lines go through setup_hook; the others
// call boot_app directly.
std::string marker(AppState& app) {
  auto g = storage::lock_database(app.db).value();
  return storage::meta_get(g, "marker").value().value_or("");
}

// Takes the database lock for this one write and releases it on return, so marker() can take it
// afterwards.
void set_marker(AppState& app, const std::string& value) {
  auto g = storage::lock_database(app.db).value();
  ASSERT_TRUE(storage::meta_set(g, "marker", value));
}

// A booted database file carrying the marker, at path.
void make_database(const fs::path& path, const std::string& mark, std::array<std::uint8_t, 32> key = test_key(),
                   const std::string& extra_sql = "") {
  TempDir scratch;
  {
    // The inner block closes the app before the copy below, because only the main file is copied
    // and an open database may still have changes in its side files.
    auto app = boot_app(scratch.path, test_deps(key)).value();
    set_marker(*app, mark);
    // Runs after the boot and its migrations, so the extra SQL can alter tables the app has
    // already created.
    if (!extra_sql.empty()) {
      auto g = storage::lock_database(app->db).value();
      ASSERT_TRUE(g.conn().exec(extra_sql));
    }
  }
  fs::copy_file(scratch.path / "corvane.db", path, fs::copy_options::overwrite_existing);
}

// Lists every entry, files included, not just folders. A missing folder sets the error code and
// yields an empty list instead of throwing.
std::vector<fs::path> subfolders(const fs::path& p) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p, ec)) out.push_back(e.path());
  return out;
}

// Only names the paths; `data` does not exist yet. The first-start test leaves creating it to the
// boot, the others create it to place files there.
struct Boot : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path / "in.dunmara.veyl";
  fs::path live = data / "corvane.db";
  fs::path staged = data / "restore-staged.db";
  fs::path log = log_path_for(data);
};

TEST_F(Boot, AFirstStartCreatesAnEncryptedDatabaseAndLogsTheStart) {
  auto managed = setup_hook(data, test_deps());
  auto app = managed->app();
  // The message is evaluated only if the assertion fails, that is, when there is no app and the
  // boot error is there to read.
  ASSERT_TRUE(app) << managed->boot_error()->message;
  EXPECT_EQ(app->app_version, "0.1.13");
  EXPECT_EQ(app->data_dir, data);
  EXPECT_FALSE(app->identity.device_id.empty());
  EXPECT_EQ(app->identity.user_id, std::nullopt);
  // An unencrypted SQLite file begins with these 16 bytes. The length is given because the last
  // one is a NUL, which a plain string literal would drop.
  EXPECT_NE(read_file(live).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_FALSE(fs::exists(data / "pre-migration"));
  EXPECT_EQ(log_texts(log), (std::vector<std::string>{"key store: fixed test key", "started v0.1.13"}));

  // A second start finds the same identity.
  auto device = app->identity;
  // Both handles are dropped so that the first app is gone before the second boot opens the same
  // files.
  managed.reset();
  app.reset();
  auto again = boot_app(data, test_deps()).value();
  EXPECT_EQ(again->identity, device);
}

TEST_F(Boot, ADatabaseUnderAnotherKeyFailsTheBootAndIsLogged) {
  fs::create_directories(data);
  // The file is made with key 99 while the boot uses the default test key, so it is a sound
  // database that this key cannot open.
  make_database(live, "foreign", test_key(99));
  auto managed = setup_hook(data, test_deps());
  ASSERT_TRUE(managed->boot_error());
  EXPECT_EQ(*managed->boot_error(), ApiError::internal("wrong database key or not a Dunmara Veyl database"));
  EXPECT_EQ(log_texts(log),
            (std::vector<std::string>{"key store: fixed test key",
                                      "boot failed: Internal wrong database key or not a Dunmara Veyl database"}));
}

TEST_F(Boot, AStagedRestoreReplacesTheLiveDatabaseAndItsSideFiles) {
  fs::create_directories(data);
  make_database(live, "live");
  // SQLite finds side files by the database's name, so an old one left here would be taken as
  // belonging to the restored file. Plain text lets the test recognise them after the move.
  write_file(data / "corvane.db-wal", "old wal");
  write_file(data / "corvane.db-shm", "old shm");
  make_database(staged, "restored");

  auto app = boot_app(data, test_deps()).value();
  EXPECT_EQ(marker(*app), "restored");
  EXPECT_FALSE(fs::exists(staged));
  auto aside = subfolders(data / "pre-restore");
  ASSERT_EQ(aside.size(), 1u);
  // The folder is named by date and time, eight digits, a dash and six digits.
  EXPECT_TRUE(std::regex_match(aside[0].filename().string(), std::regex(R"(\d{8}-\d{6})")));
  EXPECT_EQ(read_file(aside[0] / "corvane.db-wal"), "old wal");
  EXPECT_EQ(read_file(aside[0] / "corvane.db-shm"), "old shm");
  EXPECT_TRUE(fs::exists(aside[0] / "corvane.db"));
}

TEST_F(Boot, AStagedRestoreWithoutALiveDatabaseMovesOnlyTheStagedFile) {
  fs::create_directories(data);
  make_database(staged, "restored");
  auto app = boot_app(data, test_deps()).value();
  EXPECT_EQ(marker(*app), "restored");
  auto aside = subfolders(data / "pre-restore");
  ASSERT_EQ(aside.size(), 1u);
  // The time-named folder is made even though there was no live file to put in it.
  EXPECT_TRUE(subfolders(aside[0]).empty());
}

TEST_F(Boot, WhatAStagingCutOffByACrashLeftIsRemovedAndNothingElse) {
  fs::create_directories(data);
  make_database(live, "live");
  const std::vector<std::string> leftovers = {"restore-staged.db.tmp-0a1b2c3d4e5f",
                                              "restore-staged.db.tmp-0a1b2c3d4e5f-journal",
                                              ".qmbak-00112233aabb.tmp"};
  // Near misses of the names above: the first lacks the dash and suffix after ".tmp", the second
  // has another beginning, and the third lacks the ".tmp" ending.
  const std::vector<std::string> kept = {"restore-staged.db.tmp", "notes.tmp-1", ".qmbak-notes"};
  for (const auto& name : leftovers) write_file(data / name, "partial");
  for (const auto& name : kept) write_file(data / name, "mine");

  auto app = boot_app(data, test_deps()).value();
  EXPECT_EQ(marker(*app), "live");
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(data / name)) << name;
}

TEST_F(Boot, ABadStagedFileIsMovedAsideAndTheLiveDatabaseBoots) {
  struct Case {
    std::string name;
    // A function, since each case must build its file inside a folder that exists only once the
    // loop reaches it.
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& p) { write_file(p, std::string(8192, 'x')); },
       "wrong database key or not a Dunmara Veyl database"},
      {"another key", [](const fs::path& p) { make_database(p, "foreign", test_key(42)); },
       "wrong database key or not a Dunmara Veyl database"},
      {"newer schema",
       [](const fs::path& p) {
         // Made with the right key, so it opens; only the extra migration row, one version above
         // the app's own, gets it refused.
         make_database(p, "future", test_key(),
                       "INSERT INTO schema_migrations(version, name, applied_at) VALUES (" +
                           std::to_string(storage::kSchemaVersion + 1) + ", 'future', 1)");
       },
       "database schema v" + std::to_string(storage::kSchemaVersion + 1) + " is newer than this app (v" +
           std::to_string(storage::kSchemaVersion) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the counts below exact: one folder set aside and one log line.
    TempDir d;
    fs::path data_dir = d.path / "data";
    fs::create_directories(data_dir);
    make_database(data_dir / "corvane.db", "live");
    c.make(data_dir / "restore-staged.db");
    auto original = read_file(data_dir / "restore-staged.db");

    auto app = boot_app(data_dir, test_deps());
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ(marker(**app), "live");
    EXPECT_FALSE(fs::exists(data_dir / "restore-staged.db"));
    auto aside = subfolders(data_dir / "pre-restore");
    ASSERT_EQ(aside.size(), 1u);
    // Only the refused file was set aside; the live database is not in that folder.
    EXPECT_FALSE(fs::exists(aside[0] / "corvane.db"));
    EXPECT_TRUE(fs::exists(aside[0] / "restore-staged.db"));
    if (c.name == "garbage") {
      EXPECT_EQ(read_file(aside[0] / "restore-staged.db"), original);
    }
    auto lines = log_texts(log_path_for(data_dir));
    // The refusal is the only line, as the key store and start lines seen in the setup_hook tests
    // do not appear when boot_app is called directly.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "staged restore refused: " + c.reason + " (moved to pre-restore/" +
                            aside[0].filename().string() + ")");
  }
}

TEST_F(Boot, AMoveThatFailsPartWayPutsBackWhatWasMoved) {
  fs::create_directories(data);
  make_database(live, "live");
  write_file(data / "corvane.db-wal", "wal");
  // A side file that cannot be moved: a folder over a non-empty folder of the
  // same name in every time-named folder the move could pick (two minutes'
  // worth, so a slow machine's start still lands on one).
  fs::create_directories(data / "corvane.db-shm" / "inside");
  std::time_t now = std::time(nullptr);
  for (int i = 0; i < 120; ++i) {
    std::time_t t = now + i;
    std::tm local{};
    // Local time, to match the clock the boot names its folder by.
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::create_directories(data / "pre-restore" / stamp / "corvane.db-shm" / "blocker");
  }
  make_database(staged, "restored");
  // Read just before the boot, so the comparison below shows the live file came back byte for
  // byte.
  auto live_bytes = read_file(live);

  auto app = boot_app(data, test_deps());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().code, ErrorCode::Internal);
  // The prefix shows that the boot stopped on a file operation, not on a bad key or schema.
  EXPECT_TRUE(app.error().message.starts_with("io: ")) << app.error().message;
  EXPECT_EQ(read_file(live), live_bytes);
  // The database and its wal file are back in place, the blocked side file still has its content,
  // and the staged file remains.
  EXPECT_EQ(read_file(data / "corvane.db-wal"), "wal");
  EXPECT_TRUE(fs::exists(data / "corvane.db-shm" / "inside"));
  EXPECT_TRUE(fs::exists(staged));
}

}  // namespace
}  // namespace dv::desktop
