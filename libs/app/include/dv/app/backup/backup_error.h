#pragma once
// Every failure of the backup code, and its one conversion into ApiError.
#include <string>
#include <system_error>
#include <variant>

#include "dv/core/api_error.h"
#include "dv/core/crypto_error.h"
#include "dv/core/json_error.h"
#include "dv/core/store_error.h"

namespace dv::backup {

struct BackupError {
  enum class Kind { NotABackup, WrongSecret, Damaged, NotSetUp, Io, Store, Crypto, Json };
  Kind kind;
  std::string text;  // payload of Damaged, Io (the system's message) and Json (the reader's message)
  std::variant<std::monostate, StoreError, CryptoError> cause;  // payload of Store and Crypto

  // Storage and crypto failures pass through unchanged (DV_TRY converts).
  BackupError(const StoreError& e) : kind(Kind::Store), cause(e) {}    // NOLINT(google-explicit-constructor)
  BackupError(const CryptoError& e) : kind(Kind::Crypto), cause(e) {}  // NOLINT(google-explicit-constructor)

  static BackupError not_a_backup() { return BackupError(Kind::NotABackup, {}); }
  static BackupError wrong_secret() { return BackupError(Kind::WrongSecret, {}); }
  static BackupError damaged(std::string what) { return BackupError(Kind::Damaged, std::move(what)); }
  static BackupError not_set_up() { return BackupError(Kind::NotSetUp, {}); }
  static BackupError io(const std::error_code& ec) { return BackupError(Kind::Io, io_error_text(ec)); }
  // An I/O failure described by the program, not by the system.
  static BackupError io_text(std::string text) { return BackupError(Kind::Io, std::move(text)); }
  static BackupError json(const JsonError& e) { return BackupError(Kind::Json, e.display()); }

  bool operator==(const BackupError&) const = default;

 private:
  BackupError(Kind k, std::string t) : kind(k), text(std::move(t)) {}
};

// "not a Dunmara Veyl backup file", "backup file is damaged: …", …; a wrapped
// store or crypto error keeps its own text.
std::string display_backup_error(const BackupError& e);

// The message is the error's text; NotABackup, WrongSecret and Damaged are
// Validation, everything else Internal.
ApiError backup_error_to_api(const BackupError& e);

}  // namespace dv::backup
