// First-run setup: its checks in order and the one transaction.
#include <gtest/gtest.h>

#include "dv/app/auth/password_hash.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/app/setup/first_run.h"
#include "dv/core/json/reader.h"
#include "services_fixture.h"

namespace dv::setup {
namespace {

using namespace app::testing;

// The spaces are deliberate. Lab name, display name and username are stored trimmed, and the
// username in lower case, but the password keeps its outer spaces and has to be typed with them.
SetupInput good() { return {"  Sunrise Lab  ", " Dr Rao ", " Admin ", " pass word ", "backup pass 1"}; }

TEST(Setup, CreatesTheOwnerSettingsAndKeysTogether) {
  ServiceState s;
  auto answer = run_setup(*s.app, good());
  ASSERT_TRUE(answer) << answer.error().message;
  const std::string& key = answer->recovery_key;
  ASSERT_EQ(key.size(), 29u);

  {
    // This block holds the database guard and releases it at its end, before load_settings and
    // load_backup_keys are called with the core itself.
    auto g = s.lock();
    auto owner = auth::find_user_by_username(g, "admin").value();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->display_name, "Dr Rao");
    EXPECT_EQ(owner->role, auth::Role::admin);
    EXPECT_TRUE(owner->extra_roles.empty());
    EXPECT_TRUE(owner->is_owner);
    EXPECT_FALSE(owner->must_change_pw);
    EXPECT_TRUE(auth::verify_password(" pass word ", owner->password_hash));
    // The first account has no creator, as nobody was signed in to make it.
    EXPECT_EQ(query_one(g.conn(), "SELECT created_by IS NULL FROM users"), "1");
    // The new owner is both the actor and the entity of the entry, so the user row must exist by
    // the time the entry is written.
    EXPECT_EQ(query_one(g.conn(),
                        "SELECT action || ' ' || user_id || ' ' || entity || ' ' || entity_id || ' ' || "
                        "detail FROM audit_log ORDER BY seq DESC LIMIT 1"),
              "setup.complete " + owner->id.to_string() + " users " + owner->id.to_string() + " {}");
  }
  EXPECT_EQ(app::load_settings(*s.app)->lab_name, "Sunrise Lab");
  auto keys = backup::load_backup_keys(*s.app);
  ASSERT_TRUE(keys);
  // The stored cost settings have to be the ones the slots were made with, since opening a slot
  // derives its key from the secret with them again.
  EXPECT_EQ(keys->kdf, s.app->backup_kdf);
  // Both secrets open the stored slots to the stored data key.
  auto data_key = backup::parse_data_key(keys->bmk).value();
  EXPECT_EQ(backup::open_with_secret(backup::slots_of(*keys), "backup pass 1", keys->kdf).value(), data_key);
  EXPECT_EQ(backup::open_with_secret(backup::slots_of(*keys), key, keys->kdf).value(), data_key);
  EXPECT_TRUE(s.chain_sound());
}

TEST(Setup, ChecksRunInOrderAndStoreNothing) {
  struct Case {
    SetupInput in;
    std::string message;
  };
  // Starts from input that passes and applies one change, so the message can only come from what
  // the case altered.
  auto with = [](auto change) {
    SetupInput in = good();
    change(in);
    return in;
  };
  // Two cases break two rules at once to show which is checked first: the username before the
  // login password, and the backup password's length before the lab name. The short values sit one
  // below their limits: sevenCh has 7 characters of 8, and "nine char" has 9 of 10.
  const Case cases[] = {
      {with([](SetupInput& i) {
         i.username = "a b";
         i.password = "short";
       }),
       "username: 3-32 letters, digits, . or _"},
      {with([](SetupInput& i) { i.password = "sevenCh"; }), "password must be at least 8 characters"},
      {with([](SetupInput& i) {
         i.backup_password = "nine char";
         i.lab_name = "";
       }),
       "Backup password must be at least 10 characters"},
      {with([](SetupInput& i) { i.backup_password = i.password = "same password"; }),
       "Use a different password for backups than for login"},
      {with([](SetupInput& i) { i.lab_name = " \t "; }), "Lab name and your name are required"},
      {with([](SetupInput& i) { i.display_name = ""; }), "Lab name and your name are required"},
  };
  // All cases share one state, which works because a refused setup leaves nothing behind that
  // could affect the next.
  ServiceState s;
  for (const auto& c : cases) {
    EXPECT_EQ(run_setup(*s.app, c.in).error(), err(ErrorCode::Validation, c.message)) << c.message;
  }
  // Counts cannot be negative, so a sum of 0 proves that all three are 0.
  EXPECT_EQ(s.count("SELECT count(*) FROM users") +
                s.count("SELECT count(*) FROM meta WHERE key IN "
                        "('settings', 'backup_keys')") +
                s.count("SELECT count(*) FROM audit_log"),
            0);
  // Multi-byte characters count once; case alone makes a different password.
  auto in = good();
  // Exactly 8 and 10 characters, the least that the two length rules accept.
  in.password = "éééééééé";
  in.backup_password = "ÉÉÉÉÉÉÉÉÉÉ";
  EXPECT_TRUE(run_setup(*s.app, in));
}

TEST(Setup, ASecondSetupIsRefusedAndChangesNothing) {
  ServiceState s;
  ASSERT_TRUE(run_setup(*s.app, good()));
  // Kept to compare after the refused run: replacing the data key would leave backups made under
  // the first one unreadable with the stored record.
  const auto keys = s.one("SELECT value FROM meta WHERE key = 'backup_keys'");
  auto second = good();
  second.username = "intruder";
  EXPECT_EQ(run_setup(*s.app, second).error(), err(ErrorCode::Internal, "integrity check failed: already set up"));
  EXPECT_EQ(s.count("SELECT count(*) FROM users"), 1);
  EXPECT_EQ(s.one("SELECT value FROM meta WHERE key = 'backup_keys'"), keys);
  // A failing check still comes first.
  second.password = "short";
  // The input is checked before the database is asked about existing users, so the password
  // message wins over "already set up".
  EXPECT_EQ(run_setup(*s.app, second).error().message, "password must be at least 8 characters");
}

TEST(Setup, OnlySoftDeletedUsersCountAsNotSetUp) {
  ServiceState s;
  // The soft-deleted row stays in the table. Setup must therefore look for users that are not
  // deleted, not for an empty table.
  s.add_user("gone", auth::Role::admin);
  s.exec("UPDATE users SET deleted_at = 1");
  EXPECT_TRUE(run_setup(*s.app, good()));
}

TEST(SetupInputJson, RequiredTextsOthersIgnored) {
  auto ok = json::from_text<SetupInput>(
      R"({"lab_name":"L","display_name":"D","username":"u","password":"p","backup_password":"b","extra":[1]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->backup_password, "b");
  // All five texts are required, and the error names the one that is absent.
  EXPECT_EQ(json::from_text<SetupInput>(R"({"lab_name":"L","display_name":"D","username":"u","password":"p"})")
                .error()
                .message,
            "missing field `backup_password`");
  // Only an object is a SetupInput, even an array of five texts is not.
  EXPECT_EQ(json::from_text<SetupInput>(R"(["L","D","u","p","b"])").error().message,
            "invalid type: sequence, expected struct SetupInput");
  EXPECT_EQ(json::from_text<SetupInput>("\"x\"").error().message,
            "invalid type: string \"x\", expected struct SetupInput");
}

}  // namespace
}  // namespace dv::setup

