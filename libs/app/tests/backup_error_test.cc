/*
 * Checks how a backup error reads to people and to the API. A table pairs each error, made by a
 * BackupError factory or converted from a StoreError or CryptoError, with its expected code and
 * text, and one loop runs both conversions over it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "dv/app/backup/backup_error.h"

namespace dv::backup {
namespace {

TEST(BackupError, TextsAndCodes) {
  struct Case {
    BackupError error;
    ErrorCode code;
    std::string message;
  };
  // Validation marks a file or secret the user can replace; the remaining cases are Internal.
  const Case cases[] = {
      {BackupError::not_a_backup(), ErrorCode::Validation, "not a Dunmara Veyl backup file"},
      {BackupError::wrong_secret(), ErrorCode::Validation, "wrong backup password or recovery key"},
      {BackupError::damaged("checksum mismatch"), ErrorCode::Validation, "backup file is damaged: checksum mismatch"},
      {BackupError::not_set_up(), ErrorCode::Internal, "backup is not set up yet"},
      {BackupError::io(std::error_code(ENOENT, std::system_category())), ErrorCode::Internal,
       "io: No such file or directory (os error 2)"},
      {StoreError(SqliteError{10, "disk I/O error"}), ErrorCode::Internal, "database: disk I/O error"},
      {CryptoError::decrypt(), ErrorCode::Internal, "decryption failed (wrong key or tampered data)"},
      {CryptoError::hash("Memory cost is too small"), ErrorCode::Internal,
       "password hashing: Memory cost is too small"},
      {BackupError::json(JsonError{"missing field `bmk`", 1, 2}), ErrorCode::Internal,
       "json: missing field `bmk` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_backup_error(c.error), c.message);
    // Equality with the same message ties the API text to the displayed one, so rewording either
    // alone fails here.
    EXPECT_EQ(backup_error_to_api(c.error), ApiError(c.code, c.message));
  }
}

}  // namespace
}  // namespace dv::backup
