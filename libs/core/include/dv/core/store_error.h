#pragma once
// Failures of storage functions.
#include <string>
#include <variant>

#include "dv/core/domain_error.h"
#include "dv/core/json_error.h"
#include "dv/core/sqlite_error.h"

namespace dv {

struct StoreError {
  enum class Kind { Sqlite, WrongKey, NotFound, Conflict, Integrity, EncryptionUnavailable, Domain, Json, BackupImage };
  Kind kind;
  std::string text;  // the database text, the missing thing, the integrity or image text, the JSON text
  DomainError domain{};  // payload of Domain

  // Automatic conversions so storage code can pass these errors on unchanged.
  StoreError(const SqliteError& e) : kind(Kind::Sqlite), text(e.message) {}        // NOLINT
  StoreError(const DomainError& e) : kind(Kind::Domain), domain(e) {}              // NOLINT
  StoreError(const JsonError& e) : kind(Kind::Json), text(e.display()) {}          // NOLINT

  static StoreError wrong_key() { return StoreError(Kind::WrongKey, {}); }
  static StoreError not_found(std::string what) { return StoreError(Kind::NotFound, std::move(what)); }
  static StoreError conflict() { return StoreError(Kind::Conflict, {}); }
  static StoreError integrity(std::string t) { return StoreError(Kind::Integrity, std::move(t)); }
  static StoreError encryption_unavailable() { return StoreError(Kind::EncryptionUnavailable, {}); }
  static StoreError backup_image(std::string t) { return StoreError(Kind::BackupImage, std::move(t)); }
  static StoreError sqlite(std::string message) { return StoreError(Kind::Sqlite, std::move(message)); }

  bool operator==(const StoreError&) const = default;

 private:
  StoreError(Kind k, std::string t) : kind(k), text(std::move(t)) {}
};

// "database: …", "not found: …", … as the store's errors display.
std::string display(const StoreError& e);

struct ApiError;
ApiError store_error_to_api(const StoreError& e);
ApiError domain_error_to_api(const DomainError& e);

}  // namespace dv
