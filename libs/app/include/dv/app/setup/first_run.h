#pragma once
// First-run setup: turns a fresh installation into a working one in one
// step, with the owner's account, the lab settings carrying the lab's name
// and the backup keys stored together or not at all.
#include <string>

#include "dv/app/app_core.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::setup {

struct SetupInput {
  std::string lab_name;
  std::string display_name;
  std::string username;
  std::string password;         // taken as typed
  std::string backup_password;  // taken as typed

  bool operator==(const SetupInput&) const = default;
};

// Setup's input is an object of five required texts; unlike other records
// it has no array form, and other members are ignored.
constexpr auto declare_record(record::Of<SetupInput>) {
  using namespace record::fields;
  return record::table<SetupInput>("SetupInput", text("lab_name", &SetupInput::lab_name),
                                   text("display_name", &SetupInput::display_name),
                                   text("username", &SetupInput::username), text("password", &SetupInput::password),
                                   text("backup_password", &SetupInput::backup_password));
}

// The recovery key, shown this once; the system keeps no copy.
struct SetupAnswer {
  std::string recovery_key;
};

constexpr auto declare_record(record::Of<SetupAnswer>) {
  using namespace record::fields;
  return record::table<SetupAnswer>("SetupAnswer", text("recovery_key", &SetupAnswer::recovery_key));
}

using record::write_json;

// The checks in order (username, password, backup password length and
// difference, names), then the hash and the backup keys outside the lock,
// then one transaction. An installation that has a live user already is
// refused inside that transaction.
Result<SetupAnswer> run_setup(app::AppCore& app, const SetupInput& input);

struct SetupRecords {
  storage::WriterIdentity writer;  // the installation, no user
  std::string username;            // in normal form
  std::string display_name;        // trimmed
  std::string password_hash;
  settings::LabSettings settings;
  backup::BackupKeys backup_keys;
};

// The transaction: the owner, the settings, the backup keys and the
// "setup.complete" entry. Integrity "already set up" when a live user exists.
Result<void, StoreError> store_setup(storage::DatabaseGuard& g, const SetupRecords& records);

}  // namespace dv::setup