namespace dv::backup {
namespace {

using namespace app::testing;

TEST(BackupKeyRecord, MissingOrDamagedRecords) {
  ServiceState s;
  EXPECT_EQ(load_backup_keys(*s.app).error(), err(ErrorCode::Validation, "Backup is not set up"));
  // This is valid JSON with the wrong shape. A missing row is a Validation error the user can act
  // on, while a damaged one is Internal.
  s.exec("INSERT INTO meta (key, value) VALUES ('backup_keys', '{\"bmk\":\"00\"}')");
  auto damaged = load_backup_keys(*s.app);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().code, ErrorCode::Internal);
  EXPECT_TRUE(damaged.error().message.starts_with("json: missing field `kdf`")) << damaged.error().message;

  // A different letter in each text field makes a mix-up between two fields on saving or loading
  // show up in the comparison.
  const BackupKeys keys{std::string(64, 'a'), std::string(32, 'b'), std::string(80, 'c'), std::string(32, 'd'),
                        std::string(80, 'e'), crypto::Kdf{8, 1, 1}};
  {
    // The guard goes out of scope before the record is loaded through the core below.
    auto g = s.lock();
    ASSERT_TRUE(save_backup_keys(g, keys));
  }
  EXPECT_EQ(load_backup_keys(*s.app).value(), keys);
  EXPECT_TRUE(s.one("SELECT value FROM meta WHERE key = 'backup_keys'")->starts_with(R"({"bmk":"aaaa)"));
}

}  // namespace
}  // namespace dv::backup
