/*
 * Turns a BackupError into its display text and into an ApiError, which takes its message from
 * that same text.
 */
#include "dv/app/backup/backup_error.h"

namespace dv::backup {

std::string display_backup_error(const BackupError& e) {
  using K = BackupError::Kind;
  switch (e.kind) {
    case K::NotABackup: return "not a Dunmara Veyl backup file";
    case K::WrongSecret: return "wrong backup password or recovery key";
    case K::Damaged: return "backup file is damaged: " + e.text;
    case K::NotSetUp: return "backup is not set up yet";
    case K::Io: return "io: " + e.text;
    // std::get throws when cause holds another type, so a Store error must carry a StoreError, and
    // a Crypto error a CryptoError.
    case K::Store: return display(std::get<StoreError>(e.cause));
    case K::Crypto: return display(std::get<CryptoError>(e.cause));
    case K::Json: return "json: " + e.text;
  }
  return {};
}

ApiError backup_error_to_api(const BackupError& e) {
  using K = BackupError::Kind;
  switch (e.kind) {
    case K::NotABackup:
    case K::WrongSecret:
    case K::Damaged: return ApiError::validation(display_backup_error(e));
    // Errors that are not about the given file or secret land here, as does a kind added later
    // without a case of its own.
    default: return ApiError::internal(display_backup_error(e));
  }
}

}  // namespace dv::backup
